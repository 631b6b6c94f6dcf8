// Per-node signals, in three flat scans over the ids of the subtree:
//   1. descending: each element's own signals (block, heading, hidden, class and id words,
//      semantic role), and whether its subtree holds a semantic element;
//   2. ascending: what a node inherits (unseen, inside a link, under a negative word that
//      holds, the owning block), and the text of each text node counted into its block;
//   3. descending, after the blocks are classified: the sums of each subtree.
// Ids are in document order and a parent's id is below its children's, so one pass in each
// direction carries everything down or up without recursion.
#include "ext_state.h"

#include <cstring>

namespace {

// What the name of an element says about it.
enum : uint16_t {
  T_BLOCK = 1u << 0,       // begins a text block of its own
  T_UNSEEN = 1u << 1,      // its contents are not read as the page's text
  T_HEADING = 1u << 2,     // h1 to h6
  T_LINK = 1u << 3,        // a
  T_ARTICLE = 1u << 4,     // article
  T_MAIN = 1u << 5,        // main
  T_FIGURE = 1u << 6,      // figure
  T_CAPTION = 1u << 7,     // figcaption: describes a picture; the article does not read through it
  T_PAGE_CLASS = 1u << 8,  // html and body carry the page's kind in their classes ("has-sidebar")
  T_SCRIPT = 1u << 9,      // script
  T_AROUND = 1u << 10,     // nav, footer: what stands around the main content
};

struct element_traits {
  const char* name;
  uint16_t traits;
};

// Unseen are embedded content and its fallback, form controls, the head, scripts, styles,
// templates and raw text meant for another context.
constexpr element_traits element_table[] = {
    {"a", T_LINK},
    {"address", T_BLOCK},
    {"article", T_BLOCK | T_ARTICLE},
    {"aside", T_BLOCK},
    {"audio", T_UNSEEN},
    {"blockquote", T_BLOCK},
    {"body", T_BLOCK | T_PAGE_CLASS},
    {"button", T_UNSEEN},
    {"canvas", T_UNSEEN},
    {"caption", T_BLOCK},
    {"center", T_BLOCK},
    {"datalist", T_UNSEEN},
    {"dd", T_BLOCK},
    {"details", T_BLOCK},
    {"dialog", T_BLOCK},
    {"dir", T_BLOCK},
    {"div", T_BLOCK},
    {"dl", T_BLOCK},
    {"dt", T_BLOCK},
    {"embed", T_UNSEEN},
    {"fieldset", T_BLOCK},
    {"figcaption", T_BLOCK | T_CAPTION},
    {"figure", T_BLOCK | T_FIGURE},
    {"footer", T_BLOCK | T_AROUND},
    {"form", T_BLOCK},
    {"h1", T_BLOCK | T_HEADING},
    {"h2", T_BLOCK | T_HEADING},
    {"h3", T_BLOCK | T_HEADING},
    {"h4", T_BLOCK | T_HEADING},
    {"h5", T_BLOCK | T_HEADING},
    {"h6", T_BLOCK | T_HEADING},
    {"head", T_UNSEEN},
    {"header", T_BLOCK},
    {"hgroup", T_BLOCK},
    {"hr", T_BLOCK},
    {"html", T_BLOCK | T_PAGE_CLASS},
    {"iframe", T_UNSEEN},
    {"input", T_UNSEEN},
    {"legend", T_BLOCK},
    {"li", T_BLOCK},
    {"listing", T_BLOCK},
    {"main", T_BLOCK | T_MAIN},
    {"menu", T_BLOCK},
    {"nav", T_BLOCK | T_AROUND},
    {"noembed", T_UNSEEN},
    {"noframes", T_UNSEEN},
    {"noscript", T_UNSEEN},
    {"object", T_UNSEEN},
    {"ol", T_BLOCK},
    {"p", T_BLOCK},
    {"plaintext", T_BLOCK},
    {"pre", T_BLOCK},
    {"script", T_UNSEEN | T_SCRIPT},
    {"section", T_BLOCK},
    {"select", T_UNSEEN},
    {"style", T_UNSEEN},
    {"summary", T_BLOCK},
    {"table", T_BLOCK},
    {"tbody", T_BLOCK},
    {"td", T_BLOCK},
    {"template", T_UNSEEN},
    {"textarea", T_UNSEEN},
    {"tfoot", T_BLOCK},
    {"th", T_BLOCK},
    {"thead", T_BLOCK},
    {"tr", T_BLOCK},
    {"ul", T_BLOCK},
    {"video", T_UNSEEN},
    {"xmp", T_BLOCK},
};
static_assert(mox_strictly_ascending(element_table, [](const element_traits& entry) { return entry.name; }),
              "searched by binary search");

uint16_t traits_of(const char* name) {
  constexpr size_t count = sizeof element_table / sizeof element_table[0];
  size_t at = mox_lower_bound(count, [&](size_t i) { return std::strcmp(element_table[i].name, name) < 0; });
  return at < count && std::strcmp(element_table[at].name, name) == 0 ? element_table[at].traits : 0;
}

// ---- class and id words ----

enum hint_kind : uint8_t {
  HINT_NEGATIVE = 1,
  HINT_AD = 2,
  HINT_FURNITURE = 3,
  HINT_POSITIVE = 4,
  HINT_MODIFIER = 5,
  HINT_NEUTRAL = 6,
};
enum hint_match : uint8_t { WHOLE = 0, PREFIX = 1, INSIDE = 2 };

struct hint_word {
  const char* word;
  hint_kind kind;
  hint_match match;
  uint8_t length;
};

constexpr hint_word hint(const char* word, hint_kind kind, hint_match match) {
  uint8_t length = 0;
  while (word[length]) length++;
  return hint_word{word, kind, match, length};
}

// A word of a class or id is a run of ASCII letters and digits, split again where a lower-case
// letter meets an upper-case one ("relatedPosts"), folded to lower case. The first entry that
// matches a word decides it: words that only look like boilerplate come first as neutral.
constexpr hint_word hint_words[] = {
    hint("commentary", HINT_NEUTRAL, WHOLE),
    hint("shareholder", HINT_NEUTRAL, PREFIX),
    hint("subscriber", HINT_NEUTRAL, PREFIX),
    hint("navy", HINT_NEUTRAL, WHOLE),
    hint("has", HINT_MODIFIER, WHOLE),
    hint("with", HINT_MODIFIER, WHOLE),
    hint("without", HINT_MODIFIER, WHOLE),
    hint("no", HINT_MODIFIER, WHOLE),
    hint("embed", HINT_MODIFIER, PREFIX),
    hint("ad", HINT_AD, WHOLE),
    hint("ads", HINT_AD, WHOLE),
    hint("adv", HINT_AD, WHOLE),
    hint("advert", HINT_AD, PREFIX),
    hint("adslot", HINT_AD, PREFIX),
    hint("adunit", HINT_AD, PREFIX),
    hint("adsense", HINT_AD, PREFIX),
    hint("dfp", HINT_AD, WHOLE),
    hint("sponsor", HINT_AD, PREFIX),
    hint("banner", HINT_AD, PREFIX),
    hint("breadcrumb", HINT_NEGATIVE, INSIDE),
    hint("comment", HINT_NEGATIVE, INSIDE),
    hint("disqus", HINT_NEGATIVE, INSIDE),
    hint("cookie", HINT_NEGATIVE, INSIDE),
    hint("consent", HINT_NEGATIVE, PREFIX),
    hint("footer", HINT_NEGATIVE, INSIDE),
    hint("menu", HINT_NEGATIVE, INSIDE),
    hint("nav", HINT_NEGATIVE, PREFIX),
    hint("newsletter", HINT_NEGATIVE, INSIDE),
    hint("subscribe", HINT_NEGATIVE, WHOLE),
    hint("subscription", HINT_NEGATIVE, PREFIX),
    hint("signup", HINT_NEGATIVE, INSIDE),
    hint("promo", HINT_NEGATIVE, PREFIX),
    hint("related", HINT_NEGATIVE, INSIDE),
    hint("share", HINT_NEGATIVE, PREFIX),
    hint("sharing", HINT_NEGATIVE, PREFIX),
    hint("social", HINT_NEGATIVE, INSIDE),
    hint("sidebar", HINT_NEGATIVE, INSIDE),
    hint("recommend", HINT_NEGATIVE, INSIDE),
    hint("popular", HINT_NEGATIVE, PREFIX),
    hint("trending", HINT_NEGATIVE, PREFIX),
    hint("outbrain", HINT_NEGATIVE, INSIDE),
    hint("taboola", HINT_NEGATIVE, INSIDE),
    hint("masthead", HINT_NEGATIVE, WHOLE),
    hint("login", HINT_NEGATIVE, PREFIX),
    hint("modal", HINT_NEGATIVE, PREFIX),
    hint("popup", HINT_NEGATIVE, PREFIX),
    hint("paywall", HINT_NEGATIVE, INSIDE),
    hint("toolbar", HINT_NEGATIVE, INSIDE),
    hint("pagination", HINT_NEGATIVE, PREFIX),
    hint("pager", HINT_NEGATIVE, WHOLE),
    hint("rail", HINT_NEGATIVE, WHOLE),
    hint("byline", HINT_FURNITURE, INSIDE),
    hint("author", HINT_FURNITURE, PREFIX),
    hint("bio", HINT_FURNITURE, WHOLE),
    hint("meta", HINT_FURNITURE, WHOLE),
    hint("metadata", HINT_FURNITURE, WHOLE),
    hint("date", HINT_FURNITURE, WHOLE),
    hint("time", HINT_FURNITURE, WHOLE),
    hint("timestamp", HINT_FURNITURE, PREFIX),
    hint("tag", HINT_FURNITURE, WHOLE),
    hint("tags", HINT_FURNITURE, WHOLE),
    hint("tagged", HINT_FURNITURE, WHOLE),
    hint("keywords", HINT_FURNITURE, WHOLE),
    hint("categories", HINT_FURNITURE, WHOLE),
    hint("credit", HINT_FURNITURE, PREFIX),
    hint("copyright", HINT_FURNITURE, PREFIX),
    hint("print", HINT_FURNITURE, WHOLE),
    hint("caption", HINT_FURNITURE, INSIDE),
    hint("gallery", HINT_FURNITURE, PREFIX),
    hint("slideshow", HINT_FURNITURE, INSIDE),
    hint("email", HINT_FURNITURE, WHOLE),
    hint("content", HINT_POSITIVE, PREFIX),
    hint("article", HINT_POSITIVE, PREFIX),
    hint("post", HINT_POSITIVE, WHOLE),
    hint("entry", HINT_POSITIVE, PREFIX),
    hint("hentry", HINT_POSITIVE, WHOLE),
    hint("story", HINT_POSITIVE, PREFIX),
    hint("body", HINT_POSITIVE, WHOLE),
    hint("text", HINT_POSITIVE, WHOLE),
    hint("main", HINT_POSITIVE, WHOLE),
    hint("prose", HINT_POSITIVE, WHOLE),
    hint("richtext", HINT_POSITIVE, WHOLE),
};

// Words longer than this are generated names (hashes), never hints.
constexpr size_t HINT_WORD_MAX = 32;
// Only the first bytes of a class or id are read for words: real ones are far shorter, and a
// hostile attribute then costs no more here than its parse did.
constexpr size_t HINT_ATTRIBUTE_MAX = 512;

constexpr size_t HINT_COUNT = sizeof hint_words / sizeof hint_words[0];
static_assert(HINT_COUNT < 255, "entries are indexed by a byte");

// The table's entries by the letter they begin with, matched at a word's start (whole or
// prefix) and anywhere inside it, in table order: a word looks only at the entries of its
// letters.
constexpr size_t HINTS_PER_LETTER = 12;
struct hint_index {
  uint8_t at_start[26][HINTS_PER_LETTER];
  uint8_t n_at_start[26];
  uint8_t inside[26][HINTS_PER_LETTER];
  uint8_t n_inside[26];
  bool fits;
};

constexpr hint_index build_hint_index() {
  hint_index index{};
  index.fits = true;
  for (size_t i = 0; i < HINT_COUNT; i++) {
    const hint_word& hint = hint_words[i];
    const int letter = hint.word[0] - 'a';
    if (letter < 0 || letter >= 26) {
      index.fits = false;
      continue;
    }
    uint8_t* count = hint.match == INSIDE ? &index.n_inside[letter] : &index.n_at_start[letter];
    uint8_t* slots = hint.match == INSIDE ? index.inside[letter] : index.at_start[letter];
    if (*count == HINTS_PER_LETTER) {
      index.fits = false;
      continue;
    }
    slots[(*count)++] = uint8_t(i);
  }
  return index;
}
constexpr hint_index HINT_INDEX = build_hint_index();
static_assert(HINT_INDEX.fits, "every entry begins with a letter and each letter has room");

// The kind of the first table entry that matches the word (lower case, length > 0), or 0.
uint8_t classify_word(const char* word, size_t length) {
  size_t first = HINT_COUNT;
  const int start = word[0] - 'a';
  if (start >= 0 && start < 26) {
    for (size_t k = 0; k < HINT_INDEX.n_at_start[start]; k++) {
      const hint_word& hint = hint_words[HINT_INDEX.at_start[start][k]];
      if (hint.length > length) continue;
      if (hint.match == WHOLE ? hint.length == length && std::memcmp(hint.word, word, length) == 0
                              : std::memcmp(hint.word, word, hint.length) == 0) {
        first = HINT_INDEX.at_start[start][k];
        break;
      }
    }
  }
  for (size_t at = 0; at < length; at++) {
    const int letter = word[at] - 'a';
    if (letter < 0 || letter >= 26) continue;
    for (size_t k = 0; k < HINT_INDEX.n_inside[letter]; k++) {
      const size_t i = HINT_INDEX.inside[letter][k];
      const hint_word& hint = hint_words[i];
      if (i < first && hint.length <= length - at && std::memcmp(hint.word, word + at, hint.length) == 0) {
        first = i;
        break;
      }
    }
  }
  return first < HINT_COUNT && hint_words[first].kind != HINT_NEUTRAL ? hint_words[first].kind : 0;
}

// The hint flags of one class or id value. A class that says what a layout has ("has-sidebar",
// "grid--with-right-rail", "no-comments") describes its neighbourhood, not itself, and one that
// says it embeds ("social-media-embed") holds content from elsewhere placed in the article:
// within a class holding "has", "with", "without", "no" or "embed...", negative words are left
// out.
uint32_t hints_of(const char* value) {
  uint32_t flags = 0, class_flags = 0;
  bool modifier = false;
  char word[HINT_WORD_MAX];
  size_t length = 0;
  bool overlong = false;
  auto finish_word = [&]() {
    if (length > 0 && !overlong) {
      switch (classify_word(word, length)) {
        case HINT_NEGATIVE: class_flags |= EXT_HINT_NEGATIVE; break;
        case HINT_AD: class_flags |= EXT_HINT_NEGATIVE | EXT_HINT_AD; break;
        case HINT_FURNITURE: class_flags |= EXT_HINT_FURNITURE; break;
        case HINT_POSITIVE: class_flags |= EXT_HINT_POSITIVE; break;
        case HINT_MODIFIER: modifier = true; break;
        default: break;
      }
    }
    length = 0;
    overlong = false;
  };
  auto finish_class = [&]() {
    finish_word();
    if (modifier) class_flags &= ~uint32_t(EXT_HINT_NEGATIVE | EXT_HINT_AD);
    // Within one class the boilerplate word names the thing ("related-articles",
    // "comment-content", "entry-meta"); only across classes does a content word outweigh it.
    if (class_flags & (EXT_HINT_NEGATIVE | EXT_HINT_FURNITURE)) class_flags &= ~uint32_t(EXT_HINT_POSITIVE);
    flags |= class_flags;
    class_flags = 0;
    modifier = false;
  };
  unsigned char previous = 0;
  for (size_t at = 0; value[at] && at < HINT_ATTRIBUTE_MAX; at++) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    const bool alnum = mox_is_ascii_letter(c) || mox_is_digit(c);
    if (mox_is_space(c)) finish_class();
    if (!alnum || (mox_is_ascii_upper(c) && previous >= 'a' && previous <= 'z')) finish_word();
    previous = c;
    if (!alnum) continue;
    if (length == HINT_WORD_MAX) {
      overlong = true;
      continue;
    }
    word[length++] = static_cast<char>(mox_ascii_lower(c));
  }
  finish_class();
  return flags;
}

