// What the attributes of a document no one has touched decide, as the HTML standard defines it:
// the link and form states, the language :lang() compares and the directionality :dir() tests.
// Only HTML elements have these states; every element has a language and a directionality.
//
// Where a state depends on other elements (a radio button's group, a form's default button, a
// select's selected option) those are found by a scan, counted as work. Language and
// directionality are inherited along the combinators' parent steps, so template contents,
// which belong to no document, inherit nothing; each element's answer is cached for the run.
#include "match.h"

#include <cstring>

namespace {

bool sel_has_attribute(const mox_doc* doc, int32_t id, const char* name) {
  return mox_attr_find(doc, id, MOX_ATTR_NS_NONE, name) != nullptr;
}

// An enumerated attribute's value, compared without regard to ASCII case.
bool sel_attribute_is(const mox_doc* doc, int32_t id, const char* name, const char* keyword) {
  const char* value = mox_attr_value(doc, id, name);
  return value && mox_ascii_equal_folded(value, keyword);
}

// The input types in byte order; an absent or unknown type attribute means "text".
constexpr const char* sel_input_types[] = {
    "button",   "checkbox", "color", "date",  "datetime-local", "email",  "file", "hidden", "image", "month", "number",
    "password", "radio",    "range", "reset", "search",         "submit", "tel",  "text",   "time",  "url",   "week",
};
// The types the required, readonly and placeholder attributes apply to.
constexpr const char* sel_required_types[] = {"text",           "search", "url",      "tel",   "email",
                                              "password",       "date",   "month",    "week",  "time",
                                              "datetime-local", "number", "checkbox", "radio", "file"};
constexpr const char* sel_readonly_types[] = {"text", "search", "url",  "tel",  "email",          "password",
                                              "date", "month",  "week", "time", "datetime-local", "number"};
constexpr const char* sel_placeholder_types[] = {"text", "search", "url", "tel", "email", "password", "number"};
// Text fields whose own value decides their direction under dir=auto.
constexpr const char* sel_text_field_types[] = {"text", "search", "tel", "url", "email"};
constexpr const char* sel_disableable[] = {"button", "input", "select", "textarea", "optgroup", "option", "fieldset"};
// Descendants the automatic direction of an element does not read.
constexpr const char* sel_direction_opaque[] = {"bdi", "script", "style", "textarea"};

const char* sel_input_type(const mox_doc* doc, int32_t id) {
  const char* value = mox_attr_value(doc, id, "type");
  if (!value) return "text";
  char lowered[16];
  const size_t length = std::strlen(value);
  if (length >= sizeof lowered) return "text";
  for (size_t i = 0; i <= length; i++) lowered[i] = mox_ascii_lower_char(value[i]);
  const mox_name_list types = mox_sorted_names<sel_input_types>();
  const size_t at = mox_lower_bound(types.count, [&](size_t i) { return std::strcmp(types.names[i], lowered) < 0; });
  return at < types.count && std::strcmp(types.names[at], lowered) == 0 ? types.names[at] : "text";
}

bool sel_is_input_of(const mox_doc* doc, int32_t id, const mox_name_list& types) {
  return mox_is_html(doc, id, "input") && mox_name_in(types, sel_input_type(doc, id));
}

bool sel_is_input_typed(const mox_doc* doc, int32_t id, const char* type) {
  return mox_is_html(doc, id, "input") && std::strcmp(sel_input_type(doc, id), type) == 0;
}

// ---- trees and forms ----

// The ids of the tree a node belongs to: template contents are a tree of their own.
void sel_tree_of(const mox_doc* doc, int32_t id, int32_t* first, int32_t* last) {
  for (int32_t up = doc->nodes[id].parent; up > 0; up = doc->nodes[up].parent) {
    if (doc->nodes[up].flags & MOX_NODE_TEMPLATE) {
      *first = up + 1;
      *last = doc->nodes[up].subtree_end;
      return;
    }
  }
  *first = 0;
  *last = int32_t(doc->n_nodes) - 1;
}

// The next id of a tree scan, past the contents of a template (another tree).
int32_t sel_tree_next(const mox_doc* doc, int32_t id) {
  return mox_scan_next(doc, id, doc->nodes[id].flags & MOX_NODE_TEMPLATE);
}

// The form a control belongs to: the element its form attribute names by id when that is a
// form, else its nearest ancestor form; -1 for none. The parser's association of a control
// with an open form that is not its ancestor (in misnested tables) is not in the document.
int32_t sel_form_owner(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  if (const char* named = mox_attr_value(doc, id, "form")) {
    if (!*named) return -1;
    int32_t first = 0, last = 0;
    sel_tree_of(doc, id, &first, &last);
    for (int32_t at = first; at <= last; at = sel_tree_next(doc, at)) {
      ctx->work++;
      if (doc->nodes[at].kind != MOX_KIND_ELEMENT) continue;
      const char* own = mox_attr_value(doc, at, "id");
      if (own && std::strcmp(own, named) == 0) return mox_is_html(doc, at, "form") ? at : -1;
    }
    return -1;
  }
  for (int32_t up = sel_combinator_parent(doc, uint32_t(id)); up != -1; up = sel_combinator_parent(doc, uint32_t(up)))
    if (mox_is_html(doc, up, "form")) return up;
  return -1;
}

// Radio buttons share a group when they are in one tree, have the same form owner and the same
// non-empty name. Answers whether some radio of id's group other than id, among the ids from
// `from` on, has the checked attribute; a radio without a name is alone in its group.
bool sel_group_has_checked(mox_select_ctx* ctx, int32_t id, int32_t from) {
  const mox_doc* doc = ctx->doc;
  const char* name = mox_attr_value(doc, id, "name");
  if (!name || !*name) return false;
  const int32_t owner = sel_form_owner(ctx, id);
  int32_t first = 0, last = 0;
  sel_tree_of(doc, id, &first, &last);
  for (int32_t at = from > first ? from : first; at <= last; at = sel_tree_next(doc, at)) {
    ctx->work++;
    if (at == id || !sel_is_input_typed(doc, at, "radio") || !sel_has_attribute(doc, at, "checked")) continue;
    const char* other = mox_attr_value(doc, at, "name");
    if (other && std::strcmp(other, name) == 0 && sel_form_owner(ctx, at) == owner) return true;
  }
  return false;
}

// A checked radio button stays checked unless a later one of its group is checked too: each
// one the parser inserts unchecks the others.
bool sel_radio_checked(mox_select_ctx* ctx, int32_t id) {
  return sel_has_attribute(ctx->doc, id, "checked") && !sel_group_has_checked(ctx, id, id + 1);
}

bool sel_is_submit_button(const mox_doc* doc, int32_t id) {
  if (mox_is_html(doc, id, "button"))
    return !sel_attribute_is(doc, id, "type", "reset") && !sel_attribute_is(doc, id, "type", "button");
  return sel_is_input_typed(doc, id, "submit") || sel_is_input_typed(doc, id, "image");
}

// A form's default button is its first submit button in tree order.
bool sel_is_default_button(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  const int32_t owner = sel_form_owner(ctx, id);
  if (owner == -1) return false;
  int32_t first = 0, last = 0;
  sel_tree_of(doc, id, &first, &last);
  for (int32_t at = first; at < id; at = sel_tree_next(doc, at)) {
    ctx->work++;
    if (sel_is_submit_button(doc, at) && sel_form_owner(ctx, at) == owner) return false;
  }
  return true;
}

// ---- disabled controls ----

// Inside a fieldset with the disabled attribute, outside that fieldset's first legend child.
bool sel_in_disabled_fieldset(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  for (int32_t up = sel_combinator_parent(doc, uint32_t(id)); up != -1; up = sel_combinator_parent(doc, uint32_t(up))) {
    ctx->work++;
    if (!mox_is_html(doc, up, "fieldset") || !sel_has_attribute(doc, up, "disabled")) continue;
    int32_t legend = doc->nodes[up].first_child;
    while (legend != -1 && !mox_is_html(doc, legend, "legend")) legend = doc->nodes[legend].next_sibling;
    if (legend != -1 && legend < id && id <= doc->nodes[legend].subtree_end) continue;
    return true;
  }
  return false;
}

bool sel_actually_disabled(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  const bool own = sel_has_attribute(doc, id, "disabled");
  if (mox_is_html(doc, id, "optgroup")) return own;
  if (mox_is_html(doc, id, "option")) {
    const int32_t parent = sel_combinator_parent(doc, uint32_t(id));
    return own || (parent != -1 && mox_is_html(doc, parent, "optgroup") && sel_has_attribute(doc, parent, "disabled"));
  }
  return own || sel_in_disabled_fieldset(ctx, id);
}

// ---- selects ----

// The select whose list of options holds the option: its parent, or its parent optgroup's.
int32_t sel_select_of(const mox_doc* doc, int32_t option) {
  int32_t parent = sel_combinator_parent(doc, uint32_t(option));
  if (parent != -1 && mox_is_html(doc, parent, "optgroup")) parent = sel_combinator_parent(doc, uint32_t(parent));
  return parent != -1 && mox_is_html(doc, parent, "select") ? parent : -1;
}

// Calls visit for each option of the select's list in tree order until it answers true.
template <typename Visit>
void sel_each_option(mox_select_ctx* ctx, int32_t select, Visit visit) {
  const mox_doc* doc = ctx->doc;
  for (int32_t child = doc->nodes[select].first_child; child != -1; child = doc->nodes[child].next_sibling) {
    ctx->work++;
    if (mox_is_html(doc, child, "option")) {
      if (visit(child)) return;
    } else if (mox_is_html(doc, child, "optgroup")) {
      for (int32_t inner = doc->nodes[child].first_child; inner != -1; inner = doc->nodes[inner].next_sibling) {
        ctx->work++;
        if (mox_is_html(doc, inner, "option") && visit(inner)) return;
      }
    }
  }
}

// Selectedness as the parser leaves it: in a select without multiple, the last option with the
// selected attribute; when none has it and the select shows one row, its first option that is
// not disabled.
bool sel_option_selected(mox_select_ctx* ctx, int32_t option) {
  const mox_doc* doc = ctx->doc;
  const bool own = sel_has_attribute(doc, option, "selected");
  const int32_t select = sel_select_of(doc, option);
  if (select == -1 || sel_has_attribute(doc, select, "multiple")) return own;
  int32_t last_selected = -1, first_enabled = -1;
  sel_each_option(ctx, select, [&](int32_t at) {
    if (sel_has_attribute(doc, at, "selected")) last_selected = at;
    if (first_enabled == -1 && !sel_actually_disabled(ctx, at)) first_enabled = at;
    return false;
  });
  if (last_selected != -1) return last_selected == option;
  int64_t size = 1;
  if (!mox_html_integer(mox_attr_value(doc, select, "size"), 1 << 30, &size) || size < 1) size = 1;
  return size == 1 && first_enabled == option;
}

// ---- editing ----

// An element inside an editing host: the nearest contenteditable of "true", "" or
// "plaintext-only" on it or an ancestor, with no "false" nearer.
bool sel_is_editable(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  for (int32_t at = id; at != -1; at = sel_combinator_parent(doc, uint32_t(at))) {
    ctx->work++;
    if (doc->nodes[at].ns != MOX_NS_HTML) continue;
    const char* value = mox_attr_value(doc, at, "contenteditable");
    if (!value) continue;
    if (!*value || mox_ascii_equal_folded(value, "true") || mox_ascii_equal_folded(value, "plaintext-only"))
      return true;
    if (mox_ascii_equal_folded(value, "false")) return false;
  }
  return false;
}

bool sel_is_read_write(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  if (mox_is_html(doc, id, "input"))
    return mox_name_in(mox_names(sel_readonly_types), sel_input_type(doc, id)) &&
           !sel_has_attribute(doc, id, "readonly") && !sel_actually_disabled(ctx, id);
  if (mox_is_html(doc, id, "textarea"))
    return !sel_has_attribute(doc, id, "readonly") && !sel_actually_disabled(ctx, id);
  return sel_is_editable(ctx, id);
}

// A textarea's value is its text.
bool sel_has_text(const mox_doc* doc, int32_t id) {
  for (int32_t child = doc->nodes[id].first_child; child != -1; child = doc->nodes[child].next_sibling)
    if (doc->nodes[child].kind == MOX_KIND_TEXT && *mox_doc_str(doc, doc->nodes[child].text)) return true;
  return false;
}

// A placeholder shows when the control has one that is not empty and no value.
bool sel_placeholder_shown(const mox_doc* doc, int32_t id) {
  const char* placeholder = mox_attr_value(doc, id, "placeholder");
  if (!placeholder || !*placeholder) return false;
  if (mox_is_html(doc, id, "textarea")) return !sel_has_text(doc, id);
  if (!sel_is_input_of(doc, id, mox_names(sel_placeholder_types))) return false;
  const char* value = mox_attr_value(doc, id, "value");
  return !value || !*value;
}

// ---- language ----

// The attribute that gives an element its own language: xml:lang on any element, else lang on
// an HTML element; SEL_LANGUAGE_NONE when it has neither.
uint32_t sel_own_language(const mox_doc* doc, int32_t id) {
  const mox_attr* attr = mox_attr_find(doc, id, MOX_ATTR_NS_XML, "lang");
  if (!attr && doc->nodes[id].ns == MOX_NS_HTML) attr = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "lang");
  return attr ? uint32_t(attr - doc->attrs) : SEL_LANGUAGE_NONE;
}

