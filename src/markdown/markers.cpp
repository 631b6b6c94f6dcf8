// Emphasis, strong emphasis, link and heading markers. An opener waits until the first visible
// content inside its element arrives, so empty elements leave no trace and the opener is
// judged against the character that follows it. Markers a CommonMark reader would not take as
// delimiters are dropped with their partner; adjacent emphasis of one type is merged, and
// open markers are closed before every newline and opened again at the next content.
#include "md_state.h"

#include <cstring>

namespace {

constexpr char HEADING_MARKS[] = "######";

uint64_t marker_width(uint8_t marker) { return marker == MD_MARK_STRONG ? 2 : 1; }

constexpr char STAR = '*';
constexpr char UNDERSCORE = '_';

void put_emphasis(md_state* state, const md_frame* frame) {
  char text[2] = {char(frame->delim), char(frame->delim)};
  md_write(state, text, marker_width(frame->marker));
}

uint32_t count_markers(const md_state* state, uint8_t marker) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < state->markers.n_frames; i++)
    if (md_frame_at(state, state->markers.frames[i])->marker == marker) count++;
  return count;
}

bool has_marker(const md_state* state, uint8_t marker) { return count_markers(state, marker) > 0; }

// Some open emphasis below the marker frame at position `at` has a run that a run of this
// frame's character could close: one of the same character and width (runs of one and two
// stars, one of which could both open and close, never pair, unless the one was part of a run
// of three), or any run of underscores (a reader that failed to pair an underscore run may
// stop looking for openers of underscores).
bool pairable_run_below(const md_state* state, uint32_t at) {
  const md_frame* frame = md_frame_at(state, state->markers.frames[at]);
  for (uint32_t i = 0; i < at; i++) {
    const md_frame* below = md_frame_at(state, state->markers.frames[i]);
    if ((below->marker == MD_MARK_EM || below->marker == MD_MARK_STRONG) && below->marker_state == MD_MARKER_OPEN &&
        below->delim == frame->delim && (below->marker == frame->marker || frame->delim == UNDERSCORE || below->joined))
      return true;
  }
  return false;
}

// An emphasis above the marker frame at position `at` waits to open: its run may come right
// after this one's.
bool emphasis_pending_above(const md_state* state, uint32_t at) {
  for (uint32_t i = at + 1; i < state->markers.n_frames; i++) {
    const md_frame* above = md_frame_at(state, state->markers.frames[i]);
    if ((above->marker == MD_MARK_EM || above->marker == MD_MARK_STRONG) && above->marker_state == MD_MARKER_PENDING)
      return true;
  }
  return false;
}

// The character of the innermost open emphasis of the same type below the marker frame at
// position `at` of the marker frames, or 0 when none is open: an emphasis nested in one of its
// type reads back as nested only with the other character ("*a _b_*"), since two runs of one
// character would join or pair otherwise.
uint8_t enclosing_delim(const md_state* state, uint32_t at) {
  uint8_t marker = md_frame_at(state, state->markers.frames[at])->marker;
  for (uint32_t i = at; i-- > 0;) {
    const md_frame* below = md_frame_at(state, state->markers.frames[i]);
    if (below->marker == marker && below->marker_state == MD_MARKER_OPEN) return below->delim;
  }
  return 0;
}

void md_put_closer(md_state* state, md_frame* frame) {
  if (frame->marker == MD_MARK_EM || frame->marker == MD_MARK_STRONG) {
    put_emphasis(state, frame);
  } else if (frame->marker == MD_MARK_LINK) {
    const char* href = frame->href;
    bool paren_space = frame->paren_space;
    md_write_str(state, "](");
    md_put_destination(state, int32_t(frame->node), href ? href : "");
    if (paren_space) md_write_byte(state, ' ');
    md_write_byte(state, ')');
  }
}

