// The selection walks: candidates under a start node in document order (contiguous id ranges,
// template contents jumped over), the four modes over a vector of input ids, and the
// outermost-node reduction.
#include "selector.h"

#include <cmath>

namespace {

bool is_node(const mox_doc* doc, int32_t id) { return id >= 0 && uint32_t(id) < doc->n_nodes; }

void pace(mox_select_pacer* pacer) {
  pacer->visits++;
  if (pacer->interrupt && pacer->visits % MOX_SELECT_CHECK_EVERY == 0) pacer->interrupt(pacer->data);
}

// Per-input loops check for interrupts on the same cadence as the walks, so a long vector of
// inputs with nothing under them is interruptible too.
void pace_input(mox_select_pacer* pacer, uint64_t i) {
  if (pacer->interrupt && i % MOX_SELECT_CHECK_EVERY == MOX_SELECT_CHECK_EVERY - 1) pacer->interrupt(pacer->data);
}

int mark_visitor(mox_match_ctx* ctx, uint32_t node, int32_t scope, void* data) {
  uint8_t* marks = static_cast<uint8_t*>(data);
  if (!marks[node] && mox_selector_matches(ctx, node, scope)) marks[node] = 1;
  return 0;
}

int first_visitor(mox_match_ctx* ctx, uint32_t node, int32_t scope, void* data) {
  if (!mox_selector_matches(ctx, node, scope)) return 0;
  *static_cast<int32_t*>(data) = int32_t(node);
  return 1;
}

}  // namespace

int mox_select_mode(int value) {
  switch (value) {
    case MOX_SELECT_ALL:
    case MOX_SELECT_FIRST:
    case MOX_SELECT_CLOSEST: return value;
    default: return MOX_SELECT_MATCHES;
  }
}

uint64_t mox_select_work_limit(double budget) {
  if (!(budget > 0) || std::isinf(budget)) return 0;
  if (budget < 1) return 1;
  if (budget >= 18446744073709551616.0) return UINT64_MAX;
  return uint64_t(budget);
}

void mox_select_walk(mox_match_ctx* ctx, uint32_t start, mox_select_visitor visitor, void* data,
                     mox_select_pacer* pacer) {
  const mox_doc* doc = ctx->doc;
  const mox_node* node = &doc->nodes[start];
  int32_t scope;
  if (node->kind == MOX_KIND_ELEMENT) {
    if (ctx->selector->scopes_subject && visitor(ctx, start, int32_t(start), data)) return;
    if (ctx->aborted || (node->flags & MOX_NODE_TEMPLATE)) return;
    scope = int32_t(start);
  } else if (node->kind == MOX_KIND_DOCUMENT) {
    scope = doc->root;
  } else {
    return;
  }
  const uint32_t end = uint32_t(node->subtree_end);
  for (uint32_t id = start + 1; id <= end; id++) {
    const mox_node* candidate = &doc->nodes[id];
    if (candidate->kind != MOX_KIND_ELEMENT) continue;
    if (visitor(ctx, id, scope, data) || ctx->aborted) return;
    if (candidate->flags & MOX_NODE_TEMPLATE) id = uint32_t(candidate->subtree_end);
    pace(pacer);
  }
}

void mox_select_all(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, uint8_t* marks, mox_select_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    if (is_node(ctx->doc, ids[i])) mox_select_walk(ctx, uint32_t(ids[i]), mark_visitor, marks, pacer);
    pace_input(pacer, i);
  }
}

uint64_t mox_select_marked(const uint8_t* marks, uint32_t n_nodes, int32_t* out) {
  uint64_t count = 0;
  for (uint32_t id = 0; id < n_nodes; id++) {
    if (!marks[id]) continue;
    if (out) out[count] = int32_t(id);
    count++;
  }
  return count;
}

void mox_select_first(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = -1;
    if (is_node(ctx->doc, ids[i])) mox_select_walk(ctx, uint32_t(ids[i]), first_visitor, &out[i], pacer);
    pace_input(pacer, i);
  }
}

// The climb stops below the root and at the top of template contents: the contents are inert
// and never reach the template or its ancestors.
void mox_select_closest(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer) {
  const mox_doc* doc = ctx->doc;
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = -1;
    if (is_node(doc, ids[i])) {
      int32_t node = ids[i];
      while (node > 0 && doc->nodes[node].kind != MOX_KIND_DOCUMENT) {
        if (mox_selector_matches(ctx, uint32_t(node), ids[i])) {
          out[i] = node;
          break;
        }
        int32_t parent = doc->nodes[node].parent;
        if (parent >= 0 && (doc->nodes[parent].flags & MOX_NODE_TEMPLATE)) break;
        node = parent;
      }
    }
    pace_input(pacer, i);
  }
}

void mox_select_matches(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = is_node(ctx->doc, ids[i]) ? mox_selector_matches(ctx, uint32_t(ids[i]), ids[i]) : -1;
    pace_input(pacer, i);
  }
}

uint64_t mox_select_outermost(const mox_doc* doc, const int32_t* ids, uint64_t n, int32_t* kept) {
  uint64_t count = 0;
  uint32_t bound = 0;
  for (uint64_t i = 0; i < n; i++) {
    if (!is_node(doc, ids[i])) continue;
    if (count > 0 && uint32_t(ids[i]) <= bound) continue;
    kept[count++] = ids[i];
    bound = uint32_t(doc->nodes[ids[i]].subtree_end);
  }
  return count;
}
