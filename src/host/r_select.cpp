// CSS selection for R: one selection run under a work budget, and the reduction of a node set
// to its outermost nodes.
//
// A run takes its scratch memory from malloc and parks its compiled selector where the run's
// release finds it: both are freed when the run ends, also when R unwinds it (an interrupt, or
// R failing to allocate the answer).
#include "r_binding.h"

#include "../select/selector.h"

#include <cstdlib>
#include <cstring>

namespace {

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// The document's index is built on the first selection that can use it and kept with the
// handle. Its scratch is the run's; its block from malloc is parked in the holder as soon as it
// exists, so an R error during the build leaks nothing.
struct index_source {
  const mox_doc* doc;
  SEXP holder;  // null when the handle cannot keep a block
  mox_r_scratch* scratch;
};

void* parked_block(void* holder, size_t size) {
  void* block = std::malloc(size);
  if (block) R_SetExternalPtrAddr(static_cast<SEXP>(holder), block);
  return block;
}

const mox_select_index* document_index(void* data) {
  const index_source* source = static_cast<const index_source*>(data);
  if (!source->holder) return nullptr;
  if (void* built = R_ExternalPtrAddr(source->holder)) return static_cast<const mox_select_index*>(built);
  return mox_select_index_build(source->doc, mox_r_scratch_alloc, source->scratch, parked_block, source->holder);
}

SEXP fault_list(const mox_selector_error& error) {
  static const char* const names[] = {"error", "position", "reason"};
  SEXP list = PROTECT(mox_r_named_list(names, 3));
  SET_VECTOR_ELT(list, 0, Rf_ScalarString(mox_r_utf8(mox_selector_status_name(error.code))));
  SET_VECTOR_ELT(list, 1, Rf_ScalarReal(double(error.position)));
  SET_VECTOR_ELT(list, 2, Rf_ScalarString(mox_r_utf8(error.message ? error.message : "")));
  UNPROTECT(1);
  return list;
}

SEXP work_list() {
  static const char* const names[] = {"error"};
  SEXP list = PROTECT(mox_r_named_list(names, 1));
  SET_VECTOR_ELT(list, 0, Rf_ScalarString(mox_r_utf8(mox_selector_status_name(MOX_SEL_UNKNOWN))));
  UNPROTECT(1);
  return list;
}

// Node ids from the engine (-1 for none) become a node set of handle (NA for none); MATCHES
// answers logicals (-1 for no node becomes NA).
SEXP answer_vector(int mode, const mox_select_answer& answer, SEXP handle) {
  const bool logical = mode == MOX_SELECT_MATCHES;
  const R_xlen_t n = R_xlen_t(answer.count);
  SEXP out = PROTECT(Rf_allocVector(logical ? LGLSXP : INTSXP, n));
  int* values = logical ? LOGICAL(out) : INTEGER(out);
  for (R_xlen_t i = 0; i < n; i++) values[i] = answer.values[i] < 0 ? NA_INTEGER : answer.values[i];
  if (!logical) mox_r_node_set(handle, out);
  UNPROTECT(1);
  return out;
}

// A budget as R gives it: one number, above zero (Inf for none).
bool read_work_limit(SEXP limit, double* value) {
  if ((TYPEOF(limit) != REALSXP && TYPEOF(limit) != INTSXP) || XLENGTH(limit) != 1) return false;
  if (TYPEOF(limit) == REALSXP)
    *value = REAL(limit)[0];
  else if (INTEGER(limit)[0] != NA_INTEGER)
    *value = INTEGER(limit)[0];
  else
    return false;
  return *value > 0;
}

struct select_run {
  mox_select_request request;
  SEXP handle;
  mox_selector* parked;
};

void park_selector(void* run, mox_selector* selector) { static_cast<select_run*>(run)->parked = selector; }

void release_selector(void* run) {
  select_run* select = static_cast<select_run*>(run);
  mox_selector_free(select->parked);
  select->parked = nullptr;
}

// Partial results are never returned.
SEXP run_selection(void* data, mox_r_scratch* scratch) {
  select_run* run = static_cast<select_run*>(data);
  index_source source{run->request.doc, mox_r_doc_block_holder(run->handle), scratch};
  run->request.index = document_index;
  run->request.index_data = &source;
  mox_select_answer answer;
  const unsigned status = mox_select_run(&run->request, mox_r_scratch_alloc, scratch, &answer);
  if (status == MOX_SEL_OK) return answer_vector(run->request.mode, answer, run->handle);
  if (status == MOX_SEL_UNKNOWN) return work_list();
  return fault_list(answer.error);
}

}  // namespace

// NULL when an argument is not what R's checks let through (a node set or document of a live
// document with ids of its nodes, one selector string, one budget above zero): R then says
// which. A selector fault or a spent budget comes back as a list.
extern "C" SEXP C_mox_select(SEXP x, SEXP selector, SEXP mode, SEXP limit) {
  mox_r_nodes nodes;
  double work_limit;
  if (!mox_r_read_nodes(x, &nodes) || !read_work_limit(limit, &work_limit)) return R_NilValue;
  const mox_doc* doc = mox_r_doc_id_span(nodes.handle, nodes.ids, nodes.n);
  if (!doc) return R_NilValue;
  if (TYPEOF(selector) != STRSXP || XLENGTH(selector) != 1 || STRING_ELT(selector, 0) == NA_STRING) return R_NilValue;

  select_run run{};
  const char* text = Rf_translateCharUTF8(STRING_ELT(selector, 0));
  run.request.doc = doc;
  run.request.text = text;
  run.request.length = std::strlen(text);
  run.request.mode = mox_select_mode(Rf_asInteger(mode));
  run.request.ids = nodes.ids;
  run.request.n_ids = uint64_t(nodes.n);
  run.request.work_limit = mox_select_work_limit(work_limit);
  run.request.interrupt = check_interrupt;
  run.request.park = park_selector;
  run.request.park_data = &run;
  run.handle = nodes.handle;
  return mox_r_with_scratch(run_selection, release_selector, &run);
}

// The bytes of the document's selection index, 0 while none is built.
extern "C" SEXP C_mox_select_index_bytes(SEXP handle) {
  SEXP holder = mox_r_doc_block_holder(handle);
  const void* built = holder ? R_ExternalPtrAddr(holder) : nullptr;
  return Rf_ScalarReal(built ? double(static_cast<const mox_select_index*>(built)->bytes) : 0);
}

extern "C" SEXP C_mox_outermost(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  const R_xlen_t n = XLENGTH(ids);
  int32_t* kept = n > 0 ? reinterpret_cast<int32_t*>(R_alloc(n, sizeof(int32_t))) : nullptr;
  uint64_t count = mox_select_outermost(doc, INTEGER(ids), uint64_t(n), kept);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, R_xlen_t(count)));
  if (count > 0) std::memcpy(INTEGER(out), kept, count * sizeof(int32_t));
  UNPROTECT(1);
  return out;
}
