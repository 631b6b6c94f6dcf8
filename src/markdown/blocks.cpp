// Block elements: generic blocks, headings, quotes, lists and their items, fenced code blocks
// and thematic breaks, and the flattening of every block inside a heading or a table cell,
// where Markdown allows one line only. Boundaries only ask for newlines; the newlines appear
// when the next content does.
#include "md_state.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr char LANGUAGE_PREFIX[] = "language-";
constexpr char LANG_PREFIX[] = "lang-";
constexpr uint64_t SHORTEST_FENCE = 3;

bool same_list_kind(char delim, bool ordered) { return (delim == '.' || delim == ')') == ordered; }

// A language named by a class token "language-X" or "lang-X": X up to its first backtick,
// at most MD_MAX_LANGUAGE_BYTES and cut at a character boundary. Returns its length.
size_t class_language(const char* classes, const char** language) {
  const char* at = classes;
  while (*at) {
    while (*at && mox_is_space(static_cast<unsigned char>(*at))) at++;
    const char* token = at;
    while (*at && !mox_is_space(static_cast<unsigned char>(*at))) at++;
    size_t length = size_t(at - token);
    for (const char* prefix : {LANGUAGE_PREFIX, LANG_PREFIX}) {
      size_t prefix_length = std::strlen(prefix);
      if (length <= prefix_length || std::strncmp(token, prefix, prefix_length) != 0) continue;
      const char* name = token + prefix_length;
      size_t name_length = length - prefix_length;
      if (name[0] == '`') continue;
      const char* tick = static_cast<const char*>(std::memchr(name, '`', name_length));
      if (tick) name_length = size_t(tick - name);
      if (name_length > MD_MAX_LANGUAGE_BYTES) {
        name_length = MD_MAX_LANGUAGE_BYTES;
        while (name_length > 0 && mox_utf8_is_continuation(static_cast<unsigned char>(name[name_length])))
          name_length--;
      }
      *language = name;
      return name_length;
    }
  }
  return 0;
}

size_t code_language(const mox_doc* doc, int32_t node, const char** language) {
  const char* own = mox_attr_value(doc, node, "class");
  if (own) {
    size_t length = class_language(own, language);
    if (length > 0) return length;
  }
  int32_t only_element = -1;
  for (int32_t child = doc->nodes[node].first_child; child != -1; child = doc->nodes[child].next_sibling) {
    if (doc->nodes[child].kind != MOX_KIND_ELEMENT) continue;
    if (only_element != -1) return 0;
    only_element = child;
  }
  if (only_element == -1 || !mox_is_html(doc, only_element, "code")) return 0;
  const char* inner = mox_attr_value(doc, only_element, "class");
  return inner ? class_language(inner, language) : 0;
}

// The info string follows the fence: an "&" that could start an entity is escaped.
void put_language(md_state* state, const char* name, size_t length) {
  for (size_t i = 0; i < length; i++) {
    unsigned char next = i + 1 < length ? static_cast<unsigned char>(name[i + 1]) : 0;
    if (name[i] == '&' && md_entity_start(next)) md_write_byte(state, '\\');
    md_write_byte(state, name[i]);
  }
}

// Something inside node (not node itself) writes content.
bool subtree_writes(md_state* state, int32_t node) {
  int32_t content = md_first_content(state, node + 1);
  return content >= 0 && content <= state->doc->nodes[node].subtree_end;
}

// An item of the list holds a paragraph of its own (a block that writes something): a reader
// parts such items by blank lines.
bool list_is_loose(md_state* state, int32_t list) {
  const mox_doc* doc = state->doc;
  for (int32_t item = doc->nodes[list].first_child; item != -1; item = doc->nodes[item].next_sibling) {
    if (md_classify(doc, item) != MD_ITEM) continue;
    for (int32_t child = doc->nodes[item].first_child; child != -1; child = doc->nodes[child].next_sibling)
      if (md_classify(doc, child) == MD_BLOCK && subtree_writes(state, child)) return true;
  }
  return false;
}

