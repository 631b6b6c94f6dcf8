// Freezing: copies the parser's finished tree into a mox_doc in two passes. The counting pass
// checks the limits and sizes every table exactly; the writing pass fills them. Both walk the
// tree with an explicit stack, so no recursion depends on the depth of the tree.
#include "doc.h"
#include "gumbo_glue.h"

#include <cstdlib>
#include <cstring>

namespace {

struct walk_entry {
  const GumboNode* node;
  uint32_t next_child;
  int32_t id;
};

struct walk_stack {
  walk_entry* entries;
  uint64_t size;
  uint64_t cap;
};

// Every allocation of this step counts against the ledger's counter and its test hook, though
// not against its byte budget: the memory check below accounts for the tables as a whole.
void* counted_alloc(mox_ledger* ledger, size_t bytes) {
  if (!mox_ledger_count(ledger)) return nullptr;
  return std::malloc(bytes ? bytes : 1);
}

bool stack_push(walk_stack* stack, mox_ledger* ledger, const GumboNode* node, int32_t id) {
  if (stack->size == stack->cap) {
    uint64_t cap = mox_grown_capacity(stack->cap, stack->size + 1, 64, sizeof(walk_entry));
    if (cap == 0) return false;
    if (!mox_ledger_count(ledger)) return false;
    void* grown = std::realloc(stack->entries, size_t(cap * sizeof(walk_entry)));
    if (!grown) return false;
    stack->entries = static_cast<walk_entry*>(grown);
    stack->cap = cap;
  }
  stack->entries[stack->size++] = walk_entry{node, 0, id};
  return true;
}

void stack_release(walk_stack* stack) {
  std::free(stack->entries);
  *stack = walk_stack{};
}

const GumboVector* children_of(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT: return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: return &node->v.element.children;
    default: return nullptr;
  }
}

bool is_element(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

// Text siblings the parser left side by side (after foster parenting, for one) are one text
// node, as the standard appends to the existing text node. A run is the children
// first..end-1 of one parent; it is longer than one only for text.
struct child_run {
  const GumboNode* node;  // the first child of the run, or null when no child is left
  const GumboVector* siblings;
  uint32_t first;
  uint32_t end;
};

// The next frozen child of the stack's top node, with the text siblings that follow it
// directly. A comment that is not kept still parts the text on either side.
child_run next_child(walk_entry* top, uint32_t keep_comments) {
  child_run run = {nullptr, children_of(top->node), 0, 0};
  if (!run.siblings) return run;
  while (top->next_child < run.siblings->length) {
    run.first = top->next_child++;
    const GumboNode* child = static_cast<const GumboNode*>(run.siblings->data[run.first]);
    if (child->type == GUMBO_NODE_COMMENT && !keep_comments) continue;
    if (is_text(child))
      while (top->next_child < run.siblings->length &&
             is_text(static_cast<const GumboNode*>(run.siblings->data[top->next_child])))
        top->next_child++;
    run.node = child;
    run.end = top->next_child;
    return run;
  }
  return run;
}

const char* run_text(const child_run& run, uint32_t index) {
  const char* text = static_cast<const GumboNode*>(run.siblings->data[index])->v.text.text;
  return text ? text : "";
}

bool add_bytes(uint64_t* total, uint64_t bytes) {
  uint64_t sum = *total + bytes;
  if (sum < bytes) return false;
  *total = sum;
  return true;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? MOX_U64_MAX : a + b; }
uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > MOX_U64_MAX / b ? MOX_U64_MAX : a * b; }

const char* or_empty(const char* text) { return text ? text : ""; }

// The name of an element whose tag the parser does not know, taken from its start tag as
// written: after "<" (or "</"), up to white space, "/" or the closing ">", cut at a carriage
// return. It is normalized when copied (tag_name_bytes).
struct name_slice {
  const char* data;
  size_t length;
};

