// The records every file of the Markdown converter shares: the conversion state, the frame of
// an open element, the kinds and markers, and the functions the files call across.
//
// Hard limits, each with its reason:
// - At most MD_MAX_MARKER_FRAMES frames carry a live marker at once: an emphasis, a strong
//   emphasis, a link and a heading. Emphasis inside emphasis of the same type, a link inside
//   a link and a heading inside a heading get no marker of their own, so the marker scans
//   that run for every word cost a constant, not the depth of the stack.
// - A list item's marker text fits MD_MARKER_TEXT_BYTES: the largest number printed is
//   999999999, so "999999999) " plus the NUL is 12 bytes.
// - An indentation is written from a run of MD_MAX_INDENT spaces: markers are never longer.
// - A code block's language is at most MD_MAX_LANGUAGE_BYTES, cut at a character boundary:
//   enough for any real name while a hostile class attribute cannot bloat every fence.
#ifndef MOX_MARKDOWN_MD_STATE_H
#define MOX_MARKDOWN_MD_STATE_H

#include "markdown.h"

#include <cstddef>
#include <cstdint>

enum md_kind : uint8_t {
  MD_SKIP = 0,
  MD_INLINE = 1,
  MD_BLOCK = 2,
  MD_HEADING = 3,
  MD_QUOTE = 4,
  MD_LIST = 5,
  MD_ITEM = 6,
  MD_CODE_BLOCK = 7,
  MD_CODE = 8,
  MD_EM = 9,
  MD_STRONG = 10,
  MD_LINK = 11,
  MD_IMAGE = 12,
  MD_BREAK = 13,
  MD_RULE = 14,
  MD_TABLE = 15,
  MD_ROW_GROUP = 16,
  MD_ROW = 17,
  MD_CELL = 18,
  MD_CAPTION = 19,
  MD_KIND_COUNT = 20,
};

enum : uint8_t { MD_MARK_NONE = 0, MD_MARK_EM = 1, MD_MARK_STRONG = 2, MD_MARK_LINK = 3, MD_MARK_HEADING = 4 };
enum : uint8_t { MD_MARKER_OFF = 0, MD_MARKER_PENDING = 1, MD_MARKER_OPEN = 2 };

constexpr uint32_t MD_MAX_MARKER_FRAMES = 4;
constexpr size_t MD_MARKER_TEXT_BYTES = 16;
constexpr uint32_t MD_MAX_INDENT = 16;
constexpr size_t MD_MAX_LANGUAGE_BYTES = 40;
constexpr int32_t MD_LARGEST_NUMBER = 999999999;

struct md_frame {
  uint32_t node;
  uint8_t kind;            // as pushed: inside headings and cells most kinds push as MD_BLOCK
  uint8_t marker;          // MD_MARK_*
  uint8_t marker_state;    // MD_MARKER_*
  uint8_t prefixed;        // quote or item: contributes to every line prefix
  uint8_t marker_pending;  // item: its marker is not written yet
  uint8_t indent;          // item: indentation of continuation lines
  uint8_t entered_inline;  // pushing this frame raised inline_only
  uint8_t ordered;         // list
  uint8_t reversed;        // list
  uint8_t level;           // heading: 1 to 6
  uint8_t delim;           // list: '-', '*', '.' or ')'
  uint8_t paren_space;     // link: a space before the closing parenthesis
  char marker_text[MD_MARKER_TEXT_BYTES];
  int32_t next_number;        // list
  int32_t list_frame;         // item: index of its list's frame, -1 when none
  int32_t saved_table_frame;  // table: table_frame before this one became the pipe table
  int32_t saved_list;         // innermost_list before this frame was pushed
  const char* href;           // link
  uint64_t open_pos;          // em, strong, link: out position of the opener; list: inline_runs
};

struct md_state {
  const mox_doc* doc;
  const md_url_map* urls;
  int32_t top_node;
  mox_buf* out;
  mox_buf stack;                                // md_frame records
  mox_buf code_text;                            // text of the code span or block being written
  mox_buf code_ends;                            // int32 subtree ends while collecting code text
  mox_buf span_text;                            // content of the most recent code span
  mox_buf prefix_frames;                        // int32 indices of the prefixed frames, bottom first
  int32_t marker_frames[MD_MAX_MARKER_FRAMES];  // indices of the frames with a marker, bottom first
  uint32_t n_marker_frames;
  int32_t innermost_list;  // the list an item opened now belongs to, -1 when none
  int32_t failed;
  int32_t started;
  int32_t at_line_start;
  int32_t line_armed;
  int32_t new_block;
  int32_t line_has_content;
  int32_t digits_only;
  char last_char;
  uint64_t closer_end;
  uint8_t closer_type;
  uint64_t closer_open;
  uint64_t opener_end;
  int32_t opener_valid;
  // The most recent code span, kept so that an adjacent one extends it in place.
  uint64_t span_start;
  uint64_t span_end;
  int32_t span_valid;
  uint32_t span_fence;        // backticks in each fence
  uint32_t span_padded;       // a space inside each fence
  uint64_t span_longest_run;  // longest backtick run of span_text
  uint64_t span_tail_run;     // backtick run ending span_text
  uint64_t inline_runs;
  uint64_t list_end_runs;
  uint32_t list_end_depth;
  char list_end_delim;
  int32_t pending_space;
  int32_t want_newlines;
  int32_t newlines_done;
  int32_t after_list;
  uint32_t pending_breaks;
  uint32_t inline_only;
  uint32_t heading_depth;
  int32_t table_frame;
  int32_t in_cell;
  int32_t caption_depth;
  uint32_t columns;
  int32_t rows_done;
  uint32_t cells_done;
  // The first node at or after content_from that writes something (see md_first_content).
  int32_t content_from;
  int32_t content_at;
};

