// The selector compiler: one pass of recursive descent over the bytes, reading tokens through
// the lexer where the grammar expects them. The first fault recorded is the one reported.
#include "lex.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* const SEL_MSG_NAMESPACE = "namespace prefixes are not supported";
const char* const SEL_MSG_PSEUDO_ELEMENT = "pseudo-elements are not supported";
const char* const SEL_MSG_PSEUDO_CLASS = "this pseudo-class is not supported";
const char* const SEL_MSG_UNEXPECTED = "unexpected character";
const char* const SEL_MSG_MALFORMED_ANB = "malformed an+b";
const char* const SEL_MSG_ANB_TOO_LARGE = "number too large in an+b";
const char* const SEL_MSG_EXPECTED_BRACKET = "expected ]";
const char* const SEL_MSG_EXPECTED_MATCHER = "expected ] or an attribute matcher";

// Each digit is added only while the value is at most this, so 1000000009 is the largest.
constexpr uint32_t SEL_ANB_DIGIT_CEILING = 100000000;

// The record arrays are addressed by 32-bit indices.
bool sel_grow_records(sel_reader* reader, void** items, uint64_t* capacity, uint64_t count, size_t size) {
  if (count >= UINT32_MAX) return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_TOO_LARGE);
  if (!sel_grow(items, capacity, count, 1, size))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_NO_MEMORY);
  return true;
}

bool sel_add_simple(sel_reader* reader, const sel_simple& simple) {
  sel_simple_list* list = reader->simples;
  void* items = list->items;
  if (!sel_grow_records(reader, &items, &list->capacity, list->count, sizeof(sel_simple))) return false;
  list->items = static_cast<sel_simple*>(items);
  list->items[list->count++] = simple;
  return true;
}

bool sel_add_simple_of_kind(sel_reader* reader, uint8_t kind) {
  sel_simple simple{};
  simple.kind = kind;
  return sel_add_simple(reader, simple);
}

bool sel_append_compound(sel_reader* reader, const sel_compound& compound, uint32_t* index) {
  mox_selector* selector = reader->selector;
  void* items = selector->compounds;
  if (!sel_grow_records(reader, &items, &selector->cap_compounds, selector->n_compounds, sizeof(sel_compound)))
    return false;
  selector->compounds = static_cast<sel_compound*>(items);
  *index = static_cast<uint32_t>(selector->n_compounds);
  selector->compounds[selector->n_compounds++] = compound;
  return true;
}

bool sel_name_equals(const unsigned char* name, uint64_t length, const char* wanted) {
  return std::strlen(wanted) == length &&
         mox_ascii_equal_folded_n(reinterpret_cast<const char*>(name), wanted, size_t(length));
}

bool sel_skip_space_or_fail(sel_reader* reader, bool* skipped) {
  int result = sel_skip_space(reader);
  if (skipped) *skipped = result == 1;
  return result >= 0;
}

// Reads decimal digits into *value under the ceiling; at least one digit must be there.
bool sel_read_anb_digits(sel_reader* reader, uint64_t base, const unsigned char* arg, uint64_t length, uint64_t* i,
                         uint32_t* value) {
  *value = 0;
  while (*i < length && mox_is_digit(arg[*i])) {
    if (*value > SEL_ANB_DIGIT_CEILING) return sel_fail(reader, MOX_SEL_SYNTAX, base + *i, SEL_MSG_ANB_TOO_LARGE);
    *value = *value * 10 + (arg[*i] - '0');
    (*i)++;
  }
  return true;
}

// The position is just after "(".
bool sel_parse_anb(sel_reader* reader, int32_t* a, int32_t* b) {
  uint64_t open = reader->pos;
  const void* found = std::memchr(reader->text + open, ')', reader->length - open);
  if (!found) return sel_fail(reader, MOX_SEL_SYNTAX, open, "expected )");
  uint64_t close = static_cast<uint64_t>(static_cast<const unsigned char*>(found) - reader->text);
  uint64_t start = open, end = close;
  while (start < end && mox_is_space(reader->text[start])) start++;
  while (end > start && mox_is_space(reader->text[end - 1])) end--;
  if (start == end) return sel_fail(reader, MOX_SEL_SYNTAX, close, SEL_MSG_MALFORMED_ANB);
  const unsigned char* arg = reader->text + start;
  const uint64_t length = end - start;

  if (sel_name_equals(arg, length, "odd")) {
    *a = 2, *b = 1;
  } else if (sel_name_equals(arg, length, "even")) {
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
      if (i == length) return sel_fail(reader, MOX_SEL_SYNTAX, end, SEL_MSG_MALFORMED_ANB);
    }
    uint64_t digits_at = i;
    uint32_t value = 0;
    if (!sel_read_anb_digits(reader, start, arg, length, &i, &value)) return false;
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
        if (arg[i] != '+' && arg[i] != '-') return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
        int32_t offset_sign = arg[i] == '-' ? -1 : 1;
        i++;
        while (i < length && mox_is_space(arg[i])) i++;
        if (i == length || !mox_is_digit(arg[i]))
          return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
        uint32_t offset = 0;
        if (!sel_read_anb_digits(reader, start, arg, length, &i, &offset)) return false;
        if (i != length) return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
        *b = offset_sign * static_cast<int32_t>(offset);
      }
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
    }
  }
  reader->pos = close + 1;
  reader->selector->needs_positions = 1;
  return true;
}

