// Fuzz target for the main-content extractor: every parsed document (already held to the
// parse's rules and mox_doc_check) is extracted from its root and from a few other nodes under
// options taken from the input's last byte, with an allocation refused at a point taken from
// the byte before it; each result must hold mox_extract_check, a refusal must leave an empty
// result, and the same call without the refusal must give the same result. Each root is then
// walked and written (cleaned text, HTML, Markdown) with the skip set of the result: the walk
// must never enter a skipped node and every writer must finish. Metadata is read too: every
// value must lie inside the document and its text must be written.
#include "extract/extract.h"
#include "markdown/markdown.h"
#include "support/arena.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char* target = "fuzz_extract";

bool same_result(const mox_extract_result& a, const mox_extract_result& b) {
  return a.n_roots == b.n_roots && a.n_skips == b.n_skips && a.chosen_by == b.chosen_by &&
         (a.n_roots == 0 || std::memcmp(a.roots, b.roots, a.n_roots * sizeof(int32_t)) == 0) &&
         (a.n_skips == 0 || std::memcmp(a.skips, b.skips, a.n_skips * sizeof(int32_t)) == 0);
}

void check_writers(const mox_doc* doc, const mox_extract_result& result) {
  const mox_skip_set skips = {result.skips, result.n_skips};
  const mox_clean_options clean = {1, 0, 0, 0, 0};
  const mox_markdown_options markdown = {&skips, MD_TABLES_PIPE, 1};
  for (uint32_t r = 0; r < result.n_roots; r++) {
    mox_walk walk;
    mox_walk_start_skipping(&walk, doc, result.roots[r], &skips);
    while (mox_walk_next(&walk))
      if (walk.event == MOX_WALK_ENTER && mox_skip_set_holds(doc, &skips, walk.node))
        fuzz_fail(target, "the walk entered a skipped node");
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    if (mox_text_clean(doc, result.roots[r], &clean, &buf, &skips) != MOX_STATUS_OK ||
        mox_serialize(doc, result.roots[r], 1, r % 2, &buf, &skips) != MOX_STATUS_OK ||
        mox_markdown(doc, result.roots[r], nullptr, &buf, &markdown) != MOX_STATUS_OK)
      fuzz_fail(target, "a writer failed on the heap with a skip set");
    mox_buf_free(&buf);
  }
}

void check_extraction(const mox_doc* doc, int32_t root, const mox_extract_options& options, uint64_t fail_at) {
  test_arena memory;
  mox_extract_result result;
  if (mox_extract_main(doc, root, &options, test_arena_alloc, &memory, &result) != MOX_STATUS_OK)
    fuzz_fail(target, "extraction failed on the heap");
  if (const char* fault = mox_extract_check(doc, root, &result)) fuzz_fail(target, fault);
  for (uint32_t k = 0; k < result.n_skips; k++)
    if (!mox_extract_skipped(doc, &result, result.skips[k])) fuzz_fail(target, "a skip is not found skipped");
  for (uint32_t r = 0; r < result.n_roots; r++)
    if (mox_extract_skipped(doc, &result, result.roots[r])) fuzz_fail(target, "a root is found skipped");
  if (root == 0) check_writers(doc, result);
  if (fail_at == 0 || fail_at > memory.blocks.size()) return;
  test_arena refusing(fail_at - 1);
  mox_extract_result refused;
  if (mox_extract_main(doc, root, &options, test_arena_alloc, &refusing, &refused) != MOX_STATUS_NO_MEMORY)
    fuzz_fail(target, "a refused allocation was not reported");
  if (refused.n_roots != 0 || refused.n_skips != 0) fuzz_fail(target, "a partial result after a refusal");
  test_arena again;
  mox_extract_result repeated;
  mox_extract_main(doc, root, &options, test_arena_alloc, &again, &repeated);
  if (!same_result(result, repeated)) fuzz_fail(target, "the same extraction gave another result");
}

void check_metadata(const mox_doc* doc) {
  mox_metadata metadata;
  mox_extract_metadata(doc, &metadata);
  for (const mox_meta_value& value : metadata.field) {
    if (value.kind == MOX_META_NONE) continue;
    if (value.node < 0 || uint32_t(value.node) >= doc->n_nodes)
      fuzz_fail(target, "a value's node is not in the document");
    if ((value.kind == MOX_META_ATTR || value.kind == MOX_META_JSON) &&
        uint64_t(value.offset) + value.length > doc->arena_len)
      fuzz_fail(target, "a value's bytes lie outside the arena");
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    if (mox_meta_text(doc, &value, &buf) != MOX_STATUS_OK) fuzz_fail(target, "a value's text was not written");
    for (uint64_t i = 0; i < buf.len; i++)
      if (buf.data[i] == '\0') fuzz_fail(target, "a value's text holds a NUL");
    mox_buf_free(&buf);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked(target, input);
  if (!doc) return 0;
  const uint8_t flags = size > 0 ? data[size - 1] : 0;
  const uint64_t fail_at = size > 1 ? data[size - 2] % 8 : 0;
  const mox_extract_options options = {flags & 1, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1};
  check_extraction(doc, 0, options, fail_at);
  // A few other subtrees: elements spread over the document.
  const uint32_t step = doc->n_nodes / 4 + 1;
  for (uint32_t id = 1; id < doc->n_nodes; id += step) check_extraction(doc, int32_t(id), options, 0);
  check_metadata(doc);
  mox_doc_free(doc);
  return 0;
}
