// The frozen document: the only form in which a parsed document outlives its parse.
//
// Ownership: a mox_doc owns its header, node table, attribute table, string arena and problem
// list, all on the process heap. The host binding owns the mox_doc through its R handle and
// frees it exactly once with mox_doc_free (the handle's address is cleared first). Nothing
// changes a document after freezing; readers use the fields directly.
#ifndef MOX_DOC_FROZEN_DOC_H
#define MOX_DOC_FROZEN_DOC_H

#include <cstddef>
#include <cstdint>

// Status codes shared by every engine and reported to R.
enum : unsigned {
  MOX_STATUS_OK = 0,
  MOX_STATUS_INPUT_TOO_LONG = 1,  // value: the input length
  MOX_STATUS_NO_MEMORY = 2,       // value: bytes that would be live, 2^64-1, or 0
  MOX_STATUS_TOO_DEEP = 3,        // value: max_depth + 1
  MOX_STATUS_TOO_MANY_NODES = 4,  // value: node count when the limit was passed
  MOX_STATUS_BAD_FREE = 5,        // the parser released memory the ledger never gave out
  MOX_STATUS_TABLE_TOO_BIG = 6,
  MOX_STATUS_TABLE_OVERLAP = 7,
  MOX_STATUS_DOC_TOO_BIG = 8,      // value: the larger of attribute records and arena bytes
  MOX_STATUS_STRING_TOO_LONG = 9,  // value: the length in bytes
  MOX_STATUS_TIME_LIMIT = 10,      // the parse ran past max_seconds; R reports the limit as value
  // The interrupt check asked the parse to stop. Never reported as a status: the host raises
  // the interrupt once everything is released.
  MOX_STATUS_INTERRUPTED = 11,
  MOX_STATUS_OUTPUT_TOO_LARGE = 12,  // a converter's output passed its budget; value: the budget in bytes
};

enum : uint8_t {
  MOX_KIND_DOCUMENT = 0,
  MOX_KIND_DOCTYPE = 1,
  MOX_KIND_ELEMENT = 2,
  MOX_KIND_TEXT = 3,
  MOX_KIND_COMMENT = 4,
  MOX_KIND_PI = 5,
};

enum : uint8_t { MOX_NS_HTML = 0, MOX_NS_SVG = 1, MOX_NS_MATHML = 2 };
enum : uint8_t { MOX_ATTR_NS_NONE = 0, MOX_ATTR_NS_XLINK = 1, MOX_ATTR_NS_XML = 2, MOX_ATTR_NS_XMLNS = 3 };

// The children of a template element are its template contents.
constexpr uint16_t MOX_NODE_TEMPLATE = 1u << 0;

// Node, attribute and problem records are fixed-size; their sizes are part of the accounting
// formula for frozen_bytes and must not drift.
struct mox_node {
  uint8_t kind;
  uint8_t ns;
  uint16_t flags;
  int32_t parent;
  int32_t first_child;
  int32_t last_child;
  int32_t next_sibling;
  int32_t prev_sibling;
  int32_t subtree_end;  // last id of this node's subtree: the subtree is id..subtree_end
  uint32_t name;        // arena offset: element or doctype name
  uint32_t text;        // arena offset: text, comment or processing-instruction text
  uint32_t attr_first;
  uint32_t attr_count;
};

struct mox_attr {
  uint32_t name;
  uint32_t value;
  uint8_t ns;
};

struct mox_problem {
  int32_t code;
  int32_t line;
  int32_t column;
  int32_t byte_offset;
};

static_assert(sizeof(mox_node) == 44, "a node record is eleven 32-bit words");
static_assert(sizeof(mox_attr) == 12, "an attribute record is 12 bytes");
static_assert(sizeof(mox_problem) == 16, "a problem record is 16 bytes");

constexpr size_t MOX_CONTEXT_NAME_SIZE = 24;

struct mox_doc {
  mox_node* nodes;
  uint32_t n_nodes;
  mox_attr* attrs;
  uint32_t n_attrs;
  char* arena;  // offset 0 holds the empty string, so offset 0 also means "no string"
  uint64_t arena_len;
  int32_t is_fragment;
  char context_name[MOX_CONTEXT_NAME_SIZE];  // HTML fragment context, for escaping top-level text
  int32_t root;                              // the html element of a document, -1 otherwise
  uint32_t doctype_public;
  uint32_t doctype_system;
  mox_problem* problems;
  uint64_t n_problems;
  int32_t problems_truncated;
  uint64_t input_bytes;
  uint64_t parse_peak_bytes;
  uint64_t frozen_bytes;
  int32_t quirks_mode;  // 0 no-quirks, 1 quirks, 2 limited-quirks
};

// Accounted sizes behind frozen_bytes = header + 44 n_nodes + 12 n_attrs + arena + 16 n_problems.
constexpr uint64_t MOX_DOC_HEADER_BYTES = 144;
constexpr uint64_t MOX_NODE_BYTES = 44;
constexpr uint64_t MOX_ATTR_BYTES = 12;
constexpr uint64_t MOX_PROBLEM_BYTES = 16;

// An empty document (every field zero, root -1), or null when the heap is exhausted.
mox_doc* mox_doc_new();
// Releases the tables, the arena, the problem list and the header. Accepts null.
void mox_doc_free(mox_doc* doc);
// Releases the tables and resets the counts, leaving an empty header behind.
void mox_doc_clear(mox_doc* doc);

inline const char* mox_doc_str(const mox_doc* doc, uint32_t offset) { return doc->arena + offset; }

#endif
