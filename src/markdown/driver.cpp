// The conversion driver: what kind each element is, the walk over the subtree, and the
// dispatch of entering and leaving an element to one small function per kind.
#include "md_state.h"

#include <cstring>

namespace {

struct md_kind_name {
  const char* name;
  md_kind kind;
};

// Every HTML element name with a kind of its own, in ascending byte order for binary search.
// "a" and "img" depend on their attributes and h1 to h6 are recognised by shape, so they are
// not here.
constexpr md_kind_name kind_names[] = {
    {"address", MD_BLOCK},
    {"article", MD_BLOCK},
    {"aside", MD_BLOCK},
    {"b", MD_STRONG},
    {"blockquote", MD_QUOTE},
    {"body", MD_BLOCK},
    {"br", MD_BREAK},
    {"caption", MD_CAPTION},
    {"center", MD_BLOCK},
    {"code", MD_CODE},
    {"dd", MD_BLOCK},
    {"details", MD_BLOCK},
    {"dialog", MD_BLOCK},
    {"dir", MD_LIST},
    {"div", MD_BLOCK},
    {"dl", MD_BLOCK},
    {"dt", MD_BLOCK},
    {"em", MD_EM},
    {"fieldset", MD_BLOCK},
    {"figcaption", MD_BLOCK},
    {"figure", MD_BLOCK},
    {"footer", MD_BLOCK},
    {"form", MD_BLOCK},
    {"head", MD_SKIP},
    {"header", MD_BLOCK},
    {"hgroup", MD_BLOCK},
    {"hr", MD_RULE},
    {"html", MD_BLOCK},
    {"i", MD_EM},
    {"iframe", MD_SKIP},
    {"kbd", MD_CODE},
    {"legend", MD_BLOCK},
    {"li", MD_ITEM},
    {"listing", MD_CODE_BLOCK},
    {"main", MD_BLOCK},
    {"menu", MD_LIST},
    {"nav", MD_BLOCK},
    {"noembed", MD_SKIP},
    {"noframes", MD_SKIP},
    {"ol", MD_LIST},
    {"optgroup", MD_BLOCK},
    {"option", MD_BLOCK},
    {"p", MD_BLOCK},
    {"plaintext", MD_CODE_BLOCK},
    {"pre", MD_CODE_BLOCK},
    {"samp", MD_CODE},
    {"script", MD_SKIP},
    {"section", MD_BLOCK},
    {"strong", MD_STRONG},
    {"style", MD_SKIP},
    {"summary", MD_BLOCK},
    {"table", MD_TABLE},
    {"tbody", MD_ROW_GROUP},
    {"td", MD_CELL},
    {"template", MD_SKIP},
    {"tfoot", MD_ROW_GROUP},
    {"th", MD_CELL},
    {"thead", MD_ROW_GROUP},
    // A title names the page and is never shown in it, even where the parser put it in the body.
    {"title", MD_SKIP},
    {"tr", MD_ROW},
    {"tt", MD_CODE},
    {"ul", MD_LIST},
    {"xmp", MD_CODE_BLOCK},
};
static_assert(mox_strictly_ascending(kind_names, [](const md_kind_name& entry) { return entry.name; }),
              "kind names are searched by binary search");

md_kind kind_by_name(const char* name) {
  constexpr size_t count = sizeof kind_names / sizeof kind_names[0];
  size_t at = mox_lower_bound(count, [name](size_t i) { return std::strcmp(kind_names[i].name, name) < 0; });
  return at < count && std::strcmp(kind_names[at].name, name) == 0 ? kind_names[at].kind : MD_INLINE;
}

bool is_heading_name(const char* name) { return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0'; }

const mox_node* node_at(const md_state* state, int32_t node) { return &state->doc->nodes[node]; }

// What a permalink reads as: nothing (its icon is an image or an SVG), a pilcrow, a hash, a
// section sign or a link symbol.
constexpr const char* permalink_marks[] = {"", "#", "\xC2\xA7", "\xC2\xB6", "\xF0\x9F\x94\x97"};
constexpr size_t PERMALINK_TEXT_BYTES = 8;

// A link inside a heading that points at a fragment and reads as a permalink mark only: the
// heading's own anchor (Sphinx, MkDocs, GitHub), which means nothing in Markdown.
bool is_permalink(const mox_doc* doc, int32_t node) {
  const char* href = mox_attr_value(doc, node, "href");
  while (href && mox_is_space(static_cast<unsigned char>(*href))) href++;
  if (!href || *href != '#') return false;
  bool in_heading = false;
  for (int32_t up = doc->nodes[node].parent; up != -1 && !in_heading; up = doc->nodes[up].parent)
    in_heading = doc->nodes[up].kind == MOX_KIND_ELEMENT && doc->nodes[up].ns == MOX_NS_HTML &&
                 is_heading_name(mox_doc_str(doc, doc->nodes[up].name));
  if (!in_heading) return false;
  char text[PERMALINK_TEXT_BYTES + 1];
  size_t length = 0;
  int32_t last = doc->nodes[node].subtree_end;
  for (int32_t id = node + 1; id <= last; id++) {
    if (doc->nodes[id].kind != MOX_KIND_TEXT) continue;
    for (const char* at = mox_doc_str(doc, doc->nodes[id].text); *at; at++) {
      if (mox_is_space(static_cast<unsigned char>(*at))) continue;
      if (length == PERMALINK_TEXT_BYTES) return false;
      text[length++] = *at;
    }
  }
  text[length] = '\0';
  for (const char* mark : permalink_marks)
    if (std::strcmp(text, mark) == 0) return true;
  return false;
}

// ---- opening and closing, one function per kind ----

int open_skip(md_state* state, int32_t node) {
  const char* name = mox_doc_str(state->doc, node_at(state, node)->name);
  // A replaced element between two words still separates them.
  if (std::strcmp(name, "svg") == 0 || std::strcmp(name, "iframe") == 0) md_want_space(state);
  return 0;
}

int open_inline(md_state* state, int32_t node) { return md_push(state, node, MD_INLINE, MD_MARK_NONE, 0) >= 0; }
int open_em(md_state* state, int32_t node) { return md_open_emphasis(state, node, MD_EM); }
int open_strong(md_state* state, int32_t node) { return md_open_emphasis(state, node, MD_STRONG); }
int open_link(md_state* state, int32_t node) { return md_open_link(state, node); }
int open_image(md_state* state, int32_t node) {
  md_open_image(state, node);
  return 0;
}
int open_code(md_state* state, int32_t node) {
  md_open_code(state, node);
  return 0;
}
int open_break(md_state* state, int32_t) {
  md_open_break(state);
  return 0;
}

using md_open_fn = int (*)(md_state* state, int32_t node);
using md_close_fn = void (*)(md_state* state, const md_frame* frame);

constexpr md_open_fn openers[MD_KIND_COUNT] = {
    open_skip,          open_inline,   md_open_block,     md_open_heading, md_open_quote, md_open_list,    md_open_item,
    md_open_code_block, open_code,     open_em,           open_strong,     open_link,     open_image,      open_break,
    md_open_rule,       md_open_table, md_open_row_group, md_open_row,     md_open_cell,  md_open_caption,
};

void close_nothing(md_state*, const md_frame*) {}

constexpr md_close_fn closers[MD_KIND_COUNT] = {
    close_nothing, close_nothing,  md_close_block, md_close_heading, md_close_block, md_close_list,    md_close_item,
    close_nothing, close_nothing,  close_nothing,  close_nothing,    close_nothing,  close_nothing,    close_nothing,
    close_nothing, md_close_table, close_nothing,  md_close_row,     md_close_cell,  md_close_caption,
};

int md_open(md_state* state, int32_t node) {
  md_kind kind = md_kind_of(state, node);
  if (state->failed) return 0;
  // Inside headings and cells, where one line is all there is, blocks flatten; inline kinds
  // and skipped elements behave as anywhere else.
  bool as_outside =
      kind == MD_SKIP || kind == MD_CODE || kind == MD_EM || kind == MD_STRONG || kind == MD_LINK || kind == MD_IMAGE;
  if (state->inline_only > 0 && !as_outside) return md_open_flattened(state, node, kind);
  return openers[kind](state, node);
}

void md_close(md_state* state) {
  uint32_t count = md_frame_count(state);
  if (state->failed || count == 0) return;
  int32_t index = int32_t(count - 1);
  if (md_frame_at(state, index)->marker != MD_MARK_NONE) md_leave_marker_frame(state, index);
  md_frame frame = *md_frame_at(state, index);
  // An empty item still takes its place and number; an item outside any list writes nothing.
  if (frame.kind == MD_ITEM && frame.marker_pending && frame.list_frame >= 0) md_put_empty_item(state);
  if (frame.kind == MD_QUOTE && frame.open_pos == state->layout.inline_runs) md_put_empty_quote(state);
  if (frame.prefixed) state->prefix_frames.len -= sizeof(int32_t);
  state->innermost_list = frame.saved_list;
  state->stack.len -= sizeof(md_frame);
  if (frame.entered_inline) state->inline_only--;
  closers[frame.kind](state, &frame);
}

bool stopped(const md_state* state) { return state->failed || !md_out_ok(state); }

// Walks the subtree of root, entering and leaving each node. A table that becomes the pipe
// table has its children taken in the order head, body, foot by an inner walk per child;
// no pipe table can start inside another, so the inner walks never nest further.
void walk_subtree(md_state* state, int32_t root) {
  mox_walk walk;
  mox_walk_start_skipping(&walk, state->doc, root, state->options.skips);
  while (!stopped(state) && mox_walk_next(&walk)) {
    int32_t node = walk.node;
    const mox_node* record = node_at(state, node);
    if (walk.event == MOX_WALK_EXIT) {
      uint32_t count = md_frame_count(state);
      if (count > 0 && md_frame_at(state, int32_t(count - 1))->node == uint32_t(node)) md_close(state);
      continue;
    }
    if (record->kind == MOX_KIND_TEXT) {
      md_text(state, mox_doc_str(state->doc, record->text));
      continue;
    }
    if (record->kind != MOX_KIND_ELEMENT && record->kind != MOX_KIND_DOCUMENT) continue;
    if (!md_open(state, node)) {
      mox_walk_skip_children(&walk);
    } else if (md_is_pipe_table(state, node)) {
      mox_walk_skip_children(&walk);
      for (int32_t child = md_table_next(state->doc, node, -1); child != -1 && !stopped(state);
           child = md_table_next(state->doc, node, child))
        walk_subtree(state, child);
    }
  }
}

}  // namespace

md_kind md_classify(const mox_doc* doc, int32_t node) {
  const mox_node* record = &doc->nodes[node];
  if (record->kind == MOX_KIND_DOCUMENT) return MD_INLINE;
  if (record->kind != MOX_KIND_ELEMENT) return MD_SKIP;
  const char* name = mox_doc_str(doc, record->name);
  // An SVG image is dropped whole; MathML and the inside of foreign content keep their text.
  if (record->ns != MOX_NS_HTML) return record->ns == MOX_NS_SVG && std::strcmp(name, "svg") == 0 ? MD_SKIP : MD_INLINE;
  if (record->flags & MOX_NODE_TEMPLATE) return MD_SKIP;
  if (is_heading_name(name)) return MD_HEADING;
  if (std::strcmp(name, "a") == 0) {
    if (!mox_markdown_is_link(doc, node)) return MD_INLINE;
    return is_permalink(doc, node) ? MD_SKIP : MD_LINK;
  }
  if (std::strcmp(name, "img") == 0) return mox_markdown_is_image(doc, node) ? MD_IMAGE : MD_SKIP;
  return kind_by_name(name);
}

md_kind md_kind_of(const md_state* state, int32_t node) {
  md_kind kind = md_classify(state->doc, node);
  if (kind != MD_IMAGE || !state->options.drop_decorative_images) return kind;
  const char* alt = mox_attr_value(state->doc, node, "alt");
  return alt && md_text_has_content(alt) ? kind : MD_SKIP;
}

const char* md_url_override(const md_state* state, int32_t node) {
  const md_url_map* map = state->urls;
  if (!map || map->count == 0) return nullptr;
  size_t at = mox_lower_bound(size_t(map->count), [map, node](size_t i) { return map->ids[i] < uint32_t(node); });
  return at < map->count && map->ids[at] == uint32_t(node) ? map->urls[at] : nullptr;
}

bool md_url_removed(const md_state* state, int32_t node) {
  const char* url = md_url_override(state, node);
  if (!url) return false;
  const unsigned char* end;
  return md_url_trim(url, &end) == end;
}

const char* md_url_attr(const md_state* state, int32_t node, const char* name) {
  const char* url = md_url_override(state, node);
  return url ? url : mox_attr_value(state->doc, node, name);
}

int32_t md_parse_int(const char* text, int32_t fallback) {
  int64_t value;
  return mox_html_integer(text, INT32_MAX, &value) ? int32_t(value) : fallback;
}

int32_t md_push(md_state* state, int32_t node, md_kind kind, uint8_t marker, uint8_t prefixed) {
  md_frame frame{};
  frame.node = uint32_t(node);
  frame.kind = kind;
  frame.marker = marker;
  frame.marker_state = marker ? MD_MARKER_PENDING : MD_MARKER_OFF;
  frame.prefixed = prefixed;
  frame.list_frame = -1;
  frame.saved_table_frame = -1;
  frame.saved_list = state->innermost_list;
  int32_t index = int32_t(md_frame_count(state));
  if (marker && state->markers.n_frames == MD_MAX_MARKER_FRAMES) {
    state->failed = 1;
    return -1;
  }
  mox_buf_put(&state->stack, &frame, sizeof frame);
  if (prefixed) mox_buf_put(&state->prefix_frames, &index, sizeof index);
  if (state->stack.failed || state->prefix_frames.failed) {
    state->failed = 1;
    return -1;
  }
  if (marker) md_track_marker(state, index);
  // An item belongs to the innermost list unless a quote or item stands between them.
  if (kind == MD_LIST) state->innermost_list = index;
  if (prefixed) state->innermost_list = -1;
  return index;
}

void md_enter_one_line(md_state* state, int32_t index) {
  md_frame_at(state, index)->entered_inline = 1;
  state->inline_only++;
}

void md_fail(md_state* state) { state->failed = 1; }

uint32_t md_container_depth(const md_state* state) { return uint32_t(state->prefix_frames.len / sizeof(int32_t)); }

int32_t md_innermost_prefixed(const md_state* state) {
  uint32_t depth = md_container_depth(state);
  return depth == 0 ? -1 : reinterpret_cast<const int32_t*>(state->prefix_frames.data)[depth - 1];
}

bool md_text_has_content(const char* text) {
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at; at += *at == 0xC2 ? 2 : 1)
    if (!md_is_gap(at)) return true;
  return false;
}