// Whether a code element writes anything: a code span (its backtick first) as soon as it
// holds any text or line break.
bool code_writes(const mox_doc* doc, int32_t code) {
  int32_t last = doc->nodes[code].subtree_end;
  for (int32_t id = code + 1; id <= last;) {
    const mox_node* record = &doc->nodes[id];
    md_kind kind = MD_INLINE;
    if (record->kind == MOX_KIND_TEXT) {
      if (*mox_doc_str(doc, record->text)) return true;
    } else if (record->kind == MOX_KIND_ELEMENT) {
      kind = md_classify(doc, id);
      if (kind == MD_BREAK) return true;
    }
    id = mox_scan_next(doc, id, kind == MD_SKIP);
  }
  return false;
}

// The link node gets a marker: its destination is kept and no open link holds it.
bool link_gets_marker(const md_state* state, int32_t node) {
  if (md_url_removed(state, node)) return false;
  for (uint32_t i = 0; i < state->markers.n_frames; i++) {
    const md_frame* frame = md_frame_at(state, state->markers.frames[i]);
    if (frame->marker == MD_MARK_LINK && state->doc->nodes[frame->node].subtree_end >= node) return false;
  }
  return true;
}

// A link that holds nothing to write is written "[](u)", unless decoration is dropped: a link
// left empty by its dropped images is decoration too.
bool empty_link_written(const md_state* state) { return !state->options.drop_decorative_images; }

// The class of what will be written after the element of frame, read from the document: an
// element that writes nothing (an empty code element) is passed over.
uint8_t md_next_class(md_state* state, const md_frame* frame) {
  const mox_doc* doc = state->doc;
  int32_t node = int32_t(frame->node);
  int32_t end = doc->nodes[node].subtree_end;
  for (int32_t up = doc->nodes[node].parent; up != -1 && doc->nodes[up].subtree_end == end;
       up = doc->nodes[up].parent) {
    md_kind kind = md_classify(doc, up);
    if (up == state->top_node || (kind != MD_INLINE && kind != MD_EM && kind != MD_STRONG && kind != MD_LINK))
      return MD_CLASS_SPACE;
  }
  int32_t limit = doc->nodes[state->top_node].subtree_end;
  // Inside a link that is entered, the first content comes after its "[".
  int32_t link_end = -1;
  auto seen = [&](int32_t id, uint8_t cls) -> uint8_t {
    return id <= link_end && cls != MD_CLASS_SPACE ? MD_CLASS_PUNCT : cls;
  };
  for (int32_t id = end + 1; id <= limit && uint32_t(id) < doc->n_nodes;) {
    const mox_node* record = &doc->nodes[id];
    bool skip = false;
    if (record->kind == MOX_KIND_TEXT) {
      const char* text = mox_doc_str(doc, record->text);
      if (*text) return seen(id, md_char_class(text, text + std::strlen(text)));
    } else if (record->kind == MOX_KIND_ELEMENT) {
      switch (md_kind_of(state, id)) {
        case MD_SKIP: skip = true; break;
        case MD_CODE:
          if (code_writes(doc, id)) return seen(id, MD_CLASS_PUNCT);
          skip = true;
          break;
        case MD_LINK:
          if (id > link_end && link_gets_marker(state, id)) {
            int32_t content = md_first_content(state, id + 1);
            if (empty_link_written(state) || (content >= 0 && content <= record->subtree_end)) return MD_CLASS_PUNCT;
          }
          if (record->subtree_end > link_end) link_end = record->subtree_end;
          break;
        case MD_IMAGE: return MD_CLASS_PUNCT;
        case MD_INLINE:
        case MD_EM:
        case MD_STRONG: break;
        default: return MD_CLASS_SPACE;
      }
    }
    id = mox_scan_next(doc, id, skip);
  }
  return MD_CLASS_SPACE;
}

// Takes an emphasis opener of width bytes at pos out of out.
void drop_opener(md_state* state, uint64_t pos, uint64_t width) {
  mox_buf* out = state->out;
  if (md_out_ok(state) && pos > 0 && pos + width < out->len && md_backslashes_before(out, pos - 1) % 2 == 0) {
    char before = out->data[pos - 1];
    unsigned char after = static_cast<unsigned char>(out->data[pos + width]);
    // What the removal would join must not become a footnote, an image or an entity.
    if (before == '[' && after == '^') {
      out->data[pos] = '\\';
      pos++;
      width--;
    } else if ((before == '!' && after == '[') || (before == '&' && (md_entity_start(after) || after >= 0x80))) {
      out->data[pos - 1] = '\\';
      out->data[pos] = before;
      pos++;
      width--;
    }
  }
  md_cut(state, pos, width);
}

