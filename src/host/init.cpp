// Registration: R reaches the routines only through their registered symbols.
#include "r_binding.h"

#include <R_ext/Rdynload.h>

// clang-format off
#define MOX_CALL(name, n) {#name, reinterpret_cast<DL_FUNC>(&name), n}

// R reads the rows up to the one whose name is null, so a new routine goes above that row;
// anything below it would never be registered. MOX_CALL builds the name string from the function's
// own identifier, so the two cannot drift apart.
static const R_CallMethodDef call_routines[] = {
    MOX_CALL(C_moxdom_info, 0),
    MOX_CALL(C_mox_doc_new, 0),
    MOX_CALL(C_mox_doc_alive, 1),
    MOX_CALL(C_mox_doc_release, 1),
    MOX_CALL(C_mox_parse, 6),
    MOX_CALL(C_mox_tag_lookup, 2),
    MOX_CALL(C_mox_doc_problems, 1),
    MOX_CALL(C_mox_doc_meta, 1),
    MOX_CALL(C_mox_doc_dump, 1),
    MOX_CALL(C_mox_node_type, 2),
    MOX_CALL(C_mox_node_name, 2),
    MOX_CALL(C_mox_node_namespace, 2),
    MOX_CALL(C_mox_node_parent, 2),
    MOX_CALL(C_mox_node_sibling, 4),
    MOX_CALL(C_mox_node_children, 4),
    MOX_CALL(C_mox_node_ancestors, 2),
    MOX_CALL(C_mox_node_attr, 4),
    MOX_CALL(C_mox_node_attrs, 2),
    MOX_CALL(C_mox_markdown, 4),
    MOX_CALL(C_mox_select, 5),
    MOX_CALL(C_mox_outermost, 2),
    MOX_CALL(C_mox_node_text, 3),
    MOX_CALL(C_mox_node_strings, 2),
    MOX_CALL(C_mox_node_serialize, 4),
    MOX_CALL(C_mox_table, 3),
    MOX_CALL(C_mox_text_clean, 3),
    // Internal: runs the frozen-document invariant checker for the tests.
    MOX_CALL(C_mox_doc_check, 1),
    {nullptr, nullptr, 0},
};
// clang-format on

extern "C" void R_init_moxdom(DllInfo* dll) {
  // Only the .Call table is given; the nulls stand for the .C, .Fortran and .External tables.
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  // Without this, a name missing from the table would still be searched for among the library's
  // exported symbols.
  R_useDynamicSymbols(dll, FALSE);
  // Makes .Call refuse a routine named by a character string, so R code has to pass the registered
  // symbol object.
  R_forceSymbols(dll, TRUE);
}
