// Line layout: newlines, spaces and hard breaks are only wished for when an element asks for
// them, and settled when the next visible content arrives, so the output never starts with a
// blank line or a space, runs of block boundaries collapse into one blank line, and every
// line inside quotes and list items gets its prefix. What the current line holds so far also
// decides the escapes that only the start of a line needs ("#", "-", "1." ...): the other
// files keep this record right by calling the functions here.
#include "md_state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char QUOTE_PREFIX[] = "> ";
constexpr char SPACES[MD_MAX_INDENT + 1] = "                ";
constexpr char HARD_BREAK[] = "\\\n";
constexpr char ORPHAN_ITEM_MARKER[] = "- ";

void raise_wanted(md_layout* layout, int32_t newlines) {
  if (layout->want_newlines < newlines) layout->want_newlines = newlines;
}

int32_t step_number(int32_t number, bool down) {
  if (down) return number == INT32_MIN ? number : number - 1;
  return number == INT32_MAX ? number : number + 1;
}

// Makes the marker of an item as its first line starts, taking the item's number.
void make_item_marker(md_state* state, md_frame* item) {
  if (item->list_frame < 0) {
    std::memcpy(item->marker_text, ORPHAN_ITEM_MARKER, sizeof ORPHAN_ITEM_MARKER);
    return;
  }
  md_frame* list = md_frame_at(state, item->list_frame);
  list->items_begun = 1;
  if (!list->ordered) {
    item->marker_text[0] = char(list->delim);
    item->marker_text[1] = ' ';
    item->marker_text[2] = '\0';
    return;
  }
  int32_t number = md_parse_int(mox_attr_value(state->doc, int32_t(item->node), "value"), list->next_number);
  list->next_number = step_number(number, list->reversed);
  long shown = number < 0 ? 0 : number > MD_LARGEST_NUMBER ? MD_LARGEST_NUMBER : number;
  std::snprintf(item->marker_text, MD_MARKER_TEXT_BYTES, "%ld%c ", shown, list->delim);
}

// The outermost item whose first line has not started, with the container around it.
void tighten_item_start(md_state* state) {
  const int32_t* prefixed = reinterpret_cast<const int32_t*>(state->prefix_frames.data);
  uint32_t depth = md_container_depth(state);
  uint32_t at = 0;
  while (at < depth && !md_frame_at(state, prefixed[at])->marker_pending) at++;
  if (at == depth) return;
  const md_frame* item = md_frame_at(state, prefixed[at]);
  if (item->kind == MD_ITEM) md_tighten_before_item(state, item->list_frame, at > 0 ? prefixed[at - 1] : -1);
}

// A line of the open quotes' and items' prefixes alone, without trailing spaces.
void put_bare_prefix(md_state* state) {
  md_begin_inline(state, 0);
  uint64_t end = state->out->len;
  while (end > 0 && state->out->data[end - 1] == ' ') end--;
  md_truncate(state, end);
}

}  // namespace

void md_tighten_before_item(md_state* state, int32_t list_index, int32_t container_index) {
  if (state->layout.want_newlines < 2 || list_index < 0) return;
  const md_frame* list = md_frame_at(state, list_index);
  bool tight;
  if (list->items_begun) {
    tight = !list->loose;
  } else {
    // The list's first item starts on the line of the item around it (its marker not written
    // yet), or right after that item's text when the list may interrupt it.
    const md_frame* container = container_index >= 0 ? md_frame_at(state, container_index) : nullptr;
    tight = container && container->kind == MD_ITEM && (list->interrupts || container->marker_pending) &&
            container->list_frame >= 0 && !md_frame_at(state, container->list_frame)->loose;
  }
  if (tight) state->layout.want_newlines = 1;
}

void md_want_blank(md_state* state) {
  if (state->inline_only > 0) {
    md_want_boundary(state);
    return;
  }
  raise_wanted(&state->layout, 2);
  state->layout.pending_space = 0;
  state->layout.after_list = 0;
  state->layout.pending_breaks = 0;
}

void md_want_line(md_state* state) {
  raise_wanted(&state->layout, 1);
  state->layout.pending_space = 0;
  state->layout.pending_breaks = 0;
}

void md_flush_newlines(md_state* state) {
  if (state->layout.newlines_done < state->layout.want_newlines) {
    md_suspend_markers(state);
    while (state->layout.newlines_done < state->layout.want_newlines) {
      if (state->layout.newlines_done > 0) md_put_prefix(state, 1);
      md_write_byte(state, '\n');
      state->layout.newlines_done++;
    }
    state->layout.at_line_start = 1;
    state->layout.line_has_content = 0;
    state->layout.new_block = state->layout.newlines_done > 1;
  }
  state->layout.want_newlines = 0;
}

// Quotes and items settle the newlines owed before them at once, so the line that ends
// there does not take their prefix.
void md_flush_before_container(md_state* state) {
  if (state->layout.started)
    md_flush_newlines(state);
  else
    state->layout.want_newlines = 0;
}

void md_put_prefix(md_state* state, int blank) {
  uint64_t start = state->out->len;
  uint32_t depth = md_container_depth(state);
  for (uint32_t i = 0; i < depth; i++) {
    int32_t index = reinterpret_cast<const int32_t*>(state->prefix_frames.data)[i];
    md_frame* frame = md_frame_at(state, index);
    if (frame->kind == MD_QUOTE) {
      md_write_str(state, QUOTE_PREFIX);
    } else if (!frame->marker_pending || blank) {
      md_write(state, SPACES, frame->indent);
    } else {
      make_item_marker(state, frame);
      frame->indent = uint8_t(std::strlen(frame->marker_text));
      md_write_str(state, frame->marker_text);
      frame->marker_pending = 0;
      state->layout.new_block = 1;
    }
  }
  if (!blank) return;
  // An empty line inside a quote reads ">", inside an item it is empty.
  uint64_t end = state->out->len;
  while (end > start && state->out->data[end - 1] == ' ') end--;
  md_truncate(state, end);
}

