// Text, images and code spans: the document's characters written word by word, every byte
// that could start Markdown syntax where it stands protected by a backslash, destinations
// written for the parenthesised form, and code elements turned into code spans.
#include "md_state.h"
#include "punct_table.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_unicode_space(int32_t code) {
  return code == 0xA0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F ||
         code == 0x3000;
}

// Searched by binary search: ranges in ascending order, apart from each other.
constexpr bool punct_ranges_ordered() {
  for (size_t i = 0; i < sizeof md_punct_ranges / sizeof md_punct_ranges[0]; i++) {
    if (md_punct_ranges[i].first > md_punct_ranges[i].last) return false;
    if (i > 0 && md_punct_ranges[i].first <= md_punct_ranges[i - 1].last) return false;
  }
  return true;
}
static_assert(punct_ranges_ordered(), "the punctuation ranges are searched by binary search");

bool is_unicode_punct(int32_t code) {
  constexpr size_t count = sizeof md_punct_ranges / sizeof md_punct_ranges[0];
  size_t at = mox_lower_bound(count, [code](size_t i) { return md_punct_ranges[i].last < uint32_t(code); });
  return at < count && md_punct_ranges[at].first <= uint32_t(code);
}

bool out_ends_with_unescaped(const md_state* state, char byte) {
  const mox_buf* out = state->out;
  return md_out_ok(state) && out->len > 0 && out->data[out->len - 1] == byte &&
         md_backslashes_before(out, out->len - 1) % 2 == 0;
}

// Inlined into both loops of md_put_text: a call per byte would cost more than the rule.
__attribute__((always_inline)) inline bool general_escape(md_state* state, const unsigned char* at,
                                                          const unsigned char* begin, const unsigned char* end,
                                                          int ends_node) {
  unsigned char ch = *at;
  unsigned char next = at + 1 < end ? at[1] : 0;
  switch (ch) {
    case '*':
    case '<':
    case '>':
    case '[':
    case ']':
    case '\\':
    case '`':
    case '~': return true;
    case '_':
      // Bare only inside a word: between two characters that are neither space nor
      // punctuation, decoded, so that curly quotes and dashes count as punctuation.
      return md_last_class(state->out) != MD_CLASS_WORD ||
             md_char_class(reinterpret_cast<const char*>(at + 1), reinterpret_cast<const char*>(end)) != MD_CLASS_WORD;
    case '#': return state->blocks.heading_depth > 0;
    case '|': return state->table.in_cell;
    case '&': return md_entity_start(next) || next >= 0x80 || (at + 1 == end && ends_node);
    case '^':
      // After an unescaped "[" a caret would read as a footnote reference.
      return at == begin && out_ends_with_unescaped(state, '[');
    default: return false;
  }
}

// Makes every whitespace run of code_text one space, the runs at its edges included: a
// reader keeps the edge spaces of a code element. Returns the new length.
uint64_t normalise_code(mox_buf* text) {
  char* data = text->data;
  uint64_t write = 0;
  bool gap = false;
  for (uint64_t read = 0; read < text->len; read++) {
    if (mox_is_space(data[read])) {
      gap = true;
      continue;
    }
    if (gap) data[write++] = ' ';
    gap = false;
    data[write++] = data[read];
  }
  if (gap) data[write++] = ' ';
  text->len = write;
  data[write] = '\0';
  return write;
}

// A reader strips one space from each end of a code span that starts and ends with a space
// and holds something else, and a fence would swallow a backtick at an edge: such content gets
// a padding space inside each fence.
bool span_needs_padding(const char* text, uint64_t n) {
  if (text[0] == '`' || text[n - 1] == '`') return true;
  if (text[0] != ' ' || text[n - 1] != ' ') return false;
  for (uint64_t i = 1; i + 1 < n; i++)
    if (text[i] != ' ') return true;
  return false;
}

struct backtick_runs {
  uint64_t leading;  // the run that starts the text (the whole text when it is all backticks)
  uint64_t longest;
  uint64_t trailing;
};

backtick_runs measure_backticks(const char* text, uint64_t n) {
  backtick_runs runs{0, 0, 0};
  uint64_t run = 0;
  bool at_start = true;
  for (uint64_t i = 0; i < n; i++) {
    if (text[i] == '`') {
      run++;
      if (run > runs.longest) runs.longest = run;
    } else {
      if (at_start) runs.leading = run;
      at_start = false;
      run = 0;
    }
  }
  if (at_start) runs.leading = run;
  runs.trailing = run;
  return runs;
}

