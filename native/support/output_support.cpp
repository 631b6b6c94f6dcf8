/*
 * Gives the tests and fuzz targets two kinds of judgement: whether a tree survives being
 * serialized and parsed again, and whether a table's grid matches an independent reference. For
 * the first, round_trip records the comparisons and round_trip_obstacle names a shape that excuses
 * a difference; both need the same limits, because the fragment context decides how markup is
 * read. For the second, grid_of runs the library's layout and reference_table works out the same
 * grid from the tree. Both grid paths end in one text format, so a plain string comparison settles
 * the matter.
 */
#include "support/output_support.h"
#include "support/arena.h"

#include "support/parse_outcome.h"
#include "support/tree_test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

// An unknown context is not reported from here, since the result of set_fragment_context is
// dropped; parse_checked probes the name beforehand.
mox_parse_limits fixture_limits(const std::string& context, bool keep_comments) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.keep_comments = keep_comments ? 1 : 0;
  if (!context.empty()) set_fragment_context(context, &limits);
  return limits;
}

// With status_out, a parse that ends in another status than OK is passed on as that status and
// fault stays untouched; without it, the status becomes a fault. status_out is not written on
// success, so its owner must set it first. A broken outcome or a missing document is a fault
// either way.
mox_doc* parse_like(const std::string& html, const mox_parse_limits& limits, std::string* fault, unsigned* status_out) {
  mox_doc* doc = mox_doc_new();
  if (!doc) {
    *fault = "no memory for a document";
    return nullptr;
  }
  mox_parse_result result{};
  unsigned status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result);
  if (const char* broken = check_parse_outcome(limits, html.size(), status, result, doc)) {
    *fault = broken;
  } else if (status != MOX_STATUS_OK && status_out) {
    *status_out = status;
  } else if (status != MOX_STATUS_OK) {
    *fault = "the parse ended in status " + std::to_string(status);
  } else {
    return doc;
  }
  mox_doc_free(doc);
  return nullptr;
}

mox_doc* parse_checked(const std::string& html, const std::string& context, bool keep_comments, std::string* fault) {
  if (!context.empty()) {
    // The probe serves to test the name and is then thrown away; fixture_limits builds the limits
    // that the parse uses.
    mox_parse_limits probe = unlimited_parse_limits();
    if (!set_fragment_context(context, &probe)) {
      *fault = "the context '" + context + "' names no tag";
      return nullptr;
    }
  }
  return parse_like(html, fixture_limits(context, keep_comments), fault);
}

std::string serialized(const mox_doc* doc, int32_t node, int outer, int pretty) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  unsigned status = mox_serialize(doc, node, outer, pretty, &buf);
  // A failure becomes the text "<failed>", which callers compare against. Copying by length keeps
  // NUL bytes, and the copy has to precede the free.
  std::string out = status == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "<failed>";
  mox_buf_free(&buf);
  return out;
}

std::string dumped(const mox_doc* doc) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  std::string out = mox_doc_dump(doc, &buf) == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "<no dump>";
  mox_buf_free(&buf);
  return out;
}

