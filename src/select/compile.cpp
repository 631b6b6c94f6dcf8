// The selector lexer and compiler: one pass of recursive descent over the bytes, reading
// tokens where the grammar expects them. The first fault recorded is the one reported.
#include "selector.h"

#include <cstdlib>
#include <cstring>

namespace {

// The simple selectors of the compound being parsed; each :not level has its own.
struct sel_simple_list {
  mox_sel_simple* items;
  uint64_t count;
  uint64_t capacity;
};

struct mox_sel_reader {
  const unsigned char* text;
  uint64_t length;
  uint64_t pos;
  mox_selector* selector;
  mox_selector_error* error;
  sel_simple_list* simples;
  uint64_t max_pool_offset;
};

const char* const MSG_NO_MEMORY = "out of memory";
const char* const MSG_TOO_LARGE = "selector too large";
const char* const MSG_NAMESPACE = "namespace prefixes are not supported";
const char* const MSG_PSEUDO_ELEMENT = "pseudo-elements are not supported";
const char* const MSG_PSEUDO_CLASS = "this pseudo-class is not supported";
const char* const MSG_UNEXPECTED = "unexpected character";
const char* const MSG_MALFORMED_ANB = "malformed an+b";
const char* const MSG_ANB_TOO_LARGE = "number too large in an+b";
const char* const MSG_EXPECTED_BRACKET = "expected ]";
const char* const MSG_EXPECTED_MATCHER = "expected ] or an attribute matcher";

// Each digit is added only while the value is at most this, so 1000000009 is the largest.
constexpr uint32_t ANB_DIGIT_CEILING = 100000000;
bool is_newline(unsigned char c) { return c == '\n' || c == '\f' || c == '\r'; }
bool is_name_start(unsigned char c) { return mox_is_ascii_letter(c) || c == '_' || c >= 0x80; }
bool is_name(unsigned char c) { return is_name_start(c) || mox_is_digit(c) || c == '-'; }

bool at_end(const mox_sel_reader* reader) { return reader->pos >= reader->length; }
unsigned char peek(const mox_sel_reader* reader, uint64_t k) { return reader->text[reader->pos + k]; }
bool has_byte(const mox_sel_reader* reader, uint64_t k) { return reader->pos + k < reader->length; }
bool byte_is(const mox_sel_reader* reader, uint64_t k, unsigned char c) {
  return has_byte(reader, k) && peek(reader, k) == c;
}

bool sel_fail(mox_sel_reader* reader, unsigned code, uint64_t position, const char* message) {
  if (reader->error->code == MOX_SEL_OK) {
    reader->error->code = code;
    reader->error->position = position;
    reader->error->message = message;
  }
  return false;
}

// Makes room for count + extra records of size bytes, growing from 8 by doubling. The record
// arrays are addressed by 32-bit indices, the pool by 32-bit offsets checked elsewhere.
bool sel_grow(void** items, uint64_t* capacity, uint64_t count, uint64_t extra, size_t size) {
  if (extra > UINT64_MAX - count) return false;
  uint64_t needed = count + extra;
  if (needed <= *capacity) return true;
  uint64_t grown = *capacity == 0 ? 8 : *capacity;
  while (grown < needed) {
    if (grown > UINT64_MAX / 2) return false;
    grown *= 2;
  }
  if (grown > SIZE_MAX / size) return false;
  void* moved = std::realloc(*items, grown * size);
  if (!moved) return false;
  *items = moved;
  *capacity = grown;
  return true;
}

bool sel_grow_records(mox_sel_reader* reader, void** items, uint64_t* capacity, uint64_t count, size_t size) {
  if (count >= UINT32_MAX) return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_TOO_LARGE);
  if (!sel_grow(items, capacity, count, 1, size))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_NO_MEMORY);
  return true;
}

// ---- the string pool ----

// Room for n more bytes and the NUL that ends every string.
bool sel_pool_reserve(mox_sel_reader* reader, uint64_t n) {
  mox_selector* selector = reader->selector;
  void* pool = selector->pool;
  if (n == UINT64_MAX || !sel_grow(&pool, &selector->pool_cap, selector->pool_len, n + 1, 1))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_NO_MEMORY);
  selector->pool = static_cast<char*>(pool);
  return true;
}

