// Native tests of CSS selection: the compiler's answers (compiled forms, and every refusal with
// its kind, position and message), matching in the four modes on small documents, the work
// budget, the outermost reduction, and pathological selectors and documents that must end
// within their budget.
#include "doc/doc.h"
#include "select/selector.h"
#include "support/select_cases.h"
#include "test_suite.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks a CSS selector engine by turning its results into short strings and comparing them with
// strings written in tables. Compiled selectors are printed back as text by describe functions
// that recurse through nested lists, and node numbers are exchanged for id labels, so a row can
// read "from d1, expect p1 p2 p3". The runners build a document where they need one, walk a table
// and hand record either null or a fault text. Fault texts composed at run time share one
// thread-local string, so each has to be recorded before the next is made. The suite function at
// the end fixes the order of the runners and is registered during static initialisation.
const char* const SUITE = "select";

// Backs the fault pointers made by mismatch and by the index pass of run_match_cases. A local
// string would die before the caller could read it; this one lives as long as the thread, and its
// text holds until the next write.
thread_local std::string fault_text;

// The result points into fault_text, so two mismatches can't be held at once: the second call
// overwrites the text of the first.
const char* mismatch(const std::string& got, const std::string& wanted) {
  fault_text = "got '" + got + "', wanted '" + wanted + "'";
  return fault_text.c_str();
}

// Follows the convention of the whole suite: null means the case passed, and a non-null text is
// the fault to record.
const char* compare(const std::string& got, const std::string& wanted) {
  return got == wanted ? nullptr : mismatch(got, wanted);
}

// ---- compiled selectors as text ----

const char* const combinator_text[] = {"", " ", " > ", " + ", " ~ "};
// Used for the first compound of a relative list, as in :has(> dt, p code). Index 1, the
// descendant combinator, is empty here because it is implied at the front: ":has(p)" has to come
// back as ":has(p)", not with a stray space. The table shares its indexes with combinator_text, so
// the two must be changed together.
const char* const leading_text[] = {"", "", "> ", "+ ", "~ "};
// Indexed by the op stored in an attribute test, so the order has to follow the compiler's
// operator values. The empty first entry keeps the other indexes in step; describe_compound skips
// the operator when the test is for existence alone.
const char* const operator_text[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
// Indexed by attr_ns. A namespaced attribute is printed with a bar, so "[xlink\:href]" reads back
// as "[xlink|href]", while "[XLINK\:href]", which the compiler leaves as an ordinary name, reads
// back with its colon.
const char* const attr_ns_text[] = {"", "xlink|", "xml|", "xmlns|"};
// Indexed by the op of a SEL_STATE test. An entry out of order would print one state under the
// name of another and fail the rows that list the states one after another.
const char* const state_text[] = {":any-link", ":link",         ":checked",   ":disabled",   ":enabled",
                                  ":required", ":optional",     ":read-only", ":read-write", ":placeholder-shown",
                                  ":default",  ":indeterminate"};
// The first entry stands for an argument that is neither ltr nor rtl. Such a selector still
// compiles: ":dir(auto)" is expected to read back as ":dir(?)".
const char* const dir_text[] = {"?", "ltr", "rtl"};

// Declared ahead because the printers are mutually recursive: a list prints complexes, these print
// compounds, and a compound holding :not, :is, :has or "of S" prints a list again. The recursion
// goes as deep as the selector is nested, which the compiler's nesting limit bounds.
std::string describe_list(const mox_selector* selector, const sel_list& list);

// Covers the kinds that carry no argument. The default gives ":?" so that a kind unknown to the
// printers shows up as a readable mismatch in the compile cases.
std::string describe_plain(uint8_t kind) {
  switch (kind) {
    case SEL_SCOPE: return ":scope";
    case SEL_ROOT: return ":root";
    case SEL_EMPTY: return ":empty";
    case SEL_FIRST_CHILD: return ":first-child";
    case SEL_LAST_CHILD: return ":last-child";
    case SEL_ONLY_CHILD: return ":only-child";
    case SEL_FIRST_OF_TYPE: return ":first-of-type";
    case SEL_LAST_OF_TYPE: return ":last-of-type";
    case SEL_ONLY_OF_TYPE: return ":only-of-type";
    default: return ":?";
  }
}

// Prints a and b as the compiler stored them, not as they were written, which lets a row check the
// parsed numbers: "odd" comes back as "2,1", "3" as "0,3" and "-n + 3" as "-1,3".
std::string describe_nth(const mox_selector* selector, const sel_simple& simple) {
  // Both forms of nth-last-child, with and without "of S", fall through to the last name. A new
  // nth kind needs its own branch here, or it would be printed as :nth-last-child.
  const char* name = simple.kind == SEL_NTH_CHILD || simple.kind == SEL_NTH_CHILD_OF ? ":nth-child("
                     : simple.kind == SEL_NTH_OF_TYPE                                ? ":nth-of-type("
                     : simple.kind == SEL_NTH_LAST_OF_TYPE                           ? ":nth-last-of-type("
                                                                                     : ":nth-last-child(";
  std::string text = name + std::to_string(simple.a) + "," + std::to_string(simple.b);
  // The argument is an index into the selector's lists and is read just for the two "of S" kinds;
  // the plain kinds have no list to print.
  if (simple.kind == SEL_NTH_CHILD_OF || simple.kind == SEL_NTH_LAST_CHILD_OF)
    text += " of " + describe_list(selector, selector->lists[simple.argument]);
  return text + ")";
}

// A compound owns a run of n_simples entries in the shared simples array, starting at
// first_simple. The order of that run is the order of printing, so the expected texts also pin the
// order in which the compiler stores the tests: ".a.b#c" must not come back as "#c.a.b".
std::string describe_compound(const mox_selector* selector, uint32_t index) {
  const sel_compound& compound = selector->compounds[index];
  std::string text;
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    const sel_simple& simple = selector->simples[compound.first_simple + i];
    // Names and values are offsets into one pool of NUL-terminated strings. They are turned into
    // pointers for all kinds alike, and a kind that has no use for them leaves them unread.
    const char* name = selector->pool + simple.name;
    const char* value = selector->pool + simple.value;
    switch (simple.kind) {
      // A type selector keeps the name as written and a copy in lower case. Both are shown when
      // they differ, so "DIV" gives "DIV/div" and "p" gives "p". Lowering touches ASCII letters
      // alone: in the row with a two-byte letter after "dIv", those bytes are the same on both
      // sides of the slash.
      case SEL_TYPE: text += std::strcmp(name, value) == 0 ? name : std::string(name) + "/" + value; break;
      case SEL_UNIVERSAL: text += "*"; break;
      case SEL_ID: text += std::string("#") + name; break;
      case SEL_CLASS: text += std::string(".") + name; break;
      case SEL_ATTR:
        text += std::string("[") + attr_ns_text[simple.attr_ns] + name;
        // An existence test such as [xmlns] has no value to print. For the other operators the
        // value is put in single quotes whatever quotes the input used, and without escaping, so
        // [a='\''] reads back as [a='''].
        if (simple.op != SEL_ATTR_EXISTS) text += std::string(operator_text[simple.op]) + "'" + value + "'";
        // Zero means that no flag was written, which differs from an explicit s: the matcher may
        // then choose by attribute and element, as the type rows of page_cases show.
        if (simple.case_flag) text += simple.case_flag == SEL_CASE_INSENSITIVE ? " i" : " s";
        text += "]";
        break;
      case SEL_NTH_CHILD:
      case SEL_NTH_OF_TYPE:
      case SEL_NTH_LAST_CHILD:
      case SEL_NTH_LAST_OF_TYPE:
      case SEL_NTH_CHILD_OF:
      case SEL_NTH_LAST_CHILD_OF: text += describe_nth(selector, simple); break;
      case SEL_NOT: text += ":not(" + describe_list(selector, selector->lists[simple.argument]) + ")"; break;
      case SEL_IS:
        // :is and :where share one kind and differ in op alone, so this flag is the one thing that
        // tells them apart in the printed text.
        text += std::string(simple.op ? ":where(" : ":is(") +
                describe_list(selector, selector->lists[simple.argument]) + ")";
        break;
      case SEL_HAS: text += ":has(" + describe_list(selector, selector->lists[simple.argument]) + ")"; break;
      case SEL_STATE: text += state_text[simple.op]; break;
      // The ranges of one :lang() lie end to end in the pool, beginning at name, with their number
      // in a. Commas and spacing are rebuilt here, so the input's own spacing doesn't show.
      case SEL_LANG: {
        text += ":lang(";
        const char* range = name;
        // Steps over one range and its NUL. For 'en-US', '*-CH', '' and '*-x' the steps are 6, 5,
        // 1 and 4 bytes. An empty range still moves the pointer by one, which is why the count in
        // a ends the loop and an empty string can't.
        for (int32_t k = 0; k < simple.a; k++, range += std::strlen(range) + 1)
          text += std::string(k ? "," : "") + "'" + range + "'";
        text += ")";
        break;
      }
      case SEL_DIR: text += std::string(":dir(") + dir_text[simple.op] + ")"; break;
      default: text += describe_plain(simple.kind); break;
    }
  }
  return text;
}

// Compounds are stored from left to right, each with the combinator that joins it to the one
// before. For "a > b" the ">" therefore belongs to b, the second compound.
std::string describe_complex(const mox_selector* selector, const sel_complex& complex, bool relative) {
  std::string text;
  for (uint32_t k = 0; k < complex.n_compounds; k++) {
    uint32_t index = complex.first_compound + k;
    const uint8_t combinator = selector->compounds[index].combinator;
    // The first compound has nothing before it, so its combinator counts just in a relative list,
    // where it joins the compound to the element that :has() is asked about. In an ordinary list
    // it is left out.
    text += (k == 0 ? (relative ? leading_text[combinator] : "") : combinator_text[combinator]) +
            describe_compound(selector, index);
  }
  return text;
}

// The relative flag belongs to the list and applies to all its complexes, so ":has(> dt, + p, ~
// dd, p code)" prints a leading combinator for each member that has one to show.
std::string describe_list(const mox_selector* selector, const sel_list& list) {
  std::string text;
  for (uint32_t c = 0; c < list.n_complexes; c++)
    text += (c > 0 ? ", " : "") +
            describe_complex(selector, selector->complexes[list.first_complex + c], list.flags & SEL_LIST_RELATIVE);
  return text;
}

// Complex selectors joined by ", ", then the flags that are set.
std::string describe(const mox_selector* selector) {
  // Starts from the top list, and the recursion reaches the nested ones from there. The flags come
  // after it in a fixed order, which the expected texts must follow.
  std::string text = describe_list(selector, selector->top);
  // Set by the tests that count siblings, at whatever depth they stand: ":not(:first-child)"
  // carries it as well as ":first-child". A selector that lost the flag would be run without the
  // position arrays.
  if (selector->needs_positions) text += " {positions}";
  // Set by the tests that count a type from its end: :last-of-type, :only-of-type and
  // :nth-last-of-type. It comes on top of {positions}, while :first-of-type needs the positions
  // alone.
  if (selector->needs_type_ends) text += " {ends}";
  // Set when :scope stands in the subject, the rightmost compound, directly or through :is and
  // :where. So "p:scope" and "p:where(a, b :scope)" have it, while ":scope > p", ":not(:scope)"
  // and ":has(:scope)" don't. It concerns whether a starting element can be an answer itself.
  if (selector->scopes_subject) text += " {scope}";
  return text;
}

// ---- compile cases ----

struct compile_case {
  // A string rather than a pointer, because some inputs are generated and some contain NUL bytes
  // that must reach the compiler.
  std::string text;
  unsigned code;
  // A byte offset from zero into text, compared when a refusal is expected: in "a > > b" the
  // second ">" is at 4. An input that ends too early is often refused at its length, as "a," is at
  // 2.
  uint64_t position;
  std::string expected;  // the description on success, else the message
};

