// The dump's R front end: the engine's heap buffer becomes one R string, and is released even
// when R fails while making it.
#include "r_binding.h"

#include <cstdlib>

namespace {
struct dump_text {
  char* data;
  size_t length;
};
}  // namespace

static SEXP dump_to_string(void* data) {
  const dump_text* text = static_cast<const dump_text*>(data);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, 1));
  SET_STRING_ELT(out, 0, Rf_mkCharLenCE(text->data, int(text->length), CE_UTF8));
  UNPROTECT(1);
  return out;
}

static void dump_release(void* data) {
  dump_text* text = static_cast<dump_text*>(data);
  std::free(text->data);
  text->data = nullptr;
}

extern "C" SEXP C_mox_doc_dump(SEXP handle) {
  const mox_doc* doc = mox_r_doc(handle);
  if (!doc) return R_NilValue;
  dump_text text = {nullptr, 0};
  unsigned status = mox_doc_dump(doc, MOX_STRING_MAX_BYTES, &text.data, &text.length);
  if (status == MOX_STATUS_STRING_TOO_LONG) return mox_r_status(status, double(text.length));
  if (status != MOX_STATUS_OK) return mox_r_status(status, NA_REAL);
  return R_ExecWithCleanup(dump_to_string, &text, dump_release, &text);
}
