// The matcher: each complex selector is tested from its subject leftwards, and four result
// codes stop retries that cannot succeed. Every simple selector tested counts one unit of work
// against the caller's limit (more when it reads the attributes of an element that has many);
// once the limit is passed every answer is unknown and reported as no match.
//
// Template contents are inert: a template element has no children for :empty or :has(), and a
// node at the top of template contents has no parent element for the combinators.
//
// Caches keep long runs of siblings and deep subtrees linear: positions of type are counted
// once per run in either direction, the positions among "of S" siblings once per run and
// argument, and each :has() answer once per element and argument, with what one search proves
// about its neighbours (see sel_has_holds). Lists that mention :scope are never cached, since
// their answers change with the scope.
#include "match.h"

#include <cstring>

namespace {

enum : int { SEL_MATCH_FOUND = 0, SEL_MATCH_RETRY_SIBLING = 1, SEL_MATCH_RETRY_ANCESTOR = 2, SEL_MATCH_GIVE_UP = 3 };

// HTML attributes whose values compare without regard to ASCII case, in byte order.
constexpr const char* sel_case_insensitive_attributes[] = {
    "accept",   "accept-charset", "align",    "alink",      "axis",   "bgcolor",  "charset",   "checked",  "clear",
    "codetype", "color",          "compact",  "declare",    "defer",  "dir",      "direction", "disabled", "enctype",
    "face",     "frame",          "hreflang", "http-equiv", "lang",   "language", "link",      "media",    "method",
    "multiple", "nohref",         "noresize", "noshade",    "nowrap", "readonly", "rel",       "rev",      "rules",
    "scope",    "scrolling",      "selected", "shape",      "target", "text",     "type",      "valign",   "valuetype",
    "vlink",
};

bool sel_is_case_insensitive_attribute(const char* name) {
  return mox_name_in(mox_sorted_names<sel_case_insensitive_attributes>(), name);
}

bool sel_bytes_equal(const char* left, const char* right, size_t n, bool fold) {
  return fold ? mox_ascii_equal_folded_n(left, right, n) : std::memcmp(left, right, n) == 0;
}

// Rolling-hash search with ASCII case folded: linear in the value however long the needle is,
// and allocation-free. The exact search uses the C library's linear-time memmem.
bool sel_contains_folded(const char* value, size_t length, const char* wanted, size_t m) {
  constexpr uint64_t BASE = 1099511628211ull;
  uint64_t wanted_hash = 0, window = 0, high = 1;
  for (size_t i = 0; i < m; i++) {
    wanted_hash = wanted_hash * BASE + mox_ascii_lower(static_cast<unsigned char>(wanted[i]));
    window = window * BASE + mox_ascii_lower(static_cast<unsigned char>(value[i]));
    if (i > 0) high *= BASE;
  }
  for (size_t start = 0;; start++) {
    if (window == wanted_hash && sel_bytes_equal(value + start, wanted, m, true)) return true;
    if (start + m >= length) return false;
    window -= high * mox_ascii_lower(static_cast<unsigned char>(value[start]));
    window = window * BASE + mox_ascii_lower(static_cast<unsigned char>(value[start + m]));
  }
}

bool sel_contains(const char* value, size_t length, const char* wanted, size_t m, bool fold) {
  if (fold) return sel_contains_folded(value, length, wanted, m);
  return memmem(value, length, wanted, m) != nullptr;
}

// Whitespace-separated tokens of value; an empty wanted string matches none.
bool sel_has_token(const char* value, const char* wanted, size_t m, bool fold) {
  if (m == 0) return false;
  const char* at = value;
  for (;;) {
    while (*at && mox_is_space(static_cast<unsigned char>(*at))) at++;
    if (!*at) return false;
    const char* start = at;
    while (*at && !mox_is_space(static_cast<unsigned char>(*at))) at++;
    if (size_t(at - start) == m && sel_bytes_equal(start, wanted, m, fold)) return true;
  }
}

bool sel_attribute_value_holds(const mox_doc* doc, const mox_node* node, const mox_attr* attr, const sel_simple& simple,
                               const char* wanted) {
  bool fold;
  if (simple.case_flag == SEL_CASE_INSENSITIVE)
    fold = true;
  else if (simple.case_flag == SEL_CASE_SENSITIVE)
    fold = false;
  else
    fold = simple.attr_ns == MOX_ATTR_NS_NONE && node->ns == MOX_NS_HTML &&
           sel_is_case_insensitive_attribute(mox_doc_str(doc, attr->name));
  const char* value = mox_doc_str(doc, attr->value);
  size_t length = std::strlen(value);
  size_t m = std::strlen(wanted);
  switch (simple.op) {
    case SEL_ATTR_EQUALS: return length == m && sel_bytes_equal(value, wanted, m, fold);
    case SEL_ATTR_INCLUDES:
      for (size_t i = 0; i < m; i++)
        if (mox_is_space(static_cast<unsigned char>(wanted[i]))) return false;
      return sel_has_token(value, wanted, m, fold);
    case SEL_ATTR_DASHMATCH:
      if (length == m) return sel_bytes_equal(value, wanted, m, fold);
      return m < length && value[m] == '-' && sel_bytes_equal(value, wanted, m, fold);
    case SEL_ATTR_PREFIX: return m >= 1 && m <= length && sel_bytes_equal(value, wanted, m, fold);
    case SEL_ATTR_SUFFIX: return m >= 1 && m <= length && sel_bytes_equal(value + length - m, wanted, m, fold);
    case SEL_ATTR_SUBSTRING: return m >= 1 && m <= length && sel_contains(value, length, wanted, m, fold);
    default: return true;
  }
}

// The an+b test in 64 bits: p - b can pass the 32-bit range.
bool sel_an_plus_b_holds(int32_t a, int32_t b, int32_t p) {
  int64_t gap = int64_t(p) - int64_t(b);
  if (a == 0) return gap == 0;
  return gap % a == 0 && gap / a >= 0;
}

bool sel_is_empty_element(const mox_doc* doc, const mox_node* node) {
  if (node->flags & MOX_NODE_TEMPLATE) return true;
  for (int32_t child = node->first_child; child != -1; child = doc->nodes[child].next_sibling) {
    uint8_t kind = doc->nodes[child].kind;
    if (kind == MOX_KIND_ELEMENT || kind == MOX_KIND_TEXT) return false;
  }
  return true;
}

bool sel_same_type(const mox_doc* doc, const mox_node* left, const mox_node* right) {
  if (left->ns != right->ns) return false;
  return left->name == right->name || std::strcmp(mox_doc_str(doc, left->name), mox_doc_str(doc, right->name)) == 0;
}

// The walk towards the start (or the end) of the run stops at the nearest sibling of the same
// type whose position is already known, and the siblings of that type it passed get theirs
// too, so a run of siblings costs linear work in whatever order its elements are asked about.
template <bool from_end>
int32_t sel_position_of_type(mox_select_ctx* ctx, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  int32_t* known = from_end ? ctx->type_positions_from_end : ctx->type_positions;
  if (known && known[node]) return known[node];
  const mox_node* self = &doc->nodes[node];
  auto step = [doc](int32_t id) { return from_end ? doc->nodes[id].next_sibling : doc->nodes[id].prev_sibling; };
  int32_t passed = 0, base = 0;
  for (int32_t sibling = step(int32_t(node)); sibling != -1; sibling = step(sibling)) {
    ctx->work++;
    const mox_node* other = &doc->nodes[sibling];
    if (other->kind != MOX_KIND_ELEMENT || !sel_same_type(doc, other, self)) continue;
    if (known && known[sibling]) {
      base = known[sibling];
      break;
    }
    passed++;
  }
  const int32_t position = base + passed + 1;
  if (!known) return position;
  known[node] = position;
  if (passed == 0) return position;
  int32_t next = position;
  for (int32_t sibling = step(int32_t(node)); sibling != -1 && next > base + 1; sibling = step(sibling)) {
    const mox_node* other = &doc->nodes[sibling];
    if (other->kind == MOX_KIND_ELEMENT && sel_same_type(doc, other, self)) known[sibling] = --next;
  }
  return position;
}

// The run of element children of parent gets its positions and count on first use.
void sel_count_run(mox_select_ctx* ctx, int32_t parent) {
  const mox_doc* doc = ctx->doc;
  int32_t count = 0;
  for (int32_t child = doc->nodes[parent].first_child; child != -1; child = doc->nodes[child].next_sibling)
    if (doc->nodes[child].kind == MOX_KIND_ELEMENT) ctx->positions[child] = ++count;
  ctx->child_counts[parent] = count;
}

__attribute__((always_inline)) inline bool sel_positional_holds(mox_select_ctx* ctx, const sel_simple& simple,
                                                                uint32_t node) {
  const int32_t parent = ctx->doc->nodes[node].parent;
  if (parent < 0) return false;
  if (ctx->child_counts[parent] < 0) sel_count_run(ctx, parent);
  const int32_t position = ctx->positions[node];
  const int32_t count = ctx->child_counts[parent];
  switch (simple.kind) {
    case SEL_FIRST_CHILD: return position == 1;
    case SEL_LAST_CHILD: return position == count;
    case SEL_ONLY_CHILD: return count == 1;
    case SEL_NTH_LAST_CHILD: return sel_an_plus_b_holds(simple.a, simple.b, count - position + 1);
    default: return sel_an_plus_b_holds(simple.a, simple.b, position);
  }
}

bool sel_match_compound(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope);
int sel_match_from(mox_select_ctx* ctx, uint32_t first, uint32_t k, uint32_t node, int32_t scope, int32_t anchor);

// Whether the node matches some complex selector of the argument list.
bool sel_match_list(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope) {
  const mox_selector* selector = ctx->selector;
  const sel_list& list = selector->lists[index];
  for (uint32_t c = 0; c < list.n_complexes; c++) {
    const sel_complex& complex = selector->complexes[list.first_complex + c];
    if (sel_match_from(ctx, complex.first_compound, complex.n_compounds - 1, node, scope, -1) == SEL_MATCH_FOUND)
      return !ctx->aborted;
    if (ctx->aborted) return false;
  }
  return false;
}

// ---- the "of S" of :nth-child() ----

int32_t* sel_of_cache(mox_select_ctx* ctx, uint32_t list) {
  if (ctx->selector->lists[list].flags & SEL_LIST_SCOPE) return nullptr;
  sel_caches* caches = sel_caches_of(ctx);
  if (!caches) return nullptr;
  if (!caches->lists[list])
    caches->lists[list] = sel_cache_block(ctx, uint64_t(2) * ctx->doc->n_nodes * sizeof(int32_t));
  return static_cast<int32_t*>(caches->lists[list]);
}

// The element's position among the element siblings matching the list, counted from the start
// or the end of the run; 0 when it does not match the list itself.
int32_t sel_position_among(mox_select_ctx* ctx, uint32_t list, uint32_t node, int32_t scope, bool from_end) {
  const mox_doc* doc = ctx->doc;
  const int32_t parent = doc->nodes[node].parent;
  int32_t* cache = parent >= 0 ? sel_of_cache(ctx, list) : nullptr;
  if (!cache) {
    if (!sel_match_list(ctx, list, node, scope)) return 0;
    int32_t position = 1;
    for (int32_t sibling = from_end ? sel_next_element(doc, node) : sel_previous_element(doc, node); sibling != -1;
         sibling = from_end ? sel_next_element(doc, uint32_t(sibling)) : sel_previous_element(doc, uint32_t(sibling))) {
      if (sel_match_list(ctx, list, uint32_t(sibling), scope)) position++;
      if (ctx->aborted) return 0;
    }
    return position;
  }
  int32_t* counts = cache + doc->n_nodes;
  if (cache[node] == 0) {
    // The whole run at once; what an abort leaves half done is cleared, so a cache shared with
    // another context never holds a wrong position.
    int32_t count = 0;
    for (int32_t child = doc->nodes[parent].first_child; child != -1; child = doc->nodes[child].next_sibling) {
      if (doc->nodes[child].kind != MOX_KIND_ELEMENT) continue;
      const bool matches = sel_match_list(ctx, list, uint32_t(child), scope);
      if (ctx->aborted) {
        for (int32_t undo = doc->nodes[parent].first_child; undo != -1; undo = doc->nodes[undo].next_sibling)
          cache[undo] = 0;
        return 0;
      }
      cache[child] = matches ? ++count : -1;
    }
    counts[parent] = count;
  }
  if (cache[node] < 0) return 0;
  return from_end ? counts[parent] - cache[node] + 1 : cache[node];
}

// ---- :has() ----

// A relative selector's leading combinator and the shape of the rest, which say where its
// subject can lie: in the anchor's subtree, among its children, among its later siblings or
// in their subtrees.
struct sel_relative_shape {
  uint8_t leading;
  bool deep;      // a descendant or child combinator after the first compound
  bool all_next;  // every combinator is "+": the subject is one sibling at a known distance
};

sel_relative_shape sel_shape_of(const mox_selector* selector, const sel_complex& complex) {
  const sel_compound* compounds = selector->compounds + complex.first_compound;
  sel_relative_shape shape{compounds[0].combinator, false, compounds[0].combinator == SEL_COMB_NEXT_SIBLING};
  for (uint32_t k = 1; k < complex.n_compounds; k++) {
    const uint8_t combinator = compounds[k].combinator;
    if (combinator == SEL_COMB_DESCENDANT || combinator == SEL_COMB_CHILD) shape.deep = true;
    if (combinator != SEL_COMB_NEXT_SIBLING) shape.all_next = false;
  }
  return shape;
}

// The leading combinator all complex selectors of the list share, or SEL_COMB_NONE.
uint8_t sel_uniform_leading(const mox_selector* selector, const sel_list& list) {
  const uint8_t leading = selector->compounds[selector->complexes[list.first_complex].first_compound].combinator;
  for (uint32_t c = 1; c < list.n_complexes; c++)
    if (selector->compounds[selector->complexes[list.first_complex + c].first_compound].combinator != leading)
      return SEL_COMB_NONE;
  return leading;
}

// The leftmost compound of a relative selector matched node; whether node stands to the anchor
// as the leading combinator says. The anchor acts as one more compound to the left that only
// it matches, and the answer is the result code the combinator loop would give for it.
int sel_match_anchor(mox_select_ctx* ctx, uint32_t first, uint32_t node, int32_t anchor) {
  const mox_doc* doc = ctx->doc;
  bool found;
  int otherwise;
  switch (ctx->selector->compounds[first].combinator) {
    case SEL_COMB_CHILD: {
      const int32_t parent = sel_combinator_parent(doc, node);
      found = parent == anchor;
      otherwise = parent == -1 ? SEL_MATCH_GIVE_UP : SEL_MATCH_RETRY_ANCESTOR;
      break;
    }
    case SEL_COMB_NEXT_SIBLING: {
      const int32_t before = sel_previous_element(doc, node);
      found = before == anchor;
      otherwise = before == -1 ? SEL_MATCH_RETRY_ANCESTOR : SEL_MATCH_RETRY_SIBLING;
      break;
    }
    case SEL_COMB_SUBSEQUENT_SIBLING:
      found = anchor < int32_t(node) && doc->nodes[anchor].parent == doc->nodes[node].parent;
      otherwise = SEL_MATCH_RETRY_ANCESTOR;
      break;
    default:
      // Candidates come from the anchor's region, which leaves template contents out, and the
      // leftward steps never enter them: inside the anchor's id range means below it.
      found = !(doc->nodes[anchor].flags & MOX_NODE_TEMPLATE) && anchor < int32_t(node) &&
              int32_t(node) <= doc->nodes[anchor].subtree_end;
      otherwise = SEL_MATCH_GIVE_UP;
      break;
  }
  if (!found) return otherwise;
  ctx->has_witness = int32_t(node);
  return SEL_MATCH_FOUND;
}

uint8_t* sel_has_memo(mox_select_ctx* ctx, uint32_t list) {
  if (ctx->selector->lists[list].flags & SEL_LIST_SCOPE) return nullptr;
  sel_caches* caches = sel_caches_of(ctx);
  if (!caches) return nullptr;
  if (!caches->lists[list]) caches->lists[list] = sel_cache_block(ctx, ctx->doc->n_nodes);
  return static_cast<uint8_t*>(caches->lists[list]);
}

struct sel_has_search {
  mox_select_ctx* ctx;
  uint32_t first;
  uint32_t last;  // the subject's index
  int32_t anchor;
  int32_t scope;
  const uint8_t* memo;  // null when not cached
  uint8_t uniform;      // the list's uniform leading combinator
  int32_t witness;      // on success: an element whose place proves more answers (see sel_has_prove)
};

bool sel_has_test(sel_has_search* search, uint32_t candidate) {
  mox_select_ctx* ctx = search->ctx;
  if (sel_match_from(ctx, search->first, search->last, candidate, search->scope, search->anchor) != SEL_MATCH_FOUND)
    return false;
  search->witness = ctx->has_witness;
  return true;
}

// The candidates in the subtree of root (root left out), template contents skipped. With a
// memo for a list whose selectors all lead with the descendant combinator, an element known
// to have a match below has one below the anchor too; and a one-compound selector known to
// have none below an element need not look inside it.
bool sel_has_search_subtree(sel_has_search* search, uint32_t root, bool single) {
  const mox_doc* doc = search->ctx->doc;
  if (doc->nodes[root].flags & MOX_NODE_TEMPLATE) return false;
  const bool use_memo = search->memo && search->uniform == SEL_COMB_DESCENDANT;
  const int32_t end = doc->nodes[root].subtree_end;
  for (int32_t id = int32_t(root) + 1; id <= end;) {
    const mox_node* candidate = &doc->nodes[id];
    bool skip_inside = false;
    if (candidate->kind == MOX_KIND_ELEMENT) {
      if (use_memo && search->memo[id] == SEL_HAS_TRUE) {
        search->witness = id;
        return true;
      }
      if (sel_has_test(search, uint32_t(id))) return true;
      if (search->ctx->aborted) return false;
      skip_inside = (candidate->flags & MOX_NODE_TEMPLATE) || (use_memo && single && search->memo[id] == SEL_HAS_FALSE);
    }
    id = mox_scan_next(doc, id, skip_inside);
  }
  return false;
}

bool sel_has_complex(sel_has_search* search, const sel_complex& complex) {
  mox_select_ctx* ctx = search->ctx;
  const mox_doc* doc = ctx->doc;
  const sel_relative_shape shape = sel_shape_of(ctx->selector, complex);
  const bool single = complex.n_compounds == 1;
  search->first = complex.first_compound;
  search->last = complex.n_compounds - 1;
  const uint32_t anchor = uint32_t(search->anchor);
  if (shape.leading == SEL_COMB_DESCENDANT || (shape.leading == SEL_COMB_CHILD && shape.deep))
    return sel_has_search_subtree(search, anchor, single && shape.leading == SEL_COMB_DESCENDANT);
  if (shape.leading == SEL_COMB_CHILD) {
    if (doc->nodes[anchor].flags & MOX_NODE_TEMPLATE) return false;
    for (int32_t child = doc->nodes[anchor].first_child; child != -1; child = doc->nodes[child].next_sibling) {
      if (doc->nodes[child].kind != MOX_KIND_ELEMENT) continue;
      if (sel_has_test(search, uint32_t(child))) return true;
      if (ctx->aborted) return false;
    }
    return false;
  }
  if (shape.all_next) {
    int32_t candidate = int32_t(anchor);
    for (uint32_t k = 0; k < complex.n_compounds && candidate != -1; k++)
      candidate = sel_next_element(doc, uint32_t(candidate));
    return candidate != -1 && sel_has_test(search, uint32_t(candidate));
  }
  // Later siblings, and their subtrees when the selector goes deeper. A later sibling known to
  // have a match among its own later siblings proves one for the anchor; one known to have none
  // ends the search for a one-compound selector.
  const bool use_memo = search->memo && search->uniform == SEL_COMB_SUBSEQUENT_SIBLING;
  for (int32_t sibling = sel_next_element(doc, anchor); sibling != -1;
       sibling = sel_next_element(doc, uint32_t(sibling))) {
    if (use_memo && search->memo[sibling] == SEL_HAS_TRUE) {
      search->witness = sibling;
      return true;
    }
    if (sel_has_test(search, uint32_t(sibling))) return true;
    if (ctx->aborted) return false;
    if (shape.deep && sel_has_search_subtree(search, uint32_t(sibling), false)) return true;
    if (ctx->aborted) return false;
    if (use_memo && single && search->memo[sibling] == SEL_HAS_FALSE) return false;
  }
  return false;
}

// What a finished search proves beyond the anchor. A match hangs on the witness: for the
// descendant combinator an element below the anchor, so every element between them has a
// match too; for "~" a later sibling, so every sibling between them has one. No match with
// every selector leading with the descendant combinator means none below the anchor either;
// with every one leading with "~", none for the later siblings.
void sel_has_prove(mox_select_ctx* ctx, uint8_t* memo, int32_t anchor, bool found, uint8_t leading, int32_t witness,
                   uint8_t uniform) {
  const mox_doc* doc = ctx->doc;
  memo[anchor] = found ? SEL_HAS_TRUE : SEL_HAS_FALSE;
  if (found && leading == SEL_COMB_DESCENDANT) {
    for (int32_t up = sel_combinator_parent(doc, uint32_t(witness)); up != -1 && up != anchor;
         up = sel_combinator_parent(doc, uint32_t(up)))
      memo[up] = SEL_HAS_TRUE;
  } else if (found && leading == SEL_COMB_SUBSEQUENT_SIBLING) {
    for (int32_t sibling = sel_next_element(doc, uint32_t(anchor)); sibling != -1 && sibling != witness;
         sibling = sel_next_element(doc, uint32_t(sibling)))
      memo[sibling] = SEL_HAS_TRUE;
  } else if (!found && uniform == SEL_COMB_DESCENDANT && !(doc->nodes[anchor].flags & MOX_NODE_TEMPLATE)) {
    const int32_t end = doc->nodes[anchor].subtree_end;
    for (int32_t id = anchor + 1; id <= end;) {
      const mox_node* node = &doc->nodes[id];
      bool skip_inside = false;
      if (node->kind == MOX_KIND_ELEMENT) {
        // An element already known to have none had its subtree proved with it.
        skip_inside = (node->flags & MOX_NODE_TEMPLATE) || memo[id] == SEL_HAS_FALSE;
        memo[id] = SEL_HAS_FALSE;
      }
      id = mox_scan_next(doc, id, skip_inside);
    }
  } else if (!found && uniform == SEL_COMB_SUBSEQUENT_SIBLING) {
    for (int32_t sibling = sel_next_element(doc, uint32_t(anchor)); sibling != -1 && memo[sibling] != SEL_HAS_FALSE;
         sibling = sel_next_element(doc, uint32_t(sibling)))
      memo[sibling] = SEL_HAS_FALSE;
  }
}

bool sel_has_holds(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope) {
  const mox_selector* selector = ctx->selector;
  const sel_list& list = selector->lists[index];
  uint8_t* memo = sel_has_memo(ctx, index);
  if (memo && memo[node] != SEL_HAS_UNKNOWN) return memo[node] == SEL_HAS_TRUE;
  sel_has_search search{ctx, 0, 0, int32_t(node), scope, memo, sel_uniform_leading(selector, list), -1};
  for (uint32_t c = 0; c < list.n_complexes; c++) {
    const sel_complex& complex = selector->complexes[list.first_complex + c];
    const bool found = sel_has_complex(&search, complex);
    if (ctx->aborted) return false;
    if (found) {
      if (memo) {
        const uint8_t leading = selector->compounds[complex.first_compound].combinator;
        sel_has_prove(ctx, memo, int32_t(node), true, leading, search.witness, search.uniform);
      }
      return true;
    }
  }
  if (memo) sel_has_prove(ctx, memo, int32_t(node), false, SEL_COMB_NONE, -1, search.uniform);
  return false;
}

// ---- simple, compound and complex tests ----

// The kinds Selectors Level 4 added, kept out of line so that the common tests, inlined into
// the compound test, stay small.
__attribute__((noinline)) bool sel_match_level4(mox_select_ctx* ctx, const sel_simple& simple, uint32_t node,
                                                int32_t scope) {
  switch (simple.kind) {
    case SEL_NTH_LAST_OF_TYPE: return sel_an_plus_b_holds(simple.a, simple.b, sel_position_of_type<true>(ctx, node));
    case SEL_FIRST_OF_TYPE: return sel_position_of_type<false>(ctx, node) == 1;
    case SEL_LAST_OF_TYPE: return sel_position_of_type<true>(ctx, node) == 1;
    case SEL_ONLY_OF_TYPE:
      return sel_position_of_type<false>(ctx, node) == 1 && sel_position_of_type<true>(ctx, node) == 1;
    case SEL_NTH_CHILD_OF:
    case SEL_NTH_LAST_CHILD_OF: {
      const int32_t position =
          sel_position_among(ctx, simple.argument, node, scope, simple.kind == SEL_NTH_LAST_CHILD_OF);
      return position > 0 && sel_an_plus_b_holds(simple.a, simple.b, position);
    }
    case SEL_IS:
      return simple.value ? sel_match_compound(ctx, simple.value - 1, node, scope)
                          : sel_match_list(ctx, simple.argument, node, scope);
    case SEL_HAS: return sel_has_holds(ctx, simple.argument, node, scope);
    case SEL_STATE: return sel_state_holds(ctx, simple.op, node);
    case SEL_LANG: return sel_lang_holds(ctx, simple, node);
    case SEL_DIR: return sel_dir_holds(ctx, simple.op, node);
    default: return false;
  }
}

// Inlined into the compound test (as when it was its only caller): the recursion of nested
// arguments then takes one call per level.
__attribute__((always_inline)) inline bool sel_match_simple(mox_select_ctx* ctx, const sel_simple& simple,
                                                            uint32_t node, int32_t scope) {
  const mox_doc* doc = ctx->doc;
  const mox_node* element = &doc->nodes[node];
  const char* pool = ctx->selector->pool;
  switch (simple.kind) {
    case SEL_TYPE: {
      const char* wanted = pool + (element->ns == MOX_NS_HTML ? simple.value : simple.name);
      return std::strcmp(mox_doc_str(doc, element->name), wanted) == 0;
    }
    case SEL_UNIVERSAL: return true;
    case SEL_ID: {
      const char* wanted = pool + simple.name;
      const mox_attr* attr = mox_attr_find(doc, int32_t(node), MOX_ATTR_NS_NONE, "id");
      return attr && *wanted && std::strcmp(mox_doc_str(doc, attr->value), wanted) == 0;
    }
    case SEL_CLASS: {
      const char* wanted = pool + simple.name;
      const mox_attr* attr = mox_attr_find(doc, int32_t(node), MOX_ATTR_NS_NONE, "class");
      return attr && sel_has_token(mox_doc_str(doc, attr->value), wanted, std::strlen(wanted), false);
    }
    case SEL_ATTR: {
      const mox_attr* attr = mox_attr_find(doc, int32_t(node), simple.attr_ns, pool + simple.name);
      if (!attr) return false;
      return simple.op == SEL_ATTR_EXISTS || sel_attribute_value_holds(doc, element, attr, simple, pool + simple.value);
    }
    case SEL_SCOPE: return scope >= 0 && uint32_t(scope) == node;
    case SEL_ROOT: return element->parent == 0 && !doc->is_fragment;
    case SEL_EMPTY: return sel_is_empty_element(doc, element);
    // A caller that skipped the positions the selector asked for gets no positional matches.
    case SEL_FIRST_CHILD:
    case SEL_LAST_CHILD:
    case SEL_ONLY_CHILD:
    case SEL_NTH_CHILD:
    case SEL_NTH_LAST_CHILD:
      if (!ctx->positions || !ctx->child_counts) return false;
      return sel_positional_holds(ctx, simple, node);
    case SEL_NTH_OF_TYPE: return sel_an_plus_b_holds(simple.a, simple.b, sel_position_of_type<false>(ctx, node));
    case SEL_NOT: {
      // An argument cut short by the budget is unknown, and so is its negation.
      const bool inner = simple.value ? sel_match_compound(ctx, simple.value - 1, node, scope)
                                      : sel_match_list(ctx, simple.argument, node, scope);
      return !ctx->aborted && !inner;
    }
    default: return sel_match_level4(ctx, simple, node, scope);
  }
}

// What testing the simple selector costs: one unit, and for a test that reads attributes one
// more per MOX_SELECT_ATTRIBUTES_PER_WORK attributes the element has.
inline uint64_t sel_simple_cost(const sel_simple& simple, const mox_node* element) {
  const bool reads_attributes = simple.kind == SEL_ID || simple.kind == SEL_CLASS || simple.kind == SEL_ATTR;
  return 1 + (reads_attributes ? element->attr_count / MOX_SELECT_ATTRIBUTES_PER_WORK : 0);
}

bool sel_match_compound(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope) {
  const mox_node* element = &ctx->doc->nodes[node];
  if (element->kind != MOX_KIND_ELEMENT) return false;
  const mox_selector* selector = ctx->selector;
  const sel_compound& compound = selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++) {
    const sel_simple& simple = selector->simples[compound.first_simple + i];
    if (!sel_charge(ctx, sel_simple_cost(simple, element))) return false;
    if (!sel_match_simple(ctx, simple, node, scope)) return false;
  }
  return !ctx->aborted;
}

