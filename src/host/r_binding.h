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

#include "../doc/frozen_doc.h"
#include "../output/buf.h"

// The document of a handle, or null for anything that is not a parsed document handle.
mox_doc* mox_r_doc(SEXP handle);
// The document of a handle when ids is an integer vector of NAs and ids below the node count;
// otherwise null. Allocates nothing and raises no R error.
mox_doc* mox_r_doc_ids(SEXP handle, SEXP ids);
// A new status object c(code, value) of class "moxdom_status".
SEXP mox_r_status(unsigned code, double value);
// A list of n elements named by names (the elements are left NULL).
SEXP mox_r_named_list(const char* const* names, int n);
// A UTF-8 CHARSXP of a NUL-terminated string.
SEXP mox_r_utf8(const char* text);
// A new list of n elements named by names.
SEXP mox_r_named_list(const char* const* names, int n);

// The allocator hook of every buffer built for an R result: R's transient memory, reclaimed
// by vmaxset. It never returns null: when R cannot allocate it raises its own error.
void* mox_r_alloc(void* alloc_data, size_t size);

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

// Interrupt checks in the per-id loops fall on this cadence.
constexpr R_xlen_t MOX_R_INTERRUPT_EVERY = 65536;
inline void mox_r_check_interrupt(R_xlen_t i, R_xlen_t every = MOX_R_INTERRUPT_EVERY) {
  if (i % every == every - 1) R_CheckUserInterrupt();
}
// Routines whose elements cost more per id check more often: cleaning every 4096 ids,
// serialization after every id (every = 1).
constexpr R_xlen_t MOX_R_INTERRUPT_CLEAN_EVERY = 4096;
// mox_r_build_strings with its interrupt check after every interrupt_every-th element.
SEXP mox_r_build_strings_every(R_xlen_t n, mox_r_string_writer write, void* context, R_xlen_t interrupt_every);

extern "C" {
SEXP C_moxdom_info();
SEXP C_mox_doc_new();
SEXP C_mox_doc_alive(SEXP handle);
SEXP C_mox_doc_release(SEXP handle);
SEXP C_mox_parse(SEXP handle, SEXP input, SEXP limits, SEXP keep, SEXP fragment, SEXP fail);
SEXP C_mox_tag_lookup(SEXP name, SEXP allow_unknown);
SEXP C_mox_doc_problems(SEXP handle);
SEXP C_mox_doc_meta(SEXP handle);
SEXP C_mox_doc_check(SEXP handle);
SEXP C_mox_doc_dump(SEXP handle);
SEXP C_mox_node_type(SEXP handle, SEXP ids);
SEXP C_mox_node_name(SEXP handle, SEXP ids);
SEXP C_mox_node_namespace(SEXP handle, SEXP ids);
SEXP C_mox_node_parent(SEXP handle, SEXP ids);
SEXP C_mox_node_sibling(SEXP handle, SEXP ids, SEXP following, SEXP elements_only);
SEXP C_mox_node_children(SEXP handle, SEXP ids, SEXP elements_only, SEXP template_only);
SEXP C_mox_node_ancestors(SEXP handle, SEXP ids);
SEXP C_mox_node_attr(SEXP handle, SEXP ids, SEXP name, SEXP default_value);
SEXP C_mox_node_attrs(SEXP handle, SEXP ids);
SEXP C_mox_markdown(SEXP handle, SEXP ids, SEXP url_ids, SEXP urls);
SEXP C_mox_select(SEXP handle, SEXP ids, SEXP selector, SEXP mode, SEXP limit);
SEXP C_mox_outermost(SEXP handle, SEXP ids);
SEXP C_mox_node_text(SEXP handle, SEXP ids, SEXP deep);
SEXP C_mox_node_strings(SEXP handle, SEXP ids);
SEXP C_mox_node_serialize(SEXP handle, SEXP ids, SEXP outer, SEXP pretty);
SEXP C_mox_table(SEXP handle, SEXP id, SEXP limit);
SEXP C_mox_text_clean(SEXP handle, SEXP ids, SEXP opts);
void R_init_moxdom(DllInfo* dll);
}

#endif