// Case-folded search for "property:value" in a style attribute, spaces allowed around the colon.
bool style_says(const char* style, const char* property, const char* value) {
  const size_t n = std::strlen(property), m = std::strlen(value);
  for (const char* at = style; *at; at++) {
    size_t i = 0;
    while (i < n && at[i] && mox_ascii_lower_char(at[i]) == property[i]) i++;
    if (i < n) continue;
    const char* rest = at + n;
    while (mox_is_space(static_cast<unsigned char>(*rest))) rest++;
    if (*rest != ':') continue;
    rest++;
    while (mox_is_space(static_cast<unsigned char>(*rest))) rest++;
    size_t j = 0;
    while (j < m && rest[j] && mox_ascii_lower_char(rest[j]) == value[j]) j++;
    if (j == m && !mox_is_ascii_letter(static_cast<unsigned char>(rest[m])) && rest[m] != '-') return true;
  }
  return false;
}

// The ARIA roles of what stands around the main content: navigation, menus, the page's
// banner and its footer, dialogs and alerts. An aside ("complementary") is left out: inside
// an article it holds pull quotes and notes as often as a sidebar holds links.
bool is_around_role(const char* role) {
  static const char* const roles[] = {"alert",  "alertdialog", "banner",  "contentinfo",
                                      "dialog", "menu",        "menubar", "navigation"};
  for (const char* known : roles)
    if (mox_ascii_equal_folded(role, known)) return true;
  return false;
}

