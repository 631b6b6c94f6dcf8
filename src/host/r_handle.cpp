// Document handles, the parse entry, status objects and the parser report.
#include "r_binding.h"

#include <cmath>
#include <cstdlib>

static SEXP document_tag() {
  static SEXP tag = nullptr;
  if (!tag) tag = Rf_install("moxdom_document");
  return tag;
}

static bool is_document_handle(SEXP handle) {
  return TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrTag(handle) == document_tag();
}

mox_doc* mox_r_doc(SEXP handle) {
  if (!is_document_handle(handle)) return nullptr;
  return static_cast<mox_doc*>(R_ExternalPtrAddr(handle));
}

SEXP mox_r_status(unsigned code, double value) {
  SEXP status = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(status)[0] = double(code);
  REAL(status)[1] = value;
  Rf_setAttrib(status, R_ClassSymbol, Rf_mkString("moxdom_status"));
  UNPROTECT(1);
  return status;
}

SEXP mox_r_utf8(const char* text) { return Rf_mkCharCE(text, CE_UTF8); }

namespace {

// Every status code, at its own index: the name R code uses for it and the words its messages
// show. The interrupt is never reported as a status, but R compares the parse result with it.
struct status_name {
  unsigned code;
  const char* key;
  const char* words;
};
constexpr status_name STATUS_NAMES[] = {
    {MOX_STATUS_OK, "ok", "success"},
    {MOX_STATUS_INPUT_TOO_LONG, "input_too_long", "input too long"},
    {MOX_STATUS_NO_MEMORY, "no_memory", "memory exhausted or budget exceeded"},
    {MOX_STATUS_TOO_DEEP, "too_deep", "element nesting too deep"},
    {MOX_STATUS_TOO_MANY_NODES, "too_many_nodes", "too many nodes"},
    {MOX_STATUS_BAD_FREE, "bad_free", "the parser released memory it was never given"},
    {MOX_STATUS_TABLE_TOO_BIG, "table_too_big", "table grid too large"},
    {MOX_STATUS_TABLE_OVERLAP, "table_overlap", "overlapping table cells"},
    {MOX_STATUS_DOC_TOO_BIG, "doc_too_big", "frozen document too large"},
    {MOX_STATUS_STRING_TOO_LONG, "string_too_long", "result longer than one R string can hold"},
    {MOX_STATUS_TIME_LIMIT, "time_limit", "time limit"},
    {MOX_STATUS_INTERRUPTED, "interrupted", "interrupted"},
    {MOX_STATUS_OUTPUT_TOO_LARGE, "output_too_large", "output too large for its input"},
};

constexpr bool codes_are_indices() {
  for (size_t i = 0; i < sizeof(STATUS_NAMES) / sizeof(STATUS_NAMES[0]); i++)
    if (STATUS_NAMES[i].code != i) return false;
  return true;
}
static_assert(codes_are_indices(), "each status sits at the index of its code");

}  // namespace

// The words of every status code in code order, named by the code's key.
extern "C" SEXP C_mox_status_names() {
  constexpr int n = int(sizeof(STATUS_NAMES) / sizeof(STATUS_NAMES[0]));
  SEXP words = PROTECT(Rf_allocVector(STRSXP, n));
  SEXP keys = PROTECT(Rf_allocVector(STRSXP, n));
  for (int i = 0; i < n; i++) {
    SET_STRING_ELT(words, i, mox_r_utf8(STATUS_NAMES[i].words));
    SET_STRING_ELT(keys, i, mox_r_utf8(STATUS_NAMES[i].key));
  }
  Rf_setAttrib(words, R_NamesSymbol, keys);
  UNPROTECT(2);
  return words;
}

// A handle's block holder hangs on its finalizer mark (see give_finalizer). Addresses are
// cleared before the free, so a block is freed exactly once whichever of release and the
// finalizers comes first.
static void free_block(SEXP holder) {
  void* block = R_ExternalPtrAddr(holder);
  if (!block) return;
  R_ClearExternalPtr(holder);
  std::free(block);
}

static SEXP block_holder_of(SEXP handle) {
  SEXP mark = R_ExternalPtrProtected(handle);
  if (TYPEOF(mark) != EXTPTRSXP) return nullptr;
  SEXP holder = R_ExternalPtrProtected(mark);
  return TYPEOF(holder) == EXTPTRSXP ? holder : nullptr;
}

// So is a document, whichever of release, a failed parse or the finalizer comes first.
static void release_handle(SEXP handle) {
  mox_doc* doc = mox_r_doc(handle);
  if (!doc) return;
  if (SEXP holder = block_holder_of(handle)) free_block(holder);
  R_ClearExternalPtr(handle);
  mox_doc_free(doc);
}

