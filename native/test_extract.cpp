// The main-content extractor: suite "extract".
//
// A table of small hand-written pages, each with the roots expected and words that must and
// must not be in the text the result leaves (the text nodes of the roots outside the skipped
// subtrees); the options; metadata from each source, JSON-LD's escapes and its malformed and
// over-deep forms; allocation failures; and every page of the benchmark corpus and every
// extractor case of the pathological table, each result held to mox_extract_check. Every
// fixture is parsed through parse_checked, which holds the parse to its rules and runs the
// document's invariant checker.
#include "extract/extract.h"
#include "support/arena.h"
#include "support/output_support.h"
#include "support/parse_outcome.h"
#include "support/pathological.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds HTML strings in memory, parses them, runs the extractor over the resulting tree and
// compares the roots, kept text, skips and metadata with expected values. Fixture checks share one
// convention: a null pointer means the case passed and a string says what went wrong, which is
// handed to the shared tally under the case's name. Most cases go through with_fixture, which owns
// the document while a callback judges it; the callback makes a test arena, calls extract and
// passes the outcome to judge. Messages built at run time live in thread-local strings, so each
// must be recorded before the next one is built. The run functions depend on the tally and not on
// each other's results, and a start-up registration makes them reachable.
const char* suite = "extract";

// A paragraph of plain sentences about a topic, long enough to read as article text.
std::string para(const std::string& topic) {
  // The topic appears three times, as "X report", "X plan" and "over the X", so a case can look
  // for "harbour report" or "ferry plan" and know which paragraph survived. Changing this wording
  // breaks the expected words throughout the page table.
  return "<p>The " + topic + " report was published on Monday, and officials said its findings would shape policy. " +
         "Critics of the " + topic + " plan argued that the costs were understated, while supporters pointed to " +
         "early results. The debate over the " + topic + " is expected to continue next week.</p>";
}

// The addresses are numbered from 0 but the link text is the same in each item: links("menu", 6)
// gives /menu0 to /menu5, all reading "menu link". One absent word therefore covers the whole
// list.
std::string links(const std::string& word, int count) {
  std::string out = "<ul>";
  for (int i = 0; i < count; i++) out += "<li><a href=\"/" + word + std::to_string(i) + "\">" + word + " link</a></li>";
  return out + "</ul>";
}

// Gives the form the expected roots are written in, such as "article#post", or just "article"
// without an id. A node that has no element name becomes "?", and its attributes are not asked
// for; the fragment case relies on that answer.
std::string describe(const mox_doc* doc, int32_t id) {
  const char* name = mox_html_name(doc, id);
  std::string text = name ? name : "?";
  const char* own_id = name ? mox_attr_value(doc, id, "id") : nullptr;
  return own_id ? text + "#" + own_id : text;
}

// Keeps the order of the result, so "article#one article#two" also fails if the two roots come
// back swapped. An empty result reads "(none)", which is what the pages without content expect.
std::string roots_of(const mox_doc* doc, const mox_extract_result& result) {
  std::string out;
  for (uint32_t r = 0; r < result.n_roots; r++) out += (r ? " " : "") + describe(doc, result.roots[r]);
  return out.empty() ? "(none)" : out;
}

// The text nodes of the roots outside the skipped subtrees and outside scripts and styles,
// joined by spaces: what any writer honouring the result would start from.
std::string kept_text(const mox_doc* doc, const mox_extract_result& result) {
  std::string out;
  for (uint32_t r = 0; r < result.n_roots; r++) {
    // subtree_end is the last node of the subtree, not one past it, hence the inclusive comparison
    // in the loop.
    const int32_t end = doc->nodes[result.roots[r]].subtree_end;
    for (int32_t id = result.roots[r]; id <= end;) {
      const mox_node* node = &doc->nodes[id];
      // Two separate reasons to leave a subtree out: the extractor listed it as skipped, or it is
      // an element whose text is never shown. The kind is tested first so that the second question
      // is put to elements alone.
      const bool leave =
          mox_extract_skipped(doc, &result, id) || (node->kind == MOX_KIND_ELEMENT && mox_text_hidden_element(doc, id));
      // The space keeps words of neighbouring nodes from running together, but it also means a
      // phrase split by markup does not match as written. Expected phrases should therefore lie
      // within a single text node, as "size() const" does.
      if (!leave && node->kind == MOX_KIND_TEXT) out += std::string(mox_doc_str(doc, node->text)) + " ";
      // Passing leave makes the scan step over the whole subtree instead of entering it, so text
      // below a skipped node is not reached.
      id = mox_scan_next(doc, id, leave);
    }
  }
  return out;
}

// The extraction allocates through the caller's arena, so callers declare the arena first and keep
// it in scope until the result has been judged.
struct extraction {
  unsigned status;
  mox_extract_result result;
  const char* fault;  // from mox_extract_check
};