// SEL_LANGUAGE_NONE for an element whose language falls to the document's default, which
// template contents have none of.
constexpr uint32_t SEL_LANGUAGE_INERT = 0xFFFFFFFDu;

// The language an element inherits: the attribute of the nearest element that has one, found
// by climbing to the first element whose answer is cached and caching it for the path.
uint32_t sel_language_source(mox_select_ctx* ctx, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  sel_caches* caches = sel_caches_of(ctx);
  if (caches && !caches->languages) {
    caches->languages = static_cast<uint32_t*>(sel_cache_block(ctx, uint64_t(doc->n_nodes) * sizeof(uint32_t)));
    if (caches->languages) std::memset(caches->languages, 0xFF, sizeof(uint32_t) * doc->n_nodes);
  }
  uint32_t* cache = caches ? caches->languages : nullptr;
  uint32_t found = SEL_LANGUAGE_NONE;
  int32_t at = int32_t(node), top = int32_t(node);
  for (; at != -1; at = sel_combinator_parent(doc, uint32_t(at))) {
    ctx->work++;
    top = at;
    if (cache && cache[at] != SEL_LANGUAGE_UNKNOWN) {
      found = cache[at];
      break;
    }
    found = sel_own_language(doc, at);
    if (found != SEL_LANGUAGE_NONE) break;
  }
  if (at == -1) {
    const int32_t parent = doc->nodes[top].parent;
    if (parent > 0 && (doc->nodes[parent].flags & MOX_NODE_TEMPLATE)) found = SEL_LANGUAGE_INERT;
  }
  if (cache)
    for (int32_t up = int32_t(node); up != -1; up = sel_combinator_parent(doc, uint32_t(up))) {
      cache[up] = found;
      if (up == at) break;
    }
  return found;
}