namespace {

bool named_in(const char* name, const char* const* names) {
  for (; *names; names++)
    if (std::strcmp(name, *names) == 0) return true;
  return false;
}

// An element whose own start tag, met again inside it, closes it first: the parser never
// builds such a nesting from its markup (the adoption agency, foster parenting and the form
// pointer build them from misnested input).
struct self_closing_nesting {
  const char* name;
  const char* const* boundaries;  // ancestors that shield an inner element from the outer one
};
const char* const marker_boundaries[] = {"td", "th", "caption", "marquee", "object", "applet", "template", nullptr};
const char* const button_scope_boundaries[] = {"applet",  "caption", "html",     "table",  "td",   "th",
                                               "marquee", "object",  "template", "button", nullptr};
const char* const form_boundaries[] = {"template", nullptr};
const self_closing_nesting nestings[] = {
    {"a", marker_boundaries},
    {"nobr", marker_boundaries},
    {"p", button_scope_boundaries},
    {"form", form_boundaries},
};

// Start tags that close an open p element in button scope (table only outside quirks mode):
// the adoption agency can still leave such an element inside a p.
const char* const closes_p[] = {
    "address",   "article",  "aside",      "blockquote", "center",  "details", "dialog", "dd",   "dir", "div", "dl",
    "dt",        "fieldset", "figcaption", "figure",     "footer",  "form",    "h1",     "h2",   "h3",  "h4",  "h5",
    "h6",        "header",   "hgroup",     "hr",         "li",      "listing", "main",   "menu", "nav", "ol",  "p",
    "plaintext", "pre",      "search",     "section",    "summary", "ul",      "xmp",    nullptr};

// The tests run left to right and stop at the first mismatch, so a short name is not read past its
// terminator. "h1" passes; "hr", "h7" and "h1x" do not.
bool is_heading(const char* name) { return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == '\0'; }

// Whether an HTML ancestor named outer lies above id before any of the boundaries.
bool inside_unshielded(const mox_doc* doc, int32_t id, const char* outer, const char* const* boundaries) {
  // The walk ends before node 0, the document itself. For outer "p" with the button scope
  // boundaries, a div in a span in a p gives true, while a div in a button in a p gives false
  // because the button is met first. A foreign ancestor also ends the walk with false.
  for (int32_t up = doc->nodes[id].parent; up > 0; up = doc->nodes[up].parent) {
    if (doc->nodes[up].ns != MOX_NS_HTML) return false;
    const char* above = mox_html_name(doc, up);
    if (!above) return false;
    if (std::strcmp(above, outer) == 0) return true;
    if (named_in(above, boundaries)) return false;
  }
  return false;
}

// Applies three rules in turn: an element within its own kind, an element that would have closed
// an open p, and a heading directly in a heading. The first two look up through the ancestors as
// far as a boundary, the last at the parent alone, so an h2 in a div in an h1 passes.
bool nested_in_itself(const mox_doc* doc, int32_t id) {
  const char* name = mox_html_name(doc, id);
  if (!name) return false;
  for (const self_closing_nesting& rule : nestings)
    if (std::strcmp(rule.name, name) == 0 && inside_unshielded(doc, id, name, rule.boundaries)) return true;
  bool closes = named_in(name, closes_p) || (std::strcmp(name, "table") == 0 && doc->quirks_mode != 1);
  if (closes && inside_unshielded(doc, id, "p", button_scope_boundaries)) return true;
  // A heading start tag closes a heading that is the current node, so markup never puts a
  // heading straight inside another.
  const char* parent = doc->nodes[id].parent > 0 ? mox_html_name(doc, doc->nodes[id].parent) : nullptr;
  return is_heading(name) && parent && is_heading(parent);
}

// The script data states of the tokenizer after reading text: a script whose text ends in
// the double-escaped state is not closed by its end tag.
bool ends_double_escaped(const char* text) {
  // "<!--<script>" moves from DATA to ESCAPED to DOUBLE and yields true; "</script>" after it
  // returns to ESCAPED, and "-->" to DATA. Each jump is one less than the marker's length, as the
  // loop's own step supplies the rest.
  enum { DATA, ESCAPED, DOUBLE } state = DATA;
  auto tag_at = [](const char* at, const char* tag) {
    size_t length = std::strlen(tag);
    if (strncasecmp(at, tag, length) != 0) return false;
    // Reading this byte is within bounds because the whole tag has just matched; at the end of the
    // text it is the terminator, which counts as no match. "<scripts" is refused here too.
    char after = at[length];
    return after == ' ' || after == '\t' || after == '\n' || after == '\f' || after == '/' || after == '>';
  };
  for (const char* at = text; *at; at++) {
    if (state == DATA && std::strncmp(at, "<!--", 4) == 0)
      state = ESCAPED, at += 3;
    else if (state != DATA && std::strncmp(at, "-->", 3) == 0)
      state = DATA, at += 2;
    else if (state == ESCAPED && tag_at(at, "<script"))
      state = DOUBLE;
    else if (state == DOUBLE && tag_at(at, "</script"))
      state = ESCAPED;
  }
  return state == DOUBLE;
}

// A tag name the tokenizer reads back whole: an ASCII letter, then no whitespace, "/" or ">".
bool spellable_name(const char* name) {
  // The cast matters: isalpha is undefined for a negative char, which a byte above 127 can be.
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  return std::strpbrk(name, " \t\n\f\r/>") == nullptr;
}

// An attribute name the tokenizer reads back whole: not empty, no whitespace, "/" or ">", and
// "=" only as its first byte.
bool spellable_attribute(const char* name) {
  // The empty name must be ruled out first, or name + 1 would point past the terminator. "=a"
  // passes and "a=b" does not, since the tokenizer would end the name at the second one's "=".
  return name[0] != '\0' && std::strpbrk(name, " \t\n\f\r/>") == nullptr && std::strchr(name + 1, '=') == nullptr;
}

const char* const integration_points[] = {"mi",   "mo",    "mn",   "ms", "mtext", "annotation-xml", "foreignObject",
                                          "desc", "title", nullptr};
const char* const breakout_names[] = {
    "b",       "big",  "blockquote", "body",  "br", "center", "code", "dd",   "div",  "dl",    "dt",   "em",
    "embed",   "h1",   "h2",         "h3",    "h4", "h5",     "h6",   "head", "hr",   "i",     "img",  "li",
    "listing", "menu", "meta",       "nobr",  "ol", "p",      "pre",  "ruby", "s",    "small", "span", "strong",
    "strike",  "sub",  "sup",        "table", "tt", "u",      "ul",   "var",  "font", nullptr};

// An HTML element where foreign content reads its start tag as foreign (or breaks out of it):
// inside a foreign element that is no integration point, or at the top of a fragment whose
// context is such an element, unless its name breaks out there.
bool html_in_foreign_content(const mox_doc* doc, int32_t id, const mox_parse_limits& limits) {
  const char* name = mox_html_name(doc, id);
  if (!name) return false;
  const int32_t parent = doc->nodes[id].parent;
  // A top-level node of a fragment has no foreign parent in the tree, so the context must come
  // from the limits. It is held there as a tag number, which is why the integration points are
  // looked up as tags before they are compared.
  if (parent == 0) {
    if (!doc->is_fragment || limits.fragment_namespace == MOX_NS_HTML) return false;
    int32_t context = limits.fragment_context;
    for (const char* const* point = integration_points; *point; point++)
      if (mox_gumbo_tag_lookup(*point, 0) == context) return false;
    return !named_in(name, breakout_names);
  }
  // Below a real foreign parent the breakout names give no pardon: a div straight under svg is an
  // obstacle, because its start tag would leave the svg and land elsewhere. Under foreignObject
  // the same div is fine.
  const mox_node* above = &doc->nodes[parent];
  return above->kind == MOX_KIND_ELEMENT && above->ns != MOX_NS_HTML &&
         !named_in(mox_doc_str(doc, above->name), integration_points);
}

}  // namespace

