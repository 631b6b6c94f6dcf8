// One selection run: its context and scratch from the caller's allocator hook, the walks over
// candidates under a start node in document order (contiguous id ranges, template contents
// jumped over), the four modes over a vector of input ids, and the outermost-node reduction.
#include "match.h"

#include <cmath>
#include <cstring>

namespace {

// Input loops check for interrupts every MOX_SELECT_CHECK_EVERY inputs, so a long vector of
// inputs with nothing under them is interruptible too; the matcher checks by work.
struct sel_pacer {
  void (*interrupt)(void* data);
  void* data;
};

// A visitor answers non-zero to end the walk.
typedef int (*sel_visitor)(mox_select_ctx* ctx, uint32_t node, int32_t scope, void* data);

bool sel_is_node(const mox_doc* doc, int32_t id) { return id >= 0 && uint32_t(id) < doc->n_nodes; }

void sel_pace_input(sel_pacer* pacer, uint64_t i) {
  if (pacer->interrupt && i % MOX_SELECT_CHECK_EVERY == MOX_SELECT_CHECK_EVERY - 1) pacer->interrupt(pacer->data);
}

int sel_mark_visitor(mox_select_ctx* ctx, uint32_t node, int32_t scope, void* data) {
  uint8_t* marks = static_cast<uint8_t*>(data);
  if (!marks[node] && mox_selector_matches(ctx, node, scope)) marks[node] = 1;
  return 0;
}

// The matches of a walk that meets every element at most once and in document order (one
// start, one candidate list or the walk), kept as they come: no mark per node to clear and
// read back.
struct sel_collected {
  int32_t* values;
  uint64_t count;
  uint64_t capacity;
  bool refused;  // the hook refused to grow the list; the walk was ended
};

int sel_collect_visitor(mox_select_ctx* ctx, uint32_t node, int32_t scope, void* data) {
  if (!mox_selector_matches(ctx, node, scope)) return 0;
  sel_collected* collected = static_cast<sel_collected*>(data);
  if (collected->count == collected->capacity) {
    const uint64_t capacity = mox_grown_capacity(collected->capacity, collected->count + 1, 64, sizeof(int32_t));
    int32_t* values = capacity ? mox_take<int32_t>(ctx->alloc, ctx->alloc_data, capacity) : nullptr;
    if (!values) return collected->refused = true, 1;
    if (collected->count > 0) std::memcpy(values, collected->values, sizeof(int32_t) * collected->count);
    collected->values = values;
    collected->capacity = capacity;
  }
  collected->values[collected->count++] = int32_t(node);
  return 0;
}

int sel_first_visitor(mox_select_ctx* ctx, uint32_t node, int32_t scope, void* data) {
  if (!mox_selector_matches(ctx, node, scope)) return 0;
  *static_cast<int32_t*>(data) = int32_t(node);
  return 1;
}

// Where a walk from start looks for candidates: ids low..high, with scope as :scope; false
// when it has nothing to visit (the start is no element nor document, or a template).
bool sel_walk_range(const mox_doc* doc, uint32_t start, int32_t* low, int32_t* high, int32_t* scope) {
  const mox_node* node = &doc->nodes[start];
  if (node->kind == MOX_KIND_ELEMENT) {
    if (node->flags & MOX_NODE_TEMPLATE) return false;
    *scope = int32_t(start);
  } else if (node->kind == MOX_KIND_DOCUMENT) {
    *scope = doc->root;
  } else {
    return false;
  }
  *low = int32_t(start) + 1;
  *high = node->subtree_end;
  return true;
}

// The key a simple selector names, when it names one: a type selector (one written with
// capitals is left out: it matches HTML elements by the lowered name and others by the name as
// written, two keys), an id or class selector, and the attribute selectors that say the same,
// [id=x] and [class~=x], compared exactly as id and class selectors are.
bool sel_index_key(const mox_selector* selector, const sel_simple& simple, uint8_t* kind, const char** text) {
  const char* pool = selector->pool;
  switch (simple.kind) {
    case SEL_ID: *kind = MOX_INDEX_ID, *text = pool + simple.name; return true;
    case SEL_CLASS: *kind = MOX_INDEX_CLASS, *text = pool + simple.name; return true;
    case SEL_TYPE:
      *kind = MOX_INDEX_TAG, *text = pool + simple.value;
      return std::strcmp(pool + simple.name, pool + simple.value) == 0;
    case SEL_ATTR:
      if (simple.attr_ns != MOX_ATTR_NS_NONE || simple.case_flag == SEL_CASE_INSENSITIVE) return false;
      *text = pool + simple.value;
      if (simple.op == SEL_ATTR_EQUALS && **text && std::strcmp(pool + simple.name, "id") == 0)
        return *kind = MOX_INDEX_ID, true;
      if (simple.op == SEL_ATTR_INCLUDES && std::strcmp(pool + simple.name, "class") == 0)
        return *kind = MOX_INDEX_CLASS, true;
      return false;
    default: return false;
  }
}

// ---- the ancestor filter ----

// The walks keep the filters of the open ancestors on a stack: each element's filter holds its
// own keys and its parent's filter. A subject whose ancestors lack a key that a compound left of
// a descendant or child combinator names cannot match, and is not climbed from.
struct sel_ancestors {
  int32_t* ids;
  uint64_t* filters;  // MOX_SELECT_FILTER_WORDS words per entry
  uint32_t depth;
  uint32_t capacity;
  const uint64_t* none;  // the empty filter, for elements without ancestors on the stack
};

// Each compound joined to the compound on its right by a descendant or child combinator must
// match an ancestor of the subject: the one on its right is the subject, an ancestor of it or a
// sibling of one. To visit(compound index, top complex index) for each.
template <typename Visit>
void sel_ancestor_compounds(const mox_selector* selector, Visit visit) {
  const sel_list& top = selector->top;
  for (uint32_t c = 0; c < top.n_complexes; c++) {
    const sel_complex& complex = selector->complexes[top.first_complex + c];
    for (uint32_t k = 1; k < complex.n_compounds; k++) {
      const uint8_t combinator = selector->compounds[complex.first_compound + k].combinator;
      if (combinator == SEL_COMB_DESCENDANT || combinator == SEL_COMB_CHILD) visit(complex.first_compound + k - 1, c);
    }
  }
}

// Per complex selector of the top list, the bits of the keys its subject's ancestors must have.
// Null when no complex selector has any (nothing is taken from the hook then) or the hook
// refused: the walks then go without the filter, with the same answers.
uint64_t* sel_plan_filter(const mox_selector* selector, mox_buf_alloc_fn alloc, void* alloc_data) {
  bool any = false;
  sel_ancestor_compounds(selector, [&](uint32_t compound, uint32_t) {
    const sel_compound& left = selector->compounds[compound];
    uint8_t kind;
    const char* text;
    for (uint32_t i = 0; i < left.n_simples; i++)
      any = any || sel_index_key(selector, selector->simples[left.first_simple + i], &kind, &text);
  });
  if (!any) return nullptr;
  const uint64_t words = uint64_t(selector->top.n_complexes) * MOX_SELECT_FILTER_WORDS;
  uint64_t* masks = mox_take<uint64_t>(alloc, alloc_data, words);
  if (!masks) return nullptr;
  std::memset(masks, 0, sizeof(uint64_t) * words);
  sel_ancestor_compounds(selector, [&](uint32_t compound, uint32_t c) {
    const sel_compound& left = selector->compounds[compound];
    uint8_t kind;
    const char* text;
    for (uint32_t i = 0; i < left.n_simples; i++)
      if (sel_index_key(selector, selector->simples[left.first_simple + i], &kind, &text))
        mox_select_filter_add(masks + uint64_t(c) * MOX_SELECT_FILTER_WORDS,
                              mox_select_key_hash(kind, text, std::strlen(text)));
  });
  return masks;
}

// Pushes an element whose descendants follow, its filter its parent's and its own keys; false
// when the hook refused to grow the stack.
bool sel_push_ancestor(mox_select_ctx* ctx, sel_ancestors* stack, uint32_t node) {
  if (stack->depth == stack->capacity) {
    const uint64_t capacity = mox_grown_capacity(stack->capacity, stack->depth + 1, 64, 64);
    int32_t* ids = mox_take<int32_t>(ctx->alloc, ctx->alloc_data, capacity);
    uint64_t* filters = mox_take<uint64_t>(ctx->alloc, ctx->alloc_data, capacity * MOX_SELECT_FILTER_WORDS);
    if (!ids || !filters || capacity > UINT32_MAX) return false;
    if (stack->depth > 0) {
      std::memcpy(ids, stack->ids, sizeof(int32_t) * stack->depth);
      std::memcpy(filters, stack->filters, sizeof(uint64_t) * MOX_SELECT_FILTER_WORDS * stack->depth);
    }
    stack->ids = ids, stack->filters = filters, stack->capacity = uint32_t(capacity);
  }
  uint64_t* filter = stack->filters + uint64_t(stack->depth) * MOX_SELECT_FILTER_WORDS;
  if (stack->depth > 0)
    std::memcpy(filter, filter - MOX_SELECT_FILTER_WORDS, sizeof(uint64_t) * MOX_SELECT_FILTER_WORDS);
  else
    std::memset(filter, 0, sizeof(uint64_t) * MOX_SELECT_FILTER_WORDS);
  const mox_doc* doc = ctx->doc;
  sel_element_keys(doc, node, [&](uint8_t kind, uint32_t text, uint64_t length) {
    mox_select_filter_add(filter, mox_select_key_hash(kind, mox_doc_str(doc, text), length));
  });
  stack->ids[stack->depth++] = int32_t(node);
  return true;
}

// The stack for a walk from start: its element ancestors and itself, outermost first. False
// when the hook refused; the walk then goes without the filter.
bool sel_open_ancestors(mox_select_ctx* ctx, sel_ancestors* stack, uint32_t start) {
  const mox_doc* doc = ctx->doc;
  uint32_t depth = 0;
  for (int32_t up = int32_t(start); up > 0 && doc->nodes[up].kind == MOX_KIND_ELEMENT; up = doc->nodes[up].parent)
    depth++;
  for (uint32_t level = depth; level > 0; level--) {
    int32_t node = int32_t(start);
    for (uint32_t up = 1; up < level; up++) node = doc->nodes[node].parent;
    if (!sel_push_ancestor(ctx, stack, uint32_t(node))) return false;
  }
  return true;
}

// The candidates an index gives: per complex selector of the top list, the elements its
// subject compound names by tag, id or class, the shortest such list. Null lists: the walks.
struct sel_candidates {
  const int32_t** lists;
  uint32_t* counts;
  uint32_t n_lists;
  bool templates;  // the document has templates, whose contents the walks skip
  // Per list, the outermost elements of the shortest list a compound that must match an
  // ancestor names (null when none does): a candidate below none of them cannot match.
  int32_t** scopes;
  uint32_t* n_scopes;
  // For a walk (a subject that names no key) of a one-selector list: its scopes, or null.
  const int32_t* walk_scopes;
  uint32_t n_walk_scopes;
  // Per list, for a complex selector of two compounds joined by a descendant combinator whose
  // left one is plain and named by a key: its scopes are the outermost elements matching that
  // compound, so an element below one of them matches when its own compound does, with no
  // climb. The subject compound's index + 1, or 0.
  uint32_t* exact_subjects;
  uint32_t walk_exact_subject;  // the same for the walk scopes
};

// Whether a candidate lies in template contents below start, which the walk from start skips.
bool sel_in_skipped_template(const mox_doc* doc, uint32_t start, int32_t node) {
  for (int32_t up = doc->nodes[node].parent; up > int32_t(start); up = doc->nodes[up].parent)
    if (doc->nodes[up].flags & MOX_NODE_TEMPLATE) return true;
  return false;
}

// Visits the elements of ids id..end in document order, template contents jumped over, the
// ancestor filter opened at from; true when the visitor or the budget ended the walk.
bool sel_walk_span(mox_select_ctx* ctx, uint32_t from, int32_t id, int32_t end, int32_t scope, sel_visitor visitor,
                   void* data) {
  const mox_doc* doc = ctx->doc;
  static const uint64_t no_ancestors[MOX_SELECT_FILTER_WORDS] = {};
  sel_ancestors stack{nullptr, nullptr, 0, 0, no_ancestors};
  bool filtered = ctx->complex_masks && !ctx->subject_only && sel_open_ancestors(ctx, &stack, from);
  while (id <= end) {
    const mox_node* candidate = &doc->nodes[id];
    bool template_contents = false;
    if (candidate->kind == MOX_KIND_ELEMENT) {
      if (filtered) {
        while (stack.depth > 0 && doc->nodes[stack.ids[stack.depth - 1]].subtree_end < id) stack.depth--;
        ctx->ancestor_filter =
            stack.depth > 0 ? stack.filters + uint64_t(stack.depth - 1) * MOX_SELECT_FILTER_WORDS : stack.none;
      }
      const int stop = visitor(ctx, uint32_t(id), scope, data);
      ctx->ancestor_filter = nullptr;
      if (stop || ctx->aborted) return true;
      template_contents = candidate->flags & MOX_NODE_TEMPLATE;
      if (filtered && !template_contents && candidate->subtree_end > id)
        filtered = sel_push_ancestor(ctx, &stack, uint32_t(id));
    }
    id = mox_scan_next(doc, id, template_contents);
  }
  return false;
}

// Visits the candidate elements under start in document order; template contents are inert.
// With walk scopes, only the elements below them.
void sel_walk(mox_select_ctx* ctx, const sel_candidates* candidates, uint32_t start, sel_visitor visitor, void* data) {
  const mox_doc* doc = ctx->doc;
  if (doc->nodes[start].kind == MOX_KIND_ELEMENT && ctx->selector->scopes_subject &&
      visitor(ctx, start, int32_t(start), data))
    return;
  int32_t id, end, scope;
  if (ctx->aborted || !sel_walk_range(doc, start, &id, &end, &scope)) return;
  const int32_t* scopes = candidates->walk_scopes;
  if (!scopes) {
    sel_walk_span(ctx, start, id, end, scope, visitor, data);
    return;
  }
  const uint32_t n = candidates->n_walk_scopes;
  // Outermost scopes ascend and do not nest; each lies below start, holds it, or lies apart.
  for (size_t k = mox_lower_bound(n, [&](size_t at) { return doc->nodes[scopes[at]].subtree_end < id; }); k < n; k++) {
    const int32_t root = scopes[k];
    if (root >= end) return;
    const bool below_start = root > int32_t(start);
    if (below_start && ((doc->nodes[root].flags & MOX_NODE_TEMPLATE) ||
                        (candidates->templates && sel_in_skipped_template(doc, start, root))))
      continue;
    const int32_t low = root + 1 > id ? root + 1 : id;
    const int32_t high = doc->nodes[root].subtree_end < end ? doc->nodes[root].subtree_end : end;
    // From a start in template contents no climb reaches a scope above the template.
    const bool exact = candidates->walk_exact_subject &&
                       (below_start || !candidates->templates || !sel_in_skipped_template(doc, root, start));
    ctx->subject_only = exact ? candidates->walk_exact_subject : 0;
    const bool ended = sel_walk_span(ctx, below_start ? uint32_t(root) : start, low, high, scope, visitor, data);
    ctx->subject_only = 0;
    if (ended) return;
  }
}

// The shortest of *list and the lists the index holds under the keys the compound names.
void sel_shortest_list(const mox_select_index* index, const mox_doc* doc, const mox_selector* selector,
                       const sel_compound& compound, const int32_t** list, uint32_t* count) {
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    uint8_t kind;
    const char* text;
    if (!sel_index_key(selector, selector->simples[compound.first_simple + i], &kind, &text)) continue;
    uint32_t found;
    const int32_t* elements = mox_select_index_find(index, doc, kind, text, std::strlen(text), &found);
    if (found < *count) *list = elements, *count = found;
  }
}

