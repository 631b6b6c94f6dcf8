// Skip sets: every writer that walks a subtree leaves out the subtrees it is given, so a
// caller can drop boilerplate or chosen parts of a read-only document. Suite "skip-set".
#include "doc/doc.h"
#include "markdown/markdown.h"
#include "output/output.h"
#include "support/output_support.h"
#include "test_suite.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char* suite = "skip-set";

// Each case marks the root of the walk with id=r (the document's root when none does) and the
// skipped elements with ids starting with "x".
struct skip_case {
  const char* name;
  const char* html;
  const char* text;      // cleaned text, trimmed
  const char* html_out;  // the root serialized with its own markup
  const char* markdown;
};

const skip_case cases[] = {
    {"a sidebar inside the content", "<div id=r><p>one</p><aside id=x1><p>ad</p></aside><p>two</p></div>", "one\ntwo",
     "<div id=\"r\"><p>one</p><p>two</p></div>", "one\n\ntwo"},
    {"nested and repeated entries", "<div id=r><div id=x1><p id=x2>a</p></div><p>b</p></div>", "b",
     "<div id=\"r\"><p>b</p></div>", "b"},
    {"the root inside a skipped subtree", "<section id=x1><div id=r><p>a</p></div></section>", "", "", ""},
    {"entries before and after the root", "<p id=x1>a</p><div id=r><p>b</p></div><p id=x2>c</p>", "b",
     "<div id=\"r\"><p>b</p></div>", "b"},
    {"first, last and neighbouring siblings", "<ul id=r><li id=x1>a<li>b<li id=x2>c<li id=x3>d</ul>", "b",
     "<ul id=\"r\"><li>b</li></ul>", "- b"},
    {"an inline element", "<p id=r>one <span id=x1>two</span> three</p>", "one three", "<p id=\"r\">one  three</p>",
     "one three"},
    {"a row of a pipe table", "<table id=r><tr><th>h<tr id=x1><td>ad<tr><td>v</table>", "h\nv",
     "<table id=\"r\"><tbody><tr><th>h</th></tr><tr><td>v</td></tr></tbody></table>", "| h |\n| --- |\n| v |"},
    {"the whole document, a skipped head", "<title id=x1>t</title><p>p</p>", "p",
     "<html><head></head><body><p>p</p></body></html>", "p"},
};

// The root (id=r, else 0) and the skipped elements (ids starting with "x"), ascending.
int32_t marked(const mox_doc* doc, std::vector<int32_t>* skips) {
  int32_t root = 0;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT) continue;
    const char* mark = mox_attr_value(doc, int32_t(id), "id");
    if (!mark) continue;
    if (!std::strcmp(mark, "r")) root = int32_t(id);
    if (mark[0] == 'x') skips->push_back(int32_t(id));
  }
  return root;
}

using writer = unsigned (*)(const mox_doc* doc, int32_t root, const mox_skip_set* skips, mox_buf* buf);

unsigned write_text(const mox_doc* doc, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  mox_clean_options opts = {1, 0, 0, 0, 0};
  return mox_text_clean(doc, root, &opts, buf, skips);
}
unsigned write_html(const mox_doc* doc, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  return mox_serialize(doc, root, 1, 0, buf, skips);
}
unsigned write_markdown(const mox_doc* doc, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  mox_markdown_options options = {skips, MD_TABLES_PIPE, 0};
  return mox_markdown(doc, root, nullptr, buf, &options);
}

std::string written(writer write, const mox_doc* doc, int32_t root, const mox_skip_set* skips) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  unsigned status = write(doc, root, skips, &buf);
  std::string out = status == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "status " + std::to_string(status);
  mox_buf_free(&buf);
  return out;
}

void expect(tally* totals, const std::string& name, const std::string& got, const std::string& expected) {
  std::string fault = "got '" + got + "', expected '" + expected + "'";
  record(totals, suite, name, got == expected ? nullptr : fault.c_str());
}

void run_skip_suite(tally* totals, const suite_paths&) {
  for (const skip_case& test : cases) {
    std::string fault;
    mox_doc* doc = parse_checked(test.html, "", false, &fault);
    if (!doc) {
      record(totals, suite, test.name, fault.c_str());
      continue;
    }
    std::vector<int32_t> ids;
    const int32_t root = marked(doc, &ids);
    const mox_skip_set skips = {ids.data(), uint32_t(ids.size())};
    const std::string name = test.name;
    expect(totals, name + ": text", written(write_text, doc, root, &skips), test.text);
    expect(totals, name + ": html", written(write_html, doc, root, &skips), test.html_out);
    expect(totals, name + ": markdown", written(write_markdown, doc, root, &skips), test.markdown);

    // The walk never enters a skipped node, and an empty set changes nothing.
    mox_walk walk;
    mox_walk_start_skipping(&walk, doc, root, &skips);
    const char* entered = nullptr;
    while (mox_walk_next(&walk))
      if (walk.event == MOX_WALK_ENTER && mox_skip_set_holds(doc, &skips, walk.node))
        entered = "a skipped node was entered";
    record(totals, suite, name + ": walk", entered);
    const mox_skip_set none = {nullptr, 0};
    expect(totals, name + ": an empty set", written(write_html, doc, root, &none), serialized(doc, root, 1, 0));
    mox_doc_free(doc);
  }
}

const bool registered = register_suite("skip-set", run_skip_suite);

}  // namespace
