// Cleaned reading text: one string per id under five options, within the output scope.
#include "r_binding.h"

namespace {

// Lives on the stack of C_mox_text_clean and reaches both writers as their untyped context; ids
// points into the caller's R vector, so nothing here needs freeing.
struct clean_request {
  const mox_doc* doc;
  const int* ids;
  mox_clean_options opts;
  mox_r_output_scope scope;
};

// Takes skips from its caller rather than scope.exclude, because under main the list also holds
// the boilerplate subtrees.
unsigned write_clean_root(const void* context, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  const clean_request* request = static_cast<const clean_request*>(context);
  return mox_text_clean(request->doc, root, &request->opts, buf, skips);
}

unsigned write_clean(void* context, R_xlen_t index, mox_buf* buf, double*) {
  const clean_request* request = static_cast<const clean_request*>(context);
  const int id = request->ids[index];
  // Must precede the node lookup: NA_INTEGER is the smallest int and would index before the array.
  if (id == NA_INTEGER) return MOX_R_STRING_NA;
  const uint8_t kind = request->doc->nodes[id].kind;
  if (kind == MOX_KIND_DOCTYPE || kind == MOX_KIND_COMMENT || kind == MOX_KIND_PI) return MOX_R_STRING_NA;
  return mox_r_write_scoped(&request->scope, id, "\n\n", write_clean_root, request, buf);
}

}  // namespace

extern "C" SEXP C_mox_text_clean(SEXP handle, SEXP ids, SEXP opts, SEXP main, SEXP exclude) {
  // Refuses ids outside the document, so write_clean can index nodes unchecked.
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc || TYPEOF(opts) != LGLSXP || XLENGTH(opts) != 5) return R_NilValue;
  const int* flag = LOGICAL(opts);
  // Comparing with TRUE turns an NA option off.
  clean_request request = {
      doc, INTEGER(ids), {flag[0] == TRUE, flag[1] == TRUE, flag[2] == TRUE, flag[3] == TRUE, flag[4] == TRUE}, {}};
  if (!mox_r_read_output_scope(doc, main, exclude, &request.scope)) return R_NilValue;
  return mox_r_build_strings_every(XLENGTH(ids), write_clean, &request,
                                   request.scope.main ? MOX_EXTRACT_CHECK_EVERY : MOX_WRITER_CHECK_EVERY);
}