// The default language a meta element with http-equiv="content-language" sets: the first
// whitespace-separated word of its content, unless the content holds a comma; the last such
// element of the document wins.
void sel_find_document_language(mox_select_ctx* ctx, sel_caches* caches) {
  const mox_doc* doc = ctx->doc;
  caches->document_language_known = 1;
  if (doc->is_fragment) return;
  for (int32_t id = 0; id < int32_t(doc->n_nodes); id = sel_tree_next(doc, id)) {
    ctx->work++;
    if (!mox_is_html(doc, id, "meta") || !sel_attribute_is(doc, id, "http-equiv", "content-language")) continue;
    const char* content = mox_attr_value(doc, id, "content");
    if (!content || std::strchr(content, ',')) continue;
    while (mox_is_space(static_cast<unsigned char>(*content))) content++;
    uint64_t length = 0;
    while (content[length] && !mox_is_space(static_cast<unsigned char>(content[length]))) length++;
    if (length == 0) continue;
    caches->document_language = content;
    caches->document_language_length = length;
  }
}

// RFC 4647 extended filtering of one language tag by one range, subtags compared without regard
// to ASCII case; "*" stands for any one subtag, and a range's subtag may skip tag subtags
// longer than one letter.
bool sel_language_matches(const char* tag, uint64_t tag_length, const char* range) {
  auto subtag_end = [](const char* text, uint64_t length, uint64_t from) {
    while (from < length && text[from] != '-') from++;
    return from;
  };
  auto equal = [](const char* left, uint64_t left_length, const char* right, uint64_t right_length) {
    if (left_length != right_length) return false;
    for (uint64_t i = 0; i < left_length; i++)
      if (mox_ascii_lower_char(left[i]) != mox_ascii_lower_char(right[i])) return false;
    return true;
  };
  const uint64_t range_length = std::strlen(range);
  uint64_t r = 0, t = 0;
  uint64_t r_end = subtag_end(range, range_length, r), t_end = subtag_end(tag, tag_length, t);
  const bool wildcard = r_end - r == 1 && range[r] == '*';
  if (!wildcard && !equal(range + r, r_end - r, tag + t, t_end - t)) return false;
  r = r_end + 1;
  t = t_end + 1;
  while (r <= range_length) {
    r_end = subtag_end(range, range_length, r);
    if (r_end - r == 1 && range[r] == '*') {
      r = r_end + 1;
      continue;
    }
    if (t > tag_length) return false;
    t_end = subtag_end(tag, tag_length, t);
    if (equal(range + r, r_end - r, tag + t, t_end - t)) {
      r = r_end + 1;
      t = t_end + 1;
    } else if (t_end - t == 1) {
      return false;
    } else {
      t = t_end + 1;
    }
  }
  return true;
}

