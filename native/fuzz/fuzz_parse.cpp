// Fuzz target for the parse pipeline: parser, ledger, freezing, checker and dump.
// check_parse_outcome already runs mox_doc_check and the dump on every document.
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked("fuzz_parse", input);
  mox_doc_free(doc);
  return 0;
}