static void handle_finalizer(SEXP handle) { release_handle(handle); }

// A handle carries a finalizer only if this process gave it one. A handle restored from a
// saved session (unserialize) comes back with its tag but without the finalizer; its
// protected value, a pointer to finalizer_mark, comes back null, which is how it is told
// apart and given a finalizer before a document is attached to it.
static const int finalizer_mark = 0;

static void give_finalizer(SEXP handle) {
  SEXP mark = PROTECT(R_MakeExternalPtr(const_cast<int*>(&finalizer_mark), R_NilValue, R_NilValue));
  R_SetExternalPtrProtected(handle, mark);
  R_RegisterCFinalizerEx(handle, handle_finalizer, TRUE);
  UNPROTECT(1);
}

static bool has_finalizer(SEXP handle) {
  SEXP mark = R_ExternalPtrProtected(handle);
  return TYPEOF(mark) == EXTPTRSXP && R_ExternalPtrAddr(mark) == &finalizer_mark;
}

SEXP mox_r_doc_block_holder(SEXP handle) {
  if (!mox_r_doc(handle) || !has_finalizer(handle)) return nullptr;
  if (SEXP holder = block_holder_of(handle)) return holder;
  SEXP holder = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(holder, free_block, TRUE);
  R_SetExternalPtrProtected(R_ExternalPtrProtected(handle), holder);
  UNPROTECT(1);
  return holder;
}

extern "C" SEXP C_mox_doc_new() {
  SEXP handle = PROTECT(R_MakeExternalPtr(nullptr, document_tag(), R_NilValue));
  give_finalizer(handle);
  UNPROTECT(1);
  return handle;
}

extern "C" SEXP C_mox_doc_alive(SEXP handle) { return Rf_ScalarLogical(mox_r_doc(handle) != nullptr); }

static SEXP symbol_doc() {
  static SEXP symbol = nullptr;
  if (!symbol) symbol = Rf_install("doc");
  return symbol;
}

static SEXP node_set_class() {
  static SEXP name = nullptr;
  if (!name) {
    name = Rf_mkString("moxdom_nodes");
    MARK_NOT_MUTABLE(name);
    R_PreserveObject(name);
  }
  return name;
}

bool mox_r_read_nodes(SEXP x, mox_r_nodes* out) {
  static const int root = 0;
  if (mox_r_doc(x)) {
    *out = mox_r_nodes{x, &root, 1};
    return true;
  }
  if (TYPEOF(x) != INTSXP || !Rf_inherits(x, "moxdom_nodes")) return false;
  SEXP handle = Rf_getAttrib(x, symbol_doc());
  if (!mox_r_doc(handle)) return false;
  *out = mox_r_nodes{handle, INTEGER(x), XLENGTH(x)};
  return true;
}

SEXP mox_r_node_set(SEXP handle, SEXP fresh_ids) {
  PROTECT(fresh_ids);
  Rf_setAttrib(fresh_ids, symbol_doc(), handle);
  Rf_setAttrib(fresh_ids, R_ClassSymbol, node_set_class());
  UNPROTECT(1);
  return fresh_ids;
}

// A vector some R variable holds is copied first, as R's own attributes<- would.
extern "C" SEXP C_mox_node_set(SEXP handle, SEXP ids) {
  return mox_r_node_set(handle, MAYBE_SHARED(ids) ? Rf_shallow_duplicate(ids) : ids);
}

extern "C" SEXP C_mox_doc_release(SEXP handle) {
  release_handle(handle);
  return R_NilValue;
}

// Limits beyond the type's range mean "no limit"; negative and NaN values are rejected.
static bool limit_u64(double x, uint64_t* out) {
  if (std::isnan(x) || x < 0) return false;
  *out = x >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(x);
  return true;
}

static bool limit_u32(double x, uint32_t* out) {
  if (std::isnan(x) || x < 0) return false;
  *out = x >= 4294967295.0 ? UINT32_MAX : uint32_t(x);
  return true;
}

static bool limit_errors(double x, int32_t* out) {
  if (std::isnan(x) || x < 0) return false;
  *out = x >= 2147483647.0 ? MOX_MAX_ERRORS_UNLIMITED : int32_t(x);
  return true;
}

// The time limit is the optional sixth limit: a positive number of seconds, Inf for none.
static bool limit_seconds(SEXP limits, double* out) {
  *out = XLENGTH(limits) > 5 ? REAL(limits)[5] : R_PosInf;
  return !std::isnan(*out) && *out > 0;
}

