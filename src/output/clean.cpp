// Cleaning walks the subtree with the shared enter/exit walk and keeps only counters and
// flags: what separator is owed before the next literal text, and how many preformatted
// elements are open.
#include "output.h"

#include <cstring>

namespace {

constexpr const char* block_names[] = {
    "address", "article",  "aside",  "blockquote", "body",      "caption",  "center",     "dd",      "details",
    "dialog",  "dir",      "div",    "dl",         "dt",        "fieldset", "figcaption", "figure",  "footer",
    "form",    "h1",       "h2",     "h3",         "h4",        "h5",       "h6",         "head",    "header",
    "hgroup",  "hr",       "html",   "legend",     "li",        "listing",  "main",       "menu",    "nav",
    "ol",      "optgroup", "option", "p",          "plaintext", "pre",      "section",    "summary", "table",
    "tbody",   "tfoot",    "thead",  "title",      "tr",        "ul",       "xmp"};
const char* const pre_names[] = {"pre", "textarea", "listing", "plaintext"};

// Raw text a browser never shows: the content of these is markup for another context.
const char* const unseen_raw_text_names[] = {"iframe", "noembed", "noframes"};

constexpr mox_name_list block_list = mox_sorted_names<block_names>();
constexpr mox_name_list pre_list = mox_names(pre_names);
constexpr mox_name_list unseen_raw_text_list = mox_names(unseen_raw_text_names);

enum node_class : uint8_t { SKIP, DROP, BREAK, CELL, PRE, BLOCK, INLINE };

struct cleaner {
  mox_buf* buf;
  const mox_clean_options* opts;
  uint64_t entry_length;
  int started;
  int pending_space;
  uint32_t pending_lines;  // the most line breaks a block boundary since the last text asks for
  uint64_t pending_breaks;
  uint64_t pending_tabs;
  uint32_t pre_depth;
};

node_class classify(const mox_doc* doc, int32_t id, int32_t start, const mox_clean_options* opts) {
  const mox_node* node = &doc->nodes[id];
  switch (node->kind) {
    case MOX_KIND_DOCTYPE:
    case MOX_KIND_COMMENT:
    case MOX_KIND_PI: return SKIP;
    case MOX_KIND_ELEMENT: break;
    default: return INLINE;
  }
  if (mox_text_hidden_element(doc, id) || mox_html_in(doc, id, unseen_raw_text_list)) return SKIP;
  const char* name = mox_html_name(doc, id);
  if (!name) return INLINE;
  if (id != start && !std::strcmp(name, "title")) return SKIP;
  if (id != start && ((opts->drop_lists && (!std::strcmp(name, "ul") || !std::strcmp(name, "ol"))) ||
                      (opts->drop_tables && !std::strcmp(name, "table"))))
    return DROP;
  // A title names the page and is never shown in it, wherever the parser put it; asked for
  // itself, its text is what is wanted.
  if (id != start && !std::strcmp(name, "title")) return SKIP;
  if (!std::strcmp(name, "br")) return BREAK;
  if (!std::strcmp(name, "td") || !std::strcmp(name, "th")) return CELL;
  if (mox_name_in(pre_list, name)) return PRE;
  if (mox_name_in(block_list, name)) return BLOCK;
  return INLINE;
}

// The line breaks a block element asks for at its start and end: innerText sets a paragraph
// apart by a blank line and every other block by one line break.
uint32_t block_lines(const mox_doc* doc, int32_t id, const mox_clean_options* opts) {
  const char* name = opts->browser ? mox_html_name(doc, id) : nullptr;
  return name && !std::strcmp(name, "p") ? 2 : 1;
}

void want_lines(cleaner* state, uint32_t lines) {
  if (lines > state->pending_lines) state->pending_lines = lines;
}

// Whether a cell has a later cell in its row, which a browser separates from it by a tab.
bool cell_has_next(const mox_doc* doc, int32_t id) {
  for (int32_t at = doc->nodes[id].next_sibling; at >= 0; at = doc->nodes[at].next_sibling) {
    const char* name = mox_html_name(doc, at);
    if (name && (!std::strcmp(name, "td") || !std::strcmp(name, "th"))) return true;
  }
  return false;
}

// Writes the separators owed before literal text. A br's line breaks add to those of the block
// boundaries around it in the browser layout, as innerText's do; the line layout writes the
// br's alone.
void settle(cleaner* state) {
  mox_buf* buf = state->buf;
  if (!state->started) {
    if (state->pending_space && !state->opts->trim) mox_buf_put(buf, " ", 1);
  } else if (state->pending_breaks > 0 || state->pending_lines > 0) {
    uint64_t lines = state->pending_breaks;
    if (state->opts->browser || lines == 0) lines += state->pending_lines;
    mox_buf_repeat(buf, '\n', lines);
  } else if (state->pending_tabs > 0) {
    mox_buf_repeat(buf, '\t', state->pending_tabs);
  } else if (state->pending_space) {
    mox_buf_put(buf, " ", 1);
  }
  state->started = 1;
  state->pending_space = 0;
  state->pending_lines = 0;
  state->pending_breaks = 0;
  state->pending_tabs = 0;
}

void clean_text(cleaner* state, const char* text) {
  const bool nbsp_space = state->opts->nbsp_space;
  const char* run = nullptr;  // start of the open run of literal bytes
  auto close_run = [&](const char* end) {
    if (run) mox_buf_put(state->buf, run, uint64_t(end - run));
    run = nullptr;
  };
  const char* at = text;
  while (*at) {
    const bool nbsp =
        nbsp_space && static_cast<unsigned char>(at[0]) == 0xC2 && static_cast<unsigned char>(at[1]) == 0xA0;
    if (state->pre_depth == 0 && (nbsp || mox_is_space(static_cast<unsigned char>(*at)))) {
      close_run(at);
      state->pending_space = 1;
      at += nbsp ? 2 : 1;
      continue;
    }
    if (nbsp) {
      close_run(at);
      settle(state);
      mox_buf_put(state->buf, " ", 1);
      at += 2;
      continue;
    }
    if (!run) {
      settle(state);
      run = at;
    }
    at++;
  }
  close_run(at);
}

}  // namespace

