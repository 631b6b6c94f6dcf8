// URL resolution outside R: the record that describes a result, credentials left out of what a
// base lends, the buffer's cap and allocator hook, and the scratch memory given back.
#include "output/output.h"
#include "test_suite.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const suite = "url";

struct parsed {
  unsigned result;
  std::string text;
  mox_url url;
};

parsed parse(const char* input, const mox_url* base, unsigned flags, uint64_t cap = MOX_BUF_NO_CAP) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  buf.max_len = cap;
  parsed out{};
  out.result = mox_url_parse(input, uint32_t(std::strlen(input)), base, flags, &buf, &out.url);
  if (out.result == MOX_URL_OK) out.text.assign(buf.data, buf.len);
  mox_buf_free(&buf);
  return out;
}

// Each part of the record, cut out of the text.
std::string part(const parsed& p, uint32_t from, uint32_t to) { return p.text.substr(from, to - from); }

void run_url_suite(tally* totals, const suite_paths&) {
  // The record's offsets name the parts of the serialization.
  parsed full = parse("HTTP://u:p@Example.COM:8080/a/./b/../c?q#f", nullptr, 0);
  bool parts_ok = full.result == MOX_URL_OK && full.text == "http://u:p@example.com:8080/a/c?q#f" &&
                  full.url.scheme_len == 4 && full.url.authority == 7 &&
                  part(full, full.url.host, full.url.path) == "example.com:8080" &&
                  part(full, full.url.path, full.url.path_end) == "/a/c" &&
                  part(full, full.url.path_end, full.url.fragment) == "?q" && full.url.segments == 2 &&
                  full.url.special == 1 && full.url.opaque == 0;
  record(totals, suite, "parts of a full URL", parts_ok ? nullptr : "offsets or text differ");

  // A base is read from its own buffer, which must outlive the references resolved against it.
  mox_buf base_buf;
  mox_buf_init(&base_buf, nullptr, nullptr);
  mox_url base;
  const char* base_text = "https://alice:s3cret@example.org/docs/guide?x#y";
  unsigned base_result = mox_url_parse(base_text, uint32_t(std::strlen(base_text)), nullptr, 0, &base_buf, &base);
  record(totals, suite, "base parses", base_result == MOX_URL_OK ? nullptr : "the base failed");
  struct {
    const char* ref;
    unsigned flags;
    const char* want;
  } cases[] = {
      {"intro", 0, "https://alice:s3cret@example.org/docs/intro"},
      {"intro", MOX_URL_DROP_BASE_CREDENTIALS, "https://example.org/docs/intro"},
      {"", MOX_URL_DROP_BASE_CREDENTIALS, "https://example.org/docs/guide?x"},
      {"#z", MOX_URL_DROP_BASE_CREDENTIALS, "https://example.org/docs/guide?x#z"},
      {"//bob:pw@other.org", MOX_URL_DROP_BASE_CREDENTIALS, "https://bob:pw@other.org/"},
      {"../../../..", MOX_URL_DROP_BASE_CREDENTIALS, "https://example.org/"},
  };
  for (const auto& c : cases) {
    parsed p = parse(c.ref, &base, c.flags);
    record(totals, suite, std::string("resolves ") + c.ref, p.text == c.want ? nullptr : "wrong result");
  }

  // Past the cap the answer is no room, never a result cut short.
  parsed capped = parse("http://example.com/a/b/c/d", nullptr, 0, 10);
  record(totals, suite, "cap", capped.result == MOX_URL_NO_ROOM ? nullptr : "a capped result was not refused");
  parsed dots = parse("http://example.com/aaaaaaaaaaaa/../b", nullptr, 0, 22);
  record(totals, suite, "cap before dot segments",
         dots.result == MOX_URL_NO_ROOM ? nullptr : "a capped result was not refused");

  // Many segments and dot segments in one long path: linear, and the scratch memory is released
  // (the sanitizer build reports a leak otherwise).
  std::string long_path = "http://h/";
  for (int i = 0; i < 100000; i++) long_path += "a/";
  for (int i = 0; i < 99999; i++) long_path += "%2e%2E/";
  parsed deep = parse(long_path.c_str(), nullptr, 0);
  record(totals, suite, "long path", deep.text == "http://h/a/" ? nullptr : "wrong result");
  mox_buf_free(&base_buf);
}

const bool registered = register_suite(suite, run_url_suite);

}  // namespace
