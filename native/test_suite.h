// What every suite of the native test driver shares: the tally of checks, the way a check is
// recorded, isolation of fragile cases in a child process, and the registry through which
// each engine's own test file adds its suites without touching the driver.
//
// An engine's test file (native/test_<engine>.cpp) registers its suites at static
// initialisation:
//   static const bool registered = register_suite("select", run_select_suite);
// and the driver runs them after its own, or alone with --suite select.
#ifndef MOX_NATIVE_TEST_SUITE_H
#define MOX_NATIVE_TEST_SUITE_H

#include <cstdint>
#include <map>
#include <string>

struct tally {
  uint64_t passed;
  uint64_t failed;
  std::map<std::string, uint64_t> failures_by_suite;
};

// Counts one check: passed when fault is null, else failed with the fault shown (the first
// failures of each suite are printed, the rest only counted).
void record(tally* totals, const char* suite, const std::string& name, const char* fault);

// Runs work in a child process: null when it returned null and left no leak, else what went
// wrong (its own fault text, a signal, a sanitizer report or a leak). The text lives in the
// thread's scratch buffer until the next call.
const char* run_isolated(const char* (*work)(const void* context), const void* context);

// Where the suites find outside inputs; an empty path means none was given.
struct suite_paths {
  std::string html5lib_dir;  // the html5lib-tests checkout
  std::string corpus_dir;    // the benchmark corpus pages
};

using suite_runner = void (*)(tally* totals, const suite_paths& paths);

// Adds a suite under a name; returns true so that it can initialise a static.
bool register_suite(const char* name, suite_runner run);

#endif
