// The links and images the Markdown converter reports before converting: suite
// "markdown-links".
//
// A table of fixtures gives the listing of the links and images inside some target nodes (named
// by their id attribute) and the document's base href. The listing is held to the converter
// itself: on fixtures where nothing is skipped, the converter writes a destination for exactly
// the listed nodes. On every page of the benchmark corpus, when there is one, many nested
// targets list what climbing parent links finds.
#include "doc/doc.h"
#include "support/arena.h"
#include "markdown/markdown.h"
#include "output/output.h"
#include "support/output_support.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* suite = "markdown-links";

// The node whose id attribute is `name`; "root" is node 0 and "none" a negative id.
int32_t node_named(const mox_doc* doc, const std::string& name) {
  if (name == "root") return 0;
  if (name == "none") return -1;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT) continue;
    const mox_attr* attr = mox_attr_find(doc, int32_t(id), MOX_ATTR_NS_NONE, "id");
    if (attr && name == mox_doc_str(doc, attr->value)) return int32_t(id);
  }
  return -2;
}

// A listing as text: "a:URL img:URL ... | base:HREF" (base:- when there is none), or the status.
std::string listing_text(unsigned status, const mox_doc* doc, const mox_link_list& links) {
  if (status != MOX_STATUS_OK) return "status " + std::to_string(status);
  std::string text;
  for (uint32_t i = 0; i < links.count; i++) {
    if (i > 0 && links.ids[i] <= links.ids[i - 1]) return "ids out of order";
    bool image = links.is_image[i];
    if (image != mox_markdown_is_image(doc, links.ids[i]) || image == mox_markdown_is_link(doc, links.ids[i]))
      return "a kind the predicates disagree with";
    text += std::string(image ? "img:" : "a:") + links.urls[i] + " ";
  }
  return text + "| base:" + (links.base_href ? links.base_href : "-");
}

struct listing_case {
  const char* name;
  const char* html;
  const char* context;  // "" for a document, else the fragment's context
  std::vector<std::string> targets;
  const char* expected;
};

const listing_case listing_cases[] = {
    {"the root lists every link and image in document order",
     "<p><a href=1>x</a><img src=2><a href=''>e</a></p><p><img src=3 alt=y></p>",
     "",
     {"root"},
     "a:1 img:2 a: img:3 | base:-"},
    {"nested and repeated targets list each node once",
     "<div id=o><a href=1>1</a><div id=i><a href=2>2</a></div></div><a href=3>3</a>",
     "",
     {"i", "o", "i", "o"},
     "a:1 a:2 | base:-"},
    {"targets in any order list ascending ids",
     "<p id=a><a href=1>1</a></p><p><a href=2>2</a></p><p id=b><img src=3></p>",
     "",
     {"b", "none", "a"},
     "a:1 img:3 | base:-"},
    {"a target may be the link itself, and a link holds an image",
     "<a id=l href=1><img src=2></a><a href=3>3</a>",
     "",
     {"l"},
     "a:1 img:2 | base:-"},
    {"only HTML a with href and HTML img with src count",
     "<a>no href</a><a src=x>src</a><img href=y><img><A HREF=up>u</A><IMG SRC=UP>"
     "<svg><a href=s>svg</a><image href=i /></svg><math><mi><a href=m>m</a></mi></math>",
     "",
     {"root"},
     "a:up img:UP a:m | base:-"},
    {"a fragment in a foreign context holds no links", "<a href=1>x</a>", "svg svg", {"root"}, "| base:-"},
    {"template contents are listed though the converter skips them",
     "<template><a href=t>t</a></template><a href=b>b</a>",
     "",
     {"root"},
     "a:t a:b | base:-"},
    {"the first HTML base with an href wins, wherever it is",
     "<base target=_top><svg><base href=svg /></svg><base href='first/'><base href=second><p id=p><a href=x>x</a>",
     "",
     {"p"},
     "a:x | base:first/"},
    {"a base outside the targets still counts, an empty one too",
     "<p id=p>text</p><base href=''><base href=late>",
     "",
     {"p"},
     "| base:"},
    {"no targets list nothing but the base", "<base href=b><a href=1>1</a>", "", {}, "| base:b"},
};