void md_close_emphasis(md_state* state, int32_t index, uint8_t following) {
  if (!md_out_ok(state)) return;
  mox_buf* out = state->out;
  md_frame* frame = md_frame_at(state, index);
  uint64_t width = marker_width(frame->marker);
  // An inner emphasis of the other type that closed right here was judged against the same
  // following character: the run its closer starts flanks as it did ("*a **b***").
  bool inner_closed_here = state->markers.closer_type && state->markers.closer_end == out->len &&
                           frame->open_pos < state->markers.closer_open;
  uint8_t last = md_last_class(out);
  bool not_right_flanking =
      last == MD_CLASS_SPACE || (!state->layout.pending_space && following == MD_CLASS_WORD && last == MD_CLASS_PUNCT);
  if (!inner_closed_here && not_right_flanking && frame->open_pos + width <= out->len &&
      out->data[frame->open_pos] == char(frame->delim)) {
    drop_opener(state, frame->open_pos, width);
    return;
  }
  md_put_closer(state, frame);
  md_wrote_markup(state);
  state->markers.closer_end = out->len;
  state->markers.closer_type = frame->marker;
  state->markers.closer_delim = frame->delim;
  state->markers.closer_joined = frame->joined;
  state->markers.closer_open = frame->open_pos;
}

void close_marker(md_state* state, int32_t index) {
  md_frame* frame = md_frame_at(state, index);
  if (frame->marker == MD_MARK_EM || frame->marker == MD_MARK_STRONG)
    md_close_emphasis(state, index, md_next_class(state, frame));
  else
    md_put_closer(state, frame);
}

// Underscores can stand for the emphasis when its opener follows no word character and its
// closer will be followed by none: then they flank as stars would.
bool underscore_fits(md_state* state, const md_frame* frame) {
  return md_last_class(state->out) != MD_CLASS_WORD && md_next_class(state, frame) != MD_CLASS_WORD;
}

// The class of the character that ends before position pos of out (pos > 0).
uint8_t class_before(const mox_buf* out, uint64_t pos) {
  uint64_t begin = pos - 1;
  for (int back = 0; back < 3 && begin > 0 && mox_utf8_is_continuation(static_cast<unsigned char>(out->data[begin]));
       back++)
    begin--;
  return md_char_class(out->data + begin, out->data + pos);
}

void put_opener(md_state* state, md_frame* frame) {
  md_markers* markers = &state->markers;
  frame->open_pos = state->out->len;
  put_emphasis(state, frame);
  frame->marker_state = MD_MARKER_OPEN;
  markers->opener_valid = 1;
  markers->opener_start = frame->open_pos;
  markers->opener_end = state->out->len;
  markers->opener_type = frame->marker;
  markers->opener_delim = frame->delim;
}