unsigned mox_text_clean(const mox_doc* doc, int32_t node, const mox_clean_options* opts, mox_buf* buf,
                        const mox_skip_set* skips) {
  cleaner state = {buf, opts, buf->len, 0, 0, 0, 0, 0, 0};
  const mox_node* start = &doc->nodes[node];
  const bool skipped = mox_skip_set_holds(doc, skips, node);
  if (start->kind == MOX_KIND_TEXT && !skipped) {
    state.pre_depth = mox_html_ancestors_in(doc, node, pre_list);
    clean_text(&state, mox_doc_str(doc, start->text));
  } else if (!skipped && (start->kind == MOX_KIND_DOCUMENT || start->kind == MOX_KIND_ELEMENT)) {
    if (classify(doc, node, node, opts) != SKIP) {
      state.pre_depth = mox_html_ancestors_in(doc, node, pre_list);
      mox_walk walk;
      mox_walk_start_skipping(&walk, doc, node, skips);
      while (!buf->failed && mox_walk_next(&walk)) {
        const int32_t id = walk.node;
        if (id == node) continue;
        const mox_node* current = &doc->nodes[id];
        const node_class kind = classify(doc, id, node, opts);
        const bool empty = current->first_child == -1;
        if (kind == CELL && opts->browser && walk.event == MOX_WALK_EXIT && cell_has_next(doc, id)) {
          state.pending_tabs++;
        }
        if (walk.event == MOX_WALK_EXIT) {
          if (empty || kind == SKIP || kind == DROP) continue;
          if (kind == CELL) state.pending_space = 1;
          if (kind == BLOCK) want_lines(&state, block_lines(doc, id, opts));
          if (kind == PRE) {
            want_lines(&state, block_lines(doc, id, opts));
            if (state.pre_depth > 0) state.pre_depth--;
          }
          continue;
        }
        switch (kind) {
          case SKIP: mox_walk_skip_children(&walk); break;
          case DROP:
            want_lines(&state, 1);
            mox_walk_skip_children(&walk);
            break;
          case BREAK:
            if (state.started) state.pending_breaks++;
            state.pending_space = 0;
            break;
          case PRE:
            want_lines(&state, block_lines(doc, id, opts));
            if (!empty) state.pre_depth++;
            break;
          case BLOCK: want_lines(&state, block_lines(doc, id, opts)); break;
          case CELL: state.pending_space = 1; break;
          case INLINE:
            if (current->kind == MOX_KIND_TEXT) clean_text(&state, mox_doc_str(doc, current->text));
            break;
        }
      }
    }
  }
  if (opts->trim && !mox_buf_over_cap(buf)) {
    char* data = buf->data;
    uint64_t end = buf->len, begin = state.entry_length;
    while (end > begin && mox_is_space(static_cast<unsigned char>(data[end - 1]))) end--;
    uint64_t first = begin;
    while (first < end && mox_is_space(static_cast<unsigned char>(data[first]))) first++;
    if (first > begin) std::memmove(data + begin, data + first, size_t(end - first));
    buf->len = begin + (end - first);
    buf->wanted_len = buf->len;
    if (data) data[buf->len] = '\0';
  } else if (!opts->trim && state.pending_space) {
    mox_buf_put(buf, " ", 1);
  }
  return buf->failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_OK;
}