// Whether the compound tests only what an element carries (its name, id, classes and
// attributes), so that its matches do not depend on the start of the walk or on a run's caches.
bool sel_is_plain_compound(const mox_selector* selector, const sel_compound& compound) {
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    switch (selector->simples[compound.first_simple + i].kind) {
      case SEL_TYPE:
      case SEL_UNIVERSAL:
      case SEL_ID:
      case SEL_CLASS:
      case SEL_ATTR: break;
      default: return false;
    }
  }
  return true;
}

// For "A B" with A plain, complex c of the top list can have exact scopes: the outermost
// elements matching A, below which B alone is tested. A is then the only compound left of a
// descendant or child combinator, so the list its scopes come from is A's own.
bool sel_has_exact_scopes(const mox_selector* selector, uint32_t c) {
  const sel_complex& complex = selector->complexes[selector->top.first_complex + c];
  return complex.n_compounds == 2 &&
         selector->compounds[complex.first_compound + 1].combinator == SEL_COMB_DESCENDANT &&
         sel_is_plain_compound(selector, selector->compounds[complex.first_compound]);
}

// Fills candidates when every subject names a key, or a one-selector list names a key left of a
// descendant or child combinator, and the request's hook gives an index; the hook is not asked
// otherwise. A selector whose walk starts with its start node keeps the plain walk.
bool sel_plan_candidates(mox_select_ctx* ctx, const mox_select_request* request, const mox_selector* selector,
                         mox_buf_alloc_fn alloc, void* alloc_data, sel_candidates* out) {
  if (!request->index || selector->scopes_subject) return false;
  const sel_list& top = selector->top;
  uint8_t kind;
  const char* text;
  bool named = true;
  for (uint32_t c = 0; c < top.n_complexes && named; c++) {
    const sel_complex& complex = selector->complexes[top.first_complex + c];
    const sel_compound& subject = selector->compounds[complex.first_compound + complex.n_compounds - 1];
    bool names = false;
    for (uint32_t i = 0; i < subject.n_simples && !names; i++)
      names = sel_index_key(selector, selector->simples[subject.first_simple + i], &kind, &text);
    named = names;
  }
  bool scoped = false;
  if (top.n_complexes == 1)
    sel_ancestor_compounds(selector, [&](uint32_t compound, uint32_t) {
      const sel_compound& left = selector->compounds[compound];
      for (uint32_t i = 0; i < left.n_simples; i++)
        scoped = scoped || sel_index_key(selector, selector->simples[left.first_simple + i], &kind, &text);
    });
  if (!named && !scoped) return false;
  const mox_select_index* index = request->index(request->index_data);
  if (!index) return false;
  out->lists = mox_take<const int32_t*>(alloc, alloc_data, top.n_complexes);
  out->counts = mox_take<uint32_t>(alloc, alloc_data, top.n_complexes);
  if (!out->lists || !out->counts) return false;
  out->n_lists = top.n_complexes;
  out->templates = index->has_templates;
  for (uint32_t c = 0; c < top.n_complexes; c++) {
    const sel_complex& complex = selector->complexes[top.first_complex + c];
    const sel_compound& subject = selector->compounds[complex.first_compound + complex.n_compounds - 1];
    out->counts[c] = UINT32_MAX;
    sel_shortest_list(index, request->doc, selector, subject, &out->lists[c], &out->counts[c]);
  }
  out->scopes = mox_take<int32_t*>(alloc, alloc_data, top.n_complexes);
  out->n_scopes = mox_take<uint32_t>(alloc, alloc_data, top.n_complexes);
  out->exact_subjects = mox_take<uint32_t>(alloc, alloc_data, top.n_complexes);
  if (!out->scopes || !out->n_scopes || !out->exact_subjects) return false;
  const int32_t** shortest = mox_take<const int32_t*>(alloc, alloc_data, top.n_complexes);
  if (!shortest) return false;
  for (uint32_t c = 0; c < top.n_complexes; c++) out->n_scopes[c] = UINT32_MAX, shortest[c] = nullptr;
  sel_ancestor_compounds(selector, [&](uint32_t compound, uint32_t c) {
    sel_shortest_list(index, request->doc, selector, selector->compounds[compound], &shortest[c], &out->n_scopes[c]);
  });
  for (uint32_t c = 0; c < top.n_complexes; c++) {
    out->scopes[c] = nullptr;
    out->exact_subjects[c] = 0;
    if (out->n_scopes[c] == UINT32_MAX) continue;
    int32_t* scopes = mox_take<int32_t>(alloc, alloc_data, out->n_scopes[c] ? out->n_scopes[c] : 1);
    if (!scopes) return false;
    const int32_t* from = shortest[c];
    uint32_t n_from = out->n_scopes[c];
    if (sel_has_exact_scopes(selector, c)) {
      const uint32_t left = selector->complexes[top.first_complex + c].first_compound;
      n_from = 0;
      for (uint32_t i = 0; i < out->n_scopes[c] && !ctx->aborted; i++)
        if (mox_selector_matches_compound(ctx, left, uint32_t(shortest[c][i]), -1)) scopes[n_from++] = shortest[c][i];
      from = scopes;
      out->exact_subjects[c] = left + 2;
    }
    // The outermost of a list in document order may be written over the list itself.
    out->scopes[c] = scopes;
    out->n_scopes[c] = uint32_t(mox_select_outermost(request->doc, from, n_from, scopes));
  }
  if (!named) {
    out->lists = nullptr;
    out->n_lists = 0;
    out->walk_scopes = out->scopes[0];
    out->n_walk_scopes = out->n_scopes[0];
    out->walk_exact_subject = out->exact_subjects[0];
  }
  return true;
}

