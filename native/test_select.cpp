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

const char* const SUITE = "select";

thread_local std::string fault_text;

const char* mismatch(const std::string& got, const std::string& wanted) {
  fault_text = "got '" + got + "', wanted '" + wanted + "'";
  return fault_text.c_str();
}

const char* compare(const std::string& got, const std::string& wanted) {
  return got == wanted ? nullptr : mismatch(got, wanted);
}

// ---- compiled selectors as text ----

const char* const combinator_text[] = {"", " ", " > ", " + ", " ~ "};
const char* const operator_text[] = {"", "=", "~=", "|=", "^=", "$=", "*="};
const char* const attr_ns_text[] = {"", "xlink|", "xml|", "xmlns|"};
const char* const plain_kind_text[] = {
    "", "", "", "", "", ":scope", ":root", ":empty", ":first-child", ":last-child", ":only-child"};

std::string describe_compound(const mox_selector* selector, uint32_t index) {
  const sel_compound& compound = selector->compounds[index];
  std::string text;
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    const sel_simple& simple = selector->simples[compound.first_simple + i];
    const char* name = selector->pool + simple.name;
    const char* value = selector->pool + simple.value;
    switch (simple.kind) {
      case SEL_TYPE: text += std::strcmp(name, value) == 0 ? name : std::string(name) + "/" + value; break;
      case SEL_UNIVERSAL: text += "*"; break;
      case SEL_ID: text += std::string("#") + name; break;
      case SEL_CLASS: text += std::string(".") + name; break;
      case SEL_ATTR:
        text += std::string("[") + attr_ns_text[simple.attr_ns] + name;
        if (simple.op != SEL_ATTR_EXISTS) text += std::string(operator_text[simple.op]) + "'" + value + "'";
        if (simple.case_flag) text += simple.case_flag == SEL_CASE_INSENSITIVE ? " i" : " s";
        text += "]";
        break;
      case SEL_NTH_CHILD:
      case SEL_NTH_OF_TYPE:
        text += simple.kind == SEL_NTH_CHILD ? ":nth-child(" : ":nth-of-type(";
        text += std::to_string(simple.a) + "," + std::to_string(simple.b) + ")";
        break;
      case SEL_NOT: text += ":not(" + describe_compound(selector, simple.argument) + ")"; break;
      default: text += plain_kind_text[simple.kind]; break;
    }
  }
  return text;
}

// Complex selectors joined by ", ", then the flags that are set.
std::string describe(const mox_selector* selector) {
  std::string text;
  for (uint64_t c = 0; c < selector->n_complexes; c++) {
    const sel_complex& complex = selector->complexes[c];
    if (c > 0) text += ", ";
    for (uint32_t k = 0; k < complex.n_compounds; k++) {
      uint32_t index = complex.first_compound + k;
      text += combinator_text[selector->compounds[index].combinator] + describe_compound(selector, index);
    }
  }
  if (selector->needs_positions) text += " {positions}";
  if (selector->scopes_subject) text += " {scope}";
  return text;
}

// ---- compile cases ----

struct compile_case {
  std::string text;
  unsigned code;
  uint64_t position;
  std::string expected;  // the description on success, else the message
};

std::string bytes(const char* text, size_t length) { return std::string(text, length); }
std::string nested_not(size_t depth) { return repeated(":not(", depth) + "p" + repeated(")", depth); }
std::string compounds(size_t count) {
  std::string text = "a";
  for (size_t i = 1; i < count; i++) text += " a";
  return text;
}

const char* const NS_MSG = "namespace prefixes are not supported";
const char* const PSEUDO_CLASS_MSG = "this pseudo-class is not supported";
const char* const PSEUDO_ELEMENT_MSG = "pseudo-elements are not supported";
const char* const ANB_MSG = "malformed an+b";
const char* const OF_MSG = "the \"of S\" form of :nth-child() is not supported";
const char* const UNEXPECTED_MSG = "unexpected character";
const char* const BRACKET_MSG = "expected ]";

