// The native test driver: runs the engines under src/ without R, built with AddressSanitizer
// and UndefinedBehaviorSanitizer, and holds every parse to the rules in parse_outcome.h.
//
//   test_driver [--html5lib DIR] [--corpus DIR] [--regressions DIR] [--suite NAME]...
//
// DIR for --html5lib is the html5lib-tests checkout (its tree-construction/ is read), for
// --corpus the benchmark's pages; without one, or when it is missing, that suite is skipped
// with a note. --suite runs only the named suites: the driver's own (regressions, the replay
// of every fuzz target's saved inputs, and leaks, run last) and those that the test files
// register (test_doc.cpp: html5lib, corpus, checker, allocation-failures, limit-edges, ledger,
// context-names, pathological; the engines' files theirs; see test_suite.h).
// The last line of output is "N passed, N failed"; the exit status is non-zero on any failure.
#include "doc/doc.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define MOX_HAVE_LEAK_CHECK 1
#endif
#endif

// Each fuzz target's entry point, renamed by the Makefile so that all of them link here.
#define MOX_FUZZ_TARGET(name) extern "C" int mox_fuzz_entry_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef MOX_FUZZ_TARGET

// ---- tally ----

namespace {
constexpr uint64_t FAILURES_SHOWN_PER_SUITE = 20;
}  // namespace

void record(tally* totals, const char* suite, const std::string& name, const char* fault) {
  if (!fault) {
    totals->passed++;
    return;
  }
  totals->failed++;
  uint64_t shown = ++totals->failures_by_suite[suite];
  if (shown <= FAILURES_SHOWN_PER_SUITE)
    std::printf("FAIL %s: %s: %s\n", suite, name.c_str(), fault);
  else if (shown == FAILURES_SHOWN_PER_SUITE + 1)
    std::printf("FAIL %s: further failures of this suite are counted but not shown\n", suite);
  std::fflush(stdout);
}

// ---- isolation ----

namespace {
constexpr int ISOLATED_FAULT_EXIT = 10;
constexpr int ISOLATED_LEAK_EXIT = 11;
thread_local char isolated_message[512];
}  // namespace

// A sanitizer report or a trap ends the child, not the driver, so one broken case fails one
// check and the rest still run. The child hands its fault message back through a pipe.
const char* run_isolated(const char* (*work)(const void* context), const void* context) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) {
    close(channel[0]);
    close(channel[1]);
    return "fork failed";
  }
  if (child == 0) {
    close(channel[0]);
    const char* fault = work(context);
    if (fault) {
      // A message lost in the pipe still fails the case through the exit status.
      ssize_t written = write(channel[1], fault, std::strlen(fault));
      (void)written;
      _exit(ISOLATED_FAULT_EXIT);
    }
#ifdef MOX_HAVE_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check()) _exit(ISOLATED_LEAK_EXIT);
#endif
    _exit(0);
  }
  close(channel[1]);
  std::string fault;
  char chunk[256];
  ssize_t got;
  while ((got = read(channel[0], chunk, sizeof chunk)) > 0) fault.append(chunk, size_t(got));
  close(channel[0]);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return "waitpid failed";
  if (WIFSIGNALED(status))
    std::snprintf(isolated_message, sizeof isolated_message, "died of signal %d (a trap or a crash; see above)",
                  WTERMSIG(status));
  else if (WEXITSTATUS(status) == ISOLATED_FAULT_EXIT)
    std::snprintf(isolated_message, sizeof isolated_message, "%s", fault.c_str());
  else if (WEXITSTATUS(status) == ISOLATED_LEAK_EXIT)
    return "leaked memory (see the LeakSanitizer report above)";
  else if (WEXITSTATUS(status) != 0)
    std::snprintf(isolated_message, sizeof isolated_message, "exited with %d (a sanitizer report? see above)",
                  WEXITSTATUS(status));
  else
    return nullptr;
  return isolated_message;
}

// ---- registered suites ----

