// The dump walks the tree with the shared enter/exit walk, so no memory grows with depth.
#include "output.h"

#include <cstdlib>
#include <cstring>

namespace {

// Writes a document as indented text, one entry per node followed by its attribute lines. The walk
// in mox_doc_dump drives everything: it keeps the current depth, hands each entered node to
// put_node, then an element to put_attributes. All output goes through the small put helpers into
// one buffer, whose failed flag stops the walk and decides the returned status.
void put(mox_buf* buf, const char* bytes, size_t n) { mox_buf_put(buf, bytes, n); }

void put_str(mox_buf* buf, const char* text) { put(buf, text, std::strlen(text)); }

void put_quoted(mox_buf* buf, const char* text) {
  put(buf, "\"", 1);
  put_str(buf, text);
  put(buf, "\"", 1);
}

// Every line opens with a bar and a space, then two spaces per level: depth 3 gives six spaces
// after the bar. Depths wider than the constant are written in several pieces.
void put_indent(mox_buf* buf, uint64_t depth) {
  static const char spaces[] = "                                                                ";
  put(buf, "| ", 2);
  uint64_t width = depth * 2;
  while (width > 0) {
    size_t step = width < sizeof spaces - 1 ? size_t(width) : sizeof spaces - 1;
    put(buf, spaces, step);
    width -= step;
  }
}

// qsort passes pointers to the array's elements, here pointers to char pointers, hence the extra
// dereference.
int compare_strings(const void* a, const void* b) {
  return std::strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// One line per attribute, sorted by the whole line text; false when memory ran out.
bool put_attributes(mox_buf* buf, const mox_doc* doc, const mox_node* node, uint64_t depth) {
  uint32_t count = node->attr_count;
  if (count == 0) return true;
  char** lines = static_cast<char**>(mox_buf_scratch(buf, uint64_t(count) * sizeof(char*)));
  if (!lines) return false;
  // Cleared so that, when building a line fails, the release loop at the end finds null rather
  // than garbage in the slots not yet filled.
  std::memset(lines, 0, count * sizeof(char*));
  bool ok = true;
  for (uint32_t i = 0; i < count && ok; i++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + i];
    const char* prefix = mox_attr_prefix_name(attr->ns);
    const char* name = mox_doc_str(doc, attr->name);
    const char* value = mox_doc_str(doc, attr->value);
    size_t lp = std::strlen(prefix), ln = std::strlen(name), lv = std::strlen(value);
    // The 5 covers the space after the prefix, the equals sign, two quotes and the terminator:
    // prefix xlink, name href and value x need 5 + 4 + 1 + 5 = 15 bytes.
    char* line = static_cast<char*>(mox_buf_scratch(buf, lp + ln + lv + 5));
    if (!line) {
      ok = false;
      break;
    }
    char* at = line;
    std::memcpy(at, prefix, lp), at += lp;
    if (lp > 0) *at++ = ' ';
    std::memcpy(at, name, ln), at += ln;
    *at++ = '=';
    *at++ = '"';
    std::memcpy(at, value, lv), at += lv;
    *at++ = '"';
    *at = '\0';
    lines[i] = line;
  }
  // Nothing is written until every line exists, so a failed allocation leaves no partial attribute
  // list.
  if (ok) {
    std::qsort(lines, count, sizeof(char*), compare_strings);
    for (uint32_t i = 0; i < count; i++) {
      put_indent(buf, depth);
      put_str(buf, lines[i]);
      put(buf, "\n", 1);
    }
  }
  for (uint32_t i = 0; i < count; i++) mox_buf_scratch_release(buf, lines[i]);
  mox_buf_scratch_release(buf, lines);
  return ok;
}

void put_node(mox_buf* buf, const mox_doc* doc, const mox_node* node, uint64_t depth) {
  put_indent(buf, node->kind == MOX_KIND_DOCTYPE ? 0 : depth);
  switch (node->kind) {
    case MOX_KIND_DOCTYPE:
      put(buf, "<!DOCTYPE ", 10);
      put_str(buf, mox_doc_str(doc, node->name));
      // Once either identifier is set both are written, so the position tells public from system.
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

// Children are one level below their parent, template contents two (under a "content" line).
uint64_t child_step(const mox_node* node) { return (node->flags & MOX_NODE_TEMPLATE) ? 2 : 1; }

}  // namespace

unsigned mox_doc_dump(const mox_doc* doc, mox_buf* buf) {
  uint64_t depth = 0;
  mox_walk walk;
  if (doc->n_nodes > 0) mox_walk_start(&walk, doc, 0);
  while (doc->n_nodes > 0 && !buf->failed && mox_walk_next(&walk)) {
    // Node 0 gets no line and leaves depth alone, so its children start at depth 0.
    if (walk.node == 0) continue;
    const mox_node* node = &doc->nodes[walk.node];
    if (walk.event == MOX_WALK_EXIT) {
      // Must mirror the increase made on entry, with the same test and step, or all later siblings
      // would be indented wrongly.
      if (node->first_child != -1) depth -= child_step(node);
      continue;
    }
    put_node(buf, doc, node, depth);
    if (node->kind == MOX_KIND_ELEMENT) {
      if (!put_attributes(buf, doc, node, depth + 1)) buf->failed = 1;
      // For a template at depth 1 this line stands at depth 2, beside its attributes, and its
      // children at depth 3.
      if (node->flags & MOX_NODE_TEMPLATE) {
        put_indent(buf, depth + 1);
        put(buf, "content\n", 8);
      }
    }
    if (node->first_child != -1) depth += child_step(node);
  }
  return buf->failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_OK;
}