bool sel_pool_put(mox_sel_reader* reader, const void* bytes, uint64_t n) {
  if (!sel_pool_reserve(reader, n)) return false;
  mox_selector* selector = reader->selector;
  if (n > 0) std::memcpy(selector->pool + selector->pool_len, bytes, n);
  selector->pool_len += n;
  return true;
}

bool sel_pool_end_string(mox_sel_reader* reader) { return sel_pool_put(reader, "", 1); }

// Every offset stored in a record passes here, so none is ever truncated to 32 bits.
bool sel_pool_offset(mox_sel_reader* reader, uint64_t offset, uint32_t* out) {
  if (offset > reader->max_pool_offset) return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_TOO_LARGE);
  *out = static_cast<uint32_t>(offset);
  return true;
}

bool sel_put_codepoint(mox_sel_reader* reader, uint32_t code) {
  unsigned char bytes[4];
  return sel_pool_put(reader, bytes, mox_utf8_encode(code, bytes));
}

// ---- lexing ----

// -1: a comment was found and refused; 1: whitespace was skipped; 0: none was.
int sel_skip_space(mox_sel_reader* reader) {
  if (at_end(reader)) return 0;
  uint64_t start = reader->pos;
  while (!at_end(reader) && mox_is_space(peek(reader, 0))) reader->pos++;
  if (at_end(reader)) return 1;
  if (peek(reader, 0) == '/' && byte_is(reader, 1, '*')) {
    sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, "comments are not supported in selectors");
    return -1;
  }
  return reader->pos > start ? 1 : 0;
}

bool sel_valid_escape(const mox_sel_reader* reader, uint64_t k) {
  if (!byte_is(reader, k, '\\')) return false;
  return !has_byte(reader, k + 1) || !is_newline(peek(reader, k + 1));
}

bool sel_ident_start(const mox_sel_reader* reader) {
  if (at_end(reader)) return false;
  unsigned char c = peek(reader, 0);
  if (c == '-') {
    if (has_byte(reader, 1) && (is_name_start(peek(reader, 1)) || peek(reader, 1) == '-')) return true;
    return sel_valid_escape(reader, 1);
  }
  if (is_name_start(c)) return true;
  return sel_valid_escape(reader, 0);
}

// The position is at a backslash. A NUL, escaped or not, becomes U+FFFD, so no string of the
// pool is ever cut short.
bool sel_read_escape(mox_sel_reader* reader) {
  reader->pos++;
  if (at_end(reader)) return sel_put_codepoint(reader, MOX_REPLACEMENT_CHARACTER);
  unsigned char c = peek(reader, 0);
  if (!mox_is_hex_digit(c)) {
    reader->pos++;
    if (c == 0) return sel_put_codepoint(reader, MOX_REPLACEMENT_CHARACTER);
    return sel_pool_put(reader, &c, 1);
  }
  uint32_t code = 0;
  for (int digits = 0; digits < 6 && !at_end(reader) && mox_is_hex_digit(peek(reader, 0)); digits++) {
    code = code * 16 + mox_hex_value(peek(reader, 0));
    reader->pos++;
  }
  if (!at_end(reader) && mox_is_space(peek(reader, 0))) {
    bool crlf = peek(reader, 0) == '\r' && byte_is(reader, 1, '\n');
    reader->pos += crlf ? 2 : 1;
  }
  return sel_put_codepoint(reader, code);
}

// Called where sel_ident_start holds.
bool sel_read_ident(mox_sel_reader* reader, uint32_t* offset) {
  if (!sel_pool_offset(reader, reader->selector->pool_len, offset)) return false;
  for (;;) {
    uint64_t run = reader->pos;
    while (!at_end(reader) && is_name(peek(reader, 0))) reader->pos++;
    if (reader->pos > run && !sel_pool_put(reader, reader->text + run, reader->pos - run)) return false;
    if (!sel_valid_escape(reader, 0)) break;
    if (!sel_read_escape(reader)) return false;
  }
  return sel_pool_end_string(reader);
}

