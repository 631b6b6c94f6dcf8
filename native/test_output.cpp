// The output engines: suites "text", "serialize", "round-trip", "table" and "clean".
#include "support/output_support.h"
#include "support/parse_outcome.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A node of a fixture: "" is the root, "p" the first element named p, "p 2" the second,
// "p/" the first child of the first p.
int32_t find_node(const mox_doc* doc, const std::string& target) {
  // The empty name is settled before anything else because name.back() below needs at least one
  // character.
  if (target.empty()) return 0;
  std::string name = target;
  bool child = false;
  int nth = 1;
  // The slash comes off before the space is looked for, so "p 2/" reads as the first child of the
  // second p. With the slash left on, the name "p/" would match no element.
  if (name.back() == '/') {
    child = true;
    name.pop_back();
  }
  size_t space = name.find(' ');
  if (space != std::string::npos) {
    // The count starts at 1. A number that atoi reads as 0 goes to -1 at the first match and so
    // finds nothing, which the caller sees as a missing node.
    nth = std::atoi(name.c_str() + space + 1);
    name = name.substr(0, space);
  }
  // The scan starts at node 1, so the root is reachable through the empty target but not by name.
  // This matters for fragments, where node 0 stands for the context.
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    // The order of the tests matters: --nth comes last, so nth drops just for elements with the
    // right name. For "p 2" the first p takes it from 2 to 1 and the second takes it to 0, which
    // is the match.
    if (node->kind == MOX_KIND_ELEMENT && name == mox_doc_str(doc, node->name) && --nth == 0)
      return child ? node->first_child : int32_t(id);
  }
  return -1;
}

// Parses a fixture and finds its target, or records why not.
mox_doc* fixture(tally* totals, const char* suite, const std::string& name, const std::string& html,
                 const std::string& context, const std::string& target, int32_t* node) {
  // A non-null result belongs to the caller, who must free it with mox_doc_free. On null the
  // failure is already recorded and nothing is left to free, so callers simply go on to their next
  // case.
  std::string fault;
  mox_doc* doc = parse_checked(html, context, true, &fault);
  if (!doc) {
    record(totals, suite, name, fault.c_str());
    return nullptr;
  }
  *node = find_node(doc, target);
  // This catches both a name that was not found and a "p/" target whose element has a negative
  // first_child, so callers can use the node as an index without checking it again.
  if (*node < 0) {
    record(totals, suite, name, "the fixture has no such node");
    mox_doc_free(doc);
    return nullptr;
  }
  return doc;
}

// Compares a result with what was expected, showing both on a mismatch.
void expect(tally* totals, const char* suite, const std::string& name, const std::string& got,
            const std::string& expected) {
  // The message is built even for a match and kept in a local, because record is handed a bare
  // pointer into it. A null pointer is how a pass is reported.
  std::string fault = "got '" + got + "', expected '" + expected + "'";
  record(totals, suite, name, got == expected ? nullptr : fault.c_str());
}

// Every page of the benchmark corpus parsed as a document and handed to visit(name, doc,
// limits); false when there is no corpus.
template <typename Visit>
bool for_each_corpus_page(tally* totals, const char* suite, const suite_paths& paths, Visit visit) {
  // The document is lent to visit: it is freed as soon as visit returns, so a visitor must copy
  // whatever it wants to keep. The limits are passed along so that a visitor can parse again under
  // the same ones.
  std::vector<std::string> files;
  if (!paths.corpus_dir.empty() && is_directory(paths.corpus_dir)) collect_files(paths.corpus_dir, &files);
  // A missing or empty corpus is reported on stdout and not recorded as a failure, so the suites
  // still pass on a machine without it.
  if (files.empty()) {
    std::printf("%s: corpus pages: skipped: no corpus under '%s'\n", suite, paths.corpus_dir.c_str());
    return false;
  }
  const mox_parse_limits limits = fixture_limits("", true);
  for (const std::string& path : files) {
    std::string html, fault;
    // Once the corpus exists, a page that cannot be read or parsed counts as a failure of that
    // page, and the loop carries on with the next one.
    if (!read_whole_file(path, &html)) {
      record(totals, suite, path, "the page cannot be read");
      continue;
    }
    mox_doc* doc = parse_like(html, limits, &fault);
    if (!doc) {
      record(totals, suite, path, fault.c_str());
      continue;
    }
    // The corpus directory is cut off the front of the path, so the names in the results do not
    // depend on where the corpus is kept.
    visit(path.substr(paths.corpus_dir.size()), doc, limits);
    mox_doc_free(doc);
  }
  return true;
}

// With deep 0 the result holds the text directly in the node, with deep 1 also that of its
// descendants: "<p>a<b>b</b>c</p>" gives "ac" and "abc". The bytes are copied out by length before
// the buffer that owns them is freed.
std::string raw_text(const mox_doc* doc, int32_t node, int deep) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  mox_node_text(doc, node, deep, &buf);
  std::string out(buf.data, buf.len);
  mox_buf_free(&buf);
  return out;
}