void open_emphasis_marker(md_state* state, uint32_t at, uint8_t cls, bool code_follows) {
  md_frame* frame = md_frame_at(state, state->markers.frames[at]);
  uint8_t outer_delim = enclosing_delim(state, at);
  frame->joined = 0;
  mox_buf* out = state->out;
  md_markers* markers = &state->markers;
  frame->delim = uint8_t(STAR);
  // A star run right before this opener, the closer of the other type or the opener of an
  // outer emphasis, would join it into one run that reads otherwise: this emphasis then takes
  // underscores ("*a*__b__", "*__x__*").
  bool beside_stars = false, beside_underscores = false;
  if (md_out_ok(state)) {
    uint64_t len = out->len;
    // The same emphasis closed exactly here: take it over instead of opening anew, unless
    // its underscores would then close before a word character.
    if (markers->closer_type == frame->marker && markers->closer_end == len && markers->closer_delim != outer_delim &&
        (markers->closer_delim == STAR || md_next_class(state, frame) != MD_CLASS_WORD)) {
      uint64_t open = markers->closer_open;
      md_cut(state, len - marker_width(frame->marker), marker_width(frame->marker));
      frame->marker_state = MD_MARKER_OPEN;
      frame->open_pos = open;
      frame->delim = markers->closer_delim;
      frame->joined = markers->closer_joined;
      return;
    }
    // A star there is a delimiter (a star of the text is escaped): the opener just written,
    // or else a closer, this one's own type taken over above.
    bool after_star = len > 0 && out->data[len - 1] == STAR && md_backslashes_before(out, len - 1) % 2 == 0;
    if (markers->opener_valid && markers->opener_end == len) {
      // Right after an opener, underscores do only when what precedes that opener is neither
      // a word character (the underscore would keep the opener from opening) nor a delimiter
      // (should the opener be dropped at its close, the two would join into one run).
      uint64_t start = markers->opener_start;
      bool clear = start == 0 || (class_before(out, start) != MD_CLASS_WORD &&
                                  !((out->data[start - 1] == STAR || out->data[start - 1] == UNDERSCORE) &&
                                    md_backslashes_before(out, start - 1) % 2 == 0));
      // Inside a word, stars of the other width join that opener into one run that reads as
      // both emphases ("foo***bar***baz"), when a word character follows.
      bool joins = start > 0 && class_before(out, start) == MD_CLASS_WORD && markers->opener_type != frame->marker &&
                   markers->opener_delim == STAR && !outer_delim && cls == MD_CLASS_WORD;
      if (joins) {
        for (uint32_t i = 0; i < at; i++) {
          md_frame* below = md_frame_at(state, markers->frames[i]);
          if (below->marker_state == MD_MARKER_OPEN && below->open_pos == start) below->joined = 1;
        }
        frame->joined = 1;
        put_opener(state, frame);
        return;
      }
      if (!clear) {
        frame->marker_state = MD_MARKER_OFF;
        return;
      }
    }
    beside_stars = after_star;
    beside_underscores = len > 0 && out->data[len - 1] == UNDERSCORE && md_backslashes_before(out, len - 1) % 2 == 0;
  }
  bool merging_span = code_follows && state->code.span_valid && state->code.span_end == out->len;
  bool underscores = beside_stars || outer_delim == STAR;
  if (merging_span || cls == MD_CLASS_SPACE || (cls == MD_CLASS_PUNCT && md_last_class(out) == MD_CLASS_WORD) ||
      (underscores && (outer_delim == UNDERSCORE || beside_underscores || !underscore_fits(state, frame)))) {
    frame->marker_state = MD_MARKER_OFF;
    return;
  }
  if (underscores) frame->delim = uint8_t(UNDERSCORE);
  // Between two word characters or two punctuation characters (another run counts as one) a
  // run could also close, and a reader would pair it with an open run below it ("**a**b**c**").
  uint8_t last = md_last_class(out);
  bool both_flanking = cls == last || (last == MD_CLASS_PUNCT && emphasis_pending_above(state, at));
  if (both_flanking && pairable_run_below(state, at)) {
    frame->marker_state = MD_MARKER_OFF;
    return;
  }
  put_opener(state, frame);
}

void open_link_marker(md_state* state, md_frame* frame) {
  mox_buf* out = state->out;
  // A "!" before the "[" would make the link an image.
  if (md_out_ok(state) && out->len > 0 && out->data[out->len - 1] == '!') {
    md_cut(state, out->len - 1, 1);
    md_write_str(state, "\\!");
  }
  frame->open_pos = out->len;
  md_write_byte(state, '[');
  frame->marker_state = MD_MARKER_OPEN;
  md_end_line_start(state);
}

}  // namespace

int md_open_emphasis(md_state* state, int32_t node, md_kind kind) {
  uint8_t marker = kind == MD_STRONG ? MD_MARK_STRONG : MD_MARK_EM;
  // Emphasis nested too deep in emphasis of its type is part of the one around it.
  if (count_markers(state, marker) >= MD_MAX_SAME_EMPHASIS) marker = MD_MARK_NONE;
  return md_push(state, node, kind, marker, 0) >= 0;
}