// The position is at a quote. A string the text ends inside simply ends there.
bool sel_read_string(mox_sel_reader* reader, uint32_t* offset) {
  if (!sel_pool_offset(reader, reader->selector->pool_len, offset)) return false;
  unsigned char quote = peek(reader, 0);
  reader->pos++;
  while (!at_end(reader)) {
    unsigned char c = peek(reader, 0);
    if (c == quote) {
      reader->pos++;
      break;
    }
    if (is_newline(c)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "newline inside a string");
    if (c == '\\') {
      if (!has_byte(reader, 1)) {
        reader->pos++;
      } else if (peek(reader, 1) == '\n' || peek(reader, 1) == '\f') {
        reader->pos += 2;
      } else if (peek(reader, 1) == '\r') {
        reader->pos += byte_is(reader, 2, '\n') ? 3 : 2;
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
    uint64_t run = reader->pos;
    while (!at_end(reader)) {
      unsigned char d = peek(reader, 0);
      if (d == quote || d == '\\' || d == 0 || is_newline(d)) break;
      reader->pos++;
    }
    if (!sel_pool_put(reader, reader->text + run, reader->pos - run)) return false;
  }
  return sel_pool_end_string(reader);
}

// ---- compiling ----

bool add_simple(mox_sel_reader* reader, const mox_sel_simple& simple) {
  sel_simple_list* list = reader->simples;
  void* items = list->items;
  if (!sel_grow_records(reader, &items, &list->capacity, list->count, sizeof(mox_sel_simple))) return false;
  list->items = static_cast<mox_sel_simple*>(items);
  list->items[list->count++] = simple;
  return true;
}

bool add_simple_of_kind(mox_sel_reader* reader, uint8_t kind) {
  mox_sel_simple simple{};
  simple.kind = kind;
  return add_simple(reader, simple);
}

bool append_compound(mox_sel_reader* reader, const mox_sel_compound& compound, uint32_t* index) {
  mox_selector* selector = reader->selector;
  void* items = selector->compounds;
  if (!sel_grow_records(reader, &items, &selector->cap_compounds, selector->n_compounds, sizeof(mox_sel_compound)))
    return false;
  selector->compounds = static_cast<mox_sel_compound*>(items);
  *index = static_cast<uint32_t>(selector->n_compounds);
  selector->compounds[selector->n_compounds++] = compound;
  return true;
}

bool name_equals(const unsigned char* name, uint64_t length, const char* wanted) {
  uint64_t n = std::strlen(wanted);
  if (n != length) return false;
  for (uint64_t i = 0; i < n; i++)
    if (mox_ascii_lower(name[i]) != static_cast<unsigned char>(wanted[i])) return false;
  return true;
}

bool skip_space_or_fail(mox_sel_reader* reader, bool* skipped) {
  int result = sel_skip_space(reader);
  if (skipped) *skipped = result == 1;
  return result >= 0;
}

// Reads decimal digits into *value under the ceiling; at least one digit must be there.
bool read_anb_digits(mox_sel_reader* reader, uint64_t base, const unsigned char* arg, uint64_t length, uint64_t* i,
                     uint32_t* value) {
  *value = 0;
  while (*i < length && mox_is_digit(arg[*i])) {
    if (*value > ANB_DIGIT_CEILING) return sel_fail(reader, MOX_SEL_SYNTAX, base + *i, MSG_ANB_TOO_LARGE);
    *value = *value * 10 + (arg[*i] - '0');
    (*i)++;
  }
  return true;
}

// The position is just after "(".
bool sel_parse_anb(mox_sel_reader* reader, int32_t* a, int32_t* b) {
  uint64_t open = reader->pos;
  const void* found = std::memchr(reader->text + open, ')', reader->length - open);
  if (!found) return sel_fail(reader, MOX_SEL_SYNTAX, open, "expected )");
  uint64_t close = static_cast<uint64_t>(static_cast<const unsigned char*>(found) - reader->text);
  uint64_t start = open, end = close;
  while (start < end && mox_is_space(reader->text[start])) start++;
  while (end > start && mox_is_space(reader->text[end - 1])) end--;
  if (start == end) return sel_fail(reader, MOX_SEL_SYNTAX, close, MSG_MALFORMED_ANB);
  const unsigned char* arg = reader->text + start;
  const uint64_t length = end - start;

  if (name_equals(arg, length, "odd")) {
    *a = 2, *b = 1;
  } else if (name_equals(arg, length, "even")) {
    *a = 2, *b = 0;
  } else {
    for (uint64_t i = 1; i + 1 < length; i++)
      if (mox_ascii_lower(arg[i]) == 'o' && mox_ascii_lower(arg[i + 1]) == 'f' && mox_is_space(arg[i - 1]))
        return sel_fail(reader, MOX_SEL_UNSUPPORTED, start + i, "the \"of S\" form of :nth-child() is not supported");
    uint64_t i = 0;
    int32_t sign = 1;
    if (arg[i] == '+' || arg[i] == '-') {
      sign = arg[i] == '-' ? -1 : 1;
      i++;
      if (i == length) return sel_fail(reader, MOX_SEL_SYNTAX, end, MSG_MALFORMED_ANB);
    }
    uint64_t digits_at = i;
    uint32_t value = 0;
    if (!read_anb_digits(reader, start, arg, length, &i, &value)) return false;
    bool have_digits = i > digits_at;
    if (i == length) {
      *a = 0, *b = sign * static_cast<int32_t>(value);
    } else if (mox_ascii_lower(arg[i]) == 'n') {
      *a = have_digits ? sign * static_cast<int32_t>(value) : sign;
      i++;
      while (i < length && mox_is_space(arg[i])) i++;
      if (i == length) {
        *b = 0;
      } else {
        if (arg[i] != '+' && arg[i] != '-') return sel_fail(reader, MOX_SEL_SYNTAX, start + i, MSG_MALFORMED_ANB);
        int32_t offset_sign = arg[i] == '-' ? -1 : 1;
        i++;
        while (i < length && mox_is_space(arg[i])) i++;
        if (i == length || !mox_is_digit(arg[i])) return sel_fail(reader, MOX_SEL_SYNTAX, start + i, MSG_MALFORMED_ANB);
        uint32_t offset = 0;
        if (!read_anb_digits(reader, start, arg, length, &i, &offset)) return false;
        if (i != length) return sel_fail(reader, MOX_SEL_SYNTAX, start + i, MSG_MALFORMED_ANB);
        *b = offset_sign * static_cast<int32_t>(offset);
      }
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, start + i, MSG_MALFORMED_ANB);
    }
  }
  reader->pos = close + 1;
  reader->selector->needs_positions = 1;
  return true;
}

bool sel_compile_compound(mox_sel_reader* reader, uint8_t combinator, uint32_t depth, uint32_t* index);

// The position is at the ":" (c) of ":not(", with "(" already checked.
bool sel_compile_not(mox_sel_reader* reader, uint64_t colon, uint32_t depth) {
  if (depth == MOX_SEL_MAX_NOT_DEPTH) return sel_fail(reader, MOX_SEL_TOO_COMPLEX, colon, ":not() nested too deeply");
  if (!skip_space_or_fail(reader, nullptr)) return false;
  uint32_t argument = 0;
  if (!sel_compile_compound(reader, COMB_NONE, depth + 1, &argument)) return false;
  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (byte_is(reader, 0, ')')) {
    reader->pos++;
    mox_sel_simple simple{};
    simple.kind = SEL_NOT;
    simple.argument = argument;
    return add_simple(reader, simple);
  }
  if (byte_is(reader, 0, ','))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, "a selector list in :not() is not supported");
  return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, ":not() takes one compound selector, without combinators");
}