name_slice source_tag_name(GumboStringPiece tag) {
  // The tokenizer drops an empty end tag "</>" but leaves it in front of the next tag's text.
  while (tag.data && tag.length >= 3 && std::memcmp(tag.data, "</>", 3) == 0) {
    tag.data += 3;
    tag.length -= 3;
  }
  if (!tag.data || tag.length < 2) return {"", 0};
  size_t start = tag.data[1] == '/' ? 2 : 1;
  size_t end = tag.length;
  if (tag.data[end - 1] == '>') end--;
  size_t stop = start;
  while (stop < end) {
    char c = tag.data[stop];
    if (mox_is_space(static_cast<unsigned char>(c)) || c == '/') break;
    stop++;
  }
  if (stop < start) stop = start;
  return {tag.data + start, stop - start};
}

// The source bytes of a tag name as the tokenizer would have named the tag: ASCII capitals
// lowered, NUL and each maximal broken UTF-8 subpart replaced by one U+FFFD, so the stored
// name is one well-formed string. Writes to out when it is not null; returns the length either
// way, so the counting and the writing pass agree.
size_t tag_name_bytes(name_slice slice, char* out) {
  static const char replacement[] = "\xEF\xBF\xBD";
  const unsigned char* s = reinterpret_cast<const unsigned char*>(slice.data);
  size_t written = 0;
  size_t i = 0;
  while (i < slice.length) {
    unsigned char c = s[i];
    if (c >= 0x01 && c < 0x80) {
      if (out) out[written] = char(mox_ascii_lower(c));
      written += 1;
      i += 1;
      continue;
    }
    mox_utf8_char span = c == 0 ? mox_utf8_char{1, -1} : mox_utf8_decode(s + i, slice.length - i);
    if (span.code < 0) {
      if (out) std::memcpy(out + written, replacement, 3);
      written += 3;
    } else {
      if (out) std::memcpy(out + written, s + i, span.length);
      written += span.length;
    }
    i += span.length;
  }
  return written;
}

bool is_known_tag(int tag) { return tag >= 0 && tag < MOX_KNOWN_TAGS; }

size_t tag_ns_index(int tag, int ns) { return size_t(tag) * 3 + size_t(ns); }

struct arena_writer {
  char* base;
  uint64_t used;
};

uint32_t arena_put(arena_writer* arena, const char* text, size_t length) {
  uint32_t offset = uint32_t(arena->used);
  std::memcpy(arena->base + arena->used, text, length);
  arena->base[arena->used + length] = '\0';
  arena->used += length + 1;
  return offset;
}

uint32_t arena_put_string(arena_writer* arena, const char* text) {
  text = or_empty(text);
  return arena_put(arena, text, std::strlen(text));
}

// The texts of a run, one after the other, as one string.
uint32_t arena_put_run(arena_writer* arena, const child_run& run) {
  uint32_t offset = uint32_t(arena->used);
  for (uint32_t i = run.first; i < run.end; i++) {
    const char* text = run_text(run, i);
    size_t length = std::strlen(text);
    std::memcpy(arena->base + arena->used, text, length);
    arena->used += length;
  }
  arena->base[arena->used++] = '\0';
  return offset;
}

// SVG elements take the parser's mixed-case form of their name where it has one
// ("foreignObject", "clipPath"); it has the same length, so it overwrites in place.
void apply_svg_case(char* name, size_t length) {
  GumboStringPiece piece = {name, length};
  const char* svg = gumbo_normalize_svg_tagname(&piece);
  if (svg && std::strlen(svg) == length) std::memcpy(name, svg, length);
}

uint32_t arena_put_source_name(arena_writer* arena, const GumboElement* element) {
  uint32_t offset = uint32_t(arena->used);
  char* name = arena->base + arena->used;
  size_t length = tag_name_bytes(source_tag_name(element->original_tag), name);
  name[length] = '\0';
  arena->used += length + 1;
  if (element->tag_namespace == GUMBO_NAMESPACE_SVG) apply_svg_case(name, length);
  return offset;
}