// Returns the first obstacle in node order, or null when none is found. Null is what lets a caller
// demand an equal tree, so a new shape that markup cannot express has to be added here or it will
// show up as a round-trip failure.
const char* round_trip_obstacle(const mox_doc* doc, const mox_parse_limits& limits) {
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    if (node->kind == MOX_KIND_TEXT && node->next_sibling != -1 && doc->nodes[node->next_sibling].kind == MOX_KIND_TEXT)
      return "adjacent text nodes (foster parenting, or text split by an ignored tag) merge";
    if (node->kind == MOX_KIND_ELEMENT && !spellable_name(mox_doc_str(doc, node->name)))
      return "an element name that no start tag spells";
    // Attributes of the whole document share one array; a node owns attr_count entries starting at
    // attr_first.
    for (uint32_t i = 0; i < node->attr_count; i++)
      if (!spellable_attribute(mox_doc_str(doc, doc->attrs[node->attr_first + i].name)))
        return "an attribute name that no start tag spells";
    if (html_in_foreign_content(doc, int32_t(id), limits)) return "an HTML element where foreign content reads markup";
    if (nested_in_itself(doc, int32_t(id))) return "misnested formatting or block element the parser would close";
    if (node->kind == MOX_KIND_TEXT && mox_is_html(doc, node->parent, "script") &&
        ends_double_escaped(mox_doc_str(doc, node->text)))
      return "script text ending double-escaped swallows its end tag";
    if (mox_is_html(doc, int32_t(id), "plaintext")) {
      // Once plaintext opens, the rest of the input is its text, so it may hold at most one text
      // node and must end the document. subtree_end is the last id inside it: 9 in a document of
      // 10 nodes means nothing follows.
      bool only_text = node->first_child == -1 ||
                       (node->first_child == node->last_child && doc->nodes[node->first_child].kind == MOX_KIND_TEXT);
      if (!only_text || uint32_t(node->subtree_end) + 1 < doc->n_nodes)
        return "markup inside or after plaintext is read as its text";
    }
  }
  return nullptr;
}