struct pseudo_class_name {
  const char* name;
  uint8_t kind;
  bool needs_positions;
};

const pseudo_class_name plain_pseudo_classes[] = {
    {"scope", SEL_SCOPE, false},          {"root", SEL_ROOT, false},
    {"empty", SEL_EMPTY, false},          {"first-child", SEL_FIRST_CHILD, true},
    {"last-child", SEL_LAST_CHILD, true}, {"only-child", SEL_ONLY_CHILD, true},
};

const char* const pseudo_element_names[] = {"before", "after", "first-line", "first-letter"};

// The position is at ":".
bool sel_compile_pseudo_class(mox_sel_reader* reader, uint32_t depth) {
  const uint64_t colon = reader->pos;
  reader->pos++;
  if (byte_is(reader, 0, ':')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, MSG_PSEUDO_ELEMENT);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, colon + 1, "expected a pseudo-class name");
  const uint64_t name_at = reader->pos;
  while (!at_end(reader) && is_name(peek(reader, 0))) reader->pos++;
  const unsigned char* name = reader->text + name_at;
  const uint64_t length = reader->pos - name_at;
  if (byte_is(reader, 0, '\\'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, "escapes in pseudo-class names are not supported");

  if (byte_is(reader, 0, '(')) {
    reader->pos++;
    mox_sel_simple simple{};
    if (name_equals(name, length, "nth-child") || name_equals(name, length, "nth-of-type")) {
      simple.kind = name_equals(name, length, "nth-child") ? SEL_NTH_CHILD : SEL_NTH_OF_TYPE;
      if (!sel_parse_anb(reader, &simple.a, &simple.b)) return false;
      return add_simple(reader, simple);
    }
    if (name_equals(name, length, "not")) return sel_compile_not(reader, colon, depth);
    if (name_equals(name, length, "has"))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, ":has() is not supported");
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, MSG_PSEUDO_CLASS);
  }
  for (const pseudo_class_name& known : plain_pseudo_classes) {
    if (!name_equals(name, length, known.name)) continue;
    if (known.needs_positions) reader->selector->needs_positions = 1;
    return add_simple_of_kind(reader, known.kind);
  }
  for (const char* pseudo_element : pseudo_element_names)
    if (name_equals(name, length, pseudo_element))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, MSG_PSEUDO_ELEMENT);
  return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, MSG_PSEUDO_CLASS);
}

