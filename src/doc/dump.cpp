// The dump walks the tree along its parent and sibling links, so no memory grows with depth.
#include "frozen_doc.h"

#include <cstdlib>
#include <cstring>

namespace {

// A growing text buffer. Once failed is set it stays set, so a caller may chain many writes and
// look at the flag once; data remains owned by the buffer until it is handed out or freed.
struct dump_buf {
  char* data;
  size_t length;
  size_t cap;
  bool failed;
};

void put(dump_buf* buf, const char* bytes, size_t n) {
  if (buf->failed) return;
  // Keeps length + n + 1 from wrapping; the extra byte is for the NUL.
  if (n > SIZE_MAX - 1 - buf->length) {
    buf->failed = true;
    return;
  }
  size_t need = buf->length + n + 1;
  if (need > buf->cap) {
    // Capacity doubles from 256, which keeps the copying cheap over many small writes: a first
    // write of 300 bytes needs 301 and gets 512.
    size_t cap = buf->cap == 0 ? 256 : buf->cap;
    while (cap < need) {
      if (cap > SIZE_MAX / 2) {
        buf->failed = true;
        return;
      }
      cap *= 2;
    }
    // A failed realloc leaves the old block alive, so data is overwritten only on success and can
    // still be freed.
    char* grown = static_cast<char*>(std::realloc(buf->data, cap));
    if (!grown) {
      buf->failed = true;
      return;
    }
    buf->data = grown;
    buf->cap = cap;
  }
  std::memcpy(buf->data + buf->length, bytes, n);
  buf->length += n;
  buf->data[buf->length] = '\0';
}

void put_str(dump_buf* buf, const char* text) { put(buf, text, std::strlen(text)); }

// Nothing is escaped: quotes and line breaks inside the text go out as they are.
void put_quoted(dump_buf* buf, const char* text) {
  put(buf, "\"", 1);
  put_str(buf, text);
  put(buf, "\"", 1);
}

// Two spaces per level follow the bar, written in pieces no longer than the constant string, so
// any depth works without allocating.
void put_indent(dump_buf* buf, uint64_t depth) {
  static const char spaces[] = "                                                                ";
  put(buf, "| ", 2);
  uint64_t width = depth * 2;
  while (width > 0) {
    size_t step = width < sizeof spaces - 1 ? size_t(width) : sizeof spaces - 1;
    put(buf, spaces, step);
    width -= step;
  }
}

// The prefix carries its own trailing space because it is joined directly to the name, as in
// "xlink href".
const char* attr_prefix(uint8_t ns) {
  switch (ns) {
    case MOX_ATTR_NS_XLINK: return "xlink ";
    case MOX_ATTR_NS_XML: return "xml ";
    case MOX_ATTR_NS_XMLNS: return "xmlns ";
    default: return "";
  }
}

// qsort passes pointers to the array's slots, hence the extra dereference.
int compare_strings(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// One line per attribute, sorted by the whole line text; false when memory ran out.
bool put_attributes(dump_buf* buf, const mox_doc* doc, const mox_node* node, uint64_t depth) {
  uint32_t count = node->attr_count;
  if (count == 0) return true;
  // Zeroed slots let the cleanup below free every entry even when building stopped halfway.
  char** lines = static_cast<char**>(std::calloc(count, sizeof(char*)));
  if (!lines) return false;
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; i++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + i];
    const char* prefix = attr_prefix(attr->ns);
    const char* name = mox_doc_str(doc, attr->name);
    const char* value = mox_doc_str(doc, attr->value);
    size_t lp = std::strlen(prefix), ln = std::strlen(name), lv = std::strlen(value);
    // The 4 covers the equals sign, two quotes and the NUL: id="a" takes 0 + 2 + 1 + 4 = 7 bytes.
    char* line = static_cast<char*>(std::malloc(lp + ln + lv + 4));
    if (!line) {
      ok = false;
      break;
    }
    char* at = line;
    std::memcpy(at, prefix, lp), at += lp;
    std::memcpy(at, name, ln), at += ln;
    *at++ = '=';
    *at++ = '"';
    std::memcpy(at, value, lv), at += lv;
    *at++ = '"';
    *at = '\0';
    lines[i] = line;
  }
  if (ok) {
    // The equals sign takes part in the order, so a-b="1" comes before a="1", as '-' is lower than
    // '='.
    std::qsort(lines, count, sizeof(char*), compare_strings);
    for (uint32_t i = 0; i < count; i++) {
      put_indent(buf, depth);
      put_str(buf, lines[i]);
      put(buf, "\n", 1);
    }
  }
  for (uint32_t i = 0; i < count; i++) std::free(lines[i]);
  std::free(lines);
  return ok;
}