bool sel_compile_compound(sel_reader* reader, uint8_t combinator, uint32_t depth, uint32_t* index);

// The position is at the ":" (c) of ":not(", with "(" already checked.
bool sel_compile_not(sel_reader* reader, uint64_t colon, uint32_t depth) {
  if (depth == MOX_SEL_MAX_NOT_DEPTH) return sel_fail(reader, MOX_SEL_TOO_COMPLEX, colon, ":not() nested too deeply");
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  uint32_t argument = 0;
  if (!sel_compile_compound(reader, SEL_COMB_NONE, depth + 1, &argument)) return false;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_byte_is(reader, 0, ')')) {
    reader->pos++;
    sel_simple simple{};
    simple.kind = SEL_NOT;
    simple.argument = argument;
    return sel_add_simple(reader, simple);
  }
  if (sel_byte_is(reader, 0, ','))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, "a selector list in :not() is not supported");
  return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, ":not() takes one compound selector, without combinators");
}

struct sel_pseudo_class_name {
  const char* name;
  uint8_t kind;
  bool needs_positions;
};

const sel_pseudo_class_name sel_plain_pseudo_classes[] = {
    {"scope", SEL_SCOPE, false},          {"root", SEL_ROOT, false},
    {"empty", SEL_EMPTY, false},          {"first-child", SEL_FIRST_CHILD, true},
    {"last-child", SEL_LAST_CHILD, true}, {"only-child", SEL_ONLY_CHILD, true},
};

const char* const sel_pseudo_element_names[] = {"before", "after", "first-line", "first-letter"};

// The position is at ":".
bool sel_compile_pseudo_class(sel_reader* reader, uint32_t depth) {
  const uint64_t colon = reader->pos;
  reader->pos++;
  if (sel_byte_is(reader, 0, ':')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_ELEMENT);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, colon + 1, "expected a pseudo-class name");
  const uint64_t name_at = reader->pos;
  while (!sel_at_end(reader) && sel_is_name(sel_peek(reader, 0))) reader->pos++;
  const unsigned char* name = reader->text + name_at;
  const uint64_t length = reader->pos - name_at;
  if (sel_byte_is(reader, 0, '\\'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, "escapes in pseudo-class names are not supported");

  if (sel_byte_is(reader, 0, '(')) {
    reader->pos++;
    sel_simple simple{};
    if (sel_name_equals(name, length, "nth-child") || sel_name_equals(name, length, "nth-of-type")) {
      simple.kind = sel_name_equals(name, length, "nth-child") ? SEL_NTH_CHILD : SEL_NTH_OF_TYPE;
      if (!sel_parse_anb(reader, &simple.a, &simple.b)) return false;
      return sel_add_simple(reader, simple);
    }
    if (sel_name_equals(name, length, "not")) return sel_compile_not(reader, colon, depth);
    if (sel_name_equals(name, length, "has"))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, ":has() is not supported");
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_CLASS);
  }
  for (const sel_pseudo_class_name& known : sel_plain_pseudo_classes) {
    if (!sel_name_equals(name, length, known.name)) continue;
    if (known.needs_positions) reader->selector->needs_positions = 1;
    return sel_add_simple_of_kind(reader, known.kind);
  }
  for (const char* pseudo_element : sel_pseudo_element_names)
    if (sel_name_equals(name, length, pseudo_element))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_ELEMENT);
  return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_CLASS);
}