int32_t problem_code(const mox_gumbo_error* error) {
  if (error->type >= 0 && error->type < MOX_GUMBO_ERR_TOKENIZER_KINDS) return error->type;
  if (error->type == MOX_GUMBO_ERR_PARSER) {
    int token = error->v.parser.input_type;
    return token >= 0 && token < 10 ? 40 + token : 48;
  }
  if (error->type == MOX_GUMBO_ERR_UNACKNOWLEDGED_SELF_CLOSING_TAG) return 50;
  return -1;
}

struct freeze_counts {
  uint64_t nodes;
  uint64_t attrs;
  uint64_t arena;
};

// Pass 1: counts nodes, attribute records and arena bytes, checking the node, depth and size
// limits in document order so that the first limit passed decides the status.
unsigned count_tree(const GumboOutput* output, const GumboNode* start, const mox_parse_limits* limits,
                    bool with_doctype, mox_ledger* ledger, freeze_counts* counts, uint64_t* value) {
  counts->nodes = 1;
  counts->attrs = 0;
  counts->arena = 1;
  if (with_doctype) {
    const GumboDocument* doctype = &output->document->v.document;
    counts->nodes = 2;
    counts->arena += std::strlen(or_empty(doctype->name)) + 1;
    counts->arena += std::strlen(or_empty(doctype->public_identifier)) + 1;
    counts->arena += std::strlen(or_empty(doctype->system_identifier)) + 1;
  }
  if (counts->nodes > limits->max_nodes) {
    *value = counts->nodes;
    return MOX_STATUS_TOO_MANY_NODES;
  }
  unsigned char* seen = static_cast<unsigned char*>(counted_alloc(ledger, MOX_TAG_NS_PAIRS));
  if (!seen) return MOX_STATUS_NO_MEMORY;
  std::memset(seen, 0, MOX_TAG_NS_PAIRS);
  walk_stack stack{};
  unsigned status = MOX_STATUS_OK;
  if (!stack_push(&stack, ledger, start, 0)) status = MOX_STATUS_NO_MEMORY;
  while (status == MOX_STATUS_OK && stack.size > 0) {
    child_run run = next_child(&stack.entries[stack.size - 1], limits->keep_comments);
    const GumboNode* child = run.node;
    if (!child) {
      stack.size--;
      continue;
    }
    counts->nodes += 1;
    if (counts->nodes > limits->max_nodes) {
      *value = counts->nodes;
      status = MOX_STATUS_TOO_MANY_NODES;
      break;
    }
    bool fits = true;
    if (is_element(child)) {
      if (stack.size > limits->max_depth) {
        *value = stack.size;
        status = MOX_STATUS_TOO_DEEP;
        break;
      }
      const GumboElement* element = &child->v.element;
      int tag = element->tag;
      if (is_known_tag(tag)) {
        size_t index = tag_ns_index(tag, element->tag_namespace);
        if (!seen[index]) {
          seen[index] = 1;
          fits = add_bytes(&counts->arena, std::strlen(gumbo_normalized_tagname(element->tag)) + 1);
        }
      } else {
        fits = add_bytes(&counts->arena, tag_name_bytes(source_tag_name(element->original_tag), nullptr) + 1);
      }
      for (unsigned i = 0; fits && i < element->attributes.length; i++) {
        const GumboAttribute* attr = static_cast<const GumboAttribute*>(element->attributes.data[i]);
        counts->attrs += 1;
        fits = add_bytes(&counts->arena, std::strlen(or_empty(attr->name)) + 1) &&
               add_bytes(&counts->arena, std::strlen(or_empty(attr->value)) + 1);
      }
      if (fits && !stack_push(&stack, ledger, child, 0)) status = MOX_STATUS_NO_MEMORY;
    } else {
      fits = add_bytes(&counts->arena, 1);
      for (uint32_t i = run.first; fits && i < run.end; i++)
        fits = add_bytes(&counts->arena, std::strlen(run_text(run, i)));
    }
    if (!fits) status = MOX_STATUS_NO_MEMORY;
  }
  stack_release(&stack);
  std::free(seen);
  if (status != MOX_STATUS_OK) return status;
  const uint64_t max_table = 4294967294u;
  if (counts->attrs > max_table || counts->arena > max_table) {
    *value = counts->attrs > counts->arena ? counts->attrs : counts->arena;
    return MOX_STATUS_DOC_TOO_BIG;
  }
  return MOX_STATUS_OK;
}