// The length is passed explicitly because a string made from a plain pointer would end at the
// first NUL: "a\0b" has to arrive as three bytes, not one.
std::string bytes(const char* text, size_t length) { return std::string(text, length); }
// Each opening is five bytes long, which gives the position of a refusal: with 33 levels the last
// opening starts at 32 * 5 = 160.
std::string nested_not(size_t depth) { return repeated(":not(", depth) + "p" + repeated(")", depth); }
// Alternating :is( and :has( (from :is), depth of them.
std::string nested_mixed(size_t depth) {
  // An opening pair takes 4 + 5 = 9 bytes. At depth 33 the first 32 openings fill 16 * 9 = 144
  // bytes, so the refused one, an :is( because 32 is even, starts at 144. This shows that the two
  // kinds draw on one nesting count.
  std::string text;
  for (size_t i = 0; i < depth; i++) text += i % 2 ? ":has(" : ":is(";
  return text + "p" + repeated(")", depth);
}
// Gives count compounds joined by count - 1 descendant combinators. 128 compile; with 129 the text
// is 1 + 128 * 2 = 257 bytes long, and the refusal is reported at its end.
std::string compounds(size_t count) {
  std::string text = "a";
  for (size_t i = 1; i < count; i++) text += " a";
  return text;
}

// These messages are shared by several rows and compared as whole strings, so rewording one in the
// compiler means rewording it here too.
const char* const NS_MSG = "namespace prefixes are not supported";
const char* const PSEUDO_CLASS_MSG = "this pseudo-class is not supported";
const char* const PSEUDO_ELEMENT_MSG = "pseudo-elements are not supported";
const char* const ANB_MSG = "malformed an+b";
const char* const OF_MSG = "\"of S\" belongs to :nth-child() and :nth-last-child() alone";
const char* const ARGUMENT_MSG = "this pseudo-class takes an argument in ( )";
const char* const UNEXPECTED_MSG = "unexpected character";
const char* const BRACKET_MSG = "expected ]";

// Returns a vector built at run time, since several rows are composed by the helpers above. The
// expected column has two meanings, chosen by the code: a description that describe must
// reproduce, or the exact message of the refusal. Rows with a limit stand next to each other, one
// at the edge and one past it, so that a limit that moves by one is noticed.
std::vector<compile_case> compile_cases() {
  const unsigned OK = MOX_SEL_OK, SYN = MOX_SEL_SYNTAX, UNS = MOX_SEL_UNSUPPORTED, BIG = MOX_SEL_TOO_COMPLEX;
  // Nesting may go 32 levels deep, and "of S" counts as a level. In ":nth-child(1 of " plus 32
  // :not( the prefix is 16 bytes long and uses one level, so the 32nd :not( is refused, at 16 + 31
  // * 5 = 171; with 31 it compiles. A plain ":nth-child(1)" opens no list, uses no level and is
  // therefore accepted inside 32 :not(.
  return {
      // lists and combinators
      {"", SYN, 0, "the selector is empty"},
      {"   ", SYN, 0, "the selector is empty"},
      {"/* x */ a", UNS, 0, "comments are not supported in selectors"},
      {"a /* x */", UNS, 2, "comments are not supported in selectors"},
      {"a,b", OK, 0, "a, b"},
      {"a , b", OK, 0, "a, b"},
      {"a>b", OK, 0, "a > b"},
      {"a > b", OK, 0, "a > b"},
      {"a b", OK, 0, "a b"},
      {"a+b", OK, 0, "a + b"},
      {"a~b", OK, 0, "a ~ b"},
      {"a\tb\n", OK, 0, "a b"},
      {"a\vb", SYN, 1, UNEXPECTED_MSG},
      {"a,", SYN, 2, "expected a selector after ,"},
      {"a, ", SYN, 3, "expected a selector after ,"},
      {"a,,b", SYN, 2, UNEXPECTED_MSG},
      {"a >", SYN, 3, "expected a selector after a combinator"},
      {"a > ,b", SYN, 4, "expected a selector after a combinator"},
      {"a > > b", SYN, 4, UNEXPECTED_MSG},
      {"a*", SYN, 1, UNEXPECTED_MSG},
      {"*.x", OK, 0, "*.x"},
      {"-1", SYN, 0, UNEXPECTED_MSG},
      {"-a", OK, 0, "-a"},
      {"--", OK, 0, "--"},
      {"DIV", OK, 0, "DIV/div"},
      {"dIv\xC3\x89", OK, 0, "dIv\xC3\x89/div\xC3\x89"},
      {compounds(128), OK, 0, compounds(128)},
      {compounds(129), BIG, 257, "too many combinators"},
      // namespaces
      {"svg|rect", UNS, 0, NS_MSG},
      {"*|a", UNS, 0, NS_MSG},
      {"|a", UNS, 0, NS_MSG},
      {"p > svg|rect", UNS, 4, NS_MSG},
      {"[*|a]", UNS, 1, NS_MSG},
      {"[|a]", UNS, 1, NS_MSG},
      {"[a|b]", UNS, 2, NS_MSG},
      {"[a|=b]", OK, 0, "[a|='b']"},
      {"[xlink\\:href]", OK, 0, "[xlink|href]"},
      {"[xml\\:lang|=en]", OK, 0, "[xml|lang|='en']"},
      {"[xmlns\\:x]", OK, 0, "[xmlns|x]"},
      {"[xmlns]", OK, 0, "[xmlns]"},
      {"[XLINK\\:href]", OK, 0, "[XLINK:href]"},
      // attributes
      {"[a=b i]", OK, 0, "[a='b' i]"},
      {"[a='b'S]", OK, 0, "[a='b' s]"},
      {"[ a = \"b c\" ]", OK, 0, "[a='b c']"},
      {"[a~=b][c^=d][e$=f][g*=h]", OK, 0, "[a~='b'][c^='d'][e$='f'][g*='h']"},
      {"[a=b x]", SYN, 5, BRACKET_MSG},
      {"[a=b i", SYN, 5, BRACKET_MSG},
      {"[a=bi]", OK, 0, "[a='bi']"},
      {"[href i]", SYN, 6, "expected ] or an attribute matcher"},
      {"[a", SYN, 2, "expected ] or an attribute matcher"},
      {"[a=1]", SYN, 3, "expected an attribute value (an identifier or a string)"},
      {"[a=]", SYN, 3, "expected an attribute value (an identifier or a string)"},
      {"[a='b]", SYN, 6, BRACKET_MSG},
      {"[a!=b]", SYN, 2, "expected ] or an attribute matcher"},
      {"[a^b]", SYN, 2, "expected an attribute matcher"},
      {"[1]", SYN, 1, "expected an attribute name"},
      {"[]", SYN, 1, "expected an attribute name"},
      {"[a='x\ny']", SYN, 5, "newline inside a string"},
      {"[a=\"it's\"]", OK, 0, "[a='it's']"},
      {"[a='say \"hi\"']", OK, 0, "[a='say \"hi\"']"},
      // IDs and classes
      {"#1a", SYN, 1, "expected an ID after #"},
      {"#", SYN, 1, "expected an ID after #"},
      {"#\\31 a", OK, 0, "#1a"},
      {"a.", SYN, 2, "expected a class after ."},
      {".a.b#c", OK, 0, ".a.b#c"},
      // pseudo-classes
      {":FIRST-CHILD", OK, 0, ":first-child {positions}"},
      {":Scope", OK, 0, ":scope {scope}"},
      {":root:empty:last-child:only-child", OK, 0, ":root:empty:last-child:only-child {positions}"},
      {":hover-x", UNS, 0, PSEUDO_CLASS_MSG},
      {"a:is(p)", OK, 0, "a:is(p)"},
      {":not", SYN, 0, ARGUMENT_MSG},
      {":nth-child", SYN, 0, ARGUMENT_MSG},
      {":Lang", SYN, 0, ARGUMENT_MSG},
      {":first-child(1)", SYN, 0, "this pseudo-class takes no argument"},
      {"::before", UNS, 0, PSEUDO_ELEMENT_MSG},
      {":before", UNS, 0, PSEUDO_ELEMENT_MSG},
      {"p:First-Letter", UNS, 1, PSEUDO_ELEMENT_MSG},
      // pseudo-classes a static document cannot answer, each refused by name
      {":hover", UNS, 0, ":hover is a state of user interaction, which a static document does not have"},
      {"a:FOCUS", UNS, 1, ":focus is a state of user interaction, which a static document does not have"},
      {"a:visited", UNS, 1,
       ":visited depends on browsing history, which a static document does not have (:link matches every link)"},
      {":target", UNS, 0, ":target depends on the fragment of the page's address, which selection does not know"},
      {"video:paused", UNS, 5, ":paused is a state of media playback, which a static document does not have"},
      {"dialog:modal", UNS, 6, ":modal is a state of the browser, which a static document does not have"},
      {"input:invalid", UNS, 5, ":invalid is not supported"},
      {"p:contains(x)", UNS, 1,
       ":contains() is not CSS (it comes from jQuery): keep the selected nodes by their text instead"},
      {"p:not(:active)", UNS, 6, ":active is a state of user interaction, which a static document does not have"},
      // structural
      {"li:first-of-type", OK, 0, "li:first-of-type {positions}"},
      {":last-of-type:only-of-type", OK, 0, ":last-of-type:only-of-type {positions} {ends}"},
      {":nth-last-child(1)", OK, 0, ":nth-last-child(0,1) {positions}"},
      {":nth-last-of-type(2n)", OK, 0, ":nth-last-of-type(2,0) {positions} {ends}"},
      {":nth-child(2n+1 of p)", OK, 0, ":nth-child(2,1 of p) {positions}"},
      {":NTH-LAST-CHILD( odd  OF  .a > b, :not(p) )", OK, 0, ":nth-last-child(2,1 of .a > b, :not(p)) {positions}"},
      {":nth-child(-n+3 of:is(p))", OK, 0, ":nth-child(-1,3 of :is(p)) {positions}"},
      {":nth-child(2 of )", SYN, 16, UNEXPECTED_MSG},
      {":nth-child(2 of p", SYN, 11, "expected )"},
      {":nth-child(2 of :is(p)", SYN, 22, "expected )"},
      {":nth-child(of p)", SYN, 11, ANB_MSG},
      {":nth-child(2n ofp)", SYN, 14, ANB_MSG},
      {":nth-child(2n+ of p)", SYN, 14, ANB_MSG},
      // logical
      {":is(p, .a b)", OK, 0, ":is(p, .a b)"},
      {":Where( p )", OK, 0, ":where(p)"},
      {":is(:is(p):not(a b))", OK, 0, ":is(:is(p):not(a b))"},
      {":is()", SYN, 4, UNEXPECTED_MSG},
      {":is(a", SYN, 5, "expected )"},
      {":is(a,", SYN, 6, "expected a selector after ,"},
      {":is(a,)", SYN, 6, UNEXPECTED_MSG},
      {":is(a >)", SYN, 7, "expected a selector after a combinator"},
      {":is(a) )", SYN, 7, UNEXPECTED_MSG},
      {":is(::before)", UNS, 4, PSEUDO_ELEMENT_MSG},
      {":is(:scope)", OK, 0, ":is(:scope) {scope}"},
      {"p:where(a, b :scope)", OK, 0, "p:where(a, b :scope) {scope}"},
      {":is(:scope > p)", OK, 0, ":is(:scope > p)"},
      {":has(:scope)", OK, 0, ":has(:scope)"},
      {nested_mixed(32), OK, 0, nested_mixed(32)},
      {nested_mixed(33), BIG, 144, ":is() nested too deeply"},
      {":nth-child(1 of " + nested_not(32) + ")", BIG, 171, ":not() nested too deeply"},
      {repeated(":not(", 32) + ":nth-child(1 of p)" + repeated(")", 32), BIG, 160, ":nth-child() nested too deeply"},
      {repeated(":not(", 32) + ":nth-child(1)" + repeated(")", 32), OK, 0,
       repeated(":not(", 32) + ":nth-child(0,1)" + repeated(")", 32) + " {positions}"},
      {repeated(":not(", 32) + ":has(p)" + repeated(")", 32), BIG, 160, ":has() nested too deeply"},
      {":nth-child(1 of " + nested_not(31) + ")", OK, 0, ":nth-child(0,1 of " + nested_not(31) + ") {positions}"},
      // :has()
      {":has(p)", OK, 0, ":has(p)"},
      {"dl:has(> dt, + p, ~ dd, p code)", OK, 0, "dl:has(> dt, + p, ~ dd, p code)"},
      {":has( >p ~ q )", OK, 0, ":has(> p ~ q)"},
      {":has(:has(p))", OK, 0, ":has(:has(p))"},
      {":has()", SYN, 5, UNEXPECTED_MSG},
      {":has(>)", SYN, 6, "expected a selector after a combinator"},
      {":has(> , p)", SYN, 7, "expected a selector after a combinator"},
      {":has(> > p)", SYN, 7, UNEXPECTED_MSG},
      {":has(p", SYN, 6, "expected )"},
      {":has(p) > :has(+ q)", OK, 0, ":has(p) > :has(+ q)"},
      // states
      {":any-link:link:checked:disabled:enabled:required", OK, 0, ":any-link:link:checked:disabled:enabled:required"},
      {":optional:read-only:Read-Write:placeholder-shown:default:indeterminate", OK, 0,
       ":optional:read-only:read-write:placeholder-shown:default:indeterminate"},
      {":lang(en)", OK, 0, ":lang('en')"},
      {":lang( en-US , \"*-CH\",'',\\*-x )", OK, 0, ":lang('en-US','*-CH','','*-x')"},
      {":lang()", SYN, 6, "expected a language range (an identifier or a string)"},
      {":lang(1)", SYN, 6, "expected a language range (an identifier or a string)"},
      {":lang(en", SYN, 8, "expected , or )"},
      {":lang(en de)", SYN, 9, "expected , or )"},
      {":dir(ltr):dir( RTL ):dir(auto)", OK, 0, ":dir(ltr):dir(rtl):dir(?)"},
      {":dir()", SYN, 5, "expected ltr or rtl"},
      {":dir(ltr rtl)", SYN, 9, "expected )"},
      {":", SYN, 1, "expected a pseudo-class name"},
      {":1", SYN, 1, "expected a pseudo-class name"},
      {":\\66irst-child", UNS, 0, "escapes in pseudo-class names are not supported"},
      {":first\\-child", UNS, 0, "escapes in pseudo-class names are not supported"},
      // an+b
      {":nth-child(2n+1)", OK, 0, ":nth-child(2,1) {positions}"},
      {":nth-child(odd)", OK, 0, ":nth-child(2,1) {positions}"},
      {":nth-child(EVEN)", OK, 0, ":nth-child(2,0) {positions}"},
      {":nth-child( -n + 3 )", OK, 0, ":nth-child(-1,3) {positions}"},
      {":nth-child(3)", OK, 0, ":nth-child(0,3) {positions}"},
      {":nth-child(n)", OK, 0, ":nth-child(1,0) {positions}"},
      {":nth-child(N)", OK, 0, ":nth-child(1,0) {positions}"},
      {":nth-child(+5)", OK, 0, ":nth-child(0,5) {positions}"},
      {":nth-child(-2n - 3)", OK, 0, ":nth-child(-2,-3) {positions}"},
      {":nth-child(+n-0)", OK, 0, ":nth-child(1,0) {positions}"},
      {":nth-of-type(-5)", OK, 0, ":nth-of-type(0,-5) {positions}"},
      {":nth-child()", SYN, 11, ANB_MSG},
      {":nth-child( )", SYN, 12, ANB_MSG},
      {":nth-child(+)", SYN, 12, ANB_MSG},
      {":nth-child(2 n)", SYN, 12, ANB_MSG},
      {":nth-child(- n)", SYN, 12, ANB_MSG},
      {":nth-child(2n+)", SYN, 14, ANB_MSG},
      {":nth-child(2n 1)", SYN, 14, ANB_MSG},
      {":nth-child(2n+1x)", SYN, 15, ANB_MSG},
      {":nth-child(x)", SYN, 11, ANB_MSG},
      {":nth-of-type(even of p)", SYN, 18, OF_MSG},
      {":nth-last-of-type(1 of p)", SYN, 20, OF_MSG},
      {":nth-child(1000000009)", OK, 0, ":nth-child(0,1000000009) {positions}"},
      {":nth-child(-1000000009n-1000000009)", OK, 0, ":nth-child(-1000000009,-1000000009) {positions}"},
      {":nth-child(1000000010)", SYN, 20, "number too large in an+b"},
      {":nth-child(n+99999999999)", SYN, 22, "number too large in an+b"},
      {":nth-child(2n+1", SYN, 11, "expected )"},
      // negation
      {":not(.a)", OK, 0, ":not(.a)"},
      {":not(*)", OK, 0, ":not(*)"},
      {":not(:not(p))", OK, 0, ":not(:not(p))"},
      {":not( p )", OK, 0, ":not(p)"},
      {":not(.a .b)", OK, 0, ":not(.a .b)"},
      {":not(.a>.b)", OK, 0, ":not(.a > .b)"},
      {":not(.a", SYN, 7, "expected )"},
      {":not(.a, .b)", OK, 0, ":not(.a, .b)"},
      {":not()", SYN, 5, UNEXPECTED_MSG},
      {":not(", SYN, 5, "expected a selector"},
      {":not(::after)", UNS, 5, PSEUDO_ELEMENT_MSG},
      {nested_not(32), OK, 0, nested_not(32)},
      {nested_not(33), BIG, 160, ":not() nested too deeply"},
      // flags
      {":scope > p", OK, 0, ":scope > p"},
      {"p:scope", OK, 0, "p:scope {scope}"},
      {"div, p:scope", OK, 0, "div, p:scope {scope}"},
      {":scope p", OK, 0, ":scope p"},
      {":not(:scope)", OK, 0, ":not(:scope)"},
      {":not(:first-child)", OK, 0, ":not(:first-child) {positions}"},
      // identifiers, escapes and strings
      {"a\\", OK, 0, "a\xEF\xBF\xBD"},
      {"[a='b\\']", SYN, 8, BRACKET_MSG},
      {"[a='b\\", SYN, 6, BRACKET_MSG},
      {"\\31 23", OK, 0, "123"},
      {"\\31\r\n23", OK, 0, "123"},
      {"\\1234567", OK, 0,
       "\xEF\xBF\xBD"
       "7"},
      {"\\0 a", OK, 0,
       "\xEF\xBF\xBD"
       "a"},
      {"\\D800 a", OK, 0,
       "\xEF\xBF\xBD"
       "a"},
      {"\\110000", OK, 0, "\xEF\xBF\xBD"},
      {"\\10FFFF", OK, 0, "\xF4\x8F\xBF\xBF"},
      {"\\e9 t\\E9", OK, 0, "\xC3\xA9t\xC3\xA9"},
      {"\\41", OK, 0, "A/a"},
      {"-\\41", OK, 0, "-A/-a"},
      {"\\.x", OK, 0, ".x"},
      {"\\\nx", SYN, 0, UNEXPECTED_MSG},
      {"[a='x\\\ny']", OK, 0, "[a='xy']"},
      {"[a='x\\\r\ny']", OK, 0, "[a='xy']"},
      {"[a='x\\\fy']", OK, 0, "[a='xy']"},
      {"[a='\\41 b']", OK, 0, "[a='Ab']"},
      {"[a='\\'']", OK, 0, "[a=''']"},
      // a NUL inside a string or after a backslash is U+FFFD, never the end of the string
      {bytes("[a='x\0y']", 9), OK, 0, "[a='x\xEF\xBF\xBDy']"},
      {bytes("x\\\0y", 4), OK, 0, "x\xEF\xBF\xBDy"},
      {bytes("[a='\\\0']", 8), OK, 0, "[a='\xEF\xBF\xBD']"},
      {bytes("a\0", 2), SYN, 1, UNEXPECTED_MSG},
      {bytes("a\0b", 3), SYN, 1, UNEXPECTED_MSG},
  };
}

