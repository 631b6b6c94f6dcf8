// The matcher: each complex selector is tested from its subject leftwards, and four result
// codes stop retries that cannot succeed. Every compound test counts one unit of work against
// the caller's limit; once the limit is passed every answer is unknown and reported as no match.
//
// Template contents are inert: a template element has no children for :empty, and a node at
// the top of template contents has no parent element for the combinators.
#include "selector.h"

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

bool sel_is_element(const mox_doc* doc, int32_t id) { return id >= 0 && doc->nodes[id].kind == MOX_KIND_ELEMENT; }

// The element a descendant or child combinator climbs to: none above the top element, and
// none from the top of template contents to the template.
int32_t sel_combinator_parent(const mox_doc* doc, uint32_t node) {
  int32_t parent = doc->nodes[node].parent;
  if (!sel_is_element(doc, parent) || (doc->nodes[parent].flags & MOX_NODE_TEMPLATE)) return -1;
  return parent;
}

int32_t sel_previous_element(const mox_doc* doc, uint32_t node) {
  int32_t sibling = doc->nodes[node].prev_sibling;
  while (sibling != -1 && doc->nodes[sibling].kind != MOX_KIND_ELEMENT) sibling = doc->nodes[sibling].prev_sibling;
  return sibling;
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

// The walk back stops at the nearest earlier sibling of the same type whose position is
// already known, so a run of siblings in document order costs linear work, not quadratic.
int32_t sel_position_of_type(mox_select_ctx* ctx, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  int32_t* known = ctx->type_positions;
  if (known && known[node]) return known[node];
  const mox_node* self = &doc->nodes[node];
  int32_t position = 1;
  for (int32_t sibling = self->prev_sibling; sibling != -1; sibling = doc->nodes[sibling].prev_sibling) {
    ctx->work++;
    const mox_node* other = &doc->nodes[sibling];
    if (other->kind != MOX_KIND_ELEMENT || !sel_same_type(doc, other, self)) continue;
    if (known && known[sibling]) {
      position += known[sibling];
      break;
    }
    position++;
  }
  if (known) known[node] = position;
  return position;
}

bool sel_positional_holds(const mox_select_ctx* ctx, const sel_simple& simple, uint32_t node) {
  const int32_t position = ctx->positions[node];
  const int32_t parent = ctx->doc->nodes[node].parent;
  switch (simple.kind) {
    case SEL_FIRST_CHILD: return position == 1;
    case SEL_LAST_CHILD: return parent >= 0 && position == ctx->child_counts[parent];
    case SEL_ONLY_CHILD: return parent >= 0 && ctx->child_counts[parent] == 1;
    default: return sel_an_plus_b_holds(simple.a, simple.b, position);
  }
}

bool sel_match_compound(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope);

bool sel_match_simple(mox_select_ctx* ctx, const sel_simple& simple, uint32_t node, int32_t scope) {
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
      if (!ctx->positions || !ctx->child_counts) return false;
      return sel_positional_holds(ctx, simple, node);
    case SEL_NTH_OF_TYPE: return sel_an_plus_b_holds(simple.a, simple.b, sel_position_of_type(ctx, node));
    case SEL_NOT: {
      // An argument cut short by the budget is unknown, and so is its negation.
      bool inner = sel_match_compound(ctx, simple.argument, node, scope);
      return !ctx->aborted && !inner;
    }
    default: return false;
  }
}

bool sel_match_compound(mox_select_ctx* ctx, uint32_t index, uint32_t node, int32_t scope) {
  if (ctx->doc->nodes[node].kind != MOX_KIND_ELEMENT) return false;
  ctx->work++;
  if (ctx->work_limit != 0 && ctx->work > ctx->work_limit) {
    ctx->aborted = 1;
    return false;
  }
  const mox_selector* selector = ctx->selector;
  const sel_compound& compound = selector->compounds[index];
  for (uint32_t i = 0; i < compound.n_simples; i++)
    if (!sel_match_simple(ctx, selector->simples[compound.first_simple + i], node, scope)) return false;
  return !ctx->aborted;
}

int sel_match_from(mox_select_ctx* ctx, uint32_t first, uint32_t k, uint32_t node, int32_t scope) {
  if (!sel_match_compound(ctx, first + k, node, scope))
    return ctx->aborted ? SEL_MATCH_GIVE_UP : SEL_MATCH_RETRY_SIBLING;
  if (k == 0) return SEL_MATCH_FOUND;
  const mox_doc* doc = ctx->doc;
  const uint8_t combinator = ctx->selector->compounds[first + k].combinator;
  const bool sibling = combinator == SEL_COMB_NEXT_SIBLING || combinator == SEL_COMB_SUBSEQUENT_SIBLING;
  int32_t candidate = sibling ? sel_previous_element(doc, node) : sel_combinator_parent(doc, node);
  const int fallback = sibling ? SEL_MATCH_RETRY_ANCESTOR : SEL_MATCH_GIVE_UP;
  if (candidate == -1) return fallback;
  for (;;) {
    int result = sel_match_from(ctx, first, k - 1, uint32_t(candidate), scope);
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

void mox_selector_positions(const mox_doc* doc, int32_t* positions, int32_t* child_counts) {
  std::memset(positions, 0, sizeof(int32_t) * doc->n_nodes);
  std::memset(child_counts, 0, sizeof(int32_t) * doc->n_nodes);
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    int32_t count = 0;
    for (int32_t child = doc->nodes[id].first_child; child != -1; child = doc->nodes[child].next_sibling)
      if (doc->nodes[child].kind == MOX_KIND_ELEMENT) positions[child] = ++count;
    child_counts[id] = count;
  }
}

int mox_selector_matches(mox_select_ctx* ctx, uint32_t node, int32_t scope) {
  if (ctx->aborted || ctx->doc->nodes[node].kind != MOX_KIND_ELEMENT) return 0;
  const mox_selector* selector = ctx->selector;
  for (uint64_t i = 0; i < selector->n_complexes; i++) {
    const sel_complex& complex = selector->complexes[i];
    if (sel_match_from(ctx, complex.first_compound, complex.n_compounds - 1, node, scope) == SEL_MATCH_FOUND)
      return ctx->aborted ? 0 : 1;
    if (ctx->aborted) return 0;
  }
  return 0;
}

int mox_selector_matches_compound(mox_select_ctx* ctx, uint32_t compound, uint32_t node, int32_t scope) {
  return sel_match_compound(ctx, compound, node, scope) ? 1 : 0;
}