void append_child(mox_doc* doc, int32_t parent, int32_t id) {
  mox_node* p = &doc->nodes[parent];
  mox_node* node = &doc->nodes[id];
  node->parent = parent;
  node->prev_sibling = p->last_child;
  node->next_sibling = -1;
  if (p->first_child == -1)
    p->first_child = id;
  else
    doc->nodes[p->last_child].next_sibling = id;
  p->last_child = id;
}

int32_t new_node(mox_doc* doc, uint8_t kind) {
  int32_t id = int32_t(doc->n_nodes++);
  mox_node* node = &doc->nodes[id];
  std::memset(node, 0, sizeof *node);
  node->kind = kind;
  node->parent = node->first_child = node->last_child = -1;
  node->next_sibling = node->prev_sibling = -1;
  node->subtree_end = id;
  return id;
}

// Pass 2: fills the tables sized by pass 1.
unsigned write_tree(const GumboNode* start, const mox_parse_limits* limits, mox_ledger* ledger, mox_doc* doc,
                    arena_writer* arena, uint32_t* name_cache) {
  walk_stack stack{};
  if (!stack_push(&stack, ledger, start, 0)) return MOX_STATUS_NO_MEMORY;
  while (stack.size > 0) {
    walk_entry* top = &stack.entries[stack.size - 1];
    child_run run = next_child(top, limits->keep_comments);
    const GumboNode* child = run.node;
    if (!child) {
      doc->nodes[top->id].subtree_end = int32_t(doc->n_nodes - 1);
      stack.size--;
      continue;
    }
    int32_t parent = top->id;
    if (!is_element(child)) {
      uint8_t kind = child->type == GUMBO_NODE_COMMENT ? MOX_KIND_COMMENT : MOX_KIND_TEXT;
      int32_t id = new_node(doc, kind);
      append_child(doc, parent, id);
      doc->nodes[id].text = arena_put_run(arena, run);
      continue;
    }
    const GumboElement* element = &child->v.element;
    int32_t id = new_node(doc, MOX_KIND_ELEMENT);
    append_child(doc, parent, id);
    mox_node* node = &doc->nodes[id];
    node->ns = uint8_t(element->tag_namespace);
    if (child->type == GUMBO_NODE_TEMPLATE) node->flags = MOX_NODE_TEMPLATE;
    int tag = element->tag;
    if (is_known_tag(tag)) {
      uint32_t* cached = &name_cache[tag_ns_index(tag, element->tag_namespace)];
      if (*cached == UINT32_MAX) {
        *cached = arena_put_string(arena, gumbo_normalized_tagname(element->tag));
        if (element->tag_namespace == GUMBO_NAMESPACE_SVG)
          apply_svg_case(arena->base + *cached, std::strlen(arena->base + *cached));
      }
      node->name = *cached;
    } else {
      node->name = arena_put_source_name(arena, element);
    }
    node->attr_first = doc->n_attrs;
    node->attr_count = element->attributes.length;
    for (unsigned i = 0; i < element->attributes.length; i++) {
      const GumboAttribute* attr = static_cast<const GumboAttribute*>(element->attributes.data[i]);
      mox_attr* record = &doc->attrs[doc->n_attrs++];
      record->name = arena_put_string(arena, attr->name);
      record->value = arena_put_string(arena, attr->value);
      int ns = attr->attr_namespace;
      record->ns = ns >= MOX_ATTR_NS_XLINK && ns <= MOX_ATTR_NS_XMLNS ? uint8_t(ns) : uint8_t(MOX_ATTR_NS_NONE);
    }
    if (parent == 0 && tag == GUMBO_TAG_HTML && !doc->is_fragment && doc->root == -1) doc->root = id;
    if (!stack_push(&stack, ledger, child, id)) {
      stack_release(&stack);
      return MOX_STATUS_NO_MEMORY;
    }
  }
  stack_release(&stack);
  return MOX_STATUS_OK;
}

