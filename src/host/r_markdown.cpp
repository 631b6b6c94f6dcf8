// The Markdown converter's R front end: one string per node id, with the caller's URL
// overrides for the destinations of links and images.
#include "r_binding.h"

#include "../markdown/markdown.h"

namespace {

struct markdown_job {
  const mox_doc* doc;
  const int* ids;
  const md_url_map* urls;
};

unsigned write_markdown(void* context, R_xlen_t index, mox_buf* buf, double* value) {
  const markdown_job* job = static_cast<const markdown_job*>(context);
  int id = job->ids[index];
  if (id == NA_INTEGER) return MOX_R_STRING_NA;
  uint8_t kind = job->doc->nodes[id].kind;
  if (kind != MOX_KIND_DOCUMENT && kind != MOX_KIND_ELEMENT && kind != MOX_KIND_TEXT) return MOX_R_STRING_NA;
  unsigned status = mox_markdown(job->doc, id, job->urls, buf);
  if (status == MOX_STATUS_STRING_TOO_LONG) *value = double(buf->wanted_len);
  return status;
}

// The override map from url_ids (ascending, non-negative, no NA) and urls of the same
// length; false when they are not that.
bool read_url_map(SEXP url_ids, SEXP urls, md_url_map* map) {
  if (TYPEOF(url_ids) != INTSXP || TYPEOF(urls) != STRSXP || XLENGTH(url_ids) != XLENGTH(urls)) return false;
  R_xlen_t count = XLENGTH(url_ids);
  const int* given = INTEGER(url_ids);
  for (R_xlen_t i = 0; i < count; i++)
    if (given[i] == NA_INTEGER || given[i] < 0 || (i > 0 && given[i] <= given[i - 1])) return false;
  uint32_t* ids = static_cast<uint32_t*>(mox_r_alloc(nullptr, size_t(count + 1) * sizeof(uint32_t)));
  const char** texts = static_cast<const char**>(mox_r_alloc(nullptr, size_t(count + 1) * sizeof(const char*)));
  for (R_xlen_t i = 0; i < count; i++) {
    ids[i] = uint32_t(given[i]);
    SEXP url = STRING_ELT(urls, i);
    texts[i] = url == NA_STRING ? nullptr : Rf_translateCharUTF8(url);
  }
  *map = md_url_map{ids, texts, uint64_t(count)};
  return true;
}

}  // namespace

extern "C" SEXP C_mox_markdown(SEXP handle, SEXP ids, SEXP url_ids, SEXP urls) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  md_url_map map;
  if (!read_url_map(url_ids, urls, &map)) return R_NilValue;
  markdown_job job = {doc, INTEGER(ids), &map};
  return mox_r_build_strings_every(XLENGTH(ids), write_markdown, &job, MOX_WRITER_CHECK_EVERY);
}