// Turns both outcomes into one string, so that a single comparison covers the code, position and
// message of a refusal or the whole structure of a compiled selector. An unexpected success also
// gives a readable fault, with the description on one side and the refusal on the other.
void run_compile_cases(tally* totals) {
  for (const compile_case& test : compile_cases()) {
    // Starts as null so that a compiler that leaves the pointer alone on failure can be told from
    // one that hands out a selector.
    mox_selector* selector = nullptr;
    mox_selector_error error;
    // Passes the size along with the data: the compiler must not stop at a NUL, which the last
    // rows of the table put inside the text.
    unsigned code = mox_selector_compile(test.text.data(), test.text.size(), &selector, &error);
    std::string got;
    if (code == MOX_SEL_OK)
      got = selector ? describe(selector) : "(no selector)";
    else
      got = std::string(mox_selector_status_name(code)) + " at " + std::to_string(error.position) + ": " +
            (error.message ? error.message : "(none)") + (selector ? " (and a selector)" : "") +
            (error.code != code ? " (recorded code differs)" : "");
    // Must have the same layout as the refusal text above. The notes about a stray selector or a
    // differing recorded code have no counterpart here, so either of them makes the case fail even
    // when code, position and message are right.
    std::string wanted = test.code == MOX_SEL_OK ? test.expected
                                                 : std::string(mox_selector_status_name(test.code)) + " at " +
                                                       std::to_string(test.position) + ": " + test.expected;
    // Generated selectors run to hundreds of bytes, so the name is cut at 40. Deeply nested rows
    // can then share a name; the got and wanted texts tell them apart.
    record(totals, SUITE, "compile " + test.text.substr(0, 40), compare(got, wanted));
    // Also runs after a refusal, so that a selector returned along with an error, which the
    // comparison reports, isn't left behind.
    mox_selector_free(selector);
  }
}

// Offsets are checked wherever a string starts, the lowered copy of a type name and the name
// after an attribute-namespace prefix included: past the ceiling the compile fails whole.
struct pool_case {
  // The selector whose strings fill the pool. Offsets in these rows start at 1, and each string
  // takes its length plus one for the NUL: "abc" at 1 puts the next string at 1 + 3 + 1 = 5.
  const char* text;
  // The highest offset at which a string may start, not the size of the pool: "abc" fits under a
  // ceiling of 5 although its lowered copy starts there and runs on past it.
  uint64_t ceiling;
  bool fits;
};

// The cases go in pairs, with the ceiling at the last start offset and one below it. For
// "[xlink\:h]" the local part is the tail of the stored name, so it starts at 1 + 6 = 7 without a
// second copy, and its offset still has to pass the check.
void run_pool_ceiling_cases(tally* totals) {
  const pool_case cases[] = {
      {"abc", 5, true},           // "abc" at 1, its lowered copy at 5
      {"abc", 4, false},          // the lowered copy would start at 5
      {"[a='xyz']", 3, true},     // the name at 1, the string at 3
      {"[a='xyz']", 2, false},    // the string would start at 3
      {"[xlink\\:h]", 7, true},   // the name at 1, its local part at 7
      {"[xlink\\:h]", 6, false},  // the local part would start at 7
      {".a.b.c", 5, true},        // classes at 1, 3, 5
      {".a.b.c", 4, false},
  };
  for (const pool_case& test : cases) {
    mox_selector* selector = nullptr;
    mox_selector_error error;
    // The bounded entry takes the ceiling as an argument, so the limit can be reached with
    // selectors of a few bytes instead of a pool of its full size.
    unsigned code = mox_selector_compile_bounded(test.text, std::strlen(test.text), test.ceiling, &selector, &error);
    const char* fault = nullptr;
    if (test.fits && code != MOX_SEL_OK) fault = "refused under a ceiling it fits";
    // The order of the tests matters: the message is compared once the code is known to be the
    // refusal and no selector came back, since a success need not have set a message.
    if (!test.fits && (code != MOX_SEL_NO_MEMORY || selector || std::strcmp(error.message, "selector too large") != 0))
      fault = "not refused as too large";
    record(totals, SUITE, std::string("pool ceiling ") + test.text + " " + std::to_string(test.ceiling), fault);
    mox_selector_free(selector);
  }
}

// ---- documents ----

const char* id_of(const mox_doc* doc, uint32_t node) {
  // The kind is tested first because text, comments and the document node have no attributes to
  // look up. A null result makes find_node skip the node and label_of fall back to another name.
  return doc->nodes[node].kind == MOX_KIND_ELEMENT ? mox_attr_value(doc, int32_t(node), "id") : nullptr;
}

