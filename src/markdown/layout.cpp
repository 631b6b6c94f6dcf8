// Line layout: newlines, spaces and hard breaks are only wished for when an element asks for
// them, and settled when the next visible content arrives, so the output never starts with a
// blank line or a space, runs of block boundaries collapse into one blank line, and every
// line inside quotes and list items gets its prefix.
#include "md_state.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr char QUOTE_PREFIX[] = "> ";
constexpr char SPACES[MD_MAX_INDENT + 1] = "                ";
constexpr char HARD_BREAK[] = "\\\n";
constexpr char ORPHAN_ITEM_MARKER[] = "- ";

void raise_wanted(md_state* state, int32_t newlines) {
  if (state->want_newlines < newlines) state->want_newlines = newlines;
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

}  // namespace

void md_want_blank(md_state* state) {
  if (state->inline_only > 0) {
    state->pending_space = 1;
    return;
  }
  raise_wanted(state, 2);
  state->pending_space = 0;
  state->after_list = 0;
  state->pending_breaks = 0;
}

void md_want_line(md_state* state) {
  raise_wanted(state, 1);
  state->pending_space = 0;
  state->pending_breaks = 0;
}

void md_flush_newlines(md_state* state) {
  if (state->newlines_done < state->want_newlines) {
    md_suspend_markers(state);
    while (state->newlines_done < state->want_newlines) {
      if (state->newlines_done > 0) md_put_prefix(state, 1);
      md_write_byte(state, '\n');
      state->newlines_done++;
    }
    state->at_line_start = 1;
    state->line_has_content = 0;
    state->new_block = state->newlines_done > 1;
  }
  state->want_newlines = 0;
}

// Quotes and items settle the newlines owed before them at once, so the line that ends
// there does not take their prefix.
void md_flush_before_container(md_state* state) {
  if (state->started)
    md_flush_newlines(state);
  else
    state->want_newlines = 0;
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
      state->new_block = 1;
    }
  }
  if (!blank) return;
  // An empty line inside a quote reads ">", inside an item it is empty.
  uint64_t end = state->out->len;
  while (end > start && state->out->data[end - 1] == ' ') end--;
  md_truncate(state, end);
}

void md_begin_inline(md_state* state, uint8_t cls) {
  if (state->after_list && state->want_newlines == 1) {
    // Content after a finished list in the same container is parted from it by a blank line;
    // the first content of a new item stays on the next line.
    int32_t index = md_innermost_prefixed(state);
    const md_frame* frame = index >= 0 ? md_frame_at(state, index) : nullptr;
    if (!frame || frame->kind != MD_ITEM || !frame->marker_pending) raise_wanted(state, 2);
  }
  state->after_list = 0;
  if (state->started)
    md_flush_newlines(state);
  else
    state->want_newlines = 0;

  bool put_prefix = false;
  if (state->pending_breaks > 0 && state->line_has_content) {
    if (!state->at_line_start) {
      for (uint32_t i = 0; i < state->pending_breaks; i++) {
        if (i > 0) md_put_prefix(state, 0);
        md_write_str(state, HARD_BREAK);
      }
      state->at_line_start = 1;
      state->new_block = 0;
      state->pending_space = 0;
    }
    state->pending_breaks = 0;
    put_prefix = true;
  } else {
    state->pending_breaks = 0;
    if (state->at_line_start) {
      put_prefix = true;
    } else if (state->pending_space && state->line_has_content) {
      md_write_byte(state, ' ');
      state->line_armed = 0;
      state->digits_only = 0;
    }
  }
  if (put_prefix) {
    md_put_prefix(state, 0);
    state->line_has_content = 0;
    state->digits_only = 0;
    state->at_line_start = 0;
    state->line_armed = 1;
  }
  state->pending_space = 0;
  if (cls != 0) md_open_markers(state, cls);
  state->inline_runs++;
  state->started = 1;
  state->newlines_done = 0;
}

void md_open_break(md_state* state) {
  bool table_text = state->table_frame < 0 || state->in_cell || state->caption_depth;
  if (state->line_has_content && table_text) state->pending_breaks++;
  state->pending_space = 0;
}