// anchor: for a relative selector, the element :has() is tested on; -1 otherwise.
int sel_match_from(mox_select_ctx* ctx, uint32_t first, uint32_t k, uint32_t node, int32_t scope, int32_t anchor) {
  if (!sel_match_compound(ctx, first + k, node, scope))
    return ctx->aborted ? SEL_MATCH_GIVE_UP : SEL_MATCH_RETRY_SIBLING;
  if (k == 0) return anchor < 0 ? SEL_MATCH_FOUND : sel_match_anchor(ctx, first, node, anchor);
  const mox_doc* doc = ctx->doc;
  const uint8_t combinator = ctx->selector->compounds[first + k].combinator;
  const bool sibling = combinator == SEL_COMB_NEXT_SIBLING || combinator == SEL_COMB_SUBSEQUENT_SIBLING;
  int32_t candidate = sibling ? sel_previous_element(doc, node) : sel_combinator_parent(doc, node);
  const int fallback = sibling ? SEL_MATCH_RETRY_ANCESTOR : SEL_MATCH_GIVE_UP;
  if (candidate == -1) return fallback;
  for (;;) {
    int result = sel_match_from(ctx, first, k - 1, uint32_t(candidate), scope, anchor);
    if (result == SEL_MATCH_FOUND || result == SEL_MATCH_GIVE_UP) return result;
    switch (combinator) {
      case SEL_COMB_NEXT_SIBLING: return result;
      case SEL_COMB_CHILD: return SEL_MATCH_RETRY_ANCESTOR;
      case SEL_COMB_SUBSEQUENT_SIBLING:
        if (result == SEL_MATCH_RETRY_ANCESTOR) return result;
        candidate = sel_previous_element(doc, uint32_t(candidate));
        break;
      default: candidate = sel_combinator_parent(doc, uint32_t(candidate)); break;
    }
    if (candidate == -1) return fallback;
  }
}

}  // namespace

