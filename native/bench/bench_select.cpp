// How the cost of each pathological selection grows: every case run at its size n, 2n and 4n
// with its work limit scaled alike, printed as a Markdown table. A ratio near 2 per doubling is
// linear. Cases that run out of work stop at a limit proportional to n, so their time is
// linear by construction; the "ends" column says which. Informative only; nothing is asserted.
#include "select/selector.h"
#include "support/select_cases.h"

#include <chrono>
#include <cstdio>

namespace {

struct timing {
  double seconds;
  bool aborted;
  uint64_t work;
};

timing time_case(const pathological_selection& test, uint64_t scale) {
  select_fixture fixture = test.build(test.size * scale);
  if (!fixture.doc) {
    std::fprintf(stderr, "bench_select: %s: %s\n", test.name, fixture.fault);
    return {0, false, 0};
  }
  std::vector<int32_t> inputs = pathological_inputs(test, fixture.doc);
  // The best of three runs, so a busy machine disturbs the ratios less.
  timing best{1e300, false, 0};
  for (int round = 0; round < 3; round++) {
    auto started = std::chrono::steady_clock::now();
    selection run = run_selection(fixture.doc, test.selector, test.mode, inputs, test.limit * scale);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (seconds < best.seconds) best = {seconds, run.aborted, run.work};
  }
  mox_doc_free(fixture.doc);
  return best;
}

const char* mode_name(int mode) {
  switch (mox_select_mode(mode)) {
    case MOX_SELECT_ALL: return "all";
    case MOX_SELECT_FIRST: return "first";
    case MOX_SELECT_CLOSEST: return "closest";
    default: return "matches";
  }
}

}  // namespace

int main() {
  std::printf("| case | selector | mode | n | ms at n | ms at 2n | ms at 4n | ratio 2n/n | ratio 4n/2n | ends |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---|\n");
  for (const pathological_selection& test : pathological_selections()) {
    timing once = time_case(test, 1), twice = time_case(test, 2), four = time_case(test, 4);
    std::string selector = test.selector.size() > 32 ? test.selector.substr(0, 29) + "..." : test.selector;
    std::printf("| %s | `%s` | %s | %llu | %.2f | %.2f | %.2f | %.2f | %.2f | %s |\n", test.name, selector.c_str(),
                mode_name(test.mode), static_cast<unsigned long long>(test.size), once.seconds * 1e3,
                twice.seconds * 1e3, four.seconds * 1e3, once.seconds > 0 ? twice.seconds / once.seconds : 0,
                twice.seconds > 0 ? four.seconds / twice.seconds : 0, four.aborted ? "work limit" : "done");
    std::fflush(stdout);
  }
  return 0;
}
