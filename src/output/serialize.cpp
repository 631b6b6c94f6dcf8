// The serializer walks the subtree with the shared enter/exit walk. Its per-level memory is one
// byte per open level (whether that element has a block-level child), so pretty printing stays
// linear however many children a parent has.
#include "output.h"

#include <cstring>

namespace {

const char* const void_names[] = {"area", "base",  "basefont", "bgsound", "br",   "col",   "embed",  "frame", "hr",
                                  "img",  "input", "keygen",   "link",    "meta", "param", "source", "track", "wbr"};
const char* const raw_text_parent_names[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
constexpr const char* verbatim_names[] = {"iframe", "listing", "noembed", "noframes", "plaintext",
                                          "pre",    "script",  "style",   "textarea", "xmp"};
constexpr const char* block_names[] = {
    "address",  "article",  "aside", "base", "blockquote", "body",     "caption",    "col",     "colgroup", "dd",
    "details",  "dialog",   "div",   "dl",   "dt",         "fieldset", "figcaption", "figure",  "footer",   "form",
    "h1",       "h2",       "h3",    "h4",   "h5",         "h6",       "head",       "header",  "hgroup",   "hr",
    "html",     "legend",   "li",    "link", "main",       "menu",     "meta",       "nav",     "noscript", "ol",
    "optgroup", "option",   "p",     "pre",  "script",     "section",  "style",      "summary", "table",    "tbody",
    "td",       "template", "tfoot", "th",   "thead",      "title",    "tr",         "ul"};
// Block-level for layout but drawn as nothing: a line break around one inside running text
// would put a space into that text, so they get layout only between blocks.
constexpr const char* unrendered_names[] = {"base", "link", "meta", "noscript", "script", "style", "template", "title"};
// The parser drops one newline right after these start tags, so a text that begins with one
// needs another in front of it to come back whole.
const char* const leading_newline_names[] = {"pre", "textarea", "listing"};

constexpr mox_name_list void_list = mox_names(void_names);
constexpr mox_name_list raw_text_parents = mox_names(raw_text_parent_names);
constexpr mox_name_list verbatim_list = mox_sorted_names<verbatim_names>();
constexpr mox_name_list block_list = mox_sorted_names<block_names>();
constexpr mox_name_list leading_newline_list = mox_names(leading_newline_names);
constexpr mox_name_list unrendered_list = mox_sorted_names<unrendered_names>();

enum : uint8_t { BLOCK_CHILD_UNKNOWN = 0, BLOCK_CHILD_NO = 1, BLOCK_CHILD_YES = 2 };

struct writer {
  const mox_doc* doc;
  mox_buf* buf;
  int pretty;
  uint64_t entry_length;  // wanted_len at entry: layout is written only after this call's bytes
  uint32_t verbatim;      // open verbatim elements, the starting node's ancestors included
  int32_t plaintext;      // the plaintext element written, else -1: a parser reads everything
                          // after its start tag as its text, so nothing is written after it
  uint8_t* block_child;   // per walk depth of an open element: BLOCK_CHILD_*, pretty only
};

// Whether an element's children are laid out on lines of their own: it has a block child that
// is drawn, or it is the head, where nothing is drawn.
bool has_block_child(const mox_doc* doc, int32_t id) {
  if (mox_is_html(doc, id, "head")) return true;
  for (int32_t child = doc->nodes[id].first_child; child != -1; child = doc->nodes[child].next_sibling)
    if (mox_html_in(doc, child, block_list) && !mox_html_in(doc, child, unrendered_list)) return true;
  return false;
}

void put_layout(writer* out, uint64_t depth) {
  if (out->buf->wanted_len == out->entry_length) return;
  mox_buf_put(out->buf, "\n", 1);
  mox_buf_repeat(out->buf, ' ', 2 * depth);
}

bool only_whitespace(const char* text) {
  for (; *text; text++)
    if (!mox_is_space(static_cast<unsigned char>(*text))) return false;
  return true;
}

// Whether a whitespace-only text child of parent, below the starting node, is layout (dropped
// when pretty printing). The starting node itself is what was asked for and is never dropped.
bool parent_drops_whitespace(writer* out, int32_t parent, uint32_t parent_depth) {
  if (parent < 0 || out->doc->nodes[parent].kind == MOX_KIND_DOCUMENT) return true;
  uint8_t& known = out->block_child[parent_depth];
  if (known == BLOCK_CHILD_UNKNOWN) known = has_block_child(out->doc, parent) ? BLOCK_CHILD_YES : BLOCK_CHILD_NO;
  return known == BLOCK_CHILD_YES;
}

// Whether a sibling leaves no running text next to a node: none, a comment, a block element,
// or white space that the parent drops as layout.
bool sibling_is_break(writer* out, int32_t sibling, uint32_t parent_depth) {
  const mox_doc* doc = out->doc;
  if (sibling == -1 || doc->nodes[sibling].kind == MOX_KIND_COMMENT || mox_html_in(doc, sibling, block_list))
    return true;
  const mox_node* node = &doc->nodes[sibling];
  return node->kind == MOX_KIND_TEXT && only_whitespace(mox_doc_str(doc, node->text)) &&
         parent_drops_whitespace(out, node->parent, parent_depth);
}

// Whether a comment or an element drawn as nothing may go on its own line: only between blocks,
// in a parent laid out in lines.
bool unrendered_takes_layout(writer* out, int32_t id, uint32_t walk_depth) {
  const mox_doc* doc = out->doc;
  const mox_node* node = &doc->nodes[id];
  if (node->parent < 0 || doc->nodes[node->parent].kind == MOX_KIND_DOCUMENT) return true;
  return mox_html_in(doc, node->parent, block_list) && sibling_is_break(out, node->prev_sibling, walk_depth - 1) &&
         sibling_is_break(out, node->next_sibling, walk_depth - 1);
}

// The prefix written before an attribute's name with its colon; an xmlns attribute itself has
// none, as the markup that made it.
void put_attr_prefix(mox_buf* buf, const mox_doc* doc, const mox_attr* attr) {
  if (attr->ns == MOX_ATTR_NS_NONE) return;
  if (attr->ns == MOX_ATTR_NS_XMLNS && std::strcmp(mox_doc_str(doc, attr->name), "xmlns") == 0) return;
  mox_buf_str(buf, mox_attr_prefix_name(attr->ns));
  mox_buf_put(buf, ":", 1);
}

bool text_is_raw(const mox_doc* doc, int32_t parent) {
  if (parent < 0) return false;
  if (parent == 0 && doc->is_fragment && mox_name_in(raw_text_parents, doc->context_name)) return true;
  return mox_html_in(doc, parent, raw_text_parents);
}

void put_start_tag(writer* out, int32_t id) {
  const mox_doc* doc = out->doc;
  const mox_node* node = &doc->nodes[id];
  mox_buf* buf = out->buf;
  mox_buf_put(buf, "<", 1);
  mox_buf_str(buf, mox_doc_str(doc, node->name));
  for (uint32_t i = 0; i < node->attr_count; i++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + i];
    const char* value = mox_doc_str(doc, attr->value);
    mox_buf_put(buf, " ", 1);
    put_attr_prefix(buf, doc, attr);
    mox_buf_str(buf, mox_doc_str(doc, attr->name));
    mox_buf_put(buf, "=\"", 2);
    mox_escape_put(buf, value, std::strlen(value), MOX_ESCAPE_ATTR);
    mox_buf_put(buf, "\"", 1);
  }
  mox_buf_put(buf, ">", 1);
  if (out->plaintext < 0 && mox_is_html(doc, id, "plaintext")) out->plaintext = id;
  int32_t first = node->first_child;
  if (first != -1 && doc->nodes[first].kind == MOX_KIND_TEXT && mox_doc_str(doc, doc->nodes[first].text)[0] == '\n' &&
      mox_html_in(doc, id, leading_newline_list))
    mox_buf_put(buf, "\n", 1);
}

// An identifier is quoted with the quote it does not contain (it cannot hold both).
void put_identifier(mox_buf* buf, const char* identifier) {
  const char* quote = std::strchr(identifier, '"') ? "'" : "\"";
  mox_buf_put(buf, " ", 1);
  mox_buf_str(buf, quote);
  mox_buf_str(buf, identifier);
  mox_buf_str(buf, quote);
}

// The public and system identifiers are written too: they decide the quirks mode, and with it
// the tree a parser builds from the rest.
void put_doctype(mox_buf* buf, const mox_doc* doc, const mox_node* node) {
  mox_buf_put(buf, "<!DOCTYPE ", 10);
  mox_buf_str(buf, mox_doc_str(doc, node->name));
  const char* public_id = mox_doc_str(doc, doc->doctype_public);
  const char* system_id = mox_doc_str(doc, doc->doctype_system);
  if (*public_id) {
    mox_buf_put(buf, " PUBLIC", 7);
    put_identifier(buf, public_id);
    if (*system_id) put_identifier(buf, system_id);
  } else if (*system_id) {
    mox_buf_put(buf, " SYSTEM", 7);
    put_identifier(buf, system_id);
  }
  mox_buf_put(buf, ">", 1);
}

// Writes the node's start; false when it is a text node dropped as layout.
bool start_step(writer* out, int32_t id, uint64_t depth, uint32_t walk_depth, bool is_start) {
  const mox_doc* doc = out->doc;
  const mox_node* node = &doc->nodes[id];
  mox_buf* buf = out->buf;
  if (out->pretty && out->verbatim == 0) {
    if (node->kind == MOX_KIND_TEXT && !is_start && only_whitespace(mox_doc_str(doc, node->text)) &&
        parent_drops_whitespace(out, node->parent, walk_depth - 1))
      return false;
    bool unrendered =
        node->kind == MOX_KIND_COMMENT || node->kind == MOX_KIND_PI || mox_html_in(doc, id, unrendered_list);
    if (unrendered ? !is_start && unrendered_takes_layout(out, id, walk_depth) && node->kind != MOX_KIND_PI
                   : node->kind == MOX_KIND_DOCTYPE || mox_html_in(doc, id, block_list))
      put_layout(out, depth);
  }
  switch (node->kind) {
    case MOX_KIND_DOCTYPE: put_doctype(buf, doc, node); break;
    case MOX_KIND_ELEMENT: put_start_tag(out, id); break;
    case MOX_KIND_TEXT: {
      const char* text = mox_doc_str(doc, node->text);
      if (text_is_raw(doc, node->parent))
        mox_buf_str(buf, text);
      else
        mox_escape_put(buf, text, std::strlen(text), MOX_ESCAPE_TEXT);
      break;
    }
    case MOX_KIND_COMMENT:
      mox_buf_put(buf, "<!--", 4);
      mox_buf_str(buf, mox_doc_str(doc, node->text));
      mox_buf_put(buf, "-->", 3);
      break;
    case MOX_KIND_PI: {
      // The text of a processing instruction read from markup keeps its closing "?".
      const char* text = mox_doc_str(doc, node->text);
      size_t length = std::strlen(text);
      mox_buf_put(buf, "<?", 2);
      mox_buf_put(buf, text, length);
      if (length > 0 && text[length - 1] == '?')
        mox_buf_put(buf, ">", 1);
      else
        mox_buf_put(buf, "?>", 2);
      break;
    }
    default: break;
  }
  return true;
}

void end_step(writer* out, int32_t id, uint64_t depth) {
  const mox_doc* doc = out->doc;
  const mox_node* node = &doc->nodes[id];
  if (node->kind != MOX_KIND_ELEMENT || out->plaintext >= 0) return;
  const bool html = node->ns == MOX_NS_HTML;
  if (html && mox_html_in(doc, id, void_list)) return;
  // Layout before the end tag of a verbatim element would land inside its content.
  if (out->pretty && out->verbatim == 0 && html && mox_html_in(doc, id, block_list) &&
      !mox_html_in(doc, id, verbatim_list) && has_block_child(doc, id))
    put_layout(out, depth);
  mox_buf_put(out->buf, "</", 2);
  mox_buf_str(out->buf, mox_doc_str(doc, node->name));
  mox_buf_put(out->buf, ">", 1);
}

}  // namespace