bool inside_item(const md_state* state) {
  int32_t index = md_innermost_prefixed(state);
  return index >= 0 && md_frame_at(state, index)->kind == MD_ITEM;
}

}  // namespace

int md_open_flattened(md_state* state, int32_t node, md_kind kind) {
  switch (kind) {
    case MD_BREAK:
    case MD_RULE: md_want_boundary(state); return 0;
    case MD_CODE_BLOCK:
      md_want_boundary(state);
      if (!md_in_table_text(state)) return 0;
      md_open_code(state, node);
      md_want_boundary(state);
      return 0;
    case MD_INLINE: return md_push(state, node, MD_INLINE, MD_MARK_NONE, 0) >= 0;
    // The cells of a table nested in a cell are words of one line.
    case MD_CELL: md_want_space(state); return md_push(state, node, MD_INLINE, MD_MARK_NONE, 0) >= 0;
    default: md_want_boundary(state); return md_push(state, node, MD_BLOCK, MD_MARK_NONE, 0) >= 0;
  }
}

int md_open_block(md_state* state, int32_t node) {
  md_want_blank(state);
  return md_push(state, node, MD_BLOCK, MD_MARK_NONE, 0) >= 0;
}

void md_close_block(md_state* state, const md_frame*) { md_want_blank(state); }

int md_open_heading(md_state* state, int32_t node) {
  md_want_blank(state);
  int32_t index = md_push(state, node, MD_HEADING, MD_MARK_HEADING, 0);
  if (index < 0) return 0;
  md_frame* frame = md_frame_at(state, index);
  frame->level = uint8_t(mox_doc_str(state->doc, state->doc->nodes[node].name)[1] - '0');
  md_enter_one_line(state, index);
  state->blocks.heading_depth++;
  return 1;
}

void md_close_heading(md_state* state, const md_frame*) {
  state->blocks.heading_depth--;
  md_want_blank(state);
}

int md_open_quote(md_state* state, int32_t node) {
  md_want_blank(state);
  md_flush_before_container(state);
  int32_t index = md_push(state, node, MD_QUOTE, MD_MARK_NONE, 1);
  if (index < 0) return 0;
  md_frame_at(state, index)->open_pos = state->layout.inline_runs;
  return 1;
}

int md_open_list(md_state* state, int32_t node) {
  const mox_doc* doc = state->doc;
  const char* start = mox_attr_value(doc, node, "start");
  uint32_t depth = md_container_depth(state);
  bool in_item = inside_item(state);
  bool ordered = mox_is_html(doc, node, "ol");
  bool reversed = ordered && mox_attr_value(doc, node, "reversed") != nullptr;
  int32_t first = reversed && !start ? int32_t(md_count_items(state, node, nullptr)) : md_parse_int(start, 1);

  char delim = ordered ? '.' : '-';
  // A list right after another of its kind in the same container would continue it: the
  // marker alternates so the two stay apart.
  const md_blocks* blocks = &state->blocks;
  if (blocks->list_end_delim && blocks->list_end_runs == state->layout.inline_runs && blocks->list_end_depth == depth &&
      same_list_kind(blocks->list_end_delim, ordered)) {
    if (ordered)
      delim = blocks->list_end_delim == '.' ? ')' : '.';
    else
      delim = blocks->list_end_delim == '-' ? '*' : '-';
  }
  // Only a list whose first item writes something, and when ordered starts at 1, may
  // interrupt a paragraph: others need a blank line.
  bool interrupts = false;
  if (in_item) {
    int32_t first_item = -1;
    md_count_items(state, node, &first_item);
    int32_t number = first_item >= 0 ? md_parse_int(mox_attr_value(doc, first_item, "value"), first) : first;
    interrupts = (!ordered || number == 1) && (first_item < 0 || subtree_writes(state, first_item));
  }
  if (interrupts)
    md_want_line(state);
  else
    md_want_blank(state);
  int32_t index = md_push(state, node, MD_LIST, MD_MARK_NONE, 0);
  if (index < 0) return 0;
  md_frame* frame = md_frame_at(state, index);
  frame->ordered = ordered;
  frame->reversed = reversed;
  frame->next_number = first;
  frame->open_pos = state->layout.inline_runs;
  frame->delim = uint8_t(delim);
  frame->interrupts = interrupts;
  frame->loose = list_is_loose(state, node);
  return 1;
}

