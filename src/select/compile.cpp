// The selector compiler: one pass of recursive descent over the bytes, reading tokens through
// the lexer where the grammar expects them. The first fault recorded is the one reported.
#include "lex.h"

#include <cstdlib>
#include <cstring>

namespace {

// The messages are string literals with static storage, so a pointer to one stays valid after the
// reader and the selector are gone.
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
  // Refusing at UINT32_MAX keeps the highest index one below it, so a count or an index of these
  // arrays can be cast to uint32_t without loss.
  if (count >= UINT32_MAX) return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_TOO_LARGE);
  // The array pointer travels as void*, so each caller copies its typed pointer out, and stores it
  // back before it touches the array, since growing may move the items.
  if (!sel_grow(items, capacity, count, 1, size))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_NO_MEMORY);
  return true;
}

// Appends to the list of the compound being read, not to the selector. The simples of a compound
// must end up side by side, and those of a nested argument are stored in the selector while the
// outer compound is still open.
bool sel_add_simple(sel_reader* reader, const sel_simple& simple) {
  sel_simple_list* list = reader->simples;
  void* items = list->items;
  if (!sel_grow_records(reader, &items, &list->capacity, list->count, sizeof(sel_simple))) return false;
  list->items = static_cast<sel_simple*>(items);
  list->items[list->count++] = simple;
  return true;
}

// For a simple selector that is fully described by its kind; the other fields stay zero.
bool sel_add_simple_of_kind(sel_reader* reader, uint8_t kind) {
  sel_simple simple{};
  simple.kind = kind;
  return sel_add_simple(reader, simple);
}

// The index handed back is the count before the append. The compound must not be a reference into
// selector->compounds, because growing that array may move it before the copy is made;
// sel_finish_complex passes a local copy for this reason.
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

// The name is a slice of the text with no terminator, so the lengths are compared first. That also
// makes this a whole-name match: "nth-child" does not match the first nine bytes of "nth-child-x".
bool sel_name_equals(const unsigned char* name, uint64_t length, const char* wanted) {
  return std::strlen(wanted) == length &&
         mox_ascii_equal_folded_n(reinterpret_cast<const char*>(name), wanted, size_t(length));
}

// sel_skip_space answers in three ways: 1 when it skipped something, 0 when there was nothing to
// skip, negative on failure. Finding no space is therefore success, and only callers that pass
// skipped learn the difference.
bool sel_skip_space_or_fail(sel_reader* reader, bool* skipped) {
  int result = sel_skip_space(reader);
  if (skipped) *skipped = result == 1;
  return result >= 0;
}

// Reads decimal digits into *value under the ceiling; at least one digit must be there.
bool sel_read_anb_digits(sel_reader* reader, uint64_t base, const unsigned char* arg, uint64_t length, uint64_t* i,
                         uint32_t* value) {
  *value = 0;
  // With no digit at *i the loop does not run, *value stays 0 and the result is still true.
  // sel_read_anb depends on this for "n" and "-n+3", and sees whether digits were there by whether
  // *i moved.
  while (*i < length && mox_is_digit(arg[*i])) {
    // The test comes before the multiplication. 100000000 may take one more digit and become
    // 1000000009, but 100000001 followed by a digit fails. The result stays below 2147483647, so
    // callers can cast it to int32_t and negate it without overflow.
    if (*value > SEL_ANB_DIGIT_CEILING) return sel_fail(reader, MOX_SEL_SYNTAX, base + *i, SEL_MSG_ANB_TOO_LARGE);
    *value = *value * 10 + (arg[*i] - '0');
    (*i)++;
  }
  return true;
}

// Parses the an+b in [start, end) of the text, both ends trimmed of whitespace and the range
// not empty.
bool sel_read_anb(sel_reader* reader, uint64_t start, uint64_t end, int32_t* a, int32_t* b) {
  // Positions inside the argument count from start, so errors add start back to point into the
  // whole text.
  const unsigned char* arg = reader->text + start;
  const uint64_t length = end - start;
  // The keywords must fill the whole range and are tried first, as neither could be read as digits
  // and "n". "odd" is stored as 2n+1 and "even" as 2n+0.
  if (sel_name_equals(arg, length, "odd")) {
    *a = 2, *b = 1;
    return true;
  }
  if (sel_name_equals(arg, length, "even")) {
    *a = 2, *b = 0;
    return true;
  }
  uint64_t i = 0;
  int32_t sign = 1;
  // Reading arg[0] needs the range to be non-empty. No space is skipped after this leading sign,
  // so "+ 3" is malformed, while spaces around the second sign, as in "2n + 3", are accepted.
  if (arg[i] == '+' || arg[i] == '-') {
    sign = arg[i] == '-' ? -1 : 1;
    i++;
    if (i == length) return sel_fail(reader, MOX_SEL_SYNTAX, end, SEL_MSG_MALFORMED_ANB);
  }
  // Remembering where the digits would begin separates "0n", whose step is 0, from "n", whose step
  // is 1; the value is 0 in both.
  uint64_t digits_at = i;
  uint32_t value = 0;
  if (!sel_read_anb_digits(reader, start, arg, length, &i, &value)) return false;
  bool have_digits = i > digits_at;
  // A number without "n" names a single position: "5" gives a = 0 and b = 5, and "-3" gives a = 0
  // and b = -3.
  if (i == length) {
    *a = 0, *b = sign * static_cast<int32_t>(value);
    return true;
  }
  // From here on there is a step. "-2N + 3" gives a = -2 and then b = 3; "-n" has no digits, so
  // the sign alone becomes a = -1.
  if (mox_ascii_lower(arg[i]) != 'n') return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
  *a = have_digits ? sign * static_cast<int32_t>(value) : sign;
  i++;
  while (i < length && mox_is_space(arg[i])) i++;
  if (i == length) {
    *b = 0;
    return true;
  }
  // After "n" only a signed offset may follow, so "2n 1" fails at the 1.
  if (arg[i] != '+' && arg[i] != '-') return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
  int32_t offset_sign = arg[i] == '-' ? -1 : 1;
  i++;
  while (i < length && mox_is_space(arg[i])) i++;
  // The digit must be the next byte after the optional spaces, which rejects both "2n+" and "2n +
  // -1".
  if (i == length || !mox_is_digit(arg[i])) return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
  uint32_t offset = 0;
  if (!sel_read_anb_digits(reader, start, arg, length, &i, &offset)) return false;
  // Anything left after the offset is a fault, such as the x in "2n+1x".
  if (i != length) return sel_fail(reader, MOX_SEL_SYNTAX, start + i, SEL_MSG_MALFORMED_ANB);
  *b = offset_sign * static_cast<int32_t>(offset);
  return true;
}

