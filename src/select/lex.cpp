// The selector lexer: escapes, identifiers and strings read into the string pool.
#include "lex.h"

#include <cstdlib>
#include <cstring>

namespace {

bool sel_put_codepoint(sel_reader* reader, uint32_t code) {
  unsigned char bytes[4];
  return sel_pool_put(reader, bytes, mox_utf8_encode(code, bytes));
}

// A backslash that is the last byte still counts as an escape, and sel_read_escape turns it into
// U+FFFD. A backslash before a newline does not, so an identifier ends in front of it.
bool sel_valid_escape(const sel_reader* reader, uint64_t k) {
  if (!sel_byte_is(reader, k, '\\')) return false;
  return !sel_has_byte(reader, k + 1) || !sel_is_newline(sel_peek(reader, k + 1));
}

// The position is at a backslash. A NUL, escaped or not, becomes U+FFFD, so no string of the
// pool is ever cut short.
bool sel_read_escape(sel_reader* reader) {
  reader->pos++;
  if (sel_at_end(reader)) return sel_put_codepoint(reader, MOX_REPLACEMENT_CHARACTER);
  unsigned char c = sel_peek(reader, 0);
  if (!mox_is_hex_digit(c)) {
    reader->pos++;
    if (c == 0) return sel_put_codepoint(reader, MOX_REPLACEMENT_CHARACTER);
    // Only one byte is copied, even when it leads a multi-byte UTF-8 character: the bytes after it
    // are 0x80 or above, so the caller's next run picks them up.
    return sel_pool_put(reader, &c, 1);
  }
  // Six digits at most keep the value within 24 bits.
  uint32_t code = 0;
  for (int digits = 0; digits < 6 && !sel_at_end(reader) && mox_is_hex_digit(sel_peek(reader, 0)); digits++) {
    code = code * 16 + mox_hex_value(sel_peek(reader, 0));
    reader->pos++;
  }
  // One whitespace after the digits belongs to the escape, with CR LF taken as one. In "\41 b" it
  // separates 0x41 from the letter b, which would otherwise be read as a third digit.
  if (!sel_at_end(reader) && mox_is_space(sel_peek(reader, 0))) {
    bool crlf = sel_peek(reader, 0) == '\r' && sel_byte_is(reader, 1, '\n');
    reader->pos += crlf ? 2 : 1;
  }
  return sel_put_codepoint(reader, code);
}

}  // namespace

bool sel_fail(sel_reader* reader, unsigned code, uint64_t position, const char* message) {
  if (reader->error->code == MOX_SEL_OK) {
    reader->error->code = code;
    reader->error->position = position;
    reader->error->message = message;
  }
  return false;
}

bool sel_grow(void** items, uint64_t* capacity, uint64_t count, uint64_t extra, size_t size) {
  // Tested before the addition, which could otherwise wrap to a small sum and pass as already
  // fitting.
  if (extra > UINT64_MAX - count) return false;
  const uint64_t needed = count + extra;
  if (needed <= *capacity) return true;
  const uint64_t grown = mox_grown_capacity(*capacity, needed, 8, size);
  if (grown == 0) return false;
  // The result is held apart from *items, so a refused realloc leaves the caller its old block and
  // capacity.
  void* moved = std::realloc(*items, grown * size);
  if (!moved) return false;
  *items = moved;
  *capacity = grown;
  return true;
}

// ---- the string pool ----

bool sel_pool_reserve(sel_reader* reader, uint64_t n) {
  mox_selector* selector = reader->selector;
  void* pool = selector->pool;
  // n + 1 would wrap to 0 for the largest n. Growth may move the pool, which is why strings are
  // kept as offsets and not as pointers.
  if (n == UINT64_MAX || !sel_grow(&pool, &selector->pool_cap, selector->pool_len, n + 1, 1))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_NO_MEMORY);
  selector->pool = static_cast<char*>(pool);
  return true;
}

// The bytes must not lie in the pool itself, since reserving room can move it before the copy.
bool sel_pool_put(sel_reader* reader, const void* bytes, uint64_t n) {
  if (!sel_pool_reserve(reader, n)) return false;
  mox_selector* selector = reader->selector;
  if (n > 0) std::memcpy(selector->pool + selector->pool_len, bytes, n);
  selector->pool_len += n;
  return true;
}