std::vector<compile_case> compile_cases() {
  const unsigned OK = MOX_SEL_OK, SYN = MOX_SEL_SYNTAX, UNS = MOX_SEL_UNSUPPORTED, BIG = MOX_SEL_TOO_COMPLEX;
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
      {":hover", UNS, 0, PSEUDO_CLASS_MSG},
      {"a:is(p)", UNS, 1, PSEUDO_CLASS_MSG},
      {":nth-last-child(1)", UNS, 0, PSEUDO_CLASS_MSG},
      {":not", UNS, 0, PSEUDO_CLASS_MSG},
      {":nth-child", UNS, 0, PSEUDO_CLASS_MSG},
      {"::before", UNS, 0, PSEUDO_ELEMENT_MSG},
      {":before", UNS, 0, PSEUDO_ELEMENT_MSG},
      {"p:First-Letter", UNS, 1, PSEUDO_ELEMENT_MSG},
      {":has(p)", UNS, 0, ":has() is not supported"},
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
      {":nth-child(2n+1 of p)", UNS, 16, OF_MSG},
      {":nth-of-type(even of p)", UNS, 18, OF_MSG},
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
      {":not(.a .b)", UNS, 8, ":not() takes one compound selector, without combinators"},
      {":not(.a>.b)", UNS, 7, ":not() takes one compound selector, without combinators"},
      {":not(.a", UNS, 7, ":not() takes one compound selector, without combinators"},
      {":not(.a, .b)", UNS, 7, "a selector list in :not() is not supported"},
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

void run_compile_cases(tally* totals) {
  for (const compile_case& test : compile_cases()) {
    mox_selector* selector = nullptr;
    mox_selector_error error;
    unsigned code = mox_selector_compile(test.text.data(), test.text.size(), &selector, &error);
    std::string got;
    if (code == MOX_SEL_OK)
      got = selector ? describe(selector) : "(no selector)";
    else
      got = std::string(mox_selector_status_name(code)) + " at " + std::to_string(error.position) + ": " +
            (error.message ? error.message : "(none)") + (selector ? " (and a selector)" : "") +
            (error.code != code ? " (recorded code differs)" : "");
    std::string wanted = test.code == MOX_SEL_OK ? test.expected
                                                 : std::string(mox_selector_status_name(test.code)) + " at " +
                                                       std::to_string(test.position) + ": " + test.expected;
    record(totals, SUITE, "compile " + test.text.substr(0, 40), compare(got, wanted));
    mox_selector_free(selector);
  }
}

// Offsets are checked wherever a string starts, the lowered copy of a type name and the name
// after an attribute-namespace prefix included: past the ceiling the compile fails whole.
struct pool_case {
  const char* text;
  uint64_t ceiling;
  bool fits;
};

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
    unsigned code = mox_selector_compile_bounded(test.text, std::strlen(test.text), test.ceiling, &selector, &error);
    const char* fault = nullptr;
    if (test.fits && code != MOX_SEL_OK) fault = "refused under a ceiling it fits";
    if (!test.fits && (code != MOX_SEL_NO_MEMORY || selector || std::strcmp(error.message, "selector too large") != 0))
      fault = "not refused as too large";
    record(totals, SUITE, std::string("pool ceiling ") + test.text + " " + std::to_string(test.ceiling), fault);
    mox_selector_free(selector);
  }
}

// ---- documents ----

const char* id_of(const mox_doc* doc, uint32_t node) {
  return doc->nodes[node].kind == MOX_KIND_ELEMENT ? mox_attr_value(doc, int32_t(node), "id") : nullptr;
}

// An element by its id attribute; "root" is node 0, "NA" is R's NA, "x/t" the first child of x.
int32_t find_node(const mox_doc* doc, const std::string& label) {
  if (label == "root") return 0;
  if (label == "NA") return std::numeric_limits<int32_t>::min();
  std::string id = label;
  bool first_child = false;
  if (id.size() > 2 && id.compare(id.size() - 2, 2, "/t") == 0) {
    id.resize(id.size() - 2);
    first_child = true;
  }
  for (uint32_t node = 0; node < doc->n_nodes; node++) {
    const char* found = id_of(doc, node);
    if (found && id == found) return first_child ? doc->nodes[node].first_child : int32_t(node);
  }
  return -2;
}