// The position is at "[".
bool sel_compile_attribute(mox_sel_reader* reader) {
  reader->pos++;
  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (byte_is(reader, 0, '|') || byte_is(reader, 0, '*'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, MSG_NAMESPACE);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute name");
  mox_sel_simple simple{};
  simple.kind = SEL_ATTR;
  if (!sel_read_ident(reader, &simple.name)) return false;
  if (byte_is(reader, 0, '|') && !byte_is(reader, 1, '='))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, MSG_NAMESPACE);
  const char* name = reader->selector->pool + simple.name;
  const char* local = mox_attr_split_prefix(name, &simple.attr_ns);
  if (!sel_pool_offset(reader, uint64_t(simple.name) + uint64_t(local - name), &simple.name)) return false;

  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, MSG_EXPECTED_MATCHER);
  unsigned char c = peek(reader, 0);
  if (c == ']') {
    reader->pos++;
    simple.op = ATTR_EXISTS;
    return add_simple(reader, simple);
  }
  if (c == '=') {
    simple.op = ATTR_EQUALS;
    reader->pos++;
  } else {
    const char* operators = "~|^$*";
    const char* found = c ? std::strchr(operators, c) : nullptr;
    if (!found) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, MSG_EXPECTED_MATCHER);
    if (!byte_is(reader, 1, '=')) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute matcher");
    simple.op = static_cast<uint8_t>(ATTR_INCLUDES + (found - operators));
    reader->pos += 2;
  }

  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (byte_is(reader, 0, '"') || byte_is(reader, 0, '\'')) {
    if (!sel_read_string(reader, &simple.value)) return false;
  } else if (sel_ident_start(reader)) {
    if (!sel_read_ident(reader, &simple.value)) return false;
  } else {
    return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute value (an identifier or a string)");
  }
  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (!at_end(reader)) {
    unsigned char flag = mox_ascii_lower(peek(reader, 0));
    if ((flag == 'i' || flag == 's') && has_byte(reader, 1) &&
        (mox_is_space(peek(reader, 1)) || peek(reader, 1) == ']')) {
      simple.case_flag = flag == 'i' ? ATTR_CASE_INSENSITIVE : ATTR_CASE_SENSITIVE;
      reader->pos++;
      if (!skip_space_or_fail(reader, nullptr)) return false;
    }
  }
  if (!byte_is(reader, 0, ']')) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, MSG_EXPECTED_BRACKET);
  reader->pos++;
  return add_simple(reader, simple);
}