// An element by its id attribute; "root" is node 0, "NA" is R's NA, "x/t" the first child of x.
int32_t find_node(const mox_doc* doc, const std::string& label) {
  // These two names are settled before the search, so an element with the id "root" or "NA"
  // couldn't be reached by its label. The pages must avoid those ids.
  if (label == "root") return 0;
  // R stores a missing integer as the smallest 32-bit value. It is negative like a failed lookup,
  // but differs from -2, so a missing start can be passed on purpose while a misspelt label is
  // reported.
  if (label == "NA") return std::numeric_limits<int32_t>::min();
  std::string id = label;
  bool first_child = false;
  // The length test leaves a bare "/t" alone, since nothing would remain as an id. "p1/t" becomes
  // the id "p1" with first_child set and yields the text node under p1, a start that isn't an
  // element.
  if (id.size() > 2 && id.compare(id.size() - 2, 2, "/t") == 0) {
    id.resize(id.size() - 2);
    first_child = true;
  }
  // Goes through the nodes in document order and takes the first with the id. For an id used
  // twice, such as "twin", a start label can therefore name just the first of the two.
  for (uint32_t node = 0; node < doc->n_nodes; node++) {
    const char* found = id_of(doc, node);
    if (found && id == found) return first_child ? doc->nodes[node].first_child : int32_t(node);
  }
  // Tells run_match_cases that the label is wrong. It is a value apart from R's NA, which is a
  // valid start.
  return -2;
}

// The reverse of find_node for the answers, with fallbacks in order: the id, the element's name,
// "root" for node 0, and the number of any other node. The id comes first because it is what the
// tables are written in; the name serves elements without one, such as the span in the direction
// rows.
std::string label_of(const mox_doc* doc, int32_t node) {
  if (node < 0) return "-";
  if (const char* id = id_of(doc, uint32_t(node))) return id;
  const mox_node* n = &doc->nodes[node];
  if (n->kind == MOX_KIND_ELEMENT) return mox_doc_str(doc, n->name);
  return node == 0 ? "root" : "#" + std::to_string(node);
}

// Splits at spaces and drops empty pieces, so an empty label list gives an empty vector, as the
// outermost cases use. The pages hold an id with a space in it, which can't be used as a start
// label.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    // Skips the empty piece that a leading or doubled space would leave; find_node would otherwise
    // be asked for an element with an empty label.
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// An empty list gives the empty string, which is how the tables write "nothing found".
std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

// The numbers in found mean different things by mode: in MATCHES they are 1, 0 or a missing value,
// elsewhere they are nodes. Printing a 1 as a node would give a label that says nothing about the
// match. The mode goes through mox_select_mode first because rows also pass numbers outside the
// known modes, such as 7, which count as MATCHES.
std::string describe_found(const mox_doc* doc, int mode, const std::vector<int32_t>& found) {
  std::vector<std::string> parts;
  for (int32_t node : found)
    parts.push_back(mox_select_mode(mode) == MOX_SELECT_MATCHES ? (node < 0 ? "-" : std::to_string(node))
                                                                : label_of(doc, node));
  return join(parts);
}

// ---- matching on small documents ----

const char* const PAGE =
    "<!DOCTYPE html><html id=top><head><title id=ht>t</title></head><body id=body>"
    "<div id=d1 class=' a  b'><h1 id=h1>T</h1><!--c--> <p id=p1 lang=en-US>x</p><p id=p2 title=''>y</p>"
    "<span id=s1></span><p id=p3><b id=b1>z</b></p></div>"
    "<section id=sec><p id=p4 lang=english>q</p><template id=tp><p id=tp1>in</p><p id=tp2></p></template></section>"
    "<svg id=sv viewBox='0 0 1 1'><foreignObject id=fo></foreignObject><title id=st></title>"
    "<a id=sa xlink:href=u type=text></a></svg>"
    "<input id=in type=text data-x=a xlink:href=v><i id=e1> </i><i id=e2><!--only--></i>"
    "<ul id=list><li id=l1>1<li id=l2>2<li id=l3>3<li id=l4>4<li id=l5>5</ul>"
    "<ol id=chain><li id=c1><i id=i1></i><b id=c2><i id=i2><u id=c3></u></i></b></li><li id=c4><u id=c5></u></li></ol>"
    "<p id=ids><a id=A></a><a id='a b'></a><a id=a></a></p>"
    "</body></html>";

// Parsed with body as its context, so its top-level elements hang from a node that isn't an
// element. That makes it the place to check what has no root element to rely on.
const char* const FRAGMENT = "<p id=f1><b id=f2></b></p><p id=f3></p>";

// One question and its answer in words. starts is a list of labels for find_node, and expected is
// what describe_found must print: nodes in document order for ALL, one entry per start, in the
// order of the starts, for the other modes.
struct match_case {
  const char* selector;
  // Kept as a plain int because out-of-range modes are tested too, among them the smallest int.
  int mode;
  const char* starts;
  const char* expected;
};

// The rows also fix how starts are treated. Overlapping starts give each element once and in
// document order, so "p1 d1 root p3" yields "p1 p2 p3 p4 ids" for p. A missing start or a text
// node adds nothing under ALL and gives "-" under FIRST. The document itself as a start makes
// :scope mean its html element.
std::vector<match_case> page_cases() {
  const int ALL = MOX_SELECT_ALL, FIRST = MOX_SELECT_FIRST, CLOSEST = MOX_SELECT_CLOSEST, MATCHES = MOX_SELECT_MATCHES;
  // Case rules depend on the element. [type=TEXT] finds the HTML input but not the SVG link, whose
  // value is compared exactly; the flag s switches the leniency off and i switches it on for
  // data-x. [xlink\:href] finds the SVG link alone, although the input carries an attribute spelt
  // the same way, because in HTML content that attribute has no namespace.
  return {
      // type selectors and namespaces
      {"p", ALL, "root", "p1 p2 p3 p4 ids"},
      {"DIV", ALL, "root", "d1"},
      {"svg", ALL, "root", "sv"},
      {"foreignobject", ALL, "root", ""},
      {"foreignObject", ALL, "root", "fo"},
      {"title", ALL, "root", "ht st"},
      {"*", ALL, "d1", "h1 p1 p2 s1 p3 b1"},
      // IDs, classes, attributes
      {"#a", ALL, "root", "a"},
      {"#d1", ALL, "root", "d1"},
      {".a", ALL, "root", "d1"},
      {".b.a", ALL, "root", "d1"},
      {".A", ALL, "root", ""},
      {"[type=TEXT]", ALL, "root", "in"},
      {"[type=text]", ALL, "root", "sa in"},
      {"[type=TEXT s]", ALL, "root", ""},
      {"[data-x=A]", ALL, "root", ""},
      {"[data-x=A i]", ALL, "root", "in"},
      {"[HREF]", ALL, "root", ""},
      {"[xlink\\:href]", ALL, "root", "sa"},
      {"[VIEWBOX]", ALL, "root", ""},
      {"[viewBox]", ALL, "root", "sv"},
      {"[lang|=en]", ALL, "root", "p1"},
      {"[lang|=EN]", ALL, "root", "p1"},
      {"[lang^=en]", ALL, "root", "p1 p4"},
      {"[lang$=sh]", ALL, "root", "p4"},
      {"[lang*=glis]", ALL, "root", "p4"},
      {"[lang*=GLIS]", ALL, "root", "p4"},
      {"[lang*=GLIS s]", ALL, "root", ""},
      {"[title]", ALL, "root", "p2"},
      {"[title='']", ALL, "root", "p2"},
      {"[title^=''],[title$=''],[title*='']", ALL, "root", ""},
      {"[class~=a]", ALL, "root", "d1"},
      {"[class~='a b'],[class~='']", ALL, "root", ""},
      // structural pseudo-classes
      {":root", ALL, "root", "top"},
      {"html:first-child:last-child:only-child", ALL, "root", "top"},
      {"i:empty", ALL, "root", "e2 i1"},
      {"template:empty", ALL, "root", "tp"},
      {"li:nth-child(2n+1)", ALL, "list", "l1 l3 l5"},
      {"li:nth-child(-n+3)", ALL, "list", "l1 l2 l3"},
      {"li:nth-child(-n), li:nth-child(0n+0)", ALL, "list", ""},
      {"li:nth-child(n+4)", ALL, "list", "l4 l5"},
      {"#d1 > :nth-child(odd)", ALL, "root", "h1 p2 p3"},
      {"#d1 > p:nth-of-type(2)", ALL, "root", "p2"},
      {"#d1 > :nth-of-type(1)", ALL, "root", "h1 p1 s1"},
      {"#d1 > :last-child", ALL, "root", "p3"},
      {"b:only-child", ALL, "d1", "b1"},
      {"#d1 > :not(p)", ALL, "root", "h1 s1"},
      {"li:not(:first-child):not(:last-child)", ALL, "list", "l2 l3 l4"},
      // combinators
      {"h1 + p", ALL, "root", "p1"},
      {"h1 ~ p", ALL, "root", "p1 p2 p3"},
      {"div p", ALL, "root", "p1 p2 p3"},
      {"div > b", ALL, "root", ""},
      {"div b", ALL, "root", "b1"},
      {"body > * > p > b", ALL, "root", "b1"},
      {"li + li + li", ALL, "root", "l3 l4 l5"},
      {"li ~ li > u", ALL, "root", "c5"},
      {"li > i ~ b u", ALL, "root", "c3"},
      {"ol li i u", ALL, "root", "c3"},
      {"i ~ b i", ALL, "root", "i2"},
      // :scope, overlapping inputs
      {"p", ALL, "d1", "p1 p2 p3"},
      {":scope", ALL, "d1", "d1"},
      {":scope > p", ALL, "d1", "p1 p2 p3"},
      {"p:scope, div", ALL, "d1", "d1"},
      {":scope", ALL, "root", "top"},
      {":scope p", ALL, "p1", ""},
      {"p", ALL, "p1 d1 root p3", "p1 p2 p3 p4 ids"},
      {"p", ALL, "NA", ""},
      {"p", ALL, "p1/t", ""},
      // template contents are inert
      {"p", ALL, "tp", ""},
      {":scope", ALL, "tp", "tp"},
      {"template > p, template p", ALL, "root", ""},
      {"p", ALL, "tp1", ""},
      {"section p", MATCHES, "tp1", "0"},
      {"template > p", MATCHES, "tp1", "0"},
      {"p:first-child", MATCHES, "tp1 tp2", "1 0"},
      {"p:last-child:nth-of-type(2)", MATCHES, "tp1 tp2", "0 1"},
      {"p + p", MATCHES, "tp2", "1"},
      {"section", CLOSEST, "tp1 tp1/t p4", "- - sec"},
      {"p", CLOSEST, "tp1/t", "tp1"},
      // FIRST
      {"p", FIRST, "root d1 s1 NA p1/t", "p1 p1 - - -"},
      {"p ~ span", FIRST, "root", "s1"},
      {":scope", FIRST, "d1 root", "d1 top"},
      // CLOSEST
      {"div", CLOSEST, "p1/t d1 root NA sec", "d1 d1 - - -"},
      {":scope", CLOSEST, "p1 p1/t", "p1 -"},
      {"body > *", CLOSEST, "b1", "d1"},
      {"li", CLOSEST, "c3 c5", "c1 c4"},
      // MATCHES
      {"p", MATCHES, "p1 p1/t NA root d1", "1 0 - 0 0"},
      {":scope", MATCHES, "p1 d1 top", "1 1 1"},
      {"p", 7, "p1 h1", "1 0"},
      {"p", std::numeric_limits<int>::min(), "p1 h1", "1 0"},
  };
}