std::string strings_beneath(const mox_doc* doc, int32_t node) {
  // A text node is its own one string, so it is answered here and does not enter the walk over
  // what lies beneath a node.
  if (doc->nodes[node].kind == MOX_KIND_TEXT) return mox_doc_str(doc, doc->nodes[node].text);
  // "(none)" keeps a hidden element apart from one that merely has no text: a script gives
  // "(none)" while an empty p gives "".
  if (mox_text_hidden_element(doc, node)) return "(none)";
  std::string out;
  // The walk is primed by passing the starting node as the current position. After that, each call
  // gets the last text node found and returns the next one beneath the same start, until -1.
  for (int32_t at = mox_text_strings_next(doc, node, node); at != -1; at = mox_text_strings_next(doc, node, at))
    out += std::string(out.empty() ? "" : "|") + mox_doc_str(doc, doc->nodes[at].text);
  return out;
}

// ---- raw text ----

void run_text_suite(tally* totals, const suite_paths&) {
  const char* suite = "text";
  struct text_case {
    const char* html;
    const char* target;
    const char* shallow;
    const char* deep;
    const char* strings;  // joined by "|"; "(none)" for a zero-length list
  };
  // The three columns differ on purpose. In the svg and math row the deep text is "skm", but the
  // strings are "s|m": the style inside svg is left out of the strings and the one inside math is
  // kept. Script text shows up in the deep text of the div around it but not in its strings, and
  // template contents appear in neither.
  static const text_case cases[] = {
      {"<p>a<b>b</b>c</p>", "p", "ac", "abc", "a|b|c"},
      {"<div>x<script>y</script>z</div>", "div", "xz", "xyz", "x|z"},
      {"<div>x<script>y</script>z</div>", "script", "y", "y", "(none)"},
      {"<div>a<template>t<b>u</b></template>b</div>", "div", "ab", "ab", "a|b"},
      {"<div>a<template>t<b>u</b></template>b</div>", "template", "", "", "(none)"},
      {"<div><!--note--></div>", "div/", "note", "note", ""},
      {"<div>s<svg><style>k</style></svg><math><style>m</style></math></div>", "div", "s", "skm", "s|m"},
      {"<p>one\n  two</p>", "p/", "one\n  two", "one\n  two", "one\n  two"},
      {"<p></p>", "p", "", "", ""},
  };
  for (const text_case& test : cases) {
    std::string name = std::string(test.html) + " at " + test.target;
    int32_t node;
    mox_doc* doc = fixture(totals, suite, name, test.html, "", test.target, &node);
    if (!doc) continue;
    expect(totals, suite, name + " shallow", raw_text(doc, node, 0), test.shallow);
    expect(totals, suite, name + " deep", raw_text(doc, node, 1), test.deep);
    expect(totals, suite, name + " strings", strings_beneath(doc, node), test.strings);
    mox_doc_free(doc);
  }
  // A doctype has no text: nothing is written (the R front end makes it NA).
  std::string fault;
  mox_doc* doc = parse_checked("<!DOCTYPE html><p>x", "", false, &fault);
  // Node 0 is the document itself, so the doctype, being the first thing in the input, is node 1.
  if (doc) expect(totals, suite, "a doctype writes nothing", raw_text(doc, 1, 1), "");
  mox_doc_free(doc);
}

// Initializing this constant is what hands the suite's name and function to register_suite. The
// bool itself is not read here, so removing it as unused would drop the suite.
const bool registered_text = register_suite("text", run_text_suite);

// ---- serializer ----

// A processing instruction cannot come from the parser; one is made from a comment.
const char* check_processing_instruction() {
  std::string fault;
  mox_doc* doc = parse_checked("<div><!--xml version?--><!--x--></div>", "div", true, &fault);
  if (!doc) return "the fixture did not parse";
  // From the root this goes to the div and then to its first comment; the second comment is that
  // node's next sibling. Changing the kind in place is fine because the document belongs to this
  // check alone.
  int32_t first = doc->nodes[doc->nodes[0].first_child].first_child;
  doc->nodes[first].kind = MOX_KIND_PI;
  doc->nodes[doc->nodes[first].next_sibling].kind = MOX_KIND_PI;
  std::string html = serialized(doc, 0, 0, 0);
  mox_doc_free(doc);
  // The first text already ends in '?' and must not get a second one, while the plain "x" must
  // gain one, so the two nodes cover both ways of closing an instruction.
  return html == "<div><?xml version?><?x?></div>" ? nullptr : "a processing instruction gained or lost a '?'";
}

