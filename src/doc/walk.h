// The one tree walk that every writer shares: the dump, the serializer, text cleaning and the
// Markdown converter. It visits a subtree in document order and reports each node twice,
// once on entering it and once on leaving it (a node without children is left right after it
// is entered). It follows the child, sibling and parent links, so it keeps no stack and its
// memory does not grow with depth; a writer that needs per-level state keeps its own.
//
// A walk may be given a skip set: subtrees it never enters, so a writer leaves out parts of a
// read-only document (the boilerplate inside a page's main content, what a caller excludes)
// without editing it. The walk keeps one cursor into the set, since it meets ids in ascending
// order, so skipping costs no more than the walk itself.
//
// Ownership: the walk only reads the document, which must outlive it.
#ifndef MOX_DOC_WALK_H
#define MOX_DOC_WALK_H

#include <cstdint>

struct mox_doc;

// Node ids ascending; repeats, and ids inside another listed subtree, are allowed. An empty
// set (count 0) skips nothing.
struct mox_skip_set {
  const int32_t* ids;
  uint32_t count;
};

// Whether id lies in a subtree of the set, for a writer outside a walk: a binary search for
// each of id and its ancestors, since listed subtrees may nest.
bool mox_skip_set_holds(const mox_doc* doc, const mox_skip_set* skips, int32_t id);

enum : uint8_t { MOX_WALK_ENTER = 0, MOX_WALK_EXIT = 1, MOX_WALK_DONE = 2 };

struct mox_walk {
  const mox_doc* doc;
  int32_t root;
  int32_t node;      // the node of the current event
  uint32_t depth;    // levels below the root (the root is at 0)
  uint8_t event;     // MOX_WALK_ENTER, MOX_WALK_EXIT, or MOX_WALK_DONE after the root is left
  uint8_t started;   // 0 until the first mox_walk_next
  uint8_t skipping;  // set by mox_walk_skip_children: the next event leaves the current node
  const int32_t* skip_ids;
  uint32_t skip_count;
  uint32_t skip_next;  // the first entry of skip_ids not below the ids met so far
};

// Prepares a walk of the subtree of root; the first mox_walk_next enters root itself.
void mox_walk_start(mox_walk* walk, const mox_doc* doc, int32_t root);
// The same, never entering the subtrees of skips (null for none; it must outlive the walk).
// When root itself lies in a skipped subtree the walk has no event at all.
void mox_walk_start_skipping(mox_walk* walk, const mox_doc* doc, int32_t root, const mox_skip_set* skips);
// Moves to the next event; false once the root has been left.
bool mox_walk_next(mox_walk* walk);
// Called on entering a node: its children are not visited, and the next event leaves it.
inline void mox_walk_skip_children(mox_walk* walk) { walk->skipping = 1; }

#endif