// The position is at "[".
bool sel_compile_attribute(sel_reader* reader) {
  reader->pos++;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_byte_is(reader, 0, '|') || sel_byte_is(reader, 0, '*'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, SEL_MSG_NAMESPACE);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute name");
  sel_simple simple{};
  simple.kind = SEL_ATTR;
  if (!sel_read_ident(reader, &simple.name)) return false;
  if (sel_byte_is(reader, 0, '|') && !sel_byte_is(reader, 1, '='))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, SEL_MSG_NAMESPACE);
  const char* name = reader->selector->pool + simple.name;
  const char* local = mox_attr_split_prefix(name, &simple.attr_ns);
  if (!sel_pool_offset(reader, uint64_t(simple.name) + uint64_t(local - name), &simple.name)) return false;

  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_EXPECTED_MATCHER);
  unsigned char c = sel_peek(reader, 0);
  if (c == ']') {
    reader->pos++;
    simple.op = SEL_ATTR_EXISTS;
    return sel_add_simple(reader, simple);
  }
  if (c == '=') {
    simple.op = SEL_ATTR_EQUALS;
    reader->pos++;
  } else {
    const char* operators = "~|^$*";
    const char* found = c ? std::strchr(operators, c) : nullptr;
    if (!found) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_EXPECTED_MATCHER);
    if (!sel_byte_is(reader, 1, '='))
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute matcher");
    simple.op = static_cast<uint8_t>(SEL_ATTR_INCLUDES + (found - operators));
    reader->pos += 2;
  }

  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_byte_is(reader, 0, '"') || sel_byte_is(reader, 0, '\'')) {
    if (!sel_read_string(reader, &simple.value)) return false;
  } else if (sel_ident_start(reader)) {
    if (!sel_read_ident(reader, &simple.value)) return false;
  } else {
    return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute value (an identifier or a string)");
  }
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (!sel_at_end(reader)) {
    unsigned char flag = mox_ascii_lower(sel_peek(reader, 0));
    if ((flag == 'i' || flag == 's') && sel_has_byte(reader, 1) &&
        (mox_is_space(sel_peek(reader, 1)) || sel_peek(reader, 1) == ']')) {
      simple.case_flag = flag == 'i' ? SEL_CASE_INSENSITIVE : SEL_CASE_SENSITIVE;
      reader->pos++;
      if (!sel_skip_space_or_fail(reader, nullptr)) return false;
    }
  }
  if (!sel_byte_is(reader, 0, ']')) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_EXPECTED_BRACKET);
  reader->pos++;
  return sel_add_simple(reader, simple);
}

// The type or universal selector that may open a compound; p is where the compound starts.
bool sel_compile_type(sel_reader* reader, uint64_t p) {
  if (sel_byte_is(reader, 0, '*')) {
    reader->pos++;
    if (sel_byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, SEL_MSG_NAMESPACE);
    return sel_add_simple_of_kind(reader, SEL_UNIVERSAL);
  }
  if (sel_byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, SEL_MSG_NAMESPACE);
  if (!sel_ident_start(reader)) return true;
  sel_simple simple{};
  simple.kind = SEL_TYPE;
  if (!sel_read_ident(reader, &simple.name)) return false;
  if (sel_byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, SEL_MSG_NAMESPACE);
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
  return sel_add_simple(reader, simple);
}

bool sel_compile_compound_body(sel_reader* reader, uint32_t depth) {
  if (!sel_compile_type(reader, reader->pos)) return false;
  while (!sel_at_end(reader)) {
    unsigned char c = sel_peek(reader, 0);
    if (c == '#' || c == '.') {
      reader->pos++;
      if (!sel_ident_start(reader))
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos,
                        c == '#' ? "expected an ID after #" : "expected a class after .");
      sel_simple simple{};
      simple.kind = c == '#' ? SEL_ID : SEL_CLASS;
      if (!sel_read_ident(reader, &simple.name) || !sel_add_simple(reader, simple)) return false;
    } else if (c == ':') {
      if (!sel_compile_pseudo_class(reader, depth)) return false;
    } else if (c == '[') {
      if (!sel_compile_attribute(reader)) return false;
    } else if (reader->simples->count > 0) {
      return true;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_UNEXPECTED);
    }
  }
  if (reader->simples->count == 0) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector");
  return true;
}

bool sel_finish_compound(sel_reader* reader, uint8_t combinator, uint32_t* index) {
  mox_selector* selector = reader->selector;
  const sel_simple_list* list = reader->simples;
  if (list->count > UINT32_MAX - selector->n_simples)
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_TOO_LARGE);
  void* items = selector->simples;
  if (!sel_grow(&items, &selector->cap_simples, selector->n_simples, list->count, sizeof(sel_simple)))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_NO_MEMORY);
  selector->simples = static_cast<sel_simple*>(items);
  sel_compound compound{};
  compound.first_simple = static_cast<uint32_t>(selector->n_simples);
  compound.n_simples = static_cast<uint32_t>(list->count);
  compound.combinator = combinator;
  std::memcpy(selector->simples + selector->n_simples, list->items, list->count * sizeof(sel_simple));
  selector->n_simples += list->count;
  return sel_append_compound(reader, compound, index);
}