int md_open_link(md_state* state, int32_t node) {
  // A link inside a link cannot be written: its text is part of the outer link. A link
  // whose destination the caller removed is its text alone.
  bool plain = has_marker(state, MD_MARK_LINK) || md_url_removed(state, node);
  uint8_t marker = plain ? MD_MARK_NONE : MD_MARK_LINK;
  int32_t index = md_push(state, node, MD_LINK, marker, 0);
  if (index < 0) return 0;
  if (marker) md_frame_at(state, index)->href = md_url_attr(state, node, "href");
  return 1;
}

void md_guard_link_reference(md_state* state) {
  for (uint32_t i = state->markers.n_frames; i-- > 0;) {
    md_frame* frame = md_frame_at(state, state->markers.frames[i]);
    if (frame->marker == MD_MARK_LINK && frame->marker_state == MD_MARKER_OPEN) {
      frame->paren_space = 1;
      return;
    }
  }
}

void md_track_marker(md_state* state, int32_t index) { state->markers.frames[state->markers.n_frames++] = index; }

void md_leave_marker_frame(md_state* state, int32_t index) {
  md_markers* markers = &state->markers;
  const md_frame* frame = md_frame_at(state, index);
  if (frame->marker_state == MD_MARKER_PENDING) {
    // An empty heading is its marks alone; an empty link is written with empty text.
    if (frame->marker == MD_MARK_HEADING && md_in_table_text(state)) {
      uint8_t level = frame->level;
      md_begin_inline(state, 0);
      md_write(state, HEADING_MARKS, level);
    } else if (frame->marker == MD_MARK_LINK && empty_link_written(state) && md_in_table_text(state)) {
      md_begin_inline(state, MD_CLASS_PUNCT);
    }
  }
  if (md_frame_at(state, index)->marker_state == MD_MARKER_OPEN) close_marker(state, index);
  if (markers->n_frames > 0 && markers->frames[markers->n_frames - 1] == index) markers->n_frames--;
}

void md_forget_marker_ends(md_state* state) {
  state->markers.closer_type = 0;
  state->markers.opener_valid = 0;
}

void md_open_markers(md_state* state, uint8_t cls) {
  if (state->markers.n_frames == 0) return;
  uint8_t base = cls == MD_CLASS_CODE ? MD_CLASS_PUNCT : cls;
  bool code_follows = cls == MD_CLASS_CODE;
  for (uint32_t i = 0; i < state->markers.n_frames; i++) {
    md_frame* frame = md_frame_at(state, state->markers.frames[i]);
    if (frame->marker != MD_MARK_HEADING || frame->marker_state != MD_MARKER_PENDING) continue;
    md_write(state, HEADING_MARKS, frame->level);
    md_write_byte(state, ' ');
    frame->marker_state = MD_MARKER_OPEN;
    md_end_line_start(state);
  }
  for (uint32_t i = 0; i < state->markers.n_frames; i++) {
    md_frame* frame = md_frame_at(state, state->markers.frames[i]);
    if (frame->marker == MD_MARK_HEADING || frame->marker_state != MD_MARKER_PENDING) continue;
    uint8_t following = base;
    bool code_next = code_follows;
    for (uint32_t j = i + 1; j < state->markers.n_frames; j++) {
      const md_frame* above = md_frame_at(state, state->markers.frames[j]);
      if (above->marker == MD_MARK_LINK && above->marker_state == MD_MARKER_PENDING) {
        following = MD_CLASS_PUNCT;
        code_next = false;
      }
    }
    if (frame->marker == MD_MARK_LINK)
      open_link_marker(state, frame);
    else
      open_emphasis_marker(state, i, following, code_next);
  }
}

void md_suspend_markers(md_state* state) {
  for (uint32_t i = state->markers.n_frames; i-- > 0;) {
    int32_t index = state->markers.frames[i];
    md_frame* frame = md_frame_at(state, index);
    if (frame->marker_state != MD_MARKER_OPEN || frame->marker == MD_MARK_HEADING) continue;
    if (frame->marker == MD_MARK_LINK)
      md_put_closer(state, frame);
    else
      md_close_emphasis(state, index, MD_CLASS_SPACE);
    md_frame_at(state, index)->marker_state = MD_MARKER_PENDING;
  }
}
