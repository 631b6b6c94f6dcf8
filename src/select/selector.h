// CSS selection over a frozen document: one run (mox_select_run) compiles a selector text,
// matches it in one of four modes under a work budget and answers ids, logicals or the first
// fault; the compiler, the matcher and the outermost-node reduction are also open to callers
// that need one of them alone.
//
// Ownership: mox_selector_compile hands a new mox_selector to its caller, who frees it with
// mox_selector_free; a run compiles its own and frees it on every exit. Every other array of a
// run (sibling positions, the caches the matcher builds on first use, the mark buffer, the
// answer) comes from the allocator hook passed in and is never freed here (R's transient
// memory, or a test's arena). A caller that may be unwound (R's interrupt, an allocator that
// raises) passes an interrupt callback and a parking hook that holds the compiled selector
// while the run may unwind: the engine frames in between hold nothing that needs releasing.
// The document's index is one block its builder's caller owns, kept across runs (the R binding
// keeps it with the document handle); a run only reads it.
//
// Names: the public interface is mox_selector_* (the compiled selector and its matcher),
// mox_select_* (selection runs and their records) and MOX_SEL_* / MOX_SELECT_* constants;
// everything private to this folder is sel_* / SEL_*, the compiled records below included
// (the native tests and the fuzz target read them to check the compiler).
//
//   lex.h, lex.cpp  the lexer: the reader, escapes, identifiers, strings, the string pool
//   compile.cpp     the compiler
//   match.h         what the matcher's files share: the context's caches, the simple tests
//   match.cpp       sibling positions, the matcher with its work budget, :is(), :not(), :has()
//   state.cpp       what attributes decide: link and form states, :lang(), :dir()
//   walk.cpp        the run: its context, the walks of the four modes, the outermost reduction
//   index.cpp       the document's indexes of elements by tag name, id and class
#ifndef MOX_SELECT_SELECTOR_H
#define MOX_SELECT_SELECTOR_H

#include "../doc/doc.h"

#include <cstdint>

// Status codes of the selector engine; mox_selector_status_name gives the name handed to R.
enum : unsigned {
  MOX_SEL_OK = 0,
  MOX_SEL_SYNTAX = 1,
  MOX_SEL_UNSUPPORTED = 2,
  MOX_SEL_TOO_COMPLEX = 3,
  MOX_SEL_NO_MEMORY = 4,
  // The work budget ran out: every answer of the run is unknown. Never a compile fault.
  MOX_SEL_UNKNOWN = 5,
};
const char* mox_selector_status_name(unsigned code);

constexpr uint32_t MOX_SEL_MAX_COMPOUNDS = 128;
// How deeply selector arguments (:not(), :is(), :where(), :has(), the "of S" of :nth-child())
// may nest. The compiler descends and the matcher recurses once per level, and each level of
// the compiler keeps a complex selector's compound list on the stack, so the depth bounds the
// stack a selector can take; no real selector comes near it.
constexpr uint32_t MOX_SEL_MAX_NESTING = 32;
// Offsets are 32-bit; the largest one a string may start at.
constexpr uint64_t MOX_SEL_MAX_POOL_OFFSET = 0xFFFFFFFEu;

// ---- the compiled form (private to the folder) ----

// The message of every allocation refused.
constexpr const char* SEL_MSG_NO_MEMORY = "out of memory";