void write_fence(md_state* state, uint64_t length) {
  for (uint64_t i = 0; i < length; i++) md_write_byte(state, '`');
}

void write_span_bytes(md_state* state, const char* text, uint64_t n) {
  uint64_t done = 0;
  for (uint64_t i = 0; i < n; i++) {
    if (text[i] != '|' || !state->table.in_cell) continue;
    md_write(state, text + done, i - done);
    md_write_byte(state, '\\');
    done = i;
  }
  md_write(state, text + done, n - done);
}

void write_span_close(md_state* state) {
  if (state->code.span_padded) md_write_byte(state, ' ');
  write_fence(state, state->code.span_fence);
}

// Writes span_text as a whole code span at the end of out.
void write_whole_span(md_state* state) {
  const char* text = state->code.span_text.data;
  uint64_t n = state->code.span_text.len;
  state->code.span_start = state->out->len;
  state->code.span_fence = uint32_t(state->code.span_longest_run + 1);
  state->code.span_padded = span_needs_padding(text, n);
  write_fence(state, state->code.span_fence);
  if (state->code.span_padded) md_write_byte(state, ' ');
  write_span_bytes(state, text, n);
  write_span_close(state);
}

bool holds_reference_colon(const char* text, uint64_t n) {
  for (uint64_t i = 0; i + 1 < n; i++)
    if (text[i] == ']' && text[i + 1] == ':') return true;
  return false;
}

}  // namespace

uint8_t md_char_class(const char* text, const char* end) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
  if (at >= stop || *at == 0) return MD_CLASS_SPACE;
  unsigned char byte = *at;
  if (byte < 0x80) {
    if (byte <= 0x20 || byte == 0x7F) return MD_CLASS_SPACE;
    return mox_is_ascii_alnum(byte) ? MD_CLASS_WORD : MD_CLASS_PUNCT;
  }
  int32_t code = mox_utf8_decode(at, size_t(stop - at)).code;
  if (code < 0) return MD_CLASS_WORD;
  if (is_unicode_space(code)) return MD_CLASS_SPACE;
  return is_unicode_punct(code) ? MD_CLASS_PUNCT : MD_CLASS_WORD;
}

uint8_t md_last_class(const mox_buf* out) {
  if (out->failed || out->len == 0 || mox_buf_over_cap(out)) return MD_CLASS_SPACE;
  uint64_t start = out->len - 1;
  for (int back = 0; back < 3 && start > 0 && mox_utf8_is_continuation(static_cast<unsigned char>(out->data[start]));
       back++)
    start--;
  return md_char_class(out->data + start, out->data + out->len);
}

void md_text(md_state* state, const char* text) {
  if (!md_in_table_text(state)) return;
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at) {
    if (md_is_gap(at)) {
      md_want_space(state);
      at += *at == 0xC2 ? 2 : 1;
      continue;
    }
    const unsigned char* word = at;
    while (*at && !md_is_gap(at)) at++;
    const char* begin = reinterpret_cast<const char*>(word);
    const char* end = reinterpret_cast<const char*>(at);
    md_begin_inline(state, md_char_class(begin, end));
    md_put_text(state, begin, end, *at == 0);
  }
}

void md_put_text(md_state* state, const char* begin, const char* end, int ends_node) {
  const unsigned char* first = reinterpret_cast<const unsigned char*>(begin);
  const unsigned char* stop = reinterpret_cast<const unsigned char*>(end);
  const unsigned char* done = first;
  // A backslash before the byte at `at` when it needs one; rule is what the line-start rules
  // ask for it (-1: nothing, the general rules decide). Inlined into both loops below.
  auto escape_at = [&](const unsigned char* at, int rule) __attribute__((always_inline)) {
    if (rule < 0) {
      // The underscore rule reads out, so what precedes it must be written first.
      if (*at == '_') {
        md_write(state, reinterpret_cast<const char*>(done), uint64_t(at - done));
        done = at;
      }
      rule = general_escape(state, at, first, stop, ends_node);
    }
    if (!rule) return;
    md_write(state, reinterpret_cast<const char*>(done), uint64_t(at - done));
    md_write_byte(state, '\\');
    done = at;
  };
  const unsigned char* at = first;
  // While the line's start is open (its first byte, or a run of digits that begins it) the
  // layout's line-start rules come first; they alone close it, and nothing here opens it again.
  for (; at < stop && (state->layout.line_armed || state->layout.digits_only); at++)
    escape_at(at, md_line_start_escape(state, *at));
  for (; at < stop; at++) escape_at(at, -1);
  md_write(state, reinterpret_cast<const char*>(done), uint64_t(stop - done));
}