// One page for the structural, logical, :has(), link, form, language and direction selectors.
const char* const STATES_PAGE =
    "<!DOCTYPE html><html id=top lang=en><head><meta http-equiv=content-language content=fr></head><body id=body>"
    "<dl id=dl><dt id=dt1>a</dt><dd id=dd1>x</dd><dt id=dt2>b</dt><dt id=dt3>c</dt><dd id=dd2>y</dd><dd "
    "id=dd3>z</dd></dl>"
    "<div id=mix><p id=m1 class=x></p><span id=m2></span><p id=m3></p><p id=m4 class=x></p><span id=m5 class=x></span>"
    "<b id=m6></b></div>"
    "<article id=art><h2 id=h>T</h2><p id=a1>one <code id=code1>c</code></p><p id=a2>two</p>"
    "<section id=sec><p id=a3><em id=em1>e</em></p></section><template id=tp><p id=tpp><code></code></p></template>"
    "</article>"
    "<ul id=ul><li id=li1><a id=ln1 href=/x>x</a></li><li id=li2><a id=ln2>no href</a></li>"
    "<li id=li3><map><area id=ar1 href=/y></map></li></ul>"
    "<form id=f1><fieldset id=fs1 disabled><legend id=lg1><input id=in1></legend><input id=in2>"
    "<legend id=lg2><input id=in3></legend></fieldset>"
    "<input id=cb1 type=checkbox checked><input id=cb2 type=CHECKBOX>"
    "<input id=r1 type=radio name=g checked><input id=r2 type=radio name=g checked><input id=r3 type=radio name=h>"
    "<input id=t1 required placeholder=name><input id=t2 type=range required>"
    "<input id=t3 readonly value=v placeholder=p><input id=t4 type=hidden>"
    "<textarea id=ta1 placeholder=say></textarea><textarea id=ta2 readonly>x</textarea>"
    "<select id=s1><option id=o1 disabled>1<option id=o2>2<option id=o3>3</select>"
    "<select id=s2><option id=o4 selected>4<optgroup id=og disabled><option id=o5 selected>5</optgroup></select>"
    "<select id=s3 multiple><option id=o6>6<option id=o7 selected>7</select>"
    "<select id=s4 size=3><option id=o8>8</select>"
    "<button id=bt1 type=button>b</button><button id=bt2>s</button><input id=sb2 type=submit>"
    "<progress id=pg1></progress><progress id=pg2 value=1></progress></form>"
    "<div id=ed contenteditable><p id=edp>t</p><p id=edn contenteditable=false>n</p></div>"
    "<div id=langs><p id=lde lang=de-Latn-DE>d</p><p id=lun lang=''>u</p>"
    "<svg id=lsvg><text id=ltext xml:lang=ja>j</text></svg></div>"
    "<div id=dirs dir=RTL><p id=dr1>r</p><p id=dr2 dir=ltr><span id=dr3>l</span></p>"
    "<p id=da1 dir=auto>\xD7\xA2\xD7\x91</p><p id=da2 dir=auto>123 <span dir=rtl>\xD7\xA2</span>abc</p>"
    "<bdi id=bd1>\xD7\xA9</bdi><bdi id=bd2>...</bdi><input id=di1 dir=auto value='\xD7\xA9'>"
    "<textarea id=di2 dir=auto>\xD9\x85</textarea><p id=dx dir=bogus>x</p></div>"
    "</body></html>";

// Counting "of S" first filters the siblings and then numbers what is left. In #mix the children
// without class x are m2, m3 and m6; from the end m6 is 1, m3 is 2 and m2 is 3, so
// :nth-last-child(2n of :not(.x)) finds m3. An element that isn't in S fails whatever its place,
// which is why m2 answers 0 to :nth-child(1 of .x).
std::vector<match_case> states_page_cases() {
  const int ALL = MOX_SELECT_ALL, FIRST = MOX_SELECT_FIRST, CLOSEST = MOX_SELECT_CLOSEST, MATCHES = MOX_SELECT_MATCHES;
  // :checked is about the resulting state and :default about the markup. r1 and r2 share a group
  // and both carry checked, so the later one is checked while both are default. In s1 nothing is
  // selected and o1 is disabled, so o2 counts as checked; s4 shows several rows and has none. in1
  // escapes the disabled fieldset through its first legend, while in3, in the second legend,
  // doesn't.
  return {
      // structural
      {"dt:first-of-type, dd:last-of-type", ALL, "root", "dt1 dd3"},
      {"#mix > :only-of-type", ALL, "root", "m6"},
      {"#mix > :first-of-type", ALL, "root", "m1 m2 m6"},
      {"#mix > :last-of-type", ALL, "root", "m4 m5 m6"},
      {"#mix > p:nth-last-of-type(2)", ALL, "root", "m3"},
      {"#mix > :nth-last-of-type(n+2)", ALL, "root", "m1 m2 m3"},
      {"#mix > :nth-last-child(2)", ALL, "root", "m5"},
      {"#mix > :nth-last-child(odd)", ALL, "root", "m2 m4 m6"},
      {"#mix > :nth-last-child(-n+2)", ALL, "root", "m5 m6"},
      {"#mix > :nth-child(2 of .x)", ALL, "root", "m4"},
      {"#mix > :nth-last-child(1 of p)", ALL, "root", "m4"},
      {"#mix > :nth-child(odd of p, span)", ALL, "root", "m1 m3 m5"},
      {"#mix > :nth-last-child(2n of :not(.x))", ALL, "root", "m3"},
      {":nth-child(1 of .x)", MATCHES, "m1 m4 m5 m2", "1 0 0 0"},
      {"p:last-of-type", MATCHES, "m4 m1 m3", "1 0 0"},
      {"html:only-of-type:nth-last-child(1)", ALL, "root", "top"},
      // logical
      {":is(dt, dd):first-child", ALL, "root", "dt1"},
      {":where(#mix, #art) > p", ALL, "root", "m1 m3 m4 a1 a2"},
      {"p:not(.x, :first-child)", ALL, "mix", "m3"},
      {"#art p:not(section p)", ALL, "root", "a1 a2"},
      {"#art :not(p, h2)", ALL, "root", "code1 sec em1 tp"},
      {":is(section, article) > p", ALL, "root", "a1 a2 a3"},
      {":is(dl dt + dd)", ALL, "root", "dd1 dd2"},
      {"#mix > :not(:is(p, span, b))", ALL, "root", ""},
      {":is(:scope)", ALL, "mix", "mix"},
      {":is(:scope > .x)", ALL, "mix", "m1 m4 m5"},
      {":is(em, code)", CLOSEST, "em1 code1 a2", "em1 code1 -"},
      // :has()
      {"dt:has(+ dd)", ALL, "root", "dt1 dt3"},
      {"dt:has(~ dd)", ALL, "root", "dt1 dt2 dt3"},
      {"dd:has(~ dt)", ALL, "root", "dd1"},
      {"dt:has(+ dd + dt)", ALL, "root", "dt1"},
      {"p:has(> code)", ALL, "root", "a1"},
      {"article:has(p code)", ALL, "root", "art"},
      {"article:has(> p em), section:has(> p em)", ALL, "root", "sec"},
      {"li:has(a[href])", ALL, "root", "li1"},
      {"li:not(:has(a[href]))", ALL, "root", "li2 li3"},
      {":is(li:has(area))", ALL, "root", "li3"},
      {"body:has(:has(code)), #art:has(:has(> code))", ALL, "root", "body art"},
      {"#mix > :has(~ #m6)", ALL, "root", "m1 m2 m3 m4 m5"},
      {"p:has(+ span.x)", ALL, "root", "m4"},
      {"template:has(p), template:has(> p)", ALL, "root", ""},
      {"#art :has(> em)", ALL, "root", "a3"},
      {":has(> :scope)", CLOSEST, "code1 em1 h", "a1 a3 art"},
      {"p:has(code)", FIRST, "root art sec", "a1 a1 -"},
      // links and forms
      {":any-link", ALL, "root", "ln1 ar1"},
      {":link", ALL, "ul", "ln1 ar1"},
      {"a:not(:link)", ALL, "root", "ln2"},
      {":checked", ALL, "root", "cb1 r2 o2 o5 o7"},
      {":default", ALL, "root", "cb1 r1 r2 o4 o5 o7 bt2"},
      {":indeterminate", ALL, "root", "r3 pg1"},
      {":disabled", ALL, "root", "fs1 in2 in3 o1 og o5"},
      {"#f1 :enabled:not(input)", ALL, "root", "ta1 ta2 s1 o2 o3 s2 o4 s3 o6 o7 s4 o8 bt1 bt2"},
      {"input:enabled", ALL, "root", "in1 cb1 cb2 r1 r2 r3 t1 t2 t3 t4 sb2 di1"},
      {":required", ALL, "root", "t1"},
      {"input:optional", ALL, "root", "in1 in2 in3 cb1 cb2 r1 r2 r3 t2 t3 t4 sb2 di1"},
      {":read-write", ALL, "root", "in1 t1 ta1 ed edp di1 di2"},
      {"input:read-only, textarea:read-only, #ed :read-only", ALL, "root",
       "in2 in3 cb1 cb2 r1 r2 r3 t2 t3 t4 ta2 sb2 edn"},
      {":placeholder-shown", ALL, "root", "t1 ta1"},
      {":checked, :disabled", MATCHES, "o4 o5 o8 lg1", "0 1 0 0"},
      // language
      {"#langs :lang(de)", ALL, "root", "lde"},
      {"#langs :lang(de-DE), #langs :lang('*-DE')", ALL, "root", "lde"},
      {"#langs :lang(de-Latn-DE-x), #langs :lang(de-DE-Latn)", ALL, "root", ""},
      {"#langs :lang(en)", ALL, "root", "lsvg"},
      {"#langs :lang(JA, fr)", ALL, "root", "ltext"},
      {"#langs :lang('')", ALL, "root", "lun"},
      {"#langs :lang('*')", ALL, "root", "lde lsvg ltext"},
      {":lang(en-US)", ALL, "root", ""},
      {"html:lang(en):lang(\\*)", ALL, "root", "top"},
      // direction
      {"#dirs :dir(rtl)", ALL, "root", "dr1 da1 span bd1 di1 di2 dx"},
      {"#dirs :dir(ltr)", ALL, "root", "dr2 dr3 da2 bd2"},
      {"#dirs:dir(rtl), html:dir(ltr), body:dir(auto)", ALL, "root", "top dirs"},
      {":dir(ltr)", CLOSEST, "dr3 dr1", "dr3 body"},
  };
}

// :has() with its memo: the same answers whichever order the elements are asked in.
const char* const HAS_PAGE =
    "<div id=h1><div id=h2><div id=h3><p id=hp></p></div></div><div id=h4><span id=hs></span></div></div>"
    "<ul id=ul><li id=s1></li><li id=s2></li><li id=s3 class=t></li><li id=s4></li></ul>";

// Several selectors are asked twice, once in document order through ALL and once from the
// innermost element outwards, as in "h4 h3 h2 h1". A remembered answer that held just for one
// order of asking would make the two rows disagree.
std::vector<match_case> has_page_cases() {
  const int ALL = MOX_SELECT_ALL, CLOSEST = MOX_SELECT_CLOSEST, MATCHES = MOX_SELECT_MATCHES;
  // A chain inside :has() has to lie wholly after the element. For "~ li ~ .t" the target s3 needs
  // an li between it and the asking element, so s1 matches through s2, while s2 has just s3 itself
  // and fails.
  return {
      {"div:has(p)", ALL, "root", "h1 h2 h3"},
      {"div:has(p)", CLOSEST, "hp hs", "h3 h1"},
      {"div:has(p)", MATCHES, "h4 h3 h2 h1", "0 1 1 1"},
      {"div:has(> span, p)", ALL, "root", "h1 h2 h3 h4"},
      {"div:has(> span, p)", MATCHES, "h4 h3 h2 h1", "1 1 1 1"},
      {"div:has(> div > p)", ALL, "root", "h2"},
      {"div:has(div p)", ALL, "root", "h1 h2"},
      {"div:has(div p)", MATCHES, "h4 h3 h2 h1", "0 0 1 1"},
      {"div:has(span, > div > div)", MATCHES, "h3 h2 h1 h4", "0 0 1 1"},
      {"div:not(:has(div))", ALL, "root", "h3 h4"},
      {"li:has(~ .t)", ALL, "root", "s1 s2"},
      {"li:has(~ .t)", MATCHES, "s4 s3 s2 s1", "0 0 1 1"},
      {"li:has(+ .t)", ALL, "root", "s2"},
      {"li:has(~ li ~ .t)", ALL, "root", "s1"},
      {"li:has(~ li, > x)", MATCHES, "s4 s1", "0 1"},
      {"li:has(~ .t, + li)", ALL, "root", "s1 s2 s3"},
      {"li:has(~ *:has(~ .t))", ALL, "root", "s1"},
      {"div:has(+ ul > .t)", ALL, "root", "h1"},
      {"div:has(~ ul li.t)", ALL, "root", "h1"},
      {"div:has(~ ul li.t)", MATCHES, "h4 h1", "0 1"},
  };
}

