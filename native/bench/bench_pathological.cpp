// How the cost of each pathological input grows: every case parsed at its size n and at 2n,
// printed as a Markdown table. A ratio near 2 is linear, near 4 quadratic. Informative only;
// nothing here is asserted.
#include "support/pathological.h"

#include <cstdio>

int main() {
  std::printf("| case | n | seconds at n | seconds at 2n | ratio | status at n, 2n |\n");
  std::printf("|---|---:|---:|---:|---:|---|\n");
  for (const pathological_case& test : pathological_cases()) {
    pathological_outcome once = run_pathological(test, test.size);
    pathological_outcome twice = run_pathological(test, 2 * test.size);
    double ratio = once.seconds > 0 ? twice.seconds / once.seconds : 0;
    std::printf("| %s | %llu | %.3f | %.3f | %.2f | %u, %u |\n", test.name, static_cast<unsigned long long>(test.size),
                once.seconds, twice.seconds, ratio, once.status, twice.status);
    std::fflush(stdout);
  }
  return 0;
}