enum : uint8_t {
  SEL_TYPE = 0,
  SEL_UNIVERSAL = 1,
  SEL_ID = 2,
  SEL_CLASS = 3,
  SEL_ATTR = 4,
  SEL_SCOPE = 5,
  SEL_ROOT = 6,
  SEL_EMPTY = 7,
  SEL_FIRST_CHILD = 8,
  SEL_LAST_CHILD = 9,
  SEL_ONLY_CHILD = 10,
  SEL_NTH_CHILD = 11,
  SEL_NTH_OF_TYPE = 12,
  SEL_NOT = 13,
  SEL_NTH_LAST_CHILD = 14,
  SEL_NTH_LAST_OF_TYPE = 15,
  SEL_FIRST_OF_TYPE = 16,
  SEL_LAST_OF_TYPE = 17,
  SEL_ONLY_OF_TYPE = 18,
  SEL_NTH_CHILD_OF = 19,       // :nth-child(an+b of S), S the argument list
  SEL_NTH_LAST_CHILD_OF = 20,  // :nth-last-child(an+b of S)
  SEL_IS = 21,                 // :is() and :where()
  SEL_HAS = 22,                // the argument is a list of relative selectors
  SEL_STATE = 23,              // op: which state (SEL_STATE_*)
  SEL_LANG = 24,               // name: the first range in the pool, a: how many follow it
  SEL_DIR = 25,                // op: SEL_DIR_LTR, SEL_DIR_RTL, or 0 for a value that matches nothing
};

// The link and form states a document's attributes decide.
enum : uint8_t {
  SEL_STATE_ANY_LINK = 0,
  SEL_STATE_LINK = 1,
  SEL_STATE_CHECKED = 2,
  SEL_STATE_DISABLED = 3,
  SEL_STATE_ENABLED = 4,
  SEL_STATE_REQUIRED = 5,
  SEL_STATE_OPTIONAL = 6,
  SEL_STATE_READ_ONLY = 7,
  SEL_STATE_READ_WRITE = 8,
  SEL_STATE_PLACEHOLDER_SHOWN = 9,
  SEL_STATE_DEFAULT = 10,
  SEL_STATE_INDETERMINATE = 11,
};

enum : uint8_t { SEL_DIR_NONE = 0, SEL_DIR_LTR = 1, SEL_DIR_RTL = 2 };

// The matcher of an attribute selector.
enum : uint8_t {
  SEL_ATTR_EXISTS = 0,
  SEL_ATTR_EQUALS = 1,
  SEL_ATTR_INCLUDES = 2,
  SEL_ATTR_DASHMATCH = 3,
  SEL_ATTR_PREFIX = 4,
  SEL_ATTR_SUFFIX = 5,
  SEL_ATTR_SUBSTRING = 6,
};

enum : uint8_t { SEL_CASE_DEFAULT = 0, SEL_CASE_INSENSITIVE = 1, SEL_CASE_SENSITIVE = 2 };

// The combinator that joins a compound to the compound on its left.
enum : uint8_t {
  SEL_COMB_NONE = 0,
  SEL_COMB_DESCENDANT = 1,
  SEL_COMB_CHILD = 2,
  SEL_COMB_NEXT_SIBLING = 3,
  SEL_COMB_SUBSEQUENT_SIBLING = 4,
};

// Every record starts zeroed, so a name or value offset never set names the empty string.
struct sel_simple {
  uint8_t kind;
  uint8_t op;
  uint8_t case_flag;
  uint8_t attr_ns;
  uint32_t name;  // pool offset; for SEL_TYPE the name as written
  // Pool offset; for SEL_TYPE the name with ASCII capitals lowered. For :not() and :is() whose
  // argument is one compound, 1 + that compound's index, so the matcher reaches it in one step
  // (0 for any other argument).
  uint32_t value;
  int32_t a;
  int32_t b;
  uint32_t argument;  // the kinds that take a selector list: index of the list
};

struct sel_compound {
  uint32_t first_simple;
  uint32_t n_simples;
  uint8_t combinator;
};

// In a relative selector (an argument of :has()) the first compound's combinator joins it to
// the element :has() is tested on, the anchor.
struct sel_complex {
  uint32_t first_compound;
  uint32_t n_compounds;  // the last one is the subject
};

// A selector list: complexes first_complex .. first_complex + n_complexes - 1.
enum : uint8_t {
  SEL_LIST_RELATIVE = 1,  // an argument of :has()
  SEL_LIST_SCOPE = 2,     // :scope appears in it at some depth, so its answers vary with the scope
};