// ---- direction ----

// The direction of a strong character (bidi class L, or R and AL), 0 for any other. A compact
// table, not the Unicode one: ASCII and Latin-1 exactly; the blocks of the scripts written right
// to left as right-to-left, less their marks and digits; the general punctuation and symbol
// blocks, combining marks, CJK punctuation and emoji as not strong; every other character as a
// letter written left to right.
uint8_t sel_strong_direction(uint32_t c) {
  struct span {
    uint32_t first, last;
  };
  static const span right_to_left[] = {
      {0x0590, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF}};
  static const span not_strong[] = {
      {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05C7}, {0x0600, 0x0605},   {0x0610, 0x061A},   {0x064B, 0x066C},
      {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x06F0, 0x06F9}, {0x0711, 0x0711},   {0x0730, 0x074A},   {0x07A6, 0x07B0},
      {0x07EB, 0x07F3}, {0x0816, 0x082D}, {0x0859, 0x085B}, {0x0898, 0x089F},   {0x08CA, 0x08FF},   {0x2000, 0x2BFF},
      {0x3000, 0x3004}, {0x3008, 0x3020}, {0xFD3E, 0xFD3F}, {0xFE00, 0xFE6F},   {0xFEFF, 0xFEFF},   {0xFF00, 0xFF20},
      {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FAFF}, {0xE0000, 0xE0FFF},
  };
  if (c < 0x80) return mox_is_ascii_letter(static_cast<unsigned char>(c)) ? SEL_DIR_LTR : 0;
  if (c < 0x100) return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7) ? SEL_DIR_LTR : 0;
  for (const span& range : not_strong)
    if (c >= range.first && c <= range.last) return 0;
  for (const span& range : right_to_left)
    if (c >= range.first && c <= range.last) return SEL_DIR_RTL;
  return SEL_DIR_LTR;
}