// The signals of an element's attributes, read in one pass over them: hidden, aria-hidden,
// display:none or visibility:hidden in style; class and id words; role=main and
// itemprop=articleBody; and whether it has an href.
struct attribute_signals {
  uint32_t flags;  // EXT_HIDDEN and the EXT_HINT_* of class and id
  bool main_role;
  bool has_href;
};

// The words of a class or id value, through a small cache: pages repeat the same class lists
// on many elements, and a hit costs a hash and one comparison instead of the word tables.
uint32_t cached_hints(ext_hint_cache* cache, const mox_doc* doc, uint32_t offset) {
  const char* value = mox_doc_str(doc, offset);
  uint32_t hash = EXT_WORD_HASH_START;
  size_t length = 0;
  for (; value[length] && length < HINT_ATTRIBUTE_MAX; length++) hash = (hash ^ uint8_t(value[length])) * 16777619u;
  ext_hint_cache::entry* slot = &cache->entries[hash % EXT_HINT_CACHE_SIZE];
  if (slot->offset != 0 && slot->hash == hash) {
    const char* cached = mox_doc_str(doc, slot->offset);
    if (std::strncmp(cached, value, length) == 0 && (cached[length] == '\0' || length == HINT_ATTRIBUTE_MAX))
      return slot->flags;
  }
  const uint32_t flags = hints_of(value);
  *slot = {hash, offset, flags};
  return flags;
}

