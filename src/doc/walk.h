// The one tree walk that every writer shares: the dump, the serializer, text cleaning and the
// Markdown converter. It visits a subtree in document order and reports each node twice,
// once on entering it and once on leaving it (a node without children is left right after it
// is entered). It follows the child, sibling and parent links, so it keeps no stack and its
// memory does not grow with depth; a writer that needs per-level state keeps its own.
//
// Ownership: the walk only reads the document, which must outlive it.
#ifndef MOX_DOC_WALK_H
#define MOX_DOC_WALK_H

#include <cstdint>

struct mox_doc;

enum : uint8_t { MOX_WALK_ENTER = 0, MOX_WALK_EXIT = 1, MOX_WALK_DONE = 2 };

struct mox_walk {
  const mox_doc* doc;
  int32_t root;
  int32_t node;      // the node of the current event
  uint32_t depth;    // levels below the root (the root is at 0)
  uint8_t event;     // MOX_WALK_ENTER, MOX_WALK_EXIT, or MOX_WALK_DONE after the root is left
  uint8_t started;   // 0 until the first mox_walk_next
  uint8_t skipping;  // set by mox_walk_skip_children: the next event leaves the current node
};

// Prepares a walk of the subtree of root; the first mox_walk_next enters root itself.
void mox_walk_start(mox_walk* walk, const mox_doc* doc, int32_t root);
// Moves to the next event; false once the root has been left.
bool mox_walk_next(mox_walk* walk);
// Called on entering a node: its children are not visited, and the next event leaves it.
inline void mox_walk_skip_children(mox_walk* walk) { walk->skipping = 1; }

#endif
