
#include "doc.h"

void mox_walk_start(mox_walk* walk, const mox_doc* doc, int32_t root) {
  *walk = mox_walk{};
  walk->doc = doc;
  walk->root = root;
  walk->node = root;
  walk->event = MOX_WALK_ENTER;
}

bool mox_walk_next(mox_walk* walk) {
  if (walk->event == MOX_WALK_DONE) return false;
  if (!walk->started) {
    walk->started = 1;
    return true;
  }
  const mox_node* node = &walk->doc->nodes[walk->node];
  if (walk->event == MOX_WALK_ENTER) {
    if (!walk->skipping && node->first_child != -1) {
      walk->node = node->first_child;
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
  if (node->next_sibling != -1) {
    walk->node = node->next_sibling;
    walk->event = MOX_WALK_ENTER;
    return true;
  }
  walk->node = node->parent;
  walk->depth--;
  walk->event = MOX_WALK_EXIT;
  return true;
}