// Where the keyword "of" opens the selector part of [start, end): after whitespace, never the
// first byte, and not the start of a longer name. 0 when there is none.
uint64_t sel_find_of(const sel_reader* reader, uint64_t start, uint64_t end) {
  const unsigned char* text = reader->text;
  // Starting at start + 1 keeps text[at - 1] inside the range and leaves at least one byte for the
  // an+b. It also means a match can never be at 0, so 0 is free to say that there is none.
  for (uint64_t at = start + 1; at + 1 < end; at++) {
    if (mox_ascii_lower(text[at]) != 'o' || mox_ascii_lower(text[at + 1]) != 'f' || !mox_is_space(text[at - 1]))
      continue;
    // This looks at the byte after "of" up to the length of the text, not only to end. In "2n+1
    // offset" the third letter continues the name, and a backslash would continue it with an
    // escape, so neither is the keyword.
    if (at + 2 < reader->length && (sel_is_name(text[at + 2]) || text[at + 2] == '\\')) continue;
    return at;
  }
  return 0;
}

// Declared ahead because the grammar is recursive: a list reads complex selectors, these read
// compounds, a compound reads pseudo-classes, and a pseudo-class may read a list again. depth is 0
// for the text and grows by one for each list read as an argument.
bool sel_compile_list(sel_reader* reader, uint8_t context, uint32_t depth, uint32_t* index);

// The context decides whether a ")" ends the list and whether a complex selector may open with a
// combinator, which only the argument of :has() may do.
enum : uint8_t { SEL_IN_TEXT = 0, SEL_IN_ARGUMENT = 1, SEL_IN_RELATIVE_ARGUMENT = 2 };

// The position is just after "(" of an :nth-*() pseudo-class; of_allowed for the two that take
// "of S". An argument's selector list ends at its own ")", which may lie beyond the first one.
bool sel_compile_nth(sel_reader* reader, sel_simple simple, bool of_allowed, const char* too_deep, uint64_t colon,
                     uint32_t depth) {
  uint64_t open = reader->pos;
  // The first ")" is enough to read the an+b and to find "of", because neither can contain one. In
  // ":nth-child(2 of :is(a, b))" it is the one after b, and the outer list is then read on past it
  // by sel_compile_list.
  const void* found = std::memchr(reader->text + open, ')', reader->length - open);
  if (!found) return sel_fail(reader, MOX_SEL_SYNTAX, open, "expected )");
  uint64_t close = static_cast<uint64_t>(static_cast<const unsigned char*>(found) - reader->text);
  uint64_t start = open, end = close;
  while (start < end && mox_is_space(reader->text[start])) start++;
  while (end > start && mox_is_space(reader->text[end - 1])) end--;
  // An argument of spaces alone is refused here, which gives sel_read_anb the non-empty range it
  // needs.
  if (start == end) return sel_fail(reader, MOX_SEL_SYNTAX, close, SEL_MSG_MALFORMED_ANB);
  reader->selector->needs_positions = 1;
  const uint64_t of = sel_find_of(reader, start, end);
  // Without "of" the first ")" really closes the argument, so the position can jump straight
  // behind it.
  if (of == 0) {
    if (!sel_read_anb(reader, start, end, &simple.a, &simple.b)) return false;
    reader->pos = close + 1;
    return sel_add_simple(reader, simple);
  }
  if (!of_allowed)
    return sel_fail(reader, MOX_SEL_SYNTAX, of, "\"of S\" belongs to :nth-child() and :nth-last-child() alone");
  // The loop needs no lower bound: text[start] is not a space after the trimming above and lies
  // before "of", so it stops there at the latest and leaves a non-empty range.
  uint64_t anb_end = of;
  while (mox_is_space(reader->text[anb_end - 1])) anb_end--;
  if (!sel_read_anb(reader, start, anb_end, &simple.a, &simple.b)) return false;
  // Checked before descending, so the recursion of the parser is bounded. The error points at the
  // colon of the pseudo-class that goes too deep.
  if (depth == MOX_SEL_MAX_NESTING) return sel_fail(reader, MOX_SEL_TOO_COMPLEX, colon, too_deep);
  reader->pos = of + 2;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  // Only the two kinds with of_allowed get this far, so whatever is not SEL_NTH_CHILD is
  // SEL_NTH_LAST_CHILD. The separate kinds mark that argument holds a list index.
  simple.kind = simple.kind == SEL_NTH_CHILD ? SEL_NTH_CHILD_OF : SEL_NTH_LAST_CHILD_OF;
  // The nested list consumes its own ")". While it is read, reader->simples points at inner lists
  // and is put back afterwards, so this simple is added to the compound it was written in.
  return sel_compile_list(reader, SEL_IN_ARGUMENT, depth + 1, &simple.argument) && sel_add_simple(reader, simple);
}

