/*
 * Tests a filled frozen document against its structural rules and gives back a fixed string for
 * the first one broken. The table pointers, the two ends of the arena and node 0 are tested first,
 * because the loop over the ids reads through them. Each id then has its own fields tested, next
 * its chain of children, next its links back to siblings and parent. Ids rise through the loop, so
 * a parent has passed before its children are reached. A running attribute total is carried from
 * node to node and compared with the table's size at the end.
 */
#include "doc.h"

#include <cstring>

namespace {

// Being below arena_len is enough for a terminated string: the arena's last byte is known to be
// NUL before any node is tested, so a scan from such an offset stops inside.
bool offset_ok(const mox_doc* doc, uint32_t offset) { return offset < doc->arena_len; }

// attrs_seen is the number of attribute records claimed by the lower ids; it moves on only when an
// element passes all its tests.
const char* check_node(const mox_doc* doc, int32_t id, uint64_t* attrs_seen) {
  const mox_node* node = &doc->nodes[id];
  const int32_t n = int32_t(doc->n_nodes);
  if (node->kind > MOX_KIND_PI) return "node kind out of range";
  if (node->kind == MOX_KIND_DOCUMENT && id != 0) return "a document node other than node 0";
  if (node->kind == MOX_KIND_DOCTYPE && (id != 1 || doc->is_fragment))
    return "a doctype that is not node 1 of a document";
  if (node->kind != MOX_KIND_ELEMENT && node->ns != 0) return "a namespace on a node that is not an element";
  if (node->ns > MOX_NS_MATHML) return "element namespace out of range";
  if (node->flags & ~MOX_NODE_TEMPLATE) return "unknown node flag";
  if ((node->flags & MOX_NODE_TEMPLATE) && (node->kind != MOX_KIND_ELEMENT || node->ns != MOX_NS_HTML ||
                                            std::strcmp(mox_doc_str(doc, node->name), "template") != 0))
    return "template flag on a node that is not an HTML template";
  if (node->subtree_end < id || node->subtree_end >= n) return "subtree_end out of range";
  // A leaf's range is the node alone: with no first child, node 5 must have subtree_end 5, and
  // with one it must end higher.
  if ((node->first_child == -1) != (node->subtree_end == id)) return "subtree_end disagrees with the children";
  if (node->first_child != -1 && node->first_child != id + 1) return "first child does not follow its parent";
  if (id > 0) {
    if (node->parent < 0 || node->parent >= id) return "parent id not below the node's id";
    // The parent's id is lower, so its own range has already been tested and can be trusted as the
    // outer bound.
    if (node->subtree_end > doc->nodes[node->parent].subtree_end) return "subtree reaches past its parent's";
  }
  bool named = node->kind == MOX_KIND_ELEMENT || node->kind == MOX_KIND_DOCTYPE;
  bool texted = node->kind == MOX_KIND_TEXT || node->kind == MOX_KIND_COMMENT || node->kind == MOX_KIND_PI;
  // Offset 0 is the empty string at the arena's start and also marks an unused field, so kinds
  // without a name or text must hold exactly 0.
  if (named ? !offset_ok(doc, node->name) : node->name != 0) return "name offset out of place";
  if (texted ? !offset_ok(doc, node->text) : node->text != 0) return "text offset out of place";
  if (node->kind != MOX_KIND_ELEMENT) {
    if (node->attr_first != 0 || node->attr_count != 0) return "attributes on a node that is not an element";
    return nullptr;
  }
  // Ranges follow each other in id order. Elements with 2, 0 and 3 attributes must start at 0, 2
  // and 2, so even one without attributes carries the running total.
  if (node->attr_first != *attrs_seen) return "attribute ranges leave a gap or overlap";
  // Subtracting cannot wrap, since every range added to attrs_seen passed this same test first.
  if (uint64_t(node->attr_count) > doc->n_attrs - *attrs_seen) return "attribute range past the table";
  for (uint32_t k = 0; k < node->attr_count; k++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + k];
    if (!offset_ok(doc, attr->name) || !offset_ok(doc, attr->value)) return "attribute offset out of the arena";
    if (attr->ns > MOX_ATTR_NS_XMLNS) return "attribute namespace out of range";
  }
  *attrs_seen += node->attr_count;
  return nullptr;
}

// The children of a node: a doubly linked chain whose subtrees follow each other without gaps
// and end where the parent's subtree ends.
const char* check_children(const mox_doc* doc, int32_t id) {
  const mox_node* node = &doc->nodes[id];
  // For node 3 with subtree_end 9 and children 4 (ending at 6) and 7 (ending at 9), this goes 4,
  // 7, 10, and 10 is the parent's end plus one.
  int32_t expected_start = id + 1;
  int32_t prev = -1;
  for (int32_t child = node->first_child; child != -1; child = doc->nodes[child].next_sibling) {
    // Tested before the child's record is read. The expected id rises at every step, so a chain
    // that loops back is reported here instead of running forever.
    if (child != expected_start || child >= int32_t(doc->n_nodes)) return "children do not tile their parent's subtree";
    const mox_node* c = &doc->nodes[child];
    if (c->parent != id) return "a child names another parent";
    if (c->prev_sibling != prev) return "previous-sibling link disagrees";
    // The child itself is checked later (its id is higher); its range is read here first.
    if (c->subtree_end < child || c->subtree_end >= int32_t(doc->n_nodes)) return "subtree_end out of range";
    prev = child;
    expected_start = c->subtree_end + 1;
  }
  if (node->last_child != prev) return "last child disagrees with the sibling chain";
  if (prev != -1 && expected_start != node->subtree_end + 1) return "children do not reach the end of the subtree";
  return nullptr;
}

}  // namespace

