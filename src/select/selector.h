// CSS selection over a frozen document: the compiled selector records, the status codes of the
// compiler, the matcher and the selection walks.
//
// Ownership: mox_selector_compile hands a new mox_selector to its caller, who frees it with
// mox_selector_free; nothing else in this folder allocates. Matching and the walks read the
// document and the selector only and write into buffers the caller supplies (position arrays,
// the mark buffer, result arrays), so they run unchanged under R (whose transient allocator
// supplies them) and in the native tests and fuzzers. A caller that may be unwound (R's
// interrupt) passes an interrupt callback: the engine frames it runs through hold nothing that
// needs releasing.
//
//   compile.cpp  the lexer (bytes, escapes, strings, the string pool) and the compiler
//   match.cpp    sibling positions and the matcher with its work budget
//   walk.cpp     the selection walks of the four modes and the outermost-node reduction
//   sel_bytes.h  the byte classes the compiler and the matcher share
#ifndef MOX_SELECT_SELECTOR_H
#define MOX_SELECT_SELECTOR_H

#include "../doc/doc.h"

#include <cstdint>

// Status codes of the selector engine; mox_sel_status_name gives the name handed to R.
enum : unsigned {
  MOX_SEL_OK = 0,
  MOX_SEL_SYNTAX = 1,
  MOX_SEL_UNSUPPORTED = 2,
  MOX_SEL_TOO_COMPLEX = 3,
  MOX_SEL_NO_MEMORY = 4,
};
const char* mox_sel_status_name(unsigned code);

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
};

enum : uint8_t {
  ATTR_EXISTS = 0,
  ATTR_EQUALS = 1,
  ATTR_INCLUDES = 2,
  ATTR_DASHMATCH = 3,
  ATTR_PREFIX = 4,
  ATTR_SUFFIX = 5,
  ATTR_SUBSTRING = 6,
};

enum : uint8_t { ATTR_CASE_DEFAULT = 0, ATTR_CASE_INSENSITIVE = 1, ATTR_CASE_SENSITIVE = 2 };

// The combinator that joins a compound to the compound on its left.
enum : uint8_t {
  COMB_NONE = 0,
  COMB_DESCENDANT = 1,
  COMB_CHILD = 2,
  COMB_NEXT_SIBLING = 3,
  COMB_SUBSEQUENT_SIBLING = 4,
};

// Every record starts zeroed, so a name or value offset never set names the empty string.
struct mox_sel_simple {
  uint8_t kind;
  uint8_t op;
  uint8_t case_flag;
  uint8_t attr_ns;
  uint32_t name;   // pool offset; for SEL_TYPE the name as written
  uint32_t value;  // pool offset; for SEL_TYPE the name with ASCII capitals lowered
  int32_t a;
  int32_t b;
  uint32_t argument;  // SEL_NOT: index of its compound
};

struct mox_sel_compound {
  uint32_t first_simple;
  uint32_t n_simples;
  uint8_t combinator;
};

struct mox_sel_complex {
  uint32_t first_compound;
  uint32_t n_compounds;  // the last one is the subject
};

struct mox_selector {
  mox_sel_simple* simples;
  uint64_t n_simples;
  uint64_t cap_simples;
  mox_sel_compound* compounds;
  uint64_t n_compounds;
  uint64_t cap_compounds;
  mox_sel_complex* complexes;
  uint64_t n_complexes;
  uint64_t cap_complexes;
  char* pool;  // NUL-terminated strings one after another; offset 0 is the empty string
  uint64_t pool_len;
  uint64_t pool_cap;
  uint32_t needs_positions;  // sibling positions must be computed before matching
  uint32_t scopes_subject;   // a subject compound holds :scope, so a walk's start is a candidate
};

struct mox_selector_error {
  unsigned code;
  uint64_t position;    // 0-based byte offset into the selector text
  const char* message;  // static text, or null while no error is recorded
};