// The position is just after "(" of a pseudo-class whose argument is a selector list.
bool sel_compile_selector_argument(sel_reader* reader, sel_simple simple, uint8_t context, const char* too_deep,
                                   uint64_t colon, uint32_t depth) {
  // Lists at depths up to MOX_SEL_MAX_NESTING are accepted; a pseudo-class found inside a list at
  // that depth may not open another.
  if (depth == MOX_SEL_MAX_NESTING) return sel_fail(reader, MOX_SEL_TOO_COMPLEX, colon, too_deep);
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (!sel_compile_list(reader, context, depth + 1, &simple.argument)) return false;
  // These references are taken only after the nested list is compiled, since compiling it may move
  // the arrays.
  const mox_selector* selector = reader->selector;
  const sel_list& list = selector->lists[simple.argument];
  const sel_complex& only = selector->complexes[list.first_complex];
  // An argument that is one single compound, as in :not(.a) or :is(p), also has its compound
  // recorded directly. The index is stored plus one, so compound 4 becomes 5 and 0 is left to mean
  // that there is none. The UINT32_MAX test keeps the addition from wrapping to that 0. :where()
  // is included, as it shares the kind SEL_IS.
  if ((simple.kind == SEL_NOT || simple.kind == SEL_IS) && list.n_complexes == 1 && only.n_compounds == 1 &&
      only.first_compound < UINT32_MAX)
    simple.value = only.first_compound + 1;
  return sel_add_simple(reader, simple);
}

// :lang(): one or more language ranges, identifiers or strings, separated by commas; they go
// to the pool one after another. The position is just after "(".
bool sel_compile_lang(sel_reader* reader, sel_simple simple) {
  // Each turn reads one range and then needs "," or ")". A comma leads back to the top, where a
  // range is required, so ":lang(en,)" fails.
  for (;;) {
    if (!sel_skip_space_or_fail(reader, nullptr)) return false;
    uint32_t offset = 0;
    if (sel_byte_is(reader, 0, '"') || sel_byte_is(reader, 0, '\'')) {
      if (!sel_read_string(reader, &offset)) return false;
    } else if (sel_ident_start(reader)) {
      if (!sel_read_ident(reader, &offset)) return false;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a language range (an identifier or a string)");
    }
    // Only the first range's pool offset is kept, with the number of ranges in a: :lang(en, "fr")
    // stores the offset of "en" and a = 2. Nothing else may be written to the pool between two
    // ranges, or the ones after the first could not be found from that offset.
    if (simple.a == 0) simple.name = offset;
    simple.a++;
    if (!sel_skip_space_or_fail(reader, nullptr)) return false;
    if (sel_byte_is(reader, 0, ')')) {
      reader->pos++;
      return sel_add_simple(reader, simple);
    }
    if (!sel_byte_is(reader, 0, ',')) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected , or )");
    reader->pos++;
  }
}

// :dir(): one identifier; values other than ltr and rtl are allowed and match nothing.
bool sel_compile_dir(sel_reader* reader, sel_simple simple) {
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected ltr or rtl");
  uint32_t offset = 0;
  if (!sel_read_ident(reader, &offset)) return false;
  // The pointer is taken after the identifier is read, because reading may move the pool, and it
  // is not used after the next read. For another identifier op keeps the 0 it got from the table.
  const char* value = reader->selector->pool + offset;
  if (mox_ascii_equal_folded(value, "ltr")) simple.op = SEL_DIR_LTR;
  if (mox_ascii_equal_folded(value, "rtl")) simple.op = SEL_DIR_RTL;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (!sel_byte_is(reader, 0, ')')) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected )");
  reader->pos++;
  return sel_add_simple(reader, simple);
}

// One row for a pseudo-class written with "(": the kind and op go into the simple selector as they
// are, and too_deep is the message for hitting the nesting limit.
struct sel_functional_name {
  const char* name;
  uint8_t kind;
  uint8_t op;
  const char* too_deep;  // for those whose argument holds selectors
};

// :is() and :where() share one kind and are told apart by op alone. The of-type rows have no
// message because sel_compile_nth refuses their "of S" before it looks at the depth.
const sel_functional_name sel_functional_pseudo_classes[] = {
    {"not", SEL_NOT, 0, ":not() nested too deeply"},
    {"is", SEL_IS, 0, ":is() nested too deeply"},
    {"where", SEL_IS, 1, ":where() nested too deeply"},
    {"has", SEL_HAS, 0, ":has() nested too deeply"},
    {"nth-child", SEL_NTH_CHILD, 0, ":nth-child() nested too deeply"},
    {"nth-last-child", SEL_NTH_LAST_CHILD, 0, ":nth-last-child() nested too deeply"},
    {"nth-of-type", SEL_NTH_OF_TYPE, 0, nullptr},
    {"nth-last-of-type", SEL_NTH_LAST_OF_TYPE, 0, nullptr},
    {"lang", SEL_LANG, 0, nullptr},
    {"dir", SEL_DIR, 0, nullptr},
};