// Content is text that writes a word, or an element that is written whole (code block, image,
// thematic break). Nested lists ask the same question of the same deep node one level after
// another, so the last answer is kept: a question from a node between the last start and the
// last answer has that answer. "None up to the end" is kept as the end plus one.
int32_t md_first_content(md_state* state, int32_t from) {
  const mox_doc* doc = state->doc;
  int32_t last = doc->nodes[state->top_node].subtree_end;
  if (!(state->content_at >= 0 && from >= state->content_from && from <= state->content_at)) {
    int32_t found = last + 1;
    for (int32_t id = from; id <= last;) {
      const mox_node* record = &doc->nodes[id];
      md_kind kind = MD_INLINE;
      if (record->kind == MOX_KIND_TEXT) {
        if (md_text_has_content(mox_doc_str(doc, record->text))) {
          found = id;
          break;
        }
      } else if (record->kind == MOX_KIND_ELEMENT) {
        kind = md_kind_of(state, id);
        if (kind == MD_CODE_BLOCK || kind == MD_IMAGE || kind == MD_RULE) {
          found = id;
          break;
        }
      }
      id = mox_scan_next(doc, id, kind == MD_SKIP);
    }
    state->content_from = from;
    state->content_at = found;
  }
  return state->content_at > last ? -1 : state->content_at;
}