// The check runs whatever the status was, and nothing here clears the result beforehand. The
// extractor must therefore fill in a readable result on failure too, which the allocation failure
// case then reads.
extraction extract(const mox_doc* doc, int32_t root, const mox_extract_options* options, test_arena* memory) {
  extraction out;
  out.status = mox_extract_main(doc, root, options, test_arena_alloc, memory, &out.result);
  out.fault = mox_extract_check(doc, root, &out.result);
  return out;
}

// Words separated by "|": each must (or must not) be in the text.
const char* missing_or_present(const std::string& text, const std::string& words, bool wanted) {
  // The caller receives a pointer into this string, so it must outlive the call. It stays valid
  // until the next mismatch on the same thread overwrites it.
  static thread_local std::string fault;
  size_t start = 0;
  // For "a|b" the first pass takes "a" and moves start to 2, and the second finds no bar, takes
  // "b" and stops. An empty list never enters the loop, so it demands nothing.
  while (start <= words.size() && !words.empty()) {
    size_t bar = words.find('|', start);
    std::string word = words.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // One comparison serves both directions: a word is at fault when being found differs from
    // being wanted. Empty words, as from a doubled or trailing bar, are passed over, since an
    // empty string is found in any text. The match is a case-sensitive substring, not a whole
    // word.
    if (!word.empty() && (text.find(word) != std::string::npos) != wanted) {
      // Only the first 400 bytes of the text are quoted, so the word reported as kept may lie
      // beyond the excerpt.
      fault = (wanted ? "missing '" : "kept '") + word + "' in: " + text.substr(0, 400);
      return fault.c_str();
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return nullptr;
}

// Parses a fixture (held to the parse's rules and the document's invariants), records what
// check(doc) finds wrong under the name, and frees the document.
template <typename Check>
void with_fixture(tally* totals, const std::string& name, const std::string& html, Check check) {
  std::string fault;
  // A null document is how a failed parse shows itself, and the reason is then in fault. The
  // callback can thus count on a document that parsed.
  mox_doc* doc = parse_checked(html, "", false, &fault);
  if (!doc) {
    record(totals, suite, name, fault.c_str());
    return;
  }
  // The message is recorded while the document still exists. It must still outlive the callback's
  // own locals, which is why callbacks return literals or pointers into static strings.
  record(totals, suite, name, check(doc));
  mox_doc_free(doc);
}

// What is wrong with an extraction against the roots and words expected, or null.
const char* judge(const mox_doc* doc, const extraction& run, const std::string& roots, const std::string& present,
                  const std::string& absent) {
  // The tests run from the most basic to the most specific, and the first problem is the one
  // reported. The structural check has to come before the text is gathered, because kept_text uses
  // the roots as indexes into the node array.
  static thread_local std::string fault;
  if (run.status) return "a status from extraction";
  if (run.fault) return run.fault;
  const std::string got = roots_of(doc, run.result);
  // The whole list is compared as one string, so an extra, missing or misplaced root fails even
  // when the text would have held the right words.
  if (got != roots) {
    fault = "roots " + got + ", expected " + roots;
    return fault.c_str();
  }
  const std::string text = kept_text(doc, run.result);
  if (const char* missing = missing_or_present(text, present, true)) return missing;
  return missing_or_present(text, absent, false);
}

// ---- pages ----

struct page_case {
  const char* name;
  std::string html;
  const char* roots;    // the roots expected, by element name and id
  // Words are matched by missing_or_present against the kept text, not against the markup, so
  // attribute values such as link addresses cannot satisfy them.
  std::string present;  // words the text must hold, "|"-separated
  std::string absent;   // words it must not hold
};

std::vector<page_case> page_cases() {
  // Shared furniture: the navigation and the footer stand around many of the pages, and "menu
  // link" and "All rights" are the words that show one of them leaked into the result.
  const std::string nav = "<nav class=\"site-nav\">" + links("menu", 6) + "</nav>";
  const std::string footer =
      "<footer><p>&copy; 2024 Example Media. All rights reserved.</p>" + links("about", 4) + "</footer>";
  // The part of the title before the bar is the same as the h1 in the pages that use this head.
  // Those pages expect that heading to be dropped as a repeat, so the two strings must stay equal.
  const std::string head = "<head><title>Harbour works begin | Example News</title></head>";
  return {
      {"article plus sidebar",
       head + "<body>" + nav + "<div class=\"layout\"><article><h1>Harbour works begin</h1>" + para("harbour") +
           para("ferry") + "</article><aside class=\"sidebar\"><h3>Most read</h3>" + links("popular", 5) +
           "<p>Sidebar blurb about something else entirely, with a comma.</p></aside></div>" + footer + "</body>",
       "article", "harbour report|ferry plan", "menu link|popular link|Sidebar blurb|All rights|Harbour works begin"},
      {"comments below the article",
       "<body><main id=\"main\"><article class=\"post\">" + para("budget") + para("council") +
           "</article><section id=\"comments\" class=\"comments-area\"><h2>3 comments</h2><div class=\"comment\">" +
           para("complaint") + "</div><div class=\"comment\">" + para("grievance") + "</div></section></main></body>",
       "article", "budget report|council plan", "complaint|grievance|3 comments"},
      // A listing page answers the region holding its teasers, as one root: the teasers carry
      // the page's text, and their linked headlines stay because text follows each closely.
      {"comments as articles inside the article",
       "<body><article id=\"post\">" + para("bypass") + para("roundabout") + "<section><h2>Responses</h2><article>" +
           para("objection") + para("rebuttal") + "</article><article>" + para("reply") + para("follow-up") +
           "</article></section></article></body>",
       "article#post", "bypass report|roundabout plan", "objection|rebuttal|reply report|Responses"},
      {"listing page of teasers",
       "<body>" + nav + "<main><h1>Latest</h1><div class=\"teasers\">" +
           [] {
             // The teasers are built by a lambda called on the spot, which lets a loop stand in
             // the middle of the string expression. Each teaser has a linked headline and one
             // short sentence, so no single teaser holds much text and the expected root is the
             // main element around all four.
             std::string teasers;
             for (const char* topic : {"rail", "tram", "canal", "bridge"})
               teasers += std::string("<div class=\"teaser\"><h2><a href=\"/") + topic + "\">The " + topic +
                          " story</a></h2><p>A summary of the " + topic +
                          " story, in one sentence with a comma and a stop at its end.</p></div>";
             return teasers;
           }() +
           "</div></main>" + footer + "</body>",
       "main", "summary of the rail|summary of the bridge|The tram story", "menu link|All rights"},
      {"content in a layout table",
       "<body><table><tr><td class=\"left\">" + links("section", 8) + "</td><td id=\"story\">" + para("drought") +
           para("reservoir") + "</td></tr></table></body>",
       "td#story", "drought report|reservoir plan", "section link"},
      {"a data table inside the article",
       "<body><article>" + para("election") +
           "<table><tr><th>Party</th><th>Seats</th></tr><tr><td>Green</td><td>12</td></tr></table>" +
           para("coalition") + "</article>" + footer + "</body>",
       "article", "election report|Party|Green|coalition plan", "All rights"},
      {"several articles",
       "<body>" + nav + "<main><article id=\"one\"><h2>First story</h2>" + para("orchard") + para("harvest") +
           "</article><div class=\"ad-slot\">Advertisement</div><article id=\"two\"><h2>Second story</h2>" +
           para("glacier") + para("meltwater") + "</article></main>" + footer + "</body>",
       "article#one article#two", "orchard report|glacier report|First story|Second story", "Advertisement|menu link"},
      {"hidden elements inside the article",
       "<body><article>" + para("vaccine") + "<div hidden>Hidden by attribute.</div>" +
           "<p style=\"color: red; display : none\">Hidden by style.</p><span aria-hidden=\"true\">Hidden from " +
           "readers.</span><p style=\"visibility:hidden\">Invisible text.</p>" + para("clinic") + "</article></body>",
       "article", "vaccine report|clinic plan", "Hidden by attribute|Hidden by style|Hidden from|Invisible"},
      {"share bar, permalink and related stories inside the article",
       "<body><article><div class=\"share-buttons\"><a href=\"#f\">Facebook</a> <a href=\"#t\">Twitter</a></div>" +
           para("tariff") + "<h2 id=\"s2\">Second part<a class=\"anchor\" href=\"#s2\">\xC2\xB6</a></h2>" +
           para("export") + "<div class=\"related-stories\"><h3>Related</h3>" + links("related", 3) +
           "<p>Teaser of another story, told in a sentence.</p></div>" + para("customs") + "</article></body>",
       "article", "tariff report|Second part|export plan|customs", "Facebook|\xC2\xB6|related link|Teaser of another"},
      {"the heading that repeats the title",
       head + "<body><article><h1>Harbour works begin</h1><p class=\"byline\">By A. Writer</p>" + para("dredging") +
           para("quay") + "</article></body>",
       "article", "dredging report|quay plan", "Harbour works begin|A. Writer"},
      {"navigation and footer known by their elements and roles",
       std::string("<body><div role=\"navigation\"><p>Browse our sections, from politics and business to sport, ") +
           "culture and the weather, every day of the week.</p></div><div>" + para("census") + para("survey") +
           "</div><footer><p>Example Media publishes news, analysis and opinion from around the region, and welcomes " +
           "letters from readers on every subject.</p></footer></body>",
       "div", "census report|survey plan", "Browse our sections|welcomes letters"},
      {"paragraphs made by line breaks, with a line of tags above them",
       "<body>" + nav +
           "<div id=\"story\"><small>05/10/2018 - Posted by Ann Lee - Tags: <a href=\"/t/a\">harbour</a> " +
           "<a href=\"/t/b\">ships</a></small><br><br><img src=\"a.jpg\">The pier report was published on Monday, " +
           "and officials said its findings would shape policy for years to come, while critics disagreed." +
           "<br><br>Critics of the pier plan argued that the costs were understated, and supporters pointed to " +
           "early results from the first season of work.</div>" + footer + "</body>",
       "div#story", "pier report|pier plan", "Posted by|menu link"},
      {"a page whose content is all hidden is read as if shown",
       "<body><div id=\"page\" aria-hidden=\"true\"><article>" + para("tunnel") + para("viaduct") +
           "<span hidden>x</span></article></div><div role=\"dialog\">Accept cookies?</div></body>",
       "article", "tunnel report|viaduct plan", "Accept cookies"},
      // A page of little prose answers the element a content word or a semantic element marks,
      // with every block it holds: there a table of linked declarations is the content.
      {"a reference page of little prose",
       "<body>" + nav + "<div id=\"content\"><h1>vector::size</h1><table><tr><td><a href=\"/size_type\">" +
           "size_type</a> size() const;</td><td><a href=\"/c11\">(since C++11)</a></td></tr></table>" +
           "<p>Returns the number of elements.</p><h3>Complexity</h3><p>Constant.</p></div>" + footer + "</body>",
       "div#content", "size() const|since C++11|Returns the number|Complexity|Constant", "menu link|All rights"},
      {"prose beside a larger table of parameters widens to the marked content",
       "<body>" + nav + "<main><h1>parse_args</h1><div class=\"intro\">" + para("parser") + para("option") +
           "</div><table>" +
           [] {
             std::string rows;
             // Thirty rows make the table outweigh the prose: the unlinked cells hold about 1,400
             // characters, against 532 in the two paragraphs. The intro block alone would be too
             // narrow an answer, so main, which holds both, is expected.
             for (int i = 0; i < 30; i++)
               rows += "<tr><td><a href=\"#p" + std::to_string(i) + "\">option_number_" + std::to_string(i) +
                       "</a></td><td>the timeout in seconds for the option number " + std::to_string(i) + "</td></tr>";
             return rows;
           }() +
           "</table></main>" + footer + "</body>",
       "main", "parser report|option plan", "menu link"},
      {"a page without content",
       "<body>" + nav + "<div class=\"promo\">" + para("offer") + "</div>" + footer + "</body>", "(none)", "",
       "menu link"},
      {"an empty document", "", "(none)", "", ""},
  };
}

void run_pages(tally* totals) {
  // The vector is a temporary, but the loop keeps it alive until it ends, so the references
  // captured by the callback remain valid.
  for (const page_case& test : page_cases()) {
    with_fixture(totals, test.name, test.html, [&](const mox_doc* doc) {
      // A fresh arena for each page keeps one page's allocations apart from the next, and it
      // outlives the judging of the result.
      test_arena memory;
      // Node 0 is the root of the tree, so the whole page is searched.
      return judge(doc, extract(doc, 0, nullptr, &memory), test.roots, test.present, test.absent);
    });
  }
}

// ---- options, the hint and the subtree ----

void run_options(tally* totals) {
  // One page gives each option something to change: an h1 equal to the title, a share block and
  // two articles under one main. Turning an option on must alter either the roots or the words
  // kept.
  const std::string several =
      "<head><title>Orchard news</title></head><body><main><article id=\"one\">"
      "<h1>Orchard news</h1>" +
      para("orchard") + para("harvest") + "<div class=\"share\"><a href=#>Share</a></div>" +
      "</article><article id=\"two\">" + para("glacier") + para("meltwater") + "</article></main></body>";
  struct option_case {
    const char* name;
    mox_extract_options options;
    const char* roots;
    const char* present;
    const char* absent;
    // Set when the result must carry no skipped subtrees at all; the word lists alone would not
    // notice a skip over something they do not name.
    bool no_skips;
  };
  // The options are filled by position: keep the title, answer a single root, keep boilerplate,
  // and last ignore the JSON-LD hint, which is exercised further down. Reordering the fields of
  // mox_extract_options would silently change what these rows test.
  const option_case cases[] = {
      {"defaults", {0, 0, 0, 0}, "article#one article#two", "orchard", "Orchard news|Share", false},
      {"keep_title", {1, 0, 0, 0}, "article#one article#two", "Orchard news", "Share", false},
      {"single_root", {0, 1, 0, 0}, "main", "orchard|glacier", "Share", false},
      {"keep_boilerplate", {0, 0, 1, 0}, "article#one article#two", "Orchard news|Share", "", true},
  };
  // One parse serves five results. The callback records the option cases itself, and only the
  // subtree case is returned to with_fixture, so the name given here belongs to that last one.
  with_fixture(totals, "extraction within a subtree", several, [&](const mox_doc* doc) -> const char* {
    for (const option_case& test : cases) {
      test_arena memory;
      extraction run = extract(doc, 0, &test.options, &memory);
      const char* problem = judge(doc, run, test.roots, test.present, test.absent);
      // Asked only when judge found nothing, so that an earlier and more telling problem is not
      // replaced.
      if (!problem && test.no_skips && run.result.n_skips != 0) problem = "skips with keep_boilerplate";
      // Recorded inside the loop because the message may sit in a thread-local string that the
      // next case overwrites.
      record(totals, suite, std::string("option ") + test.name, problem);
    }
    // Within a subtree: the roots lie in it, whatever the rest of the page holds.
    int32_t second = -1;
    // Finds the element by the same description the expectations use. The second condition ends
    // the scan at the first match.
    for (uint32_t id = 0; id < doc->n_nodes && second < 0; id++)
      if (describe(doc, int32_t(id)) == "article#two") second = int32_t(id);
    test_arena memory;
    // The search starts at the second article, so text of the first, though just as good, must not
    // appear.
    return judge(doc, extract(doc, second, nullptr, &memory), "article#two", "glacier", "orchard");
  });

  // A fragment whose paragraphs stand at its top level: its root is the content.
  {
    std::string fault;
    mox_doc* fragment = parse_checked(para("canal") + para("lock"), "div", false, &fault);
    // The string fault belongs to the enclosing block, so this pointer is still good at the record
    // below. When the parse succeeds, the verdict of judge replaces it.
    const char* problem = fault.empty() ? nullptr : fault.c_str();
    if (fragment) {
      test_arena memory;
      extraction run = extract(fragment, 0, nullptr, &memory);
      problem = judge(fragment, run, "?", "canal report|lock plan", "");
      // The description "?" fits any node without an element name, so the index is compared as
      // well. Reading the first root is fine here, since judge has already established that there
      // is exactly one.
      if (!problem && run.result.roots[0] != 0) problem = "the fragment's root is not the root";
      // The message does not point into the document, so it can be recorded after the document is
      // gone.
      mox_doc_free(fragment);
    }
    record(totals, suite, "a fragment of paragraphs", problem);
  }

  // The articleBody hint picks the block whose words it names, although another block of
  // the same size and shape scores as well.
  const std::string body =
      "The quarry was closed on Friday after inspectors found cracks in the wall, and workers were "
      "sent home. The owners said repairs would take a month, and the site will reopen in spring.";
  // The hint holds the same sentences twice, just as the second block holds them in two
  // paragraphs, while the first block has two paragraphs on other topics. The sentences contain no
  // quotes or backslashes, which is what allows them to be pasted into the JSON unescaped.
  const std::string hinted =
      "<head><script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", "
      "\"@type\": \"NewsArticle\", \"articleBody\": \"" +
      body + " " + body + "\"}</script></head><body><div id=\"first\">" + para("weather") + para("forecast") +
      "</div><div id=\"second\"><p>" + body + "</p><p>" + body + "</p></div></body>";
  // Class words above the root the hint chose do not reach inside it.
  const std::string wrapped = hinted.substr(0, hinted.find("<div id=\"second\">")) +
                              "<div class=\"sidebar-layout\"><div id=\"second\"><p>" + body + "</p><p>" + body +
                              "</p></div></div></body>";
  // The wrapped page reuses everything before the second block, so the script and the rival first
  // block are unchanged. The only difference is the div with "sidebar-layout" in its class around
  // the block the hint names.
  with_fixture(totals, "articleBody hint under a negative class word", wrapped, [&](const mox_doc* doc) {
    test_arena memory;
    return judge(doc, extract(doc, 0, nullptr, &memory), "div#second", "quarry was closed|site will reopen", "");
  });
  // The same page is run both ways. With the hint, the second block wins; without it, two equally
  // shaped blocks compete and the expected answer is the body that contains them both.
  for (int ignore = 0; ignore < 2; ignore++) {
    with_fixture(totals, ignore ? "articleBody hint ignored" : "articleBody hint", hinted,
                 [&](const mox_doc* doc) -> const char* {
                   mox_extract_options options = {0, 0, 0, ignore};
                   test_arena memory;
                   extraction run = extract(doc, 0, &options, &memory);
                   // Only the root matters here, so both word lists are empty and judge demands
                   // nothing of the text.
                   if (const char* problem = judge(doc, run, ignore ? "body" : "div#second", "", "")) return problem;
                   // The right root could also be reached by scoring alone, so the recorded reason
                   // for the choice is compared too.
                   return run.result.chosen_by == (ignore ? MOX_EXTRACT_BY_SCORE : MOX_EXTRACT_BY_JSON_LD)
                              ? nullptr
                              : "the hint did not choose, or was not ignored";
                 });
  }
}

// ---- metadata ----

std::string meta_text(const mox_doc* doc, const mox_meta_value& value) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  // The text is copied into a string before the buffer is freed. A failed status becomes
  // "<failed>", which differs from every expected value and so shows up as a mismatch.
  std::string out = mox_meta_text(doc, &value, &buf) == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "<failed>";
  mox_buf_free(&buf);
  // The kind decides between an absent value and an empty one, since both could otherwise produce
  // an empty string.
  return value.kind == MOX_META_NONE ? "(none)" : out;
}

void run_metadata(tally* totals) {
  struct meta_case {
    const char* name;
    std::string html;
    // Indexes both the metadata's field array and the table of field names used in the message.
    uint8_t field;
    const char* expected;
    // Compared along with the text, so a right value taken from the wrong place still fails. This
    // is what tests the precedence between sources.
    uint8_t source;
  };
  const std::string ld_open = "<script type=\"application/ld+json\">";
  const std::string article_ld =
      ld_open +
      "{\"@context\":\"https://schema.org\",\"@type\":[\"NewsArticle\"],\"headline\":\"LD \\\"headline\\\"\","
      "\"datePublished\":\"2024-03-01T10:00:00Z\",\"author\":[{\"@type\":\"Person\",\"name\":\"Ada L\\u00f6w\"}],"
      "\"publisher\":{\"@type\":\"Organization\",\"name\":\"LD Times\"},\"image\":{\"@type\":\"ImageObject\","
      "\"url\":\"https://example.org/ld.jpg\"},\"inLanguage\":\"de\",\"description\":\"Line\\none \\ud83d\\ude00\","
      "\"mainEntityOfPage\":{\"@id\":\"https://example.org/ld\"}}</script>";
  // The facts are spread over two objects of one graph: the headline and author must come from the
  // posting and the site name from the web site. The author is a bare string here, not an object.
  const std::string graph_ld =
      ld_open +
      "{\"@graph\":[{\"@type\":\"WebSite\",\"name\":\"Graph Site\"},{\"@type\":\"BlogPosting\","
      "\"headline\":\"Graph post\",\"author\":\"Bo Graph\"}]}</script>";
  // Several entries compete on purpose: a profile address as article:author against a plain name,
  // and og:url against a canonical link whose rel holds two words. The og:title has extra spaces,
  // which must be trimmed at the ends and collapsed inside.
  const std::string metas =
      "<head><title>Page title | Site</title><meta property=\"og:title\" content=\" OG   title \">"
      "<meta name=\"author\" content=\"Meta Author\"><meta property=\"article:author\" "
      "content=\"https://facebook.com/someone\"><meta property=\"article:published_time\" content=\"2024-01-02\">"
      "<meta property=\"og:site_name\" content=\"OG Site\"><meta http-equiv=\"Content-Language\" content=\"fr\">"
      "<link rel=\"alternate canonical\" href=\"https://example.org/canonical\"><meta property=\"og:url\" "
      "content=\"https://example.org/og\"><meta name=\"description\" content=\"Meta description.\">"
      "<meta property=\"og:image\" content=\"https://example.org/og.jpg\"></head>";
  // The two depth rows sit on either side of the limit. The outer object counts as one level, so
  // MOX_JSON_MAX_DEPTH - 1 nested arrays reach the limit exactly and are read, while one more
  // array goes over it and the whole script is ignored. In the unterminated row the script
  // swallows the rest of the input, so there is no title to fall back on.
  const meta_case cases[] = {
      {"og:title before title and h1", metas + "<h1>Heading</h1>", MOX_META_TITLE, "OG title", MOX_META_FROM_META},
      {"author from meta name, not a profile URL", metas, MOX_META_AUTHOR, "Meta Author", MOX_META_FROM_META},
      {"published from article:published_time", metas, MOX_META_PUBLISHED, "2024-01-02", MOX_META_FROM_META},
      {"site name from og:site_name", metas, MOX_META_SITE_NAME, "OG Site", MOX_META_FROM_META},
      {"language from Content-Language", metas, MOX_META_LANGUAGE, "fr", MOX_META_FROM_META},
      {"canonical link before og:url", metas, MOX_META_URL, "https://example.org/canonical", MOX_META_FROM_LINK},
      {"description from meta", metas, MOX_META_DESCRIPTION, "Meta description.", MOX_META_FROM_META},
      {"image from og:image", metas, MOX_META_IMAGE, "https://example.org/og.jpg", MOX_META_FROM_META},
      {"title from the title element", "<title> Only\n the   title </title><h1>Heading</h1>", MOX_META_TITLE,
       "Only the title", MOX_META_FROM_PAGE},
      {"title from the first h1", "<body><h1>First <em>heading</em></h1><h1>Second</h1>", MOX_META_TITLE,
       "First heading", MOX_META_FROM_PAGE},
      {"language from html lang", "<html lang=\"pt-BR\"><title>x</title>", MOX_META_LANGUAGE, "pt-BR",
       MOX_META_FROM_PAGE},
      {"JSON-LD headline with escaped quotes", article_ld, MOX_META_TITLE, "LD \"headline\"", MOX_META_FROM_JSON_LD},
      {"JSON-LD author in an array of persons", article_ld, MOX_META_AUTHOR, "Ada L\xC3\xB6w", MOX_META_FROM_JSON_LD},
      {"JSON-LD author before meta author", metas + article_ld, MOX_META_AUTHOR, "Ada L\xC3\xB6w",
       MOX_META_FROM_JSON_LD},
      {"JSON-LD date", article_ld, MOX_META_PUBLISHED, "2024-03-01T10:00:00Z", MOX_META_FROM_JSON_LD},
      {"JSON-LD publisher", article_ld, MOX_META_SITE_NAME, "LD Times", MOX_META_FROM_JSON_LD},
      {"JSON-LD image object", article_ld, MOX_META_IMAGE, "https://example.org/ld.jpg", MOX_META_FROM_JSON_LD},
      {"JSON-LD page of the article", article_ld, MOX_META_URL, "https://example.org/ld", MOX_META_FROM_JSON_LD},
      {"JSON-LD language", article_ld, MOX_META_LANGUAGE, "de", MOX_META_FROM_JSON_LD},
      {"JSON-LD escapes: newline and a surrogate pair", article_ld, MOX_META_DESCRIPTION, "Line one \xF0\x9F\x98\x80",
       MOX_META_FROM_JSON_LD},
      {"JSON-LD graph: posting headline", graph_ld, MOX_META_TITLE, "Graph post", MOX_META_FROM_JSON_LD},
      {"JSON-LD graph: string author", graph_ld, MOX_META_AUTHOR, "Bo Graph", MOX_META_FROM_JSON_LD},
      {"JSON-LD graph: web site name", graph_ld, MOX_META_SITE_NAME, "Graph Site", MOX_META_FROM_JSON_LD},
      {"malformed JSON-LD is ignored",
       ld_open + "{\"@type\":\"NewsArticle\",\"headline\":\"Broken\",}</script>" + "<title>Fallback</title>",
       MOX_META_TITLE, "Fallback", MOX_META_FROM_PAGE},
      {"unterminated JSON-LD is ignored", ld_open + "{\"@type\":\"NewsArticle\",\"headline\":\"Cut", MOX_META_TITLE,
       "(none)", MOX_META_FROM_NOWHERE},
      {"JSON-LD deeper than the limit is ignored",
       ld_open + "{\"@type\":\"NewsArticle\",\"headline\":\"Deep\",\"x\":" + std::string(MOX_JSON_MAX_DEPTH, '[') +
           std::string(MOX_JSON_MAX_DEPTH, ']') + "}</script>",
       MOX_META_TITLE, "(none)", MOX_META_FROM_NOWHERE},
      {"JSON-LD at the depth limit is read",
       ld_open + "{\"@type\":\"NewsArticle\",\"headline\":\"Deep\",\"x\":" + std::string(MOX_JSON_MAX_DEPTH - 1, '[') +
           std::string(MOX_JSON_MAX_DEPTH - 1, ']') + "}</script>",
       MOX_META_TITLE, "Deep", MOX_META_FROM_JSON_LD},
      {"a blank value says nothing", "<meta property=\"og:title\" content=\"  \"><title>Kept</title>", MOX_META_TITLE,
       "Kept", MOX_META_FROM_PAGE},
      {"nothing on the page", "<p>text</p>", MOX_META_AUTHOR, "(none)", MOX_META_FROM_NOWHERE},
  };
  for (const meta_case& test : cases) {
    with_fixture(totals, std::string("metadata: ") + test.name, test.html, [&](const mox_doc* doc) -> const char* {
      // Static so that the returned message survives the callback; with_fixture records it before
      // the next case can replace it.
      static thread_local std::string fault;
      mox_metadata metadata;
      mox_extract_metadata(doc, &metadata);
      const mox_meta_value& value = metadata.field[test.field];
      const std::string got = meta_text(doc, value);
      // Nothing is reported only when both text and source agree. The message gives both pairs,
      // because a wrong source with the right text would otherwise look like a match.
      if (got == test.expected && value.source == test.source) return nullptr;
      fault = std::string(mox_meta_field_names[test.field]) + ": got '" + got + "' from source " +
              std::to_string(value.source) + ", expected '" + test.expected + "' from " + std::to_string(test.source);
      return fault.c_str();
    });
  }
}

// ---- allocation failures ----

// Every allocation refused in turn: the status says so and the result is empty.
void run_allocation_failures(tally* totals) {
  // The page offers both an articleBody hint of 26 words and two articles, so the counted run
  // passes through the reading of the hint as well as the weighing of more than one candidate.
  const std::string html = "<head><script type=\"application/ld+json\">{\"@type\":\"Article\",\"articleBody\":\"" +
                           std::string(200, 'a') + " b c d e f g h i j k l m n o p q r s t u v w x y z\"}</script>" +
                           "</head><body><main><article>" + para("one") + para("two") + "</article><article>" +
                           para("three") + para("four") + "</article></main></body>";
  with_fixture(totals, "every allocation refused in turn", html, [&](const mox_doc* doc) -> const char* {
    // A first run without a limit serves only to count the blocks the extraction asks for; its
    // result is not looked at.
    test_arena counting;
    extract(doc, 0, nullptr, &counting);
    // Guards the loop below, which would pass without testing anything if the count were zero.
    if (counting.blocks.size() < 3) return "fewer allocations than expected";
    // The arena grants this many allocations and refuses the next one. With three blocks the
    // values are 0, 1 and 2, so each allocation is the refused one once. The count itself is left
    // out, as that run would succeed.
    for (uint64_t allowed = 0; allowed < counting.blocks.size(); allowed++) {
      test_arena memory(allowed);
      extraction run = extract(doc, 0, nullptr, &memory);
      // The status must be exactly the out-of-memory one; another error would hide the cause from
      // the caller.
      if (run.status != MOX_STATUS_NO_MEMORY) return "a refused allocation was not reported";
      if (run.result.n_roots != 0 || run.result.n_skips != 0) return "a partial result after a refusal";
    }
    return nullptr;
  });
}

// ---- whole pages ----

void run_corpus_pages(tally* totals, const suite_paths& paths) {
  std::vector<std::string> files;
  // A missing corpus is not a failure: the list stays empty, a line is printed to say so, and the
  // loop below does nothing.
  if (!paths.corpus_dir.empty() && is_directory(paths.corpus_dir)) collect_files(paths.corpus_dir, &files);
  if (files.empty()) std::printf("extract: corpus pages: skipped: no corpus under '%s'\n", paths.corpus_dir.c_str());
  for (const std::string& path : files) {
    std::string html, fault;
    // A page that cannot be read or parsed is recorded as a failure under its full path, and the
    // run goes on to the next page.
    if (!read_whole_file(path, &html)) {
      record(totals, suite, path, "the page cannot be read");
      continue;
    }
    mox_doc* doc = parse_checked(html, "", false, &fault);
    if (!doc) {
      record(totals, suite, path, fault.c_str());
      continue;
    }
    test_arena memory;
    extraction run = extract(doc, 0, nullptr, &memory);
    mox_metadata metadata;
    // No expected values exist for these pages, so the metadata is not compared. The call is there
    // to run the reader over whole documents as well.
    mox_extract_metadata(doc, &metadata);
    // The corpus directory is cut from the front of the path, which keeps case names the same
    // wherever the corpus lies. This relies on collected paths beginning with that directory as it
    // was given.
    record(totals, suite, "corpus page " + path.substr(paths.corpus_dir.size()),
           run.status ? "a status from extraction" : run.fault);
    mox_doc_free(doc);
  }
}

void run_pathological_pages(tally* totals) {
  for (const pathological_case& test : pathological_cases()) {
    // The table is shared with other suites, so only names beginning with the 8 characters
    // "extract:" are taken.
    if (std::strncmp(test.name, "extract:", 8) != 0) continue;
    const std::string html = test.build(test.size);
    mox_doc* doc = mox_doc_new();
    mox_parse_result parsed{};
    // Parsed directly, not through parse_checked, because each case brings its own limits. The
    // outcome is then held to those same limits.
    unsigned status = mox_gumbo_parse(html.data(), html.size(), &test.limits, doc, &parsed);
    const char* problem = check_parse_outcome(test.limits, html.size(), status, parsed, doc);
    // The outcome check can accept a parse that stopped with an error its limits allow. An
    // extractor case needs a complete tree, so any status but OK is a failure here.
    if (!problem && status != MOX_STATUS_OK) problem = "the page did not parse";
    if (!problem) {
      test_arena memory;
      extraction run = extract(doc, 0, nullptr, &memory);
      mox_metadata metadata;
      mox_extract_metadata(doc, &metadata);
      problem = run.status ? "a status from extraction" : run.fault;
    }
    record(totals, suite, test.name, problem);
    // Reached on every path through the body, including a failed parse, because problems are
    // carried in a variable instead of leaving early.
    mox_doc_free(doc);
  }
}

// The hand-written cases come first and the large inputs last. Each step adds its results to the
// same tally, and a failure in one does not stop the others.
void run_extract_suite(tally* totals, const suite_paths& paths) {
  run_pages(totals);
  run_options(totals);
  run_metadata(totals);
  run_allocation_failures(totals);
  run_corpus_pages(totals, paths);
  run_pathological_pages(totals);
}

// The variable exists for its initialiser, which enters the suite in the registry during static
// initialisation, so no other code has to name run_extract_suite.
const bool registered = register_suite("extract", run_extract_suite);

}  // namespace