void run_serialize_suite(tally* totals, const suite_paths&) {
  const char* suite = "serialize";
  struct serialize_case {
    const char* html;
    const char* context;  // "" for a document
    const char* target;
    int outer;
    int pretty;
    const char* expected;
  };
  // Several rows come in pairs. A quote is escaped in an attribute value but not in text. "a< b"
  // stays raw when the fragment's context is style, while the same text under a div is written
  // "a&lt; b". A div inside a pre keeps its blanks under pretty printing even when it is the node
  // asked for, so the serializer has to look at ancestors above its starting node. A blank text
  // node asked for by itself is still written.
  static const serialize_case cases[] = {
      {"<br>", "div", "br", 1, 0, "<br>"},
      {"<br>", "div", "br", 0, 0, ""},
      {"<svg><circle/></svg>", "div", "svg", 1, 0, "<svg><circle></circle></svg>"},
      {"<script>a<b&</script>", "div", "script", 1, 0, "<script>a<b&</script>"},
      {"<style>a<b</style>", "div", "style", 0, 0, "a<b"},
      {"<noscript>a&lt;b</noscript>", "div", "noscript", 0, 0, "a&lt;b"},
      {"<textarea>a&lt;b</textarea>", "div", "textarea", 0, 0, "a&lt;b"},
      {"<title>a&lt;b</title>", "div", "title", 0, 0, "a&lt;b"},
      {"a< b", "style", "", 0, 0, "a< b"},
      {"a&lt; b", "div", "", 0, 0, "a&lt; b"},
      {"<p title='\"&amp;&lt;'>\"&amp;&lt;</p>", "div", "p", 1, 0, "<p title=\"&quot;&amp;&lt;\">\"&amp;&lt;</p>"},
      {"<p title='&nbsp;'>&nbsp;</p>", "div", "p", 1, 0, "<p title=\"&nbsp;\">&nbsp;</p>"},
      {"<svg xmlns='http://www.w3.org/2000/svg' xlink:href='#a' xml:lang='en'></svg>", "div", "svg", 1, 0,
       "<svg xmlns=\"http://www.w3.org/2000/svg\" xlink:href=\"#a\" xml:lang=\"en\"></svg>"},
      {"<!--a<b-->", "div", "", 0, 0, "<!--a<b-->"},
      {"<!DOCTYPE html><p>x", "", "", 0, 0, "<!DOCTYPE html><html><head></head><body><p>x</p></body></html>"},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'a\"b'>", "", "", 0, 0,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" 'a\"b'><html><head></head><body></body></html>"},
      {"<p></p>", "div", "p", 0, 0, ""},
      // C0 controls and noncharacters are written as references; C1 controls stay raw, since a
      // reference to one reads as a windows-1252 character.
      {"a&#13;b&#1;c&#x81;d&#xFFFE;e", "div", "", 0, 0, "a&#xD;b&#x1;c\u0081d&#xFFFE;e"},
      {"&#x92;a", "div", "", 0, 0, "\u2019a"},
      {"\u0092a", "div", "", 0, 0, "\u0092a"},
      // Pretty printing.
      {"<div> <p>a</p> <p>b</p> </div>", "body", "div", 1, 1, "<div>\n  <p>a</p>\n  <p>b</p>\n</div>"},
      {"<div>x <b>y</b> z</div>", "body", "div", 1, 1, "<div>x <b>y</b> z</div>"},
      {"<p>a</p><!--c-->", "div", "", 0, 1, "<p>a</p>\n<!--c-->"},
      {"<pre> a\n <b> b </b>\n</pre>", "div", "pre", 1, 1, "<pre> a\n <b> b </b>\n</pre>"},
      {"<div><pre>x<div> <p>y</p> </div></pre></div>", "body", "div", 1, 1,
       "<div>\n  <pre>x<div> <p>y</p> </div></pre>\n</div>"},
      {"<pre>x<div> <p>y</p> </div></pre>", "body", "div", 1, 1, "<div> <p>y</p> </div>"},
      {"<pre>x<div> <p>y</p> </div></pre>", "body", "div", 0, 1, " <p>y</p> "},
      {"<pre>x<p>y</p></pre>", "body", "pre", 1, 1, "<pre>x<p>y</p></pre>"},
      {" <p>a</p>", "div", "", 0, 1, "<p>a</p>"},
      {"<div> <p>a</p></div>", "body", "div/", 1, 1, " "},
      // A leading newline is doubled so that a parser, which drops one, keeps the other.
      {"<pre>\n\nx</pre>", "div", "pre", 1, 0, "<pre>\n\nx</pre>"},
      {"<textarea>\n\nx</textarea>", "div", "textarea", 1, 1, "<textarea>\n\nx</textarea>"},
      {"<listing>\n\nx</listing>", "div", "listing", 0, 0, "\nx"},
      // Text inside a script, asked for alone, is still raw text.
      {"<script>a<b</script>", "div", "script/", 1, 0, "a<b"},
      // After a plaintext start tag a parser reads everything as text: nothing more is written.
      {"<p>a<plaintext>b</p>", "", "", 0, 0, "<html><head></head><body><p>a</p><plaintext>b</p>"},
  };
  for (const serialize_case& test : cases) {
    std::string name = std::string(test.html) + " in " + (*test.context ? test.context : "a document") + " at '" +
                       test.target + "'" + (test.outer ? " outer" : " inner") + (test.pretty ? " pretty" : "");
    int32_t node;
    mox_doc* doc = fixture(totals, suite, name, test.html, test.context, test.target, &node);
    if (!doc) continue;
    expect(totals, suite, name, serialized(doc, node, test.outer, test.pretty), test.expected);
    mox_doc_free(doc);
  }
  record(totals, suite, "processing instructions", check_processing_instruction());

  // Pretty output past a buffer's cap is counted before anything is built.
  {
    std::string fault;
    std::string html;
    // Pretty printing indents by two spaces a level, so 300 nested divs give an output far longer
    // than their tags, most of it indentation.
    for (int i = 0; i < 300; i++) html += "<div>";
    mox_doc* deep = parse_checked(html + "x", "body", false, &fault);
    if (deep) {
      // The uncapped result gives the exact length that both caps below are set from, and the text
      // the second one is compared with.
      const std::string whole = serialized(deep, 0, 0, 1);
      mox_buf buf;
      mox_buf_init(&buf, nullptr, nullptr);
      // One byte short is the smallest overrun there is. The cap is set after mox_buf_init, on a
      // buffer that is otherwise fresh.
      buf.max_len = whole.size() - 1;
      unsigned status = mox_serialize(deep, 0, 0, 1, &buf);
      // Running over the cap is not an error status: the call returns OK, so a caller has to ask
      // mox_buf_over_cap. The buffer then holds nothing, and wanted_len gives the full size that
      // would have been needed.
      record(totals, suite, "pretty output past the cap is counted, not built",
             status == MOX_STATUS_OK && mox_buf_over_cap(&buf) && buf.wanted_len == whole.size() && buf.len == 0
                 ? nullptr
                 : "the capped result was built or miscounted");
      mox_buf_free(&buf);
      // Starting the buffer afresh keeps the count and the over-cap state of the first run out of
      // the second. The cap is inclusive, so a result of exactly max_len bytes must be written
      // whole.
      mox_buf_init(&buf, nullptr, nullptr);
      buf.max_len = whole.size();
      mox_serialize(deep, 0, 0, 1, &buf);
      record(totals, suite, "pretty output exactly at the cap is built",
             !mox_buf_over_cap(&buf) && std::string(buf.data, buf.len) == whole ? nullptr
                                                                                : "the result at the cap differs");
      mox_buf_free(&buf);
    }
    mox_doc_free(deep);
  }

  // An id past the node count writes nothing; a failed buffer is status 2.
  std::string fault;
  mox_doc* doc = parse_checked("<p>x</p>", "div", false, &fault);
  if (doc) {
    // Node ids run from 0 to n_nodes - 1, so n_nodes is the first id that is out of range.
    expect(totals, suite, "an id past the node count", serialized(doc, int32_t(doc->n_nodes), 1, 0), "");
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    // Setting the flag by hand stands for an allocation that failed earlier. The serializer has to
    // report it even though its own work could have succeeded.
    buf.failed = 1;
    record(totals, suite, "a failed buffer is status 2",
           mox_serialize(doc, 0, 0, 1, &buf) == MOX_STATUS_NO_MEMORY ? nullptr : "status was not 2");
    mox_buf_free(&buf);
  }
  mox_doc_free(doc);
}