// Collects a text if any ancestor is in the list, so one in a b inside a pre counts. The NUL
// separates "ab", "c" from "a", "bc", and the break stops nested verbatim elements from adding a
// text twice.
std::string verbatim_texts(const mox_doc* doc) {
  static const char* const verbatim[] = {"iframe", "listing", "noembed", "noframes", "plaintext",
                                         "pre",    "script",  "style",   "textarea", "xmp"};
  std::string texts;
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    if (node->kind != MOX_KIND_TEXT) continue;
    for (int32_t up = node->parent; up > 0; up = doc->nodes[up].parent) {
      const char* name = mox_html_name(doc, up);
      bool found = false;
      for (const char* candidate : verbatim) found = found || (name && std::strcmp(name, candidate) == 0);
      if (found) {
        texts += mox_doc_str(doc, node->text);
        texts += '\0';
        break;
      }
    }
  }
  return texts;
}

// If a parse is refused, its status is recorded and the function returns early, leaving later
// comparisons at their initial values. Callers must therefore look at fault and status before the
// comparisons. doc is only read and stays the caller's; both parsed copies are freed here.
round_trip_outcome round_trip(const mox_doc* doc, const mox_parse_limits& limits) {
  round_trip_outcome outcome{};
  outcome.first = serialized(doc, 0, 0, 0);
  mox_doc* again = parse_like(outcome.first, limits, &outcome.fault, &outcome.status);
  if (!again) return outcome;
  outcome.same_tree = dumped(again) == dumped(doc);
  outcome.second = serialized(again, 0, 0, 0);
  mox_doc_free(again);
  // The pretty form is held to its verbatim texts alone, not to an equal tree.
  mox_doc* pretty = parse_like(serialized(doc, 0, 0, 1), limits, &outcome.fault, &outcome.status);
  if (!pretty) return outcome;
  outcome.pretty_keeps_verbatim = verbatim_texts(pretty) == verbatim_texts(doc);
  mox_doc_free(pretty);
  return outcome;
}

// The HTML standard's table-forming rules, written plainly over a growing matrix, with this
// library's deliberate differences switched on: head rows first and foot rows last, a rowspan
// cut at the end of its row group, overlapping cells refused, columns of col and colgroup
// ignored.
namespace {

// Skips leading whitespace and one "+", then reads digits and ignores what follows them: " +3x" is
// 3, while "-2" or an empty value gives the fallback. The first attribute of that name without a
// namespace decides. A zero either becomes the fallback or is returned as 0 for the caller to
// interpret.
long long reference_span(const mox_doc* doc, int32_t cell, const char* name, long long cap, long long fallback,
                         bool zero_is_fallback) {
  const mox_node* node = &doc->nodes[cell];
  for (uint32_t i = 0; i < node->attr_count; i++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + i];
    if (attr->ns != MOX_ATTR_NS_NONE || std::strcmp(mox_doc_str(doc, attr->name), name) != 0) continue;
    std::string value = mox_doc_str(doc, attr->value);
    size_t at = value.find_first_not_of(" \t\n\f\r");
    if (at == std::string::npos) return fallback;
    if (value[at] == '+') at++;
    if (at >= value.size() || !std::isdigit(static_cast<unsigned char>(value[at]))) return fallback;
    long long number = 0;
    // Clamping at cap + 1 in every step keeps a long run of digits from overflowing. With a cap of
    // 1000, "99999" goes 9, 99, 999, 1001, 1001 and is returned as 1000.
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])))
      number = std::min(number * 10 + (value[at++] - '0'), cap + 1);
    if (number == 0 && zero_is_fallback) return fallback;
    return std::min(number, cap);
  }
  return fallback;
}

}  // namespace