// The position is just after "(".
bool sel_compile_functional(sel_reader* reader, const sel_functional_name& known, uint64_t colon, uint32_t depth) {
  sel_simple simple{};
  simple.kind = known.kind;
  simple.op = known.op;
  switch (known.kind) {
    // Counting from the end among siblings of one type sets a second flag besides needs_positions,
    // which sel_compile_nth sets for all four :nth-*() forms.
    case SEL_NTH_LAST_OF_TYPE:
      reader->selector->needs_type_ends = 1;
      return sel_compile_nth(reader, simple, false, nullptr, colon, depth);
    case SEL_NTH_OF_TYPE: return sel_compile_nth(reader, simple, false, nullptr, colon, depth);
    case SEL_NTH_CHILD:
    case SEL_NTH_LAST_CHILD: return sel_compile_nth(reader, simple, true, known.too_deep, colon, depth);
    case SEL_HAS:
      return sel_compile_selector_argument(reader, simple, SEL_IN_RELATIVE_ARGUMENT, known.too_deep, colon, depth);
    case SEL_LANG: return sel_compile_lang(reader, simple);
    case SEL_DIR: return sel_compile_dir(reader, simple);
    // What remains is :not(), :is() and :where(). A new row in the table whose argument is not an
    // ordinary selector list needs its own case, or it would be read as one here.
    default: return sel_compile_selector_argument(reader, simple, SEL_IN_ARGUMENT, known.too_deep, colon, depth);
  }
}

// One row for a pseudo-class written without an argument; needs_positions is passed on to the
// selector as a whole.
struct sel_pseudo_class_name {
  const char* name;
  uint8_t kind;
  uint8_t op;
  bool needs_positions;
};

// The rows from "any-link" down share the kind SEL_STATE and differ only in op. Names are compared
// whole, so the order of the rows does not matter.
const sel_pseudo_class_name sel_plain_pseudo_classes[] = {
    {"scope", SEL_SCOPE, 0, false},
    {"root", SEL_ROOT, 0, false},
    {"empty", SEL_EMPTY, 0, false},
    {"first-child", SEL_FIRST_CHILD, 0, true},
    {"last-child", SEL_LAST_CHILD, 0, true},
    {"only-child", SEL_ONLY_CHILD, 0, true},
    {"first-of-type", SEL_FIRST_OF_TYPE, 0, true},
    {"last-of-type", SEL_LAST_OF_TYPE, 0, true},
    {"only-of-type", SEL_ONLY_OF_TYPE, 0, true},
    {"any-link", SEL_STATE, SEL_STATE_ANY_LINK, false},
    {"link", SEL_STATE, SEL_STATE_LINK, false},
    {"checked", SEL_STATE, SEL_STATE_CHECKED, false},
    {"disabled", SEL_STATE, SEL_STATE_DISABLED, false},
    {"enabled", SEL_STATE, SEL_STATE_ENABLED, false},
    {"required", SEL_STATE, SEL_STATE_REQUIRED, false},
    {"optional", SEL_STATE, SEL_STATE_OPTIONAL, false},
    {"read-only", SEL_STATE, SEL_STATE_READ_ONLY, false},
    {"read-write", SEL_STATE, SEL_STATE_READ_WRITE, false},
    {"placeholder-shown", SEL_STATE, SEL_STATE_PLACEHOLDER_SHOWN, false},
    {"default", SEL_STATE, SEL_STATE_DEFAULT, false},
    {"indeterminate", SEL_STATE, SEL_STATE_INDETERMINATE, false},
};

// These four may also be written with a single colon in CSS, so they get the pseudo-element
// message instead of being reported as unknown pseudo-classes.
const char* const sel_pseudo_element_names[] = {"before", "after", "first-line", "first-letter"};

// Pseudo-classes that stay refused, each with why. The state they test lives in a browser (a
// pointer, focus, history, playback, validation as the user types) or in markup this engine
// does not model; :contains() comes from jQuery and was never CSS.
#define SEL_USER_STATE(name) \
  { name, ":" name " is a state of user interaction, which a static document does not have" }
// As in the macro above, adjacent string literals are joined at compile time, so the argument must
// itself be a literal.
#define SEL_BROWSER_STATE(name) \
  { name, ":" name " is a state of the browser, which a static document does not have" }
#define SEL_MEDIA_STATE(name) \
  { name, ":" name " is a state of media playback, which a static document does not have" }
#define SEL_NOT_SUPPORTED(name) \
  { name, ":" name " is not supported" }

// A name that is recognised only to explain why it is refused.
struct sel_refused_name {
  const char* name;
  const char* message;
};

// Searched after the supported tables, so an entry here has no effect once the same name is listed
// there. Whether a "(" follows the name plays no part in the match.
const sel_refused_name sel_refused_pseudo_classes[] = {
    SEL_USER_STATE("hover"),
    SEL_USER_STATE("active"),
    SEL_USER_STATE("focus"),
    SEL_USER_STATE("focus-visible"),
    SEL_USER_STATE("focus-within"),
    SEL_USER_STATE("user-valid"),
    SEL_USER_STATE("user-invalid"),
    SEL_USER_STATE("autofill"),
    {"visited",
     ":visited depends on browsing history, which a static document does not have (:link matches every link)"},
    {"target", ":target depends on the fragment of the page's address, which selection does not know"},
    {"target-within", ":target-within depends on the fragment of the page's address, which selection does not know"},
    {"local-link", ":local-link depends on the page's address, which selection does not know"},
    SEL_BROWSER_STATE("fullscreen"),
    SEL_BROWSER_STATE("modal"),
    SEL_BROWSER_STATE("picture-in-picture"),
    SEL_BROWSER_STATE("popover-open"),
    SEL_BROWSER_STATE("open"),
    SEL_BROWSER_STATE("closed"),
    SEL_BROWSER_STATE("current"),
    SEL_BROWSER_STATE("past"),
    SEL_BROWSER_STATE("future"),
    SEL_MEDIA_STATE("playing"),
    SEL_MEDIA_STATE("paused"),
    SEL_MEDIA_STATE("seeking"),
    SEL_MEDIA_STATE("buffering"),
    SEL_MEDIA_STATE("stalled"),
    SEL_MEDIA_STATE("muted"),
    SEL_MEDIA_STATE("volume-locked"),
    SEL_NOT_SUPPORTED("valid"),
    SEL_NOT_SUPPORTED("invalid"),
    SEL_NOT_SUPPORTED("in-range"),
    SEL_NOT_SUPPORTED("out-of-range"),
    SEL_NOT_SUPPORTED("blank"),
    SEL_NOT_SUPPORTED("defined"),
    SEL_NOT_SUPPORTED("host"),
    SEL_NOT_SUPPORTED("host-context"),
    SEL_NOT_SUPPORTED("state"),
    SEL_NOT_SUPPORTED("nth-col"),
    SEL_NOT_SUPPORTED("nth-last-col"),
    {"contains", ":contains() is not CSS (it comes from jQuery): keep the selected nodes by their text instead"},
};

