// mox_extract_main: one block of scratch per node of the subtree, the passes of signals.cpp,
// the choice of choose.cpp and the marks of boilerplate.cpp, then the result counted and
// filled. Every block comes from the caller's allocator hook.
#include "ext_state.h"

#include <cstring>

namespace {

template <typename T>
T* take(mox_buf_alloc_fn alloc, void* alloc_data, uint64_t count) {
  if (count == 0) count = 1;
  if (count > SIZE_MAX / sizeof(T)) return nullptr;
  return static_cast<T*>(alloc(alloc_data, size_t(count * sizeof(T))));
}

// The outermost marked nodes of a root, in document order; calls take(id) for each.
template <typename Take>
void for_each_skip(const ext_state* state, int32_t root, Take take_id) {
  const mox_doc* doc = state->doc;
  const int32_t end = doc->nodes[root].subtree_end;
  for (int32_t id = root + 1; id <= end;) {
    const bool skipped = state->nodes[id - state->root].flags & EXT_SKIP;
    if (skipped) take_id(id);
    id = mox_scan_next(doc, id, skipped);
  }
}

}  // namespace

unsigned mox_extract_main(const mox_doc* doc, int32_t root, const mox_extract_options* options, mox_buf_alloc_fn alloc,
                          void* alloc_data, mox_extract_result* out) {
  *out = mox_extract_result{};
  if (!doc || root < 0 || uint32_t(root) >= doc->n_nodes) return MOX_STATUS_OK;
  ext_state state;
  std::memset(&state, 0, sizeof state);
  state.doc = doc;
  state.root = root;
  state.end = doc->nodes[root].subtree_end;
  state.options = options;
  const uint64_t count = uint64_t(state.end - root) + 1;
  state.nodes = take<ext_node>(alloc, alloc_data, count);
  if (!state.nodes) return MOX_STATUS_NO_MEMORY;
  std::memset(state.nodes, 0, size_t(count * sizeof(ext_node)));

  ext_read_json_ld(doc, &state.jsonld);
  ext_choice choice;
  // A page whose every block of content is hidden (a wrapper hidden until a script shows it,
  // a page behind a dialog marked aria-hidden) is read again as if nothing were hidden.
  for (int pass = 0; pass < 2; pass++) {
    ext_mark_signals(&state);
    ext_classify_blocks(&state);
    ext_sum_subtrees(&state);
    if (unsigned status = ext_choose(&state, alloc, alloc_data, &choice)) return status;
    if (choice.first >= 0 || !state.saw_hidden || state.ignore_hidden) break;
    std::memset(state.nodes, 0, size_t(count * sizeof(ext_node)));
    state.ignore_hidden = 1;
  }
  if (choice.first < 0) return MOX_STATUS_OK;

  const uint32_t n_roots = ext_roots(&state, choice, nullptr, 0);
  int32_t* roots = take<int32_t>(alloc, alloc_data, n_roots);
  if (!roots) return MOX_STATUS_NO_MEMORY;
  ext_roots(&state, choice, roots, n_roots);

  int32_t* skips = nullptr;
  uint64_t n_skips = 0;
  if (!(options && options->keep_boilerplate)) {
    ext_title_words(&state);
    for (uint32_t r = 0; r < n_roots; r++) ext_mark_boilerplate(&state, roots[r], choice.prose);
    for (uint32_t r = 0; r < n_roots; r++) for_each_skip(&state, roots[r], [&](int32_t) { n_skips++; });
    skips = take<int32_t>(alloc, alloc_data, n_skips);
    if (!skips) return MOX_STATUS_NO_MEMORY;
    uint64_t filled = 0;
    for (uint32_t r = 0; r < n_roots; r++) for_each_skip(&state, roots[r], [&](int32_t id) { skips[filled++] = id; });
  }
  out->roots = roots;
  out->n_roots = n_roots;
  out->skips = skips;
  out->n_skips = uint32_t(n_skips);
  out->chosen_by = choice.chosen_by;
  return MOX_STATUS_OK;
}