namespace {

unsigned serialize_into(const mox_doc* doc, int32_t node, int outer, int pretty, const mox_skip_set* skips,
                        mox_buf* buf) {
  // The root never writes markup of its own, so for it outer is inner.
  const bool with_own_markup = outer && doc->nodes[node].kind != MOX_KIND_DOCUMENT;
  writer out = {doc, buf, pretty, buf->wanted_len, 0, -1, nullptr};
  const int32_t first_ancestor = with_own_markup ? doc->nodes[node].parent : node;
  out.verbatim = first_ancestor < 0 ? 0 : mox_html_ancestors_in(doc, first_ancestor, verbatim_list);
  const uint64_t levels = uint64_t(doc->nodes[node].subtree_end - node) + 2;
  if (pretty) {
    out.block_child = static_cast<uint8_t*>(mox_buf_scratch(buf, levels));
    if (!out.block_child) return MOX_STATUS_NO_MEMORY;
  }
  mox_walk walk;
  mox_walk_start_skipping(&walk, doc, node, skips);
  while (!buf->failed && mox_walk_next(&walk)) {
    const int32_t id = walk.node;
    if (id == node && !with_own_markup) {
      if (pretty) out.block_child[0] = BLOCK_CHILD_UNKNOWN;
      continue;
    }
    const mox_node* current = &doc->nodes[id];
    const uint64_t depth = with_own_markup ? walk.depth : walk.depth - 1;
    const bool verbatim =
        current->kind == MOX_KIND_ELEMENT && current->first_child != -1 && mox_html_in(doc, id, verbatim_list);
    if (walk.event == MOX_WALK_ENTER) {
      if (!start_step(&out, id, depth, walk.depth, id == node)) {
        mox_walk_skip_children(&walk);
        continue;
      }
      if (current->kind == MOX_KIND_ELEMENT && current->first_child != -1) {
        if (mox_html_in(doc, id, void_list)) {
          mox_walk_skip_children(&walk);
        } else {
          if (verbatim) out.verbatim++;
          if (pretty) out.block_child[walk.depth] = BLOCK_CHILD_UNKNOWN;
        }
      }
    } else {
      if (id == out.plaintext) break;
      if (verbatim && out.verbatim > 0) out.verbatim--;
      end_step(&out, id, depth);
    }
  }
  if (out.block_child) mox_buf_scratch_release(buf, out.block_child);
  return buf->failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_OK;
}

}  // namespace

unsigned mox_serialize(const mox_doc* doc, int32_t node, int outer, int pretty, mox_buf* buf,
                       const mox_skip_set* skips) {
  if (node < 0 || uint32_t(node) >= doc->n_nodes) return buf->failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_OK;
  if (pretty && buf->max_len != MOX_BUF_NO_CAP && !buf->failed) {
    // Indentation grows with the square of the depth: a result past the cap is counted first,
    // so it is refused without building the part that fits.
    mox_buf counter;
    mox_buf_init_counter(&counter);
    counter.alloc = buf->alloc;
    counter.alloc_data = buf->alloc_data;
    if (serialize_into(doc, node, outer, pretty, skips, &counter) != MOX_STATUS_OK) {
      buf->failed = 1;
      return MOX_STATUS_NO_MEMORY;
    }
    const uint64_t length = mox_buf_counted(&counter);
    if (length > buf->max_len - buf->len || mox_buf_over_cap(buf)) {
      buf->wanted_len = length > UINT64_MAX - buf->wanted_len ? UINT64_MAX : buf->wanted_len + length;
      return MOX_STATUS_OK;
    }
  }
  return serialize_into(doc, node, outer, pretty, skips, buf);
}
