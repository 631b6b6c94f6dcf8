// The main content of a page and its metadata, and the scope every writer's front end
// honours: the main content's roots with the boilerplate inside them left out, and the
// subtrees the caller excludes.
#include "r_binding.h"

#include "../extract/extract.h"

#include <cstring>

namespace {

// Removes the last n bytes appended (a separator that nothing followed).
void drop_tail(mox_buf* buf, uint64_t n) {
  buf->wanted_len -= n;
  if (mox_buf_over_cap(buf) || buf->failed) return;
  buf->len = buf->wanted_len;
  if (buf->data) buf->data[buf->len] = '\0';
}

// Both ascending lists in one ascending list, on R's transient memory.
mox_skip_set merged(const mox_skip_set& a, const int32_t* b, uint32_t n_b) {
  if (n_b == 0) return a;
  if (a.count == 0) return mox_skip_set{b, n_b};
  const uint32_t total = a.count + n_b;
  int32_t* ids = static_cast<int32_t*>(mox_r_alloc(nullptr, size_t(total) * sizeof(int32_t)));
  uint32_t i = 0, j = 0, k = 0;
  while (i < a.count || j < n_b) ids[k++] = (j == n_b || (i < a.count && a.ids[i] <= b[j])) ? a.ids[i++] : b[j++];
  return mox_skip_set{ids, total};
}

}  // namespace

bool mox_r_read_output_scope(const mox_doc* doc, SEXP main, SEXP exclude, mox_r_output_scope* out) {
  if (TYPEOF(main) != LGLSXP || XLENGTH(main) != 1 || LOGICAL(main)[0] == NA_LOGICAL) return false;
  if (TYPEOF(exclude) != INTSXP || XLENGTH(exclude) > R_xlen_t(UINT32_MAX)) return false;
  const int* ids = INTEGER(exclude);
  const R_xlen_t count = XLENGTH(exclude);
  for (R_xlen_t i = 0; i < count; i++)
    if (ids[i] < 0 || uint32_t(ids[i]) >= doc->n_nodes || (i > 0 && ids[i] < ids[i - 1])) return false;
  *out = mox_r_output_scope{doc, LOGICAL(main)[0] == TRUE, mox_skip_set{ids, uint32_t(count)}};
  return true;
}

unsigned mox_r_write_scoped(const mox_r_output_scope* scope, int32_t id, const char* separator, mox_r_root_writer write,
                            const void* context, mox_buf* buf) {
  if (!scope->main) return write(context, id, &scope->exclude, buf);
  mox_extract_result found;
  unsigned status = mox_extract_main(scope->doc, id, nullptr, mox_r_alloc, nullptr, &found);
  if (status != MOX_STATUS_OK) return status;
  const mox_skip_set skips = merged(scope->exclude, found.skips, found.n_skips);
  const uint64_t separator_length = std::strlen(separator);
  for (uint32_t r = 0; r < found.n_roots && status == MOX_STATUS_OK; r++) {
    const uint64_t before = buf->wanted_len;
    if (before > 0) mox_buf_put(buf, separator, separator_length);
    const uint64_t after_separator = buf->wanted_len;
    status = write(context, found.roots[r], &skips, buf);
    if (before > 0 && buf->wanted_len == after_separator) drop_tail(buf, separator_length);
  }
  return status;
}

// The roots of the main content inside each node of ids, ascending and each once; NULL for a
// refused handle or ids.
extern "C" SEXP C_mox_extract_main(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  const R_xlen_t n = XLENGTH(ids);
  const int* given = INTEGER(ids);
  // Node ids found, by position: a root appears once even when several ids hold it.
  uint8_t* is_root = static_cast<uint8_t*>(mox_r_alloc(nullptr, doc->n_nodes));
  std::memset(is_root, 0, doc->n_nodes);
  uint32_t count = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    if (given[i] == NA_INTEGER) continue;
    const void* mark = vmaxget();
    mox_extract_result found;
    const unsigned status = mox_extract_main(doc, given[i], nullptr, mox_r_alloc, nullptr, &found);
    if (status != MOX_STATUS_OK) return mox_r_status(status, NA_REAL);
    for (uint32_t r = 0; r < found.n_roots; r++) {
      if (!is_root[found.roots[r]]) count++;
      is_root[found.roots[r]] = 1;
    }
    vmaxset(mark);
    mox_r_check_interrupt(i, MOX_EXTRACT_CHECK_EVERY);
  }
  SEXP out = Rf_allocVector(INTSXP, count);
  int* roots = INTEGER(out);
  for (uint32_t id = 0, k = 0; k < count; id++)
    if (is_root[id]) roots[k++] = int(id);
  return out;
}

// The page's metadata as a named character vector in the order of mox_meta_field_names, NA
// for what the page does not give; NULL for a refused handle.
extern "C" SEXP C_mox_extract_metadata(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  mox_metadata found;
  mox_extract_metadata(doc, &found);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, MOX_META_FIELDS));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, MOX_META_FIELDS));
  for (int k = 0; k < MOX_META_FIELDS; k++) {
    SET_STRING_ELT(names, k, Rf_mkChar(mox_meta_field_names[k]));
    if (found.field[k].kind == MOX_META_NONE) {
      SET_STRING_ELT(out, k, NA_STRING);
      continue;
    }
    const void* mark = vmaxget();
    mox_buf buf;
    mox_buf_init(&buf, mox_r_alloc, nullptr);
    buf.max_len = MOX_STRING_MAX_BYTES;
    if (mox_meta_text(doc, &found.field[k], &buf) != MOX_STATUS_OK || mox_buf_over_cap(&buf)) {
      vmaxset(mark);
      UNPROTECT(2);
      return mox_r_status(buf.failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_STRING_TOO_LONG, double(buf.wanted_len));
    }
    SET_STRING_ELT(out, k, Rf_mkCharLenCE(buf.data, int(buf.len), CE_UTF8));
    vmaxset(mark);
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}