struct sel_list {
  uint32_t first_complex;
  uint32_t n_complexes;
  uint8_t flags;
};

inline bool sel_kind_takes_list(uint8_t kind) {
  return kind == SEL_NOT || kind == SEL_IS || kind == SEL_HAS || kind == SEL_NTH_CHILD_OF ||
         kind == SEL_NTH_LAST_CHILD_OF;
}

// ---- compiling ----

struct mox_selector {
  sel_simple* simples;
  uint64_t n_simples;
  uint64_t cap_simples;
  sel_compound* compounds;
  uint64_t n_compounds;
  uint64_t cap_compounds;
  sel_complex* complexes;  // of every list, each list's complexes side by side
  uint64_t n_complexes;
  uint64_t cap_complexes;
  sel_list* lists;  // the argument lists, each after the lists nested in it
  uint64_t n_lists;
  uint64_t cap_lists;
  sel_list top;  // the selector list itself
  char* pool;    // NUL-terminated strings one after another; offset 0 is the empty string
  uint64_t pool_len;
  uint64_t pool_cap;
  uint32_t needs_positions;  // sibling positions must be computed before matching
  uint32_t needs_type_ends;  // positions of type counted from the end of a run are asked for
  uint32_t scopes_subject;   // a subject compound holds :scope, so a walk's start is a candidate
};

struct mox_selector_error {
  unsigned code;
  uint64_t position;    // 0-based byte offset into the selector text
  const char* message;  // static text, or null while no error is recorded
};

// Compiles length bytes of text (no NUL needed). On success *out is a new selector owned by the
// caller; on failure *out is null, nothing stays allocated and error holds the first fault.
// Returns the status code, equal to error->code.
unsigned mox_selector_compile(const char* text, uint64_t length, mox_selector** out, mox_selector_error* error);
// The same with a lower ceiling on string offsets, so the tests reach "selector too large"
// without gigabytes of text.
unsigned mox_selector_compile_bounded(const char* text, uint64_t length, uint64_t max_pool_offset, mox_selector** out,
                                      mox_selector_error* error);
void mox_selector_free(mox_selector* selector);
int mox_selector_scopes_subject(const mox_selector* selector);
int mox_selector_needs_positions(const mox_selector* selector);

// ---- matching ----

struct sel_caches;  // private to the matcher: what it built on first use within a run

struct mox_select_ctx {
  const mox_doc* doc;
  const mox_selector* selector;
  // n_nodes entries each, or null when the selector needs none; a negative count marks a run of
  // siblings not counted yet (mox_selector_positions_unknown).
  int32_t* positions;
  int32_t* child_counts;
  // Optional: n_nodes entries zeroed by the caller, filled with :nth-of-type positions as they
  // are found, so long runs of siblings are not walked again for every element.
  int32_t* type_positions;
  // Optional, the same counted from the end of each run, for :nth-last-of-type and its kin.
  int32_t* type_positions_from_end;
  // Simple selectors tested (one that reads attributes costs one more per
  // MOX_SELECT_ATTRIBUTES_PER_WORK attributes of the element), sibling steps and the steps of
  // :has() and :dir() so far.
  uint64_t work;
  uint64_t work_limit;  // 0: no limit
  uint32_t aborted;     // set once the work passes the limit; every answer is then unknown
  // Optional: runs each time the work has grown by MOX_SELECT_CHECK_EVERY units, from inside
  // the matcher too, so one costly element cannot hold it off; it may unwind.
  void (*interrupt)(void* interrupt_data);
  void* interrupt_data;
  uint64_t next_interrupt;  // the work at which it runs next
  // Optional: where the caches built on first use come from (the answers of :has() and the
  // positions among "of S" siblings per argument, the directions and languages of elements).
  // Without it, or when it refuses, the answers are the same, only found more slowly.
  mox_buf_alloc_fn alloc;
  void* alloc_data;
  sel_caches* caches;  // null until the first cache is needed; shared by copies of the context
  // Optional, set by the walks: the ancestor filter of the element being tested and, per complex
  // selector of the top list, the bits of the keys its subject's ancestors must all have
  // (MOX_SELECT_FILTER_WORDS words each). A complex selector whose bits the filter lacks cannot
  // match and is not tried.
  const uint64_t* ancestor_filter;
  const uint64_t* complex_masks;
  int32_t has_witness;  // private to :has(): the element its last match hung on
  // Set by a walk below elements already known to match the rest of the only complex selector:
  // the index + 1 of the subject compound, which alone is then tested; 0 otherwise.
  uint32_t subject_only;
};