const bool registered_serialize = register_suite("serialize", run_serialize_suite);

// ---- table grid ----

// A random table: row groups in any order, rows of td and th with spans from a list that
// mixes ordinary, zero, malformed and capped values, and now and then a nested table.
std::string random_table(std::mt19937* random, bool direct_rows) {
  // The repeated empty strings are weights: three picks in ten give no colspan, and three in nine
  // below give no rowspan. The pick calls further down repeat the lengths of these arrays as plain
  // numbers, so adding or removing an entry means changing those too.
  static const char* const colspans[] = {"",
                                         "",
                                         "",
                                         " colspan=2",
                                         " colspan=3",
                                         " colspan=0",
                                         " colspan=x",
                                         " colspan=-1",
                                         " colspan=' +2'",
                                         " colspan=1500"};
  static const char* const rowspans[] = {
      "", "", "", " rowspan=2", " rowspan=3", " rowspan=0", " rowspan=9", " rowspan=70000", " rowspan=+1"};
  static const char* const groups[] = {"thead", "tbody", "tfoot", ""};
  // The result lies between 0 and n - 1, and n must not be 0. A pick(5) used as a count therefore
  // gives 0 to 4, which is how tables without rows and rows without cells come about.
  auto pick = [&](size_t n) { return size_t((*random)() % n); };
  auto rows = [&](std::string* out) {
    for (size_t r = pick(5); r > 0; r--) {
      *out += "<tr>";
      for (size_t c = pick(5); c > 0; c--) {
        const char* tag = pick(3) == 0 ? "th" : "td";
        *out += std::string("<") + tag + colspans[pick(10)] + rowspans[pick(9)] + ">x";
        // About one cell in twenty holds a table of its own. Its two cells must not show up in the
        // grid of the table around it.
        if (pick(20) == 0) *out += "<table><tr><td>in<td>in</table>";
        *out += std::string("</") + tag + ">";
      }
      *out += "</tr>";
    }
  };
  std::string html;
  // Bare rows are meant to be parsed as a fragment with tbody as context, since a document parse
  // would drop row tags found outside a table.
  if (direct_rows) {
    rows(&html);
    return html;
  }
  html = "<table>";
  if (pick(4) == 0) html += "<caption>c</caption>";
  // There are one to four groups, each picked independently, so a table can have a thead after a
  // tbody or several groups of the same kind. The empty name leaves the rows directly in the
  // table.
  for (size_t g = pick(4) + 1; g > 0; g--) {
    const char* group = groups[pick(4)];
    if (*group) html += std::string("<") + group + ">";
    rows(&html);
    if (*group) html += std::string("</") + group + ">";
  }
  return html + "</table>";
}

