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
// True for a byte that may start a character written as a reference (see below).
inline bool mox_escape_may_be_special(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == 0xEF || (byte >= 0xF0 && byte <= 0xF4);
}

// The rule for the bytes at text[0..), which has `left` bytes; null when they stay as they are.
inline const mox_escape_rule* mox_escape_match(const char* text, uint64_t left, uint8_t mode) {
  if (!mox_escape_may_start(static_cast<unsigned char>(text[0]))) return nullptr;
  for (const mox_escape_rule& rule : MOX_ESCAPE_RULES)
    if ((rule.modes & mode) && rule.from_length <= left && std::memcmp(text, rule.from, rule.from_length) == 0)
      return &rule;
  return nullptr;
}

// Characters written as hexadecimal character references in both modes: the C0 controls other
// than TAB, LF and FF (the input stream turns CR into LF), U+007F, U+FDD0 to U+FDEF and the last
// two code points of every plane. A reference reads back as the same character. The C1
// controls U+0080 to U+009F are written as they are: the parse keeps them raw, while a reference
// to most of them reads as a windows-1252 character (&#x92; is U+2019). Returns the length of
// such a character at text (1 to 4 bytes) and its code point, or 0.
inline uint8_t mox_escape_special_length(const char* text, uint64_t left, uint32_t* code) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  if ((at[0] >= 0x01 && at[0] <= 0x1F && at[0] != '\t' && at[0] != '\n' && at[0] != '\f') || at[0] == 0x7F) {
    *code = at[0];
    return 1;
  }
  if (at[0] == 0xEF && left >= 3 &&
      ((at[1] == 0xB7 && at[2] >= 0x90 && at[2] <= 0xAF) || (at[1] == 0xBF && (at[2] == 0xBE || at[2] == 0xBF)))) {
    *code = 0xF000u | uint32_t(at[1] & 0x3F) << 6 | (at[2] & 0x3F);
    return 3;
  }
  if (at[0] >= 0xF0 && at[0] <= 0xF4 && left >= 4 && (at[1] & 0x0F) == 0x0F && at[2] == 0xBF &&
      (at[3] == 0xBE || at[3] == 0xBF)) {
    *code = uint32_t(at[0] & 0x07) << 18 | uint32_t(at[1] & 0x3F) << 12 | 0xFC0u | (at[3] & 0x3F);
    return 4;
  }
  return 0;
}

// Writes a code point as a hexadecimal character reference.
inline void mox_escape_put_reference(mox_buf* buf, uint32_t code) {
  static const char digits[] = "0123456789ABCDEF";
  char reference[12] = {'&', '#', 'x'};
  size_t length = 3;
  int shift = 20;
  while (shift > 0 && (code >> shift) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) reference[length++] = digits[(code >> shift) & 15];
  reference[length++] = ';';
  mox_buf_put(buf, reference, length);
}

// Appends n bytes escaped for mode (MOX_ESCAPE_TEXT or MOX_ESCAPE_ATTR); unchanged runs are
// appended in one piece.
inline void mox_escape_put(mox_buf* buf, const char* text, uint64_t n, uint8_t mode) {
  uint64_t run = 0, at = 0;
  // A U+FEFF opening the output would be read as a byte order mark and dropped by the next
  // parse, so there it is written as a reference.
  if (buf->len == 0 && n >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
    mox_escape_put_reference(buf, 0xFEFF);
    run = at = 3;
  }
  while (at < n) {
    const mox_escape_rule* rule = mox_escape_match(text + at, n - at, mode);
    uint32_t code = 0;
    const uint8_t special = rule || !mox_escape_may_be_special(static_cast<unsigned char>(text[at]))
                                ? 0
                                : mox_escape_special_length(text + at, n - at, &code);
    if (!rule && !special) {
      at++;
      continue;
    }
    mox_buf_put(buf, text + run, at - run);
    if (rule) {
      mox_buf_put(buf, rule->to, rule->to_length);
      at += rule->from_length;
    } else {
      mox_escape_put_reference(buf, code);
      at += special;
    }
    run = at;
  }
  mox_buf_put(buf, text + run, n - run);
}

#endif
