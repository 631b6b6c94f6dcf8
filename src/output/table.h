// The table grid: an HTML table laid out as a rectangular grid of slots under the row-group,
// colspan and rowspan rules. Rows come head first, bodies (and runs of rows placed directly in
// the table) next and foot last; each cell takes the first free column of its row; a rowspan
// reaches down within its row group only. Overlapping cells and grids past a slot limit are
// refused.
//
// Ownership: every array of the result comes from the allocator hook passed in and is never
// freed here (R's transient memory, or a test's arena).
#ifndef MOX_OUTPUT_TABLE_H
#define MOX_OUTPUT_TABLE_H

#include "buf.h"

#include <cstdint>

struct mox_doc;

enum : uint8_t { MOX_GROUP_HEAD = 0, MOX_GROUP_BODY = 1, MOX_GROUP_FOOT = 2 };

constexpr int32_t MOX_COLSPAN_MAX = 1000;
constexpr int32_t MOX_ROWSPAN_MAX = 65534;
// ncols must fit an R integer: a wider grid is refused as too big.
constexpr uint64_t MOX_GRID_COLUMNS_MAX = 2147483647u;

struct mox_grid {
  uint32_t nrows;
  uint32_t ncols;
  int32_t* row_node;
  uint8_t* row_group;
  uint8_t* row_all_th;  // 1 when the row has a cell and every cell is a th
  uint32_t n_cells;
  int32_t* cell_node;
  int32_t* slot;        // nrows x ncols, row-major: index into cell_node, -1 for an empty slot
  uint32_t bad_row;     // overlap: 1-based row
  uint32_t bad_cell;    // overlap: 1-based cell within the row
  double slots_needed;  // limit: the refused slot count
};

// The integer value of an attribute in no namespace ("colspan", "rowspan"): leading
// whitespace, one optional "+", then digits, read up to cap; -1 when missing or without a digit.
int32_t mox_table_span(const mox_doc* doc, int32_t id, const char* name, int32_t cap);

// Lays out the table (any node: its children are searched for rows). limit is the largest
// number of slots allowed, a number >= 0 (a negative or NaN limit refuses every cell). Returns
// 0, 2 when an allocation failed, 6 past the limit (slots_needed), 7 on overlapping cells
// (bad_row, bad_cell).
unsigned mox_table_grid(const mox_doc* doc, int32_t table, double limit, mox_buf_alloc_fn alloc, void* alloc_data,
                        mox_grid* out);

#endif
