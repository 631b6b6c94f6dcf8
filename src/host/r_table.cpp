// The slot grid of one table as an R list, or the overlap or limit error as a list.
#include "r_binding.h"

#include <cmath>
#include <cstring>

namespace {

SEXP error_list(const char* error, const char* field, SEXP value, const char* second_field, SEXP second_value) {
  PROTECT(value);
  if (second_value) PROTECT(second_value);
  const char* names[] = {"error", field, second_field};
  // With no second value the third name is null, and n = 2 keeps it out of the list. The unprotect
  // count follows the same choice: value and out make 2, second_value makes 3.
  const int n = second_value ? 3 : 2;
  SEXP out = PROTECT(mox_r_named_list(names, n));
  SET_VECTOR_ELT(out, 0, Rf_mkString(error));
  SET_VECTOR_ELT(out, 1, value);
  if (second_value) SET_VECTOR_ELT(out, 2, second_value);
  UNPROTECT(second_value ? 3 : 2);
  return out;
}

// Each vector goes into out before the next allocation, so protecting out alone keeps them
// reachable.
SEXP grid_list(const mox_grid* grid) {
  static const char* const names[] = {"nrows", "ncols", "row_group", "row_all_th", "cell_node", "slot"};
  SEXP out = PROTECT(mox_r_named_list(names, 6));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(int(grid->nrows)));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(int(grid->ncols)));
  SEXP group = Rf_allocVector(INTSXP, grid->nrows);
  SET_VECTOR_ELT(out, 2, group);
  SEXP all_th = Rf_allocVector(LGLSXP, grid->nrows);
  SET_VECTOR_ELT(out, 3, all_th);
  for (uint32_t r = 0; r < grid->nrows; r++) {
    INTEGER(group)[r] = grid->row_group[r];
    LOGICAL(all_th)[r] = grid->row_all_th[r] ? TRUE : FALSE;
  }
  SEXP cells = Rf_allocVector(INTSXP, grid->n_cells);
  SET_VECTOR_ELT(out, 4, cells);
  // An empty grid skips the copy, since memcpy wants valid pointers even for zero bytes.
  if (grid->n_cells > 0) std::memcpy(INTEGER(cells), grid->cell_node, grid->n_cells * sizeof(int32_t));
  // Widened before multiplying: 70000 rows by 70000 columns is 4.9 billion slots, which a 32-bit
  // product would wrap.
  const R_xlen_t n_slots = R_xlen_t(grid->nrows) * R_xlen_t(grid->ncols);
  SEXP slots = Rf_allocVector(INTSXP, n_slots);
  SET_VECTOR_ELT(out, 5, slots);
  if (n_slots > 0) std::memcpy(INTEGER(slots), grid->slot, size_t(n_slots) * sizeof(int32_t));
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" SEXP C_mox_table(SEXP handle, SEXP id, SEXP limit) {
  const mox_doc* doc = mox_r_doc_ids(handle, id);
  if (!doc || XLENGTH(id) != 1 || INTEGER(id)[0] == NA_INTEGER) return R_NilValue;
  const double slots = Rf_asReal(limit);
  // NA and NaN both fail the first test; 0 and Inf pass on to the grid builder.
  if (std::isnan(slots) || slots < 0) return R_NilValue;
  mox_grid grid;
  // The grid's arrays come from R's transient memory, which R reclaims when the .Call returns, so
  // nothing is freed here and grid_list copies what it keeps.
  unsigned status = mox_table_grid(doc, INTEGER(id)[0], slots, mox_r_alloc, nullptr, &grid);
  switch (status) {
    case MOX_STATUS_OK: return grid_list(&grid);
    case MOX_STATUS_TABLE_OVERLAP:
      return error_list("overlap", "row", Rf_ScalarInteger(int(grid.bad_row)), "cell",
                        Rf_ScalarInteger(int(grid.bad_cell)));
    case MOX_STATUS_TABLE_TOO_BIG:
      return error_list("limit", "slots", Rf_ScalarReal(grid.slots_needed), nullptr, nullptr);
    default: return mox_r_status(status, NA_REAL);
  }
}
