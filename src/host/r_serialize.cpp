// HTML of nodes, outer or inner, plain or pretty: one string per id, within the output scope.
#include "r_binding.h"

namespace {

struct serialize_request {
  const mox_doc* doc;
  const int* ids;
  int outer;
  int pretty;
  mox_r_output_scope scope;
};

// Called back through mox_r_write_scoped, which supplies the root and the skip set; the status
// returned here reaches the string builder through write_html.
unsigned write_html_root(const void* context, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  const serialize_request* request = static_cast<const serialize_request*>(context);
  return mox_serialize(request->doc, root, request->outer, request->pretty, buf, skips);
}

unsigned write_html(void* context, R_xlen_t index, mox_buf* buf, double*) {
  const serialize_request* request = static_cast<const serialize_request*>(context);
  const int id = request->ids[index];
  // NA_INTEGER is a large negative number, so it has to leave before the scope writer takes it for
  // a node id.
  if (id == NA_INTEGER) return MOX_R_STRING_NA;
  return mox_r_write_scoped(&request->scope, id, "\n", write_html_root, request, buf);
}

}  // namespace

extern "C" SEXP C_mox_node_serialize(SEXP handle, SEXP ids, SEXP outer, SEXP pretty, SEXP main, SEXP exclude) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  // Comparing with TRUE makes an NA flag count as FALSE. The scope starts empty and is filled by
  // the next call.
  serialize_request request = {doc, INTEGER(ids), Rf_asLogical(outer) == TRUE, Rf_asLogical(pretty) == TRUE, {}};
  if (!mox_r_read_output_scope(doc, main, exclude, &request.scope)) return R_NilValue;
  return mox_r_build_strings_every(XLENGTH(ids), write_html, &request, MOX_SERIALIZE_CHECK_EVERY);
}