void md_write(md_state* state, const char* bytes, uint64_t n) {
  if (n > 0) mox_buf_put(state->out, bytes, n);
}

void md_write_str(md_state* state, const char* text) { md_write(state, text, std::strlen(text)); }

void md_write_byte(md_state* state, char byte) { md_write(state, &byte, 1); }

void md_truncate(md_state* state, uint64_t len) {
  mox_buf* out = state->out;
  if (!md_out_ok(state) || len >= out->len) return;
  out->len = len;
  out->wanted_len = len;
  out->data[len] = '\0';
}

void md_cut(md_state* state, uint64_t pos, uint64_t n) {
  mox_buf* out = state->out;
  if (!md_out_ok(state) || pos + n > out->len) return;
  std::memmove(out->data + pos, out->data + pos + n, size_t(out->len - pos - n));
  md_truncate(state, out->len - n);
  md_forget_marker_ends(state);
  md_shift_code_span(state, pos, n);
}

bool mox_markdown_is_link(const mox_doc* doc, int32_t id) {
  return mox_is_html(doc, id, "a") && mox_attr_value(doc, id, "href") != nullptr;
}

bool mox_markdown_is_image(const mox_doc* doc, int32_t id) {
  return mox_is_html(doc, id, "img") && mox_attr_value(doc, id, "src") != nullptr;
}