// The direction of the first strong character of a text, 0 when it has none.
uint8_t sel_text_direction(const char* text) {
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  size_t available = std::strlen(text);
  while (available > 0) {
    const mox_utf8_char decoded = mox_utf8_decode(at, available);
    if (decoded.code >= 0)
      if (uint8_t direction = sel_strong_direction(uint32_t(decoded.code))) return direction;
    at += decoded.length;
    available -= decoded.length;
  }
  return 0;
}

// The dir attribute's state: SEL_DIR_LTR, SEL_DIR_RTL, SEL_DIR_AUTO, or 0 when missing or unknown.
constexpr uint8_t SEL_DIR_AUTO = 3;

uint8_t sel_dir_attribute(const mox_doc* doc, int32_t id) {
  if (doc->nodes[id].ns != MOX_NS_HTML) return 0;
  const char* value = mox_attr_value(doc, id, "dir");
  if (!value) return 0;
  if (mox_ascii_equal_folded(value, "ltr")) return SEL_DIR_LTR;
  if (mox_ascii_equal_folded(value, "rtl")) return SEL_DIR_RTL;
  if (mox_ascii_equal_folded(value, "auto")) return SEL_DIR_AUTO;
  return 0;
}

// The automatic direction of an element: its first strong character in tree order, leaving
// out text inside bdi, script, style and textarea elements and inside elements with a dir
// attribute of their own; left to right when there is none.
uint8_t sel_auto_direction(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  if (doc->nodes[id].flags & MOX_NODE_TEMPLATE) return SEL_DIR_LTR;
  const int32_t end = doc->nodes[id].subtree_end;
  for (int32_t at = id + 1; at <= end;) {
    ctx->work++;
    const mox_node* node = &doc->nodes[at];
    bool skip_inside = false;
    if (node->kind == MOX_KIND_ELEMENT) {
      skip_inside = (node->flags & MOX_NODE_TEMPLATE) || mox_html_in(doc, at, mox_names(sel_direction_opaque)) ||
                    sel_dir_attribute(doc, at) != 0;
    } else if (node->kind == MOX_KIND_TEXT) {
      if (uint8_t direction = sel_text_direction(mox_doc_str(doc, node->text))) return direction;
    }
    at = mox_scan_next(doc, at, skip_inside);
  }
  return SEL_DIR_LTR;
}

