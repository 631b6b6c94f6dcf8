// Pipe tables. With tables = "pipe" (the default) every table that has a row with a cell and
// some text or an image becomes one: blocks inside a cell are flattened onto its line with
// "<br>" between them, a nested table to its words, and a cell spanning columns or rows is
// followed or continued by empty cells. Otherwise a table becomes one only when its shape
// allows: every cell spans one row and one column and no block sits inside; a table that does
// not qualify is not forced, its rows become paragraphs. Rows come head first, body next, foot
// last, and the first row written is the header.
#include "md_state.h"

#include "../output/escape.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr char ROW_START[] = "|";
constexpr char CELL_START[] = " ";
constexpr char CELL_END[] = " |";
constexpr char MISSING_CELL[] = "  |";
constexpr char DELIMITER_CELL[] = " --- |";

bool is_html_cell(const mox_doc* doc, int32_t node) {
  return mox_is_html(doc, node, "td") || mox_is_html(doc, node, "th");
}

int md_section_rank(const mox_doc* doc, int32_t node) {
  if (mox_is_html(doc, node, "tfoot")) return 2;
  if (mox_is_html(doc, node, "tbody") || mox_is_html(doc, node, "tr")) return 1;
  return 0;
}

// The columns a cell spans and the rows it reaches down, within the limits of HTML.
constexpr int32_t LARGEST_COLSPAN = 1000;
constexpr int32_t LARGEST_ROWSPAN = 65534;

int32_t cell_span(const mox_doc* doc, int32_t cell, const char* name, int32_t largest) {
  int32_t span = md_parse_int(mox_attr_value(doc, cell, name), 1);
  return span < 1 ? 1 : span > largest ? largest : span;
}

uint32_t* carry_at(md_state* state) { return reinterpret_cast<uint32_t*>(state->table.carry.data); }

// Whether an HTML element of the given kind inside the table leaves it a pipe table; a row
// raises *columns to its count of cells.
bool pipe_allows(const mox_doc* doc, int32_t id, md_kind kind, int32_t first_element, uint32_t* columns) {
  switch (kind) {
    case MD_BLOCK:
    case MD_HEADING:
    case MD_QUOTE:
    case MD_LIST:
    case MD_ITEM:
    case MD_CODE_BLOCK:
    case MD_RULE:
    case MD_TABLE: return false;
    default: break;
  }
  if (kind == MD_CAPTION && id != first_element) return false;
  if (kind == MD_CELL) {
    const char* colspan = mox_attr_value(doc, id, "colspan");
    int32_t span = md_parse_int(colspan, 1);
    if ((colspan && span != 1 && span != 0) || md_parse_int(mox_attr_value(doc, id, "rowspan"), 1) != 1) return false;
  }
  if (mox_is_html(doc, id, "tr")) {
    uint32_t cells = 0;
    for (int32_t child = doc->nodes[id].first_child; child != -1; child = doc->nodes[child].next_sibling)
      if (is_html_cell(doc, child)) cells++;
    if (cells > *columns) *columns = cells;
  }
  return true;
}