uint64_t mox_markdown_budget(const mox_doc* doc) {
  uint64_t input = doc->input_bytes;
  if (input > (UINT64_MAX - MD_OUTPUT_ALLOWANCE) / MD_OUTPUT_PER_INPUT_BYTE) return UINT64_MAX;
  return input * MD_OUTPUT_PER_INPUT_BYTE + MD_OUTPUT_ALLOWANCE;
}

unsigned mox_markdown(const mox_doc* doc, int32_t node, const md_url_map* urls, mox_buf* out,
                      const mox_markdown_options* options) {
  // The budget counts what this call appends; it is enforced as a lower cap on out.
  uint64_t caller_cap = out->max_len;
  uint64_t budget = mox_markdown_budget(doc);
  bool budget_caps = out->len <= caller_cap && caller_cap - out->len > budget;
  if (budget_caps) out->max_len = out->len + budget;
  md_state state{};
  state.doc = doc;
  state.urls = urls;
  if (options) state.options = *options;
  state.out = out;
  state.top_node = node;
  mox_buf* scratch[] = {&state.stack,          &state.code.text,     &state.code.ends,
                        &state.code.span_text, &state.prefix_frames, &state.table.carry};
  for (mox_buf* buf : scratch) mox_buf_init(buf, out->alloc, out->alloc_data);

  const mox_node* record = &doc->nodes[node];
  const bool skipped = mox_skip_set_holds(doc, state.options.skips, node);
  if (record->kind == MOX_KIND_TEXT && !skipped)
    md_text(&state, mox_doc_str(doc, record->text));
  else if (!skipped && (record->kind == MOX_KIND_ELEMENT || record->kind == MOX_KIND_DOCUMENT))
    walk_subtree(&state, node);

  unsigned status = MOX_STATUS_OK;
  if (mox_buf_over_cap(out)) status = budget_caps ? MOX_STATUS_OUTPUT_TOO_LARGE : MOX_STATUS_STRING_TOO_LONG;
  out->max_len = caller_cap;
  if (state.failed || out->failed) status = MOX_STATUS_NO_MEMORY;
  for (mox_buf* buf : scratch) {
    if (buf->failed) status = MOX_STATUS_NO_MEMORY;
    if (!out->alloc) mox_buf_free(buf);
  }
  return status;
}
