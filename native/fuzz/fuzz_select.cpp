// Fuzz target for CSS selection: after the parse options, one byte gives the length of the
// selector text that follows, and the rest is the document. The selector is compiled and its
// records are checked; the engine's one entry point then runs it in every mode from node 0 and
// from every node under a small work budget; the answers are checked against each other, against
// the matcher alone and, on small documents, against a plain reference matcher, and the document
// against its invariants afterwards.
#include "fuzz/fuzz_input.h"
#include "select/selector.h"
#include "support/select_cases.h"

#include <cstring>

namespace {

const char* const TARGET = "fuzz_select";
constexpr uint64_t WORK_LIMIT = 4096;

void check_compiled(const mox_selector* selector) {
  if (selector->pool_len == 0 || selector->pool[selector->pool_len - 1] != '\0' || selector->pool[0] != '\0')
    fuzz_fail(TARGET, "the string pool is not a run of terminated strings");
  if (selector->n_complexes == 0) fuzz_fail(TARGET, "a compiled selector without a complex selector");
  for (uint64_t i = 0; i < selector->n_simples; i++) {
    const sel_simple& simple = selector->simples[i];
    if (simple.name >= selector->pool_len || simple.value >= selector->pool_len)
      fuzz_fail(TARGET, "a pool offset past the pool");
    if (simple.kind == SEL_NOT && simple.argument >= selector->n_compounds)
      fuzz_fail(TARGET, "a :not argument past the compounds");
  }
  for (uint64_t i = 0; i < selector->n_compounds; i++) {
    const sel_compound& compound = selector->compounds[i];
    if (uint64_t(compound.first_simple) + compound.n_simples > selector->n_simples || compound.n_simples == 0)
      fuzz_fail(TARGET, "a compound's simples out of range");
  }
  for (uint64_t i = 0; i < selector->n_complexes; i++) {
    const sel_complex& complex = selector->complexes[i];
    if (complex.n_compounds == 0 || complex.n_compounds > MOX_SEL_MAX_COMPOUNDS ||
        uint64_t(complex.first_compound) + complex.n_compounds > selector->n_compounds)
      fuzz_fail(TARGET, "a complex selector's compounds out of range");
  }
}

bool is_inclusive_ancestor(const mox_doc* doc, int32_t ancestor, int32_t node) {
  return ancestor <= node && node <= doc->nodes[ancestor].subtree_end;
}

// A plain reference for ALL from node 0 on small documents: for each complex selector, which
// elements match its first k + 1 compounds, k rising, trying every candidate each combinator
// allows. Elements inside template contents are left out, as the walk leaves them out.
constexpr uint32_t REFERENCE_MAX_NODES = 160;

bool inside_template_contents(const mox_doc* doc, uint32_t node) {
  for (int32_t up = doc->nodes[node].parent; up > 0; up = doc->nodes[up].parent)
    if (doc->nodes[up].flags & MOX_NODE_TEMPLATE) return true;
  return false;
}

int32_t element_parent(const mox_doc* doc, uint32_t node) {
  int32_t parent = doc->nodes[node].parent;
  if (parent <= 0 || doc->nodes[parent].kind != MOX_KIND_ELEMENT || (doc->nodes[parent].flags & MOX_NODE_TEMPLATE))
    return -1;
  return parent;
}

int32_t element_before(const mox_doc* doc, uint32_t node) {
  int32_t sibling = doc->nodes[node].prev_sibling;
  while (sibling != -1 && doc->nodes[sibling].kind != MOX_KIND_ELEMENT) sibling = doc->nodes[sibling].prev_sibling;
  return sibling;
}

void check_against_reference(const mox_doc* doc, const mox_selector* selector, mox_select_ctx* ctx,
                             const uint8_t* marks) {
  const uint32_t n = doc->n_nodes;
  if (n > REFERENCE_MAX_NODES) return;
  uint8_t reached[MOX_SEL_MAX_COMPOUNDS][REFERENCE_MAX_NODES];
  uint8_t expected[REFERENCE_MAX_NODES] = {};
  for (uint64_t c = 0; c < selector->n_complexes; c++) {
    const sel_complex& complex = selector->complexes[c];
    for (uint32_t k = 0; k < complex.n_compounds; k++) {
      const uint32_t compound = complex.first_compound + k;
      const uint8_t combinator = selector->compounds[compound].combinator;
      for (uint32_t node = 0; node < n; node++) {
        reached[k][node] = 0;
        if (doc->nodes[node].kind != MOX_KIND_ELEMENT) continue;
        if (!mox_selector_matches_compound(ctx, compound, node, doc->root)) continue;
        bool linked = k == 0;
        for (int32_t candidate = -1; !linked;) {
          if (combinator == SEL_COMB_DESCENDANT || combinator == SEL_COMB_CHILD)
            candidate = element_parent(doc, candidate == -1 ? node : uint32_t(candidate));
          else
            candidate = element_before(doc, candidate == -1 ? node : uint32_t(candidate));
          if (candidate == -1) break;
          linked = reached[k - 1][candidate] != 0;
          if (combinator == SEL_COMB_CHILD || combinator == SEL_COMB_NEXT_SIBLING) break;
        }
        reached[k][node] = linked ? 1 : 0;
      }
    }
    for (uint32_t node = 0; node < n; node++)
      if (reached[complex.n_compounds - 1][node]) expected[node] = 1;
  }
  for (uint32_t node = 0; node < n; node++)
    if (!inside_template_contents(doc, node) && expected[node] != marks[node])
      fuzz_fail(TARGET,
                expected[node] ? "the matcher missed a match of the reference" : "a match the reference denies");
}

// One run of the engine's entry point over the inputs, in a mode, under the small budget. The
// selector compiled once already, so the run may not fail otherwise; the answer has one entry
// per input except in ALL.
mox_select_answer run_mode(const mox_doc* doc, const char* text, size_t length, int mode, const int32_t* ids,
                           uint64_t n_ids, select_arena* arena) {
  mox_select_request request = select_request(doc, text, length, mode, ids, n_ids, WORK_LIMIT);
  mox_select_answer answer;
  const unsigned status = mox_select_run(&request, select_arena_alloc, arena, &answer);
  if (status != MOX_SEL_OK && status != MOX_SEL_UNKNOWN) fuzz_fail(TARGET, "a compiled selector failed to run");
  if (status == MOX_SEL_UNKNOWN && answer.work <= WORK_LIMIT) fuzz_fail(TARGET, "out of work within the budget");
  if (mode != MOX_SELECT_ALL && answer.count != n_ids) fuzz_fail(TARGET, "an answer without one entry per input");
  return answer;
}

void match_everything(const mox_doc* doc, const char* text, size_t length, const mox_selector* selector) {
  const uint32_t n = doc->n_nodes;
  select_arena arena;
  int32_t* ids = static_cast<int32_t*>(select_arena_alloc(&arena, sizeof(int32_t) * (n + 1)));
  uint8_t* marks = static_cast<uint8_t*>(select_arena_alloc(&arena, n));
  mox_select_ctx ctx;
  if (!ids || !marks || mox_select_context(doc, selector, WORK_LIMIT, select_arena_alloc, &arena, &ctx) != MOX_SEL_OK)
    fuzz_fail(TARGET, "out of memory");
  for (uint32_t id = 0; id < n; id++) ids[id] = int32_t(id);
  ids[n] = INT32_MIN;

  // ALL from node 0: the matches ascend, and each matches on its own with the document's scope.
  int32_t root_only = 0;
  mox_select_answer all = run_mode(doc, text, length, MOX_SELECT_ALL, &root_only, 1, &arena);
  if (all.status == MOX_SEL_OK) {
    std::memset(marks, 0, n);
    for (uint64_t i = 0; i < all.count; i++) {
      const int32_t id = all.values[i];
      if (id < 0 || uint32_t(id) >= n || (i > 0 && id <= all.values[i - 1]))
        fuzz_fail(TARGET, "the matches are not node ids in increasing order");
      marks[id] = 1;
      if (doc->nodes[id].kind != MOX_KIND_ELEMENT) fuzz_fail(TARGET, "a node that is no element was selected");
      if (!mox_selector_matches(&ctx, uint32_t(id), doc->root) && !ctx.aborted)
        fuzz_fail(TARGET, "a selected node does not match");
    }
    mox_select_ctx unlimited = ctx;
    unlimited.work_limit = 0;
    unlimited.aborted = 0;
    check_against_reference(doc, selector, &unlimited, marks);
  }
  run_mode(doc, text, length, MOX_SELECT_ALL, ids, n + 1, &arena);

  // Answers decided before the budget ran out are checked too.
  mox_select_answer first = run_mode(doc, text, length, MOX_SELECT_FIRST, ids, n + 1, &arena);
  const bool start_is_candidate = mox_selector_scopes_subject(selector) != 0;
  for (uint32_t i = 0; i <= n; i++) {
    const int32_t found = first.values[i];
    if (found == -1) continue;
    if (i == n || (found == ids[i] && !start_is_candidate) || !is_inclusive_ancestor(doc, ids[i], found))
      fuzz_fail(TARGET, "a first match outside its input's subtree");
  }

  mox_select_answer closest = run_mode(doc, text, length, MOX_SELECT_CLOSEST, ids, n + 1, &arena);
  for (uint32_t i = 0; i <= n; i++)
    if (closest.values[i] != -1 && (i == n || !is_inclusive_ancestor(doc, closest.values[i], ids[i])))
      fuzz_fail(TARGET, "a closest match that is no ancestor of its input");

  mox_select_answer matches = run_mode(doc, text, length, MOX_SELECT_MATCHES, ids, n + 1, &arena);
  if (matches.values[n] != -1) fuzz_fail(TARGET, "an answer for NA");

  int32_t* kept = static_cast<int32_t*>(select_arena_alloc(&arena, sizeof(int32_t) * (n + 1)));
  if (!kept) fuzz_fail(TARGET, "out of memory");
  uint64_t count = mox_select_outermost(doc, ids, n + 1, kept);
  if (count != 1 || kept[0] != 0) fuzz_fail(TARGET, "node 0 is not the only outermost node of all nodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  size_t selector_length = 0;
  const char* selector_text = input.html;
  if (input.html_length > 0) {
    selector_length = static_cast<uint8_t>(input.html[0]);
    selector_text = input.html + 1;
    if (selector_length > input.html_length - 1) selector_length = input.html_length - 1;
    input.html = selector_text + selector_length;
    input.html_length -= 1 + selector_length;
  }

  mox_selector* selector = nullptr;
  mox_selector_error error;
  unsigned code = mox_selector_compile(selector_text, selector_length, &selector, &error);
  if (code != error.code) fuzz_fail(TARGET, "the returned code differs from the recorded one");
  if (code != MOX_SEL_OK) {
    if (selector || !error.message || error.position > selector_length || code > MOX_SEL_NO_MEMORY)
      fuzz_fail(TARGET, "a refused selector without a sound error record");
    return 0;
  }
  if (!selector) fuzz_fail(TARGET, "success without a selector");
  check_compiled(selector);

  mox_doc* doc = fuzz_parse_checked(TARGET, input);
  if (doc) {
    match_everything(doc, selector_text, selector_length, selector);
    if (const char* fault = mox_doc_check(doc)) fuzz_fail(TARGET, fault);
  }
  mox_doc_free(doc);
  mox_selector_free(selector);
  return 0;
}
