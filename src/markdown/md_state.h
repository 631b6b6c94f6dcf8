// The records every file of the Markdown converter shares: the conversion state, the frame of
// an open element, the kinds and markers, and the functions the files call across.
//
// The state is split by the file that changes it. Each part is written by one file only; the
// other files read it directly and change it by calling that file's small functions:
//   md_state's own fields  the inputs, the frame stack and what is kept beside it
//                          (prefixed frames, innermost list, one-line depth), failure   driver.cpp
//   layout   what is owed before the next content, what the current line holds   layout.cpp
//   markers  the frames with a marker, the last emphasis closer and opener        markers.cpp
//   code     the collected code text and the most recent code span                text.cpp
//   blocks   open headings, the last list that closed                             blocks.cpp
//   table    the pipe table being written                                         table.cpp
//
// Hard limits, each with its reason:
// - At most MD_MAX_MARKER_FRAMES frames carry a live marker at once: MD_MAX_SAME_EMPHASIS
//   emphases and as many strong emphases, a link and a heading. Emphasis nested deeper in
//   emphasis of its type, a link inside a link and a heading inside a heading get no marker of
//   their own, so the marker scans that run for every word cost a constant, not the depth of
//   the stack.
// - A list item's marker text fits MD_MARKER_TEXT_BYTES: the largest number printed is
//   999999999, so "999999999) " plus the NUL is 12 bytes.
// - An indentation is written from a run of MD_MAX_INDENT spaces: markers are never longer.
// - A pipe table has at most MD_MAX_PIPE_COLUMNS columns, spans counted: a few cells with
//   huge spans would otherwise make every row thousands of empty cells long.
// - A code block's language is at most MD_MAX_LANGUAGE_BYTES, cut at a character boundary:
//   enough for any real name while a hostile class attribute cannot bloat every fence.
#ifndef MOX_MARKDOWN_MD_STATE_H
#define MOX_MARKDOWN_MD_STATE_H

#include "markdown.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

constexpr uint32_t MD_MAX_SAME_EMPHASIS = 3;
constexpr uint32_t MD_MAX_MARKER_FRAMES = 2 * MD_MAX_SAME_EMPHASIS + 2;
constexpr size_t MD_MARKER_TEXT_BYTES = 16;
constexpr uint32_t MD_MAX_INDENT = 16;
constexpr size_t MD_MAX_LANGUAGE_BYTES = 40;
constexpr int32_t MD_LARGEST_NUMBER = 999999999;
constexpr uint32_t MD_MAX_PIPE_COLUMNS = 1000;
// Blocks flattened into one table cell are parted by a line break, spaced so that the words on
// either side stay words for a reader that splits text at spaces.
constexpr char MD_CELL_BREAK[] = " <br> ";

// A frame is filled when it is pushed by the file that opens its kind (markers.cpp for
// emphasis and links, blocks.cpp for headings, lists and items, table.cpp for tables and
// cells). Afterwards markers.cpp alone changes marker_state, open_pos of a marker and
// paren_space; layout.cpp alone changes an item's marker_pending, indent and marker_text and
// its list's next_number and items_begun, as the item's first line starts; the driver sets
// entered_inline.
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
  uint8_t delim;           // list: '-', '*', '.' or ')'; emphasis: '*' or '_'
  uint8_t paren_space;     // link: a space before the closing parenthesis
  uint8_t joined;          // emphasis: its opener shares one run of stars with another's
  uint8_t loose;           // list: an item holds a paragraph, so items are parted by blank lines
  uint8_t interrupts;      // list: inside an item, its first line may follow text directly
  uint8_t items_begun;     // list: an item's marker is written
  char marker_text[MD_MARKER_TEXT_BYTES];
  int32_t next_number;        // list
  int32_t list_frame;         // item: index of its list's frame, -1 when none
  int32_t saved_table_frame;  // table: table.frame before this one became the pipe table
  int32_t saved_list;         // innermost_list before this frame was pushed
  const char* href;           // link
  uint64_t open_pos;          // em, strong, link: out position of the opener; list, quote: inline_runs
};