// Works in two passes: it first sorts the table's rows into groups, then places their cells one by
// one in a matrix of cell numbers, where -1 or a missing column means free. The result is written
// in the format of grid_text, or as an overlap message at the first clash.
std::string reference_table(const mox_doc* doc, int32_t table) {
  auto html_named = [&](int32_t id, const char* name) { return mox_is_html(doc, id, name); };
  // Row groups in grid order: heads, then bodies and runs of direct rows, then feet.
  std::vector<std::pair<int, std::vector<int32_t>>> heads, bodies, feet;
  std::vector<int32_t> run;
  auto end_run = [&]() {
    if (!run.empty()) bodies.push_back({1, run});
    run.clear();
  };
  for (int32_t child = doc->nodes[table].first_child; child != -1; child = doc->nodes[child].next_sibling) {
    if (doc->nodes[child].kind != MOX_KIND_ELEMENT) continue;
    if (html_named(child, "tr")) {
      run.push_back(child);
      continue;
    }
    // Any element child other than a tr ends the run, even a caption, whereas text between rows
    // does not. Rows before and after a caption thus form two groups, and no rowspan reaches
    // across it.
    end_run();
    const int kind = html_named(child, "thead")   ? 0
                     : html_named(child, "tbody") ? 1
                     : html_named(child, "tfoot") ? 2
                                                  : -1;
    if (kind < 0) continue;
    std::vector<int32_t> rows;
    for (int32_t row = doc->nodes[child].first_child; row != -1; row = doc->nodes[row].next_sibling)
      if (html_named(row, "tr")) rows.push_back(row);
    (kind == 0 ? heads : kind == 1 ? bodies : feet).push_back({kind, rows});
  }
  end_run();
  // This order makes a tfoot written before the tbody come last in the grid, and its rows are
  // numbered accordingly.
  std::vector<std::pair<int, std::vector<int32_t>>> groups = heads;
  groups.insert(groups.end(), bodies.begin(), bodies.end());
  groups.insert(groups.end(), feet.begin(), feet.end());

  std::vector<std::vector<int>> slots;  // [row][column]
  std::vector<int> row_kind, row_th;
  size_t width = 0;
  int n_cells = 0;
  for (const auto& group : groups) {
    // group_end is the wall for rowspans of this group. Its rows start out empty and are widened
    // as cells reach them.
    const size_t group_start = slots.size(), group_end = group_start + group.second.size();
    slots.resize(group_end);
    for (size_t r = 0; r < group.second.size(); r++) {
      const size_t y = group_start + r;
      int cells = 0, ths = 0, x = 0;
      for (int32_t cell = doc->nodes[group.second[r]].first_child; cell != -1; cell = doc->nodes[cell].next_sibling) {
        if (!html_named(cell, "td") && !html_named(cell, "th")) continue;
        cells++;
        ths += html_named(cell, "th");
        auto covered = [&](size_t row, size_t column) { return column < slots[row].size() && slots[row][column] >= 0; };
        while (size_t(x) < width && covered(y, x)) x++;
        const long long colspan = reference_span(doc, cell, "colspan", 1000, 1, true);
        long long rowspan = reference_span(doc, cell, "rowspan", 65534, 1, false);
        // A rowspan of 0 means down to the end of the group, and a longer one is cut there. In a
        // group with rows 2 to 4, a cell in row 3 with rowspan 10 covers 2 rows.
        if (rowspan == 0 || size_t(rowspan) > group_end - y) rowspan = (long long)(group_end - y);
        // The whole rectangle is tested before any slot is written. The cell's first slot is free,
        // but a later column may be held from above: if row 1 has a second cell with rowspan 2, a
        // colspan of 2 at the start of row 2 hits it and gives "overlap 2 1". Both numbers count
        // from 1, the row in grid order.
        for (size_t row = y; row < y + size_t(rowspan); row++)
          for (size_t column = x; column < size_t(x + colspan); column++)
            if (covered(row, column)) return "overlap " + std::to_string(y + 1) + " " + std::to_string(cells);
        for (size_t row = y; row < y + size_t(rowspan); row++) {
          if (slots[row].size() < size_t(x + colspan)) slots[row].resize(size_t(x + colspan), -1);
          for (size_t column = x; column < size_t(x + colspan); column++) slots[row][column] = n_cells;
        }
        n_cells++;
        x += int(colspan);
        width = std::max(width, size_t(x));
      }
      row_kind.push_back(group.first);
      // The test for cells keeps an empty row from passing as a header row, as 0 would equal 0.
      row_th.push_back(cells > 0 && ths == cells);
    }
  }
  // A single direct row with a th and a td comes out as "1x2 groups:1 th:0 slots:0 1".
  std::string out = std::to_string(slots.size()) + "x" + std::to_string(width) + " groups:";
  for (int kind : row_kind) out += std::to_string(kind);
  out += " th:";
  for (int th : row_th) out += th ? "1" : "0";
  out += " slots:";
  for (size_t r = 0; r < slots.size(); r++) {
    if (r > 0) out += "|";
    // The final width is known only now, so shorter rows are padded with -1 up to it.
    for (size_t c = 0; c < width; c++)
      out += (c > 0 ? " " : "") + std::to_string(c < slots[r].size() ? slots[r][c] : -1);
  }
  return out;
}

