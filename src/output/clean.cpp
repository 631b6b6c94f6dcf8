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
  int pending_block;
  uint64_t pending_breaks;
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

// Writes the separators owed before literal text.
void settle(cleaner* state) {
  mox_buf* buf = state->buf;
  if (!state->started) {
    if (state->pending_space && !state->opts->trim) mox_buf_put(buf, " ", 1);
  } else if (state->pending_breaks > 0) {
    mox_buf_repeat(buf, '\n', state->pending_breaks);
  } else if (state->pending_block) {
    mox_buf_put(buf, "\n", 1);
  } else if (state->pending_space) {
    mox_buf_put(buf, " ", 1);
  }
  state->started = 1;
  state->pending_space = 0;
  state->pending_block = 0;
  state->pending_breaks = 0;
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

unsigned mox_text_clean(const mox_doc* doc, int32_t node, const mox_clean_options* opts, mox_buf* buf) {
  cleaner state = {buf, opts, buf->len, 0, 0, 0, 0, 0};
  const mox_node* start = &doc->nodes[node];
  if (start->kind == MOX_KIND_TEXT) {
    state.pre_depth = mox_html_ancestors_in(doc, node, pre_list);
    clean_text(&state, mox_doc_str(doc, start->text));
  } else if (start->kind == MOX_KIND_DOCUMENT || start->kind == MOX_KIND_ELEMENT) {
    if (classify(doc, node, node, opts) != SKIP) {
      state.pre_depth = mox_html_ancestors_in(doc, node, pre_list);
      mox_walk walk;
      mox_walk_start(&walk, doc, node);
      while (!buf->failed && mox_walk_next(&walk)) {
        const int32_t id = walk.node;
        if (id == node) continue;
        const mox_node* current = &doc->nodes[id];
        const node_class kind = classify(doc, id, node, opts);
        if (walk.event == MOX_WALK_EXIT) {
          if (current->first_child == -1 || kind == SKIP || kind == DROP) continue;
          if (kind == CELL) state.pending_space = 1;
          if (kind == BLOCK) state.pending_block = 1;
          if (kind == PRE) {
            state.pending_block = 1;
            if (state.pre_depth > 0) state.pre_depth--;
          }
          continue;
        }
        switch (kind) {
          case SKIP: mox_walk_skip_children(&walk); break;
          case DROP:
            state.pending_block = 1;
            mox_walk_skip_children(&walk);
            break;
          case BREAK:
            if (state.started) state.pending_breaks++;
            state.pending_space = 0;
            break;
          case PRE:
            state.pending_block = 1;
            if (current->first_child != -1) state.pre_depth++;
            break;
          case BLOCK: state.pending_block = 1; break;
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
