// The one escaping table for HTML written by this library: the serializer uses it for text and
// attribute values, and any other writer that emits HTML characters (the Markdown converter's
// raw HTML, for one) uses the same table, so the two never disagree on what is escaped.
//
// Ownership: static data and inline functions only; nothing is allocated here.
#ifndef MOX_OUTPUT_ESCAPE_H
#define MOX_OUTPUT_ESCAPE_H

#include "buf.h"

#include <cstdint>
#include <cstring>

// Where a rule applies: in text, in a double-quoted attribute value, or both.
enum : uint8_t { MOX_ESCAPE_TEXT = 1, MOX_ESCAPE_ATTR = 2 };

struct mox_escape_rule {
  const char* from;  // the bytes replaced (one byte, or the two bytes of U+00A0)
  uint8_t from_length;
  const char* to;
  uint8_t to_length;
  uint8_t modes;
};

inline constexpr mox_escape_rule MOX_ESCAPE_RULES[] = {
    {"&", 1, "&amp;", 5, MOX_ESCAPE_TEXT | MOX_ESCAPE_ATTR},
    {"<", 1, "&lt;", 4, MOX_ESCAPE_TEXT | MOX_ESCAPE_ATTR},
    {">", 1, "&gt;", 4, MOX_ESCAPE_TEXT | MOX_ESCAPE_ATTR},
    {"\xC2\xA0", 2, "&nbsp;", 6, MOX_ESCAPE_TEXT | MOX_ESCAPE_ATTR},
    {"\"", 1, "&quot;", 6, MOX_ESCAPE_ATTR},
};

// True for a byte that may start a replaced sequence; everything else is copied in runs.
inline bool mox_escape_may_start(unsigned char byte) {
  return byte == '&' || byte == '<' || byte == '>' || byte == '"' || byte == 0xC2;
}

// The rule for the bytes at text[0..), which has `left` bytes; null when they stay as they are.
inline const mox_escape_rule* mox_escape_match(const char* text, uint64_t left, uint8_t mode) {
  if (!mox_escape_may_start(static_cast<unsigned char>(text[0]))) return nullptr;
  for (const mox_escape_rule& rule : MOX_ESCAPE_RULES)
    if ((rule.modes & mode) && rule.from_length <= left && std::memcmp(text, rule.from, rule.from_length) == 0)
      return &rule;
  return nullptr;
}

// Appends n bytes escaped for mode (MOX_ESCAPE_TEXT or MOX_ESCAPE_ATTR); unchanged runs are
// appended in one piece.
inline void mox_escape_put(mox_buf* buf, const char* text, uint64_t n, uint8_t mode) {
  uint64_t run = 0, at = 0;
  while (at < n) {
    const mox_escape_rule* rule = mox_escape_match(text + at, n - at, mode);
    if (!rule) {
      at++;
      continue;
    }
    mox_buf_put(buf, text + run, at - run);
    mox_buf_put(buf, rule->to, rule->to_length);
    at += rule->from_length;
    run = at;
  }
  mox_buf_put(buf, text + run, n - run);
}

#endif
