// Raw text of nodes: one string per id, or per id the list of separate strings beneath it.
#include "r_binding.h"

#include <cstring>

namespace {

struct text_request {
  const mox_doc* doc;
  const int* ids;
  int deep;
};

unsigned write_text(void* context, R_xlen_t index, mox_buf* buf, double*) {
  const text_request* request = static_cast<const text_request*>(context);
  const int id = request->ids[index];
  // The NA test comes first because the id indexes nodes right after it. A doctype answers NA
  // rather than an empty string.
  if (id == NA_INTEGER || request->doc->nodes[id].kind == MOX_KIND_DOCTYPE) return MOX_R_STRING_NA;
  // A failed or overfull buffer is not reported here: mox_r_build_strings_every checks buf after
  // the write.
  mox_node_text(request->doc, id, request->deep, buf);
  return MOX_STATUS_OK;
}

// The strings beneath one node, handed out in order.
struct strings_cursor {
  const mox_doc* doc;
  int32_t node;
  int32_t at;
};

// Ignores the index and moves the cursor on by one string per call, so it must not run more often
// than there are strings: one call too many would index nodes with -1.
unsigned write_next_string(void* context, R_xlen_t, mox_buf* buf, double*) {
  strings_cursor* cursor = static_cast<strings_cursor*>(context);
  cursor->at = mox_text_strings_next(cursor->doc, cursor->node, cursor->at);
  const char* text = mox_doc_str(cursor->doc, cursor->doc->nodes[cursor->at].text);
  const size_t length = std::strlen(text);
  mox_buf_reserve(buf, length);
  mox_buf_put(buf, text, length);
  return MOX_STATUS_OK;
}

// One string: a text node's own text, NA for an NA id.
unsigned write_own_text(void* context, R_xlen_t, mox_buf* buf, double*) {
  strings_cursor* cursor = static_cast<strings_cursor*>(context);
  if (cursor->node == NA_INTEGER) return MOX_R_STRING_NA;
  mox_node_text(cursor->doc, cursor->node, 0, buf);
  return MOX_STATUS_OK;
}

// A builder that fails returns a status object in place of the character vector; its class tells
// the two apart.
bool is_status(SEXP value) { return Rf_inherits(value, "moxdom_status"); }

}  // namespace

extern "C" SEXP C_mox_node_text(SEXP handle, SEXP ids, SEXP deep) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  text_request request = {doc, INTEGER(ids), Rf_asLogical(deep) == TRUE};
  return mox_r_build_strings(XLENGTH(ids), write_text, &request);
}

extern "C" SEXP C_mox_node_strings(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  const R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    strings_cursor cursor = {doc, id[i], id[i]};
    SEXP strings;
    if (id[i] == NA_INTEGER || doc->nodes[id[i]].kind == MOX_KIND_TEXT) {
      strings = mox_r_build_strings(1, write_own_text, &cursor);
    } else if (mox_text_hidden_element(doc, id[i])) {
      // A hidden element gives a zero-length vector, while an NA id gives a single NA.
      strings = Rf_allocVector(STRSXP, 0);
    } else {
      R_xlen_t count = 0;
      // The first walk only counts, so the vector gets its final length; write_next_string then
      // repeats it. With three strings the fourth step gives -1 and the count stays 3.
      for (int32_t at = mox_text_strings_next(doc, id[i], id[i]); at != -1; at = mox_text_strings_next(doc, id[i], at))
        count++;
      strings = mox_r_build_strings(count, write_next_string, &cursor);
    }
    if (is_status(strings)) {
      UNPROTECT(1);
      return strings;
    }
    // strings has no protection of its own until out holds it, so this comes before the interrupt
    // check.
    SET_VECTOR_ELT(out, i, strings);
    mox_r_check_interrupt(i);
  }
  UNPROTECT(1);
  return out;
}
