// The Markdown converter: suite "markdown".
//
// Example files under native/markdown/ hold HTML and the Markdown expected from it, grouped by
// concern (examples/*.txt) plus regressions.txt, whose headings name the faults they guard.
// Format, line based:
//   === name of the case
//   HTML, one or more lines (joined with newlines, parsed as a document)
//   --- markdown
//   the expected Markdown, one or more lines (joined with newlines, no final newline)
// Lines before the first "===" and lines starting "#" before a case's HTML are comments.
// The document root is converted, and every parse is checked with mox_doc_check.
#include "doc/frozen_doc.h"
#include "markdown/markdown.h"
#include "markdown/punct_table.h"
#include "output/buf.h"
#include "parse_outcome.h"
#include "test_suite.h"
#include "tree_test_files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* suite = "markdown";

std::string native_dir() {
  std::string file = __FILE__;
  return file.substr(0, file.find_last_of('/'));
}

struct parsed {
  mox_doc* doc;
  const char* fault;
};

parsed parse_checked(const std::string& html) {
  mox_parse_limits limits = unlimited_parse_limits();
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  unsigned status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result);
  const char* fault = check_parse_outcome(limits, html.size(), status, result, doc);
  if (!fault && status != MOX_STATUS_OK) fault = "the parse failed";
  return {doc, fault};
}

// The Markdown of node, or a fault text in *fault.
std::string convert(const mox_doc* doc, int32_t node, const md_url_map* urls, unsigned* status) {
  mox_buf out;
  mox_buf_init(&out, nullptr, nullptr);
  *status = mox_markdown(doc, node, urls, &out);
  std::string text(out.data ? out.data : "", out.data ? size_t(out.len) : 0);
  mox_buf_free(&out);
  return text;
}

std::string markdown_of(const std::string& html, std::string* fault) {
  parsed run = parse_checked(html);
  std::string text;
  if (run.fault) {
    *fault = run.fault;
  } else {
    unsigned status;
    text = convert(run.doc, 0, nullptr, &status);
    if (status != MOX_STATUS_OK) *fault = "status " + std::to_string(status);
  }
  mox_doc_free(run.doc);
  return text;
}

struct example {
  std::string name;
  std::string html;
  std::string markdown;
};

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); i++) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::vector<example> read_examples(const std::string& text) {
  std::vector<example> cases;
  std::vector<std::string> html, markdown;
  bool in_markdown = false, in_case = false;
  std::string name;
  auto finish = [&]() {
    if (in_case) cases.push_back({name, join_lines(html), join_lines(markdown)});
    html.clear();
    markdown.clear();
    in_markdown = false;
  };
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("=== ", 0) == 0) {
      finish();
      in_case = true;
      name = line.substr(4);
    } else if (in_case && line == "--- markdown") {
      in_markdown = true;
    } else if (in_case && in_markdown) {
      markdown.push_back(line);
    } else if (in_case && !(html.empty() && line.rfind("#", 0) == 0)) {
      html.push_back(line);
    }
  }
  finish();
  // The file's last newline is not part of the last case's Markdown.
  for (example& test : cases)
    while (!test.markdown.empty() && test.markdown.back() == '\n') test.markdown.pop_back();
  return cases;
}

std::string visible(const std::string& text) {
  std::string shown;
  for (char byte : text) shown += byte == '\n' ? std::string("\\n") : std::string(1, byte);
  return shown;
}

void run_example_file(tally* totals, const std::string& path) {
  std::string text;
  std::string file = path.substr(path.find_last_of('/') + 1);
  if (!read_whole_file(path, &text)) {
    record(totals, suite, file, "cannot be read");
    return;
  }
  std::vector<example> cases = read_examples(text);
  if (cases.empty()) record(totals, suite, file, "holds no case");
  for (const example& test : cases) {
    std::string fault;
    std::string got = markdown_of(test.html, &fault);
    if (fault.empty() && got != test.markdown)
      fault = "got \"" + visible(got) + "\", expected \"" + visible(test.markdown) + "\"";
    record(totals, suite, file + ": " + test.name, fault.empty() ? nullptr : fault.c_str());
  }
}

// ---- the punctuation table and the character classes ----

const char* check_punct_table() {
  size_t n = sizeof md_punct_ranges / sizeof md_punct_ranges[0];
  for (size_t i = 0; i < n; i++) {
    if (md_punct_ranges[i].first > md_punct_ranges[i].last) return "a range ends before it starts";
    if (i > 0 && md_punct_ranges[i].first <= md_punct_ranges[i - 1].last + 1)
      return "ranges are not ascending and apart";
  }
  if (md_punct_ranges[0].first < 0x80) return "the table holds ASCII";
  return nullptr;
}

struct class_case {
  const char* text;
  uint8_t cls;
};

