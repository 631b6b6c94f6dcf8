// The questions every engine asks of a node: is it an HTML element, and which; what does an
// attribute hold; what number does an attribute give by HTML's rules; where does a flat scan
// of a subtree go next. Name lists are compared byte by byte and exactly (the parser has
// lower-cased HTML names); long lists are kept in ascending byte order, proved at compile time
// by mox_sorted_names, and searched by binary search, short ones linearly.
//
// Ownership: static data and functions over the frozen document; nothing is allocated.
#ifndef MOX_DOC_NODE_H
#define MOX_DOC_NODE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.h"
#include "frozen_doc.h"

// ---- name lists ----

struct mox_name_list {
  const char* const* names;
  size_t count;
  bool sorted;  // strictly ascending byte order: searched by binary search
};

// A short list, searched linearly in any order.
template <size_t N>
constexpr mox_name_list mox_names(const char* const (&names)[N]) {
  return mox_name_list{names, N, false};
}

// A long list, searched by binary search: its order is proved where the list is made.
template <const auto& names>
constexpr mox_name_list mox_sorted_names() {
  static_assert(mox_strictly_ascending(names), "a sorted name list must be in strictly ascending byte order");
  return mox_name_list{names, sizeof names / sizeof names[0], true};
}

inline bool mox_name_in(const mox_name_list& list, const char* name) {
  if (!list.sorted) {
    for (size_t i = 0; i < list.count; i++)
      if (std::strcmp(list.names[i], name) == 0) return true;
    return false;
  }
  size_t at = mox_lower_bound(list.count, [&](size_t i) { return std::strcmp(list.names[i], name) < 0; });
  return at < list.count && std::strcmp(list.names[at], name) == 0;
}

// ---- element tests ----

// The name of an HTML element, or null for any other node.
inline const char* mox_html_name(const mox_doc* doc, int32_t id) {
  const mox_node* node = &doc->nodes[id];
  return node->kind == MOX_KIND_ELEMENT && node->ns == MOX_NS_HTML ? mox_doc_str(doc, node->name) : nullptr;
}

inline bool mox_is_html(const mox_doc* doc, int32_t id, const char* name) {
  const char* own = mox_html_name(doc, id);
  return own && std::strcmp(own, name) == 0;
}

inline bool mox_html_in(const mox_doc* doc, int32_t id, const mox_name_list& list) {
  const char* own = mox_html_name(doc, id);
  return own && mox_name_in(list, own);
}

// The nodes and their ancestors up to the root, with the root standing for the context
// element of a fragment: how many of them are HTML elements named on the list.
inline uint32_t mox_html_ancestors_in(const mox_doc* doc, int32_t id, const mox_name_list& list) {
  uint32_t count = 0;
  for (int32_t at = id; at >= 0; at = doc->nodes[at].parent) {
    if (at == 0 && doc->is_fragment && mox_name_in(list, doc->context_name)) count++;
    if (mox_html_in(doc, at, list)) count++;
  }
  return count;
}

// ---- attributes ----

// The prefixes that name attribute namespaces in qualified names ("xlink:href"), in the order
// they are tried. Navigation and the serializer write them with a colon, the dump with a space;
// navigation and selectors read them with the colon.
struct mox_attr_prefix {
  const char* name;  // without its separator
  uint32_t length;
  uint8_t ns;
};
constexpr mox_attr_prefix MOX_ATTR_PREFIXES[] = {
    {"xlink", 5, MOX_ATTR_NS_XLINK},
    {"xml", 3, MOX_ATTR_NS_XML},
    {"xmlns", 5, MOX_ATTR_NS_XMLNS},
};

// The prefix of an attribute namespace without its separator; "" for none.
inline const char* mox_attr_prefix_name(uint8_t ns) {
  for (const mox_attr_prefix& prefix : MOX_ATTR_PREFIXES)
    if (prefix.ns == ns) return prefix.name;
  return "";
}

// A qualified name split at a leading "prefix:" (case-sensitive, tried in table order): the
// local name, with its namespace in *ns (MOX_ATTR_NS_NONE and the whole name when none fits).
inline const char* mox_attr_split_prefix(const char* qualified, uint8_t* ns) {
  for (const mox_attr_prefix& prefix : MOX_ATTR_PREFIXES) {
    if (std::strncmp(qualified, prefix.name, prefix.length) == 0 && qualified[prefix.length] == ':') {
      *ns = prefix.ns;
      return qualified + prefix.length + 1;
    }
  }
  *ns = MOX_ATTR_NS_NONE;
  return qualified;
}

// The first attribute of element id in namespace ns named name, or null. HTML elements store
// their attribute names in lower case, so on them the asked name's ASCII case folds; other
// elements compare exactly.
inline const mox_attr* mox_attr_find(const mox_doc* doc, int32_t id, uint8_t ns, const char* name) {
  const mox_node* node = &doc->nodes[id];
  const bool fold = node->ns == MOX_NS_HTML;
  for (uint32_t k = 0; k < node->attr_count; k++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + k];
    if (attr->ns != ns) continue;
    const char* stored = mox_doc_str(doc, attr->name);
    if (fold ? mox_ascii_equal_folded(stored, name) : std::strcmp(stored, name) == 0) return attr;
  }
  return nullptr;
}

// The value of the attribute without namespace named name, or null when there is none.
inline const char* mox_attr_value(const mox_doc* doc, int32_t id, const char* name) {
  const mox_attr* attr = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, name);
  return attr ? mox_doc_str(doc, attr->value) : nullptr;
}

// HTML's rules for parsing integers: leading whitespace, an optional sign, then digits; what
// follows the digits is ignored. False when no digit comes; otherwise the value saturates at
// -limit and limit, so an attribute of a thousand digits costs nothing.
inline bool mox_html_integer(const char* text, int64_t limit, int64_t* value) {
  if (!text) return false;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (mox_is_space(*at)) at++;
  bool negative = *at == '-';
  if (*at == '+' || *at == '-') at++;
  if (!mox_is_digit(*at)) return false;
  int64_t magnitude = 0;
  for (; mox_is_digit(*at); at++)
    if (magnitude <= limit) magnitude = magnitude * 10 + (*at - '0');
  if (magnitude > limit) magnitude = limit;
  *value = negative ? -magnitude : magnitude;
  return true;
}

// ---- flat scans ----

// A flat scan visits the ids of a subtree in document order (a subtree is the id range
// id..subtree_end); the next id after id, past its whole subtree when skip_inside.
inline int32_t mox_scan_next(const mox_doc* doc, int32_t id, bool skip_inside) {
  return skip_inside ? doc->nodes[id].subtree_end + 1 : id + 1;
}

#endif
