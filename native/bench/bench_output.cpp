// How the output engines' cost grows on pathological documents: each case is built at its size
// n and at 2n, parsed, and only the engine's work is timed. Printed as a Markdown table; a
// ratio near 2 is linear, near 4 quadratic. Informative only; nothing here is asserted.
//
// Writers run on a heap buffer capped at the longest R string, as the R front ends use them,
// so a result past the cap is counted (status 9) rather than built.
#include "output/output.h"
#include "support/parse_outcome.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct timed {
  double seconds;
  unsigned status;
  uint64_t length;  // bytes of the result, or slots of the grid
};

std::string repeat(const std::string& piece, uint64_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (uint64_t i = 0; i < count; i++) out += piece;
  return out;
}

mox_doc* parse(const std::string& html) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_depth = UINT32_MAX;
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  if (!doc || mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result) != MOX_STATUS_OK) {
    std::fprintf(stderr, "bench_output: a case did not parse\n");
    std::exit(1);
  }
  return doc;
}

int32_t first_named(const mox_doc* doc, const char* name) {
  for (uint32_t id = 0; id < doc->n_nodes; id++)
    if (mox_is_html(doc, int32_t(id), name)) return int32_t(id);
  return 0;
}

template <typename Work>
timed time_writer(Work work) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  buf.max_len = MOX_STRING_MAX_BYTES;
  auto start = std::chrono::steady_clock::now();
  unsigned status = work(&buf);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status == MOX_STATUS_OK && mox_buf_over_cap(&buf)) status = MOX_STATUS_STRING_TOO_LONG;
  timed out = {seconds, status, buf.wanted_len};
  mox_buf_free(&buf);
  return out;
}

void* heap_alloc(void* data, size_t size) {
  void* block = std::malloc(size);
  if (block) static_cast<std::vector<void*>*>(data)->push_back(block);
  return block;
}

timed time_grid(const mox_doc* doc) {
  std::vector<void*> blocks;
  mox_grid grid;
  auto start = std::chrono::steady_clock::now();
  unsigned status = mox_table_grid(doc, first_named(doc, "table"), 1e15, heap_alloc, &blocks, &grid);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (void* block : blocks) std::free(block);
  return {seconds, status, uint64_t(grid.nrows) * grid.ncols};
}

// The parser itself slows with the square of the depth, so deep chains are frozen here
// directly: the root, n nested div elements and a text "x" in the innermost one.
mox_doc* div_chain(uint64_t n) {
  static const char arena[] = "\0div\0x";
  mox_doc* doc = mox_doc_new();
  const uint32_t count = uint32_t(n) + 2;
  doc->nodes = static_cast<mox_node*>(std::calloc(count, sizeof(mox_node)));
  doc->arena = static_cast<char*>(std::malloc(sizeof arena));
  if (!doc->nodes || !doc->arena) std::exit(1);
  std::memcpy(doc->arena, arena, sizeof arena);
  doc->arena_len = sizeof arena;
  doc->n_nodes = count;
  for (uint32_t id = 0; id < count; id++) {
    mox_node* node = &doc->nodes[id];
    node->kind = id == 0 ? MOX_KIND_DOCUMENT : id + 1 == count ? MOX_KIND_TEXT : MOX_KIND_ELEMENT;
    node->parent = int32_t(id) - 1;
    node->first_child = node->last_child = id + 1 == count ? -1 : int32_t(id) + 1;
    node->next_sibling = node->prev_sibling = -1;
    node->subtree_end = int32_t(count) - 1;
    node->name = node->kind == MOX_KIND_ELEMENT ? 1 : 0;
    node->text = node->kind == MOX_KIND_TEXT ? 5 : 0;
  }
  doc->root = -1;
  doc->is_fragment = 1;
  doc->frozen_bytes = MOX_DOC_HEADER_BYTES + MOX_NODE_BYTES * count + doc->arena_len;
  if (const char* fault = mox_doc_check(doc)) {
    std::fprintf(stderr, "bench_output: the div chain is not a sound document: %s\n", fault);
    std::exit(1);
  }
  return doc;
}