void run_table_suite(tally* totals, const suite_paths& paths) {
  const char* suite = "table";
  struct table_case {
    const char* html;
    const char* context;  // "" for a document; node 0 is asked for in a fragment
    // The largest number of slots, rows times columns, that a grid may have. It is a double so
    // that rows can try NaN, negative and huge values.
    double limit;
    const char* expected;
  };
  const double any = 1e12;
  // A grid reads as its size, one group digit per row (0 thead, 1 tbody, 2 tfoot), one digit per
  // row that is 1 when all its cells are th, and the cell number in each slot, -1 for an empty
  // one. Rows are put in thead, tbody, tfoot order before cells are numbered. A rowspan stops at
  // the end of its group. "limit 12" comes from 2 rows of 1 + 5 columns against a limit of 5. NaN
  // acts like 0: a grid without slots passes and one slot is refused.
  static const table_case cases[] = {
      {"<table><tfoot><tr><td>f</tfoot><tbody><tr><td>b</tbody><thead><tr><td>h</thead></table>", "", any,
       "3x1 groups:012 th:000 slots:0|1|2"},
      {"<table><thead><tr><td rowspan=3>a</thead><tbody><tr><td>b<td>c</table>", "", any,
       "2x2 groups:01 th:00 slots:0 -1|1 2"},
      {"<tr><td rowspan=0>a</td></tr><!--c--> <tr><td>b</td></tr><form></form><tr><td>c</td></tr>", "tbody", any,
       "3x2 groups:111 th:000 slots:0 -1|0 1|2 -1"},
      {"<table><tr><td rowspan=0>a<td>b<tr><td>c<tr><td rowspan=9>d</table>", "", any,
       "3x2 groups:111 th:000 slots:0 1|0 2|0 3"},
      {"<table><tr><td rowspan=2>a</td></tr><tr><td colspan=2>b</table>", "", any,
       "2x3 groups:11 th:00 slots:0 -1 -1|0 1 1"},
      {"<table><tr><td>a<td rowspan=2>b<tr><td colspan=2>c</table>", "", any, "overlap 2 1"},
      {"<table><tr><th>a<th>b<tr></tr><tr><td>c<th>d</table>", "", any, "3x2 groups:111 th:100 slots:0 1|-1 -1|2 3"},
      {"<table><tr><td>a<td colspan=5>b<tr><td>c</table>", "", 5, "limit 12"},
      {"<table><tr><td>a<td>b<tr><td>c</table>", "", 3, "limit 4"},
      {"<table><tr><td>a<td>b<tr><td>c</table>", "", 4, "2x2 groups:11 th:00 slots:0 1|2 -1"},
      {"<table><tr><td><table><tr><td>x<td>y</table></table>", "", any, "1x1 groups:1 th:0 slots:0"},
      {"<table><tr><td colspan=5000>a</table>", "", any, "1x1000 groups:1 th:0 slots:0 0 0..."},
      {"<table><tr><td>a</table>", "", std::nan(""), "limit 1"},
      {"<table><tr></tr></table>", "", std::nan(""), "1x0 groups:1 th:0 slots:"},
      {"<table></table>", "", -1, "limit 0"},
      {"<table><tbody></tbody><tbody></tbody></table>", "", 0, "0x0 groups: th: slots:"},
      {"<table><tr><td colspan=3000000000>a</table>", "", 1e300, "1x1000 groups:1 th:0 slots:0 0 0..."},
  };
  for (const table_case& test : cases) {
    std::string name = std::string(test.html) + " limit " + std::to_string(test.limit);
    int32_t node;
    // In a fragment the rows hang directly from node 0, which stands for the tbody, so the empty
    // target is asked for in place of "table".
    mox_doc* doc = fixture(totals, suite, name, test.html, test.context, *test.context ? "" : "table", &node);
    if (!doc) continue;
    std::string got = grid_of(doc, node, test.limit);
    // An expectation ending in "..." is compared with the head of a long grid.
    const size_t head = std::strlen(test.expected) - 3;
    // A longer result is cut to the same head and given the same dots, so expect can compare the
    // two as whole strings. A result no longer than the head is left alone and fails. Expectations
    // need at least three characters, or the subtraction above would wrap around.
    if (std::strcmp(test.expected + head, "...") == 0 && got.size() > head) got = got.substr(0, head) + "...";
    expect(totals, suite, name, got, test.expected);
    mox_doc_free(doc);
  }

  struct span_case {
    const char* value;
    int32_t colspan;
    int32_t rowspan;
  };
  // -1 means that no usable number was found, which is kept apart from a written 0. Leading
  // whitespace and a plus sign are accepted and anything after the digits is ignored, so "\t\n7x"
  // is 7. Values too large are clamped, even the one of twenty digits: 70000 becomes 1000 as a
  // colspan and 65534 as a rowspan.
  static const span_case spans[] = {
      {"0", 0, 0},      {"abc", -1, -1},      {"-2", -1, -1},         {" +3", 3, 3},
      {"\t\n7x", 7, 7}, {"5000", 1000, 5000}, {"70000", 1000, 65534}, {"99999999999999999999", 1000, 65534},
      {"+", -1, -1},    {"", -1, -1},
  };
  for (const span_case& test : spans) {
    // Both attributes get the same value, so any difference between the two results comes from the
    // cap. The value sits in single quotes and must not contain one.
    std::string html = std::string("<table><tr><td colspan='") + test.value + "' rowspan='" + test.value + "'></table>";
    int32_t cell;
    mox_doc* doc = fixture(totals, suite, html, html, "", "td", &cell);
    if (!doc) continue;
    std::string got = std::to_string(mox_table_span(doc, cell, "colspan", MOX_COLSPAN_MAX)) + " " +
                      std::to_string(mox_table_span(doc, cell, "rowspan", MOX_ROWSPAN_MAX));
    expect(totals, suite, std::string("span '") + test.value + "'", got,
           std::to_string(test.colspan) + " " + std::to_string(test.rowspan));
    mox_doc_free(doc);
  }

  // Generated tables against the reference.
  std::mt19937 random(20261216);
  int compared = 0, overlaps = 0;
  for (int i = 0; i < 600; i++) {
    // Every fifth table, 120 of the 600, is made of bare rows.
    const bool direct_rows = i % 5 == 4;
    std::string html = random_table(&random, direct_rows);
    std::string fault;
    mox_doc* doc = parse_checked(html, direct_rows ? "tbody" : "", false, &fault);
    if (!doc) {
      record(totals, suite, html, fault.c_str());
      continue;
    }
    // With tbody as the context, the root is the node to ask about. Otherwise the first table
    // found is the outer one, since a nested table starts later in the document.
    int32_t table = direct_rows ? 0 : find_node(doc, "table");
    std::string expected = reference_table(doc, table);
    // Tables with overlapping cells are compared like the rest, as the reference reports them as
    // text too. The count is printed to show that the generator does reach that case.
    overlaps += expected.compare(0, 7, "overlap") == 0;
    compared++;
    expect(totals, suite, "generated " + html, grid_of(doc, table, 1e12), expected);
    mox_doc_free(doc);
  }
  std::printf("table: %d generated tables compared with the reference, %d of them overlapping\n", compared, overlaps);

  int corpus_tables = 0;
  for_each_corpus_page(totals, suite, paths, [&](const std::string& page, const mox_doc* doc, const mox_parse_limits&) {
    // Nested tables are visited as well, each one checked as a grid of its own.
    for (uint32_t id = 0; id < doc->n_nodes; id++) {
      if (!mox_is_html(doc, int32_t(id), "table")) continue;
      corpus_tables++;
      expect(totals, suite, page + " table " + std::to_string(id), grid_of(doc, int32_t(id), 1e12),
             reference_table(doc, int32_t(id)));
    }
  });
  std::printf("table: %d corpus tables compared with the reference\n", corpus_tables);
}

