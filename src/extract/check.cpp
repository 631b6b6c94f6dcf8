// The result's invariants, checked by the tests and the fuzz target after every extraction.
#include "extract.h"

// Returns null when the result holds, else a message for the first broken rule. A subtree is the
// id range up to subtree_end, so comparing ids settles nesting.
const char* mox_extract_check(const mox_doc* doc, int32_t root, const mox_extract_result* result) {
  if (result->n_roots == 0) return result->n_skips == 0 ? nullptr : "skips without a root";
  if (!result->roots) return "roots missing";
  if (result->n_skips > 0 && !result->skips) return "skips missing";
  const int32_t end = doc->nodes[root].subtree_end;
  for (uint32_t r = 0; r < result->n_roots; r++) {
    const int32_t id = result->roots[r];
    if (id < root || id > end) return "a root outside the subtree extracted from";
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT && !(id == 0 && doc->is_fragment))
      return "a root that is neither an element nor a fragment's root";
    // Covers order, repeats and nesting at once: after root 5 ending at 9, the next must be at
    // least 10.
    if (r > 0 && id <= doc->nodes[result->roots[r - 1]].subtree_end) return "roots out of order or nested";
  }
  // Only moves forward: skips ascend, so a root ending before one skip cannot hold a later one.
  uint32_t r = 0;
  for (uint32_t k = 0; k < result->n_skips; k++) {
    const int32_t id = result->skips[k];
    if (k > 0 && id <= doc->nodes[result->skips[k - 1]].subtree_end) return "skips out of order or nested";
    while (r < result->n_roots && doc->nodes[result->roots[r]].subtree_end < id) r++;
    // Root r ends at or after id here, so a greater id lies strictly inside it.
    if (r == result->n_roots || id <= result->roots[r]) return "a skip outside every root, or a root skipped";
  }
  return nullptr;
}
