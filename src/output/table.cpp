// Rows are found in three passes over the table's children (heads, then bodies and runs of
// rows placed directly in the table, then feet). Rowspans are cut at the end of their row
// group when the cell is placed, so a column's occupancy never reaches into the next group and
// needs no reset between groups: the cost is bounded by the slots, the cells and the rows.
#include "output.h"

#include <cmath>
#include <cstring>

namespace {

// Lays the cells of a table out on a rectangular grid of slots, honouring colspan and rowspan.
// mox_table_grid first gathers the row sources, then walks their rows and cells twice with
// next_row and next_cell: once to count and size the arrays, once to place each cell. A final step
// paints the placed cells into the slot array. Both walks must visit the same rows and cells,
// since the second fills arrays sized by the first. A grid over the limit or with colliding cells
// ends the work with its own status.
struct row_source {
  int32_t first_row;  // the first tr of a run of rows placed directly in the table, else -1
  int32_t group;      // a thead, tbody or tfoot element, else -1
  uint8_t kind;       // MOX_GROUP_*
  uint32_t rows;
};

bool is_row(const mox_doc* doc, int32_t id) { return mox_is_html(doc, id, "tr"); }

bool is_cell(const mox_doc* doc, int32_t id) { return mox_is_html(doc, id, "td") || mox_is_html(doc, id, "th"); }

// The next row of a source after `row` (-1: its first row); -1 when there is none.
int32_t next_row(const mox_doc* doc, const row_source& source, int32_t row) {
  // Inside a group any child that is not a tr is skipped, so rows on either side of it still
  // belong to the same source.
  if (source.group != -1) {
    int32_t at = row == -1 ? doc->nodes[source.group].first_child : doc->nodes[row].next_sibling;
    while (at != -1 && !is_row(doc, at)) at = doc->nodes[at].next_sibling;
    return at;
  }
  if (row == -1) return source.first_row;
  for (int32_t at = doc->nodes[row].next_sibling; at != -1; at = doc->nodes[at].next_sibling) {
    if (is_row(doc, at)) return at;
    // Another element ends the run, while text and comments between rows do not. collect_sources
    // splits runs by the same rule; if the two differed, rows would be visited twice or lost.
    if (doc->nodes[at].kind == MOX_KIND_ELEMENT) return -1;
  }
  return -1;
}

int32_t next_cell(const mox_doc* doc, int32_t row, int32_t cell) {
  int32_t at = cell == -1 ? doc->nodes[row].first_child : doc->nodes[cell].next_sibling;
  while (at != -1 && !is_cell(doc, at)) at = doc->nodes[at].next_sibling;
  return at;
}

// Row sources in grid order; returns how many.
uint32_t collect_sources(const mox_doc* doc, int32_t table, row_source* sources) {
  uint32_t n = 0;
  // A child matches in at most one pass and adds at most one source, so an array with one entry
  // per child is large enough.
  for (int pass = 0; pass < 3; pass++) {
    bool in_run = false;
    for (int32_t child = doc->nodes[table].first_child; child != -1; child = doc->nodes[child].next_sibling) {
      const mox_node* node = &doc->nodes[child];
      if (node->kind != MOX_KIND_ELEMENT) continue;
      const bool row = is_row(doc, child);
      if (pass == 0 && mox_is_html(doc, child, "thead")) sources[n++] = {-1, child, MOX_GROUP_HEAD, 0};
      if (pass == 1 && mox_is_html(doc, child, "tbody")) sources[n++] = {-1, child, MOX_GROUP_BODY, 0};
      if (pass == 1 && row && !in_run) sources[n++] = {child, -1, MOX_GROUP_BODY, 0};
      if (pass == 2 && mox_is_html(doc, child, "tfoot")) sources[n++] = {-1, child, MOX_GROUP_FOOT, 0};
      // Only elements reach this line, so white space between two rows keeps the run open. For tr,
      // tr, tbody, tr the middle pass yields three sources: a run of two rows, the tbody, and a
      // run of one.
      in_run = row;
    }
  }
  return n;
}

}  // namespace

