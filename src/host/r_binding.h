// The host binding: the only code that includes R's headers.
//
// Ownership: a document handle is an R external pointer tagged with the symbol
// moxdom_document. Its address is null (fresh, failed or released) or a filled mox_doc that
// the handle owns; the address is always cleared before the document is freed, so it is freed
// exactly once, by C_mox_doc_release, a failed re-parse or the finalizer.
//
// Every frame here that calls the R API may be unwound by longjmp (an R error or an
// interrupt), so these frames hold no object with a destructor and no native memory that
// is not owned by a handle or by R's transient allocator.
#ifndef MOX_HOST_R_BINDING_H
#define MOX_HOST_R_BINDING_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "../doc/doc.h"
#include "../output/output.h"

// The document of a handle, or null for anything that is not a parsed document handle.
mox_doc* mox_r_doc(SEXP handle);
// The holder of the block a document handle keeps beside its document (the selection index): an
// external pointer whose address is null until a block from malloc is parked there, and which
// frees that block when the document is released (explicitly or by the handle's finalizer) or
// when the holder itself is collected. Made on first call; the handle keeps it reachable. Null
// for anything that is not a live document handle.
SEXP mox_r_doc_block_holder(SEXP handle);
// The document of a handle when ids is an integer vector of NAs and ids below the node count;
// otherwise null. Allocates nothing and raises no R error.
mox_doc* mox_r_doc_ids(SEXP handle, SEXP ids);
// The same for n ids at ids.
mox_doc* mox_r_doc_id_span(SEXP handle, const int* ids, R_xlen_t n);

// Node sets as R holds them: an integer vector of ids with the document handle in its "doc"
// attribute and class "moxdom_nodes" (R's new_nodes() makes every set through
// C_mox_node_set). A node-taking routine reads its x as node_target() does in R: a node set is
// its ids, a document handle its root node.
struct mox_r_nodes {
  SEXP handle;
  const int* ids;
  R_xlen_t n;
};
// Reads x as a node set of a live document; false for anything else (R then says why).
// Allocates nothing and raises no R error; the ids live in x.
bool mox_r_read_nodes(SEXP x, mox_r_nodes* out);
// Makes a node set of handle from ids, an integer vector without attributes that no R
// variable holds yet (a routine's own fresh vector): the attributes are set in place.
SEXP mox_r_node_set(SEXP handle, SEXP fresh_ids);
// A new status object c(code, value) of class "moxdom_status".
SEXP mox_r_status(unsigned code, double value);
// A list of n elements named by names (the elements are left NULL).
SEXP mox_r_named_list(const char* const* names, int n);
// A UTF-8 CHARSXP of a NUL-terminated string.
SEXP mox_r_utf8(const char* text);

// The allocator hook of every buffer built for an R result: R's transient memory, reclaimed
// by vmaxset. It never returns null: when R cannot allocate it raises its own error.
void* mox_r_alloc(void* alloc_data, size_t size);

// Scratch memory for one native run, from malloc rather than R's transient memory (whose every
// block is an R vector, costly for the many small runs of selection): blocks handed out in
// order, all released when the run ends. mox_r_scratch_alloc is an allocator hook; it answers
// null when malloc fails.
struct mox_r_scratch {
  void* blocks;  // newest first
  char* at;
  size_t left;
};
void* mox_r_scratch_alloc(void* scratch, size_t size);
using mox_r_scratch_body = SEXP (*)(void* data, mox_r_scratch* scratch);
// Runs body with a fresh scratch and returns its value. When body ends, returning or unwound by
// R (an error, an interrupt), release (when not null) runs on data and then the scratch is freed.
SEXP mox_r_with_scratch(mox_r_scratch_body body, void (*release)(void* data), void* data);

// Writes result element `index` into buf (already initialised on R's transient memory and
// capped at the longest R string). Returns a status; on a failure *value is its number.
// MOX_R_STRING_NA makes the element NA.
using mox_r_string_writer = unsigned (*)(void* context, R_xlen_t index, mox_buf* buf, double* value);
constexpr unsigned MOX_R_STRING_NA = ~0u;

// A character vector of n elements, each built by write in a fresh buffer and released right
// after it became an R string; or, at the first element that fails, the status object of that
// failure (status 2 when the buffer failed, 9 with the length when it passed the cap).
// Nothing built for earlier elements is kept then.
SEXP mox_r_build_strings(R_xlen_t n, mox_r_string_writer write, void* context);

// An interrupt check after every every-th id (cadences in doc/cadence.h).
inline void mox_r_check_interrupt(R_xlen_t i, R_xlen_t every = MOX_ID_CHECK_EVERY) {
  if (i % every == every - 1) R_CheckUserInterrupt();
}
// mox_r_build_strings with its interrupt check after every interrupt_every-th element.
SEXP mox_r_build_strings_every(R_xlen_t n, mox_r_string_writer write, void* context, R_xlen_t interrupt_every);

// What a writer's front end writes for each node: with main, the roots of the node's main
// content with the boilerplate inside them left out; always without the excluded subtrees.
struct mox_r_output_scope {
  const mox_doc* doc;
  bool main;
  mox_skip_set exclude;  // ascending node ids; it lives in the R vector it was read from
};
// The scope of the arguments main (TRUE or FALSE) and exclude (an ascending integer vector
// of node ids of doc); false when they are not that. Allocates nothing and raises no error.
bool mox_r_read_output_scope(const mox_doc* doc, SEXP main, SEXP exclude, mox_r_output_scope* out);
// Writes one root of a node's scope into buf, leaving out the subtrees of skips.
using mox_r_root_writer = unsigned (*)(const void* context, int32_t root, const mox_skip_set* skips, mox_buf* buf);
// Writes the scope of node id: the node itself, or its main-content roots in document order
// with separator between those that wrote something (nothing when there is no main content).
// Scratch memory comes from R's transient memory. Returns the first status that is not OK.
unsigned mox_r_write_scoped(const mox_r_output_scope* scope, int32_t id, const char* separator, mox_r_root_writer write,
                            const void* context, mox_buf* buf);

#include "r_routines.h"

#define MOX_DECLARE_ROUTINE(name, n) SEXP name(MOX_SEXP_PARAMS_##n);
extern "C" {
MOX_ROUTINES(MOX_DECLARE_ROUTINE)
void R_init_moxdom(DllInfo* dll);
}
#undef MOX_DECLARE_ROUTINE

#endif
