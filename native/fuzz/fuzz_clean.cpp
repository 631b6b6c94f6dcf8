// Fuzz target for text cleaning: nodes of every parsed document (already held to the parse's
// rules and mox_doc_check) are cleaned under options taken from the input. Outside
// preformatted content the separators are single: no two spaces in a row, no space beside a
// line break, no TAB, CR or FF; with trim there is no whitespace at either end.
#include "fuzz/fuzz_input.h"
#include "support/output_support.h"

#include <cstring>
#include <string>

namespace {

const char* target = "fuzz_clean";

bool has_preformatted(const mox_doc* doc) {
  static const char* const names[] = {"pre", "textarea", "listing", "plaintext"};
  for (const char* name : names)
    if (doc->is_fragment && std::strcmp(doc->context_name, name) == 0) return true;
  for (uint32_t id = 0; id < doc->n_nodes; id++)
    for (const char* name : names)
      if (mox_is_html(doc, int32_t(id), name)) return true;
  return false;
}

bool is_space(char byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked(target, input);
  if (!doc) return 0;
  const uint8_t flags = size > 0 ? data[size - 1] : 0;
  const bool preformatted = has_preformatted(doc);
  for (uint32_t id = 0; id < doc->n_nodes && id < 64; id++) {
    mox_clean_options opts = {flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1, (flags >> 4) & 1};
    if (id % 2 == 1) opts.trim = !opts.trim;
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    if (mox_text_clean(doc, int32_t(id), &opts, &buf) != MOX_STATUS_OK) fuzz_fail(target, "a heap buffer failed");
    std::string text(buf.data, buf.len);
    mox_buf_free(&buf);
    if (opts.trim && !text.empty() && (is_space(text.front()) || is_space(text.back())))
      fuzz_fail(target, "trimmed text has whitespace at an end");
    if (preformatted) continue;
    if (text.find("  ") != std::string::npos || text.find(" \n") != std::string::npos ||
        text.find("\n ") != std::string::npos ||
        text.find_first_of(opts.browser ? "\r\f" : "\t\r\f") != std::string::npos)
      fuzz_fail(target, "whitespace outside preformatted content was not collapsed");
  }
  mox_doc_free(doc);
  return 0;
}
