// Fuzz target for URL resolution: the input up to its first LF is the base, the rest the
// reference. Resolution never reads or writes out of bounds, a result holds no tab or line
// break, and a result read again on its own is itself (a serialized URL is a fixed point).
#include "fuzz/fuzz_input.h"
#include "output/output.h"

#include <cstring>
#include <string>

namespace {

const char* target = "fuzz_url";

// The serialization of bytes against base, or false when it does not resolve.
bool resolve(const char* bytes, size_t n, const mox_url* base, std::string* out, mox_url* url, mox_buf* buf) {
  mox_buf_init(buf, nullptr, nullptr);
  unsigned result = mox_url_parse(bytes, uint32_t(n), base, 0, buf, url);
  if (result == MOX_URL_NO_ROOM) fuzz_fail(target, "a heap buffer failed");
  if (result != MOX_URL_OK) return false;
  if (url->len != buf->len || url->text != buf->data) fuzz_fail(target, "the record does not describe the buffer");
  *out = std::string(buf->data, buf->len);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
  size_t base_length = newline ? size_t(newline - bytes) : 0;
  const char* ref = newline ? newline + 1 : bytes;
  size_t ref_length = size - size_t(ref - bytes);

  mox_buf base_buf{}, ref_buf{}, again_buf{};
  mox_url base, url, again;
  std::string base_text, text, again_text;
  bool has_base = newline && resolve(bytes, base_length, nullptr, &base_text, &base, &base_buf);
  if (resolve(ref, ref_length, has_base ? &base : nullptr, &text, &url, &ref_buf)) {
    if (text.find_first_of("\t\n\r") != std::string::npos) fuzz_fail(target, "a result holds a tab or line break");
    bool plain = true;
    for (char c : text) plain = plain && static_cast<unsigned char>(c) > 0x20;
    if (plain) {
      if (!resolve(text.data(), text.size(), nullptr, &again_text, &again, &again_buf))
        fuzz_fail(target, "a result does not parse again");
      if (again_text != text) fuzz_fail(target, "a result read again changes");
    }
  }
  mox_buf_free(&again_buf);
  mox_buf_free(&ref_buf);
  mox_buf_free(&base_buf);
  return 0;
}
