// Byte classes, UTF-8 and the small array arithmetic every engine shares: what HTML calls
// whitespace, how ASCII case folds, how a code point is written and read, how a sorted table
// is searched and how a growing array grows. The selector compiler and matcher, freezing, the
// writers and the Markdown converter all ask here, so they agree byte for byte.
//
// Ownership: functions only; nothing is allocated or kept.
#ifndef MOX_DOC_BYTES_H
#define MOX_DOC_BYTES_H

#include <cstddef>
#include <cstdint>

// ---- byte classes ----

// TAB, LF, FF, CR and SPACE; VT is not whitespace in HTML or CSS.
constexpr bool mox_is_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

constexpr bool mox_is_ascii_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool mox_is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool mox_is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool mox_is_hex_digit(unsigned char c) { return mox_is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr bool mox_is_ascii_alnum(unsigned char c) { return mox_is_digit(c) || mox_is_ascii_letter(c); }

// Folds A-Z to a-z and leaves every other byte as it is.
constexpr unsigned char mox_ascii_lower(unsigned char c) {
  return mox_is_ascii_upper(c) ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}
constexpr char mox_ascii_lower_char(char c) {
  return static_cast<char>(mox_ascii_lower(static_cast<unsigned char>(c)));
}

// The value of a hex digit (the caller has checked mox_is_hex_digit).
constexpr uint32_t mox_hex_value(unsigned char c) {
  return mox_is_digit(c) ? uint32_t(c - '0') : uint32_t(mox_ascii_lower(c) - 'a' + 10);
}

// Whether n bytes at left and at right are equal with ASCII case folded on both sides.
inline bool mox_ascii_equal_folded_n(const char* left, const char* right, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (mox_ascii_lower_char(left[i]) != mox_ascii_lower_char(right[i])) return false;
  return true;
}

// Whether two NUL-terminated strings are equal with ASCII case folded on both sides.
inline bool mox_ascii_equal_folded(const char* left, const char* right) {
  for (;; left++, right++) {
    char l = mox_ascii_lower_char(*left);
    if (l != mox_ascii_lower_char(*right)) return false;
    if (l == '\0') return true;
  }
}

// ---- UTF-8 ----

constexpr uint32_t MOX_REPLACEMENT_CHARACTER = 0xFFFD;
constexpr bool mox_utf8_is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Writes code as UTF-8 into out and returns its length (1 to 4). NUL, surrogates and values past
// U+10FFFF are written as U+FFFD, as the HTML and CSS decoders replace them.
inline unsigned mox_utf8_encode(uint32_t code, unsigned char out[4]) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = MOX_REPLACEMENT_CHARACTER;
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code <= 0xFFFF) {
    out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

// The UTF-8 sequence at s[0] (available > 0 bytes): its length and, when it is one well-formed
// character, its code point. A broken sequence takes its maximal subpart (the lead byte and
// the continuation bytes that could still have followed it, at least one byte), which the
// decoders of the HTML and Encoding standards replace by one U+FFFD. Surrogates (ED A0..BF)
// and overlong forms break at the second byte. ASCII, NUL included, is one valid byte.
struct mox_utf8_char {
  uint32_t length;
  int32_t code;  // -1 when the sequence is broken
};

inline mox_utf8_char mox_utf8_decode(const unsigned char* s, size_t available) {
  unsigned char lead = s[0];
  if (lead < 0x80) return {1, lead};
  uint32_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, -1};
  }
  int32_t code = lead & (0x7F >> length);
  uint32_t taken = 1;
  while (taken < length && taken < available) {
    unsigned char next = s[taken];
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    code = (code << 6) | (next & 0x3F);
    taken++;
  }
  return {taken, taken == length ? code : -1};
}

// ---- sorted tables ----

// The first index in [0, count) at which below(index) is false, when below is true on a prefix
// of the range and false after it: the one binary search of every sorted table.
template <typename Below>
inline size_t mox_lower_bound(size_t count, Below below) {
  size_t low = 0, high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (below(middle))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

// Byte order of two NUL-terminated strings, usable in constant expressions (static_assert).
constexpr int mox_const_strcmp(const char* left, const char* right) {
  while (*left && *left == *right) left++, right++;
  return static_cast<unsigned char>(*left) < static_cast<unsigned char>(*right)   ? -1
         : static_cast<unsigned char>(*left) > static_cast<unsigned char>(*right) ? 1
                                                                                  : 0;
}

// Whether the strings, each reached through key(entry), stand in strictly ascending byte order:
// every table searched by binary search proves this at compile time.
template <typename T, size_t N, typename Key>
constexpr bool mox_strictly_ascending(const T (&entries)[N], Key key) {
  for (size_t i = 1; i < N; i++)
    if (mox_const_strcmp(key(entries[i - 1]), key(entries[i])) >= 0) return false;
  return true;
}
template <size_t N>
constexpr bool mox_strictly_ascending(const char* const (&names)[N]) {
  return mox_strictly_ascending(names, [](const char* name) { return name; });
}

// ---- arrays ----

// An allocator hook: where an engine takes the memory of a result it hands back (R's transient
// memory in the R binding, an arena in the tests). Every block belongs to the hook's owner; the
// engine never frees one. A null answer means the memory was refused.
using mox_buf_alloc_fn = void* (*)(void* alloc_data, size_t size);

// count records of T from the hook, or null when refused or when their size passes memory addresses.
template <typename T>
inline T* mox_take(mox_buf_alloc_fn alloc, void* alloc_data, uint64_t count) {
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(alloc(alloc_data, size_t(count * sizeof(T))));
}

// The capacity an array of `size`-byte records doubles to, from `first`, so that it holds
// `needed` records; 0 when that many records would not fit in memory addresses.
constexpr uint64_t mox_grown_capacity(uint64_t capacity, uint64_t needed, uint64_t first, size_t size) {
  uint64_t grown = capacity == 0 ? first : capacity;
  while (grown < needed) {
    if (grown > UINT64_MAX / 2) return 0;
    grown *= 2;
  }
  return grown > SIZE_MAX / size ? 0 : grown;
}

#endif