// The number of columns of the table as every table a pipe table, spans counted, or 0 when it
// has no cell, no text or image, or more than MD_MAX_PIPE_COLUMNS columns. Rows of tables
// nested in it are not its own.
uint32_t every_table_columns(md_state* state, int32_t table) {
  const mox_doc* doc = state->doc;
  mox_buf* carry = &state->table.carry;
  carry->len = 0;
  bool content = false;
  uint32_t columns = 0;
  int32_t last = doc->nodes[table].subtree_end;
  for (int32_t id = table + 1; id <= last;) {
    const mox_node* record = &doc->nodes[id];
    md_kind kind = MD_INLINE;
    if (record->kind == MOX_KIND_TEXT) {
      content = content || md_text_has_content(mox_doc_str(doc, record->text));
    } else if (record->kind == MOX_KIND_ELEMENT) {
      kind = md_classify(doc, id);
      content = content || kind == MD_IMAGE;
      if (mox_is_html(doc, id, "tr")) {
        uint32_t column = 0;
        for (int32_t cell = record->first_child; cell != -1; cell = doc->nodes[cell].next_sibling) {
          if (!is_html_cell(doc, cell)) continue;
          uint32_t* spans = reinterpret_cast<uint32_t*>(carry->data);
          while (column < carry->len / sizeof(uint32_t) && spans[column] > 0) spans[column++]--;
          uint32_t colspan = uint32_t(cell_span(doc, cell, "colspan", LARGEST_COLSPAN));
          uint32_t rows_below = uint32_t(cell_span(doc, cell, "rowspan", LARGEST_ROWSPAN) - 1);
          if (column + colspan > MD_MAX_PIPE_COLUMNS) return 0;
          uint32_t zero = 0;
          while (carry->len / sizeof(uint32_t) < column + colspan) mox_buf_put(carry, &zero, sizeof zero);
          if (carry->failed) {
            md_fail(state);
            return 0;
          }
          spans = reinterpret_cast<uint32_t*>(carry->data);
          for (uint32_t i = 0; i < colspan; i++) spans[column + i] = rows_below;
          column += colspan;
        }
        uint32_t* spans = reinterpret_cast<uint32_t*>(carry->data);
        for (uint32_t at = column; at < carry->len / sizeof(uint32_t); at++)
          if (spans[at] > 0) {
            spans[at]--;
            column = at + 1;
          }
        if (column > columns) columns = column;
      }
    }
    id = mox_scan_next(doc, id, kind == MD_SKIP || kind == MD_TABLE);
  }
  return content ? columns : 0;
}

// The number of columns when the table can be a pipe table as its shape allows, else 0.
uint32_t pipe_columns(const mox_doc* doc, int32_t table) {
  int32_t first_element = -1;
  for (int32_t child = doc->nodes[table].first_child; child != -1; child = doc->nodes[child].next_sibling)
    if (doc->nodes[child].kind == MOX_KIND_ELEMENT) {
      first_element = child;
      break;
    }
  bool content = false;
  uint32_t columns = 0;
  int32_t last = doc->nodes[table].subtree_end;
  for (int32_t id = table + 1; id <= last;) {
    const mox_node* record = &doc->nodes[id];
    md_kind kind = MD_INLINE;
    if (record->kind == MOX_KIND_TEXT) {
      for (const char* at = mox_doc_str(doc, record->text); *at && !content; at++)
        content = !mox_is_space(static_cast<unsigned char>(*at));
    } else if (record->kind == MOX_KIND_ELEMENT) {
      kind = md_classify(doc, id);
      if (kind == MD_IMAGE) content = true;
      // Foreign elements are passed into with no test.
      if (kind != MD_SKIP && record->ns == MOX_NS_HTML && !pipe_allows(doc, id, kind, first_element, &columns))
        return 0;
    }
    id = mox_scan_next(doc, id, kind == MD_SKIP);
  }
  return content ? columns : 0;
}

// ---- tables = "html": a table without a pipe form as minimal HTML ----

// The elements of a table's structure, written as tags; everything else gives its text only.
const char* const html_table_names[] = {"caption", "table", "tbody", "td", "tfoot", "th", "thead", "tr"};
constexpr mox_name_list html_table_list = mox_names(html_table_names);

struct html_cell_text {
  bool has_text;  // the current cell or caption has text written
  bool owe_space;
  bool owe_break;
};

void html_words(md_state* state, html_cell_text* cell, const char* text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at) {
    if (mox_is_space(*at)) {
      cell->owe_space = true;
      at++;
      continue;
    }
    const unsigned char* word = at;
    while (*at && !mox_is_space(*at)) at++;
    if (cell->has_text && cell->owe_break)
      md_write_str(state, MD_CELL_BREAK);
    else if (cell->has_text && cell->owe_space)
      md_write_byte(state, ' ');
    cell->owe_space = cell->owe_break = false;
    cell->has_text = true;
    mox_escape_put(state->out, reinterpret_cast<const char*>(word), uint64_t(at - word), MOX_ESCAPE_TEXT);
  }
}