// ---- driver.cpp ----
md_kind md_classify(const mox_doc* doc, int32_t node);
const char* md_url_attr(const md_state* state, int32_t node, const char* name);
// The caller's URL for node, or null when it gave none.
const char* md_url_override(const md_state* state, int32_t node);
// The caller gave node an empty URL (spaces and controls only): its destination is removed,
// a link is written as its text and an image as its alt text.
bool md_url_removed(const md_state* state, int32_t node);
int32_t md_parse_int(const char* text, int32_t fallback);
inline uint32_t md_frame_count(const md_state* state) { return uint32_t(state->stack.len / sizeof(md_frame)); }
inline md_frame* md_frame_at(const md_state* state, int32_t index) {
  return reinterpret_cast<md_frame*>(state->stack.data) + index;
}
// Pushes a frame and returns its index, or -1 (failed set). Pointers to frames are stale after.
int32_t md_push(md_state* state, int32_t node, md_kind kind, uint8_t marker, uint8_t prefixed);
uint32_t md_container_depth(const md_state* state);
int32_t md_innermost_prefixed(const md_state* state);
// The first node from `from` on (skipped subtrees passed over) whose content writes
// something, or -1 when none does up to the end of the converted subtree.
int32_t md_first_content(md_state* state, int32_t from);
bool md_text_has_content(const char* text);
// Output helpers: every byte written goes through them, so last_char stays right.
void md_write(md_state* state, const char* bytes, uint64_t n);
void md_write_str(md_state* state, const char* text);
void md_write_byte(md_state* state, char byte);
// Shortens out to len (never longer); does nothing once out failed or passed its cap.
void md_truncate(md_state* state, uint64_t len);
inline bool md_out_ok(const md_state* state) { return !state->out->failed && !mox_buf_over_cap(state->out); }

// ---- layout.cpp ----
void md_want_blank(md_state* state);
void md_want_line(md_state* state);
void md_flush_newlines(md_state* state);
void md_put_prefix(md_state* state, int blank);
void md_begin_inline(md_state* state, uint8_t cls);
void md_open_break(md_state* state);
void md_flush_before_container(md_state* state);

// ---- text.cpp ----
uint8_t md_last_class(const mox_buf* out);
void md_text(md_state* state, const char* text);
void md_put_text(md_state* state, const char* begin, const char* end, int ends_node);
void md_put_url(md_state* state, const char* url);
void md_cut(md_state* state, uint64_t pos, uint64_t n);
void md_collect_code(md_state* state, int32_t node);
void md_code_span(md_state* state);
bool md_in_table_text(const md_state* state);
void md_open_image(md_state* state, int32_t node);
void md_open_code(md_state* state, int32_t node);
inline bool md_is_ascii_alnum(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}
// A byte after "&" that could make it a character reference.
inline bool md_entity_start(unsigned char byte) { return md_is_ascii_alnum(byte) || byte == '#'; }
// The number of backslashes directly before position pos of out.
inline uint64_t md_backslashes_before(const mox_buf* out, uint64_t pos) {
  uint64_t count = 0;
  while (pos > count && out->data[pos - count - 1] == '\\') count++;
  return count;
}

// ---- markers.cpp ----
int md_open_emphasis(md_state* state, int32_t node, md_kind kind);
int md_open_link(md_state* state, int32_t node);
void md_open_markers(md_state* state, uint8_t cls);
void md_close_marker(md_state* state, int32_t index);
void md_suspend_markers(md_state* state);
void md_drop_opener(md_state* state, uint64_t pos, uint64_t width);
int32_t md_open_link_frame(const md_state* state);

// ---- blocks.cpp ----
int md_open_block(md_state* state, int32_t node);
int md_open_heading(md_state* state, int32_t node);
int md_open_quote(md_state* state, int32_t node);
int md_open_list(md_state* state, int32_t node);
int md_open_item(md_state* state, int32_t node);
int md_open_code_block(md_state* state, int32_t node);
int md_open_rule(md_state* state, int32_t node);
int md_open_flattened(md_state* state, int32_t node, md_kind kind);
void md_close_block(md_state* state, const md_frame* frame);
void md_close_heading(md_state* state, const md_frame* frame);
void md_close_list(md_state* state, const md_frame* frame);
void md_close_item(md_state* state, const md_frame* frame);
uint32_t md_count_items(md_state* state, int32_t list, int32_t* first_out);

// ---- table.cpp ----
int md_open_table(md_state* state, int32_t node);
int md_open_row_group(md_state* state, int32_t node);
int md_open_row(md_state* state, int32_t node);
int md_open_cell(md_state* state, int32_t node);
int md_open_caption(md_state* state, int32_t node);
void md_close_table(md_state* state, const md_frame* frame);
void md_close_row(md_state* state, const md_frame* frame);
void md_close_cell(md_state* state, const md_frame* frame);
void md_close_caption(md_state* state, const md_frame* frame);
int32_t md_table_next(const mox_doc* doc, int32_t table, int32_t prev);
bool md_is_pipe_table(const md_state* state, int32_t node);

#endif
