// Fuzz target for CSS selection: after the parse options, one byte gives the length of the
// selector text that follows, and the rest is the document. The selector is compiled and its
// records are checked; the engine's one entry point then runs it in every mode from node 0 and
// from every node under a small work budget; the answers are checked against each other, against
// the matcher alone and, on small documents, against a plain reference matcher; the modes that
// can look subjects up in the document's index run again with it and must answer alike. The
// document is checked against its invariants afterwards.
#include "fuzz/fuzz_input.h"
#include "select/selector.h"
#include "support/select_cases.h"

#include <bitset>
#include <cstring>
#include <vector>

namespace {

const char* const TARGET = "fuzz_select";
constexpr uint64_t WORK_LIMIT = 4096;

bool list_in_range(const mox_selector* selector, const sel_list& list) {
  return list.n_complexes > 0 && uint64_t(list.first_complex) + list.n_complexes <= selector->n_complexes;
}

void check_compiled(const mox_selector* selector) {
  if (selector->pool_len == 0 || selector->pool[selector->pool_len - 1] != '\0' || selector->pool[0] != '\0')
    fuzz_fail(TARGET, "the string pool is not a run of terminated strings");
  if (!list_in_range(selector, selector->top)) fuzz_fail(TARGET, "the selector list out of range");
  for (uint64_t i = 0; i < selector->n_simples; i++) {
    const sel_simple& simple = selector->simples[i];
    const bool value_is_compound = simple.kind == SEL_NOT || simple.kind == SEL_IS;
    if (simple.name >= selector->pool_len || (!value_is_compound && simple.value >= selector->pool_len))
      fuzz_fail(TARGET, "a pool offset past the pool");
    if (value_is_compound && simple.value > selector->n_compounds) fuzz_fail(TARGET, "a compound past the compounds");
    if (sel_kind_takes_list(simple.kind)) {
      if (simple.argument >= selector->n_lists) fuzz_fail(TARGET, "an argument past the lists");
      const bool relative = selector->lists[simple.argument].flags & SEL_LIST_RELATIVE;
      if (relative != (simple.kind == SEL_HAS)) fuzz_fail(TARGET, "a relative list where none belongs, or none");
    }
    if (simple.kind == SEL_LANG) {
      uint64_t at = simple.name;
      for (int32_t k = 0; k < simple.a; k++) {
        if (at >= selector->pool_len) fuzz_fail(TARGET, "a language range past the pool");
        at += std::strlen(selector->pool + at) + 1;
      }
      if (simple.a < 1) fuzz_fail(TARGET, ":lang() without a range");
    }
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
  for (uint64_t i = 0; i <= selector->n_lists; i++) {
    const sel_list& list = i < selector->n_lists ? selector->lists[i] : selector->top;
    if (!list_in_range(selector, list)) fuzz_fail(TARGET, "an argument list out of range");
    for (uint32_t c = 0; c < list.n_complexes; c++) {
      const uint8_t leading =
          selector->compounds[selector->complexes[list.first_complex + c].first_compound].combinator;
      if ((leading != SEL_COMB_NONE) != bool(list.flags & SEL_LIST_RELATIVE))
        fuzz_fail(TARGET, "a leading combinator outside a relative selector, or none inside one");
    }
  }
}

bool is_inclusive_ancestor(const mox_doc* doc, int32_t ancestor, int32_t node) {
  return ancestor <= node && node <= doc->nodes[ancestor].subtree_end;
}

// A plain reference for ALL from node 0 on small documents. For each complex selector, which
// elements match its first k + 1 compounds, k rising, trying every candidate each combinator
// allows; argument lists are answered the same way before the lists around them (they come
// first in the compiled form), for every element at once. A relative selector carries, per
// element, the set of anchors its chain can start from. Positions are counted by walking the
// siblings; the other simple selectors are the engine's own tests. Elements inside template
// contents are left out of the comparison, as the walk leaves them out.
constexpr uint32_t REFERENCE_MAX_NODES = 160;
typedef std::bitset<REFERENCE_MAX_NODES> anchor_set;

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

int32_t element_after(const mox_doc* doc, uint32_t node) {
  int32_t sibling = doc->nodes[node].next_sibling;
  while (sibling != -1 && doc->nodes[sibling].kind != MOX_KIND_ELEMENT) sibling = doc->nodes[sibling].next_sibling;
  return sibling;
}

bool same_type(const mox_doc* doc, uint32_t left, uint32_t right) {
  return doc->nodes[left].ns == doc->nodes[right].ns &&
         std::strcmp(mox_doc_str(doc, doc->nodes[left].name), mox_doc_str(doc, doc->nodes[right].name)) == 0;
}

bool an_plus_b(int32_t a, int32_t b, int64_t p) {
  const int64_t gap = p - b;
  return a == 0 ? gap == 0 : gap % a == 0 && gap / a >= 0;
}

struct reference {
  const mox_doc* doc;
  const mox_selector* selector;
  mox_select_ctx* ctx;
  std::vector<std::vector<uint8_t>> lists;  // per argument list: per element, its answer
};

// 1 + the element siblings before (or after) node that pass the test.
template <typename Counts>
int64_t position(const mox_doc* doc, uint32_t node, bool from_end, Counts counts) {
  int64_t p = 1;
  for (int32_t at = from_end ? element_after(doc, node) : element_before(doc, node); at != -1;
       at = from_end ? element_after(doc, uint32_t(at)) : element_before(doc, uint32_t(at)))
    if (counts(uint32_t(at))) p++;
  return p;
}

bool reference_simple(reference* ref, uint32_t index, uint32_t node) {
  const mox_doc* doc = ref->doc;
  const sel_simple& simple = ref->selector->simples[index];
  auto any = [](uint32_t) { return true; };
  auto typed = [doc, node](uint32_t at) { return same_type(doc, at, node); };
  const bool has_parent = doc->nodes[node].parent >= 0;
  switch (simple.kind) {
    case SEL_FIRST_CHILD: return position(doc, node, false, any) == 1;
    case SEL_LAST_CHILD: return has_parent && position(doc, node, true, any) == 1;
    case SEL_ONLY_CHILD: return has_parent && position(doc, node, false, any) + position(doc, node, true, any) == 2;
    case SEL_NTH_CHILD: return an_plus_b(simple.a, simple.b, position(doc, node, false, any));
    case SEL_NTH_LAST_CHILD: return has_parent && an_plus_b(simple.a, simple.b, position(doc, node, true, any));
    case SEL_NTH_OF_TYPE: return an_plus_b(simple.a, simple.b, position(doc, node, false, typed));
    case SEL_NTH_LAST_OF_TYPE: return an_plus_b(simple.a, simple.b, position(doc, node, true, typed));
    case SEL_FIRST_OF_TYPE: return position(doc, node, false, typed) == 1;
    case SEL_LAST_OF_TYPE: return position(doc, node, true, typed) == 1;
    case SEL_ONLY_OF_TYPE: return position(doc, node, false, typed) + position(doc, node, true, typed) == 2;
    case SEL_NTH_CHILD_OF:
    case SEL_NTH_LAST_CHILD_OF: {
      const std::vector<uint8_t>& in = ref->lists[simple.argument];
      if (!in[node]) return false;
      auto among = [&in](uint32_t at) { return in[at] != 0; };
      return an_plus_b(simple.a, simple.b, position(doc, node, simple.kind == SEL_NTH_LAST_CHILD_OF, among));
    }
    case SEL_NOT: return !ref->lists[simple.argument][node];
    case SEL_IS:
    case SEL_HAS: return ref->lists[simple.argument][node] != 0;
    default: return mox_selector_matches_simple(ref->ctx, index, node, doc->root) != 0;
  }
}

bool reference_compound(reference* ref, uint32_t index, uint32_t node) {
  const sel_compound& compound = ref->selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++)
    if (!reference_simple(ref, compound.first_simple + i, node)) return false;
  return true;
}

// The elements a combinator lets stand left of node, nearest first, each to visit(candidate)
// until it answers true.
template <typename Visit>
bool each_candidate(const mox_doc* doc, uint8_t combinator, uint32_t node, Visit visit) {
  for (int32_t candidate = -1;;) {
    if (combinator == SEL_COMB_DESCENDANT || combinator == SEL_COMB_CHILD)
      candidate = element_parent(doc, candidate == -1 ? node : uint32_t(candidate));
    else
      candidate = element_before(doc, candidate == -1 ? node : uint32_t(candidate));
    if (candidate == -1) return false;
    if (visit(uint32_t(candidate))) return true;
    if (combinator == SEL_COMB_CHILD || combinator == SEL_COMB_NEXT_SIBLING) return false;
  }
}

// Per element, whether it matches the list; for a relative list, whether it has a match as
// the anchor.
std::vector<uint8_t> reference_list(reference* ref, const sel_list& list) {
  const mox_doc* doc = ref->doc;
  const uint32_t n = doc->n_nodes;
  const bool relative = list.flags & SEL_LIST_RELATIVE;
  std::vector<uint8_t> answer(n, 0);
  for (uint32_t c = 0; c < list.n_complexes; c++) {
    const sel_complex& complex = ref->selector->complexes[list.first_complex + c];
    std::vector<anchor_set> reached(n), next(n);
    for (uint32_t k = 0; k < complex.n_compounds; k++) {
      const uint32_t compound = complex.first_compound + k;
      const uint8_t combinator = ref->selector->compounds[compound].combinator;
      for (uint32_t node = 0; node < n; node++) {
        next[node].reset();
        if (doc->nodes[node].kind != MOX_KIND_ELEMENT || !reference_compound(ref, compound, node)) continue;
        if (k > 0) {
          each_candidate(doc, combinator, node, [&](uint32_t at) {
            next[node] |= reached[at];
            return false;
          });
        } else if (relative) {
          each_candidate(doc, combinator, node, [&](uint32_t at) {
            next[node].set(at);
            return false;
          });
        } else {
          next[node].set(0);
        }
      }
      reached.swap(next);
    }
    for (uint32_t node = 0; node < n; node++) {
      if (!relative && reached[node].any()) answer[node] = 1;
      if (relative)
        for (uint32_t anchor = 0; anchor < n; anchor++)
          if (reached[node].test(anchor)) answer[anchor] = 1;
    }
  }
  return answer;
}

void check_against_reference(const mox_doc* doc, const mox_selector* selector, mox_select_ctx* ctx,
                             const uint8_t* marks) {
  const uint32_t n = doc->n_nodes;
  if (n > REFERENCE_MAX_NODES) return;
  reference ref{doc, selector, ctx, {}};
  for (uint64_t i = 0; i < selector->n_lists; i++) ref.lists.push_back(reference_list(&ref, selector->lists[i]));
  const std::vector<uint8_t> expected = reference_list(&ref, selector->top);
  for (uint32_t node = 0; node < n; node++)
    if (!inside_template_contents(doc, node) && expected[node] != marks[node])
      fuzz_fail(TARGET,
                expected[node] ? "the matcher missed a match of the reference" : "a match the reference denies");
}

// Every list ascends, and every element is listed under its name.
void check_index(const mox_doc* doc, const mox_select_index* index) {
  uint64_t listed = 0;
  for (uint32_t k = 0; k < index->n_keys; k++) {
    const mox_select_index_key& key = index->keys[k];
    listed += key.count;
    for (uint32_t i = 1; i < key.count; i++)
      if (index->elements[key.first + i] <= index->elements[key.first + i - 1])
        fuzz_fail(TARGET, "an index list out of order");
  }
  if (listed != index->n_elements) fuzz_fail(TARGET, "index lists that do not add up");
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT) continue;
    const char* name = mox_doc_str(doc, doc->nodes[id].name);
    uint32_t count;
    const int32_t* list = mox_select_index_find(index, doc, MOX_INDEX_TAG, name, std::strlen(name), &count);
    bool found = false;
    for (uint32_t i = 0; i < count && !found; i++) found = list[i] == int32_t(id);
    if (!found) fuzz_fail(TARGET, "an element missing from the index of its name");
  }
}