std::string label_of(const mox_doc* doc, int32_t node) {
  if (node < 0) return "-";
  if (const char* id = id_of(doc, uint32_t(node))) return id;
  const mox_node* n = &doc->nodes[node];
  if (n->kind == MOX_KIND_ELEMENT) return mox_doc_str(doc, n->name);
  return node == 0 ? "root" : "#" + std::to_string(node);
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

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

const char* const FRAGMENT = "<p id=f1><b id=f2></b></p><p id=f3></p>";

struct match_case {
  const char* selector;
  int mode;
  const char* starts;
  const char* expected;
};

std::vector<match_case> page_cases() {
  const int ALL = MOX_SELECT_ALL, FIRST = MOX_SELECT_FIRST, CLOSEST = MOX_SELECT_CLOSEST, MATCHES = MOX_SELECT_MATCHES;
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

// ‘a ~ b c’: the "~" fails at the nearer b and the descendant combinator climbs to a farther b
// that has an earlier a.
const char* const SIBLING_CLIMB = "<a></a><b id=far><b id=near><c id=c></c></b></b>";

std::vector<match_case> fragment_cases() {
  return {
      {":scope", MOX_SELECT_ALL, "root", ""}, {":root", MOX_SELECT_ALL, "root", ""},
      {"p", MOX_SELECT_ALL, "root", "f1 f3"}, {"p:first-child", MOX_SELECT_ALL, "root", "f1"},
      {"p b", MOX_SELECT_ALL, "root", "f2"},
  };
}

void run_match_cases(tally* totals, const char* name, const std::string& html, const char* fragment_context,
                     const std::vector<match_case>& cases) {
  select_fixture parsed = parse_select_fixture(html, fragment_context);
  record(totals, SUITE, std::string("parse ") + name, parsed.fault);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  for (const match_case& test : cases) {
    std::vector<int32_t> ids;
    const char* fault = nullptr;
    for (const std::string& label : words(test.starts)) {
      ids.push_back(find_node(doc, label));
      if (ids.back() == -2) fault = "a start label names nothing";
    }
    std::string got;
    if (!fault) {
      selection run = run_selection(doc, test.selector, test.mode, ids, 0);
      if (run.compile_code != MOX_SEL_OK)
        fault = "the selector did not compile";
      else if (run.aborted)
        fault = "aborted without a limit";
      else
        fault = compare(describe_found(doc, test.mode, run.found), test.expected);
    }
    record(totals, SUITE,
           std::string(name) + " " + test.selector + " mode " + std::to_string(test.mode) + " from " + test.starts,
           fault);
  }
  mox_doc_free(parsed.doc);
}

// ---- the work budget ----

struct budget_case {
  const char* selector;
  int mode;
  const char* starts;
  uint64_t limit;
  bool aborted;
  const char* expected;  // the answer when not aborted
};

void run_budget_cases(tally* totals) {
  select_fixture parsed = parse_select_fixture(PAGE, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  const budget_case cases[] = {
      // exactly one compound test runs under a limit of 1
      {"p", MOX_SELECT_MATCHES, "p1", 1, false, "1"},
      {"p", MOX_SELECT_ALL, "d1", 1, true, ""},
      {"div p", MOX_SELECT_MATCHES, "p1", 1, true, ""},
      {"div p", MOX_SELECT_MATCHES, "p1", 2, false, "1"},
      {"div p", MOX_SELECT_ALL, "root", 1, true, ""},
      {"div p", MOX_SELECT_ALL, "root", 0, false, "p1 p2 p3"},
      // the budget running out inside :not leaves the answer unknown, never a match
      {"p:not(.x)", MOX_SELECT_MATCHES, "p1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_ALL, "p1 d1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_FIRST, "d1", 1, true, ""},
      {"p:not(.x)", MOX_SELECT_CLOSEST, "p1", 1, true, ""},
      {"p:not(:not(:not(.x)))", MOX_SELECT_MATCHES, "p1", 3, true, ""},
      {"p:not(:not(:not(.x)))", MOX_SELECT_MATCHES, "p1", 4, false, "1"},
      {"p:not(.x)", MOX_SELECT_MATCHES, "p1", 2, false, "1"},
  };
  for (const budget_case& test : cases) {
    std::vector<int32_t> ids;
    for (const std::string& label : words(test.starts)) ids.push_back(find_node(doc, label));
    selection run = run_selection(doc, test.selector, test.mode, ids, test.limit);
    const char* fault = nullptr;
    if (run.aborted != test.aborted) {
      fault = test.aborted ? "not aborted" : "aborted";
    } else if (run.aborted) {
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

void run_work_limit_cases(tally* totals) {
  struct limit_case {
    double budget;
    uint64_t limit;
  };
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
    record(totals, SUITE, "work limit of " + std::to_string(test.budget),
           compare(std::to_string(got), std::to_string(test.limit)));
  }
  const int modes[][2] = {{0, MOX_SELECT_ALL},     {1, MOX_SELECT_FIRST},   {2, MOX_SELECT_MATCHES},
                          {3, MOX_SELECT_CLOSEST}, {7, MOX_SELECT_MATCHES}, {-1, MOX_SELECT_MATCHES}};
  for (const auto& mode : modes)
    record(totals, SUITE, "mode " + std::to_string(mode[0]),
           compare(std::to_string(mox_select_mode(mode[0])), std::to_string(mode[1])));
}

// ---- outermost ----

void run_outermost_cases(tally* totals) {
  select_fixture parsed = parse_select_fixture(PAGE, nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  struct outermost_case {
    const char* ids;
    const char* expected;
  };
  const outermost_case cases[] = {
      {"d1 p1 sec", "d1 sec"}, {"p1 p1", "p1"},     {"NA d1 NA b1 NA", "d1"}, {"", ""},
      {"sec d1 p1", "sec"},    {"root d1", "root"},
  };
  for (const outermost_case& test : cases) {
    std::vector<int32_t> ids;
    for (const std::string& label : words(test.ids)) ids.push_back(find_node(doc, label));
    std::vector<int32_t> kept(ids.size());
    kept.resize(mox_select_outermost(doc, ids.data(), ids.size(), kept.data()));
    std::string got = describe_found(doc, MOX_SELECT_ALL, kept);
    record(totals, SUITE, std::string("outermost ") + test.ids, compare(got, test.expected));
  }
  mox_doc_free(parsed.doc);
}

// ---- pathological selectors and documents ----

std::string shortened(const std::string& text) { return text.size() > 40 ? text.substr(0, 37) + "..." : text; }

void run_pathological_selections(tally* totals) {
  select_fixture fixture{nullptr, nullptr};
  const pathological_selection* built = nullptr;
  for (const pathological_selection& test : pathological_selections()) {
    const std::string name = std::to_string(test.size) + " " + test.name + ", " + shortened(test.selector) +
                             " in mode " + std::to_string(test.mode);
    if (!built || built->build != test.build || built->size != test.size) {
      mox_doc_free(fixture.doc);
      built = &test;
      fixture = test.build(test.size);
      record(totals, SUITE, "pathological document: " + name, fixture.fault);
    }
    if (!fixture.doc) continue;
    const mox_doc* doc = fixture.doc;
    auto started = std::chrono::steady_clock::now();
    selection run = run_selection(doc, test.selector, test.mode, pathological_inputs(test, doc), test.limit);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    uint64_t count = 0;
    for (int32_t found : run.found) count += found >= 0 ? 1 : 0;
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

// The walks call the interrupt callback once per 16384 visited elements.
void run_interrupt_cadence(tally* totals) {
  select_fixture parsed = parse_select_fixture(repeated("<i></i>", 40000), nullptr);
  if (!parsed.doc) return;
  selection run = run_selection(parsed.doc, "b", MOX_SELECT_ALL, {0}, 0);
  uint64_t elements = 40000 + 3;  // with html, head and body
  record(totals, SUITE, "interrupt cadence",
         compare(std::to_string(run.interrupts), std::to_string(elements / MOX_SELECT_CHECK_EVERY)));
  mox_doc_free(parsed.doc);
}

// Positions near the top of the 32-bit range, which no test document reaches, put in by hand:
// p - b must not overflow.
void run_wide_positions(tally* totals) {
  select_fixture parsed = parse_select_fixture("<p id=x></p>", nullptr);
  if (!parsed.doc) return;
  const mox_doc* doc = parsed.doc;
  const int32_t node = find_node(doc, "x");
  std::vector<int32_t> positions(doc->n_nodes, 0), child_counts(doc->n_nodes, 0);
  positions[node] = 2000000000;
  child_counts[doc->nodes[node].parent] = 2000000000;
  struct wide_case {
    const char* selector;
    int matches;
  };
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
  select_arena arena;
  uint64_t blocks = 0;
  uint64_t refuse_at = 0;
  std::string parked;
};

void* refusing_alloc(void* data, size_t size) {
  run_hooks* hooks = static_cast<run_hooks*>(data);
  if (++hooks->blocks == hooks->refuse_at) return nullptr;
  return select_arena_alloc(&hooks->arena, size);
}

void park_recorder(void* data, mox_selector* selector) {
  static_cast<run_hooks*>(data)->parked += selector ? "S" : "-";
}

mox_select_answer run_with_hooks(const mox_doc* doc, const char* text, int mode, const std::vector<int32_t>& ids,
                                 uint64_t limit, run_hooks* hooks) {
  mox_select_request request = select_request(doc, text, std::strlen(text), mode, ids.data(), ids.size(), limit);
  request.park = park_recorder;
  request.park_data = hooks;
  mox_select_answer answer;
  mox_select_run(&request, refusing_alloc, hooks, &answer);
  return answer;
}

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
  const std::vector<int32_t> root{0}, inputs{find_node(doc, "p1"), find_node(doc, "d1"), 0};
  struct run_case {
    const char* selector;
    int mode;
    const std::vector<int32_t>* ids;
    uint64_t limit;
    const char* expected;  // the answer, then the parking hook's calls
  };
  const run_case cases[] = {
      {"a >", MOX_SELECT_ALL, &root, 0, "syntax at 3: expected a selector after a combinator (0) "},
      {":hover", MOX_SELECT_MATCHES, &inputs, 0, "unsupported at 0: this pseudo-class is not supported (0) "},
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
  // ALL with positions takes five blocks (three position arrays, the marks, the answer), FIRST
  // without them one (the answer).
  const run_case refused[] = {
      {"li:nth-child(odd)", MOX_SELECT_ALL, &root, 0, "no_memory at 0: out of memory (0) S-"},
      {"p", MOX_SELECT_FIRST, &inputs, 0, "no_memory at 0: out of memory (0) S-"},
  };
  for (const run_case& test : refused) {
    const uint64_t blocks = mox_select_mode(test.mode) == MOX_SELECT_ALL ? 5 : 1;
    for (uint64_t refuse_at = 1; refuse_at <= blocks + 1; refuse_at++) {
      run_hooks hooks;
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

void run_select_suite(tally* totals, const suite_paths&) {
  run_compile_cases(totals);
  run_pool_ceiling_cases(totals);
  run_match_cases(totals, "page", PAGE, nullptr, page_cases());
  run_match_cases(totals, "fragment", FRAGMENT, "body", fragment_cases());
  run_match_cases(totals, "sibling climb", SIBLING_CLIMB, nullptr, {{"a ~ b c", MOX_SELECT_ALL, "root", "c"}});
  run_budget_cases(totals);
  run_work_limit_cases(totals);
  run_outermost_cases(totals);
  run_interrupt_cadence(totals);
  run_wide_positions(totals);
  run_run_cases(totals);
  run_pathological_selections(totals);
}

const bool registered = register_suite(SUITE, run_select_suite);

}  // namespace