// Line layout: what is owed before the next content and what the current line holds so far.
// Written by layout.cpp only; the other files ask for newlines, spaces and breaks through its
// functions.
struct md_layout {
  int32_t started;             // something was written: newlines wanted before it are dropped
  int32_t at_line_start = 1;   // the current line's prefix is not written yet
  int32_t new_block = 1;       // the current line begins a block rather than continuing a paragraph
  int32_t line_has_content;    // visible content is on the current line
  int32_t line_armed;          // the next text byte is the first of the line's content
  int32_t digits_only;         // the line's content so far is ASCII digits only
  int32_t pending_space;       // a space is owed before the next content
  int32_t pending_cell_break;  // in a pipe-table cell: that space is a block boundary, written "<br>"
  int32_t want_newlines;       // newlines owed before the next content: 0, 1 or 2
  int32_t newlines_done;       // newlines written since the last content
  int32_t after_list;          // a list has just closed
  uint32_t pending_breaks;     // hard line breaks owed
  uint64_t inline_runs;        // counts md_begin_inline calls: a list that closes tells if it held content
};

// Emphasis, strong emphasis, link and heading markers. Written by markers.cpp only.
struct md_markers {
  int32_t frames[MD_MAX_MARKER_FRAMES];  // indices of the frames with a marker, bottom first
  uint32_t n_frames;
  // The most recent emphasis closer and opener, so that adjacent emphasis merges or gives way.
  uint64_t closer_end;    // out length just after the closer
  uint8_t closer_type;    // its MD_MARK_*, 0 when there is none
  uint8_t closer_delim;   // its character, '*' or '_'
  uint8_t closer_joined;  // its opener shared a run of stars with another's
  uint64_t closer_open;   // out position of its opener
  uint64_t opener_start;  // out position of the opener
  uint64_t opener_end;    // out length just after the opener
  uint8_t opener_type;    // its MD_MARK_*
  uint8_t opener_delim;   // its character
  int32_t opener_valid;
};

// Code: the text collected for a code span or block, and the most recent code span, kept so
// that an adjacent one extends it in place. Written by text.cpp only (the driver gives the
// buffers their memory and takes it back).
struct md_code {
  mox_buf text;         // text of the code span or block being written
  mox_buf ends;         // int32 subtree ends while collecting the text
  mox_buf span_text;    // content of the most recent code span
  uint64_t span_start;  // out positions of that span
  uint64_t span_end;
  int32_t span_valid;         // span_start and span_end are meaningful
  uint32_t span_fence;        // backticks in each fence
  uint32_t span_padded;       // a space inside each fence
  uint64_t span_longest_run;  // longest backtick run of span_text
  uint64_t span_tail_run;     // backtick run ending span_text
};

// Headings and lists. Written by blocks.cpp only.
struct md_blocks {
  uint32_t heading_depth;  // open headings
  // The last list that closed after writing something: a list of its kind right after it in
  // the same container takes the other marker.
  uint64_t list_end_runs;   // layout.inline_runs when it closed
  uint32_t list_end_depth;  // container depth when it closed
  char list_end_delim;      // its marker character, 0 when none closed yet
};

// The pipe table being written. Written by table.cpp only.
struct md_table {
  int32_t frame = -1;  // stack index of the pipe table's frame, -1 when none
  int32_t in_cell;
  int32_t caption_depth;
  uint32_t columns;
  int32_t rows_done;
  uint32_t cells_done;  // columns of the current row written, spanned ones included
  mox_buf carry;        // uint32 per column: rows a cell above still spans (driver gives the memory)
};