static bool read_limits(SEXP limits, SEXP keep, SEXP fragment, SEXP fail, mox_parse_limits* out) {
  const double* l = REAL(limits);
  if (!limit_u64(l[0], &out->max_input_bytes) || !limit_u64(l[1], &out->max_memory_bytes) ||
      !limit_u32(l[2], &out->max_depth) || !limit_errors(l[3], &out->max_errors) || !limit_u64(l[4], &out->max_nodes) ||
      !limit_u64(REAL(fail)[0], &out->fail_alloc_at) || !limit_seconds(limits, &out->max_seconds))
    return false;
  out->keep_comments = Rf_asLogical(keep) == TRUE ? 1 : 0;
  out->fragment_context = INTEGER(fragment)[0];
  out->fragment_namespace = INTEGER(fragment)[1];
  return out->fragment_context >= -1 && out->fragment_context <= MOX_TAG_UNKNOWN;
}

static void check_interrupt(void*) { R_CheckUserInterrupt(); }

// Runs inside the parse: R_ToplevelExec catches the interrupt's unwinding, so the parse can
// end and release everything before the interrupt reaches R (through the R caller, which
// sees MOX_STATUS_INTERRUPTED).
static bool user_interrupted(void*) { return !R_ToplevelExec(check_interrupt, nullptr); }

extern "C" SEXP C_mox_parse(SEXP handle, SEXP input, SEXP limits, SEXP keep, SEXP fragment, SEXP fail) {
  if (!is_document_handle(handle) || R_ExternalPtrAddr(handle) != nullptr)
    Rf_error("internal error: C_mox_parse needs a fresh document pointer");
  if (TYPEOF(input) != RAWSXP || TYPEOF(limits) != REALSXP || XLENGTH(limits) < 5 || XLENGTH(limits) > 6 ||
      TYPEOF(keep) != LGLSXP || XLENGTH(keep) != 1 || TYPEOF(fragment) != INTSXP || XLENGTH(fragment) != 2 ||
      TYPEOF(fail) != REALSXP || XLENGTH(fail) != 1)
    Rf_error("internal error: bad arguments to C_mox_parse");
  mox_parse_limits parse_limits{};
  if (!read_limits(limits, keep, fragment, fail, &parse_limits))
    Rf_error("internal error: bad arguments to C_mox_parse");
  parse_limits.interrupted = user_interrupted;
  if (!has_finalizer(handle)) give_finalizer(handle);

  // Allocated before any native memory, so an R allocation error leaves nothing behind.
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 4));
  double* o = REAL(out);
  mox_doc* doc = mox_doc_new();
  if (!doc) {
    o[0] = MOX_STATUS_NO_MEMORY, o[1] = 0, o[2] = 0, o[3] = 0;
    UNPROTECT(1);
    return out;
  }
  R_SetExternalPtrAddr(handle, doc);
  mox_parse_result result{};
  const char* bytes = reinterpret_cast<const char*>(RAW(input));
  unsigned status = mox_gumbo_parse(bytes, size_t(XLENGTH(input)), &parse_limits, doc, &result);
  if (status != MOX_STATUS_OK) release_handle(handle);
  o[0] = double(status);
  o[1] = status == MOX_STATUS_TIME_LIMIT ? parse_limits.max_seconds : double(result.value);
  o[2] = double(result.allocations);
  o[3] = double(result.peak_bytes);
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_moxdom_info() {
  const char* const* patches = nullptr;
  int n_patches = mox_gumbo_patches(&patches);
  SEXP info = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  const char* fields[] = {"gumbo_version", "gumbo_patches", "parser_ok", "depth_limit_ok"};
  for (int i = 0; i < 4; i++) SET_STRING_ELT(names, i, mox_r_utf8(fields[i]));
  SEXP version = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(version, 0, mox_r_utf8(mox_gumbo_version()));
  SET_VECTOR_ELT(info, 0, version);
  SEXP patch_names = PROTECT(Rf_allocVector(STRSXP, n_patches));
  for (int i = 0; i < n_patches; i++) SET_STRING_ELT(patch_names, i, mox_r_utf8(patches[i]));
  SET_VECTOR_ELT(info, 1, patch_names);
  SET_VECTOR_ELT(info, 2, Rf_ScalarLogical(mox_gumbo_selftest()));
  SET_VECTOR_ELT(info, 3, Rf_ScalarLogical(mox_gumbo_depth_selftest()));
  Rf_setAttrib(info, R_NamesSymbol, names);
  UNPROTECT(4);
  return info;
}