// An element's own direction, or 0 when it takes its parent's.
uint8_t sel_own_direction(mox_select_ctx* ctx, int32_t id) {
  const mox_doc* doc = ctx->doc;
  const uint8_t attribute = sel_dir_attribute(doc, id);
  if (attribute == SEL_DIR_LTR || attribute == SEL_DIR_RTL) return attribute;
  const bool bdi = mox_is_html(doc, id, "bdi");
  if (attribute != SEL_DIR_AUTO && !bdi) return doc->nodes[id].parent == 0 && !doc->is_fragment ? SEL_DIR_LTR : 0;
  if (attribute == SEL_DIR_AUTO && sel_is_input_of(doc, id, mox_names(sel_text_field_types))) {
    const char* value = mox_attr_value(doc, id, "value");
    return value && sel_text_direction(value) == SEL_DIR_RTL ? SEL_DIR_RTL : SEL_DIR_LTR;
  }
  if (attribute == SEL_DIR_AUTO && mox_is_html(doc, id, "textarea")) {
    for (int32_t child = doc->nodes[id].first_child; child != -1; child = doc->nodes[child].next_sibling)
      if (doc->nodes[child].kind == MOX_KIND_TEXT)
        if (uint8_t direction = sel_text_direction(mox_doc_str(doc, doc->nodes[child].text))) return direction;
    return SEL_DIR_LTR;
  }
  return sel_auto_direction(ctx, id);
}

// Climbs to the first element whose direction is its own or cached; without a parent element
// the direction is left to right.
uint8_t sel_direction(mox_select_ctx* ctx, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  sel_caches* caches = sel_caches_of(ctx);
  if (caches && !caches->directions) caches->directions = static_cast<uint8_t*>(sel_cache_block(ctx, doc->n_nodes));
  uint8_t* cache = caches ? caches->directions : nullptr;
  uint8_t found = SEL_DIR_LTR;
  int32_t at = int32_t(node);
  for (; at != -1; at = sel_combinator_parent(doc, uint32_t(at))) {
    ctx->work++;
    if (cache && cache[at]) {
      found = cache[at];
      break;
    }
    if (uint8_t own = sel_own_direction(ctx, at)) {
      found = own;
      break;
    }
  }
  if (cache)
    for (int32_t up = int32_t(node); up != -1; up = sel_combinator_parent(doc, uint32_t(up))) {
      cache[up] = found;
      if (up == at) break;
    }
  return found;
}

}  // namespace