attribute_signals read_attributes(const mox_doc* doc, int32_t id, bool hints, ext_hint_cache* cache) {
  attribute_signals out = {0, false, false};
  const mox_node* node = &doc->nodes[id];
  for (uint32_t k = 0; k < node->attr_count; k++) {
    const mox_attr* attr = &doc->attrs[node->attr_first + k];
    if (attr->ns != MOX_ATTR_NS_NONE) continue;
    const char* name = mox_doc_str(doc, attr->name);
    const char* value = mox_doc_str(doc, attr->value);
    switch (name[0]) {
      case 'a':
        if (!std::strcmp(name, "aria-hidden") && mox_ascii_equal_folded(value, "true")) out.flags |= EXT_HIDDEN;
        break;
      case 'c':
        if (hints && !std::strcmp(name, "class")) out.flags |= cached_hints(cache, doc, attr->value);
        break;
      case 'h':
        if (!std::strcmp(name, "hidden")) out.flags |= EXT_HIDDEN;
        if (!std::strcmp(name, "href")) out.has_href = true;
        break;
      case 'i':
        if (hints && !std::strcmp(name, "id")) out.flags |= cached_hints(cache, doc, attr->value);
        if (!std::strcmp(name, "itemprop") && !std::strcmp(value, "articleBody")) out.main_role = true;
        break;
      case 'r':
        if (!std::strcmp(name, "role")) {
          if (mox_ascii_equal_folded(value, "main")) out.main_role = true;
          if (is_around_role(value)) out.flags |= EXT_HINT_NEGATIVE;
        }
        break;
      case 's':
        if (!std::strcmp(name, "style") &&
            (style_says(value, "display", "none") || style_says(value, "visibility", "hidden")))
          out.flags |= EXT_HIDDEN;
        break;
      default: break;
    }
  }
  return out;
}