struct md_state {
  // The driver's own (driver.cpp writes them): the call's inputs, the frame stack and what
  // follows it, and the stop on a failed buffer.
  const mox_doc* doc;
  const md_url_map* urls;
  mox_markdown_options options;
  int32_t top_node;
  mox_buf* out;
  mox_buf stack;                // md_frame records
  mox_buf prefix_frames;        // int32 indices of the prefixed frames, bottom first
  int32_t innermost_list = -1;  // the list an item opened now belongs to, -1 when none
  uint32_t inline_only;         // frames open that hold one line only (headings, pipe-table cells)
  int32_t failed;
  // The first node at or after content_from that writes something (see md_first_content).
  int32_t content_from;
  int32_t content_at = -1;

  md_layout layout;
  md_markers markers;
  md_code code;
  md_blocks blocks;
  md_table table;
};

// ---- driver.cpp ----
md_kind md_classify(const mox_doc* doc, int32_t node);
// The kind the conversion gives node, under the caller's options: md_classify, with the
// images that the options drop skipped.
md_kind md_kind_of(const md_state* state, int32_t node);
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
// The frame at index (just pushed) holds one line only: until it closes, blocks inside it
// flatten and nothing starts a new line.
void md_enter_one_line(md_state* state, int32_t index);
// A scratch buffer failed: the walk stops and the call answers MOX_STATUS_NO_MEMORY.
void md_fail(md_state* state);
uint32_t md_container_depth(const md_state* state);
int32_t md_innermost_prefixed(const md_state* state);
// The first node from `from` on (skipped subtrees passed over) whose content writes
// something, or -1 when none does up to the end of the converted subtree.
int32_t md_first_content(md_state* state, int32_t from);
bool md_text_has_content(const char* text);
// Output helpers: every byte written goes through them.
void md_write(md_state* state, const char* bytes, uint64_t n);
void md_write_str(md_state* state, const char* text);
void md_write_byte(md_state* state, char byte);
// Shortens out to len (never longer); does nothing once out failed or passed its cap.
void md_truncate(md_state* state, uint64_t len);
// Takes n bytes at pos out of out; the markers and the code span that remember positions in
// out are told. Does nothing once out failed or passed its cap.
void md_cut(md_state* state, uint64_t pos, uint64_t n);
inline bool md_out_ok(const md_state* state) { return !state->out->failed && !mox_buf_over_cap(state->out); }

// ---- layout.cpp ----
void md_want_blank(md_state* state);
void md_want_line(md_state* state);
// A space is owed before the next content (it is written only between two contents).
void md_want_space(md_state* state);
// A block boundary flattened onto one line is owed: a space, or "<br>" inside a pipe-table
// cell when every table is a pipe table.
void md_want_boundary(md_state* state);
// A list closed: a new line is owed, and content that follows in the same container is
// parted from the list by a blank line.
void md_end_list(md_state* state);
void md_flush_newlines(md_state* state);
// A blank line owed before an item of the list at list_index (-1: none), inside the container
// frame at container_index (-1: none), becomes one newline where it would make a tight list
// loose: between two of its items, or between a tight item's text and the list nested in it.
void md_tighten_before_item(md_state* state, int32_t list_index, int32_t container_index);
void md_put_prefix(md_state* state, int blank);
// An item of a list closes without having written anything: its marker stands alone on its line.
void md_put_empty_item(md_state* state);
// A quote closes without having written anything: its ">" stands alone on its line.
void md_put_empty_quote(md_state* state);
// Settles what is owed before content (newlines, prefix, hard breaks or a space), opens the
// pending markers for content of class cls (0: none), and counts the line as holding content:
// the caller writes the content next.
void md_begin_inline(md_state* state, uint8_t cls);
void md_open_break(md_state* state);
void md_flush_before_container(md_state* state);
// Markup that no line-start rule concerns was written ("[" or a heading's "# "): the next
// text no longer starts the line.
void md_end_line_start(md_state* state);
// Markup that also ends a run of digits was written (an emphasis closer, an image, a code
// span): neither the line-start rules nor the digits-then-dot rule apply to what follows.
void md_wrote_markup(md_state* state);
// Whether byte ch of text, written while the line's start or a run of leading digits is
// open (line_armed or digits_only), must be escaped: 1 yes, 0 no, -1 the general rules decide.
int md_line_start_escape(md_state* state, unsigned char ch);
// A pipe-table cell's content starts after its opening space: nothing is owed from before it,
// nothing counts as on its line yet, and no line-start rule applies.
void md_begin_cell_text(md_state* state);
// A pipe-table cell ends with border: a space owed inside is dropped; the line has content.
void md_end_cell_text(md_state* state, const char* border);

