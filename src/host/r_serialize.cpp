// HTML of nodes, outer or inner, plain or pretty: one string per id.
#include "r_binding.h"

namespace {

struct serialize_request {
  const mox_doc* doc;
  const int* ids;
  int outer;
  int pretty;
};

unsigned write_html(void* context, R_xlen_t index, mox_buf* buf, double*) {
  const serialize_request* request = static_cast<const serialize_request*>(context);
  const int id = request->ids[index];
  if (id == NA_INTEGER) return MOX_R_STRING_NA;
  return mox_serialize(request->doc, id, request->outer, request->pretty, buf);
}

}  // namespace

extern "C" SEXP C_mox_node_serialize(SEXP handle, SEXP ids, SEXP outer, SEXP pretty) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  serialize_request request = {doc, INTEGER(ids), Rf_asLogical(outer) == TRUE, Rf_asLogical(pretty) == TRUE};
  return mox_r_build_strings_every(XLENGTH(ids), write_html, &request, MOX_SERIALIZE_CHECK_EVERY);
}
