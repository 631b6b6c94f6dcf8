// Reports on a document as a whole: problems, statistics, the tag lookup and the checker.
#include "r_binding.h"

// The list comes back unprotected, so a caller must protect it before its next allocation. Its
// elements start as NULL and are filled by position, which ties the order of names to the indices
// the caller uses.
SEXP mox_r_named_list(const char* const* names, int n) {
  SEXP list = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP list_names = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; i++) SET_STRING_ELT(list_names, i, mox_r_utf8(names[i]));
  Rf_setAttrib(list, R_NamesSymbol, list_names);
  UNPROTECT(2);
  return list;
}

// Any negative position means unknown and is shown as NA; 0 is kept as a real value.
static int position_or_na(int32_t position) { return position < 0 ? NA_INTEGER : position; }

extern "C" SEXP C_mox_doc_problems(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  static const char* const names[] = {"stage", "code", "line", "column", "byte_offset", "truncated"};
  SEXP out = PROTECT(mox_r_named_list(names, 6));
  R_xlen_t n = R_xlen_t(doc->n_problems);
  // Each column is stored in the protected list before the next one is allocated, so it needs no
  // PROTECT of its own. The first five columns run in parallel, with row i describing problem i,
  // while truncated is one flag for the whole document.
  SEXP stage = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, 0, stage);
  SEXP code = Rf_allocVector(STRSXP, n);
  SET_VECTOR_ELT(out, 1, code);
  SEXP line = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 2, line);
  SEXP column = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 3, column);
  SEXP offset = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(out, 4, offset);
  SET_VECTOR_ELT(out, 5, Rf_ScalarLogical(doc->problems_truncated != 0));
  for (R_xlen_t i = 0; i < n; i++) {
    const mox_problem* problem = &doc->problems[i];
    int problem_stage = mox_problem_code_stage(problem->code);
    SET_STRING_ELT(stage, i,
                   problem_stage == 0   ? mox_r_utf8("tokenizer")
                   : problem_stage == 1 ? mox_r_utf8("parser")
                                        : NA_STRING);
    // A code without a name gives NA rather than dropping the row, so the columns keep equal
    // lengths.
    const char* name = mox_problem_code_name(problem->code);
    SET_STRING_ELT(code, i, name ? mox_r_utf8(name) : NA_STRING);
    INTEGER(line)[i] = position_or_na(problem->line);
    INTEGER(column)[i] = position_or_na(problem->column);
    INTEGER(offset)[i] = position_or_na(problem->byte_offset);
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_doc_meta(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  static const char* const names[] = {
      "input_bytes", "parse_peak_bytes", "quirks_mode",  "n_problems",  "problems_truncated",
      "n_nodes",     "n_attrs",          "frozen_bytes", "is_fragment", "root"};
  static const char* const quirks[] = {"no-quirks", "quirks", "limited-quirks"};
  SEXP out = PROTECT(mox_r_named_list(names, 10));
  // Sizes and counts go out as doubles because an R integer ends at 2147483647; a size of
  // 3000000000 bytes is still exact as a double.
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(double(doc->input_bytes)));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(double(doc->parse_peak_bytes)));
  // This vector needs its own protection, since the string for it is made before it is attached to
  // the list.
  SEXP mode = PROTECT(Rf_allocVector(STRSXP, 1));
  // The range is tested before the mode is used as an index into the three names; any other value
  // gives NA.
  SET_STRING_ELT(mode, 0,
                 doc->quirks_mode >= 0 && doc->quirks_mode <= 2 ? mox_r_utf8(quirks[doc->quirks_mode]) : NA_STRING);
  SET_VECTOR_ELT(out, 2, mode);
  UNPROTECT(1);
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(double(doc->n_problems)));
  SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(doc->problems_truncated != 0));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(double(doc->n_nodes)));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(double(doc->n_attrs)));
  SET_VECTOR_ELT(out, 7, Rf_ScalarReal(double(doc->frozen_bytes)));
  SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(doc->is_fragment != 0));
  // The root is a node id, so 0 is valid and only -1 turns into NA.
  SET_VECTOR_ELT(out, 9, Rf_ScalarInteger(doc->root == -1 ? NA_INTEGER : doc->root));
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_tag_lookup(SEXP name, SEXP allow_unknown) {
  // Anything but a single non-NA string answers -1 instead of raising an R error.
  if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1 || STRING_ELT(name, 0) == NA_STRING) return Rf_ScalarInteger(-1);
  const char* text = Rf_translateCharUTF8(STRING_ELT(name, 0));
  // An NA in allow_unknown counts as FALSE.
  return Rf_ScalarInteger(mox_gumbo_tag_lookup(text, Rf_asLogical(allow_unknown) == TRUE));
}

// NULL for an invalid handle, "" for a document that holds every invariant, else the fault.
extern "C" SEXP C_mox_doc_check(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  const char* fault = mox_doc_check(doc);
  // The checker's null means no fault. It becomes an empty string because NULL already reports a
  // refused handle.
  return Rf_mkString(fault ? fault : "");
}
