// Fuzz target for the Markdown converter: the parsed document (held to its invariants by
// fuzz_parse_checked) is converted whole and from a few inner nodes. Every conversion must
// succeed, give valid UTF-8 that does not start with a space or a newline, and give the same
// text again; under a cap shorter than the result it must stop with status 9 instead. The
// options (tables mode, decorative images) are picked from the input's length.
#include "fuzz/fuzz_input.h"
#include "markdown/markdown.h"

#include <cstdint>
#include <cstring>

namespace {

const char* const target = "fuzz_markdown";

bool valid_utf8(const unsigned char* text, uint64_t length) {
  for (uint64_t at = 0; at < length;) {
    unsigned char lead = text[at];
    uint64_t extra = lead < 0x80                    ? 0
                     : lead >= 0xC2 && lead <= 0xDF ? 1
                     : lead >= 0xE0 && lead <= 0xEF ? 2
                     : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                    : 9;
    if (extra == 9 || length - at <= extra) return extra == 0;
    for (uint64_t i = 1; i <= extra; i++)
      if ((text[at + i] & 0xC0) != 0x80) return false;
    at += extra + 1;
  }
  return true;
}

void check_conversion(const mox_doc* doc, int32_t node, const mox_markdown_options* options) {
  mox_buf out;
  mox_buf_init(&out, nullptr, nullptr);
  if (mox_markdown(doc, node, nullptr, &out, options) != MOX_STATUS_OK) fuzz_fail(target, "a conversion failed");
  const unsigned char* text = reinterpret_cast<const unsigned char*>(out.data);
  if (!valid_utf8(text, out.len)) fuzz_fail(target, "the Markdown is not valid UTF-8");
  if (out.len > 0 && (text[0] == ' ' || text[0] == '\n')) fuzz_fail(target, "the Markdown starts with a space");

  mox_buf again;
  mox_buf_init(&again, nullptr, nullptr);
  if (out.len > 1) again.max_len = out.len / 2;
  unsigned status = mox_markdown(doc, node, nullptr, &again, options);
  if (out.len > 1 && (status != MOX_STATUS_STRING_TOO_LONG || again.wanted_len <= again.max_len))
    fuzz_fail(target, "a result past the cap was not status 9");
  if (out.len <= 1 && (status != MOX_STATUS_OK || again.len != out.len || std::memcmp(again.data, out.data, out.len)))
    fuzz_fail(target, "a second conversion differs");
  mox_buf_free(&again);
  mox_buf_free(&out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked(target, input);
  if (!doc) return 0;
  mox_markdown_options options{nullptr, uint8_t(size % 3), uint8_t(size / 3 % 2)};
  check_conversion(doc, 0, &options);
  // A few inner nodes, spread over the document.
  constexpr uint32_t INNER_NODES = 4;
  for (uint32_t i = 1; i <= INNER_NODES && doc->n_nodes > 1; i++)
    check_conversion(doc, int32_t(i * (doc->n_nodes - 1) / INNER_NODES), &options);
  mox_doc_free(doc);
  return 0;
}