// Sets ctx up to match selector over doc under work_limit (0: none): the position arrays, when
// the selector needs them, taken from the hook and filled, and the hook kept for the caches.
// Returns MOX_SEL_OK, or MOX_SEL_NO_MEMORY when the hook refused.
unsigned mox_select_context(const mox_doc* doc, const mox_selector* selector, uint64_t work_limit,
                            mox_buf_alloc_fn alloc, void* alloc_data, mox_select_ctx* ctx);
// Marks every run of siblings as not counted yet: the matcher fills positions (1-based ordinal
// among element siblings) and child_counts (element children) one run at a time, when a
// positional test first asks about it, so a run nobody asks about costs nothing.
void mox_selector_positions_unknown(const mox_doc* doc, int32_t* child_counts);
// 1 when the node matches some complex selector of the list with scope as the :scope element
// (-1 for none). 0 with ctx->aborted set means the answer is unknown.
int mox_selector_matches(mox_select_ctx* ctx, uint32_t node, int32_t scope);
// The test of one compound alone, counted as work like every compound test; for checks of the
// matcher against a plain reference.
int mox_selector_matches_compound(mox_select_ctx* ctx, uint32_t compound, uint32_t node, int32_t scope);
// The test of one simple selector alone (index into the selector's simples), for the same checks.
int mox_selector_matches_simple(mox_select_ctx* ctx, uint32_t simple, uint32_t node, int32_t scope);

// A selector test that reads an element's attributes costs one unit of work more per this many
// attributes the element has, so a selector of thousands of attribute tests on an element with
// thousands of attributes is bounded by the budget like any other.
constexpr uint32_t MOX_SELECT_ATTRIBUTES_PER_WORK = 8;

// ---- the document's indexes ----

// Elements by tag name (the stored name), by id (the id attribute's value) and by class (each
// token of the class attribute), each list ascending. The index is one block: everything it
// points to lies inside the block, but for the key bytes, read from the document's strings.
enum : uint8_t { MOX_INDEX_TAG = 0, MOX_INDEX_ID = 1, MOX_INDEX_CLASS = 2 };

struct mox_select_index_key {
  uint32_t text;  // document string offset of the key's bytes (not NUL-terminated)
  uint32_t length;
  uint32_t first;  // its elements: elements[first .. first + count - 1]
  uint32_t count;
  uint32_t hash;
  uint32_t kind;
};

struct mox_select_index {
  uint64_t bytes;  // the whole block
  uint32_t n_keys;
  uint32_t slot_mask;  // slots: mask + 1 of them, each a key index + 1, or 0 when empty
  uint32_t n_elements;
  uint32_t has_templates;  // candidates must then be checked for template contents
  mox_select_index_key* keys;
  uint32_t* slots;
  int32_t* elements;
};

// The hash of a key, which the index and the ancestor filter share.
uint32_t mox_select_key_hash(uint8_t kind, const char* text, uint64_t length);

// An ancestor filter: a Bloom filter of the keys of an element's ancestors, two bits per key.
constexpr uint32_t MOX_SELECT_FILTER_WORDS = 4;
inline void mox_select_filter_add(uint64_t* filter, uint32_t hash) {
  filter[(hash >> 6) & 3] |= uint64_t(1) << (hash & 63);
  filter[(hash >> 14) & 3] |= uint64_t(1) << ((hash >> 8) & 63);
}
// Whether every bit of mask is in filter.
inline bool mox_select_filter_covers(const uint64_t* filter, const uint64_t* mask) {
  for (uint32_t w = 0; w < MOX_SELECT_FILTER_WORDS; w++)
    if (mask[w] & ~filter[w]) return false;
  return true;
}

