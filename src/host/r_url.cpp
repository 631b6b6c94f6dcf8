// URL references resolved against one base URL, as browsers resolve them.
#include "r_binding.h"

namespace {

struct resolve_request {
  SEXP refs;
  const mox_url* base;
  unsigned flags;
};

unsigned write_resolved(void* context, R_xlen_t index, mox_buf* buf, double*) {
  const resolve_request* request = static_cast<const resolve_request*>(context);
  SEXP ref = STRING_ELT(request->refs, index);
  if (ref == NA_STRING) return MOX_R_STRING_NA;
  const char* text = Rf_translateCharUTF8(ref);
  mox_url url;
  unsigned result = mox_url_parse(text, uint32_t(strlen(text)), request->base, request->flags, buf, &url);
  if (result == MOX_URL_FAILURE) return MOX_R_STRING_NA;
  return result == MOX_URL_OK ? MOX_STATUS_OK : MOX_STATUS_NO_MEMORY;
}

}  // namespace

// refs resolved against base (one string, NA for none); NA where a reference is NA or does not
// resolve. NULL when the arguments are not strings.
extern "C" SEXP C_mox_url_resolve(SEXP base, SEXP refs, SEXP drop_base_credentials) {
  if (!Rf_isString(base) || XLENGTH(base) != 1 || !Rf_isString(refs)) return R_NilValue;
  mox_url parsed_base;
  const mox_url* base_url = nullptr;
  if (STRING_ELT(base, 0) != NA_STRING) {
    const char* text = Rf_translateCharUTF8(STRING_ELT(base, 0));
    mox_buf buf;
    mox_buf_init(&buf, mox_r_alloc, nullptr);
    if (mox_url_parse(text, uint32_t(strlen(text)), nullptr, 0, &buf, &parsed_base) == MOX_URL_OK)
      base_url = &parsed_base;
  }
  resolve_request request = {refs, base_url,
                             Rf_asLogical(drop_base_credentials) == TRUE ? MOX_URL_DROP_BASE_CREDENTIALS : 0u};
  return mox_r_build_strings(XLENGTH(refs), write_resolved, &request);
}