sel_caches* sel_caches_of(mox_select_ctx* ctx) {
  if (ctx->caches) return ctx->caches;
  if (!ctx->alloc) return nullptr;
  sel_caches* caches = static_cast<sel_caches*>(sel_cache_block(ctx, sizeof(sel_caches)));
  if (!caches) return nullptr;
  const uint64_t n_lists = ctx->selector->n_lists;
  if (n_lists > 0) {
    caches->lists = static_cast<void**>(sel_cache_block(ctx, n_lists * sizeof(void*)));
    if (!caches->lists) return nullptr;
  }
  ctx->caches = caches;
  return caches;
}

void* sel_cache_block(mox_select_ctx* ctx, uint64_t bytes) {
  if (!ctx->alloc || bytes == 0 || uint64_t(size_t(bytes)) != bytes) return nullptr;
  void* block = ctx->alloc(ctx->alloc_data, size_t(bytes));
  if (block) std::memset(block, 0, size_t(bytes));
  return block;
}

void mox_selector_positions_unknown(const mox_doc* doc, int32_t* child_counts) {
  std::memset(child_counts, 0xFF, sizeof(int32_t) * doc->n_nodes);
}

int mox_selector_matches(mox_select_ctx* ctx, uint32_t node, int32_t scope) {
  if (ctx->aborted || ctx->doc->nodes[node].kind != MOX_KIND_ELEMENT) return 0;
  if (ctx->subject_only) return sel_match_compound(ctx, ctx->subject_only - 1, node, scope) ? 1 : 0;
  const mox_selector* selector = ctx->selector;
  for (uint32_t i = 0; i < selector->top.n_complexes; i++) {
    if (ctx->ancestor_filter &&
        !mox_select_filter_covers(ctx->ancestor_filter, ctx->complex_masks + uint64_t(i) * MOX_SELECT_FILTER_WORDS))
      continue;
    const sel_complex& complex = selector->complexes[selector->top.first_complex + i];
    if (sel_match_from(ctx, complex.first_compound, complex.n_compounds - 1, node, scope, -1) == SEL_MATCH_FOUND)
      return ctx->aborted ? 0 : 1;
    if (ctx->aborted) return 0;
  }
  return 0;
}

int mox_selector_matches_compound(mox_select_ctx* ctx, uint32_t compound, uint32_t node, int32_t scope) {
  return sel_match_compound(ctx, compound, node, scope) ? 1 : 0;
}

int mox_selector_matches_simple(mox_select_ctx* ctx, uint32_t simple, uint32_t node, int32_t scope) {
  if (ctx->doc->nodes[node].kind != MOX_KIND_ELEMENT) return 0;
  return sel_match_simple(ctx, ctx->selector->simples[simple], node, scope) && !ctx->aborted ? 1 : 0;
}