#undef SEL_USER_STATE
#undef SEL_BROWSER_STATE
#undef SEL_MEDIA_STATE
#undef SEL_NOT_SUPPORTED

// The position is at ":".
bool sel_compile_pseudo_class(sel_reader* reader, uint32_t depth) {
  // Kept because most errors below point at the colon, where the pseudo-class begins, and not at
  // the byte where reading stopped.
  const uint64_t colon = reader->pos;
  reader->pos++;
  if (sel_byte_is(reader, 0, ':')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_ELEMENT);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, colon + 1, "expected a pseudo-class name");
  const uint64_t name_at = reader->pos;
  while (!sel_at_end(reader) && sel_is_name(sel_peek(reader, 0))) reader->pos++;
  // The name is compared in place and never enters the pool. No escape is decoded on this path,
  // which is why a backslash straight after the name is refused.
  const unsigned char* name = reader->text + name_at;
  const uint64_t length = reader->pos - name_at;
  if (sel_byte_is(reader, 0, '\\'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, "escapes in pseudo-class names are not supported");

  // The "(" must follow the name directly. In ":not (a)" the name counts as written without an
  // argument and the first table reports that.
  const bool functional = sel_byte_is(reader, 0, '(');
  for (const sel_functional_name& known : sel_functional_pseudo_classes) {
    if (!sel_name_equals(name, length, known.name)) continue;
    // A known name in the wrong form is a syntax error, not an unsupported feature, so ":not" and
    // ":root()" are told apart from names that are not in the tables.
    if (!functional) return sel_fail(reader, MOX_SEL_SYNTAX, colon, "this pseudo-class takes an argument in ( )");
    reader->pos++;
    return sel_compile_functional(reader, known, colon, depth);
  }
  for (const sel_pseudo_class_name& known : sel_plain_pseudo_classes) {
    if (!sel_name_equals(name, length, known.name)) continue;
    if (functional) return sel_fail(reader, MOX_SEL_SYNTAX, colon, "this pseudo-class takes no argument");
    // The flags belong to the whole selector and are only ever set, so one such pseudo-class at
    // any depth turns them on for all of it.
    if (known.needs_positions) reader->selector->needs_positions = 1;
    // Whether an element is the last of its type depends on the siblings after it, so these two
    // need the ends as well as the positions.
    if (known.kind == SEL_LAST_OF_TYPE || known.kind == SEL_ONLY_OF_TYPE) reader->selector->needs_type_ends = 1;
    sel_simple simple{};
    simple.kind = known.kind;
    simple.op = known.op;
    return sel_add_simple(reader, simple);
  }
  for (const char* pseudo_element : sel_pseudo_element_names)
    if (sel_name_equals(name, length, pseudo_element))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_ELEMENT);
  for (const sel_refused_name& refused : sel_refused_pseudo_classes)
    if (sel_name_equals(name, length, refused.name))
      return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, refused.message);
  return sel_fail(reader, MOX_SEL_UNSUPPORTED, colon, SEL_MSG_PSEUDO_CLASS);
}