const bool registered_table = register_suite("table", run_table_suite);

// ---- cleaned text ----

void run_clean_suite(tally* totals, const suite_paths&) {
  const char* suite = "clean";
  struct clean_case {
    const char* html;
    const char* context;
    const char* target;
    const char* options;  // letters of the flags set: t trim, n nbsp_space, l drop_lists, b drop_tables
    const char* expected;
  };
  // Blocks are parted by a single line break and cells by a space. Without 't' a blank at either
  // end survives, so a row gives " a b " instead of "a b". Dropping a list or table still leaves
  // the break where it stood, and the flag does not apply to the node asked for: a ul asked for
  // with 'l' gives its text. A no-break space is neither merged nor trimmed unless 'n' is set. In
  // the browser layout an empty cell keeps its tab, so three cells with the middle one empty give
  // "1\t\t3".
  static const clean_case cases[] = {
      {"<body><p>a</p><p>b</p></body>", "", "body", "t", "a\nb"},
      {"<div> <p>a</p><p>b</p> </div>", "body", "div", "", " a\nb "},
      {"<div><p></p><br><p>a</p><br></div>", "body", "div", "", "a"},
      {"<div>a<br><br>b</div>", "body", "div", "t", "a\n\nb"},
      {"<div><br>a</div>", "body", "div", "t", "a"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "body", "tr", "t", "a b"},
      {"<table><tr><td>a</td><td>b</td></tr></table>", "body", "tr", "", " a b "},
      {"<div>a \n\t b</div>", "body", "div", "t", "a b"},
      {"<div>x<pre> a\n  b </pre>y</div>", "body", "div", "t", "x\n a\n  b \ny"},
      {"<div>x<textarea> a\n  b </textarea>y</div>", "body", "div", "t", "x\n a\n  b \ny"},
      {"<div>a&nbsp; b</div>", "body", "div", "tn", "a b"},
      {"<div>a&nbsp; b</div>", "body", "div", "t", "a\xC2\xA0 b"},
      {"<pre>a&nbsp;b</pre>", "body", "pre", "tn", "a b"},
      {"<div>&nbsp;a&nbsp;</div>", "body", "div", "t",
       "\xC2\xA0"
       "a\xC2\xA0"},
      {"<div>a<ul><li>x</ul>b</div>", "body", "div", "tl", "a\nb"},
      {"<div>a<ul><li>x</ul>b</div>", "body", "ul", "tl", "x"},
      {"<div>a<table><tr><td>x</table>b</div>", "body", "div", "tb", "a\nb"},
      {"<table><tr><td>1<td>2<tr><td>3<td>4</table>", "body", "table", "tb", "1 2\n3 4"},
      {"<div>a<script>s</script><style>t</style><template>u</template>b</div>", "body", "div", "t", "ab"},
      {"<script>s</script>", "body", "script", "t", ""},
      {"<div>a<svg><style>s</style></svg><math><style>m</style></math></div>", "body", "div", "t", "am"},
      {"<div>a<noembed>x</noembed><iframe>y</iframe><noframes>z</noframes>b</div>", "body", "div", "t", "ab"},
      {"<div>a<xmp>  x  </xmp>b</div>", "body", "div", "t", "a\nx\nb"},
      // A title is never shown, in the head or where text before <html> put it in the body;
      // asked for itself, it gives its text.
      {"<html><title>t</title><p>x</p>", "", "html", "t", "x"},
      {"<div>a<title>t</title>b</div>", "body", "div", "t", "ab"},
      {"<title>t</title>", "", "title", "t", "t"},
      // Preformatting comes from the ancestors of the starting node too.
      {"<pre>a  <span>b  c</span></pre>", "body", "span", "", "b  c"},
      {"<pre>a  <span>b  c</span></pre>", "body", "span/", "", "b  c"},
      {"a  b", "pre", "", "", "a  b"},
      {"<div>a</div>  <div>b</div>", "body", "", "", "a\nb"},
      {"<html><head><title>T</title></head><body>a</body></html>", "", "", "t", "a"},
      {"<title>T</title>", "", "title", "t", "T"},
      // The browser layout ('w'): blank lines around paragraphs, tabs between cells.
      {"<body><p>a</p><p>b</p><div>c</div><div>d</div></body>", "", "body", "tw", "a\n\nb\n\nc\nd"},
      {"<h1>T</h1>x<ul><li>a<ul><li>b</ul><li>c</ul>y", "body", "", "tw", "T\nx\na\nb\nc\ny"},
      {"<p>a<br></p><p>b</p>", "body", "", "tw", "a\n\n\nb"},
      {"<table><tr><td>1<td><td>3<tr><th>4<th>5</table>", "body", "table", "tw", "1\t\t3\n4\t5"},
      {"<table><tr><td><td>b</table>x", "body", "", "tw", "b\nx"},
      {"<div>x<pre> a\n  b </pre>y<p>z</p></div>", "body", "div", "tw", "x\n a\n  b \ny\n\nz"},
  };
  for (const clean_case& test : cases) {
    std::string name = std::string(test.html) + " at '" + test.target + "' with '" + test.options + "'";
    int32_t node;
    mox_doc* doc = fixture(totals, suite, name, test.html, test.context, test.target, &node);
    if (!doc) continue;
    // The flags are given by position, so their order here has to follow the order of the members
    // in mox_clean_options.
    mox_clean_options opts = {std::strchr(test.options, 't') != nullptr, std::strchr(test.options, 'n') != nullptr,
                              std::strchr(test.options, 'l') != nullptr, std::strchr(test.options, 'b') != nullptr,
                              std::strchr(test.options, 'w') != nullptr};
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    // Something already in the buffer is neither trimmed nor counted as this call's text.
    mox_buf_str(&buf, " > ");
    // The text already in the buffer ends in a blank, which puts the start of the new text to the
    // test. Without 't' a result of " a\nb " has to give " >  a\nb " with both blanks kept.
    unsigned status = mox_text_clean(doc, node, &opts, &buf);
    std::string got = status == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "<failed>";
    mox_buf_free(&buf);
    expect(totals, suite, name, got, std::string(" > ") + test.expected);
    mox_doc_free(doc);
  }
}