bool sel_compile_compound(sel_reader* reader, uint8_t combinator, uint32_t depth, uint32_t* index) {
  sel_simple_list list{};
  sel_simple_list* enclosing = reader->simples;
  reader->simples = &list;
  bool ok = sel_compile_compound_body(reader, depth) && sel_finish_compound(reader, combinator, index);
  reader->simples = enclosing;
  std::free(list.items);
  return ok;
}

bool sel_compound_has_scope(const mox_selector* selector, uint32_t index) {
  const sel_compound& compound = selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++)
    if (selector->simples[compound.first_simple + i].kind == SEL_SCOPE) return true;
  return false;
}

bool sel_finish_complex(sel_reader* reader, const uint32_t* list, uint32_t count) {
  mox_selector* selector = reader->selector;
  uint32_t first = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t copy = 0;
    sel_compound compound = selector->compounds[list[i]];
    if (!sel_append_compound(reader, compound, &copy)) return false;
    if (i == 0) first = copy;
  }
  void* items = selector->complexes;
  if (!sel_grow_records(reader, &items, &selector->cap_complexes, selector->n_complexes, sizeof(sel_complex)))
    return false;
  selector->complexes = static_cast<sel_complex*>(items);
  selector->complexes[selector->n_complexes++] = sel_complex{first, count};
  if (sel_compound_has_scope(selector, list[count - 1])) selector->scopes_subject = 1;
  return true;
}

// One complex selector, up to the end of the text or a ",".
bool sel_compile_complex(sel_reader* reader) {
  uint32_t list[MOX_SEL_MAX_COMPOUNDS];
  uint32_t count = 0;
  uint8_t combinator = SEL_COMB_NONE;
  for (;;) {
    uint32_t index = 0;
    if (!sel_compile_compound(reader, combinator, 0, &index)) return false;
    if (count == MOX_SEL_MAX_COMPOUNDS)
      return sel_fail(reader, MOX_SEL_TOO_COMPLEX, reader->pos, "too many combinators");
    list[count++] = index;
    bool skipped = false;
    if (!sel_skip_space_or_fail(reader, &skipped)) return false;
    if (sel_at_end(reader) || sel_peek(reader, 0) == ',') return sel_finish_complex(reader, list, count);
    unsigned char c = sel_peek(reader, 0);
    if (c == '>' || c == '+' || c == '~') {
      combinator = c == '>' ? SEL_COMB_CHILD : c == '+' ? SEL_COMB_NEXT_SIBLING : SEL_COMB_SUBSEQUENT_SIBLING;
      reader->pos++;
      if (!sel_skip_space_or_fail(reader, nullptr)) return false;
      if (sel_at_end(reader) || sel_peek(reader, 0) == ',')
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after a combinator");
    } else if (skipped) {
      combinator = SEL_COMB_DESCENDANT;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_UNEXPECTED);
    }
  }
}

bool sel_compile_list(sel_reader* reader) {
  if (!sel_pool_end_string(reader)) return false;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, 0, "the selector is empty");
  for (;;) {
    if (!sel_compile_complex(reader)) return false;
    if (sel_at_end(reader)) return true;
    reader->pos++;
    if (!sel_skip_space_or_fail(reader, nullptr)) return false;
    if (sel_at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after ,");
  }
}

}  // namespace

const char* mox_selector_status_name(unsigned code) {
  switch (code) {
    case MOX_SEL_OK: return "ok";
    case MOX_SEL_SYNTAX: return "syntax";
    case MOX_SEL_UNSUPPORTED: return "unsupported";
    case MOX_SEL_TOO_COMPLEX: return "too_complex";
    case MOX_SEL_NO_MEMORY: return "no_memory";
    case MOX_SEL_UNKNOWN: return "work";
    default: return "";
  }
}

unsigned mox_selector_compile_bounded(const char* text, uint64_t length, uint64_t max_pool_offset, mox_selector** out,
                                      mox_selector_error* error) {
  *out = nullptr;
  *error = mox_selector_error{MOX_SEL_OK, 0, nullptr};
  mox_selector* selector = static_cast<mox_selector*>(std::calloc(1, sizeof(mox_selector)));
  if (!selector) {
    *error = mox_selector_error{MOX_SEL_NO_MEMORY, 0, SEL_MSG_NO_MEMORY};
    return MOX_SEL_NO_MEMORY;
  }
  if (max_pool_offset > MOX_SEL_MAX_POOL_OFFSET) max_pool_offset = MOX_SEL_MAX_POOL_OFFSET;
  sel_reader reader{reinterpret_cast<const unsigned char*>(text), length, 0, selector, error, nullptr, max_pool_offset};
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