struct bench_case {
  const char* name;  // says what n counts
  uint64_t size;
  std::string (*build)(uint64_t n);  // null: the div chain
  timed (*run)(const mox_doc* doc);
};

std::string grid_rows(uint64_t n) { return "<table>" + repeat("<tr>" + repeat("<td>x", 1000), n) + "</table>"; }
std::string wide_rows_many_groups(uint64_t n) {
  return "<table><tr><td colspan=1000>x</td></tr>" + repeat("<tbody></tbody>", n) + "<tr><td>y</table>";
}
std::string wide_inline(uint64_t n) { return "<span>" + repeat(" <b>x</b>", n) + "</span>"; }
std::string big_text(uint64_t n) { return "<p>" + repeat(std::string(1 << 20, 'a'), n) + "</p>"; }

timed serialize_plain(const mox_doc* doc) {
  return time_writer([&](mox_buf* buf) { return mox_serialize(doc, 0, 0, 0, buf); });
}
timed serialize_pretty(const mox_doc* doc) {
  return time_writer([&](mox_buf* buf) { return mox_serialize(doc, 0, 0, 1, buf); });
}
timed clean(const mox_doc* doc) {
  mox_clean_options opts = {1, 1, 0, 0, 0};
  return time_writer([&](mox_buf* buf) { return mox_text_clean(doc, 0, &opts, buf); });
}
timed raw_text(const mox_doc* doc) {
  return time_writer([&](mox_buf* buf) {
    mox_node_text(doc, 0, 1, buf);
    return buf->failed ? unsigned(MOX_STATUS_NO_MEMORY) : unsigned(MOX_STATUS_OK);
  });
}

}  // namespace

int main() {
  const bench_case cases[] = {
      {"grid: n rows of 1000 cells", 500, grid_rows, time_grid},
      {"grid: a colspan-1000 row and n empty tbody", 1000000, wide_rows_many_groups, time_grid},
      {"serialize plain: n nested div", 100000, nullptr, serialize_plain},
      {"serialize pretty: n nested div (status 9, counted)", 100000, nullptr, serialize_pretty},
      {"clean: n nested div", 100000, nullptr, clean},
      {"serialize pretty: inline parent of n children", 100000, wide_inline, serialize_pretty},
      {"clean: inline parent of n children", 100000, wide_inline, clean},
      {"serialize plain: text node of n MiB", 50, big_text, serialize_plain},
      {"clean: text node of n MiB", 50, big_text, clean},
      {"raw text: text node of n MiB", 50, big_text, raw_text},
  };
  std::printf("| case | n | seconds at n | seconds at 2n | ratio | status at n, 2n | result bytes (slots) at 2n |\n");
  std::printf("|---|---:|---:|---:|---:|---|---:|\n");
  for (const bench_case& test : cases) {
    timed at[2];
    for (int twice = 0; twice < 2; twice++) {
      mox_doc* doc = test.build ? parse(test.build(test.size << twice)) : div_chain(test.size << twice);
      // The best of three runs, so a first touch of fresh memory does not count.
      at[twice] = test.run(doc);
      for (int again = 0; again < 2; again++) {
        timed run = test.run(doc);
        if (run.seconds < at[twice].seconds) at[twice] = run;
      }
      mox_doc_free(doc);
    }
    std::printf("| %s | %llu | %.4f | %.4f | %.2f | %u, %u | %llu |\n", test.name,
                static_cast<unsigned long long>(test.size), at[0].seconds, at[1].seconds,
                at[0].seconds > 0 ? at[1].seconds / at[0].seconds : 0, at[0].status, at[1].status,
                static_cast<unsigned long long>(at[1].length));
    std::fflush(stdout);
  }
  return 0;
}