bool ends_sentence(int32_t code) {
  switch (code) {
    case '.':
    case '!':
    case '?':
    case 0x061F:  // Arabic question mark
    case 0x0964:  // danda
    case 0x2026:  // ellipsis
    case 0x3002:  // ideographic full stop
    case 0xFF01:
    case 0xFF1F: return true;
    default: return false;
  }
}

bool closes_quote(int32_t code) {
  return code == '"' || code == '\'' || code == ')' || code == 0x201D || code == 0x2019 || code == 0xBB;
}

// The text of one text node counted into its block.
void count_text(const char* text, ext_node* block, bool in_link) {
  uint64_t chars = 0, commas = 0, stops = 0;
  int32_t last = -1, before_last = -1;  // the last two characters that are not whitespace
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at) {
    int32_t code = *at;
    if (code < 0x80) {
      at++;
      if (mox_is_space(uint8_t(code))) continue;
      if (code == ',' || code == ';') {
        commas++;
      } else if (code == '.' || code == '!' || code == '?') {
        // "3.5" and "example.com" are no sentence ends.
        if (!mox_is_ascii_letter(*at) && !mox_is_digit(*at)) stops++;
      }
    } else {
      mox_utf8_char decoded = mox_utf8_decode(at, 4);
      at += decoded.length;
      code = decoded.code;
      if (code == 0xA0) continue;  // a no-break space
      if (code == 0xA9) block->flags |= EXT_COPYRIGHT;
      if (code == 0x060C || code == 0x3001 || code == 0xFF0C) commas++;  // Arabic, ideographic, full-width
      if (ends_sentence(code)) stops++;
    }
    chars++;
    before_last = last;
    last = code;
  }
  if (chars == 0) return;
  block->chars = ext_add_saturated(block->chars, chars);
  block->commas = ext_add_saturated(block->commas, commas);
  block->stops = ext_add_saturated(block->stops, stops);
  if (in_link) block->link_chars = ext_add_saturated(block->link_chars, chars);
  if (ends_sentence(last) || (closes_quote(last) && ends_sentence(before_last)))
    block->flags |= EXT_ENDS_SENTENCE;
  else
    block->flags &= ~uint32_t(EXT_ENDS_SENTENCE);
}

}  // namespace