void run_listing_cases(tally* totals) {
  for (const listing_case& test : listing_cases) {
    std::string fault;
    mox_doc* doc = parse_checked(test.html, test.context, false, &fault);
    if (!doc) {
      record(totals, suite, test.name, fault.c_str());
      continue;
    }
    std::vector<int32_t> targets;
    for (const std::string& name : test.targets) targets.push_back(node_named(doc, name));
    std::string got;
    for (int32_t id : targets)
      if (id < -1) got = "the fixture lacks a target";
    if (got.empty()) {
      test_arena memory;
      mox_link_list links;
      unsigned status = mox_markdown_links(doc, targets.data(), targets.size(), test_arena_alloc, &memory, &links);
      got = listing_text(status, doc, links);
      memory.release();
    }
    fault = "got '" + got + "', expected '" + test.expected + "'";
    record(totals, suite, test.name, got == test.expected ? nullptr : fault.c_str());
    mox_doc_free(doc);
  }
}

// Every allocation refused in turn is status 2 with nothing listed, never a partial listing.
const char* check_refused_memory() {
  std::string fault;
  mox_doc* doc = parse_checked("<a href=1>1</a><img src=2>", "", false, &fault);
  if (!doc) return "the fixture did not parse";
  const int32_t root = 0;
  const char* found = nullptr;
  for (uint64_t allowed = 0; allowed < 4 && !found; allowed++) {
    test_arena memory(allowed);
    mox_link_list links;
    unsigned status = mox_markdown_links(doc, &root, 1, test_arena_alloc, &memory, &links);
    if (status != MOX_STATUS_NO_MEMORY || links.count != 0) found = "a refused allocation was not status 2";
    memory.release();
  }
  mox_doc_free(doc);
  return found;
}

// The listing against the converter: with every listed node's destination overridden by a
// marker "u<id>x", each destination the converter writes must be a marker of a listed node
// (it writes no link or image the listing missed), and every marker must be written. Null, or
// what went wrong.
const char* check_against_converter(const mox_doc* doc, std::string* message) {
  const int32_t root = 0;
  test_arena memory;
  mox_link_list links;
  if (mox_markdown_links(doc, &root, 1, test_arena_alloc, &memory, &links) != MOX_STATUS_OK) {
    memory.release();
    return "the listing failed";
  }
  std::vector<uint32_t> ids(links.count);
  std::vector<std::string> markers(links.count);
  std::vector<const char*> urls(links.count);
  for (uint32_t i = 0; i < links.count; i++) {
    ids[i] = uint32_t(links.ids[i]);
    markers[i] = "u" + std::to_string(links.ids[i]) + "x";
    urls[i] = markers[i].c_str();
  }
  memory.release();
  md_url_map map = {ids.data(), urls.data(), ids.size()};
  mox_buf out;
  mox_buf_init(&out, nullptr, nullptr);
  unsigned status = mox_markdown(doc, 0, &map, &out);
  std::string markdown(out.data, out.len);
  mox_buf_free(&out);
  if (status != MOX_STATUS_OK) return "the conversion failed";
  std::vector<bool> written(links.count, false);
  for (size_t at = markdown.find("]("); at != std::string::npos; at = markdown.find("](", at + 2)) {
    const size_t start = at + 2;
    size_t end = start;
    if (markdown.compare(start, 1, "u") == 0) {
      end = start + 1;
      while (end < markdown.size() && markdown[end] >= '0' && markdown[end] <= '9') end++;
    }
    bool listed = false;
    if (end > start + 1 && markdown.compare(end, 2, "x)") == 0) {
      const uint32_t id = uint32_t(std::strtoul(markdown.c_str() + start + 1, nullptr, 10));
      for (uint32_t i = 0; i < links.count; i++)
        if (ids[i] == id) written[i] = listed = true;
    }
    if (!listed) {
      *message = "an unlisted destination: " + markdown.substr(at, 60);
      return message->c_str();
    }
  }
  for (uint32_t i = 0; i < links.count; i++) {
    if (!written[i]) {
      *message = "node " + std::to_string(ids[i]) + " is listed but its destination is not written: " + markdown;
      return message->c_str();
    }
  }
  return nullptr;
}

