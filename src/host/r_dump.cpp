// The dump's R front end: one string, built on R's transient memory like every other result.
#include "r_binding.h"

namespace {

unsigned write_dump(void* context, R_xlen_t, mox_buf* buf, double*) {
  return mox_doc_dump(static_cast<const mox_doc*>(context), buf);
}

}  // namespace

extern "C" SEXP C_mox_doc_dump(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  return mox_r_build_strings(1, write_dump, const_cast<mox_doc*>(doc));
}
