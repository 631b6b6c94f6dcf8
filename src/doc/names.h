// Name lists and the tests every engine asks of a node: is it an HTML element, and which. Names are compared byte by
// byte and exactly (the parser has lower-cased HTML names); long lists are kept in ascending byte order and searched by
// binary search, short ones linearly.
//
// Ownership: static data and functions over the frozen document; nothing is allocated.
#ifndef MOX_DOC_NAMES_H
#define MOX_DOC_NAMES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frozen_doc.h"

struct mox_name_list {
  const char* const* names;
  size_t count;
  bool sorted;  // strictly ascending byte order: searched by binary search
};

template <size_t N>
constexpr mox_name_list mox_names(const char* const (&names)[N], bool sorted) {
  return mox_name_list{names, N, sorted};
}

inline bool mox_name_in(const mox_name_list& list, const char* name) {
  if (!list.sorted) {
    for (size_t i = 0; i < list.count; i++)
      if (std::strcmp(list.names[i], name) == 0) return true;
    return false;
  }
  size_t low = 0, high = list.count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int order = std::strcmp(list.names[middle], name);
    if (order == 0) return true;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return false;
}

// True when a sorted list really is in strictly ascending byte order (for the tests).
inline bool mox_name_list_ordered(const mox_name_list& list) {
  for (size_t i = 1; i < list.count; i++)
    if (std::strcmp(list.names[i - 1], list.names[i]) >= 0) return false;
  return true;
}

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

#endif