void md_close_list(md_state* state, const md_frame* frame) {
  md_end_list(state);
  if (frame->open_pos < state->layout.inline_runs) {
    md_blocks* blocks = &state->blocks;
    blocks->list_end_runs = state->layout.inline_runs;
    blocks->list_end_depth = md_container_depth(state);
    blocks->list_end_delim = char(frame->delim);
  }
}

int md_open_item(md_state* state, int32_t node) {
  int32_t list = state->innermost_list;
  md_want_line(state);
  md_tighten_before_item(state, list, md_innermost_prefixed(state));
  md_flush_before_container(state);
  int32_t index = md_push(state, node, MD_ITEM, MD_MARK_NONE, 1);
  if (index < 0) return 0;
  md_frame* frame = md_frame_at(state, index);
  frame->marker_pending = 1;
  frame->indent = 2;
  frame->list_frame = list;
  return 1;
}

void md_close_item(md_state* state, const md_frame*) { md_want_line(state); }

uint32_t md_count_items(md_state* state, int32_t list, int32_t* first_out) {
  const mox_doc* doc = state->doc;
  uint32_t count = 0;
  int32_t last = doc->nodes[list].subtree_end;
  for (int32_t id = list + 1; id <= last;) {
    const mox_node* record = &doc->nodes[id];
    md_kind kind = record->kind == MOX_KIND_ELEMENT ? md_classify(doc, id) : MD_INLINE;
    if (kind == MD_ITEM) {
      count++;
      if (first_out) {
        *first_out = id;
        return count;
      }
    }
    // Items of nested lists and quotes are not this list's.
    id = mox_scan_next(doc, id, kind == MD_ITEM || kind == MD_SKIP || kind == MD_QUOTE || kind == MD_LIST);
  }
  return count;
}

int md_open_code_block(md_state* state, int32_t node) {
  if (!md_in_table_text(state)) return 0;
  md_collect_code(state, node);
  if (state->code.text.failed) return 0;
  const char* text = state->code.text.data;
  uint64_t length = state->code.text.len;
  if (length > 0 && text[length - 1] == '\n') length--;
  // Never inside a heading or cell (blocks flatten there), so this asks for a blank line.
  md_want_blank(state);
  md_begin_inline(state, 0);

  uint64_t longest = 0, run = 0;
  for (uint64_t i = 0; i < length; i++) {
    run = text[i] == '`' ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  uint64_t fence = longest + 1 > SHORTEST_FENCE ? longest + 1 : SHORTEST_FENCE;
  for (uint64_t i = 0; i < fence; i++) md_write_byte(state, '`');
  const char* language = nullptr;
  size_t language_length = code_language(state->doc, node, &language);
  put_language(state, language, language_length);
  md_write_byte(state, '\n');
  for (uint64_t at = 0; at < length;) {
    const char* line = text + at;
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', size_t(length - at)));
    uint64_t line_length = newline ? uint64_t(newline - line) : length - at;
    md_put_prefix(state, line_length == 0);
    md_write(state, line, line_length);
    md_write_byte(state, '\n');
    at += line_length + 1;
  }
  md_put_prefix(state, 0);
  for (uint64_t i = 0; i < fence; i++) md_write_byte(state, '`');
  md_want_blank(state);
  return 0;
}

int md_open_rule(md_state* state, int32_t) {
  if (!md_in_table_text(state)) return 0;
  md_want_blank(state);
  md_begin_inline(state, 0);
  // Under a fresh "- " item marker, "---" would read as a heading underline or another list.
  const mox_buf* out = state->out;
  bool dash = false;
  for (uint64_t at = out->len; at > 0 && out->data[at - 1] != '\n' && md_out_ok(state); at--)
    if (out->data[at - 1] == '-') dash = true;
  md_write_str(state, dash ? "***" : "---");
  md_want_blank(state);
  return 0;
}