// Builds the index of doc in one block taken from alloc, which the caller owns and frees whole;
// scratch memory comes from the scratch hook and is not needed afterwards. Nothing is taken from
// alloc before the scratch is complete. Null when a hook refused or the document has 2^30 keys
// or more.
mox_select_index* mox_select_index_build(const mox_doc* doc, mox_buf_alloc_fn scratch, void* scratch_data,
                                         mox_buf_alloc_fn alloc, void* alloc_data);
// The elements listed under a key, or null with *count 0 when no element has it.
const int32_t* mox_select_index_find(const mox_select_index* index, const mox_doc* doc, uint8_t kind, const char* text,
                                     uint64_t length, uint32_t* count);

// ---- selection ----

enum : int { MOX_SELECT_ALL = 0, MOX_SELECT_FIRST = 1, MOX_SELECT_MATCHES = 2, MOX_SELECT_CLOSEST = 3 };
// Every value other than ALL, FIRST and CLOSEST means MATCHES.
int mox_select_mode(int value);

// The work limit of a budget given as a number: NaN, negative, infinite and 0 mean no limit, a
// positive value below 1 means 1, values of 2^64 and beyond saturate.
uint64_t mox_select_work_limit(double budget);

// One selection. Input ids below 0 (R's NA) or not below n_nodes are no node.
struct mox_select_request {
  const mox_doc* doc;
  const char* text;  // the selector, length bytes (no NUL needed)
  uint64_t length;
  int mode;  // read through mox_select_mode
  const int32_t* ids;
  uint64_t n_ids;
  uint64_t work_limit;  // 0: no limit
  // Optional: runs after every MOX_SELECT_CHECK_EVERY units of work and inputs; it may unwind.
  void (*interrupt)(void* interrupt_data);
  void* interrupt_data;
  // Optional: the document's index, asked for only when every subject of the selector names a
  // tag, id or class it can look up, or a one-selector list names one that an ancestor of the
  // subject must have; null (or no hook) means the walk visits every element.
  const mox_select_index* (*index)(void* index_data);
  void* index_data;
  // Optional: receives the compiled selector before anything that may unwind, and null just
  // before the run frees it; a caller that may be unwound keeps it where it is freed then.
  void (*park)(void* park_data, mox_selector* selector);
  void* park_data;
};

struct mox_select_answer {
  // MOX_SEL_OK; a compile fault, or MOX_SEL_NO_MEMORY when the hook refused (error says which);
  // MOX_SEL_UNKNOWN when the work budget ran out.
  unsigned status;
  mox_selector_error error;  // code 0 unless status is a fault
  // From the hook, count entries (null when none). ALL: the matched ids, each once, ascending.
  // FIRST: per input its first match in document order, or -1. CLOSEST: per input its nearest
  // matching inclusive ancestor, or -1. MATCHES: per input 1 or 0, or -1 for no node. When the
  // budget ran out they hold what was decided before (-1 elsewhere): never to be handed out.
  int32_t* values;
  uint64_t count;
  uint64_t work;  // compound tests and sibling steps done
};

// Compiles request->text, takes positions, marks and the answer from the hook, runs the mode
// over the inputs under the work limit and fills answer. Returns answer->status.
unsigned mox_select_run(const mox_select_request* request, mox_buf_alloc_fn alloc, void* alloc_data,
                        mox_select_answer* answer);

// Keeps, in input order, each id that lies beyond the subtree of the last kept one; ids that
// are no node are skipped. kept holds n entries; returns how many were kept.
uint64_t mox_select_outermost(const mox_doc* doc, const int32_t* ids, uint64_t n, int32_t* kept);

#endif