// The type or universal selector that may open a compound; p is where the compound starts.
bool sel_compile_type(mox_sel_reader* reader, uint64_t p) {
  if (byte_is(reader, 0, '*')) {
    reader->pos++;
    if (byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, MSG_NAMESPACE);
    return add_simple_of_kind(reader, SEL_UNIVERSAL);
  }
  if (byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, MSG_NAMESPACE);
  if (!sel_ident_start(reader)) return true;
  mox_sel_simple simple{};
  simple.kind = SEL_TYPE;
  if (!sel_read_ident(reader, &simple.name)) return false;
  if (byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, MSG_NAMESPACE);
  mox_selector* selector = reader->selector;
  uint64_t length = selector->pool_len - simple.name - 1;
  if (!sel_pool_offset(reader, selector->pool_len, &simple.value)) return false;
  // Reserved first: growing the pool may move the name being copied.
  if (!sel_pool_reserve(reader, length + 1)) return false;
  char* lowered = selector->pool + simple.value;
  const char* written = selector->pool + simple.name;
  for (uint64_t i = 0; i <= length; i++)
    lowered[i] = static_cast<char>(mox_ascii_lower(static_cast<unsigned char>(written[i])));
  selector->pool_len += length + 1;
  return add_simple(reader, simple);
}

bool sel_compile_compound_body(mox_sel_reader* reader, uint32_t depth) {
  if (!sel_compile_type(reader, reader->pos)) return false;
  while (!at_end(reader)) {
    unsigned char c = peek(reader, 0);
    if (c == '#' || c == '.') {
      reader->pos++;
      if (!sel_ident_start(reader))
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos,
                        c == '#' ? "expected an ID after #" : "expected a class after .");
      mox_sel_simple simple{};
      simple.kind = c == '#' ? SEL_ID : SEL_CLASS;
      if (!sel_read_ident(reader, &simple.name) || !add_simple(reader, simple)) return false;
    } else if (c == ':') {
      if (!sel_compile_pseudo_class(reader, depth)) return false;
    } else if (c == '[') {
      if (!sel_compile_attribute(reader)) return false;
    } else if (reader->simples->count > 0) {
      return true;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, MSG_UNEXPECTED);
    }
  }
  if (reader->simples->count == 0) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector");
  return true;
}

bool sel_finish_compound(mox_sel_reader* reader, uint8_t combinator, uint32_t* index) {
  mox_selector* selector = reader->selector;
  const sel_simple_list* list = reader->simples;
  if (list->count > UINT32_MAX - selector->n_simples)
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_TOO_LARGE);
  void* items = selector->simples;
  if (!sel_grow(&items, &selector->cap_simples, selector->n_simples, list->count, sizeof(mox_sel_simple)))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, MSG_NO_MEMORY);
  selector->simples = static_cast<mox_sel_simple*>(items);
  mox_sel_compound compound{};
  compound.first_simple = static_cast<uint32_t>(selector->n_simples);
  compound.n_simples = static_cast<uint32_t>(list->count);
  compound.combinator = combinator;
  std::memcpy(selector->simples + selector->n_simples, list->items, list->count * sizeof(mox_sel_simple));
  selector->n_simples += list->count;
  return append_compound(reader, compound, index);
}

bool sel_compile_compound(mox_sel_reader* reader, uint8_t combinator, uint32_t depth, uint32_t* index) {
  sel_simple_list list{};
  sel_simple_list* enclosing = reader->simples;
  reader->simples = &list;
  bool ok = sel_compile_compound_body(reader, depth) && sel_finish_compound(reader, combinator, index);
  reader->simples = enclosing;
  std::free(list.items);
  return ok;
}

bool compound_has_scope(const mox_selector* selector, uint32_t index) {
  const mox_sel_compound& compound = selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++)
    if (selector->simples[compound.first_simple + i].kind == SEL_SCOPE) return true;
  return false;
}

bool sel_finish_complex(mox_sel_reader* reader, const uint32_t* list, uint32_t count) {
  mox_selector* selector = reader->selector;
  uint32_t first = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t copy = 0;
    mox_sel_compound compound = selector->compounds[list[i]];
    if (!append_compound(reader, compound, &copy)) return false;
    if (i == 0) first = copy;
  }
  void* items = selector->complexes;
  if (!sel_grow_records(reader, &items, &selector->cap_complexes, selector->n_complexes, sizeof(mox_sel_complex)))
    return false;
  selector->complexes = static_cast<mox_sel_complex*>(items);
  selector->complexes[selector->n_complexes++] = mox_sel_complex{first, count};
  if (compound_has_scope(selector, list[count - 1])) selector->scopes_subject = 1;
  return true;
}