const char* const converter_fixtures[] = {
    "<p>a <a href=1>b <em>c</em></a> <img src=2 alt=d> <a>e</a> <img alt=f></p>",
    "<ul><li><a href='x y'>1</a><li><img src='(2)'></ul><blockquote><a href=3><img src=4></a></blockquote>",
    "<table><tr><th><a href=1>h</a><td><img src=2></table><h2><a href=3>t</a></h2>",
    "<p><A HREF=1>x</A><a href=''>empty</a><a src=2>no href</a><img href=3></p>",
};

void run_converter_checks(tally* totals) {
  for (const char* html : converter_fixtures) {
    std::string fault, message;
    mox_doc* doc = parse_checked(html, "", false, &fault);
    const char* found = doc ? check_against_converter(doc, &message) : fault.c_str();
    record(totals, suite, std::string("the converter writes exactly the listed destinations: ") + html, found);
    mox_doc_free(doc);
  }
}

// Many nested targets, in reverse order and repeated, list what climbing parent links from
// each link and image finds inside them. Null, or what went wrong.
const char* check_many_targets(const mox_doc* doc, uint32_t every, std::string* message) {
  std::vector<int32_t> targets;
  std::vector<bool> is_target(doc->n_nodes, false);
  for (uint32_t id = doc->n_nodes; id-- > 0;) {
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT || id % every != 0) continue;
    targets.push_back(int32_t(id));
    if (id % 2 == 0) targets.push_back(int32_t(id));
    is_target[id] = true;
  }
  std::vector<int32_t> expected;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (!mox_markdown_is_link(doc, int32_t(id)) && !mox_markdown_is_image(doc, int32_t(id))) continue;
    bool inside = false;
    for (int32_t at = int32_t(id); at >= 0 && !inside; at = doc->nodes[at].parent) inside = is_target[at];
    if (inside) expected.push_back(int32_t(id));
  }
  test_arena memory;
  mox_link_list links;
  unsigned status = mox_markdown_links(doc, targets.data(), targets.size(), test_arena_alloc, &memory, &links);
  std::vector<int32_t> got;
  if (status == MOX_STATUS_OK) got.assign(links.ids, links.ids + links.count);
  memory.release();
  if (got == expected) return nullptr;
  *message = "listed " + std::to_string(got.size()) + " nodes, expected " + std::to_string(expected.size());
  return message->c_str();
}

void run_corpus_targets(tally* totals, const suite_paths& paths) {
  std::vector<std::string> files;
  if (!paths.corpus_dir.empty() && is_directory(paths.corpus_dir)) collect_files(paths.corpus_dir, &files);
  if (files.empty()) {
    std::printf("%s: corpus pages: skipped: no corpus under '%s'\n", suite, paths.corpus_dir.c_str());
    return;
  }
  const mox_parse_limits limits = fixture_limits("", false);
  for (const std::string& path : files) {
    std::string html, fault, message;
    if (!read_whole_file(path, &html)) {
      record(totals, suite, path, "the page cannot be read");
      continue;
    }
    mox_doc* doc = parse_like(html, limits, &fault);
    const char* found = doc ? nullptr : fault.c_str();
    for (uint32_t every : {3u, 17u, 101u})
      if (!found) found = check_many_targets(doc, every, &message);
    record(totals, suite, "nested targets in " + path, found);
    mox_doc_free(doc);
  }
}

void run_links_suite(tally* totals, const suite_paths& paths) {
  run_listing_cases(totals);
  record(totals, suite, "refused memory", check_refused_memory());
  run_converter_checks(totals);
  run_corpus_targets(totals, paths);
}

const bool registered = register_suite(suite, run_links_suite);

}  // namespace
