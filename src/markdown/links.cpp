// The destinations the converter would write: the links and images inside the nodes to be
// converted, and the document's <base href>, reported so that a caller can resolve, rewrite or
// drop them before converting, by the converter's own rule of what is a link and an image.
#include "markdown.h"

#include <algorithm>
#include <cstdint>

namespace {

// Calls visit(id) for every id inside the subtrees of the sorted targets (negative ones stand
// for none), each once: nested targets add nothing, because a subtree that starts inside
// another ends inside it too.
template <typename Visit>
void visit_subtrees(const mox_doc* doc, const int32_t* sorted, uint64_t n, Visit visit) {
  int32_t covered_to = -1;
  for (uint64_t t = 0; t < n; t++) {
    const int32_t top = sorted[t];
    if (top < 0 || top <= covered_to) continue;
    covered_to = doc->nodes[top].subtree_end;
    for (int32_t id = top; id <= covered_to; id = mox_scan_next(doc, id, false)) visit(id);
  }
}

const char* first_base_href(const mox_doc* doc) {
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (!mox_is_html(doc, int32_t(id), "base")) continue;
    const char* href = mox_attr_value(doc, int32_t(id), "href");
    if (href) return href;
  }
  return nullptr;
}

}  // namespace

unsigned mox_markdown_links(const mox_doc* doc, const int32_t* targets, uint64_t n_targets, mox_buf_alloc_fn alloc,
                            void* alloc_data, mox_link_list* out) {
  *out = mox_link_list{};
  out->base_href = first_base_href(doc);
  int32_t* sorted = mox_take<int32_t>(alloc, alloc_data, n_targets + 1);
  if (!sorted) return MOX_STATUS_NO_MEMORY;
  std::copy(targets, targets + n_targets, sorted);
  std::sort(sorted, sorted + n_targets);

  uint32_t count = 0;
  visit_subtrees(doc, sorted, n_targets, [&](int32_t id) {
    if (mox_markdown_is_link(doc, id) || mox_markdown_is_image(doc, id)) count++;
  });
  out->ids = mox_take<int32_t>(alloc, alloc_data, uint64_t(count) + 1);
  out->is_image = mox_take<uint8_t>(alloc, alloc_data, uint64_t(count) + 1);
  out->urls = mox_take<const char*>(alloc, alloc_data, uint64_t(count) + 1);
  if (!out->ids || !out->is_image || !out->urls) return MOX_STATUS_NO_MEMORY;

  visit_subtrees(doc, sorted, n_targets, [&](int32_t id) {
    const bool link = mox_markdown_is_link(doc, id);
    if (!link && !mox_markdown_is_image(doc, id)) return;
    out->ids[out->count] = id;
    out->is_image[out->count] = link ? 0 : 1;
    out->urls[out->count] = mox_attr_value(doc, id, link ? "href" : "src");
    out->count++;
  });
  return MOX_STATUS_OK;
}