// The candidates of complex c from start, in document order, each to the visitor until it
// answers non-zero; high bounds them further.
void sel_visit_candidates(mox_select_ctx* ctx, const sel_candidates* candidates, uint32_t c, uint32_t start,
                          int32_t high, sel_visitor visitor, void* data) {
  const mox_doc* doc = ctx->doc;
  int32_t low, end, scope;
  if (!sel_walk_range(doc, start, &low, &end, &scope)) return;
  if (high > end) high = end;
  const int32_t* list = candidates->lists[c];
  const uint32_t count = candidates->counts[c];
  const bool templates = candidates->templates;
  const int32_t* scopes = candidates->scopes[c];
  const uint32_t n_scopes = candidates->n_scopes[c];
  uint32_t scope_at = 0;
  // From a start in template contents no climb reaches a scope above the template.
  const uint32_t subject_only =
      templates && sel_in_skipped_template(doc, 0, int32_t(start)) ? 0 : candidates->exact_subjects[c];
  for (size_t i = mox_lower_bound(count, [list, low](size_t k) { return list[k] < low; }); i < count; i++) {
    const int32_t node = list[i];
    if (node > high) return;
    if (scopes) {
      // The scopes ascend and do not nest: the one that may hold node is the first ending at or after it.
      while (scope_at < n_scopes && doc->nodes[scopes[scope_at]].subtree_end < node) scope_at++;
      if (scope_at == n_scopes) return;
      if (scopes[scope_at] >= node) continue;
    }
    if (templates && sel_in_skipped_template(doc, start, node)) continue;
    ctx->subject_only = subject_only;
    const int stop = visitor(ctx, uint32_t(node), scope, data);
    ctx->subject_only = 0;
    if (stop || ctx->aborted) return;
  }
}