const char* mox_doc_check(const mox_doc* doc) {
  if (!doc) return "no document";
  if (doc->n_nodes == 0 || !doc->nodes) return "no node 0";
  // Ids are int32_t; past this point the casts of n_nodes keep their value.
  if (doc->n_nodes > uint32_t(INT32_MAX)) return "more nodes than ids";
  if (!doc->arena || doc->arena_len == 0 || doc->arena[0] != '\0') return "arena does not start with the empty string";
  if (doc->arena[doc->arena_len - 1] != '\0') return "arena does not end with a NUL";
  if (doc->n_attrs > 0 && !doc->attrs) return "attributes counted but no table";
  const mox_node* node0 = &doc->nodes[0];
  if (node0->kind != MOX_KIND_DOCUMENT || node0->parent != -1 || node0->next_sibling != -1 || node0->prev_sibling != -1)
    return "node 0 is not a lone document";
  if (node0->subtree_end != int32_t(doc->n_nodes) - 1) return "node 0 does not span the document";

  uint64_t attrs_seen = 0;
  for (int32_t id = 0; id < int32_t(doc->n_nodes); id++) {
    const char* fault = check_node(doc, id, &attrs_seen);
    if (!fault && doc->nodes[id].first_child != -1) fault = check_children(doc, id);
    if (!fault && id > 0) {
      // Each node is reached from its parent's chain exactly once: its neighbours point back.
      const mox_node* node = &doc->nodes[id];
      // Indexing with prev_sibling is sound here: the ancestors' children were found to tile their
      // ranges, so this node was met in its parent's chain and its link compared there.
      if (node->prev_sibling != -1 && doc->nodes[node->prev_sibling].next_sibling != id)
        fault = "sibling links disagree";
      if (node->prev_sibling == -1 && doc->nodes[node->parent].first_child != id)
        fault = "a first child its parent does not name";
    }
    if (fault) return fault;
  }
  // Catches records left over at the end of the table, which no element claims.
  if (attrs_seen != doc->n_attrs) return "attribute ranges do not cover the table";

  bool has_doctype = doc->n_nodes > 1 && doc->nodes[1].kind == MOX_KIND_DOCTYPE;
  if (has_doctype && node0->first_child != 1) return "the doctype is not the first child";
  if (!offset_ok(doc, doc->doctype_public) || !offset_ok(doc, doc->doctype_system))
    return "doctype offsets out of the arena";
  // With no doctype both identifiers must be offset 0, the same value freezing stores for an empty
  // identifier.
  if (!has_doctype && (doc->doctype_public != 0 || doc->doctype_system != 0))
    return "doctype identifiers without a doctype";

  // The root is worked out again from the tree. It stays -1 for a fragment, and for a document
  // whose node 0 has no HTML-namespace html child.
  int32_t expected_root = -1;
  if (!doc->is_fragment) {
    for (int32_t child = node0->first_child; child != -1; child = doc->nodes[child].next_sibling) {
      const mox_node* c = &doc->nodes[child];
      if (c->kind == MOX_KIND_ELEMENT && c->ns == MOX_NS_HTML && std::strcmp(mox_doc_str(doc, c->name), "html") == 0) {
        expected_root = child;
        break;
      }
    }
  }
  if (doc->root != expected_root) return "root is not the first html element child of node 0";
  if (!doc->is_fragment && doc->context_name[0] != '\0') return "context name on a document";
  // Searches the whole fixed array for a NUL, so that reading the name as a string cannot run past
  // it.
  if (std::memchr(doc->context_name, '\0', MOX_CONTEXT_NAME_SIZE) == nullptr) return "context name not terminated";

  if (doc->n_problems > 0 && !doc->problems) return "problems counted but no list";
  for (uint64_t i = 0; i < doc->n_problems; i++)
    if (!mox_problem_code_name(doc->problems[i].code)) return "problem code out of range";
  // Freezing builds frozen_bytes from the sizes its counting pass found, while this sum uses what
  // was written, so the comparison also shows whether the two passes agreed.
  uint64_t expected_bytes = MOX_DOC_HEADER_BYTES + MOX_NODE_BYTES * doc->n_nodes + MOX_ATTR_BYTES * doc->n_attrs +
                            doc->arena_len + MOX_PROBLEM_BYTES * doc->n_problems;
  if (doc->frozen_bytes != expected_bytes) return "frozen_bytes disagrees with the tables";
  return nullptr;
}