void md_put_empty_item(md_state* state) {
  // The markers of the items whose first line this is, innermost last: three bullets of one
  // character alone on a line read as a thematic break ("- - -"), so the innermost list, whose
  // first item this is, takes the other bullet.
  const int32_t* prefixed = reinterpret_cast<const int32_t*>(state->prefix_frames.data);
  uint32_t same = 0;
  md_frame* innermost = nullptr;
  for (uint32_t at = md_container_depth(state); at-- > 0;) {
    const md_frame* item = md_frame_at(state, prefixed[at]);
    if (item->kind != MD_ITEM || !item->marker_pending || item->list_frame < 0) break;
    md_frame* list = md_frame_at(state, item->list_frame);
    if (list->ordered || (innermost && list->delim != innermost->delim)) break;
    if (!innermost) innermost = list;
    same++;
  }
  if (same >= 3) innermost->delim = innermost->delim == '-' ? '*' : '-';
  put_bare_prefix(state);
}

void md_put_empty_quote(md_state* state) {
  if (md_in_table_text(state)) put_bare_prefix(state);
}

void md_begin_inline(md_state* state, uint8_t cls) {
  if (state->layout.after_list && state->layout.want_newlines == 1) {
    // Content after a finished list in the same container is parted from it by a blank line;
    // the first content of a new item stays on the next line.
    int32_t index = md_innermost_prefixed(state);
    const md_frame* frame = index >= 0 ? md_frame_at(state, index) : nullptr;
    if (!frame || frame->kind != MD_ITEM || !frame->marker_pending) raise_wanted(&state->layout, 2);
  }
  if (state->layout.want_newlines > 1) tighten_item_start(state);
  state->layout.after_list = 0;
  if (state->layout.started)
    md_flush_newlines(state);
  else
    state->layout.want_newlines = 0;

  bool put_prefix = false;
  if (state->layout.pending_breaks > 0 && state->layout.line_has_content) {
    if (!state->layout.at_line_start) {
      for (uint32_t i = 0; i < state->layout.pending_breaks; i++) {
        if (i > 0) md_put_prefix(state, 0);
        md_write_str(state, HARD_BREAK);
      }
      state->layout.at_line_start = 1;
      state->layout.new_block = 0;
      state->layout.pending_space = 0;
    }
    state->layout.pending_breaks = 0;
    put_prefix = true;
  } else {
    state->layout.pending_breaks = 0;
    if (state->layout.at_line_start) {
      put_prefix = true;
    } else if (state->layout.pending_space && state->layout.line_has_content) {
      if (state->layout.pending_cell_break)
        md_write_str(state, MD_CELL_BREAK);
      else
        md_write_byte(state, ' ');
      state->layout.line_armed = 0;
      state->layout.digits_only = 0;
    }
  }
  if (put_prefix) {
    md_put_prefix(state, 0);
    state->layout.line_has_content = 0;
    state->layout.digits_only = 0;
    state->layout.at_line_start = 0;
    state->layout.line_armed = 1;
  }
  state->layout.pending_space = 0;
  state->layout.pending_cell_break = 0;
  if (cls != 0) md_open_markers(state, cls);
  state->layout.inline_runs++;
  state->layout.started = 1;
  state->layout.newlines_done = 0;
  state->layout.line_has_content = 1;
}

void md_open_break(md_state* state) {
  if (state->layout.line_has_content && md_in_table_text(state)) state->layout.pending_breaks++;
  state->layout.pending_space = 0;
}

void md_want_space(md_state* state) { state->layout.pending_space = 1; }

void md_want_boundary(md_state* state) {
  state->layout.pending_space = 1;
  // When every table is a pipe table, its cells keep their blocks apart with line breaks.
  if (state->table.in_cell && state->options.tables == MD_TABLES_PIPE) state->layout.pending_cell_break = 1;
}

void md_end_list(md_state* state) {
  md_want_line(state);
  state->layout.after_list = 1;
}

void md_end_line_start(md_state* state) { state->layout.line_armed = 0; }

void md_wrote_markup(md_state* state) {
  state->layout.line_armed = 0;
  state->layout.digits_only = 0;
}

int md_line_start_escape(md_state* state, unsigned char ch) {
  md_layout* layout = &state->layout;
  bool digit = mox_is_digit(ch);
  if (!layout->line_armed) {
    // Digits that start the line's content, then "." or ")", would read as an ordered list.
    layout->digits_only = digit;
    return ch == '.' || ch == ')' ? 1 : -1;
  }
  layout->line_armed = 0;
  layout->digits_only = digit;
  switch (ch) {
    case '#':
    case '+':
    case '-':
    case '=': return 1;
    case ':': return !layout->new_block;
    case '|': return !layout->new_block || state->table.in_cell;
    default: return -1;
  }
}

void md_begin_cell_text(md_state* state) {
  md_layout* layout = &state->layout;
  layout->pending_space = 0;
  layout->pending_cell_break = 0;
  layout->line_armed = 0;
  layout->line_has_content = 0;
  layout->digits_only = 0;
}

void md_end_cell_text(md_state* state, const char* border) {
  state->layout.pending_space = 0;
  state->layout.pending_cell_break = 0;
  md_write_str(state, border);
  state->layout.line_has_content = 1;
}
