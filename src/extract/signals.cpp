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
#include <initializer_list>

namespace {

// Elements that begin a text block of their own.
constexpr const char* block_names[] = {
    "address", "article", "aside", "blockquote", "body",     "caption",    "center", "dd",        "details", "dialog",
    "dir",     "div",     "dl",    "dt",         "fieldset", "figcaption", "figure", "footer",    "form",    "h1",
    "h2",      "h3",      "h4",    "h5",         "h6",       "header",     "hgroup", "hr",        "html",    "legend",
    "li",      "listing", "main",  "menu",       "nav",      "ol",         "p",      "plaintext", "pre",     "section",
    "summary", "table",   "tbody", "td",         "tfoot",    "th",         "thead",  "tr",        "ul",      "xmp"};
static_assert(mox_strictly_ascending(block_names), "searched by binary search");
constexpr mox_name_list block_list = mox_names(block_names, true);

// Elements whose contents a reader does not read as the page's text: embedded content and
// its fallback, form controls, the head, and raw text meant for another context.
constexpr const char* unseen_names[] = {"audio",  "button", "canvas",   "datalist", "embed",    "head",
                                        "iframe", "input",  "noembed",  "noframes", "noscript", "object",
                                        "select", "svg",    "textarea", "video"};
static_assert(mox_strictly_ascending(unseen_names), "searched by binary search");
constexpr mox_name_list unseen_list = mox_names(unseen_names, true);

constexpr const char* heading_names[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
constexpr mox_name_list heading_list = mox_names(heading_names, true);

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
};

// A word of a class or id is a run of ASCII letters and digits, split again where a lower-case
// letter meets an upper-case one ("relatedPosts"), folded to lower case. The first entry that
// matches a word decides it: words that only look like boilerplate come first as neutral.
constexpr hint_word hint_words[] = {
    {"commentary", HINT_NEUTRAL, WHOLE},
    {"shareholder", HINT_NEUTRAL, PREFIX},
    {"subscriber", HINT_NEUTRAL, PREFIX},
    {"navy", HINT_NEUTRAL, WHOLE},
    {"has", HINT_MODIFIER, WHOLE},
    {"with", HINT_MODIFIER, WHOLE},
    {"without", HINT_MODIFIER, WHOLE},
    {"no", HINT_MODIFIER, WHOLE},
    {"embed", HINT_MODIFIER, PREFIX},
    {"ad", HINT_AD, WHOLE},
    {"ads", HINT_AD, WHOLE},
    {"adv", HINT_AD, WHOLE},
    {"advert", HINT_AD, PREFIX},
    {"adslot", HINT_AD, PREFIX},
    {"adunit", HINT_AD, PREFIX},
    {"adsense", HINT_AD, PREFIX},
    {"dfp", HINT_AD, WHOLE},
    {"sponsor", HINT_AD, PREFIX},
    {"banner", HINT_AD, PREFIX},
    {"breadcrumb", HINT_NEGATIVE, INSIDE},
    {"comment", HINT_NEGATIVE, INSIDE},
    {"disqus", HINT_NEGATIVE, INSIDE},
    {"cookie", HINT_NEGATIVE, INSIDE},
    {"consent", HINT_NEGATIVE, PREFIX},
    {"footer", HINT_NEGATIVE, INSIDE},
    {"menu", HINT_NEGATIVE, INSIDE},
    {"nav", HINT_NEGATIVE, PREFIX},
    {"newsletter", HINT_NEGATIVE, INSIDE},
    {"subscribe", HINT_NEGATIVE, WHOLE},
    {"subscription", HINT_NEGATIVE, PREFIX},
    {"signup", HINT_NEGATIVE, INSIDE},
    {"promo", HINT_NEGATIVE, PREFIX},
    {"related", HINT_NEGATIVE, INSIDE},
    {"share", HINT_NEGATIVE, PREFIX},
    {"sharing", HINT_NEGATIVE, PREFIX},
    {"social", HINT_NEGATIVE, INSIDE},
    {"sidebar", HINT_NEGATIVE, INSIDE},
    {"recommend", HINT_NEGATIVE, INSIDE},
    {"popular", HINT_NEGATIVE, PREFIX},
    {"trending", HINT_NEGATIVE, PREFIX},
    {"outbrain", HINT_NEGATIVE, INSIDE},
    {"taboola", HINT_NEGATIVE, INSIDE},
    {"masthead", HINT_NEGATIVE, WHOLE},
    {"login", HINT_NEGATIVE, PREFIX},
    {"modal", HINT_NEGATIVE, PREFIX},
    {"popup", HINT_NEGATIVE, PREFIX},
    {"paywall", HINT_NEGATIVE, INSIDE},
    {"toolbar", HINT_NEGATIVE, INSIDE},
    {"pagination", HINT_NEGATIVE, PREFIX},
    {"pager", HINT_NEGATIVE, WHOLE},
    {"rail", HINT_NEGATIVE, WHOLE},
    {"byline", HINT_FURNITURE, INSIDE},
    {"author", HINT_FURNITURE, PREFIX},
    {"bio", HINT_FURNITURE, WHOLE},
    {"meta", HINT_FURNITURE, WHOLE},
    {"metadata", HINT_FURNITURE, WHOLE},
    {"date", HINT_FURNITURE, WHOLE},
    {"time", HINT_FURNITURE, WHOLE},
    {"timestamp", HINT_FURNITURE, PREFIX},
    {"tag", HINT_FURNITURE, WHOLE},
    {"tags", HINT_FURNITURE, WHOLE},
    {"tagged", HINT_FURNITURE, WHOLE},
    {"keywords", HINT_FURNITURE, WHOLE},
    {"categories", HINT_FURNITURE, WHOLE},
    {"credit", HINT_FURNITURE, PREFIX},
    {"copyright", HINT_FURNITURE, PREFIX},
    {"print", HINT_FURNITURE, WHOLE},
    {"caption", HINT_FURNITURE, INSIDE},
    {"gallery", HINT_FURNITURE, PREFIX},
    {"slideshow", HINT_FURNITURE, INSIDE},
    {"email", HINT_FURNITURE, WHOLE},
    {"content", HINT_POSITIVE, PREFIX},
    {"article", HINT_POSITIVE, PREFIX},
    {"post", HINT_POSITIVE, WHOLE},
    {"entry", HINT_POSITIVE, PREFIX},
    {"hentry", HINT_POSITIVE, WHOLE},
    {"story", HINT_POSITIVE, PREFIX},
    {"body", HINT_POSITIVE, WHOLE},
    {"text", HINT_POSITIVE, WHOLE},
    {"main", HINT_POSITIVE, WHOLE},
    {"prose", HINT_POSITIVE, WHOLE},
    {"richtext", HINT_POSITIVE, WHOLE},
};

// Words longer than this are generated names (hashes), never hints.
constexpr size_t HINT_WORD_MAX = 32;
// Only the first bytes of a class or id are read for words: real ones are far shorter, and a
// hostile attribute then costs no more here than its parse did.
constexpr size_t HINT_ATTRIBUTE_MAX = 512;

bool word_matches(const hint_word& hint, const char* word, size_t length) {
  size_t n = std::strlen(hint.word);
  if (n > length) return false;
  switch (hint.match) {
    case WHOLE: return n == length && std::memcmp(hint.word, word, n) == 0;
    case PREFIX: return std::memcmp(hint.word, word, n) == 0;
    case INSIDE:
      for (size_t at = 0; at + n <= length; at++)
        if (std::memcmp(hint.word, word + at, n) == 0) return true;
      return false;
  }
  return false;
}

uint8_t classify_word(const char* word, size_t length) {
  for (const hint_word& hint : hint_words)
    if (word_matches(hint, word, length)) return hint.kind == HINT_NEUTRAL ? 0 : hint.kind;
  return 0;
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

bool is_hidden(const mox_doc* doc, int32_t id) {
  if (mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "hidden")) return true;
  const char* aria = mox_attr_value(doc, id, "aria-hidden");
  if (aria && mox_ascii_equal_folded(aria, "true")) return true;
  const char* style = mox_attr_value(doc, id, "style");
  return style && (style_says(style, "display", "none") || style_says(style, "visibility", "hidden"));
}

// An article element can hold a comment ("<article class=comment>"), so a negative word
// overrules it; main, role=main and itemprop=articleBody are never said lightly.
bool is_semantic(const mox_doc* doc, int32_t id, const char* name, bool negative_word) {
  if (!std::strcmp(name, "article")) return !negative_word;
  if (!std::strcmp(name, "main")) return true;
  const char* role = mox_attr_value(doc, id, "role");
  if (role && mox_ascii_equal_folded(role, "main")) return true;
  const char* itemprop = mox_attr_value(doc, id, "itemprop");
  return itemprop && !std::strcmp(itemprop, "articleBody");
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

void ext_mark_signals(ext_state* state) {
  const mox_doc* doc = state->doc;
  const int32_t root = state->root;
  for (int32_t id = state->end; id >= root; id--) {
    ext_node* info = ext_at(state, id);
    const mox_node* node = &doc->nodes[id];
    if (node->kind == MOX_KIND_ELEMENT) {
      const char* name = mox_html_name(doc, id);
      uint32_t flags = 0;
      if (!name || mox_name_in(unseen_list, name) || mox_text_hidden_element(doc, id)) flags |= EXT_UNSEEN;
      if (name) {
        if (mox_name_in(block_list, name)) flags |= EXT_BLOCK;
        if (mox_name_in(heading_list, name)) flags |= EXT_HEADING;
        if (is_hidden(doc, id)) flags |= EXT_HIDDEN | EXT_UNSEEN;
        // The root element and body carry the page's kind in their classes ("has-sidebar"),
        // not the kind of a block.
        if (std::strcmp(name, "html") != 0 && std::strcmp(name, "body") != 0) {
          for (const char* attribute : {"class", "id"}) {
            const char* value = mox_attr_value(doc, id, attribute);
            if (value) flags |= hints_of(value);
          }
        }
        if (is_semantic(doc, id, name, flags & EXT_HINT_NEGATIVE)) flags |= EXT_SEMANTIC;
        if (!std::strcmp(name, "figure")) flags |= EXT_HOLDS_FIGURE;
        // A caption describes a picture; the article does not read through it.
        if (!std::strcmp(name, "figcaption")) flags |= EXT_HINT_FURNITURE;
      }
      info->flags |= flags;
    }
    if (id > root && (info->flags & (EXT_SEMANTIC | EXT_HOLDS_SEMANTIC)))
      ext_at(state, node->parent)->flags |= EXT_HOLDS_SEMANTIC;
    if (id > root && (info->flags & EXT_HOLDS_FIGURE)) ext_at(state, node->parent)->flags |= EXT_HOLDS_FIGURE;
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
    if (node->kind == MOX_KIND_ELEMENT) {
      if (mox_is_html(doc, id, "a") && mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "href")) info->flags |= EXT_IN_LINK;
      info->owner = (info->flags & EXT_BLOCK) || !parent ? id : parent->owner;
      if (info->owner == id) info->flags |= EXT_BLOCK;
    } else {
      info->owner = parent ? parent->owner : id;
      if (node->kind == MOX_KIND_TEXT && !(info->flags & EXT_UNSEEN) && info->owner >= root)
        count_text(mox_doc_str(doc, node->text), ext_at(state, info->owner), info->flags & EXT_IN_LINK);
    }
  }
}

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
    else if (block->chars < 70)
      cls = EXT_SHORT;
    else if (link_density > 0.33 && !sentences)
      cls = EXT_BAD;
    else if (block->chars >= 200 && sentences && link_density <= 0.2)
      cls = EXT_GOOD;
    else
      cls = EXT_NEAR_GOOD;
    block->cls = block->first_class = cls;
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
      if ((info->first_class == EXT_GOOD || info->first_class == EXT_NEAR_GOOD) && !(info->flags & EXT_UNDER_NEGATIVE))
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