// One run of the engine's entry point over the inputs, in a mode, under the small budget. The
// selector compiled once already, so the run may not fail otherwise; the answer has one entry
// per input except in ALL.
const mox_select_index* given_index(void* data) { return static_cast<const mox_select_index*>(data); }

mox_select_answer run_mode(const mox_doc* doc, const char* text, size_t length, int mode, const int32_t* ids,
                           uint64_t n_ids, test_arena* arena, const mox_select_index* index = nullptr) {
  mox_select_request request = select_request(doc, text, length, mode, ids, n_ids, WORK_LIMIT);
  if (index) {
    request.index = given_index;
    request.index_data = const_cast<mox_select_index*>(index);
  }
  mox_select_answer answer;
  const unsigned status = mox_select_run(&request, test_arena_alloc, arena, &answer);
  if (status != MOX_SEL_OK && status != MOX_SEL_UNKNOWN) fuzz_fail(TARGET, "a compiled selector failed to run");
  if (status == MOX_SEL_UNKNOWN && answer.work <= WORK_LIMIT) fuzz_fail(TARGET, "out of work within the budget");
  if (mode != MOX_SELECT_ALL && answer.count != n_ids) fuzz_fail(TARGET, "an answer without one entry per input");
  return answer;
}

void match_everything(const mox_doc* doc, const char* text, size_t length, const mox_selector* selector) {
  const uint32_t n = doc->n_nodes;
  test_arena arena;
  int32_t* ids = static_cast<int32_t*>(test_arena_alloc(&arena, sizeof(int32_t) * (n + 1)));
  uint8_t* marks = static_cast<uint8_t*>(test_arena_alloc(&arena, n));
  mox_select_ctx ctx;
  if (!ids || !marks || mox_select_context(doc, selector, WORK_LIMIT, test_arena_alloc, &arena, &ctx) != MOX_SEL_OK)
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
  mox_select_answer all_inputs = run_mode(doc, text, length, MOX_SELECT_ALL, ids, n + 1, &arena);

  // Answers decided before the budget ran out are checked too.
  mox_select_answer first = run_mode(doc, text, length, MOX_SELECT_FIRST, ids, n + 1, &arena);

  // With the document's index, the runs that finish answer as the walks did.
  const mox_select_index* index = mox_select_index_build(doc, test_arena_alloc, &arena, test_arena_alloc, &arena);
  if (!index) fuzz_fail(TARGET, "no index");
  check_index(doc, index);
  const mox_select_answer walked[] = {all, all_inputs, first};
  const mox_select_answer indexed[] = {run_mode(doc, text, length, MOX_SELECT_ALL, &root_only, 1, &arena, index),
                                       run_mode(doc, text, length, MOX_SELECT_ALL, ids, n + 1, &arena, index),
                                       run_mode(doc, text, length, MOX_SELECT_FIRST, ids, n + 1, &arena, index)};
  for (int k = 0; k < 3; k++) {
    if (walked[k].status != MOX_SEL_OK || indexed[k].status != MOX_SEL_OK) continue;
    if (walked[k].count != indexed[k].count ||
        (walked[k].count > 0 &&
         std::memcmp(walked[k].values, indexed[k].values, sizeof(int32_t) * walked[k].count) != 0))
      fuzz_fail(TARGET, "the index changed an answer");
  }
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

  int32_t* kept = static_cast<int32_t*>(test_arena_alloc(&arena, sizeof(int32_t) * (n + 1)));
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