const bool registered_clean = register_suite("clean", run_clean_suite);

void run_round_trip_suite(tally* totals, const suite_paths& paths) {
  const char* suite = "round-trip";
  // Two sources feed this suite: the html5lib tree-construction inputs and then the corpus pages.
  // Either may be missing, which is printed and does not stop the other.
  std::vector<std::string> files = html5lib_dat_files(paths.html5lib_dir + "/tree-construction");
  if (paths.html5lib_dir.empty() || files.empty())
    std::printf("round-trip: html5lib inputs: skipped: no tree-construction/*.dat under '%s'\n",
                paths.html5lib_dir.c_str());
  // These count the differences by reason, unexplained ones included. Being maps, they print in a
  // fixed order.
  std::map<std::string, int> changed_by, unfixed_by;
  int cases = 0, same = 0;
  for (const std::string& path : files) {
    std::vector<html5lib_case> file_cases;
    std::string error;
    if (!read_html5lib_dat(path, &file_cases, &error)) continue;
    std::string file_name = path.substr(path.rfind('/') + 1);
    for (const html5lib_case& test : file_cases) {
      // Inputs marked for scripting turned on are left out; the others are parsed.
      if (test.scripting == scripting_flag::on) continue;
      std::string name = file_name + ":" + std::to_string(test.line);
      std::string fault;
      // The same limits serve the first parse and the ones made inside round_trip, so a difference
      // between the trees cannot come from another context or setting.
      mox_parse_limits limits = fixture_limits(test.is_fragment ? test.context : "", true);
      mox_doc* doc = parse_like(test.input, limits, &fault);
      if (!doc) {
        record(totals, suite, name, fault.c_str());
        continue;
      }
      // The input is counted before its round trip is judged, so one whose second parse fails is
      // in the total but not among those that came back the same.
      cases++;
      round_trip_outcome outcome = round_trip(doc, limits);
      // Both calls need the document, so they run before it is freed. The obstacle is read
      // afterwards, so its text must not live in the document.
      const char* obstacle = round_trip_obstacle(doc, limits);
      mox_doc_free(doc);
      // Without a complete second parse there is nothing to compare, so this is recorded once and
      // the three checks below are left out. An obstacle does not excuse it.
      if (!outcome.fault.empty() || outcome.status != MOX_STATUS_OK) {
        record(totals, suite, name, outcome.fault.empty() ? "a parse again stopped at a limit" : outcome.fault.c_str());
        continue;
      }
      if (outcome.same_tree) same++;
      if (!outcome.same_tree) changed_by[obstacle ? obstacle : "no known reason"]++;
      // The first serialization is compared with the one made from the tree it was parsed back
      // into. This is a separate question from whether the trees match.
      const bool fixed = outcome.first == outcome.second;
      if (!fixed) unfixed_by[obstacle ? obstacle : "no known reason"]++;
      // A tree the HTML syntax cannot express comes back different; every other tree must come
      // back whole, and its serialization must be stable.
      std::string why = "the tree changed: " + outcome.first;
      // An obstacle only excuses a failure. An input that has one and still comes back whole
      // passes and is counted as the same.
      record(totals, suite, name + " round trip", outcome.same_tree || obstacle ? nullptr : why.c_str());
      std::string moved = "not a fixed point: " + outcome.first + " became " + outcome.second;
      record(totals, suite, name + " fixed point", fixed || obstacle ? nullptr : moved.c_str());
      record(totals, suite, name + " pretty keeps verbatim text",
             outcome.pretty_keeps_verbatim || obstacle ? nullptr : "pretty printing changed a verbatim text");
    }
  }
  // An empty map prints nothing, so these lines appear only when there was a difference to
  // explain.
  auto show = [](const char* what, const std::map<std::string, int>& counts) {
    for (const auto& reason : counts)
      std::printf("round-trip:   %s: %d: %s\n", what, reason.second, reason.first.c_str());
  };
  std::printf("round-trip: %d inputs, %d came back as the same tree\n", cases, same);
  show("tree changed", changed_by);
  show("not a fixed point", unfixed_by);

  int pages = 0, pages_same = 0;
  std::map<std::string, int> page_changed_by;
  // The result is not needed here: without a corpus the page count stays 0, and that alone
  // suppresses the summary below.
  for_each_corpus_page(
      totals, suite, paths, [&](const std::string& page, const mox_doc* doc, const mox_parse_limits& limits) {
        pages++;
        round_trip_outcome outcome = round_trip(doc, limits);
        const char* obstacle = round_trip_obstacle(doc, limits);
        if (!outcome.fault.empty() || outcome.status != MOX_STATUS_OK) {
          record(totals, suite, page,
                 outcome.fault.empty() ? "a parse again stopped at a limit" : outcome.fault.c_str());
          // This leaves the visit of this one page. The document is still freed by
          // for_each_corpus_page, which then moves on to the next page.
          return;
        }
        pages_same += outcome.same_tree;
        if (!outcome.same_tree) page_changed_by[obstacle ? obstacle : "no known reason"]++;
        // The same rules apply as for the html5lib inputs, but the message does not include the
        // serialized page.
        record(totals, suite, page + " round trip", outcome.same_tree || obstacle ? nullptr : "the tree changed");
        record(totals, suite, page + " fixed point",
               outcome.first == outcome.second || obstacle ? nullptr : "the serialization is not a fixed point");
        record(totals, suite, page + " pretty keeps verbatim text",
               outcome.pretty_keeps_verbatim || obstacle ? nullptr : "pretty printing changed a verbatim text");
      });
  if (pages > 0) std::printf("round-trip: %d corpus pages, %d came back as the same tree\n", pages, pages_same);
  show("corpus tree changed", page_changed_by);
}

const bool registered_round_trip = register_suite("round-trip", run_round_trip_suite);

}  // namespace