bool ext_is_word_char(int32_t code) {
  if (code < 0x80) return code >= 0 && (mox_is_ascii_letter(uint8_t(code)) || mox_is_digit(uint8_t(code)));
  if (code < 0xC0) return code == 0xAA || code == 0xB5 || code == 0xBA;  // Latin-1 punctuation and signs
  if (code == 0xD7 || code == 0xF7) return false;
  if (code >= 0x2000 && code <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (code >= 0x3000 && code <= 0x303F) return false;  // CJK punctuation
  if (code >= 0xFE30 && code <= 0xFE6F) return false;  // compatibility forms
  if (code >= 0xFF00 && code <= 0xFF0F) return false;  // full-width punctuation
  return code != int32_t(MOX_REPLACEMENT_CHARACTER);
}

// The sibling before id, passing over one text node of whitespace; -1 for none.
int32_t previous_visible(const mox_doc* doc, int32_t id) {
  int32_t at = doc->nodes[id].prev_sibling;
  if (at >= 0 && doc->nodes[at].kind == MOX_KIND_TEXT) {
    for (const char* c = mox_doc_str(doc, doc->nodes[at].text); *c; c++)
      if (!mox_is_space(static_cast<unsigned char>(*c))) return at;
    at = doc->nodes[at].prev_sibling;
  }
  return at;
}

// Whether two br elements come right before id (whitespace between them aside).
bool after_double_break(const mox_doc* doc, int32_t id) {
  const int32_t last = previous_visible(doc, id);
  if (last < 0 || !mox_is_html(doc, last, "br")) return false;
  const int32_t first = previous_visible(doc, last);
  return first >= 0 && mox_is_html(doc, first, "br");
}

void ext_mark_signals(ext_state* state) {
  const mox_doc* doc = state->doc;
  const int32_t root = state->root;
  ext_hint_cache cache;
  std::memset(&cache, 0, sizeof cache);
  for (int32_t id = state->end; id >= root; id--) {
    ext_node* info = ext_at(state, id);
    const mox_node* node = &doc->nodes[id];
    if (node->kind == MOX_KIND_ELEMENT) {
      const char* name = mox_html_name(doc, id);
      uint32_t flags = EXT_UNSEEN;
      if (name) {
        const uint16_t traits = traits_of(name);
        const attribute_signals attributes = read_attributes(doc, id, !(traits & T_PAGE_CLASS), &cache);
        flags = attributes.flags;
        if (flags & EXT_HIDDEN) state->saw_hidden = 1;
        if (state->ignore_hidden) flags &= ~uint32_t(EXT_HIDDEN);
        if (attributes.has_href && (traits & T_LINK)) flags |= EXT_LINK;
        if (traits & T_UNSEEN || (flags & EXT_HIDDEN) || (node->flags & MOX_NODE_TEMPLATE)) flags |= EXT_UNSEEN;
        if (traits & T_BLOCK) flags |= EXT_BLOCK;
        if (traits & T_HEADING) flags |= EXT_HEADING;
        if (traits & T_FIGURE) flags |= EXT_HOLDS_FIGURE;
        if (traits & T_SCRIPT) flags |= EXT_HOLDS_SCRIPT;
        if (traits & T_CAPTION) flags |= EXT_HINT_FURNITURE;
        // The elements HTML gives for navigation and footers say what class words say, and
        // are weighed the same way.
        if (traits & T_AROUND) flags |= EXT_HINT_NEGATIVE;
        // An article element can hold a comment ("<article class=comment>"), so a negative
        // word overrules it; main, role=main and itemprop=articleBody are never said lightly.
        if ((traits & T_MAIN) || attributes.main_role || ((traits & T_ARTICLE) && !(flags & EXT_HINT_NEGATIVE)))
          flags |= EXT_SEMANTIC;
      }
      info->flags |= flags;
    }
    if (id > root && (info->flags & (EXT_SEMANTIC | EXT_HOLDS_SEMANTIC)))
      ext_at(state, node->parent)->flags |= EXT_HOLDS_SEMANTIC;
    if (id > root) ext_at(state, node->parent)->flags |= info->flags & (EXT_HOLDS_FIGURE | EXT_HOLDS_SCRIPT);
    // A p element is one paragraph whatever its breaks; a div or a cell of text lines is not.
    if (id > root && after_double_break(doc, id) && !mox_is_html(doc, node->parent, "p"))
      ext_at(state, node->parent)->flags |= EXT_BREAKS_TWICE;
    if (id > root && (info->flags & (EXT_BLOCK | EXT_HOLDS_BLOCK)))
      ext_at(state, node->parent)->flags |= EXT_HOLDS_BLOCK;
  }

  for (int32_t id = root; id <= state->end; id++) {
    ext_node* info = ext_at(state, id);
    const mox_node* node = &doc->nodes[id];
    const ext_node* parent = id > root ? ext_at(state, node->parent) : nullptr;
    if (parent) info->flags |= parent->flags & (EXT_UNSEEN | EXT_IN_LINK | EXT_UNDER_NEGATIVE);
    if ((info->flags & EXT_HINT_NEGATIVE) && !(info->flags & (EXT_HINT_POSITIVE | EXT_SEMANTIC | EXT_HOLDS_SEMANTIC)))
      info->flags |= EXT_NEGATIVE_HOLDS | EXT_UNDER_NEGATIVE;
    if (node->kind == MOX_KIND_ELEMENT && (info->flags & EXT_LINK)) info->flags |= EXT_IN_LINK;
    // An inline element holding a block is laid out as a block itself.
    if (!parent || (node->kind == MOX_KIND_ELEMENT && (info->flags & (EXT_BLOCK | EXT_HOLDS_BLOCK)))) {
      info->owner = id;
      info->flags |= EXT_BLOCK;
    } else if (parent->owner == node->parent && (parent->flags & (EXT_HOLDS_BLOCK | EXT_BREAKS_TWICE))) {
      // Inline content between the blocks of a block is a block of its own, one per run of
      // siblings, owned by the run's first node: a line of tag links after the article's
      // paragraphs is judged apart from them. Two line breaks in a row end a run too, as
      // they end a paragraph on the screen, also in a block without blocks below it.
      const int32_t previous = node->prev_sibling;
      const ext_node* before = previous >= 0 ? ext_at(state, previous) : nullptr;
      if (before && (!(before->flags & EXT_BLOCK) || (before->flags & EXT_ANONYMOUS)) && !after_double_break(doc, id)) {
        info->owner = before->owner;
      } else {
        info->owner = id;
        info->flags |= EXT_BLOCK | EXT_ANONYMOUS;
      }
    } else {
      info->owner = parent->owner;
    }
    if (node->kind == MOX_KIND_TEXT && !(info->flags & EXT_UNSEEN))
      count_text(mox_doc_str(doc, node->text), ext_at(state, info->owner), info->flags & EXT_IN_LINK);
  }
}

// Block classes, after jusText's: a block of fewer than SHORT_MAX characters is short, of
// GOOD_MIN or more with sentence punctuation and few links good, one with most of its text in
// links bad, and the rest near-good; a short block ending a sentence from SHORT_SENTENCE_MIN
// characters on is near-good.
constexpr uint32_t SHORT_MAX = 70;
constexpr uint32_t GOOD_MIN = 200;
constexpr uint32_t SHORT_SENTENCE_MIN = 20;

void ext_classify_blocks(ext_state* state) {
  for (int32_t id = state->root; id <= state->end; id++) {
    ext_node* block = ext_at(state, id);
    if (!(block->flags & EXT_BLOCK) || block->chars == 0) continue;
    const double chars = block->chars;
    const double link_density = block->link_chars / chars;
    const bool sentences = block->stops > 0 || block->commas > 0;
    uint8_t cls;
    // A notice with the copyright sign is page furniture, as jusText has it.
    if (link_density > 0.5 || (block->flags & EXT_COPYRIGHT))
      cls = EXT_BAD;
    else if (block->chars < SHORT_MAX)
      cls = (block->flags & EXT_ENDS_SENTENCE) && block->chars >= SHORT_SENTENCE_MIN ? EXT_NEAR_GOOD : EXT_SHORT;
    else if (link_density > 0.33 && !sentences)
      cls = EXT_BAD;
    else if (block->chars >= GOOD_MIN && sentences && link_density <= 0.2)
      cls = EXT_GOOD;
    else
      cls = EXT_NEAR_GOOD;
    block->first_class = cls;
  }
}

double ext_block_weight(const ext_node* block) {
  const double chars = block->chars;
  if (block->flags & EXT_UNDER_NEGATIVE) return -chars;
  switch (block->first_class) {
    case EXT_GOOD: return chars;
    case EXT_NEAR_GOOD: return block->stops > 0 || block->commas > 0 ? chars * 0.75 : chars / 4;
    case EXT_SHORT: return block->stops > 0 && block->link_chars == 0 ? chars / 4 : 0;
    case EXT_BAD: return -chars;
    default: return 0;
  }
}

void ext_sum_subtrees(ext_state* state) {
  const mox_doc* doc = state->doc;
  for (int32_t id = state->end; id >= state->root; id--) {
    ext_node* info = ext_at(state, id);
    if ((info->flags & EXT_BLOCK) && info->chars > 0) {
      info->score += ext_block_weight(info);
      info->sub_chars = ext_add_saturated(info->sub_chars, info->chars);
      info->sub_link = ext_add_saturated(info->sub_link, info->link_chars);
      if (info->first_class == EXT_GOOD || info->first_class == EXT_NEAR_GOOD)
        info->sub_good = ext_add_saturated(info->sub_good, info->chars);
    }
    if (id == state->root) break;
    ext_node* parent = ext_at(state, doc->nodes[id].parent);
    parent->score += info->score;
    parent->sub_chars = ext_add_saturated(parent->sub_chars, info->sub_chars);
    parent->sub_link = ext_add_saturated(parent->sub_link, info->sub_link);
    parent->sub_good = ext_add_saturated(parent->sub_good, info->sub_good);
  }
}