constexpr uint32_t MOX_SEL_MAX_COMPOUNDS = 128;
constexpr uint32_t MOX_SEL_MAX_NOT_DEPTH = 32;
// Offsets are 32-bit; the largest one a string may start at.
constexpr uint64_t MOX_SEL_MAX_POOL_OFFSET = 0xFFFFFFFEu;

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

struct mox_match_ctx {
  const mox_doc* doc;
  const mox_selector* selector;
  int32_t* positions;     // n_nodes entries, or null when the selector needs none
  int32_t* child_counts;  // n_nodes entries, or null likewise
  // Optional: n_nodes entries zeroed by the caller, filled with :nth-of-type positions as they
  // are found, so long runs of siblings are not walked again for every element.
  int32_t* type_positions;
  uint64_t work;        // compound tests and sibling steps so far
  uint64_t work_limit;  // 0: no limit
  uint32_t aborted;     // set once the work passes the limit; every answer is then unknown
};

// Fills positions (1-based ordinal among element siblings, 0 for non-elements and node 0) and
// child_counts (element children), n_nodes entries each.
void mox_selector_positions(const mox_doc* doc, int32_t* positions, int32_t* child_counts);
// 1 when the node matches some complex selector of the list with scope as the :scope element
// (-1 for none). 0 with ctx->aborted set means the answer is unknown.
int mox_selector_matches(mox_match_ctx* ctx, uint32_t node, int32_t scope);
// The test of one compound alone, counted as work like every compound test; for checks of the
// matcher against a plain reference.
int mox_selector_matches_compound(mox_match_ctx* ctx, uint32_t compound, uint32_t node, int32_t scope);

// ---- selection ----

enum : int { MOX_SELECT_ALL = 0, MOX_SELECT_FIRST = 1, MOX_SELECT_MATCHES = 2, MOX_SELECT_CLOSEST = 3 };
// Every value other than ALL, FIRST and CLOSEST means MATCHES.
int mox_select_mode(int value);

// Paces interrupt checks over all the walks of one call: interrupt (when not null) runs after
// every MOX_SELECT_CHECK_EVERY visited elements and inputs. It may unwind.
struct mox_select_pacer {
  uint64_t visits;
  void (*interrupt)(void* data);
  void* data;
};

// A visitor answers non-zero to end the walk.
typedef int (*mox_select_visitor)(mox_match_ctx* ctx, uint32_t node, int32_t scope, void* data);
// Visits the candidate elements under start in document order; template contents are inert.
void mox_select_walk(mox_match_ctx* ctx, uint32_t start, mox_select_visitor visitor, void* data,
                     mox_select_pacer* pacer);

// The work limit of a budget given as a number: NaN, negative, infinite and 0 mean no limit, a
// positive value below 1 means 1, values of 2^64 and beyond saturate.
uint64_t mox_select_work_limit(double budget);

// The mode runners. Input ids below 0 (R's NA) or not below n_nodes give no result (-1 in the
// per-input outputs). Each returns early once ctx->aborted is set; the caller then discards
// every output.
//
// ALL: marks (n_nodes bytes, zeroed by the caller) get 1 for every match.
void mox_select_all(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, uint8_t* marks, mox_select_pacer* pacer);
// The marked ids in increasing order written to out (when not null); returns their count.
uint64_t mox_select_marked(const uint8_t* marks, uint32_t n_nodes, int32_t* out);
// FIRST: out[i] is the first match under input i, or -1.
void mox_select_first(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer);
// CLOSEST: out[i] is the nearest inclusive ancestor of input i that matches, or -1.
void mox_select_closest(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer);
// MATCHES: out[i] is 1 or 0, or -1 for an input that is no node.
void mox_select_matches(mox_match_ctx* ctx, const int32_t* ids, uint64_t n, int32_t* out, mox_select_pacer* pacer);

// Keeps, in input order, each id that lies beyond the subtree of the last kept one; ids that
// are no node are skipped. kept holds n entries; returns how many were kept.
uint64_t mox_select_outermost(const mox_doc* doc, const int32_t* ids, uint64_t n, int32_t* kept);

#endif