// Must stay in step with reference_table character for character, overlap message included.
// Failing statuses are handled first, before the row and slot arrays are read. The "limit " prefix
// is also relied on by the table fuzz target to recognise a refusal.
std::string grid_text(unsigned status, const mox_grid& grid) {
  if (status == MOX_STATUS_TABLE_OVERLAP)
    return "overlap " + std::to_string(grid.bad_row) + " " + std::to_string(grid.bad_cell);
  if (status == MOX_STATUS_TABLE_TOO_BIG) return "limit " + std::to_string(uint64_t(grid.slots_needed));
  if (status != MOX_STATUS_OK) return "status " + std::to_string(status);
  std::string out = std::to_string(grid.nrows) + "x" + std::to_string(grid.ncols) + " groups:";
  for (uint32_t r = 0; r < grid.nrows; r++) out += std::to_string(grid.row_group[r]);
  out += " th:";
  for (uint32_t r = 0; r < grid.nrows; r++) out += grid.row_all_th[r] ? "1" : "0";
  out += " slots:";
  for (uint32_t r = 0; r < grid.nrows; r++) {
    if (r > 0) out += "|";
    // Slots lie row by row in one array: with 3 columns, row 2 and column 1 is entry 7. Widening r
    // before multiplying keeps a large grid's index from wrapping at 32 bits.
    for (uint32_t c = 0; c < grid.ncols; c++)
      out += (c > 0 ? " " : "") + std::to_string(grid.slot[uint64_t(r) * grid.ncols + c]);
  }
  return out;
}

// What the layout allocates through the hook belongs to blocks and is released on return, so the
// grid is turned into text while the arena is still alive and never handed out.
std::string grid_of(const mox_doc* doc, int32_t table, double limit) {
  test_arena blocks;
  mox_grid grid;
  unsigned status = mox_table_grid(doc, table, limit, test_arena_alloc, &blocks, &grid);
  return grid_text(status, grid);
}
