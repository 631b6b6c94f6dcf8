#include "doc.h"

namespace {

// Advances the cursor past the entries below id; true when id itself is listed.
bool listed(mox_walk* walk, int32_t id) {
  while (walk->skip_next < walk->skip_count && walk->skip_ids[walk->skip_next] < id) walk->skip_next++;
  return walk->skip_next < walk->skip_count && walk->skip_ids[walk->skip_next] == id;
}

// The first of id and its following siblings that is not skipped, or -1.
int32_t first_kept(mox_walk* walk, int32_t id) {
  while (id != -1 && listed(walk, id)) id = walk->doc->nodes[id].next_sibling;
  return id;
}

}  // namespace

bool mox_skip_set_holds(const mox_doc* doc, const mox_skip_set* skips, int32_t id) {
  if (!skips || skips->count == 0) return false;
  // Listed subtrees may nest, so the entry nearest below id need not be the one holding it:
  // each ancestor is looked up instead.
  for (int32_t at = id; at != -1; at = doc->nodes[at].parent) {
    size_t after = mox_lower_bound(skips->count, [&](size_t k) { return skips->ids[k] <= at; });
    if (after > 0 && skips->ids[after - 1] == at) return true;
  }
  return false;
}

void mox_walk_start(mox_walk* walk, const mox_doc* doc, int32_t root) {
  *walk = mox_walk{};
  walk->doc = doc;
  walk->root = root;
  walk->node = root;
  walk->event = MOX_WALK_ENTER;
}

void mox_walk_start_skipping(mox_walk* walk, const mox_doc* doc, int32_t root, const mox_skip_set* skips) {
  mox_walk_start(walk, doc, root);
  if (!skips || skips->count == 0) return;
  walk->skip_ids = skips->ids;
  walk->skip_count = skips->count;
  if (mox_skip_set_holds(doc, skips, root)) {
    walk->event = MOX_WALK_DONE;
    return;
  }
  walk->skip_next = uint32_t(mox_lower_bound(skips->count, [&](size_t k) { return skips->ids[k] <= root; }));
}

bool mox_walk_next(mox_walk* walk) {
  if (walk->event == MOX_WALK_DONE) return false;
  if (!walk->started) {
    walk->started = 1;
    return true;
  }
  const mox_node* node = &walk->doc->nodes[walk->node];
  if (walk->event == MOX_WALK_ENTER) {
    const int32_t child = walk->skipping ? -1 : first_kept(walk, node->first_child);
    if (child != -1) {
      walk->node = child;
      walk->depth++;
      return true;
    }
    walk->skipping = 0;
    walk->event = MOX_WALK_EXIT;
    return true;
  }
  if (walk->node == walk->root) {
    walk->event = MOX_WALK_DONE;
    return false;
  }
  const int32_t sibling = first_kept(walk, node->next_sibling);
  if (sibling != -1) {
    walk->node = sibling;
    walk->event = MOX_WALK_ENTER;
    return true;
  }
  walk->node = node->parent;
  walk->depth--;
  walk->event = MOX_WALK_EXIT;
  return true;
}