void md_put_url(md_state* state, const char* url) {
  // As the HTML standard parses a URL: no outer spaces or controls, no tab, LF or CR inside.
  const unsigned char* end;
  const unsigned char* begin = md_url_trim(url, &end);
  const unsigned char* done = begin;
  auto flush = [&](const unsigned char* at) {
    md_write(state, reinterpret_cast<const char*>(done), uint64_t(at - done));
    done = at + 1;
  };
  for (const unsigned char* at = begin; at < end; at++) {
    unsigned char ch = *at;
    if (ch == '\t' || ch == '\n' || ch == '\r') {
      flush(at);
    } else if (ch == '(' || ch == ')' || ch == '\\' || (ch == '&' && at + 1 < end && md_entity_start(at[1]))) {
      flush(at);
      md_write_byte(state, '\\');
      md_write_byte(state, char(ch));
    } else if (ch == '<' || ch == '>' || ch <= 0x20 || ch == 0x7F || (ch == '|' && state->table.in_cell)) {
      flush(at);
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", ch);
      md_write_str(state, escaped);
    }
  }
  md_write(state, reinterpret_cast<const char*>(done), uint64_t(end - done));
}

void md_put_destination(md_state* state, int32_t node, const char* url) {
  const char* title = mox_attr_value(state->doc, node, "title");
  bool has_title = title && *title;
  const unsigned char* end;
  // Without a destination the title would read as one.
  if (has_title && md_url_trim(url, &end) == end)
    md_write_str(state, "<>");
  else
    md_put_url(state, url);
  if (!has_title) return;
  md_write_str(state, " \"");
  const char* done = title;
  for (const char* at = title; *at; at++) {
    unsigned char ch = static_cast<unsigned char>(*at);
    const char* replacement = nullptr;
    // An ampersand as a reference: a reader that decodes references before escapes would
    // take "\&amp;" for "&" too.
    if (ch == '"' || ch == '\\' || (ch == '|' && state->table.in_cell))
      replacement = "\\";
    else if (ch == '&' || ch == '\n' || ch == '\r')
      replacement = ch == '&' ? "&amp;" : ch == '\n' ? "&#10;" : "&#13;";
    if (!replacement) continue;
    md_write(state, done, uint64_t(at - done));
    md_write_str(state, replacement);
    // An escaped byte is written after its backslash; a reference replaces its byte.
    done = replacement[0] == '&' ? at + 1 : at;
  }
  md_write_str(state, done);
  md_write_byte(state, '"');
}

void md_shift_code_span(md_state* state, uint64_t pos, uint64_t n) {
  md_code* code = &state->code;
  if (!code->span_valid || pos >= code->span_end) return;
  if (code->span_start < pos + n) {
    code->span_valid = 0;
  } else {
    code->span_start -= n;
    code->span_end -= n;
  }
}

