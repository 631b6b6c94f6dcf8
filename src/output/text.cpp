/*
 * Gathers the raw text beneath a node, relying on node ids running in document order, so that a
 * subtree is the id range from the node to its inclusive subtree_end. mox_node_text runs
 * for_each_piece twice, first to measure and then to append, so both passes see the same pieces.
 * The string-by-string scan keeps no state: the id it last returned is the caller's position.
 */
#include "output.h"

#include <cstring>

namespace {

// Calls visit(text, length) for every piece of the node's raw text, in document order.
template <typename Visit>
void for_each_piece(const mox_doc* doc, int32_t id, int deep, Visit visit) {
  const mox_node* node = &doc->nodes[id];
  auto own_text = [&](const mox_node* text_node) {
    const char* text = mox_doc_str(doc, text_node->text);
    visit(text, std::strlen(text));
  };
  switch (node->kind) {
    case MOX_KIND_TEXT:
    case MOX_KIND_COMMENT:
    case MOX_KIND_PI: own_text(node); return;
    case MOX_KIND_DOCTYPE: return;
    default: break;
  }
  if (node->flags & MOX_NODE_TEMPLATE) return;
  if (!deep) {
    // Child text only: the sibling chain is followed without descending, so text inside child
    // elements is left out.
    for (int32_t child = node->first_child; child != -1; child = doc->nodes[child].next_sibling)
      if (doc->nodes[child].kind == MOX_KIND_TEXT) own_text(&doc->nodes[child]);
    return;
  }
  for (int32_t at = id + 1; at <= node->subtree_end;) {
    const mox_node* inner = &doc->nodes[at];
    if (inner->kind == MOX_KIND_TEXT) own_text(inner);
    at = mox_scan_next(doc, at, inner->flags & MOX_NODE_TEMPLATE);
  }
}

bool named(const mox_doc* doc, const mox_node* node, const char* name) {
  return std::strcmp(mox_doc_str(doc, node->name), name) == 0;
}

}  // namespace

bool mox_text_hidden_element(const mox_doc* doc, int32_t id) {
  const mox_node* node = &doc->nodes[id];
  if (node->kind != MOX_KIND_ELEMENT) return false;
  if (node->flags & MOX_NODE_TEMPLATE) return true;
  return (node->ns == MOX_NS_HTML || node->ns == MOX_NS_SVG) &&
         (named(doc, node, "script") || named(doc, node, "style"));
}

void mox_node_text(const mox_doc* doc, int32_t id, int deep, mox_buf* buf) {
  uint64_t total = 0;
  for_each_piece(doc, id, deep, [&](const char*, uint64_t length) { total += length; });
  mox_buf_reserve(buf, total);
  for_each_piece(doc, id, deep, [&](const char* text, uint64_t length) { mox_buf_put(buf, text, length); });
}

int32_t mox_text_strings_next(const mox_doc* doc, int32_t id, int32_t after) {
  const int32_t end = doc->nodes[id].subtree_end;
  int32_t at = after + 1;
  while (at <= end) {
    if (doc->nodes[at].kind == MOX_KIND_TEXT) return at;
    // Unlike the deep walk above, this passes over script and style too, and the test runs on
    // descendants but not on id itself.
    at = mox_scan_next(doc, at, mox_text_hidden_element(doc, at));
  }
  return -1;
}
