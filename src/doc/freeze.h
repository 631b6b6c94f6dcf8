// The freezing step and the problem codes.
//
// Ownership: mox_freeze runs while the parser's tree is alive in the ledger and never changes
// it. It fills the mox_doc it is given (tables from the process heap, owned by the document)
// and releases all of its own working storage before it returns. On failure the document is
// left with no tables; the caller frees it.
#ifndef MOX_DOC_FREEZE_H
#define MOX_DOC_FREEZE_H

#include <cstdint>

struct mox_doc;
struct mox_ledger;
struct mox_parse_limits;
struct mox_parse_result;
struct GumboInternalOutput;

struct mox_freeze_data {
  const mox_parse_limits* limits;
  mox_doc* doc;
  uint64_t input_bytes;
};

// The callback of mox_gumbo_run: data is a mox_freeze_data. Answers 0, 2, 3, 4 or 8.
unsigned mox_freeze(const GumboInternalOutput* output, void* data, mox_ledger* ledger, mox_parse_result* result);

constexpr int32_t MOX_PROBLEM_CODES = 51;
// The name of a problem code, or null for a code outside 0..50.
const char* mox_problem_code_name(int32_t code);
// 0 for tokenizer problems (codes 0..39), 1 for tree-construction problems (40..50), else -1.
int mox_problem_code_stage(int32_t code);

#endif