void put_node(dump_buf* buf, const mox_doc* doc, const mox_node* node, uint64_t depth) {
  put_indent(buf, node->kind == MOX_KIND_DOCTYPE ? 0 : depth);
  switch (node->kind) {
    case MOX_KIND_DOCTYPE:
      put(buf, "<!DOCTYPE ", 10);
      put_str(buf, mox_doc_str(doc, node->name));
      // If either identifier is present both are printed, the absent one as "" because offset 0 is
      // the empty string.
      if (doc->doctype_public != 0 || doc->doctype_system != 0) {
        put(buf, " ", 1);
        put_quoted(buf, mox_doc_str(doc, doc->doctype_public));
        put(buf, " ", 1);
        put_quoted(buf, mox_doc_str(doc, doc->doctype_system));
      }
      put(buf, ">", 1);
      break;
    case MOX_KIND_ELEMENT:
      put(buf, "<", 1);
      if (node->ns == MOX_NS_SVG) put(buf, "svg ", 4);
      if (node->ns == MOX_NS_MATHML) put(buf, "math ", 5);
      put_str(buf, mox_doc_str(doc, node->name));
      put(buf, ">", 1);
      break;
    case MOX_KIND_TEXT: put_quoted(buf, mox_doc_str(doc, node->text)); break;
    case MOX_KIND_COMMENT:
      put(buf, "<!-- ", 5);
      put_str(buf, mox_doc_str(doc, node->text));
      put(buf, " -->", 4);
      break;
    case MOX_KIND_PI:
      put(buf, "<?", 2);
      put_str(buf, mox_doc_str(doc, node->text));
      put(buf, "?>", 2);
      break;
    default: break;
  }
  put(buf, "\n", 1);
}

// A template's children sit below its "content" line: for a template at depth 3 that line is at 4
// and the children at 5.
uint64_t child_step(const mox_node* node) { return (node->flags & MOX_NODE_TEMPLATE) ? 2 : 1; }

}  // namespace

unsigned mox_doc_dump(const mox_doc* doc, char** out_text, size_t* out_length) {
  *out_text = nullptr;
  *out_length = 0;
  dump_buf buf{};
  put(&buf, "", 0);  // an empty dump is still a valid empty string
  // Node 0 gets no line of its own; its children start at depth 0.
  int32_t id = doc->n_nodes > 0 ? doc->nodes[0].first_child : -1;
  uint64_t depth = 0;
  while (id > 0 && !buf.failed) {
    const mox_node* node = &doc->nodes[id];
    put_node(&buf, doc, node, depth);
    if (node->kind == MOX_KIND_ELEMENT) {
      if (!put_attributes(&buf, doc, node, depth + 1)) buf.failed = true;
      if (node->flags & MOX_NODE_TEMPLATE) {
        put_indent(&buf, depth + 1);
        put(&buf, "content\n", 8);
      }
    }
    if (node->first_child != -1) {
      // The climb subtracts the same step for the same node, so depth is right again when the walk
      // leaves the subtree.
      depth += child_step(node);
      id = node->first_child;
      continue;
    }
    // Climb until a node with a next sibling; the walk ends at the last child of node 0.
    while (id > 0 && doc->nodes[id].next_sibling == -1) {
      id = doc->nodes[id].parent;
      // Node 0 is left out because no step was added on entering its children.
      if (id > 0) depth -= child_step(&doc->nodes[id]);
    }
    if (id > 0) id = doc->nodes[id].next_sibling;
  }
  // A partial dump is thrown away, and the outputs keep the null and zero set at the start.
  if (buf.failed) {
    std::free(buf.data);
    return MOX_STATUS_NO_MEMORY;
  }
  *out_text = buf.data;
  *out_length = buf.length;
  return MOX_STATUS_OK;
}
