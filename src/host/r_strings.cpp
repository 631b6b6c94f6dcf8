// Strings built by the engines become R strings here: each element is written into a buffer
// on R's transient memory, copied into an R string, and its memory handed back to R at once,
// so a long vector of results never holds more than one element's scratch memory.
#include "r_binding.h"

void* mox_r_alloc(void* /*alloc_data*/, size_t size) { return R_alloc(size, 1); }

SEXP mox_r_build_strings(R_xlen_t n, mox_r_string_writer write, void* context) {
  return mox_r_build_strings_every(n, write, context, MOX_ID_CHECK_EVERY);
}

SEXP mox_r_build_strings_every(R_xlen_t n, mox_r_string_writer write, void* context, R_xlen_t interrupt_every) {
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    const void* mark = vmaxget();
    mox_buf buf;
    mox_buf_init(&buf, mox_r_alloc, nullptr);
    buf.max_len = MOX_STRING_MAX_BYTES;
    double value = NA_REAL;
    unsigned status = write(context, i, &buf, &value);
    if (status == MOX_STATUS_OK && buf.failed) status = MOX_STATUS_NO_MEMORY;
    if (status == MOX_STATUS_OK && mox_buf_over_cap(&buf)) {
      status = MOX_STATUS_STRING_TOO_LONG;
      value = double(buf.wanted_len);
    }
    if (status == MOX_R_STRING_NA) {
      SET_STRING_ELT(out, i, NA_STRING);
    } else if (status != MOX_STATUS_OK) {
      vmaxset(mark);
      UNPROTECT(1);
      return mox_r_status(status, value);
    } else {
      SET_STRING_ELT(out, i, Rf_mkCharLenCE(buf.data, int(buf.len), CE_UTF8));
    }
    vmaxset(mark);
    mox_r_check_interrupt(i, interrupt_every);
  }
  UNPROTECT(1);
  return out;
}