// ALL: every match to the visitor (marks, or the collected list).
void sel_run_all(mox_select_ctx* ctx, const sel_candidates* candidates, const int32_t* ids, uint64_t n,
                 sel_visitor visitor, void* data, sel_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    if (sel_is_node(ctx->doc, ids[i]) && !candidates->lists) sel_walk(ctx, candidates, uint32_t(ids[i]), visitor, data);
    for (uint32_t c = 0; sel_is_node(ctx->doc, ids[i]) && c < candidates->n_lists && !ctx->aborted; c++)
      sel_visit_candidates(ctx, candidates, c, uint32_t(ids[i]), INT32_MAX, visitor, data);
    sel_pace_input(pacer, i);
  }
}

// The marked ids in increasing order written to out (when not null); returns their count.
uint64_t sel_marked(const uint8_t* marks, uint32_t n_nodes, int32_t* out) {
  uint64_t count = 0;
  for (uint32_t id = 0; id < n_nodes; id++) {
    if (!marks[id]) continue;
    if (out) out[count] = int32_t(id);
    count++;
  }
  return count;
}

// With candidates, each list is searched below the best match of the lists before it.
void sel_run_first(mox_select_ctx* ctx, const sel_candidates* candidates, const int32_t* ids, uint64_t n, int32_t* out,
                   sel_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = -1;
    if (sel_is_node(ctx->doc, ids[i]) && !candidates->lists)
      sel_walk(ctx, candidates, uint32_t(ids[i]), sel_first_visitor, &out[i]);
    for (uint32_t c = 0; sel_is_node(ctx->doc, ids[i]) && c < candidates->n_lists && !ctx->aborted; c++) {
      int32_t found = -1;
      const int32_t high = out[i] == -1 ? INT32_MAX : out[i] - 1;
      sel_visit_candidates(ctx, candidates, c, uint32_t(ids[i]), high, sel_first_visitor, &found);
      if (found != -1) out[i] = found;
    }
    sel_pace_input(pacer, i);
  }
}