void html_tag(md_state* state, int32_t node, const char* name, bool closing) {
  bool row_level = std::strcmp(name, "td") != 0 && std::strcmp(name, "th") != 0;
  // Rows, groups and captions start lines of their own, so the block never holds a blank line
  // and every line inside a quote or an item gets its prefix.
  if (row_level && !(closing && std::strcmp(name, "caption") == 0)) {
    md_write_byte(state, '\n');
    md_put_prefix(state, 0);
  }
  md_write_str(state, closing ? "</" : "<");
  md_write_str(state, name);
  if (!closing && !row_level) {
    for (const char* span : {"colspan", "rowspan"}) {
      int32_t value = md_parse_int(mox_attr_value(state->doc, node, span), 1);
      if (value == 1) continue;
      char attribute[32];
      std::snprintf(attribute, sizeof attribute, " %s=\"%d\"", span, int(value < 0 ? 1 : value));
      md_write_str(state, attribute);
    }
  }
  md_write_byte(state, '>');
}

void write_html_table(md_state* state, int32_t table) {
  const mox_doc* doc = state->doc;
  md_want_blank(state);
  md_begin_inline(state, 0);
  html_cell_text cell{};
  mox_walk walk;
  mox_walk_start(&walk, doc, table);
  while (md_out_ok(state) && mox_walk_next(&walk)) {
    int32_t node = walk.node;
    const mox_node* record = &doc->nodes[node];
    bool exit = walk.event == MOX_WALK_EXIT;
    if (record->kind == MOX_KIND_TEXT) {
      if (!exit) html_words(state, &cell, mox_doc_str(doc, record->text));
      continue;
    }
    if (record->kind != MOX_KIND_ELEMENT || (node == table && exit)) continue;
    const char* name = mox_html_name(doc, node);
    if (name && mox_name_in(html_table_list, name)) {
      if (node == table)
        md_write_str(state, "<table>");  // where the line already is: it starts the block
      else
        html_tag(state, node, name, exit);
      cell = html_cell_text{};
      continue;
    }
    md_kind kind = md_classify(doc, node);
    if (kind == MD_SKIP || kind == MD_IMAGE) {
      if (exit) continue;
      mox_walk_skip_children(&walk);
      const char* alt = kind == MD_IMAGE ? mox_attr_value(doc, node, "alt") : nullptr;
      if (alt) html_words(state, &cell, alt);
    } else if (kind != MD_INLINE && kind != MD_EM && kind != MD_STRONG && kind != MD_LINK && kind != MD_CODE) {
      cell.owe_break = true;
    }
  }
  md_write_byte(state, '\n');
  md_put_prefix(state, 0);
  md_write_str(state, "</table>");
  md_want_blank(state);
}

}  // namespace

int32_t md_table_next(const mox_doc* doc, int32_t table, int32_t prev) {
  int rank = prev == -1 ? 0 : md_section_rank(doc, prev);
  int32_t at = prev == -1 ? doc->nodes[table].first_child : doc->nodes[prev].next_sibling;
  for (;;) {
    for (; at != -1; at = doc->nodes[at].next_sibling)
      if (md_section_rank(doc, at) == rank) return at;
    if (rank == 2) return -1;
    rank++;
    at = doc->nodes[table].first_child;
  }
}

int md_open_table(md_state* state, int32_t node) {
  md_want_blank(state);
  uint32_t columns = 0;
  if (state->table.frame < 0)
    columns =
        state->options.tables == MD_TABLES_PIPE ? every_table_columns(state, node) : pipe_columns(state->doc, node);
  if (columns == 0 && state->table.frame < 0 && state->options.tables == MD_TABLES_HTML &&
      every_table_columns(state, node) > 0) {
    write_html_table(state, node);
    return 0;
  }
  int32_t index = md_push(state, node, MD_TABLE, MD_MARK_NONE, 0);
  if (index < 0) return 0;
  if (columns > 0) {
    // Spans carried down start from none: the count above left its own.
    mox_buf* carry = &state->table.carry;
    carry->len = 0;
    uint32_t zero = 0;
    for (uint32_t i = 0; i < columns; i++) mox_buf_put(carry, &zero, sizeof zero);
    if (carry->failed) {
      md_fail(state);
      return 0;
    }
    md_frame_at(state, index)->saved_table_frame = state->table.frame;
    state->table.columns = columns;
    state->table.rows_done = 0;
    state->table.frame = index;
  }
  return 1;
}

