// CSS selection for R: one selection run under a work budget, and the reduction of a node set
// to its outermost nodes.
//
// While the run may unwind (an interrupt, R's allocator), the compiled selector is parked in a
// holder (an external pointer with a finalizer); the run takes it back and frees it on every
// exit it reaches itself. Everything else it needs comes from R's transient memory.
#include "r_binding.h"

#include "../select/selector.h"

#include <cstdlib>
#include <cstring>

namespace {

void selector_finalizer(SEXP holder) {
  mox_selector* selector = static_cast<mox_selector*>(R_ExternalPtrAddr(holder));
  if (!selector) return;
  R_ClearExternalPtr(holder);
  mox_selector_free(selector);
}

void park_selector(void* holder, mox_selector* selector) {
  if (selector)
    R_SetExternalPtrAddr(static_cast<SEXP>(holder), selector);
  else
    R_ClearExternalPtr(static_cast<SEXP>(holder));
}

void check_interrupt(void*) { R_CheckUserInterrupt(); }

// The document's index is built on the first selection that can use it and kept with the
// handle. Its scratch comes from R's transient memory, all taken before the block from malloc,
// which is parked in the holder as soon as it exists: an R error during the build leaks nothing.
struct index_source {
  const mox_doc* doc;
  SEXP holder;  // null when the handle cannot keep a block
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
  return mox_select_index_build(source->doc, mox_r_alloc, nullptr, parked_block, source->holder);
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

// Node ids from the engine (-1 for none) become R's ids (NA for none); MATCHES answers
// logicals (-1 for no node becomes NA).
SEXP answer_vector(int mode, const mox_select_answer& answer) {
  const bool logical = mode == MOX_SELECT_MATCHES;
  const R_xlen_t n = R_xlen_t(answer.count);
  SEXP out = PROTECT(Rf_allocVector(logical ? LGLSXP : INTSXP, n));
  int* values = logical ? LOGICAL(out) : INTEGER(out);
  for (R_xlen_t i = 0; i < n; i++) values[i] = answer.values[i] < 0 ? NA_INTEGER : answer.values[i];
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP C_mox_select(SEXP handle, SEXP ids, SEXP selector, SEXP mode, SEXP limit) {
  const int mode_value = mox_select_mode(Rf_asInteger(mode));
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  // Only a real string is a selector: the first element of an empty vector does not exist,
  // and NA is no text at all.
  if (TYPEOF(selector) != STRSXP || XLENGTH(selector) < 1 || STRING_ELT(selector, 0) == NA_STRING) return R_NilValue;

  SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(holder, selector_finalizer, TRUE);
  const char* text = Rf_translateCharUTF8(STRING_ELT(selector, 0));
  mox_select_request request{};
  request.doc = doc;
  request.text = text;
  request.length = std::strlen(text);
  request.mode = mode_value;
  request.ids = INTEGER(ids);
  request.n_ids = uint64_t(XLENGTH(ids));
  request.work_limit = mox_select_work_limit(Rf_asReal(limit));
  request.interrupt = check_interrupt;
  request.park = park_selector;
  request.park_data = holder;
  index_source source{doc, mox_r_doc_block_holder(handle)};
  request.index = document_index;
  request.index_data = &source;
  mox_select_answer answer;
  // Partial results are never returned.
  const unsigned status = mox_select_run(&request, mox_r_alloc, nullptr, &answer);
  SEXP out = status == MOX_SEL_OK        ? answer_vector(mode_value, answer)
             : status == MOX_SEL_UNKNOWN ? work_list()
                                         : fault_list(answer.error);
  UNPROTECT(1);
  return out;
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