// The climb stops below the root and at the top of template contents: the contents are inert
// and never reach the template or its ancestors.
void sel_run_closest(mox_select_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, sel_pacer* pacer) {
  const mox_doc* doc = ctx->doc;
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = -1;
    if (sel_is_node(doc, ids[i])) {
      int32_t node = ids[i];
      while (node > 0 && doc->nodes[node].kind != MOX_KIND_DOCUMENT) {
        if (mox_selector_matches(ctx, uint32_t(node), ids[i])) {
          out[i] = node;
          break;
        }
        int32_t parent = doc->nodes[node].parent;
        if (parent >= 0 && (doc->nodes[parent].flags & MOX_NODE_TEMPLATE)) break;
        node = parent;
      }
    }
    sel_pace_input(pacer, i);
  }
}

void sel_run_matches(mox_select_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, sel_pacer* pacer) {
  for (uint64_t i = 0; i < n && !ctx->aborted; i++) {
    out[i] = sel_is_node(ctx->doc, ids[i]) ? mox_selector_matches(ctx, uint32_t(ids[i]), ids[i]) : -1;
    sel_pace_input(pacer, i);
  }
}

unsigned sel_no_memory(mox_select_answer* answer) {
  answer->error = mox_selector_error{MOX_SEL_NO_MEMORY, 0, SEL_MSG_NO_MEMORY};
  answer->values = nullptr;
  answer->count = 0;
  return MOX_SEL_NO_MEMORY;
}