const char* check_char_classes() {
  static const class_case cases[] = {
      {"", MD_CLASS_SPACE},
      {" ", MD_CLASS_SPACE},
      {"\x7f", MD_CLASS_SPACE},
      {"\xc2\xa0", MD_CLASS_SPACE},
      {"\xe3\x80\x80", MD_CLASS_SPACE},
      {"a", MD_CLASS_WORD},
      {"7", MD_CLASS_WORD},
      {"_", MD_CLASS_PUNCT},
      {"\xe2\x80\x9c", MD_CLASS_PUNCT},
      {"\xe2\x80\x94", MD_CLASS_PUNCT},
      {"\xc2\xa9", MD_CLASS_PUNCT},
      {"\xf0\x9f\x98\x80", MD_CLASS_PUNCT},
      {"\xc3\xa9", MD_CLASS_WORD},
      {"\xe4\xb8\xad", MD_CLASS_WORD},
      {"\xc3", MD_CLASS_WORD},
      {"\xf0\x9d\x90\x80", MD_CLASS_WORD},
  };
  for (const class_case& test : cases)
    if (md_char_class(test.text, test.text + std::strlen(test.text)) != test.cls) return test.text;
  return nullptr;
}

// ---- the entry point: node kinds, overrides, failures ----

// An allocator hook that refuses after a set number of blocks; the blocks are released after
// each conversion, as R's transient memory would be.
struct refusing_hook {
  uint64_t blocks_left;
  std::vector<void*> given;
};

void* refusing_alloc(void* data, size_t size) {
  refusing_hook* hook = static_cast<refusing_hook*>(data);
  if (hook->blocks_left == 0) return nullptr;
  hook->blocks_left--;
  hook->given.push_back(std::malloc(size));
  return hook->given.back();
}

const char* check_entry_point() {
  static std::string message;
  parsed run = parse_checked(
      "<p id=a>x <a href='u'>link</a> <img src='s.png' alt='i'><!--c--></p><script>no</script><title>T</title>");
  if (run.fault) return run.fault;
  const mox_doc* doc = run.doc;
  int32_t link = -1, image = -1, text = -1, comment = -1, script = -1, title = -1;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    const char* name = mox_doc_str(doc, node->name);
    if (node->kind == MOX_KIND_ELEMENT && !std::strcmp(name, "a")) link = int32_t(id);
    if (node->kind == MOX_KIND_ELEMENT && !std::strcmp(name, "img")) image = int32_t(id);
    if (node->kind == MOX_KIND_ELEMENT && !std::strcmp(name, "script")) script = int32_t(id);
    if (node->kind == MOX_KIND_ELEMENT && !std::strcmp(name, "title")) title = int32_t(id);
    if (node->kind == MOX_KIND_TEXT && text < 0) text = int32_t(id);
    if (node->kind == MOX_KIND_COMMENT) comment = int32_t(id);
  }
  struct {
    int32_t node;
    const char* expected;
  } nodes[] = {
      {script, ""}, {title, "T"}, {comment, ""}, {link, "[link](u)"}, {image, "![i](s.png)"},
  };
  const char* fault = nullptr;
  for (const auto& test : nodes) {
    if (test.node < 0) return "the fixture lacks a node it should have";
    unsigned status;
    std::string got = convert(doc, test.node, nullptr, &status);
    if (status != MOX_STATUS_OK || got != test.expected) {
      message = "node " + std::to_string(test.node) + " gave \"" + got + "\"";
      fault = message.c_str();
    }
  }
  // Overrides replace the destinations by node id; a null URL leaves the attribute in force.
  uint32_t ids[] = {uint32_t(link), uint32_t(image)};
  const char* urls[] = {" https://x.test/a\tb ", nullptr};
  md_url_map map = {ids, urls, 2};
  unsigned status;
  std::string got = convert(doc, 0, &map, &status);
  if (got.find("[link](https://x.test/ab)") == std::string::npos || got.find("(s.png)") == std::string::npos) {
    message = "overrides gave \"" + got + "\"";
    fault = message.c_str();
  }
  // Memory refused at every possible point is status 2, never a crash or a partial success.
  for (uint64_t blocks = 0; blocks < 12 && !fault; blocks++) {
    refusing_hook hook = {blocks, {}};
    mox_buf out;
    mox_buf_init(&out, refusing_alloc, &hook);
    unsigned refused = mox_markdown(doc, 0, nullptr, &out);
    bool whole = !out.failed && refused == MOX_STATUS_OK;
    for (void* block : hook.given) std::free(block);
    if (refused != MOX_STATUS_NO_MEMORY && !whole) fault = "a refused allocation was not status 2";
  }
  // Past the cap the converter stops at once with status 9 and the length reached.
  mox_buf capped;
  mox_buf_init(&capped, nullptr, nullptr);
  capped.max_len = 4;
  if (!fault && (mox_markdown(doc, 0, nullptr, &capped) != MOX_STATUS_STRING_TOO_LONG || capped.wanted_len <= 4))
    fault = "a result past the cap was not status 9";
  mox_buf_free(&capped);
  mox_doc_free(run.doc);
  return fault;
}

void run_markdown_suite(tally* totals, const suite_paths&) {
  std::string base = native_dir() + "/markdown";
  for (const std::string& name : directory_entries(base + "/examples"))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
      run_example_file(totals, base + "/examples/" + name);
  run_example_file(totals, base + "/regressions.txt");
  record(totals, suite, "punctuation table is sorted", check_punct_table());
  record(totals, suite, "character classes", check_char_classes());
  record(totals, suite, "entry point", check_entry_point());
}

const bool registered = register_suite("markdown", run_markdown_suite);

}  // namespace