// The language a meta element gives the whole document, and what template contents and
// fragments inherit: nothing.
const char* const LANGUAGE_PAGE =
    "<meta http-equiv=Content-Language content=' fr-CA x'><meta http-equiv=content-language content='de, en'>"
    "<p id=p>x</p><div lang=de><p id=q></p></div><template id=tp><p id=tpp></p></template>";

// The first meta gives the language "fr-CA", taken from its content up to the space; the second
// lists two languages with a comma and doesn't replace it. q has a nearer lang and keeps "de".
// tpp, inside a template, has no language, so it matches the empty range where p doesn't.
std::vector<match_case> language_page_cases() {
  const int ALL = MOX_SELECT_ALL, MATCHES = MOX_SELECT_MATCHES;
  return {
      {"p:lang(fr-CA)", ALL, "root", "p"},
      {"p:lang(de)", ALL, "root", "q"},
      {":lang('')", MATCHES, "tpp p", "1 0"},
      {":dir(ltr)", MATCHES, "tpp p", "1 1"},
  };
}

// A fragment has no html element or meta to inherit from: its elements have the empty language and
// run left to right. The last two rows show that :has() and "of S" also work for top-level
// elements, whose parent isn't an element.
std::vector<match_case> fragment_state_cases() {
  return {
      {":lang('')", MOX_SELECT_ALL, "root", "f1 f2 f3"},
      {":dir(ltr)", MOX_SELECT_ALL, "root", "f1 f2 f3"},
      {":has(b)", MOX_SELECT_ALL, "root", "f1"},
      {":nth-last-child(1 of p)", MOX_SELECT_ALL, "root", "f3"},
  };
}

// ‘a ~ b c’: the "~" fails at the nearer b and the descendant combinator climbs to a farther b
// that has an earlier a.
const char* const SIBLING_CLIMB = "<a></a><b id=far><b id=near><c id=c></c></b></b>";

// :scope and :root find nothing from the fragment's own node, while the same :scope row on a full
// page gives its html element. p:first-child still finds f1, so top-level nodes are counted as
// siblings without a parent element.
std::vector<match_case> fragment_cases() {
  return {
      {":scope", MOX_SELECT_ALL, "root", ""}, {":root", MOX_SELECT_ALL, "root", ""},
      {"p", MOX_SELECT_ALL, "root", "f1 f3"}, {"p:first-child", MOX_SELECT_ALL, "root", "f1"},
      {"p b", MOX_SELECT_ALL, "root", "f2"},
  };
}

// Every case runs twice: walking every element, and with the document's index, which the run
// takes when every subject names a tag, id or class.
void run_match_cases(tally* totals, const char* name, const std::string& html, const char* fragment_context,
                     const std::vector<match_case>& cases) {
  // The document is needed by all rows below and is freed once at the end, after the last row has
  // run. Its parse fault is recorded either way, which gives a passing entry when the page is
  // fine.
  select_fixture parsed = parse_select_fixture(html, fragment_context);
  record(totals, SUITE, std::string("parse ") + name, parsed.fault);
  // Without a document no row could run. The record above has already reported the reason.
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  // Holds the blocks of the index. It is declared outside the loop because the index is built once
  // and then used by the second pass of all the rows.
  test_arena index_arena;
  const mox_select_index* index =
      mox_select_index_build(doc, test_arena_alloc, &index_arena, test_arena_alloc, &index_arena);
  // A failed build is reported here and doesn't stop the rows; they would then run both passes
  // without an index.
  record(totals, SUITE, std::string("index of ") + name, index ? nullptr : "no index");
  for (const match_case& test : cases) {
    std::vector<int32_t> ids;
    const char* fault = nullptr;
    for (const std::string& label : words(test.starts)) {
      ids.push_back(find_node(doc, label));
      // Kept as a fault of the table, not of the matcher: with it set, the loop below leaves
      // before the first selection, and the text is recorded for this row.
      if (ids.back() == -2) fault = "a start label names nothing";
    }
    // The cast gives the null the same type as index; a braced list with a bare nullptr and a
    // typed pointer has no common element type to deduce. The plain walk comes first, so a fault
    // in matching itself is reported without mention of the index.
    for (const mox_select_index* given : {static_cast<const mox_select_index*>(nullptr), index}) {
      // Leaves after a bad label or a failed first pass, so that the first fault is the one
      // recorded and the second pass can't overwrite its text.
      if (fault) break;
      // A limit of 0 means no limit, and so an aborted run is a fault in itself here.
      selection run = run_selection(doc, test.selector, test.mode, ids, 0, given);
      if (run.compile_code != MOX_SEL_OK)
        fault = "the selector did not compile";
      else if (run.aborted)
        fault = "aborted without a limit";
      else
        fault = compare(describe_found(doc, test.mode, run.found), test.expected);
      if (fault && given) {
        // fault may point into fault_text, so the longer text is put together in a separate string
        // before fault_text is overwritten.
        const std::string text = std::string("with the index: ") + fault;
        fault_text = text;
        fault = fault_text.c_str();
      }
    }
    // Recorded once per row for both passes. The name holds selector, mode and starts, since the
    // same selector occurs in several rows.
    record(totals, SUITE,
           std::string(name) + " " + test.selector + " mode " + std::to_string(test.mode) + " from " + test.starts,
           fault);
  }
  mox_doc_free(parsed.doc);
}

// ---- the work budget ----

struct budget_case {
  // A selector, a mode and starts as in match_case, with a cap on the work. A pair of rows that
  // differ by one in the limit pins the exact cost of a question.
  const char* selector;
  int mode;
  const char* starts;
  // In units of work, where 0 lifts the cap: "div p" from the root is aborted under 1 and finds
  // all three answers under 0.
  uint64_t limit;
  bool aborted;
  const char* expected;  // the answer when not aborted
};