// The run after the compile. An empty answer takes nothing from the hook.
unsigned sel_run(const mox_select_request* request, const mox_selector* selector, mox_buf_alloc_fn alloc,
                 void* alloc_data, mox_select_answer* answer) {
  const mox_doc* doc = request->doc;
  mox_select_ctx ctx;
  if (mox_select_context(doc, selector, request->work_limit, alloc, alloc_data, &ctx) != MOX_SEL_OK)
    return sel_no_memory(answer);
  ctx.interrupt = request->interrupt;
  ctx.interrupt_data = request->interrupt_data;
  ctx.next_interrupt = MOX_SELECT_CHECK_EVERY;
  sel_pacer pacer{request->interrupt, request->interrupt_data};
  const int mode = mox_select_mode(request->mode);
  ctx.complex_masks = sel_plan_filter(selector, alloc, alloc_data);
  sel_candidates candidates{};
  if ((mode == MOX_SELECT_ALL || mode == MOX_SELECT_FIRST) &&
      !sel_plan_candidates(&ctx, request, selector, alloc, alloc_data, &candidates))
    candidates = sel_candidates{};
  if (mode == MOX_SELECT_ALL && request->n_ids == 1 && candidates.n_lists <= 1) {
    sel_collected collected{};
    sel_run_all(&ctx, &candidates, request->ids, 1, sel_collect_visitor, &collected, &pacer);
    if (collected.refused) return sel_no_memory(answer);
    answer->values = collected.values;
    answer->count = collected.count;
  } else if (mode == MOX_SELECT_ALL) {
    uint8_t* marks = mox_take<uint8_t>(alloc, alloc_data, doc->n_nodes);
    if (!marks) return sel_no_memory(answer);
    std::memset(marks, 0, doc->n_nodes);
    sel_run_all(&ctx, &candidates, request->ids, request->n_ids, sel_mark_visitor, marks, &pacer);
    answer->count = sel_marked(marks, doc->n_nodes, nullptr);
    if (answer->count > 0) {
      answer->values = mox_take<int32_t>(alloc, alloc_data, answer->count);
      if (!answer->values) return sel_no_memory(answer);
      sel_marked(marks, doc->n_nodes, answer->values);
    }
  } else if (request->n_ids > 0) {
    const uint64_t n = request->n_ids;
    answer->count = n;
    answer->values = mox_take<int32_t>(alloc, alloc_data, n);
    if (!answer->values) return sel_no_memory(answer);
    // Inputs after the budget ran out are never reached.
    for (uint64_t i = 0; i < n; i++) answer->values[i] = -1;
    if (mode == MOX_SELECT_FIRST)
      sel_run_first(&ctx, &candidates, request->ids, n, answer->values, &pacer);
    else if (mode == MOX_SELECT_CLOSEST)
      sel_run_closest(&ctx, request->ids, n, answer->values, &pacer);
    else
      sel_run_matches(&ctx, request->ids, n, answer->values, &pacer);
  }
  answer->work = ctx.work;
  return ctx.aborted ? MOX_SEL_UNKNOWN : MOX_SEL_OK;
}

}  // namespace