unsigned write_problems(const GumboOutput* output, const mox_parse_limits* limits, mox_ledger* ledger, mox_doc* doc) {
  uint64_t reported = output->errors.length;
  // Sign extension makes a negative limit keep every recorded problem.
  uint64_t kept_limit = uint64_t(int64_t(limits->max_errors));
  uint64_t n = reported < kept_limit ? reported : kept_limit;
  if (n > 0) {
    doc->problems = static_cast<mox_problem*>(counted_alloc(ledger, size_t(n * sizeof(mox_problem))));
    if (!doc->problems) return MOX_STATUS_NO_MEMORY;
    for (uint64_t i = 0; i < n; i++) {
      const mox_gumbo_error* error = static_cast<const mox_gumbo_error*>(output->errors.data[i]);
      mox_problem* problem = &doc->problems[i];
      problem->code = problem_code(error);
      problem->line = int32_t(error->position.line);
      problem->column = int32_t(error->position.column);
      // The parser read the input after any byte order mark; offsets count from its start.
      problem->byte_offset = int32_t(error->position.offset + ledger->input_skipped);
    }
  }
  doc->n_problems = n;
  doc->problems_truncated = int64_t(limits->max_errors) < int64_t(reported) ? 1 : 0;
  return MOX_STATUS_OK;
}

}  // namespace

unsigned mox_freeze(const GumboInternalOutput* raw_output, void* data, mox_ledger* ledger, mox_parse_result* result) {
  const GumboOutput* output = raw_output;
  const mox_freeze_data* freeze = static_cast<const mox_freeze_data*>(data);
  const mox_parse_limits* limits = freeze->limits;
  mox_doc* doc = freeze->doc;
  const bool fragment = mox_is_fragment_parse(limits);
  const GumboNode* start = fragment ? output->root : output->document;
  const bool with_doctype = !fragment && output->document->v.document.has_doctype;

  freeze_counts counts;
  unsigned status = count_tree(output, start, limits, with_doctype, ledger, &counts, &result->value);
  if (status != MOX_STATUS_OK) return status;

  uint64_t estimate = saturating_add(
      saturating_add(saturating_mul(MOX_NODE_BYTES, counts.nodes), saturating_mul(MOX_ATTR_BYTES, counts.attrs)),
      counts.arena);
  uint64_t total = saturating_add(saturating_add(estimate, MOX_NAME_CACHE_BYTES), ledger->live_bytes);
  if (total > result->peak_bytes) result->peak_bytes = total;
  if (total > limits->max_memory_bytes) {
    result->value = total;
    return MOX_STATUS_NO_MEMORY;
  }

  doc->nodes = static_cast<mox_node*>(counted_alloc(ledger, size_t(counts.nodes * MOX_NODE_BYTES)));
  if (doc->nodes) doc->attrs = static_cast<mox_attr*>(counted_alloc(ledger, size_t(counts.attrs * MOX_ATTR_BYTES)));
  if (doc->attrs) doc->arena = static_cast<char*>(counted_alloc(ledger, size_t(counts.arena)));
  uint32_t* name_cache = nullptr;
  if (doc->arena) name_cache = static_cast<uint32_t*>(counted_alloc(ledger, MOX_NAME_CACHE_BYTES));
  if (!name_cache) {
    mox_doc_clear(doc);
    return MOX_STATUS_NO_MEMORY;
  }
  std::memset(name_cache, 0xFF, MOX_NAME_CACHE_BYTES);

  arena_writer arena = {doc->arena, 0};
  arena_put(&arena, "", 0);
  doc->n_attrs = 0;
  doc->n_nodes = 0;
  doc->root = -1;
  new_node(doc, MOX_KIND_DOCUMENT);
  doc->is_fragment = fragment ? 1 : 0;
  std::memset(doc->context_name, 0, sizeof doc->context_name);
  if (fragment && limits->fragment_namespace == 0 && is_known_tag(limits->fragment_context)) {
    const char* context = gumbo_normalized_tagname(static_cast<GumboTag>(limits->fragment_context));
    size_t length = std::strlen(context);
    if (length < MOX_CONTEXT_NAME_SIZE) std::memcpy(doc->context_name, context, length + 1);
  }
  if (with_doctype) {
    const GumboDocument* doctype = &output->document->v.document;
    int32_t id = new_node(doc, MOX_KIND_DOCTYPE);
    append_child(doc, 0, id);
    doc->nodes[id].name = arena_put_string(&arena, doctype->name);
    uint32_t public_id = arena_put_string(&arena, doctype->public_identifier);
    uint32_t system_id = arena_put_string(&arena, doctype->system_identifier);
    doc->doctype_public = *or_empty(doctype->public_identifier) ? public_id : 0;
    doc->doctype_system = *or_empty(doctype->system_identifier) ? system_id : 0;
  }

  status = write_tree(start, limits, ledger, doc, &arena, name_cache);
  std::free(name_cache);
  if (status == MOX_STATUS_OK) status = write_problems(output, limits, ledger, doc);
  if (status != MOX_STATUS_OK) {
    mox_doc_clear(doc);
    return status;
  }
  doc->arena_len = arena.used;
  doc->input_bytes = freeze->input_bytes;
  doc->quirks_mode = fragment ? 0 : int32_t(output->document->v.document.doc_type_quirks_mode);
  doc->frozen_bytes = estimate + MOX_PROBLEM_BYTES * doc->n_problems + MOX_DOC_HEADER_BYTES;
  return MOX_STATUS_OK;
}

