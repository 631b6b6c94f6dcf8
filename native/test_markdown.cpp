// The Markdown converter: suite "markdown".
//
// Example files under native/markdown/ hold HTML and the Markdown expected from it, grouped by
// concern (examples/*.txt) plus regressions.txt, whose headings name the faults they guard.
// Format, line based:
//   === name of the case
//   HTML, one or more lines (joined with newlines, parsed as a document)
//   --- markdown [tables=pipe|html|blocks] [drop_decorative_images] [reads-back]
//   the expected Markdown, one or more lines (joined with newlines, no final newline)
// The words after "--- markdown" are the options (none: the defaults), and "reads-back": the
// cmark program must read the Markdown back as the HTML's tree (see same_tree).
// Lines before the first "===" and lines starting "#" before a case's HTML are comments.
// The document root is converted, and every parse is checked with mox_doc_check.
#include "doc/doc.h"
#include "support/arena.h"
#include "markdown/markdown.h"
#include "markdown/punct_table.h"
#include "output/output.h"
#include "support/parse_outcome.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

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

std::string markdown_of(const std::string& html, const mox_markdown_options& options, std::string* fault) {
  parsed run = parse_checked(html);
  std::string text;
  if (run.fault) {
    *fault = run.fault;
  } else {
    mox_buf out;
    mox_buf_init(&out, nullptr, nullptr);
    unsigned status = mox_markdown(run.doc, 0, nullptr, &out, &options);
    text.assign(out.data ? out.data : "", out.data ? size_t(out.len) : 0);
    mox_buf_free(&out);
    if (status != MOX_STATUS_OK) *fault = "status " + std::to_string(status);
  }
  mox_doc_free(run.doc);
  return text;
}

struct example {
  std::string name;
  std::string html;
  std::string markdown;
  mox_markdown_options options;
  bool reads_back;
};