// ---- text.cpp ----
uint8_t md_last_class(const mox_buf* out);
void md_text(md_state* state, const char* text);
void md_put_text(md_state* state, const char* begin, const char* end, int ends_node);
void md_put_url(md_state* state, const char* url);
// The destination of the link or image node, url, followed by the node's title attribute
// written as a quoted title.
void md_put_destination(md_state* state, int32_t node, const char* url);
void md_collect_code(md_state* state, int32_t node);
void md_code_span(md_state* state);
// n bytes at pos were cut out of out: the most recent code span moves with them or is forgotten.
void md_shift_code_span(md_state* state, uint64_t pos, uint64_t n);
void md_open_image(md_state* state, int32_t node);
void md_open_code(md_state* state, int32_t node);
// A byte after "&" that could make it a character reference.
inline bool md_entity_start(unsigned char byte) { return mox_is_ascii_alnum(byte) || byte == '#'; }
// The number of backslashes directly before position pos of out.
inline uint64_t md_backslashes_before(const mox_buf* out, uint64_t pos) {
  uint64_t count = 0;
  while (pos > count && out->data[pos - count - 1] == '\\') count++;
  return count;
}
// What separates words: HTML whitespace and the no-break space (p points into NUL-terminated text).
inline bool md_is_gap(const unsigned char* p) { return mox_is_space(*p) || (p[0] == 0xC2 && p[1] == 0xA0); }
// A URL as the HTML standard reads it, without its leading and trailing spaces and C0
// controls: the bytes from the returned pointer to *end.
inline const unsigned char* md_url_trim(const char* url, const unsigned char** end) {
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(url);
  const unsigned char* stop = begin + std::strlen(url);
  while (begin < stop && *begin <= 0x20) begin++;
  while (stop > begin && stop[-1] <= 0x20) stop--;
  *end = stop;
  return begin;
}

// ---- markers.cpp ----
int md_open_emphasis(md_state* state, int32_t node, md_kind kind);
int md_open_link(md_state* state, int32_t node);
void md_open_markers(md_state* state, uint8_t cls);
// The frame at index was pushed with a marker: it joins the marker frames.
void md_track_marker(md_state* state, int32_t index);
// The frame at index, which carries a marker, is closing: an open marker is closed and the
// frame leaves the marker frames.
void md_leave_marker_frame(md_state* state, int32_t index);
void md_suspend_markers(md_state* state);
// Bytes of out were cut: the most recent closer and opener no longer stand where they were.
void md_forget_marker_ends(md_state* state);
// Text reading "]:" was written inside the innermost open link: its closing parenthesis gets
// a space before it, so that the line cannot read as a link reference definition.
void md_guard_link_reference(md_state* state);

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
// The items of list (not those of lists nested in them); with first_out, stops at the first
// and stores its id.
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
// node is the table being written as the pipe table.
inline bool md_is_pipe_table(const md_state* state, int32_t node) {
  return state->table.frame >= 0 && md_frame_at(state, state->table.frame)->node == uint32_t(node);
}
// Text, images and code are written: no pipe table is open, or inside one of its cells or
// its caption.
inline bool md_in_table_text(const md_state* state) {
  return state->table.frame < 0 || state->table.in_cell || state->table.caption_depth;
}

#endif