// Uses the main page, whose parse fault run_match_cases records, so a missing document just ends
// the runner here.
void run_budget_cases(tally* totals) {
  select_fixture parsed = parse_select_fixture(PAGE, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  // The costs can be read off the rows. "p:not(.x)" on p1 tests p, the :not and .x, so it needs 3
  // units and is aborted under 2. Each further :not adds one: p, three :not and .x make 5, and a
  // limit of 4 is too small. "li:has(~ li)" costs li, :has and one li, again 3.
  const budget_case cases[] = {
      // each simple selector tested costs one unit: exactly one runs under a limit of 1
      {"p", MOX_SELECT_MATCHES, "p1", 1, false, "1"},
      {"p", MOX_SELECT_ALL, "d1", 1, true, ""},
      {"div p", MOX_SELECT_MATCHES, "p1", 1, true, ""},
      {"div p", MOX_SELECT_MATCHES, "p1", 2, false, "1"},
      {"div p", MOX_SELECT_ALL, "root", 1, true, ""},
      {"div p", MOX_SELECT_ALL, "root", 0, false, "p1 p2 p3"},
      {"p.x", MOX_SELECT_MATCHES, "p1", 1, true, ""},
      // the budget running out inside :not leaves the answer unknown, never a match
      {"p:not(.x)", MOX_SELECT_MATCHES, "p1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_ALL, "p1 d1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_FIRST, "d1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_CLOSEST, "p1", 1, true, ""},
      {"p:not(:not(:not(.x)))", MOX_SELECT_MATCHES, "p1", 4, true, ""},
      {"p:not(:not(:not(.x)))", MOX_SELECT_MATCHES, "p1", 5, false, "1"},
      {"p:not(.x)", MOX_SELECT_MATCHES, "p1", 2, true, ""},
      {"p:not(.x)", MOX_SELECT_MATCHES, "p1", 3, false, "1"},
      // a search of :has() and a run of "of S" siblings are counted like any other test
      {"li:has(~ li)", MOX_SELECT_MATCHES, "l1", 2, true, ""},
      {"li:has(~ li)", MOX_SELECT_MATCHES, "l1", 3, false, "1"},
      {"li:nth-child(2 of li)", MOX_SELECT_MATCHES, "l2", 6, true, ""},
      {"li:nth-child(2 of li)", MOX_SELECT_MATCHES, "l2", 7, false, "1"},
      {"ul:not(:has(li:nth-child(9 of li)))", MOX_SELECT_MATCHES, "list", 7, true, ""},
  };
  for (const budget_case& test : cases) {
    std::vector<int32_t> ids;
    for (const std::string& label : words(test.starts)) ids.push_back(find_node(doc, label));
    selection run = run_selection(doc, test.selector, test.mode, ids, test.limit);
    const char* fault = nullptr;
    // Whether the run ended early is compared first, because the answers have a different meaning
    // in the two outcomes.
    if (run.aborted != test.aborted) {
      fault = test.aborted ? "not aborted" : "aborted";
    } else if (run.aborted) {
      // After an abort an answer may be missing or negative but mustn't claim a match. In MATCHES
      // a 0 is allowed and a 1 isn't; in the other modes any non-negative number is a node and so
      // a match. This guards :not above all: an unfinished inner test taken as "no match" would
      // turn into a match outside.
      for (int32_t found : run.found)
        if (found >= 0 && (mox_select_mode(test.mode) != MOX_SELECT_MATCHES || found == 1))
          fault = "a match reported from an aborted selection";
    } else {
      fault = compare(describe_found(doc, test.mode, run.found), test.expected);
    }
    record(totals, SUITE,
           std::string("budget ") + test.selector + " limit " + std::to_string(test.limit) + " mode " +
               std::to_string(test.mode),
           fault);
  }
  mox_doc_free(parsed.doc);
}

// The caches change no answer: every element asked about in reverse document order with them,
// and in document order without them (no allocator hook), against a selection of them all.
void run_uncached_cases(tally* totals, const char* name, const char* html, const std::vector<match_case>& cases) {
  // Runs on the same pages and tables as run_match_cases but looks just at whether two ways of
  // asking agree. The expected column isn't read here.
  select_fixture parsed = parse_select_fixture(html, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  for (const match_case& test : cases) {
    mox_selector* selector = nullptr;
    mox_selector_error error;
    // A selector that doesn't compile has nothing to compare, and run_match_cases reports it for
    // the same table.
    if (mox_selector_compile(test.selector, std::strlen(test.selector), &selector, &error) != MOX_SEL_OK) continue;
    // One arena per selector, shared by both contexts, so nothing remembered for one selector can
    // reach the next.
    test_arena arena;
    mox_select_ctx cached, plain;
    const char* fault = nullptr;
    // Both contexts are made with the allocator, since building one may need memory, for example
    // for positions. They start out alike, and the difference is made afterwards.
    if (mox_select_context(doc, selector, 0, test_arena_alloc, &arena, &cached) != MOX_SEL_OK ||
        mox_select_context(doc, selector, 0, test_arena_alloc, &arena, &plain) != MOX_SEL_OK) {
      fault = "no memory";
    } else {
      // Taking the hook away after the set-up leaves the positions in place but gives the matcher
      // no means of making caches, so it has to work out each answer afresh.
      plain.alloc = nullptr;
      // Both vectors are indexed by node, not by the order of asking, so they can be compared
      // directly although one is filled from the end.
      std::vector<int> backwards(doc->n_nodes), forwards(doc->n_nodes);
      // The index is unsigned, so the test comes before the decrement: the loop runs from the last
      // node down to 0 and ends there without wrapping. Asking descendants before ancestors fills
      // the caches in the opposite order to a usual walk.
      for (uint32_t node = doc->n_nodes; node-- > 0;) backwards[node] = mox_selector_matches(&cached, node, -1);
      for (uint32_t node = 0; node < doc->n_nodes; node++) forwards[node] = mox_selector_matches(&plain, node, -1);
      if (backwards != forwards) fault = "the answers differ";
      // Equal answers prove little if both contexts had caches, so this checks that the plain one
      // really did without, and its text replaces the other fault.
      if (plain.caches) fault = "caches made without an allocator";
    }
    record(totals, SUITE, std::string("uncached ") + name + " " + test.selector, fault);
    mox_selector_free(selector);
  }
  mox_doc_free(parsed.doc);
}

// Covers the conversion of a budget given as a floating-point number, where a plain cast would be
// undefined for NaN, infinities, negative numbers and anything from 2^64 up.
void run_work_limit_cases(tally* totals) {
  struct limit_case {
    double budget;
    uint64_t limit;
  };
  // NaN, infinities, zero and negative numbers become 0, which means no limit. A positive budget
  // below 1 becomes 1, since rounding it down would lift the limit instead of making it tight.
  // Otherwise the fraction is dropped, 2.9 giving 2, and from 2^64 on the largest 64-bit number is
  // used.
  const limit_case cases[] = {
      {std::nan(""), 0},
      {-1, 0},
      {-0.5, 0},
      {std::numeric_limits<double>::infinity(), 0},
      {-std::numeric_limits<double>::infinity(), 0},
      {0, 0},
      {0.5, 1},
      {1e-300, 1},
      {1, 1},
      {2.9, 2},
      {9.2e18, 9200000000000000000ull},
      {18446744073709551616.0, UINT64_MAX},
      {1e300, UINT64_MAX},
  };
  for (const limit_case& test : cases) {
    uint64_t got = mox_select_work_limit(test.budget);
    // to_string prints six decimals, so the rows for 0 and 1e-300 have the same name; their wanted
    // limits, 0 and 1, differ.
    record(totals, SUITE, "work limit of " + std::to_string(test.budget),
           compare(std::to_string(got), std::to_string(test.limit)));
  }
  // Pairs of a raw number and the mode it has to mean. Numbers outside 0 to 3, on either side, are
  // taken as MATCHES.
  const int modes[][2] = {{0, MOX_SELECT_ALL},     {1, MOX_SELECT_FIRST},   {2, MOX_SELECT_MATCHES},
                          {3, MOX_SELECT_CLOSEST}, {7, MOX_SELECT_MATCHES}, {-1, MOX_SELECT_MATCHES}};
  for (const auto& mode : modes)
    record(totals, SUITE, "mode " + std::to_string(mode[0]),
           compare(std::to_string(mox_select_mode(mode[0])), std::to_string(mode[1])));
}

// ---- outermost ----

void run_outermost_cases(tally* totals) {
  // Checks the reduction of a list of nodes to those not inside another one of the list, on ids
  // that can be read off the main page.
  select_fixture parsed = parse_select_fixture(PAGE, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  struct outermost_case {
    const char* ids;
    const char* expected;
  };
  // p1 lies in d1 and is dropped, as are repeated and missing entries, and the document swallows
  // everything in it. The input is meant to be in document order: in "sec d1 p1" the node d1 isn't
  // inside sec but comes before it, and it is dropped.
  const outermost_case cases[] = {
      {"d1 p1 sec", "d1 sec"}, {"p1 p1", "p1"},     {"NA d1 NA b1 NA", "d1"}, {"", ""},
      {"sec d1 p1", "sec"},    {"root d1", "root"},
  };
  for (const outermost_case& test : cases) {
    std::vector<int32_t> ids;
    for (const std::string& label : words(test.ids)) ids.push_back(find_node(doc, label));
    // Sized for the case that all nodes are kept, because the function writes into a buffer that
    // the caller provides.
    std::vector<int32_t> kept(ids.size());
    // The call writes the kept nodes and returns their number, and the resize then cuts off the
    // unused rest. The buffer pointer is passed before the vector changes size, and shrinking
    // leaves the kept entries alone.
    kept.resize(mox_select_outermost(doc, ids.data(), ids.size(), kept.data()));
    std::string got = describe_found(doc, MOX_SELECT_ALL, kept);
    record(totals, SUITE, std::string("outermost ") + test.ids, compare(got, test.expected));
  }
  mox_doc_free(parsed.doc);
}

// ---- pathological selectors and documents ----

std::string shortened(const std::string& text) { return text.size() > 40 ? text.substr(0, 37) + "..." : text; }

// Runs the large cases against their own work limits. The number of answers is compared instead of
// their labels, since these documents can give far too many to list.
void run_pathological_selections(tally* totals) {
  select_fixture fixture{nullptr, nullptr};
  // Points to the case whose document is loaded, or is null before the first. It stays valid
  // because the range loop keeps the case list alive until it ends.
  const pathological_selection* built = nullptr;
  for (const pathological_selection& test : pathological_selections()) {
    const std::string name = std::to_string(test.size) + " " + test.name + ", " + shortened(test.selector) +
                             " in mode " + std::to_string(test.mode);
    // A document is rebuilt just when the builder or the size changes from the previous one. Cases
    // that share a document must therefore stand next to each other in the list, or it is parsed
    // again. The document is recorded under the name of the case that caused the build.
    if (!built || built->build != test.build || built->size != test.size) {
      // The old document has to go before fixture is overwritten, which would lose the last
      // pointer to it. The free after the loop takes care of the last one.
      mox_doc_free(fixture.doc);
      built = &test;
      fixture = test.build(test.size);
      record(totals, SUITE, "pathological document: " + name, fixture.fault);
    }
    // Skips the case when its build failed. built is already set, so the following cases with the
    // same builder and size are skipped too and don't repeat the failing parse.
    if (!fixture.doc) continue;
    const mox_doc* doc = fixture.doc;
    // The time is printed for the reader and decides nothing; the checks use work units, which
    // don't depend on the machine. The steady clock can't jump back during a measurement.
    auto started = std::chrono::steady_clock::now();
    selection run = run_selection(doc, test.selector, test.mode, pathological_inputs(test, doc), test.limit);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    uint64_t count = 0;
    // Negative entries stand for starts without an answer. In a mode that answers 0 or 1, a 0 is
    // counted as well.
    for (int32_t found : run.found) count += found >= 0 ? 1 : 0;
    // The checks go from the most basic to the finest, and the first that fails gives the text.
    // The number of answers is compared just for a finished run, because an aborted one has no
    // defined number.
    const char* fault = nullptr;
    if (run.compile_code != MOX_SEL_OK)
      fault = "the selector did not compile";
    else if (run.aborted != test.aborted)
      fault = test.aborted ? "ended without running out of work" : "ran out of work";
    else if (!run.aborted && count != test.expected)
      fault = mismatch(std::to_string(count) + " found", std::to_string(test.expected));
    else if (run.work > test.limit + doc->n_nodes)
      fault = "worked far past its limit";
    std::printf("select: %s: %s, work %llu, %.2f s\n", name.c_str(), run.aborted ? "out of work" : "done",
                static_cast<unsigned long long>(run.work), seconds);
    record(totals, SUITE, "pathological " + name, fault);
  }
  mox_doc_free(fixture.doc);
}

// The interrupt callback runs once per 16384 units of work: a walk of elements that each cost
// one, and one element whose test reads its thousands of attributes thousands of times.
void run_interrupt_cadence(tally* totals) {
  // The selector b fails at the type test of each i element, so the walk costs one unit per
  // element and nothing is found. That makes the work equal to the number of elements.
  select_fixture parsed = parse_select_fixture(repeated("<i></i>", 40000), nullptr);
  if (!parsed.doc) return;
  selection run = run_selection(parsed.doc, "b", MOX_SELECT_ALL, {0}, 0);
  uint64_t elements = 40000 + 3;  // with html, head and body
  // Integer division gives the number of full intervals: 40003 / 16384 = 2, so two calls are
  // expected and the started third interval adds none.
  record(totals, SUITE, "interrupt cadence",
         compare(std::to_string(run.interrupts), std::to_string(elements / MOX_SELECT_CHECK_EVERY)));
  mox_doc_free(parsed.doc);

  // Large enough for reading attributes to outweigh the tests themselves. One element then has to
  // reach several checks, which a count kept per element or per test alone would miss.
  const int k = 2000;
  std::string attributes, tests;
  for (int i = 1; i <= k; i++) {
    // Attribute i and test i are made in the same step, so all the tests hold on the one div and
    // the matcher has to go through the whole compound instead of stopping early.
    attributes += " a" + std::to_string(i);
    tests += "[a" + std::to_string(i) + "]";
  }
  // Reuses the variable after the first document has been freed above; the order of the two
  // matters, or that document would be lost.
  parsed = parse_select_fixture("<div" + attributes + "></div>", nullptr);
  if (!parsed.doc) return;
  run = run_selection(parsed.doc, "div" + tests, MOX_SELECT_ALL, {0}, 0);
  // The 4 is one type test each for the elements in the comment. Each of the 2000 attribute tests
  // costs 1 for itself plus one unit per full block of attributes read, with all 2000 charged to
  // each test wherever its attribute stands. The inner division drops a partial block, so the
  // brackets matter.
  const uint64_t work = 4 + k * (1 + k / MOX_SELECT_ATTRIBUTES_PER_WORK);  // html, head, body, div, the tests
  record(totals, SUITE, "interrupt cadence in one element",
         compare(std::to_string(run.work) + " work, " + std::to_string(run.interrupts) + " interrupts, " +
                     std::to_string(run.found.size()) + " found",
                 std::to_string(work) + " work, " + std::to_string(work / MOX_SELECT_CHECK_EVERY) +
                     " interrupts, 1 found"));
  mox_doc_free(parsed.doc);
}

// Positions near the top of the 32-bit range, which no test document reaches, put in by hand:
// p - b must not overflow.
void run_wide_positions(tally* totals) {
  // A tiny document is enough, because the matcher takes positions from arrays that the test can
  // fill with numbers of its own.
  select_fixture parsed = parse_select_fixture("<p id=x></p>", nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  const int32_t node = find_node(doc, "x");
  // Indexed by node and zero elsewhere. The vectors own the memory that the contexts below borrow,
  // so they have to outlive the loop.
  std::vector<int32_t> positions(doc->n_nodes, 0), child_counts(doc->n_nodes, 0);
  positions[node] = 2000000000;
  // The number of children is stored at the parent. It equals the position given to x, which makes
  // x the last child and lets p:last-child match.
  child_counts[doc->nodes[node].parent] = 2000000000;
  struct wide_case {
    const char* selector;
    int matches;
  };
  // For n-1000000009 the difference p - b is 2000000000 + 1000000009 = 3000000009, more than a
  // signed 32-bit number holds; wrapped, it would be negative and the match would be lost. With
  // 2n-1000000000 it is 3000000000, which is even and matches. With 3n+1000000009 it is 999999991,
  // which leaves 1 when divided by 3 and fails.
  const wide_case cases[] = {
      {"p:nth-child(n-1000000009)", 1},  {"p:nth-child(-n+5)", 0},
      {"p:nth-child(2n-1000000000)", 1}, {"p:nth-child(-1000000009n+1000000009)", 0},
      {"p:nth-child(3n+1000000009)", 0}, {"p:last-child", 1},
  };
  for (const wide_case& test : cases) {
    mox_selector* selector = nullptr;
    mox_selector_error error;
    const char* fault = nullptr;
    if (mox_selector_compile(test.selector, std::strlen(test.selector), &selector, &error) != MOX_SEL_OK) {
      fault = "did not compile";
    } else {
      // Filled by hand instead of by mox_select_context, which would count the real positions. The
      // braces zero the other members, so there is no allocator and the matcher works without
      // caches, as in run_uncached_cases.
      mox_select_ctx ctx{};
      ctx.doc = doc;
      ctx.selector = selector;
      ctx.positions = positions.data();
      ctx.child_counts = child_counts.data();
      int got = mox_selector_matches(&ctx, uint32_t(node), -1);
      fault = compare(std::to_string(got), std::to_string(test.matches));
    }
    record(totals, SUITE, std::string("position 2000000000 ") + test.selector, fault);
    mox_selector_free(selector);
  }
  mox_doc_free(parsed.doc);
}

// ---- the run's faults and its parked selector ----

// The run's allocator hook, refusing its block number refuse_at (1-based; 0 refuses none),
// and the parking hook's calls as text: "S" for a selector, "-" for null.
struct run_hooks {
  // Owns the memory of the run's answer, so the struct has to live until the answer has been read.
  // A fresh one per run also starts the counts and the parking text anew.
  test_arena arena;
  // Counts requests, with a refused one included, so that refuse_at names the n-th request and not
  // the n-th success.
  uint64_t blocks = 0;
  uint64_t refuse_at = 0;
  std::string parked;
};

void* refusing_alloc(void* data, size_t size) {
  run_hooks* hooks = static_cast<run_hooks*>(data);
  // The counter is raised before the comparison. The first request is therefore number 1, and a
  // refuse_at of 0 is never reached. Just the one request fails; later ones would be granted, so a
  // run that carried on after a refusal would show in its answer.
  if (++hooks->blocks == hooks->refuse_at) return nullptr;
  return test_arena_alloc(&hooks->arena, size);
}

// Appends instead of counting, so the order shows: "S-" is a selector parked and then taken back,
// "S" alone would be one left parked, and an empty text means that the hook wasn't called.
void park_recorder(void* data, mox_selector* selector) {
  static_cast<run_hooks*>(data)->parked += selector ? "S" : "-";
}

// Gives the same hooks object to the allocator and to the parking hook, so one struct tells the
// whole story of a run. The answer is returned by value, but what it points to may lie in the
// arena of hooks.
mox_select_answer run_with_hooks(const mox_doc* doc, const char* text, int mode, const std::vector<int32_t>& ids,
                                 uint64_t limit, run_hooks* hooks) {
  mox_select_request request = select_request(doc, text, std::strlen(text), mode, ids.data(), ids.size(), limit);
  request.park = park_recorder;
  request.park_data = hooks;
  mox_select_answer answer;
  mox_select_run(&request, refusing_alloc, hooks, &answer);
  return answer;
}

// The error part is added just when the answer records one. Running out of work changes the status
// alone and gives "work (1)", while a compile fault or a refused block adds its position and
// message. The number in brackets is how many answers came back.
std::string answer_text(const mox_select_answer& answer) {
  std::string text = mox_selector_status_name(answer.status);
  if (answer.error.code != MOX_SEL_OK)
    text += " at " + std::to_string(answer.error.position) + ": " + (answer.error.message ? answer.error.message : "");
  return text + " (" + std::to_string(answer.count) + ")";
}

// A compile fault reaches the answer as the compiler recorded it and nothing is parked; a
// selector that compiled is parked before the walks and taken back however the run ends; a
// refused block at any point is "out of memory" with nothing answered and nothing leaked.
void run_run_cases(tally* totals) {
  select_fixture parsed = parse_select_fixture(PAGE, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  // Named vectors because the tables hold pointers to them. inputs has three starts that aren't in
  // document order, which ALL has to handle differently from a single start.
  const std::vector<int32_t> root{0}, inputs{find_node(doc, "p1"), find_node(doc, "d1"), 0};
  struct run_case {
    const char* selector;
    int mode;
    const std::vector<int32_t>* ids;
    uint64_t limit;
    const char* expected;  // the answer, then the parking hook's calls
  };
  // A compile fault leaves the text with a trailing space, since the parking part after it is
  // empty. The per-start modes report as many answers as there are starts, even if one is missing
  // or the work ran out: FIRST under a limit of 1 gives "work (1)". ALL reports what it has found,
  // which is 0 for li:last-child after 3 units.
  const run_case cases[] = {
      {"a >", MOX_SELECT_ALL, &root, 0, "syntax at 3: expected a selector after a combinator (0) "},
      {":hover-x", MOX_SELECT_MATCHES, &inputs, 0, "unsupported at 0: this pseudo-class is not supported (0) "},
      {"p:nth-child(2)", MOX_SELECT_ALL, &root, 0, "ok (1) S-"},
      {"p", MOX_SELECT_FIRST, &inputs, 0, "ok (3) S-"},
      {"p", MOX_SELECT_MATCHES, &inputs, 0, "ok (3) S-"},
      {"p", MOX_SELECT_CLOSEST, &root, 0, "ok (1) S-"},
      {"p", MOX_SELECT_FIRST, &root, 1, "work (1) S-"},
      {"li:last-child", MOX_SELECT_ALL, &root, 3, "work (0) S-"},
      {"p", MOX_SELECT_MATCHES, &root, 1, "ok (1) S-"},
  };
  for (const run_case& test : cases) {
    run_hooks hooks;
    mox_select_answer answer = run_with_hooks(doc, test.selector, test.mode, *test.ids, test.limit, &hooks);
    record(totals, SUITE, std::string("run ") + test.selector + " mode " + std::to_string(test.mode),
           compare(answer_text(answer) + " " + hooks.parked, test.expected));
  }
  // ALL with positions takes three position arrays and then, from one start, the list its
  // matches are collected in, or from several starts a mark per node and the answer; FIRST
  // without positions takes one (the answer).
  struct refused_case {
    // The expected text here is the one for a refusal; the same question is asked with the refusal
    // at each block in turn.
    run_case run;
    // The exact number of blocks an undisturbed run asks for. It has to be updated when the engine
    // allocates differently, as the loop below fails for a number too high or too low.
    uint64_t blocks;
  };
  const refused_case refused[] = {
      {{"li:nth-child(odd)", MOX_SELECT_ALL, &root, 0, "no_memory at 0: out of memory (0) S-"}, 4},
      {{"li:nth-child(odd)", MOX_SELECT_ALL, &inputs, 0, "no_memory at 0: out of memory (0) S-"}, 5},
      {{"p", MOX_SELECT_FIRST, &inputs, 0, "no_memory at 0: out of memory (0) S-"}, 1},
  };
  for (const refused_case& refusal : refused) {
    const run_case& test = refusal.run;
    const uint64_t blocks = refusal.blocks;
    // Goes one past the last block on purpose. If the run asked for fewer blocks than listed,
    // refusing the last one would have no effect and the expected failure wouldn't come. If it
    // asked for more, the final round would still hit a block and fail where success is wanted.
    for (uint64_t refuse_at = 1; refuse_at <= blocks + 1; refuse_at++) {
      run_hooks hooks;
      // Set on fresh hooks, so the count starts from zero and a refusal doesn't carry over into
      // the next round.
      hooks.refuse_at = refuse_at;
      mox_select_answer answer = run_with_hooks(doc, test.selector, test.mode, *test.ids, test.limit, &hooks);
      std::string got = answer_text(answer) + " " + hooks.parked;
      const char* fault = nullptr;
      if (refuse_at <= blocks)
        fault = compare(got, test.expected);
      else if (answer.status != MOX_SEL_OK)
        fault = "refused with every block granted";
      record(totals, SUITE, std::string("run ") + test.selector + " refusing block " + std::to_string(refuse_at),
             fault);
    }
  }
  mox_doc_free(parsed.doc);
}

// What the index lists and what the walks skip: a token twice in one class attribute, tabs
// between tokens, an id on two elements, template contents (skipped from above, walked from a
// start inside them), a name written with capitals (left to the walk), and lists of several
// selectors whose first matches come from different lists.
const char* const INDEX_PAGE =
    "<!DOCTYPE html><html id=top><body id=body><div id=d class='a  a\tb'><p id=p1 class='b c'></p><p id=p2 class=c></p>"
    "<template id=tp><p id=tp1 class=c></p><div id=tp2><p id=tp3 class=c></p></div></template>"
    "<svg id=sv><foreignObject id=fo class=c><p id=p3 class=c></p></foreignObject></svg>"
    "<a id=twin></a><b id=twin></b></div></body></html>";

// The lists must give the same answers as the walk, so these rows go through the same two passes
// as the other pages. Duplicates are the main trap: class "a  a b" on d names a twice and must
// yield d once, while an id on two elements must yield both.
std::vector<match_case> index_page_cases() {
  const int ALL = MOX_SELECT_ALL, FIRST = MOX_SELECT_FIRST;
  // With several selectors FIRST has to take the earliest node over all their lists: for "#p2, .b"
  // the root gives d and d gives p1, both before p2. Template contents depend on the start: .c
  // from tp2 finds tp3, from tp it finds nothing. "#d *" from tp2 finds nothing either, since the
  // climb to d would have to leave the template.
  return {
      {".a", ALL, "root", "d"},
      {".b", ALL, "root", "d p1"},
      {".c", ALL, "root", "p1 p2 fo p3"},
      {".c", ALL, "tp2", "tp3"},
      {".c", FIRST, "tp2 tp p1 sv", "tp3 - - fo"},
      {"p", ALL, "tp", ""},
      {"#twin", ALL, "root", "twin twin"},
      {"#nothing, .nothing, nothing", ALL, "root", ""},
      {"foreignObject", ALL, "root", "fo"},
      {"div p.c, svg .c", ALL, "root", "p1 p2 fo p3"},
      {"p.x, #p2", ALL, "d", "p2"},
      {"#p2, .b", FIRST, "root d", "d p1"},
      {"#p3, p.c", FIRST, "root sv", "p1 p3"},
      {"p:not(.c) ~ b, a + b", ALL, "root", "twin"},
      {"[class~=c], [id=p1]", ALL, "root", "p1 p2 fo p3"},
      {"[class~='b c'], [class~=''], [id=''], [id=P1]", ALL, "root", ""},
      {"[class~=C i], [CLASS~=a], [id=p2 s]", ALL, "root", "d p1 p2 fo p3"},
      {"[class~=a] p, [id=sv] > * > .c", ALL, "root", "p1 p2 p3"},
      // walks kept below the elements a compound left of a descendant or child combinator names
      {"[class~=a] *", ALL, "root", "p1 p2 tp sv fo p3 twin twin"},
      {"#tp2 *, svg *", ALL, "root", "fo p3"},
      {"div > *", ALL, "tp2 root tp", "p1 p2 tp tp3 sv twin twin"},
      {"div > *", FIRST, "tp2 root tp sv", "tp3 p1 - -"},
      {"svg > * > *", FIRST, "root fo p3", "p3 p3 -"},
      // "A B" tests B alone below the outermost elements matching all of A, but never from a
      // start inside template contents, whose climbs stop below the template
      {"#d *", ALL, "root", "p1 p2 tp sv fo p3 twin twin"},
      {"#d *, #nothing", ALL, "tp2", ""},
      {"#d *", ALL, "tp2 p1", ""},
      {"div.a p", ALL, "root", "p1 p2 p3"},
      {"section.a *, p.c *", ALL, "root", ""},
      {"div.b *", FIRST, "root sv", "p1 fo"},
      {"#d p.c, #body .b", ALL, "root", "d p1 p2 p3"},
      {"#d .c", ALL, "tp2 fo", "p3"},
      {"#d .c", FIRST, "tp2 root", "- p1"},
      // states belong to HTML elements alone: SVG elements are neither read-only nor read-write
      {":read-only", ALL, "root", "top head body d p1 p2 tp p3 twin twin"},
  };
}

// The small tables come first and the large documents last, so a basic fault is reported before
// the slow part. run_uncached_cases relies on run_match_cases having been given the same page and
// table, because it passes over selectors that don't compile and pages that don't parse. A new
// runner has to be added here to take part. The paths aren't used, as all the pages are in the
// code.
void run_select_suite(tally* totals, const suite_paths&) {
  run_compile_cases(totals);
  run_pool_ceiling_cases(totals);
  run_match_cases(totals, "page", PAGE, nullptr, page_cases());
  run_match_cases(totals, "fragment", FRAGMENT, "body", fragment_cases());
  run_match_cases(totals, "sibling climb", SIBLING_CLIMB, nullptr, {{"a ~ b c", MOX_SELECT_ALL, "root", "c"}});
  run_match_cases(totals, "states", STATES_PAGE, nullptr, states_page_cases());
  run_match_cases(totals, "has", HAS_PAGE, nullptr, has_page_cases());
  run_match_cases(totals, "language", LANGUAGE_PAGE, nullptr, language_page_cases());
  run_match_cases(totals, "fragment states", FRAGMENT, "body", fragment_state_cases());
  run_match_cases(totals, "index", INDEX_PAGE, nullptr, index_page_cases());
  run_budget_cases(totals);
  run_uncached_cases(totals, "states", STATES_PAGE, states_page_cases());
  run_uncached_cases(totals, "has", HAS_PAGE, has_page_cases());
  run_work_limit_cases(totals);
  run_outermost_cases(totals);
  run_interrupt_cadence(totals);
  run_wide_positions(totals);
  run_run_cases(totals);
  run_pathological_selections(totals);
}

// The initialiser does the work: it runs before main and enters the suite under its name. The
// value just gives the call a place at namespace scope.
const bool registered = register_suite(SUITE, run_select_suite);

}  // namespace
