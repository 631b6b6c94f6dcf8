// Node navigation: every routine answers for a whole vector of ids at once and reads the
// frozen document only.
#include "r_binding.h"

#include <cstring>

// Every routine here passes its ids through this gate, since they index doc->nodes without another
// bounds check. One id outside the document refuses the whole vector with null. The cast also
// catches negatives: -1 becomes 4294967295, which is not below n_nodes. NA_INTEGER is let through
// on purpose, so a caller must test for it before using an id as an index.
mox_doc* mox_r_doc_id_span(SEXP handle, const int* ids, R_xlen_t n) {
  mox_doc* doc = mox_r_doc(handle);
  if (!doc) return nullptr;
  for (R_xlen_t i = 0; i < n; i++)
    if (ids[i] != NA_INTEGER && uint32_t(ids[i]) >= doc->n_nodes) return nullptr;
  return doc;
}

// The type is tested before INTEGER() is called, because INTEGER() raises an R error on a vector
// of another type. A double vector therefore yields null here, and the routines turn that into
// NULL.
mox_doc* mox_r_doc_ids(SEXP handle, SEXP ids) {
  if (TYPEOF(ids) != INTSXP) return nullptr;
  return mox_r_doc_id_span(handle, INTEGER(ids), XLENGTH(ids));
}

// Comparing with TRUE makes NA count as off; NA_LOGICAL is non-zero, so a plain truth test would
// read it as on.
static bool flag_on(SEXP flag) { return Rf_asLogical(flag) == TRUE; }

// A document node is named after how the tree was made, so the answer depends on the document as
// well as the kind. Null for any other kind becomes NA in strings_per_id.
static const char* kind_name(const mox_doc* doc, uint8_t kind) {
  switch (kind) {
    case MOX_KIND_DOCUMENT: return doc->is_fragment ? "fragment" : "document";
    case MOX_KIND_DOCTYPE: return "doctype";
    case MOX_KIND_ELEMENT: return "element";
    case MOX_KIND_TEXT: return "text";
    case MOX_KIND_COMMENT: return "comment";
    case MOX_KIND_PI: return "processing_instruction";
    default: return nullptr;
  }
}

static const char* namespace_uri(uint8_t ns) {
  switch (ns) {
    case MOX_NS_HTML: return "http://www.w3.org/1999/xhtml";
    case MOX_NS_SVG: return "http://www.w3.org/2000/svg";
    case MOX_NS_MATHML: return "http://www.w3.org/1998/Math/MathML";
    default: return nullptr;
  }
}

// One string per id: the per-id rule gives a C string or null (NA).
template <typename Rule>
static SEXP strings_per_id(SEXP ids, Rule rule) {
  R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    // NA is caught before the rule runs, because the rules index the node array directly.
    const char* text = id[i] == NA_INTEGER ? nullptr : rule(id[i]);
    SET_STRING_ELT(out, i, text ? mox_r_utf8(text) : NA_STRING);
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_node_type(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  return strings_per_id(ids, [doc](int id) { return kind_name(doc, doc->nodes[id].kind); });
}

extern "C" SEXP C_mox_node_name(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  return strings_per_id(ids, [doc](int id) -> const char* {
    const mox_node* node = &doc->nodes[id];
    // Other kinds give NA, and their name field is never read.
    bool named = node->kind == MOX_KIND_DOCTYPE || node->kind == MOX_KIND_ELEMENT;
    return named ? mox_doc_str(doc, node->name) : nullptr;
  });
}

extern "C" SEXP C_mox_node_namespace(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  return strings_per_id(ids, [doc](int id) -> const char* {
    const mox_node* node = &doc->nodes[id];
    // The namespace is read for elements only; a text or comment node gives NA.
    return node->kind == MOX_KIND_ELEMENT ? namespace_uri(node->ns) : nullptr;
  });
}

// One integer per id: the per-id rule gives a node id or -1 (NA).
template <typename Rule>
static SEXP ids_per_id(SEXP ids, Rule rule) {
  R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, n));
  int* o = INTEGER(out);
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    int32_t found = id[i] == NA_INTEGER ? -1 : rule(id[i]);
    // Node ids start at 0, so any negative result can stand for "no such node".
    o[i] = found < 0 ? NA_INTEGER : found;
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_node_parent(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  return ids_per_id(ids, [doc](int id) { return doc->nodes[id].parent; });
}

extern "C" SEXP C_mox_node_sibling(SEXP handle, SEXP ids, SEXP following, SEXP elements_only) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  const bool next = flag_on(following);
  const bool elements = flag_on(elements_only);
  return ids_per_id(ids, [doc, next, elements](int id) {
    int32_t sibling = id;
    // The step comes before the test, so a node is never its own sibling. The test for -1 comes
    // first in the condition because -1 must not be used as an index. With siblings element 5,
    // text 6, element 7, the following sibling of 5 is 6, or 7 when only elements count.
    do {
      const mox_node* node = &doc->nodes[sibling];
      sibling = next ? node->next_sibling : node->prev_sibling;
    } while (sibling != -1 && elements && doc->nodes[sibling].kind != MOX_KIND_ELEMENT);
    return sibling;
  });
}