// The position is at "[".
bool sel_compile_attribute(sel_reader* reader) {
  reader->pos++;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  // A name cannot start with either byte, so "[*|a]" and "[|a]" are reported as namespace syntax
  // and not as a missing name.
  if (sel_byte_is(reader, 0, '|') || sel_byte_is(reader, 0, '*'))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, SEL_MSG_NAMESPACE);
  if (!sel_ident_start(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected an attribute name");
  sel_simple simple{};
  simple.kind = SEL_ATTR;
  if (!sel_read_ident(reader, &simple.name)) return false;
  // A bar followed by "=" is the matcher of [lang|=en]; any other bar after the name separates a
  // namespace prefix, as in [svg|href].
  if (sel_byte_is(reader, 0, '|') && !sel_byte_is(reader, 1, '='))
    return sel_fail(reader, MOX_SEL_UNSUPPORTED, reader->pos, SEL_MSG_NAMESPACE);
  const char* name = reader->selector->pool + simple.name;
  // The split answers with a pointer into the same string, so the name is shortened by moving its
  // offset forward by local - name; the prefix bytes stay in the pool unused. Both pointers are
  // finished with before the value is read, which may move the pool.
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
    // The order of these characters must match the enum from SEL_ATTR_INCLUDES on: "~" adds 0, "|"
    // 1, "^" 2, "$" 3 and "*" 4.
    const char* operators = "~|^$*";
    // strchr also finds the terminator, so a zero byte in the text would otherwise count as a
    // sixth operator.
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
    // The letter is a flag only when a space or "]" follows it, as in [type="a" i] or [type="a"i].
    // Otherwise the position stays on it and the test for "]" below reports it.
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
  // Finding no type is not a fault, since a compound may start with "#", "." and the like. Nothing
  // is added then, and sel_compile_compound_body checks that the compound does not stay empty.
  if (!sel_ident_start(reader)) return true;
  sel_simple simple{};
  simple.kind = SEL_TYPE;
  if (!sel_read_ident(reader, &simple.name)) return false;
  if (sel_byte_is(reader, 0, '|')) return sel_fail(reader, MOX_SEL_UNSUPPORTED, p, SEL_MSG_NAMESPACE);
  mox_selector* selector = reader->selector;
  // The identifier just read is the last string in the pool, so its length follows from the pool's
  // end, less one for the terminator. With the name "div" at 1 and pool_len 5 this is 3; the
  // lowered copy then starts at 5 and pool_len becomes 9.
  uint64_t length = selector->pool_len - simple.name - 1;
  if (!sel_pool_offset(reader, selector->pool_len, &simple.value)) return false;
  // Reserved first: growing the pool may move the name being copied.
  if (!sel_pool_reserve(reader, length + 1)) return false;
  char* lowered = selector->pool + simple.value;
  const char* written = selector->pool + simple.name;
  // Running up to and including length copies the terminator too. The type keeps both spellings:
  // name as written and value in lower case.
  for (uint64_t i = 0; i <= length; i++)
    lowered[i] = static_cast<char>(mox_ascii_lower(static_cast<unsigned char>(written[i])));
  selector->pool_len += length + 1;
  return sel_add_simple(reader, simple);
}

// A type can only come first; after it each turn reads one simple selector by its opening byte.
// Every branch either moves the position, returns or fails, so the loop ends.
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
      // A byte that cannot continue the compound ends it without a fault. Whether it may stand
      // there, like the space or ">" after "a", is for sel_compile_complex to decide.
      return true;
    } else {
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_UNEXPECTED);
    }
  }
  // Reached when the text runs out before the first simple selector, as after ":is(".
  if (reader->simples->count == 0) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector");
  return true;
}

// Copies the collected simples into the selector in one block, after the lists nested in them have
// stored theirs. The combinator kept with a compound is the one to its left.
bool sel_finish_compound(sel_reader* reader, uint8_t combinator, uint32_t* index) {
  mox_selector* selector = reader->selector;
  const sel_simple_list* list = reader->simples;
  // Written as a subtraction so the sum cannot wrap; n_simples never exceeds UINT32_MAX because
  // each addition to it passes this test.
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

// Gives the compound its own list of simples for as long as it is read. The enclosing list, null
// for the outermost compound, is put back on failure as well as success, and the temporary memory
// is freed either way.
bool sel_compile_compound(sel_reader* reader, uint8_t combinator, uint32_t depth, uint32_t* index) {
  sel_simple_list list{};
  sel_simple_list* enclosing = reader->simples;
  reader->simples = &list;
  bool ok = sel_compile_compound_body(reader, depth) && sel_finish_compound(reader, combinator, index);
  reader->simples = enclosing;
  std::free(list.items);
  return ok;
}

// Whether the start of a walk can match: a subject compound holds :scope, itself or in the
// subject of a complex selector of an :is() or :where() in it.
bool sel_subject_holds_scope(const mox_selector* selector, uint32_t index) {
  // Callers pass the last compound of a complex selector, the one that describes the matched
  // element itself.
  const sel_compound& compound = selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    const sel_simple& simple = selector->simples[compound.first_simple + i];
    if (simple.kind == SEL_SCOPE) return true;
    // :not(:scope) and :has(:scope) do not count, because neither says that the element is the
    // scope. Of a nested complex selector only the last compound is followed: :is(b :scope) counts
    // and :is(:scope b) does not.
    if (simple.kind != SEL_IS) continue;
    const sel_list& list = selector->lists[simple.argument];
    for (uint32_t c = 0; c < list.n_complexes; c++) {
      const sel_complex& complex = selector->complexes[list.first_complex + c];
      if (sel_subject_holds_scope(selector, complex.first_compound + complex.n_compounds - 1)) return true;
    }
  }
  return false;
}

// The compounds of a complex selector, compiled where their own arguments put them, are copied
// side by side.
bool sel_finish_complex(sel_reader* reader, const uint32_t* list, uint32_t count, sel_complex* out) {
  mox_selector* selector = reader->selector;
  uint32_t first = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t copy = 0;
    // A copy and not a reference, because the append may move the array it comes from. For
    // "a:is(b) > c" the nested b takes compounds 0 and 1, a is 2 and c is 3; the copies of a and c
    // land at 4 and 5, and the result is first 4, count 2. The copies share the simples of the
    // originals.
    sel_compound compound = selector->compounds[list[i]];
    if (!sel_append_compound(reader, compound, &copy)) return false;
    if (i == 0) first = copy;
  }
  *out = sel_complex{first, count};
  return true;
}