int mox_select_mode(int value) {
  switch (value) {
    case MOX_SELECT_ALL:
    case MOX_SELECT_FIRST:
    case MOX_SELECT_CLOSEST: return value;
    default: return MOX_SELECT_MATCHES;
  }
}

uint64_t mox_select_work_limit(double budget) {
  if (!(budget > 0) || std::isinf(budget)) return 0;
  if (budget < 1) return 1;
  if (budget >= 18446744073709551616.0) return UINT64_MAX;
  return uint64_t(budget);
}

unsigned mox_select_context(const mox_doc* doc, const mox_selector* selector, uint64_t work_limit,
                            mox_buf_alloc_fn alloc, void* alloc_data, mox_select_ctx* ctx) {
  *ctx = mox_select_ctx{};
  ctx->doc = doc;
  ctx->selector = selector;
  ctx->work_limit = work_limit;
  ctx->alloc = alloc;
  ctx->alloc_data = alloc_data;
  ctx->has_witness = -1;
  if (!mox_selector_needs_positions(selector)) return MOX_SEL_OK;
  int32_t* positions = mox_take<int32_t>(alloc, alloc_data, doc->n_nodes);
  int32_t* child_counts = positions ? mox_take<int32_t>(alloc, alloc_data, doc->n_nodes) : nullptr;
  int32_t* type_positions = child_counts ? mox_take<int32_t>(alloc, alloc_data, doc->n_nodes) : nullptr;
  if (!type_positions) return MOX_SEL_NO_MEMORY;
  if (selector->needs_type_ends) {
    ctx->type_positions_from_end = mox_take<int32_t>(alloc, alloc_data, doc->n_nodes);
    if (!ctx->type_positions_from_end) return MOX_SEL_NO_MEMORY;
    std::memset(ctx->type_positions_from_end, 0, sizeof(int32_t) * doc->n_nodes);
  }
  mox_selector_positions_unknown(doc, child_counts);
  std::memset(type_positions, 0, sizeof(int32_t) * doc->n_nodes);
  ctx->positions = positions;
  ctx->child_counts = child_counts;
  ctx->type_positions = type_positions;
  return MOX_SEL_OK;
}

unsigned mox_select_run(const mox_select_request* request, mox_buf_alloc_fn alloc, void* alloc_data,
                        mox_select_answer* answer) {
  *answer = mox_select_answer{};
  mox_selector* selector = nullptr;
  answer->status = mox_selector_compile(request->text, request->length, &selector, &answer->error);
  if (answer->status != MOX_SEL_OK) return answer->status;
  if (request->park) request->park(request->park_data, selector);
  answer->status = sel_run(request, selector, alloc, alloc_data, answer);
  if (request->park) request->park(request->park_data, nullptr);
  mox_selector_free(selector);
  return answer->status;
}

uint64_t mox_select_outermost(const mox_doc* doc, const int32_t* ids, uint64_t n, int32_t* kept) {
  uint64_t count = 0;
  uint32_t bound = 0;
  for (uint64_t i = 0; i < n; i++) {
    if (!sel_is_node(doc, ids[i])) continue;
    if (count > 0 && uint32_t(ids[i]) <= bound) continue;
    kept[count++] = ids[i];
    bound = uint32_t(doc->nodes[ids[i]].subtree_end);
  }
  return count;
}