namespace {
struct registered_suite {
  const char* name;
  suite_runner run;
};

// Filled during static initialisation, so it is built on first use rather than relying on
// the order in which translation units initialise.
std::vector<registered_suite>& suite_registry() {
  static std::vector<registered_suite> suites;
  return suites;
}
}  // namespace

bool register_suite(const char* name, suite_runner run) {
  suite_registry().push_back({name, run});
  return true;
}

namespace {

struct fuzz_target {
  const char* name;
  int (*entry)(const uint8_t* data, size_t size);
};

const fuzz_target fuzz_targets[] = {
#define MOX_FUZZ_TARGET(name) {#name, mox_fuzz_entry_##name},
#include "fuzz_targets.inc"
#undef MOX_FUZZ_TARGET
};

// ---- fuzz regressions ----

struct replay_input {
  const fuzz_target* target;
  const std::string* bytes;
};

const char* replay(const void* context) {
  const replay_input* input = static_cast<const replay_input*>(context);
  input->target->entry(reinterpret_cast<const uint8_t*>(input->bytes->data()), input->bytes->size());
  return nullptr;
}

void run_regressions(tally* totals, const std::string& regressions_dir) {
  const char* suite = "regressions";
  if (regressions_dir.empty() || !is_directory(regressions_dir)) {
    std::printf("regressions: skipped: no directory '%s'\n", regressions_dir.c_str());
    return;
  }
  uint64_t replayed = 0;
  for (const std::string& entry : directory_entries(regressions_dir)) {
    const fuzz_target* target = nullptr;
    for (const fuzz_target& candidate : fuzz_targets)
      if (entry == candidate.name) target = &candidate;
    if (!target) {
      record(totals, suite, entry, "a regression directory for which no fuzz target is built");
      continue;
    }
    std::string directory = regressions_dir + "/" + entry;
    for (const std::string& file : directory_entries(directory)) {
      std::string bytes;
      if (!read_whole_file(directory + "/" + file, &bytes)) {
        record(totals, suite, entry + "/" + file, "unreadable");
        continue;
      }
      replayed++;
      replay_input input = {target, &bytes};
      record(totals, suite, entry + "/" + file, run_isolated(replay, &input));
    }
  }
  std::printf("regressions: %llu inputs replayed\n", static_cast<unsigned long long>(replayed));
}

void run_leak_check(tally* totals) {
#ifdef MOX_HAVE_LEAK_CHECK
  record(totals, "leaks", "nothing left allocated",
         __lsan_do_recoverable_leak_check() ? "LeakSanitizer found leaks" : nullptr);
#else
  std::printf("leaks: skipped: built without LeakSanitizer\n");
  (void)totals;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string html5lib_dir, corpus_dir, regressions_dir;
  std::vector<std::string> suites;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (i + 1 < argc && arg == "--html5lib")
      html5lib_dir = argv[++i];
    else if (i + 1 < argc && arg == "--corpus")
      corpus_dir = argv[++i];
    else if (i + 1 < argc && arg == "--regressions")
      regressions_dir = argv[++i];
    else if (i + 1 < argc && arg == "--suite")
      suites.push_back(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--html5lib DIR] [--corpus DIR] [--regressions DIR] [--suite NAME]...\n",
                   argv[0]);
      return 2;
    }
  }
  auto wanted = [&](const char* suite) {
    return suites.empty() || std::count(suites.begin(), suites.end(), suite) > 0;
  };

  tally totals{};
  if (wanted("regressions")) run_regressions(&totals, regressions_dir);
  suite_paths paths = {html5lib_dir, corpus_dir};
  for (const registered_suite& suite : suite_registry())
    if (wanted(suite.name)) suite.run(&totals, paths);
  if (wanted("leaks")) run_leak_check(&totals);
  std::printf("%llu passed, %llu failed\n", static_cast<unsigned long long>(totals.passed),
              static_cast<unsigned long long>(totals.failed));
  return totals.failed == 0 ? 0 : 1;
}