// One complex selector, up to the end of the text or a "," (or, in an argument, a ")"). In a
// relative one a combinator may come first; without one the descendant combinator is meant.
bool sel_compile_complex(sel_reader* reader, uint8_t context, uint32_t depth, sel_complex* out) {
  const bool in_argument = context != SEL_IN_TEXT;
  // Only indices are held, since the compound array may move while further compounds are read. The
  // fixed size is what limits the length of a complex selector.
  uint32_t list[MOX_SEL_MAX_COMPOUNDS];
  uint32_t count = 0;
  uint8_t combinator = SEL_COMB_NONE;
  // In :has(a) the first compound gets the descendant combinator, in :has(> a) the child one.
  // Outside a relative argument the first compound has SEL_COMB_NONE.
  if (context == SEL_IN_RELATIVE_ARGUMENT) {
    combinator = SEL_COMB_DESCENDANT;
    unsigned char c = sel_at_end(reader) ? 0 : sel_peek(reader, 0);
    if (c == '>' || c == '+' || c == '~') {
      combinator = c == '>' ? SEL_COMB_CHILD : c == '+' ? SEL_COMB_NEXT_SIBLING : SEL_COMB_SUBSEQUENT_SIBLING;
      reader->pos++;
      if (!sel_skip_space_or_fail(reader, nullptr)) return false;
      if (sel_at_end(reader) || sel_peek(reader, 0) == ',' || sel_peek(reader, 0) == ')')
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after a combinator");
    }
  }
  for (;;) {
    uint32_t index = 0;
    if (!sel_compile_compound(reader, combinator, depth, &index)) return false;
    // Tested before the index is stored, so exactly MOX_SEL_MAX_COMPOUNDS fit and the next one
    // fails without writing past the array.
    if (count == MOX_SEL_MAX_COMPOUNDS)
      return sel_fail(reader, MOX_SEL_TOO_COMPLEX, reader->pos, "too many combinators");
    list[count++] = index;
    bool skipped = false;
    // Whether space was skipped is remembered because it may turn out to be the descendant
    // combinator, which is known only after the next byte is seen.
    if (!sel_skip_space_or_fail(reader, &skipped)) return false;
    if (sel_at_end(reader)) {
      if (in_argument) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected )");
      return sel_finish_complex(reader, list, count, out);
    }
    unsigned char c = sel_peek(reader, 0);
    // The "," or ")" is left for sel_read_list to consume. In the text itself a ")" ends nothing
    // and is reported as an unexpected character.
    if (c == ',' || (c == ')' && in_argument)) return sel_finish_complex(reader, list, count, out);
    if (c == '>' || c == '+' || c == '~') {
      combinator = c == '>' ? SEL_COMB_CHILD : c == '+' ? SEL_COMB_NEXT_SIBLING : SEL_COMB_SUBSEQUENT_SIBLING;
      reader->pos++;
      if (!sel_skip_space_or_fail(reader, nullptr)) return false;
      if (sel_at_end(reader) || sel_peek(reader, 0) == ',' || (in_argument && sel_peek(reader, 0) == ')'))
        return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after a combinator");
    } else if (skipped) {
      // Space counts as a combinator only here, after the ends and the written combinators are
      // ruled out, so "a , b" and "a > b" gain no extra descendant step.
      combinator = SEL_COMB_DESCENDANT;
    } else {
      // Two compounds cannot touch without space or a combinator, as in "a*".
      return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, SEL_MSG_UNEXPECTED);
    }
  }
}

// A list's complex selectors, collected while it is read.
struct sel_complex_list {
  // Kept apart from selector->complexes because nested lists store theirs there while this list is
  // still being read. sel_compile_list owns and frees the memory.
  sel_complex* items;
  uint64_t count;
  uint64_t capacity;
};

// Reads complex selectors separated by commas, up to the end of the text, or in an argument up
// to and past its ")".
bool sel_read_list(sel_reader* reader, uint8_t context, uint32_t depth, sel_complex_list* collected) {
  for (;;) {
    sel_complex complex{};
    if (!sel_compile_complex(reader, context, depth, &complex)) return false;
    void* items = collected->items;
    if (!sel_grow_records(reader, &items, &collected->capacity, collected->count, sizeof(sel_complex))) return false;
    collected->items = static_cast<sel_complex*>(items);
    collected->items[collected->count++] = complex;
    // Only the text can end here, as an argument without its ")" has already failed in
    // sel_compile_complex.
    if (sel_at_end(reader)) return true;
    if (sel_peek(reader, 0) == ')') {
      reader->pos++;
      return true;
    }
    // The end and ")" are ruled out, and a complex selector stops at nothing else but a comma, so
    // this byte is one.
    reader->pos++;
    if (!sel_skip_space_or_fail(reader, nullptr)) return false;
    if (sel_at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, reader->pos, "expected a selector after ,");
  }
}

// Whether :scope appears in the list at some depth; the lists nested in it are stored already.
bool sel_list_mentions_scope(const mox_selector* selector, const sel_list& list) {
  for (uint32_t c = 0; c < list.n_complexes; c++) {
    const sel_complex& complex = selector->complexes[list.first_complex + c];
    for (uint32_t k = 0; k < complex.n_compounds; k++) {
      const sel_compound& compound = selector->compounds[complex.first_compound + k];
      for (uint32_t i = 0; i < compound.n_simples; i++) {
        const sel_simple& simple = selector->simples[compound.first_simple + i];
        if (simple.kind == SEL_SCOPE) return true;
        // A nested list was flagged when it was stored, so its flag answers for everything below
        // it and no recursion is needed. Unlike sel_subject_holds_scope, this looks at every
        // compound and at every kind that takes a list.
        if (sel_kind_takes_list(simple.kind) && (selector->lists[simple.argument].flags & SEL_LIST_SCOPE)) return true;
      }
    }
  }
  return false;
}