int32_t mox_table_span(const mox_doc* doc, int32_t id, const char* name, int32_t cap) {
  int64_t number;
  // A value that does not parse and a negative one both become -1. Zero is kept apart because a
  // rowspan of 0 has its own meaning to the caller.
  if (!mox_html_integer(mox_attr_value(doc, id, name), cap, &number) || number < 0) return -1;
  return int32_t(number);
}

unsigned mox_table_grid(const mox_doc* doc, int32_t table, double limit, mox_buf_alloc_fn alloc, void* alloc_data,
                        mox_grid* out) {
  *out = mox_grid{};
  uint64_t n_children = 0;
  for (int32_t child = doc->nodes[table].first_child; child != -1; child = doc->nodes[child].next_sibling) n_children++;
  // The extra element keeps the request above zero bytes for a table without children; the later
  // arrays do the same.
  row_source* sources = mox_take<row_source>(alloc, alloc_data, n_children + 1);
  if (!sources) return MOX_STATUS_NO_MEMORY;
  const uint32_t n_sources = collect_sources(doc, table, sources);

  // Counting pass: rows, cells and the widest the cells could make the grid.
  uint64_t nrows = 0, n_cells = 0, span_sum = 0;
  for (uint32_t s = 0; s < n_sources; s++) {
    for (int32_t row = next_row(doc, sources[s], -1); row != -1; row = next_row(doc, sources[s], row)) {
      sources[s].rows++;
      nrows++;
      for (int32_t cell = next_cell(doc, row, -1); cell != -1; cell = next_cell(doc, row, cell)) {
        int32_t colspan = mox_table_span(doc, cell, "colspan", MOX_COLSPAN_MAX);
        // Adds up colspans as if no two cells shared a column. A cell is only pushed right by
        // columns that earlier cells cover, so no right edge can exceed this sum.
        span_sum += colspan < 1 ? 1 : uint64_t(colspan);
        n_cells++;
      }
    }
  }

  // The widest the grid may grow: no row may push it past the limit's share per row.
  uint64_t column_cap = 0;
  // A negative or NaN limit fails this test and leaves the cap at 0, so the first cell placed is
  // refused.
  if (limit >= 0) {
    // With a limit of 100 and 8 rows the share is 12.5, cut to 12 columns: 13 would need 104
    // slots.
    double share = nrows > 0 ? limit / double(nrows) : limit;
    column_cap = share >= double(MOX_GRID_COLUMNS_MAX) ? MOX_GRID_COLUMNS_MAX : uint64_t(std::floor(share));
  }
  const uint64_t columns = (span_sum < column_cap ? span_sum : column_cap) + 1;

  out->row_node = mox_take<int32_t>(alloc, alloc_data, nrows + 1);
  out->row_group = mox_take<uint8_t>(alloc, alloc_data, nrows + 1);
  out->row_all_th = mox_take<uint8_t>(alloc, alloc_data, nrows + 1);
  out->cell_node = mox_take<int32_t>(alloc, alloc_data, n_cells + 1);
  uint32_t* cell_row = mox_take<uint32_t>(alloc, alloc_data, n_cells + 1);
  uint32_t* cell_col = mox_take<uint32_t>(alloc, alloc_data, n_cells + 1);
  uint32_t* cell_rowspan = mox_take<uint32_t>(alloc, alloc_data, n_cells + 1);
  uint32_t* cell_colspan = mox_take<uint32_t>(alloc, alloc_data, n_cells + 1);
  uint32_t* free_from = mox_take<uint32_t>(alloc, alloc_data, columns);
  if (!out->row_node || !out->row_group || !out->row_all_th || !out->cell_node || !cell_row || !cell_col ||
      !cell_rowspan || !cell_colspan || !free_from)
    return MOX_STATUS_NO_MEMORY;
  // free_from holds, for each column, the first row in which it is free again. A cell in row 0
  // with a reach of 2 stores 2, so the column is taken in row 1 and open in row 2.
  std::memset(free_from, 0, size_t(columns * sizeof(uint32_t)));

  uint32_t m = 0, ncols = 0, placed = 0;
  for (uint32_t s = 0; s < n_sources; s++) {
    // The row just past this source, where every rowspan in it is cut.
    const uint32_t group_end = m + sources[s].rows;
    for (int32_t row = next_row(doc, sources[s], -1); row != -1; row = next_row(doc, sources[s], row), m++) {
      out->row_node[m] = row;
      out->row_group[m] = sources[s].kind;
      uint32_t column = 0, cells_in_row = 0, th_in_row = 0;
      for (int32_t cell = next_cell(doc, row, -1); cell != -1; cell = next_cell(doc, row, cell)) {
        cells_in_row++;
        if (mox_is_html(doc, cell, "th")) th_in_row++;
        while (column < ncols && free_from[column] > m) column++;
        // By now column has moved past the slots still held by cells from rows above.
        int32_t colspan = mox_table_span(doc, cell, "colspan", MOX_COLSPAN_MAX);
        if (colspan < 1) colspan = 1;
        const uint32_t rows_left = group_end - m;
        int32_t rowspan = mox_table_span(doc, cell, "rowspan", MOX_ROWSPAN_MAX);
        // A missing or invalid rowspan covers one row, 0 runs to the end of the group, and a
        // larger one is cut there: with 3 rows left, a rowspan of 5 reaches 3.
        const uint32_t reach = rowspan < 0                     ? 1
                               : rowspan == 0                  ? rows_left
                               : uint32_t(rowspan) < rows_left ? uint32_t(rowspan)
                                                               : rows_left;
        const uint64_t right = uint64_t(column) + uint64_t(colspan);
        // Tested before free_from is touched, so the loops below stay inside its bounds.
        if (column_cap < right || right >= columns) {
          out->slots_needed = double(nrows) * double(right);
          return MOX_STATUS_TABLE_TOO_BIG;
        }
        // Only the left edge is known to be free. If row 0 holds A and then B with rowspan 2, a
        // cell with colspan 2 in row 1 starts at column 0 and meets B in column 1; that is
        // reported as row 2, cell 1, both counted from 1.
        for (uint64_t c = column; c < right; c++) {
          if (c < ncols && free_from[c] > m) {
            out->bad_row = m + 1;
            out->bad_cell = cells_in_row;
            return MOX_STATUS_TABLE_OVERLAP;
          }
        }
        // Marked only after the whole width proved free.
        for (uint64_t c = column; c < right; c++) free_from[c] = m + reach;
        out->cell_node[placed] = cell;
        cell_row[placed] = m;
        cell_col[placed] = column;
        cell_rowspan[placed] = reach;
        cell_colspan[placed] = uint32_t(colspan);
        placed++;
        column = uint32_t(right);
        if (column > ncols) ncols = column;
      }
      // A row without cells does not count as all th.
      out->row_all_th[m] = cells_in_row > 0 && th_in_row == cells_in_row;
    }
  }

  const uint64_t n_slots = nrows * uint64_t(ncols);
  // Written as a negated comparison so that NaN fails it too; the second test still lets an empty
  // grid through when the limit is NaN.
  if (!(double(n_slots) <= limit) && !(n_slots == 0 && std::isnan(limit))) {
    out->slots_needed = double(n_slots);
    return MOX_STATUS_TABLE_TOO_BIG;
  }
  out->slot = mox_take<int32_t>(alloc, alloc_data, n_slots + 1);
  if (!out->slot) return MOX_STATUS_NO_MEMORY;
  // Slots that no cell covers, as in rows shorter than the widest, keep -1.
  for (uint64_t i = 0; i < n_slots; i++) out->slot[i] = -1;
  // Each slot gets the cell's index into cell_node, not its node id. Overlaps were refused and
  // reaches cut at their group, so no slot is written twice or past the last row.
  for (uint32_t k = 0; k < placed; k++)
    for (uint32_t r = cell_row[k]; r < cell_row[k] + cell_rowspan[k]; r++)
      for (uint32_t c = cell_col[k]; c < cell_col[k] + cell_colspan[k]; c++)
        out->slot[uint64_t(r) * ncols + c] = int32_t(k);
  // The sizes are set last, so a caller sees them filled only on success.
  out->nrows = uint32_t(nrows);
  out->ncols = ncols;
  out->n_cells = placed;
  return MOX_STATUS_OK;
}