// The words after "--- markdown": "tables=pipe|html|blocks", "drop_decorative_images",
// "reads-back". False for a word it does not know.
bool read_options(const std::string& words, mox_markdown_options* options, bool* reads_back) {
  *options = mox_markdown_options{};
  *reads_back = false;
  size_t at = 0;
  while (at < words.size()) {
    size_t end = words.find(' ', at);
    if (end == std::string::npos) end = words.size();
    std::string word = words.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (word == "tables=pipe")
      options->tables = MD_TABLES_PIPE;
    else if (word == "tables=html")
      options->tables = MD_TABLES_HTML;
    else if (word == "tables=blocks")
      options->tables = MD_TABLES_BLOCKS;
    else if (word == "drop_decorative_images")
      options->drop_decorative_images = 1;
    else if (word == "reads-back")
      *reads_back = true;
    else
      return false;
  }
  return true;
}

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
  mox_markdown_options options{};
  bool reads_back = false;
  auto finish = [&]() {
    if (in_case) cases.push_back({name, join_lines(html), join_lines(markdown), options, reads_back});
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
    } else if (in_case && !in_markdown && line.rfind("--- markdown", 0) == 0) {
      in_markdown = true;
      // An unknown option word names the case so that it fails.
      if (!read_options(line.substr(std::strlen("--- markdown")), &options, &reads_back)) name += " (unknown option)";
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

bool render_commonmark(const std::string& markdown, std::string* html);
int32_t first_element_named(const mox_doc* doc, const char* name);

// Elements whose edges a renderer may pad with newlines: text next to them is trimmed.
bool is_block_name(const char* name) {
  static const char* const names[] = {"blockquote", "body", "h1", "h2", "h3", "h4", "h5", "h6", "li", "ol", "p", "ul"};
  for (const char* block : names)
    if (!std::strcmp(name, block)) return true;
  return false;
}

// Elements that hold blocks, where blank text only parts them.
bool is_container_name(const char* name) {
  static const char* const names[] = {"blockquote", "body", "li", "ol", "ul"};
  for (const char* container : names)
    if (!std::strcmp(name, container)) return true;
  return false;
}

// The tree under node as text: elements with their link and image attributes (i and b read
// as em and strong), text with its whitespace runs made one space, trimmed at the edges of
// blocks, and left out when blank between blocks.
void tree_text(const mox_doc* doc, int32_t node, std::string* text) {
  const mox_node* record = &doc->nodes[node];
  if (record->kind == MOX_KIND_TEXT) {
    std::string collapsed;
    for (const char* at = mox_doc_str(doc, record->text); *at; at++) {
      bool space = mox_is_space(static_cast<unsigned char>(*at));
      if (!space)
        collapsed += *at;
      else if (collapsed.empty() || collapsed.back() != ' ')
        collapsed += ' ';
    }
    // A block edge: the parent's start or end, or a block sibling.
    auto block_edge = [doc, record](int32_t sibling) {
      int32_t edge = sibling == -1 ? record->parent : sibling;
      return edge >= 0 && doc->nodes[edge].kind == MOX_KIND_ELEMENT &&
             is_block_name(mox_doc_str(doc, doc->nodes[edge].name));
    };
    if (block_edge(record->prev_sibling) && !collapsed.empty() && collapsed[0] == ' ') collapsed.erase(0, 1);
    if (block_edge(record->next_sibling) && !collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    *text += collapsed;
    return;
  }
  if (record->kind != MOX_KIND_ELEMENT) return;
  const char* name = mox_doc_str(doc, record->name);
  if (!std::strcmp(name, "i")) name = "em";
  if (!std::strcmp(name, "b")) name = "strong";
  *text += std::string("<") + name;
  for (const char* attribute : {"href", "src", "alt", "title", "start"}) {
    const char* value = mox_attr_value(doc, node, attribute);
    if (value) *text += std::string(" ") + attribute + "=\"" + value + "\"";
  }
  *text += ">";
  for (int32_t child = record->first_child; child != -1; child = doc->nodes[child].next_sibling) {
    const mox_node* inner = &doc->nodes[child];
    if (inner->kind == MOX_KIND_TEXT && is_container_name(name)) {
      const char* at = mox_doc_str(doc, inner->text);
      while (mox_is_space(static_cast<unsigned char>(*at))) at++;
      if (!*at) continue;
    }
    tree_text(doc, child, text);
  }
  *text += std::string("</") + name + ">";
}

// The trees (as tree_text writes them) of html, trees[0], and of markdown as the cmark program
// renders it, trees[1]. Returns a fault text or null; *ran is false when cmark cannot run.
const char* read_back(const std::string& html, const std::string& markdown, std::string trees[2], bool* ran) {
  std::string rendered;
  *ran = render_commonmark(markdown, &rendered);
  if (!*ran) return nullptr;
  const std::string* sources[2] = {&html, &rendered};
  for (int side = 0; side < 2; side++) {
    parsed run = parse_checked("<body>" + *sources[side]);
    if (!run.fault) tree_text(run.doc, first_element_named(run.doc, "body"), &trees[side]);
    mox_doc_free(run.doc);
    if (run.fault) return run.fault;
  }
  return nullptr;
}

// Why the cmark program does not read markdown back as the tree of html, or null when it does
// (or cannot run).
const char* reads_back_fault(const std::string& html, const std::string& markdown) {
  static std::string message;
  std::string trees[2];
  bool ran;
  const char* fault = read_back(html, markdown, trees, &ran);
  if (fault || !ran || trees[0] == trees[1]) return fault;
  message = "read back as " + visible(trees[1]) + ", not " + visible(trees[0]);
  return message.c_str();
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
    std::string got = markdown_of(test.html, test.options, &fault);
    if (fault.empty() && test.name.find("(unknown option)") != std::string::npos) fault = "an unknown option";
    if (fault.empty() && got != test.markdown)
      fault = "got \"" + visible(got) + "\", expected \"" + visible(test.markdown) + "\"";
    const char* back = fault.empty() && test.reads_back ? reads_back_fault(test.html, got) : nullptr;
    if (back) fault = back;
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
      {script, ""}, {title, ""}, {comment, ""}, {link, "[link](u)"}, {image, "![i](s.png)"},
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
  // An empty override removes the destination: the text stays, the image gives its alt text.
  const char* removed[] = {"", " "};
  md_url_map removing = {ids, removed, 2};
  got = convert(doc, 0, &removing, &status);
  if (got != "x link i") {
    message = "removed destinations gave \"" + got + "\"";
    fault = message.c_str();
  }
  // Memory refused at every possible point is status 2, never a crash or a partial success.
  for (uint64_t blocks = 0; blocks < 12 && !fault; blocks++) {
    test_arena arena(blocks);
    mox_buf out;
    mox_buf_init(&out, test_arena_alloc, &arena);
    unsigned refused = mox_markdown(doc, 0, nullptr, &out);
    bool whole = !out.failed && refused == MOX_STATUS_OK;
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

// Nesting repeats a line prefix on every line: past its budget, a relative multiple of the
// input, the conversion stops with status 12 rather than write hundreds of times its input;
// just under it, the whole Markdown comes back.
const char* check_output_budget() {
  struct budget_case {
    const char* open;
    int depth;
    int lines;
    unsigned status;
  };
  static const budget_case cases[] = {
      {"<blockquote>", 200, 20000, MOX_STATUS_OUTPUT_TOO_LARGE},
      {"<ol start=999999999><li>", 250, 20000, MOX_STATUS_OUTPUT_TOO_LARGE},
      {"<blockquote>", 8, 20000, MOX_STATUS_OK},
  };
  for (const budget_case& test : cases) {
    std::string html;
    for (int i = 0; i < test.depth; i++) html += test.open;
    for (int i = 0; i < test.lines; i++) html += "x<br>";
    parsed run = parse_checked(html);
    if (run.fault) {
      mox_doc_free(run.doc);
      return run.fault;
    }
    mox_buf out;
    mox_buf_init(&out, nullptr, nullptr);
    unsigned status = mox_markdown(run.doc, 0, nullptr, &out);
    uint64_t budget = mox_markdown_budget(run.doc);
    bool kept = out.len <= budget + 1 && out.max_len == MOX_BUF_NO_CAP;
    mox_buf_free(&out);
    mox_doc_free(run.doc);
    if (status != test.status || !kept) return "a deep nesting was not stopped at the output budget (or was wrongly)";
  }
  return nullptr;
}

// ---- the round trip: Markdown read back by a CommonMark reader ----
//
// Nested inline HTML around ASCII and Unicode punctuation and spaces, alone or at the start
// of a list item, a quote or a heading, sometimes as two paragraphs under one emphasis, is
// converted, and all the results are read back in one run of the cmark program. Every character that is not a
// space must come back in order (no escape lost or left literal, no marker left as text),
// and every character must come back with no formatting its source lacked (emphasis, strong
// emphasis, link or code that was kept is read as such, and nothing is added, nor nested
// deeper than it was). Symbols
// (category S) stay out of the inputs: the installed cmark follows an older CommonMark that
// did not count them as punctuation.

constexpr uint8_t FLAG_EM = 1, FLAG_STRONG = 2, FLAG_LINK = 4, FLAG_CODE = 8;

struct marked_char {
  uint32_t code;
  uint8_t flags;
  uint8_t em_depth;  // emphasis elements around it
  uint8_t strong_depth;
};

struct marking {
  uint8_t flags;
  uint8_t em_depth;
  uint8_t strong_depth;
};

uint32_t next_random(uint64_t* seed) {
  *seed ^= *seed << 13;
  *seed ^= *seed >> 7;
  *seed ^= *seed << 17;
  return uint32_t(*seed >> 16);
}

const char* const round_trip_tokens[] = {"a",
                                         "b",
                                         "x",
                                         "1",
                                         ".",
                                         ",",
                                         "!",
                                         "*",
                                         "_",
                                         "&amp;",
                                         "&amp;x",
                                         "#",
                                         "[",
                                         "]",
                                         "(",
                                         ")",
                                         "&lt;",
                                         "&gt;",
                                         "`",
                                         "\\",
                                         "~",
                                         "|",
                                         "-",
                                         "+",
                                         ":",
                                         "^",
                                         "\"",
                                         "'",
                                         "\xe2\x80\x9c",
                                         "\xe2\x80\x9d",
                                         "\xe2\x80\x94",
                                         "\xc2\xab",
                                         "\xc2\xbb",
                                         "\xe2\x80\xa6",
                                         " ",
                                         "\xe3\x80\x80",
                                         "\xc2\xa0",
                                         "\xe2\x80\x83",
                                         "ab",
                                         "1."};
struct round_trip_wrapper {
  const char* open;
  const char* close;
};
const round_trip_wrapper round_trip_wrappers[] = {
    {"<p>", "</p>"},   {"<ul><li>", "</li></ul>"}, {"<ol><li>", "</li></ol>"}, {"<blockquote>", "</blockquote>"},
    {"<h2>", "</h2>"},
};
constexpr size_t round_trip_wrapper_count = sizeof round_trip_wrappers / sizeof round_trip_wrappers[0];
const char* const round_trip_tags[] = {"em", "strong", "i", "b", "a", "code", "span"};

void generate_inline(uint64_t* seed, int depth, std::string* html) {
  int parts = 1 + int(next_random(seed) % 4);
  for (int i = 0; i < parts; i++) {
    uint32_t pick = next_random(seed) % 10;
    if (depth < 4 && pick < 4) {
      const char* tag = round_trip_tags[next_random(seed) % (sizeof round_trip_tags / sizeof round_trip_tags[0])];
      *html += std::string("<") + tag + (std::strcmp(tag, "a") == 0 ? " href=\"u\">" : ">");
      generate_inline(seed, depth + 1, html);
      *html += std::string("</") + tag + ">";
    } else {
      *html += round_trip_tokens[next_random(seed) % (sizeof round_trip_tokens / sizeof round_trip_tokens[0])];
    }
  }
}

uint8_t element_flag(const mox_doc* doc, int32_t node) {
  const mox_node* record = &doc->nodes[node];
  if (record->kind != MOX_KIND_ELEMENT) return 0;
  const char* name = mox_doc_str(doc, record->name);
  if (!std::strcmp(name, "em") || !std::strcmp(name, "i")) return FLAG_EM;
  if (!std::strcmp(name, "strong") || !std::strcmp(name, "b")) return FLAG_STRONG;
  if (!std::strcmp(name, "a")) return FLAG_LINK;
  if (!std::strcmp(name, "code")) return FLAG_CODE;
  return 0;
}

// The characters that are not spaces under node, each with the formatting around it.
void marked_chars(const mox_doc* doc, int32_t node, std::vector<marked_char>* chars) {
  mox_walk walk;
  mox_walk_start(&walk, doc, node);
  std::vector<marking> marks = {{0, 0, 0}};
  while (mox_walk_next(&walk)) {
    const mox_node* record = &doc->nodes[walk.node];
    if (walk.event == MOX_WALK_EXIT) {
      if (record->kind == MOX_KIND_ELEMENT && record->first_child != -1) marks.pop_back();
      continue;
    }
    if (record->kind == MOX_KIND_ELEMENT && record->first_child != -1) {
      uint8_t flag = element_flag(doc, walk.node);
      marking inner = marks.back();
      inner.flags |= flag;
      inner.em_depth += flag == FLAG_EM;
      inner.strong_depth += flag == FLAG_STRONG;
      marks.push_back(inner);
    }
    if (record->kind != MOX_KIND_TEXT) continue;
    const char* text = mox_doc_str(doc, record->text);
    const char* end = text + std::strlen(text);
    for (const char* at = text; at < end;) {
      size_t length = 1;
      unsigned char lead = static_cast<unsigned char>(*at);
      if (lead >= 0xF0)
        length = 4;
      else if (lead >= 0xE0)
        length = 3;
      else if (lead >= 0xC0)
        length = 2;
      if (md_char_class(at, end) != MD_CLASS_SPACE) {
        uint32_t code = 0;
        for (size_t i = 0; i < length && at + i < end; i++) code = code << 8 | static_cast<unsigned char>(at[i]);
        chars->push_back({code, marks.back().flags, marks.back().em_depth, marks.back().strong_depth});
      }
      at += length;
    }
  }
}

int32_t first_element_named(const mox_doc* doc, const char* name) {
  for (uint32_t id = 0; id < doc->n_nodes; id++)
    if (doc->nodes[id].kind == MOX_KIND_ELEMENT && !std::strcmp(mox_doc_str(doc, doc->nodes[id].name), name))
      return int32_t(id);
  return -1;
}

// The rendered HTML of a Markdown text, from the cmark program; false when it cannot run.
bool render_commonmark(const std::string& markdown, std::string* html) {
  char path[] = "/tmp/moxdom-roundtrip-XXXXXX";
  int descriptor = mkstemp(path);
  if (descriptor < 0) return false;
  FILE* file = fdopen(descriptor, "w");
  std::fwrite(markdown.data(), 1, markdown.size(), file);
  std::fclose(file);
  std::string command = std::string("cmark ") + path + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  bool ran = pipe != nullptr;
  if (pipe) {
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) html->append(chunk, got);
    ran = pclose(pipe) == 0;
  }
  std::remove(path);
  return ran && !html->empty();
}

constexpr int ROUND_TRIP_CASES = 3000;
constexpr char CASE_SEPARATOR[] = "\n\n***\n\n";

void run_round_trip(tally* totals) {
  const char* name = "round trip through a CommonMark reader";
  uint64_t seed = 0x9E3779B97F4A7C15u;
  std::vector<std::string> inputs;
  std::vector<std::vector<marked_char>> expected;
  std::string markdown;
  for (int i = 0; i < ROUND_TRIP_CASES; i++) {
    // Inline content alone, or at the start of an item, a quote or a heading, where other
    // characters start a line; sometimes one emphasis spans two paragraphs.
    const round_trip_wrapper& wrapper = round_trip_wrappers[next_random(&seed) % round_trip_wrapper_count];
    std::string first, second;
    generate_inline(&seed, 0, &first);
    if (next_random(&seed) % 4 == 0) generate_inline(&seed, 0, &second);
    std::string content = second.empty() ? first : "<em><p>" + first + "</p><p>" + second + "</p></em>";
    std::string html = std::string("<body>") + wrapper.open + content + wrapper.close;
    parsed run = parse_checked(html);
    if (run.fault) {
      record(totals, suite, name, run.fault);
      mox_doc_free(run.doc);
      return;
    }
    std::vector<marked_char> chars;
    marked_chars(run.doc, first_element_named(run.doc, "body"), &chars);
    unsigned status;
    markdown += (i ? CASE_SEPARATOR : "") + convert(run.doc, 0, nullptr, &status);
    mox_doc_free(run.doc);
    inputs.push_back(html);
    expected.push_back(chars);
  }
  std::string rendered;
  if (!render_commonmark(markdown, &rendered)) {
    std::printf("markdown: the cmark program is missing (tools/install-deps.sh --dev); round trip skipped\n");
    return;
  }
  parsed back = parse_checked(rendered);
  if (back.fault) {
    record(totals, suite, name, back.fault);
    mox_doc_free(back.doc);
    return;
  }
  // The rendered body is a run of paragraphs parted by thematic breaks, one run per case.
  const mox_doc* doc = back.doc;
  int32_t body = first_element_named(doc, "body");
  size_t index = 0;
  std::vector<marked_char> got;
  std::string fault;
  auto compare = [&]() {
    if (index >= expected.size()) {
      fault = "more cases came back than went in";
      return;
    }
    const std::vector<marked_char>& want = expected[index];
    bool same = want.size() == got.size();
    for (size_t i = 0; same && i < want.size(); i++)
      same = want[i].code == got[i].code && (got[i].flags & ~want[i].flags) == 0 &&
             got[i].em_depth <= want[i].em_depth && got[i].strong_depth <= want[i].strong_depth;
    if (!same && fault.empty()) fault = "case " + std::to_string(index) + " did not come back: " + inputs[index];
    index++;
    got.clear();
  };
  for (int32_t child = doc->nodes[body].first_child; child != -1; child = doc->nodes[child].next_sibling) {
    if (doc->nodes[child].kind != MOX_KIND_ELEMENT) continue;
    if (!std::strcmp(mox_doc_str(doc, doc->nodes[child].name), "hr"))
      compare();
    else
      marked_chars(doc, child, &got);
  }
  compare();
  if (fault.empty() && index != expected.size()) fault = "fewer cases came back than went in";
  mox_doc_free(back.doc);
  record(totals, suite, name, fault.empty() ? nullptr : fault.c_str());
}

// Lists nested up to three deep whose items are empty, a word, a word and a list, or a list
// alone: read back, every list and item comes back in its place. Paragraphs are not compared,
// as an empty first item of a list that follows its item's text makes that list loose.
constexpr int LIST_ROUND_TRIP_CASES = 200;

void generate_list(uint64_t* seed, int depth, std::string* html) {
  const char* tag = next_random(seed) % 2 ? "ol" : "ul";
  *html += std::string("<") + tag + ">";
  int items = 1 + int(next_random(seed) % 3);
  for (int i = 0; i < items; i++) {
    uint32_t shape = next_random(seed) % 4;
    *html += "<li>";
    if (shape == 1 || shape == 2) *html += "w";
    if ((shape == 2 || shape == 3) && depth < 2) generate_list(seed, depth + 1, html);
    *html += "</li>";
  }
  *html += std::string("</") + tag + ">";
}

const char* check_list_round_trip() {
  static std::string message;
  uint64_t seed = 0x2545F4914F6CDD1Du;
  auto without_paragraphs = [](std::string text) {
    for (const char* tag : {"<p>", "</p>"})
      for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag)) text.erase(at, std::strlen(tag));
    return text;
  };
  for (int i = 0; i < LIST_ROUND_TRIP_CASES; i++) {
    std::string html;
    generate_list(&seed, 0, &html);
    std::string fault;
    std::string markdown = markdown_of(html, mox_markdown_options{}, &fault);
    if (!fault.empty()) {
      message = html + ": " + fault;
      return message.c_str();
    }
    std::string trees[2];
    bool ran;
    const char* read_fault = read_back(html, markdown, trees, &ran);
    if (read_fault || !ran) return read_fault;
    if (without_paragraphs(trees[0]) != without_paragraphs(trees[1])) {
      message = html + " read back as " + visible(trees[1]);
      return message.c_str();
    }
  }
  return nullptr;
}

// ---- what counts as a link and as an image ----

// The predicates that others use to find the converter's links and images must agree with the
// converter: a node they accept is written with its destination, one they refuse is not.
const char* check_link_and_image() {
  static std::string message;
  struct case_row {
    const char* html;
    const char* name;  // the first element of that name is asked about
    bool link;
    bool image;
    const char* markdown;  // of that element alone
  };
  static const case_row cases[] = {
      {"<a href=u>t</a>", "a", true, false, "[t](u)"},
      {"<a HREF=''>t</a>", "a", true, false, "[t]()"},
      {"<a name=u>t</a>", "a", false, false, "t"},
      {"<a xlink:href=u>t</a>", "a", false, false, "t"},
      {"<svg><a href=u>t</a></svg>", "a", false, false, "t"},
      {"<img src=s alt=i>", "img", false, true, "![i](s)"},
      {"<img alt=i>", "img", false, false, ""},
      {"<math><img src=s alt=i></math>", "img", false, true, "![i](s)"},
      {"<p href=u src=s>t</p>", "p", false, false, "t"},
  };
  for (const case_row& test : cases) {
    parsed run = parse_checked(std::string("<body>") + test.html);
    if (run.fault) {
      mox_doc_free(run.doc);
      return run.fault;
    }
    int32_t node = first_element_named(run.doc, test.name);
    unsigned status = MOX_STATUS_OK;
    std::string got = node < 0 ? "" : convert(run.doc, node, nullptr, &status);
    bool link = node >= 0 && mox_markdown_is_link(run.doc, node);
    bool image = node >= 0 && mox_markdown_is_image(run.doc, node);
    mox_doc_free(run.doc);
    if (node < 0 || link != test.link || image != test.image || got != test.markdown || status != MOX_STATUS_OK) {
      message = std::string(test.html) + " gave link " + (link ? "yes" : "no") + ", image " + (image ? "yes" : "no") +
                ", \"" + got + "\"";
      return message.c_str();
    }
  }
  return nullptr;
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
  record(totals, suite, "output budget relative to the input", check_output_budget());
  record(totals, suite, "what counts as a link and as an image", check_link_and_image());
  record(totals, suite, "lists with empty items read back", check_list_round_trip());
  run_round_trip(totals);
}

const bool registered = register_suite("markdown", run_markdown_suite);

}  // namespace
