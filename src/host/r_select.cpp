// CSS selection for R: compile, match in one of four modes under a work budget, and reduce a
// node set to its outermost nodes.
//
// The compiled selector lives in a holder (an external pointer with a finalizer) for the whole
// call, so an interrupt or an R error while matching cannot leak it; every path that returns
// normally frees it at once.
#include "r_binding.h"

#include "../select/selector.h"

#include <cstring>

namespace {

void selector_finalizer(SEXP holder) {
  mox_selector* selector = static_cast<mox_selector*>(R_ExternalPtrAddr(holder));
  if (!selector) return;
  R_ClearExternalPtr(holder);
  mox_selector_free(selector);
}

void release_selector(SEXP holder) { selector_finalizer(holder); }

void check_interrupt(void*) { R_CheckUserInterrupt(); }

SEXP compile_error_list(const mox_selector_error& error) {
  static const char* const names[] = {"error", "position", "reason"};
  SEXP list = PROTECT(mox_r_named_list(names, 3));
  SET_VECTOR_ELT(list, 0, Rf_ScalarString(mox_r_utf8(mox_sel_status_name(error.code))));
  SET_VECTOR_ELT(list, 1, Rf_ScalarReal(double(error.position)));
  SET_VECTOR_ELT(list, 2, Rf_ScalarString(mox_r_utf8(error.message ? error.message : "")));
  UNPROTECT(1);
  return list;
}

SEXP work_error_list() {
  static const char* const names[] = {"error"};
  SEXP list = PROTECT(mox_r_named_list(names, 1));
  SET_VECTOR_ELT(list, 0, Rf_ScalarString(mox_r_utf8("work")));
  UNPROTECT(1);
  return list;
}

// Node ids from the engine (-1 for none) become R's ids (NA for none), in place.
void to_r_ids(int* ids, R_xlen_t n) {
  for (R_xlen_t i = 0; i < n; i++)
    if (ids[i] < 0) ids[i] = NA_INTEGER;
}

SEXP run_mode(mox_match_ctx* ctx, int mode, SEXP ids, mox_select_pacer* pacer) {
  const int32_t* input = INTEGER(ids);
  const R_xlen_t n = XLENGTH(ids);
  if (mode == MOX_SELECT_ALL) {
    uint8_t* marks = reinterpret_cast<uint8_t*>(R_alloc(ctx->doc->n_nodes, 1));
    std::memset(marks, 0, ctx->doc->n_nodes);
    mox_select_all(ctx, input, uint64_t(n), marks, pacer);
    if (ctx->aborted) return R_NilValue;
    uint64_t count = mox_select_marked(marks, ctx->doc->n_nodes, nullptr);
    SEXP out = PROTECT(Rf_allocVector(INTSXP, R_xlen_t(count)));
    mox_select_marked(marks, ctx->doc->n_nodes, INTEGER(out));
    UNPROTECT(1);
    return out;
  }
  SEXP out = PROTECT(Rf_allocVector(mode == MOX_SELECT_MATCHES ? LGLSXP : INTSXP, n));
  int* values = mode == MOX_SELECT_MATCHES ? LOGICAL(out) : INTEGER(out);
  if (mode == MOX_SELECT_FIRST)
    mox_select_first(ctx, input, uint64_t(n), values, pacer);
  else if (mode == MOX_SELECT_CLOSEST)
    mox_select_closest(ctx, input, uint64_t(n), values, pacer);
  else
    mox_select_matches(ctx, input, uint64_t(n), values, pacer);
  to_r_ids(values, n);
  UNPROTECT(1);
  return ctx->aborted ? R_NilValue : out;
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
  mox_selector* compiled = nullptr;
  mox_selector_error error{};
  if (mox_selector_compile(text, std::strlen(text), &compiled, &error) != MOX_SEL_OK) {
    SEXP out = compile_error_list(error);
    UNPROTECT(1);
    return out;
  }
  R_SetExternalPtrAddr(holder, compiled);

  mox_match_ctx ctx{};
  ctx.doc = doc;
  ctx.selector = compiled;
  ctx.work_limit = mox_select_work_limit(Rf_asReal(limit));
  if (mox_selector_needs_positions(compiled)) {
    ctx.positions = reinterpret_cast<int32_t*>(R_alloc(doc->n_nodes, sizeof(int32_t)));
    ctx.child_counts = reinterpret_cast<int32_t*>(R_alloc(doc->n_nodes, sizeof(int32_t)));
    mox_selector_positions(doc, ctx.positions, ctx.child_counts);
    ctx.type_positions = reinterpret_cast<int32_t*>(R_alloc(doc->n_nodes, sizeof(int32_t)));
    std::memset(ctx.type_positions, 0, sizeof(int32_t) * doc->n_nodes);
  }
  mox_select_pacer pacer{0, check_interrupt, nullptr};
  SEXP out = PROTECT(run_mode(&ctx, mode_value, ids, &pacer));
  // Partial results are never returned; the selector goes at once on every normal exit.
  release_selector(holder);
  if (ctx.aborted) out = work_error_list();
  UNPROTECT(2);
  return out;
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
