// The selector lexer, private to src/select: the reader over the selector text, the byte classes
// of CSS names, escapes, identifiers, quoted strings, and the string pool with its offset checks.
// There is no token stream: the compiler calls these where its grammar expects a token. Every
// operation that can fail records the fault through sel_fail (the first one recorded wins) and
// returns false.
#ifndef MOX_SELECT_LEX_H
#define MOX_SELECT_LEX_H

#include "selector.h"

#include <cstddef>
#include <cstdint>

constexpr const char* SEL_MSG_TOO_LARGE = "selector too large";

// The simple selectors of the compound being parsed; each :not level has its own.
struct sel_simple_list {
  sel_simple* items;
  uint64_t count;
  uint64_t capacity;
};

struct sel_reader {
  const unsigned char* text;
  uint64_t length;
  uint64_t pos;
  mox_selector* selector;
  mox_selector_error* error;
  sel_simple_list* simples;
  uint64_t max_pool_offset;
};

// CSS newlines: LF, FF and CR.
inline bool sel_is_newline(unsigned char c) { return c == '\n' || c == '\f' || c == '\r'; }
inline bool sel_is_name_start(unsigned char c) { return mox_is_ascii_letter(c) || c == '_' || c >= 0x80; }
inline bool sel_is_name(unsigned char c) { return sel_is_name_start(c) || mox_is_digit(c) || c == '-'; }

inline bool sel_at_end(const sel_reader* reader) { return reader->pos >= reader->length; }
inline unsigned char sel_peek(const sel_reader* reader, uint64_t k) { return reader->text[reader->pos + k]; }
inline bool sel_has_byte(const sel_reader* reader, uint64_t k) { return reader->pos + k < reader->length; }
inline bool sel_byte_is(const sel_reader* reader, uint64_t k, unsigned char c) {
  return sel_has_byte(reader, k) && sel_peek(reader, k) == c;
}

// Records the fault unless one is recorded already; always false.
bool sel_fail(sel_reader* reader, unsigned code, uint64_t position, const char* message);
// Makes room for count + extra records of size bytes in a heap array, growing from 8 by
// doubling; false when the size overflows or realloc refuses.
bool sel_grow(void** items, uint64_t* capacity, uint64_t count, uint64_t extra, size_t size);

// ---- the string pool ----

// Room for n more bytes and the NUL that ends every string.
bool sel_pool_reserve(sel_reader* reader, uint64_t n);
bool sel_pool_put(sel_reader* reader, const void* bytes, uint64_t n);
bool sel_pool_end_string(sel_reader* reader);
// Every offset stored in a record passes here, so none is ever truncated to 32 bits.
bool sel_pool_offset(sel_reader* reader, uint64_t offset, uint32_t* out);

// ---- tokens ----

// -1: a comment was found and refused; 1: whitespace was skipped; 0: none was.
int sel_skip_space(sel_reader* reader);
bool sel_ident_start(const sel_reader* reader);
// Called where sel_ident_start holds; *offset is where the identifier starts in the pool.
bool sel_read_ident(sel_reader* reader, uint32_t* offset);
// The position is at a quote. A string the text ends inside simply ends there.
bool sel_read_string(sel_reader* reader, uint32_t* offset);

#endif