// A flat result over all ids: the visitor calls emit for each result id of one input id. It
// runs twice, once counting and once filling, so the vector is allocated once at its size.
template <typename Visit>
static SEXP flat_ids(SEXP ids, Visit visit) {
  // Both passes must emit the same number of ids, or the filling pass would write past the vector;
  // visitors that depend only on the frozen document keep this rule. NA ids add nothing and
  // repeated ids add their results again, so positions do not line up with the input: c(3, NA, 3)
  // gives four entries when node 3 has two children.
  R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    if (id[i] != NA_INTEGER) visit(id[i], [&total](int32_t) { total++; });
  }
  SEXP out = PROTECT(Rf_allocVector(INTSXP, total));
  int* o = INTEGER(out);
  R_xlen_t k = 0;
  for (R_xlen_t i = 0; i < n; i++)
    if (id[i] != NA_INTEGER) visit(id[i], [o, &k](int32_t found) { o[k++] = found; });
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_node_children(SEXP handle, SEXP ids, SEXP elements_only, SEXP template_only) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  const bool elements = flag_on(elements_only);
  const bool templates = flag_on(template_only);
  // The emit parameter is auto because flat_ids passes two different lambda types, the counter and
  // the filler.
  return flat_ids(ids, [doc, elements, templates](int32_t id, auto emit) {
    // With template_only set, a node without the template flag contributes no children at all.
    if (templates && !(doc->nodes[id].flags & MOX_NODE_TEMPLATE)) return;
    for (int32_t c = doc->nodes[id].first_child; c != -1; c = doc->nodes[c].next_sibling)
      if (!elements || doc->nodes[c].kind == MOX_KIND_ELEMENT) emit(c);
  });
}

extern "C" SEXP C_mox_node_ancestors(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  // Nearest first; the root, node 0, is never part of the chain.
  return flat_ids(ids, [doc](int32_t id, auto emit) {
    // Testing a > 0 ends the walk both at the root and at a missing parent (-1). A chain 9, 4, 1,
    // 0 gives 4 and 1 for node 9.
    for (int32_t a = doc->nodes[id].parent; a > 0; a = doc->nodes[a].parent) emit(a);
  });
}

extern "C" SEXP C_mox_node_attr(SEXP handle, SEXP ids, SEXP name, SEXP default_value) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  // Reading the first element of a vector that has none would read past its end.
  if (TYPEOF(name) != STRSXP || XLENGTH(name) < 1 || STRING_ELT(name, 0) == NA_STRING ||
      TYPEOF(default_value) != STRSXP || XLENGTH(default_value) < 1)
    Rf_error("internal error: bad arguments to C_mox_node_attr");
  uint8_t wanted_ns;
  // The name is split once, before the loop, so that each lookup compares the namespace and the
  // local name separately.
  const char* wanted = mox_attr_split_prefix(Rf_translateCharUTF8(STRING_ELT(name, 0)), &wanted_ns);
  // No PROTECT is needed: the string belongs to default_value, which R keeps alive for the length
  // of the call.
  SEXP fallback = STRING_ELT(default_value, 0);
  R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    if (id[i] == NA_INTEGER) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    const mox_node* node = &doc->nodes[id[i]];
    // The default covers both an element without the attribute and a node that is not an element.
    // An attribute that is present but empty still replaces it, as the test is on the pointer and
    // not on the text.
    SEXP value = fallback;
    if (node->kind == MOX_KIND_ELEMENT) {
      const mox_attr* attr = mox_attr_find(doc, id[i], wanted_ns, wanted);
      if (attr) value = mox_r_utf8(mox_doc_str(doc, attr->value));
    }
    SET_STRING_ELT(out, i, value);
  }
  UNPROTECT(1);
  return out;
}

extern "C" SEXP C_mox_node_attrs(SEXP handle, SEXP ids) {
  const mox_doc* doc = mox_r_doc_ids(handle, ids);
  if (!doc) return R_NilValue;
  R_xlen_t n = XLENGTH(ids);
  const int* id = INTEGER(ids);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
  for (R_xlen_t i = 0; i < n; i++) {
    mox_r_check_interrupt(i);
    if (id[i] == NA_INTEGER) {
      SET_VECTOR_ELT(out, i, Rf_ScalarString(NA_STRING));
      continue;
    }
    const mox_node* node = &doc->nodes[id[i]];
    // A node that is not an element gets an empty character vector, which keeps it distinct from
    // the single NA of an NA id.
    R_xlen_t count = node->kind == MOX_KIND_ELEMENT ? R_xlen_t(node->attr_count) : 0;
    SEXP values = PROTECT(Rf_allocVector(STRSXP, count));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
    // R_alloc memory otherwise lasts until the call returns. Resetting the mark after each node
    // keeps the name buffers from piling up over a long id vector.
    const void* scratch = vmaxget();
    for (R_xlen_t k = 0; k < count; k++) {
      const mox_attr* attr = &doc->attrs[node->attr_first + k];
      const char* prefix = mox_attr_prefix_name(attr->ns);
      const char* local = mox_doc_str(doc, attr->name);
      size_t lp = std::strlen(prefix), ll = std::strlen(local);
      // The two extra bytes are for the colon and the closing NUL: a prefix of 5 and a local name
      // of 4 characters need 11 bytes.
      char* full = R_alloc(lp + ll + 2, 1);
      std::memcpy(full, prefix, lp);
      if (lp > 0) full[lp++] = ':';
      // Length ll + 1 copies the NUL too. When there is a prefix, lp has already moved past the
      // colon.
      std::memcpy(full + lp, local, ll + 1);
      SET_STRING_ELT(names, k, mox_r_utf8(full));
      SET_STRING_ELT(values, k, mox_r_utf8(mox_doc_str(doc, attr->value)));
    }
    vmaxset(scratch);
    Rf_setAttrib(values, R_NamesSymbol, names);
    SET_VECTOR_ELT(out, i, values);
    // Both vectors can be released here, since values now hangs from out and names from values.
    UNPROTECT(2);
  }
  UNPROTECT(1);
  return out;
}
