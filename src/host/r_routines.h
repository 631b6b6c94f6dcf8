// The one list of .Call routines: it feeds both their declarations (r_binding.h) and the
// registration table (r_init.cpp), so a routine is registered exactly when it is declared, and
// a definition whose argument count differs from its entry does not compile.
//
// MOX_ROUTINE(name, number of arguments)
// clang-format off
#define MOX_ROUTINES(MOX_ROUTINE)        \
  MOX_ROUTINE(C_moxdom_info, 0)          \
  MOX_ROUTINE(C_mox_doc_new, 0)          \
  MOX_ROUTINE(C_mox_doc_alive, 1)        \
  MOX_ROUTINE(C_mox_doc_release, 1)      \
  MOX_ROUTINE(C_mox_node_set, 2)         \
  MOX_ROUTINE(C_mox_parse, 6)            \
  MOX_ROUTINE(C_mox_tag_lookup, 2)       \
  MOX_ROUTINE(C_mox_doc_problems, 1)     \
  MOX_ROUTINE(C_mox_doc_meta, 1)         \
  MOX_ROUTINE(C_mox_doc_dump, 1)         \
  MOX_ROUTINE(C_mox_node_type, 2)        \
  MOX_ROUTINE(C_mox_node_name, 2)        \
  MOX_ROUTINE(C_mox_node_namespace, 2)   \
  MOX_ROUTINE(C_mox_node_parent, 2)      \
  MOX_ROUTINE(C_mox_node_sibling, 4)     \
  MOX_ROUTINE(C_mox_node_children, 4)    \
  MOX_ROUTINE(C_mox_node_ancestors, 2)   \
  MOX_ROUTINE(C_mox_node_attr, 4)        \
  MOX_ROUTINE(C_mox_node_attrs, 2)       \
  MOX_ROUTINE(C_mox_select, 4)           \
  MOX_ROUTINE(C_mox_outermost, 2)        \
  MOX_ROUTINE(C_mox_select_index_bytes, 1) \
  MOX_ROUTINE(C_mox_node_text, 3)        \
  MOX_ROUTINE(C_mox_node_strings, 2)     \
  MOX_ROUTINE(C_mox_node_serialize, 6)   \
  MOX_ROUTINE(C_mox_table, 3)            \
  MOX_ROUTINE(C_mox_text_clean, 5)       \
  MOX_ROUTINE(C_mox_markdown, 7)         \
  MOX_ROUTINE(C_mox_extract_main, 2)     \
  MOX_ROUTINE(C_mox_extract_metadata, 1) \
  MOX_ROUTINE(C_mox_markdown_links, 2)   \
  MOX_ROUTINE(C_mox_status_names, 0)     \
  MOX_ROUTINE(C_mox_file_kinds, 2)       \
  MOX_ROUTINE(C_mox_connection_encoding, 1) \
  MOX_ROUTINE(C_mox_decode_single_byte, 3) \
  MOX_ROUTINE(C_mox_decode_utf16, 3)     \
  MOX_ROUTINE(C_mox_utf8_tally, 1)       \
  MOX_ROUTINE(C_mox_url_resolve, 3)      \
  /* Internal: runs the frozen-document invariant checker for the tests. */ \
  MOX_ROUTINE(C_mox_doc_check, 1)
// clang-format on

// The parameter list of a routine taking n SEXP arguments.
#define MOX_SEXP_PARAMS_0 void
#define MOX_SEXP_PARAMS_1 SEXP
#define MOX_SEXP_PARAMS_2 SEXP, SEXP
#define MOX_SEXP_PARAMS_3 SEXP, SEXP, SEXP
#define MOX_SEXP_PARAMS_4 SEXP, SEXP, SEXP, SEXP
#define MOX_SEXP_PARAMS_5 SEXP, SEXP, SEXP, SEXP, SEXP
#define MOX_SEXP_PARAMS_6 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define MOX_SEXP_PARAMS_7 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