bool sel_pool_end_string(sel_reader* reader) { return sel_pool_put(reader, "", 1); }

bool sel_pool_offset(sel_reader* reader, uint64_t offset, uint32_t* out) {
  if (offset > reader->max_pool_offset) return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_TOO_LARGE);
  *out = static_cast<uint32_t>(offset);
  return true;
}

// ---- tokens ----

int sel_skip_space(sel_reader* reader) {
  if (sel_at_end(reader)) return 0;
  uint64_t start = reader->pos;
  while (!sel_at_end(reader) && mox_is_space(sel_peek(reader, 0))) reader->pos++;
  if (sel_at_end(reader)) return 1;
  if (sel_peek(reader, 0) == '/' && sel_byte_is(reader, 1, '*')) {
    sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, "comments are not supported in selectors");
    return -1;
  }
  return reader->pos > start ? 1 : 0;
}

bool sel_ident_start(const sel_reader* reader) {
  if (sel_at_end(reader)) return false;
  unsigned char c = sel_peek(reader, 0);
  // A lone "-" or "-1" starts no identifier, while "-a", "--" and "-" before a valid escape do.
  if (c == '-') {
    if (sel_has_byte(reader, 1) && (sel_is_name_start(sel_peek(reader, 1)) || sel_peek(reader, 1) == '-')) return true;
    return sel_valid_escape(reader, 1);
  }
  if (sel_is_name_start(c)) return true;
  return sel_valid_escape(reader, 0);
}

bool sel_read_ident(sel_reader* reader, uint32_t* offset) {
  // Taken before anything is written, while the pool's length is still the string's start.
  if (!sel_pool_offset(reader, reader->selector->pool_len, offset)) return false;
  // Runs of plain name bytes alternate with escapes: "a\62 c" puts "a", then "b" from 0x62 with
  // its space swallowed, then "c".
  for (;;) {
    uint64_t run = reader->pos;
    while (!sel_at_end(reader) && sel_is_name(sel_peek(reader, 0))) reader->pos++;
    if (reader->pos > run && !sel_pool_put(reader, reader->text + run, reader->pos - run)) return false;
    if (!sel_valid_escape(reader, 0)) break;
    if (!sel_read_escape(reader)) return false;
  }
  return sel_pool_end_string(reader);
}

bool sel_read_string(sel_reader* reader, uint32_t* offset) {
  if (!sel_pool_offset(reader, reader->selector->pool_len, offset)) return false;
  unsigned char quote = sel_peek(reader, 0);
  reader->pos++;
  while (!sel_at_end(reader)) {
    unsigned char c = sel_peek(reader, 0);
    if (c == quote) {
      reader->pos++;
      break;
    }
    if (sel_is_newline(c)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "newline inside a string");
    if (c == '\\') {
      // A final backslash adds nothing here, whereas in an identifier it yields U+FFFD.
      if (!sel_has_byte(reader, 1)) {
        reader->pos++;
      } else if (sel_peek(reader, 1) == '\n' || sel_peek(reader, 1) == '\f') {
        reader->pos += 2;
      } else if (sel_peek(reader, 1) == '\r') {
        // The LF of a CR LF pair must go too, or the next pass would report it as a newline inside
        // the string.
        reader->pos += sel_byte_is(reader, 2, '\n') ? 3 : 2;
      } else if (!sel_read_escape(reader)) {
        return false;
      }
      continue;
    }
    if (c == 0) {
      reader->pos++;
      if (!sel_put_codepoint(reader, MOX_REPLACEMENT_CHARACTER)) return false;
      continue;
    }
    // The byte c has passed every stop test above, so the run takes at least one byte and the
    // outer loop advances.
    uint64_t run = reader->pos;
    while (!sel_at_end(reader)) {
      unsigned char d = sel_peek(reader, 0);
      if (d == quote || d == '\\' || d == 0 || sel_is_newline(d)) break;
      reader->pos++;
    }
    if (!sel_pool_put(reader, reader->text + run, reader->pos - run)) return false;
  }
  return sel_pool_end_string(reader);
}