// One complex selector, up to the end of the text or a ",".
bool sel_compile_complex(mox_sel_reader* reader) {
  uint32_t list[MOX_SEL_MAX_COMPOUNDS];
  uint32_t count = 0;
  uint8_t combinator = COMB_NONE;
  for (;;) {
    uint32_t index = 0;
    if (!sel_compile_compound(reader, combinator, 0, &index)) return false;
    if (count == MOX_SEL_MAX_COMPOUNDS)
      return sel_fail(reader, MOX_SEL_TOO_COMPLEX, reader->pos, "too many combinators");
    list[count++] = index;
    bool skipped = false;
    if (!skip_space_or_fail(reader, &skipped)) return false;
    if (at_end(reader) || peek(reader, 0) == ',') return sel_finish_complex(reader, list, count);
    unsigned char c = peek(reader, 0);
    if (c == '>' || c == '+' || c == '~') {
      combinator = c == '>' ? COMB_CHILD : c == '+' ? COMB_NEXT_SIBLING : COMB_SUBSEQUENT_SIBLING;
      reader->pos++;
      if (!skip_space_or_fail(reader, nullptr)) return false;
      if (at_end(reader) || peek(reader, 0) == ',')
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after a combinator");
    } else if (skipped) {
      combinator = COMB_DESCENDANT;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, MSG_UNEXPECTED);
    }
  }
}

bool sel_compile_list(mox_sel_reader* reader) {
  if (!sel_pool_end_string(reader)) return false;
  if (!skip_space_or_fail(reader, nullptr)) return false;
  if (at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, 0, "the selector is empty");
  for (;;) {
    if (!sel_compile_complex(reader)) return false;
    if (at_end(reader)) return true;
    reader->pos++;
    if (!skip_space_or_fail(reader, nullptr)) return false;
    if (at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after ,");
  }
}

}  // namespace

const char* mox_sel_status_name(unsigned code) {
  switch (code) {
    case MOX_SEL_OK: return "ok";
    case MOX_SEL_SYNTAX: return "syntax";
    case MOX_SEL_UNSUPPORTED: return "unsupported";
    case MOX_SEL_TOO_COMPLEX: return "too_complex";
    case MOX_SEL_NO_MEMORY: return "no_memory";
    default: return "";
  }
}

unsigned mox_selector_compile_bounded(const char* text, uint64_t length, uint64_t max_pool_offset, mox_selector** out,
                                      mox_selector_error* error) {
  *out = nullptr;
  *error = mox_selector_error{MOX_SEL_OK, 0, nullptr};
  mox_selector* selector = static_cast<mox_selector*>(std::calloc(1, sizeof(mox_selector)));
  if (!selector) {
    *error = mox_selector_error{MOX_SEL_NO_MEMORY, 0, MSG_NO_MEMORY};
    return MOX_SEL_NO_MEMORY;
  }
  if (max_pool_offset > MOX_SEL_MAX_POOL_OFFSET) max_pool_offset = MOX_SEL_MAX_POOL_OFFSET;
  mox_sel_reader reader{
      reinterpret_cast<const unsigned char*>(text), length, 0, selector, error, nullptr, max_pool_offset};
  if (!sel_compile_list(&reader)) {
    mox_selector_free(selector);
    return error->code;
  }
  *out = selector;
  return MOX_SEL_OK;
}

unsigned mox_selector_compile(const char* text, uint64_t length, mox_selector** out, mox_selector_error* error) {
  return mox_selector_compile_bounded(text, length, MOX_SEL_MAX_POOL_OFFSET, out, error);
}

void mox_selector_free(mox_selector* selector) {
  if (!selector) return;
  std::free(selector->simples);
  std::free(selector->compounds);
  std::free(selector->complexes);
  std::free(selector->pool);
  std::free(selector);
}

int mox_selector_scopes_subject(const mox_selector* selector) { return selector->scopes_subject ? 1 : 0; }
int mox_selector_needs_positions(const mox_selector* selector) { return selector->needs_positions ? 1 : 0; }