// Stores the collected complexes side by side and the list over them: the selector's own list
// for the text, else a new argument list whose index goes to *index.
bool sel_store_list(sel_reader* reader, uint8_t context, const sel_complex_list& collected, uint32_t* index) {
  mox_selector* selector = reader->selector;
  if (collected.count > UINT32_MAX - selector->n_complexes)
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_TOO_LARGE);
  void* items = selector->complexes;
  if (!sel_grow(&items, &selector->cap_complexes, selector->n_complexes, collected.count, sizeof(sel_complex)))
    return sel_fail(reader, MOX_SEL_NO_MEMORY, reader->pos, SEL_MSG_NO_MEMORY);
  selector->complexes = static_cast<sel_complex*>(items);
  sel_list list{};
  list.first_complex = static_cast<uint32_t>(selector->n_complexes);
  list.n_complexes = static_cast<uint32_t>(collected.count);
  // The block must be in the selector before the scope checks below, which read the complexes
  // through the list's indices.
  std::memcpy(selector->complexes + selector->n_complexes, collected.items, collected.count * sizeof(sel_complex));
  selector->n_complexes += collected.count;
  if (context == SEL_IN_RELATIVE_ARGUMENT) list.flags |= SEL_LIST_RELATIVE;
  if (sel_list_mentions_scope(selector, list)) list.flags |= SEL_LIST_SCOPE;
  // The list of the text goes to top and gets no index, so *index is left untouched.
  if (context == SEL_IN_TEXT) {
    selector->top = list;
    for (uint32_t c = 0; c < list.n_complexes; c++) {
      const sel_complex& complex = selector->complexes[list.first_complex + c];
      // One alternative is enough: "a, :scope" sets the flag although a alone would not.
      if (sel_subject_holds_scope(selector, complex.first_compound + complex.n_compounds - 1))
        selector->scopes_subject = 1;
    }
    return true;
  }
  items = selector->lists;
  if (!sel_grow_records(reader, &items, &selector->cap_lists, selector->n_lists, sizeof(sel_list))) return false;
  selector->lists = static_cast<sel_list*>(items);
  *index = static_cast<uint32_t>(selector->n_lists);
  selector->lists[selector->n_lists++] = list;
  return true;
}

// Owns the collecting array for one list and frees it whether reading or storing fails or both
// succeed.
bool sel_compile_list(sel_reader* reader, uint8_t context, uint32_t depth, uint32_t* index) {
  sel_complex_list collected{};
  bool ok = sel_read_list(reader, context, depth, &collected) && sel_store_list(reader, context, collected, index);
  std::free(collected.items);
  return ok;
}

bool sel_compile_text(sel_reader* reader) {
  // Ending a string before one is begun puts an empty string at the start of the pool, so the
  // offset 0 of a field that was never filled does not point at a real name.
  if (!sel_pool_end_string(reader)) return false;
  if (!sel_skip_space_or_fail(reader, nullptr)) return false;
  if (sel_at_end(reader)) return sel_fail(reader, MOX_SEL_SYNTAX, 0, "the selector is empty");
  uint32_t unused = 0;
  return sel_compile_list(reader, SEL_IN_TEXT, 0, &unused);
}

}  // namespace

// The result is a literal that must not be freed; a code outside the enum gives an empty string,
// not null.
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

// On failure *out is null and the returned code equals error->code; on success the caller owns
// *out and releases it with mox_selector_free.
unsigned mox_selector_compile_bounded(const char* text, uint64_t length, uint64_t max_pool_offset, mox_selector** out,
                                      mox_selector_error* error) {
  *out = nullptr;
  *error = mox_selector_error{MOX_SEL_OK, 0, nullptr};
  // Zeroed memory means empty arrays, null pointers and cleared flags, so a selector can be freed
  // after a failure at any stage of the compile.
  mox_selector* selector = static_cast<mox_selector*>(std::calloc(1, sizeof(mox_selector)));
  if (!selector) {
    *error = mox_selector_error{MOX_SEL_NO_MEMORY, 0, SEL_MSG_NO_MEMORY};
    return MOX_SEL_NO_MEMORY;
  }
  // A caller can lower the limit on pool offsets but not raise it above the built-in one.
  if (max_pool_offset > MOX_SEL_MAX_POOL_OFFSET) max_pool_offset = MOX_SEL_MAX_POOL_OFFSET;
  // The list of simples starts as null; sel_compile_compound sets it before anything is added.
  sel_reader reader{reinterpret_cast<const unsigned char*>(text), length, 0, selector, error, nullptr, max_pool_offset};
  if (!sel_compile_text(&reader)) {
    mox_selector_free(selector);
    return error->code;
  }
  *out = selector;
  return MOX_SEL_OK;
}

unsigned mox_selector_compile(const char* text, uint64_t length, mox_selector** out, mox_selector_error* error) {
  return mox_selector_compile_bounded(text, length, MOX_SEL_MAX_POOL_OFFSET, out, error);
}

// The arrays refer to each other by index and not by pointer, so they can be freed in any order,
// with the record that holds their pointers last. Null is accepted and does nothing.
void mox_selector_free(mox_selector* selector) {
  if (!selector) return;
  std::free(selector->simples);
  std::free(selector->compounds);
  std::free(selector->complexes);
  std::free(selector->lists);
  std::free(selector->pool);
  std::free(selector);
}

// Set from the list of the text alone: a :scope that sits only inside :not() or :has(), or left of
// a combinator, leaves it 0.
int mox_selector_scopes_subject(const mox_selector* selector) { return selector->scopes_subject ? 1 : 0; }
int mox_selector_needs_positions(const mox_selector* selector) { return selector->needs_positions ? 1 : 0; }