static const char* const problem_code_names[MOX_PROBLEM_CODES] = {
    "utf8-invalid",
    "utf8-truncated",
    "utf8-null",
    "numeric-char-ref-no-digits",
    "numeric-char-ref-without-semicolon",
    "numeric-char-ref-invalid",
    "named-char-ref-without-semicolon",
    "named-char-ref-invalid",
    "tag-starts-with-question",
    "tag-eof",
    "tag-invalid",
    "close-tag-empty",
    "close-tag-eof",
    "close-tag-invalid",
    "script-eof",
    "attr-name-eof",
    "attr-name-invalid",
    "attr-double-quote-eof",
    "attr-single-quote-eof",
    "attr-unquoted-eof",
    "attr-unquoted-right-bracket",
    "attr-unquoted-equals",
    "attr-after-eof",
    "attr-after-invalid",
    "duplicate-attr",
    "solidus-eof",
    "solidus-invalid",
    "dashes-or-doctype",
    "comment-eof",
    "comment-invalid",
    "comment-bang-after-double-dash",
    "comment-dash-after-double-dash",
    "comment-space-after-double-dash",
    "comment-end-bang-eof",
    "doctype-eof",
    "doctype-invalid",
    "doctype-space",
    "doctype-right-bracket",
    "doctype-space-or-right-bracket",
    "doctype-end",
    "unexpected-doctype",
    "unexpected-start-tag",
    "unexpected-end-tag",
    "unexpected-comment",
    "unexpected-whitespace",
    "unexpected-character",
    "unexpected-cdata",
    "unexpected-null",
    "unexpected-eof",
    "unexpected-processing-instruction",
    "non-void-self-closing-tag",
};

const char* mox_problem_code_name(int32_t code) {
  return code >= 0 && code < MOX_PROBLEM_CODES ? problem_code_names[code] : nullptr;
}

int mox_problem_code_stage(int32_t code) {
  if (code >= 0 && code < 40) return 0;
  if (code >= 40 && code < MOX_PROBLEM_CODES) return 1;
  return -1;
}