void md_close_table(md_state* state, const md_frame* frame) {
  if (state->table.frame == int32_t(md_frame_count(state))) state->table.frame = frame->saved_table_frame;
  md_want_blank(state);
}

int md_open_row_group(md_state* state, int32_t node) {
  return md_push(state, node, MD_ROW_GROUP, MD_MARK_NONE, 0) >= 0;
}

int md_open_row(md_state* state, int32_t node) {
  if (state->table.frame < 0) return md_open_block(state, node);
  if (state->table.rows_done == 0)
    md_want_blank(state);
  else
    md_want_line(state);
  md_begin_inline(state, 0);
  md_write_str(state, ROW_START);
  state->table.cells_done = 0;
  return md_push(state, node, MD_ROW, MD_MARK_NONE, 0) >= 0;
}

void md_close_row(md_state* state, const md_frame*) {
  md_table* table = &state->table;
  // Columns that cells above still span, up to the last of them, get empty cells.
  uint32_t* spans = carry_at(state);
  uint32_t covered_to = table->cells_done;
  for (uint32_t at = table->cells_done; at < table->columns; at++)
    if (spans[at] > 0) {
      spans[at]--;
      covered_to = at + 1;
    }
  for (; table->cells_done < covered_to; table->cells_done++) md_write_str(state, MISSING_CELL);
  // Only the header row must have every column: later rows may be short.
  if (table->rows_done == 0) {
    for (; table->cells_done < table->columns; table->cells_done++) md_write_str(state, MISSING_CELL);
    md_write_byte(state, '\n');
    md_put_prefix(state, 0);
    md_write_str(state, ROW_START);
    for (uint32_t i = 0; i < table->columns; i++) md_write_str(state, DELIMITER_CELL);
  }
  table->rows_done++;
  md_want_line(state);
}

int md_open_cell(md_state* state, int32_t node) {
  if (state->table.frame < 0) {
    md_want_space(state);
    return md_push(state, node, MD_CELL, MD_MARK_NONE, 0) >= 0;
  }
  // Columns that cells above still span come first, as empty cells.
  uint32_t* spans = carry_at(state);
  md_table* table = &state->table;
  while (table->cells_done < table->columns && spans[table->cells_done] > 0) {
    spans[table->cells_done++]--;
    md_write_str(state, MISSING_CELL);
  }
  md_write_str(state, CELL_START);
  int32_t index = md_push(state, node, MD_CELL, MD_MARK_NONE, 0);
  if (index < 0) return 0;
  md_enter_one_line(state, index);
  state->table.in_cell = 1;
  md_begin_cell_text(state);
  return 1;
}

void md_close_cell(md_state* state, const md_frame* frame) {
  if (!frame->entered_inline) {
    md_want_space(state);
    return;
  }
  // No emphasis or link runs past the cell's end.
  md_suspend_markers(state);
  md_table* table = &state->table;
  table->in_cell = 0;
  md_end_cell_text(state, CELL_END);
  // A spanning cell is followed by empty cells for its other columns, and leaves its rows
  // below to be filled so.
  const mox_doc* doc = state->doc;
  int32_t cell = int32_t(frame->node);
  uint32_t colspan = uint32_t(cell_span(doc, cell, "colspan", LARGEST_COLSPAN));
  uint32_t rows_below = uint32_t(cell_span(doc, cell, "rowspan", LARGEST_ROWSPAN) - 1);
  uint32_t* spans = carry_at(state);
  for (uint32_t i = 0; i < colspan && table->cells_done < table->columns; i++) {
    if (i > 0) md_write_str(state, MISSING_CELL);
    spans[table->cells_done++] = rows_below;
  }
}

int md_open_caption(md_state* state, int32_t node) {
  if (state->table.frame < 0) return md_open_block(state, node);
  md_want_blank(state);
  state->table.caption_depth++;
  return md_push(state, node, MD_CAPTION, MD_MARK_NONE, 0) >= 0;
}

void md_close_caption(md_state* state, const md_frame*) {
  if (state->table.caption_depth > 0) state->table.caption_depth--;
  md_want_blank(state);
}
