// Fuzz target for the table grid: every table of a parsed document (already held to the parse's
// rules and mox_doc_check) is laid out without a limit and compared with the reference of the
// table-forming rules, then under a small limit taken from the input, where it must either fit
// the limit or be refused.
#include "fuzz/fuzz_input.h"
#include "support/output_support.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* target = "fuzz_table";
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked(target, input);
  if (!doc) return 0;
  const double small_limit = size > 0 ? double(data[size - 1]) : 0;
  int tables = 0;
  for (uint32_t id = 0; id < doc->n_nodes && tables < 16; id++) {
    const bool is_table = mox_is_html(doc, int32_t(id), "table");
    if (!is_table && id != 0) continue;
    tables++;
    std::string grid = grid_of(doc, int32_t(id), 1e12);
    if (grid != reference_table(doc, int32_t(id))) fuzz_fail(target, "the grid differs from the reference");
    std::string limited = grid_of(doc, int32_t(id), small_limit);
    if (limited.compare(0, 6, "limit ") == 0) continue;
    if (limited != grid) fuzz_fail(target, "a limit changed a grid it let through");
    uint64_t rows = 0, columns = 0;
    if (std::sscanf(grid.c_str(), "%llux%llu", reinterpret_cast<unsigned long long*>(&rows),
                    reinterpret_cast<unsigned long long*>(&columns)) == 2 &&
        double(rows * columns) > small_limit)
      fuzz_fail(target, "a grid past its limit was let through");
  }
  mox_doc_free(doc);
  return 0;
}
