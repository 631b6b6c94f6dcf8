// The Markdown converter's R front end: the links and images the converter would write inside
// some nodes, so R can decide their destinations first; then one string per node id, with the
// caller's URL overrides for those destinations, within the output scope.
#include "r_binding.h"

#include "../markdown/markdown.h"

namespace {

struct markdown_job {
  const mox_doc* doc;
  const int* ids;
  const md_url_map* urls;
  mox_r_output_scope scope;
  mox_markdown_options options;
};

unsigned write_markdown_root(const void* context, int32_t root, const mox_skip_set* skips, mox_buf* buf) {
  const markdown_job* job = static_cast<const markdown_job*>(context);
  mox_markdown_options options = job->options;
  options.skips = skips;
  return mox_markdown(job->doc, root, job->urls, buf, &options);
}

unsigned write_markdown(void* context, R_xlen_t index, mox_buf* buf, double* value) {
  const markdown_job* job = static_cast<const markdown_job*>(context);
  int id = job->ids[index];
  if (id == NA_INTEGER) return MOX_R_STRING_NA;
  uint8_t kind = job->doc->nodes[id].kind;
  if (kind != MOX_KIND_DOCUMENT && kind != MOX_KIND_ELEMENT && kind != MOX_KIND_TEXT) return MOX_R_STRING_NA;
  unsigned status = mox_r_write_scoped(&job->scope, id, "\n\n", write_markdown_root, job, buf);
  if (status == MOX_STATUS_STRING_TOO_LONG) *value = double(buf->wanted_len);
  if (status == MOX_STATUS_OUTPUT_TOO_LARGE) *value = double(mox_markdown_budget(job->doc));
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

// opts: an integer vector c(tables, drop_decorative_images), tables one of MD_TABLES_*.
extern "C" SEXP C_mox_markdown(SEXP handle, SEXP ids, SEXP url_ids, SEXP urls, SEXP opts, SEXP main, SEXP exclude) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  markdown_job job = {doc, INTEGER(ids), nullptr, {}, {}};
  if (!mox_r_read_output_scope(doc, main, exclude, &job.scope)) return R_NilValue;
  md_url_map map;
  if (!read_url_map(url_ids, urls, &map)) return R_NilValue;
  if (TYPEOF(opts) != INTSXP || XLENGTH(opts) != 2) return R_NilValue;
  const int* given = INTEGER(opts);
  if (given[0] < MD_TABLES_PIPE || given[0] > MD_TABLES_BLOCKS || (given[1] != 0 && given[1] != 1)) return R_NilValue;
  job.options.tables = uint8_t(given[0]);
  job.options.drop_decorative_images = uint8_t(given[1]);
  job.urls = &map;
  return mox_r_build_strings_every(XLENGTH(ids), write_markdown, &job,
                                   job.scope.main ? MOX_EXTRACT_CHECK_EVERY : MOX_WRITER_CHECK_EVERY);
}

// list(ids, image, urls, base): the links and images inside the nodes of ids (ascending ids,
// each once; TRUE for an image; the href or src as written) and the href of the document's
// first HTML base element that has one, or NA. NULL for a refused handle or ids.
extern "C" SEXP C_mox_markdown_links(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  // R's NA integer is INT_MIN, a negative id, which the engine reads as none.
  mox_link_list links;
  unsigned status = mox_markdown_links(doc, INTEGER(ids), uint64_t(XLENGTH(ids)), mox_r_alloc, nullptr, &links);
  if (status != MOX_STATUS_OK) return mox_r_status(status, NA_REAL);
  static const char* const names[] = {"ids", "image", "urls", "base"};
  SEXP out = PROTECT(mox_r_named_list(names, 4));
  SEXP found = Rf_allocVector(INTSXP, links.count);
  SET_VECTOR_ELT(out, 0, found);
  SEXP image = Rf_allocVector(LGLSXP, links.count);
  SET_VECTOR_ELT(out, 1, image);
  SEXP urls = Rf_allocVector(STRSXP, links.count);
  SET_VECTOR_ELT(out, 2, urls);
  for (uint32_t i = 0; i < links.count; i++) {
    INTEGER(found)[i] = links.ids[i];
    LOGICAL(image)[i] = links.is_image[i] ? TRUE : FALSE;
    SET_STRING_ELT(urls, i, mox_r_utf8(links.urls[i]));
  }
  SEXP base = Rf_allocVector(STRSXP, 1);
  SET_VECTOR_ELT(out, 3, base);
  SET_STRING_ELT(base, 0, links.base_href ? mox_r_utf8(links.base_href) : NA_STRING);
  UNPROTECT(1);
  return out;
}
