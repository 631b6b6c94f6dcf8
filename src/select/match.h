// What the matcher's files share, private to src/select: the caches a run builds on first use,
// the tree steps the combinators take, and the tests of state.cpp that match.cpp calls.
#ifndef MOX_SELECT_MATCH_H
#define MOX_SELECT_MATCH_H

#include "selector.h"

#include <cstdint>
#include <cstring>

// Everything here comes from the context's allocator hook and lives as long as the run's other
// scratch memory. An entry stays null while it is not needed, and for good when the hook
// refused it: the matcher then finds each answer afresh.
struct sel_caches {
  // Per argument list, n_nodes entries once used: for a :has() argument one byte per node
  // (SEL_HAS_*), for the "of S" of :nth-child() the position of each element among the
  // siblings matching S (0 not known yet, -1 not matching) followed by, per parent, how many
  // of its children match.
  void** lists;
  uint8_t* directions;            // per node: 0 not known yet, else SEL_DIR_LTR or SEL_DIR_RTL
  uint32_t* languages;            // per node: SEL_LANGUAGE_UNKNOWN, SEL_LANGUAGE_NONE, or the attribute giving it
  const char* document_language;  // the default language a meta element sets, or null
  uint64_t document_language_length;
  uint32_t document_language_known;
};

enum : uint8_t { SEL_HAS_UNKNOWN = 0, SEL_HAS_TRUE = 1, SEL_HAS_FALSE = 2 };
constexpr uint32_t SEL_LANGUAGE_UNKNOWN = 0xFFFFFFFFu;
constexpr uint32_t SEL_LANGUAGE_NONE = 0xFFFFFFFEu;

// Charges units of work: false, with the run aborted, once the work passes the limit. The
// interrupt callback runs whenever the work has grown by MOX_SELECT_CHECK_EVERY units.
inline bool sel_charge(mox_select_ctx* ctx, uint64_t units) {
  ctx->work += units;
  if (ctx->interrupt && ctx->work >= ctx->next_interrupt) {
    ctx->next_interrupt = ctx->work + MOX_SELECT_CHECK_EVERY;
    ctx->interrupt(ctx->interrupt_data);
  }
  if (ctx->work_limit != 0 && ctx->work > ctx->work_limit) ctx->aborted = 1;
  return !ctx->aborted;
}

// The run's caches, made on first call; null when the context has no hook or it refused.
sel_caches* sel_caches_of(mox_select_ctx* ctx);
// bytes from the hook, zeroed, or null.
void* sel_cache_block(mox_select_ctx* ctx, uint64_t bytes);

inline bool sel_is_element(const mox_doc* doc, int32_t id) {
  return id >= 0 && doc->nodes[id].kind == MOX_KIND_ELEMENT;
}

// The element a descendant or child combinator climbs to: none above the top element, and
// none from the top of template contents to the template. Inheritance (:lang(), :dir(), the
// fieldsets that disable) climbs the same way, since template contents belong to no document.
inline int32_t sel_combinator_parent(const mox_doc* doc, uint32_t node) {
  int32_t parent = doc->nodes[node].parent;
  if (!sel_is_element(doc, parent) || (doc->nodes[parent].flags & MOX_NODE_TEMPLATE)) return -1;
  return parent;
}

inline int32_t sel_previous_element(const mox_doc* doc, uint32_t node) {
  int32_t sibling = doc->nodes[node].prev_sibling;
  while (sibling != -1 && doc->nodes[sibling].kind != MOX_KIND_ELEMENT) sibling = doc->nodes[sibling].prev_sibling;
  return sibling;
}

inline int32_t sel_next_element(const mox_doc* doc, uint32_t node) {
  int32_t sibling = doc->nodes[node].next_sibling;
  while (sibling != -1 && doc->nodes[sibling].kind != MOX_KIND_ELEMENT) sibling = doc->nodes[sibling].next_sibling;
  return sibling;
}

// ---- keys: what the index lists and the ancestor filter holds ----

// The keys of one element, to visit(kind, document string offset, length): its name, the value
// of its id attribute when not empty, each token of its class attribute (a token twice is
// visited twice).
template <typename Visit>
void sel_element_keys(const mox_doc* doc, uint32_t id, Visit visit) {
  const mox_node* node = &doc->nodes[id];
  visit(MOX_INDEX_TAG, node->name, std::strlen(mox_doc_str(doc, node->name)));
  if (node->attr_count == 0) return;
  if (const mox_attr* attr = mox_attr_find(doc, int32_t(id), MOX_ATTR_NS_NONE, "id")) {
    const uint64_t length = std::strlen(mox_doc_str(doc, attr->value));
    if (length > 0) visit(MOX_INDEX_ID, attr->value, length);
  }
  if (const mox_attr* attr = mox_attr_find(doc, int32_t(id), MOX_ATTR_NS_NONE, "class")) {
    const char* value = mox_doc_str(doc, attr->value);
    uint64_t at = 0;
    for (;;) {
      while (value[at] && mox_is_space(static_cast<unsigned char>(value[at]))) at++;
      if (!value[at]) break;
      const uint64_t start = at;
      while (value[at] && !mox_is_space(static_cast<unsigned char>(value[at]))) at++;
      visit(MOX_INDEX_CLASS, uint32_t(attr->value + start), at - start);
    }
  }
}

// The keys of every element, in document order, to visit(element, kind, offset, length).
template <typename Visit>
void sel_each_key(const mox_doc* doc, Visit visit) {
  for (uint32_t id = 0; id < doc->n_nodes; id++)
    if (doc->nodes[id].kind == MOX_KIND_ELEMENT)
      sel_element_keys(doc, id, [&](uint8_t kind, uint32_t text, uint64_t length) { visit(id, kind, text, length); });
}

// ---- state.cpp ----

bool sel_state_holds(mox_select_ctx* ctx, uint8_t state, uint32_t node);
// :lang() with the simple's ranges.
bool sel_lang_holds(mox_select_ctx* ctx, const sel_simple& simple, uint32_t node);
// :dir(); direction is SEL_DIR_LTR or SEL_DIR_RTL (any other value matches nothing).
bool sel_dir_holds(mox_select_ctx* ctx, uint8_t direction, uint32_t node);

#endif