void md_collect_code(md_state* state, int32_t node) {
  const mox_doc* doc = state->doc;
  mox_buf* text = &state->code.text;
  mox_buf* ends = &state->code.ends;
  text->len = 0;
  if (text->data) text->data[0] = '\0';
  ends->len = 0;
  auto ends_line = [text]() { return text->len == 0 || text->data[text->len - 1] == '\n'; };
  bool newline_owed = false;
  int32_t last = doc->nodes[node].subtree_end;
  for (int32_t id = node + 1; id <= last && !text->failed;) {
    while (ends->len > 0 && reinterpret_cast<int32_t*>(ends->data)[ends->len / sizeof(int32_t) - 1] < id) {
      ends->len -= sizeof(int32_t);
      newline_owed = true;
    }
    const mox_node* record = &doc->nodes[id];
    md_kind kind = MD_INLINE;
    if (record->kind == MOX_KIND_TEXT) {
      const char* data = mox_doc_str(doc, record->text);
      if (*data) {
        if (newline_owed && !ends_line()) mox_buf_put(text, "\n", 1);
        mox_buf_str(text, data);
        newline_owed = false;
      }
    } else if (record->kind == MOX_KIND_ELEMENT) {
      kind = md_classify(doc, id);
      if (kind == MD_BREAK) {
        mox_buf_put(text, "\n", 1);
        newline_owed = false;
      } else if (kind != MD_SKIP && kind != MD_INLINE && kind != MD_CODE && kind != MD_EM && kind != MD_STRONG &&
                 kind != MD_LINK && kind != MD_IMAGE) {
        if (!ends_line()) mox_buf_put(text, "\n", 1);
        mox_buf_put(ends, &record->subtree_end, sizeof record->subtree_end);
        if (ends->failed) text->failed = 1;
        newline_owed = false;
      }
    }
    id = mox_scan_next(doc, id, kind == MD_SKIP);
  }
}

void md_code_span(md_state* state) {
  md_code* code = &state->code;
  if (code->text.len == 0 || code->text.failed) return;
  uint64_t n = normalise_code(&code->text);
  if (n == 0) return;
  md_begin_inline(state, MD_CLASS_CODE);
  const char* content = code->text.data;
  backtick_runs runs = measure_backticks(content, n);
  bool merge = md_out_ok(state) && code->span_valid && state->out->len == code->span_end;
  bool reference_colon = holds_reference_colon(content, n);
  uint64_t longest = runs.longest;
  uint64_t tail_run = runs.trailing;
  if (merge) {
    // The previous span ends right here: this content joins it.
    uint64_t joined = code->span_tail_run + runs.leading;
    if (code->span_longest_run > longest) longest = code->span_longest_run;
    if (joined > longest) longest = joined;
    if (runs.leading == n) tail_run = code->span_tail_run + n;
    reference_colon = reference_colon || (code->span_text.data[code->span_text.len - 1] == ']' && content[0] == ':');
  } else {
    code->span_text.len = 0;
  }
  mox_buf_put(&code->span_text, content, n);
  if (code->span_text.failed) {
    md_fail(state);
    return;
  }
  code->span_longest_run = longest;
  code->span_tail_run = tail_run;
  // A joined span's closing fence is taken off and put back after the new content; only when
  // the fence must grow or the padding appear is the whole span written again.
  bool needs_padding = span_needs_padding(code->span_text.data, code->span_text.len);
  if (merge && longest < code->span_fence && needs_padding == bool(code->span_padded)) {
    md_truncate(state, code->span_end - code->span_fence - code->span_padded);
    write_span_bytes(state, content, n);
    write_span_close(state);
  } else {
    if (merge) md_cut(state, code->span_start, state->out->len - code->span_start);
    write_whole_span(state);
  }
  md_wrote_markup(state);
  code->span_end = state->out->len;
  code->span_valid = 1;
  if (reference_colon && code->span_text.len > 1) md_guard_link_reference(state);
}

void md_open_image(md_state* state, int32_t node) {
  if (!md_in_table_text(state)) return;
  const char* alt = mox_attr_value(state->doc, node, "alt");
  if (md_url_removed(state, node)) {
    if (alt) md_text(state, alt);
    return;
  }
  md_begin_inline(state, MD_CLASS_PUNCT);
  md_write_str(state, "![");
  md_wrote_markup(state);
  if (alt) {
    const char* at = alt;
    bool first = true;
    while (*at) {
      if (mox_is_space(static_cast<unsigned char>(*at))) {
        at++;
        continue;
      }
      const char* word = at;
      while (*at && !mox_is_space(static_cast<unsigned char>(*at))) at++;
      if (!first) md_write_byte(state, ' ');
      first = false;
      md_put_text(state, word, at, 0);
    }
  }
  md_write_str(state, "](");
  const char* src = md_url_attr(state, node, "src");
  md_put_destination(state, node, src ? src : "");
  md_write_byte(state, ')');
}

void md_open_code(md_state* state, int32_t node) {
  if (!md_in_table_text(state)) return;
  md_collect_code(state, node);
  md_code_span(state);
}