bool sel_state_holds(mox_select_ctx* ctx, uint8_t state, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  const int32_t id = int32_t(node);
  if (doc->nodes[node].ns != MOX_NS_HTML) return false;
  if (state == SEL_STATE_READ_ONLY) return !sel_is_read_write(ctx, id);
  switch (state) {
    case SEL_STATE_ANY_LINK:
    case SEL_STATE_LINK:
      return (mox_is_html(doc, id, "a") || mox_is_html(doc, id, "area")) && sel_has_attribute(doc, id, "href");
    case SEL_STATE_CHECKED:
      if (sel_is_input_typed(doc, id, "checkbox")) return sel_has_attribute(doc, id, "checked");
      if (sel_is_input_typed(doc, id, "radio")) return sel_radio_checked(ctx, id);
      return mox_is_html(doc, id, "option") && sel_option_selected(ctx, id);
    case SEL_STATE_DISABLED:
    case SEL_STATE_ENABLED:
      if (!mox_html_in(doc, id, mox_names(sel_disableable))) return false;
      return sel_actually_disabled(ctx, id) == (state == SEL_STATE_DISABLED);
    case SEL_STATE_REQUIRED:
    case SEL_STATE_OPTIONAL: {
      bool required;
      if (mox_is_html(doc, id, "input"))
        required = sel_has_attribute(doc, id, "required") &&
                   mox_name_in(mox_names(sel_required_types), sel_input_type(doc, id));
      else if (mox_is_html(doc, id, "select") || mox_is_html(doc, id, "textarea"))
        required = sel_has_attribute(doc, id, "required");
      else
        return false;
      return required == (state == SEL_STATE_REQUIRED);
    }
    case SEL_STATE_READ_WRITE: return sel_is_read_write(ctx, id);
    case SEL_STATE_PLACEHOLDER_SHOWN: return sel_placeholder_shown(doc, id);
    case SEL_STATE_DEFAULT:
      if (sel_is_input_typed(doc, id, "checkbox") || sel_is_input_typed(doc, id, "radio"))
        return sel_has_attribute(doc, id, "checked");
      if (mox_is_html(doc, id, "option")) return sel_has_attribute(doc, id, "selected");
      return sel_is_submit_button(doc, id) && sel_is_default_button(ctx, id);
    case SEL_STATE_INDETERMINATE:
      if (sel_is_input_typed(doc, id, "radio"))
        return !sel_has_attribute(doc, id, "checked") && !sel_group_has_checked(ctx, id, 0);
      return mox_is_html(doc, id, "progress") && !sel_has_attribute(doc, id, "value");
    default: return false;
  }
}

// The empty range matches an element whose language is empty or not known, the complement of
// "*", which matches every language that is known and not empty.
bool sel_lang_holds(mox_select_ctx* ctx, const sel_simple& simple, uint32_t node) {
  const mox_doc* doc = ctx->doc;
  const uint32_t source = sel_language_source(ctx, node);
  const char* language = nullptr;
  uint64_t length = 0;
  if (source < SEL_LANGUAGE_INERT) {
    language = mox_doc_str(doc, doc->attrs[source].value);
    length = std::strlen(language);
  } else if (source == SEL_LANGUAGE_NONE) {
    sel_caches* caches = sel_caches_of(ctx);
    sel_caches fallback{};
    if (!caches) caches = &fallback;
    if (!caches->document_language_known) sel_find_document_language(ctx, caches);
    language = caches->document_language;
    length = caches->document_language_length;
  }
  const char* range = ctx->selector->pool + simple.name;
  for (int32_t i = 0; i < simple.a; i++, range += std::strlen(range) + 1) {
    if (!*range) {
      if (length == 0) return true;
    } else if (length > 0 && sel_language_matches(language, length, range)) {
      return true;
    }
  }
  return false;
}

bool sel_dir_holds(mox_select_ctx* ctx, uint8_t direction, uint32_t node) {
  if (direction != SEL_DIR_LTR && direction != SEL_DIR_RTL) return false;
  return sel_direction(ctx, node) == direction;
}
