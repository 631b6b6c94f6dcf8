// The skip set inside a root, in two steps.
//
// First, whole subtrees by what they are: hidden elements and content no reader sees; what a
// negative class or id word names (share bars, related stories, comments, navigation, ad
// slots without a figure), unless it holds most of the root's good text; small furniture
// (bylines, dates, tags, captions) named so; slots a script fills with no more than a label;
// permalink signs; and the heading that repeats the page's title. Class words above the root
// do not reach inside it.
//
// Then the blocks that are left, read in order as jusText reads paragraphs, each with the
// class it has from its length, link density and sentence shape. Inside a chosen root the
// prior is content, so good and near-good blocks stay unless a near-good one stands between
// bad ones (a teaser between link lists), bad (link-heavy) blocks go, and a short block stays
// only between content on both sides: a line of a list or a one-sentence paragraph stays, a
// label before a link list goes. A heading stays when kept text follows it closely. The
// edges of the root count as bad when the root holds content: what sits before the first
// paragraph and after the last one (bylines, datelines, tags, share prompts) is rarely
// article.
#include "ext_state.h"

#include <cstring>

namespace {

// A furniture subtree is left out only while it holds at most this share of the root's good
// text: a class like "post-meta" on a wrapper of the whole article must not take it away.
constexpr double FURNITURE_MAX_SHARE = 0.1;
// A negative class or id word on a subtree holding more than this share of the root's good
// text is taken for a misnomer.
constexpr double NEGATIVE_MAX_SHARE = 0.5;
// A heading stays when a good block begins within this many characters after it.
constexpr uint32_t HEADING_REACH = 200;
// An element holding a script and at most this many characters is a slot the script fills.
constexpr uint32_t SCRIPT_SLOT_MAX_CHARS = 20;
// A link block shorter than this is weak evidence of boilerplate around it.
constexpr uint32_t WEAK_LINK_MAX = 20;
// A block before the content that is no longer than this, and most of whose words are words
// of a title, repeats the title (as a heading does, or a paragraph styled as one).
constexpr uint32_t TITLE_MAX_CHARS = 150;
// How much of a heading's words must be words of a title for it to repeat the title.
constexpr double TITLE_WORD_SHARE = 0.8;

// Permalink signs that a link may consist of alone.
const char* const permalink_signs[] = {"\xC2\xB6", "\xC2\xA7", "#", "\xF0\x9F\x94\x97", "\xE2\x9A\x93"};

bool is_permalink(const mox_doc* doc, int32_t id) {
  if (!mox_is_html(doc, id, "a")) return false;
  const mox_node* node = &doc->nodes[id];
  // Only a link of a few nodes can be a lone sign; larger links are not looked into, which
  // keeps this test constant per link.
  if (node->subtree_end - id > 3) return false;
  char text[16];
  size_t length = 0;
  for (int32_t at = id + 1; at <= node->subtree_end; at++) {
    if (doc->nodes[at].kind != MOX_KIND_TEXT) continue;
    for (const char* c = mox_doc_str(doc, doc->nodes[at].text); *c; c++) {
      if (mox_is_space(static_cast<unsigned char>(*c))) continue;
      if (length + 1 >= sizeof text) return false;
      text[length++] = *c;
    }
  }
  text[length] = '\0';
  for (const char* sign : permalink_signs)
    if (std::strcmp(text, sign) == 0) return true;
  return false;
}

bool repeats_title(const ext_state* state, int32_t heading) {
  if (state->n_title_words == 0) return false;
  const mox_doc* doc = state->doc;
  uint32_t words = 0, known = 0;
  for (int32_t at = heading + 1; at <= doc->nodes[heading].subtree_end; at++) {
    if (doc->nodes[at].kind != MOX_KIND_TEXT) continue;
    ext_text_words(mox_doc_str(doc, doc->nodes[at].text), [&](uint32_t hash) {
      words++;
      for (uint32_t k = 0; k < state->n_title_words; k++) {
        if (state->title_words[k] == hash) {
          known++;
          break;
        }
      }
    });
  }
  return words > 0 && known >= TITLE_WORD_SHARE * words;
}

// Whole subtrees left out for what they are; returns true when id is marked. in_article:
// the root is an article or lies in one.
bool marked_as_boilerplate(ext_state* state, int32_t id, const ext_node* top, bool in_article) {
  const mox_doc* doc = state->doc;
  ext_node* info = ext_at(state, id);
  const uint32_t flags = info->flags;
  const ext_node* parent = ext_at(state, doc->nodes[id].parent);
  if ((flags & EXT_UNSEEN) && !(parent->flags & EXT_UNSEEN)) {
    // Scripts, styles and templates every writer leaves out already.
    if (!mox_text_hidden_element(doc, id)) info->flags |= EXT_SKIP;
    return true;
  }
  if (flags & EXT_NEGATIVE_HOLDS) {
    const bool figure_in_ad = (flags & EXT_HINT_AD) && (flags & EXT_HOLDS_FIGURE);
    if (!figure_in_ad && info->sub_good <= NEGATIVE_MAX_SHARE * top->sub_good) {
      info->flags |= EXT_SKIP;
      return true;
    }
  }
  // An article inside an article is a comment or a related post of it, as HTML reads nesting.
  if (in_article && mox_is_html(doc, id, "article") && info->sub_good <= NEGATIVE_MAX_SHARE * top->sub_good) {
    info->flags |= EXT_SKIP;
    return true;
  }
  if ((flags & EXT_HINT_FURNITURE) && !(flags & (EXT_HINT_NEGATIVE | EXT_HOLDS_SEMANTIC)) &&
      info->sub_good <= FURNITURE_MAX_SHARE * top->sub_good) {
    info->flags |= EXT_SKIP;
    return true;
  }
  // A slot a script fills, with no more than a label of its own, is an ad or a widget.
  if ((flags & EXT_HOLDS_SCRIPT) && !(flags & EXT_HOLDS_FIGURE) && info->sub_chars <= SCRIPT_SLOT_MAX_CHARS) {
    info->flags |= EXT_SKIP;
    return true;
  }
  if (is_permalink(doc, id)) {
    info->flags |= EXT_SKIP;
    return true;
  }
  return false;
}

bool is_content(uint8_t cls) { return cls == EXT_GOOD || cls == EXT_NEAR_GOOD; }

// Stands for the root's edge in a block's context until the edge's class is known.
constexpr uint8_t EDGE = 0xFF;

// Evidence too slight to sway a neighbour: short text, and links of a few characters (a
// "close" button, a ticker symbol). Headings sway no neighbour either: they are judged by
// what follows them.
bool is_weak(const ext_node* block, uint8_t cls) {
  return cls == EXT_SHORT || (cls == EXT_BAD && block->chars < WEAK_LINK_MAX);
}

// Whether a block stays, from its class, whether content lies on both sides of it somewhere
// in the root, and the classes of the nearest blocks before and after it that are not weak
// (or of the root's edge).
bool stays(uint8_t cls, bool interior, uint8_t before, uint8_t after) {
  switch (cls) {
    case EXT_GOOD: return true;
    case EXT_NEAR_GOOD: return interior || before != EXT_BAD || after != EXT_BAD;
    case EXT_SHORT: return interior;
    default: return false;
  }
}

// Leaves out the text a bad block owns: a run of inline content node by node, and an element
// whole (only a block without blocks below it owns text; a block holding blocks has its
// inline content in runs of its own).
void skip_block_text(ext_state* state, int32_t block) {
  const mox_doc* doc = state->doc;
  ext_node* info = ext_at(state, block);
  if (!(info->flags & EXT_ANONYMOUS)) {
    info->flags |= EXT_SKIP;
    return;
  }
  for (int32_t id = block; id != -1; id = doc->nodes[id].next_sibling) {
    ext_node* run = ext_at(state, id);
    if (run->owner != block) break;
    run->flags |= EXT_SKIP;
  }
}

}  // namespace

void ext_mark_boilerplate(ext_state* state, int32_t root, bool prose) {
  const mox_doc* doc = state->doc;
  const ext_node* top = ext_at(state, root);
  const int32_t end = doc->nodes[root].subtree_end;
  const bool keep_title = state->options && state->options->keep_title;

  // Whole subtrees, and the reading sequence of blocks with what comes before each; the
  // edge's class is known once the sequence is.
  bool in_article = false;
  for (int32_t at = root; at >= 0 && !in_article; at = doc->nodes[at].parent)
    in_article = mox_is_html(doc, at, "article");
  bool any_content = top->chars > 0 && is_content(top->first_class);
  uint8_t before = EDGE;
  bool content_before = false;
  for (int32_t id = root + 1; id <= end;) {
    const mox_node* node = &doc->nodes[id];
    ext_node* info = ext_at(state, id);
    if (node->kind == MOX_KIND_ELEMENT && marked_as_boilerplate(state, id, top, in_article)) {
      id = mox_scan_next(doc, id, true);
      continue;
    }
    if ((info->flags & EXT_BLOCK) && info->chars > 0) {
      const uint8_t cls = info->first_class;
      if (!content_before && !keep_title && !(info->flags & EXT_ANONYMOUS) &&
          ((info->flags & EXT_HEADING) || info->chars <= TITLE_MAX_CHARS) && repeats_title(state, id)) {
        info->flags |= EXT_SKIP;
        id = mox_scan_next(doc, id, true);
        continue;
      }
      info->flags |= EXT_SEQUENCE | (content_before ? uint32_t(EXT_CONTENT_BEFORE) : 0u);
      info->before = before;
      if (!(info->flags & EXT_HEADING)) {
        if (!is_weak(info, cls)) before = cls;
        if (is_content(cls)) content_before = any_content = true;
      }
    }
    id = mox_scan_next(doc, id, false);
  }

  // Backwards: what comes after each block, whether it stays, and headings. The edges of a
  // root without content count as content, so what it holds stays.
  const uint8_t edge = any_content ? EXT_BAD : EXT_GOOD;
  uint8_t after = edge;
  bool content_after = false;
  uint64_t since_kept = any_content ? UINT64_MAX / 2 : 0;
  for (int32_t id = end; id > root; id--) {
    ext_node* info = ext_at(state, id);
    if (!(info->flags & EXT_SEQUENCE)) continue;
    const uint8_t cls = info->first_class;
    const bool interior = !any_content || ((info->flags & EXT_CONTENT_BEFORE) && content_after);
    bool kept = stays(cls, interior, info->before == EDGE ? edge : info->before, after);
    // A heading stays when kept text follows it closely.
    if (info->flags & EXT_HEADING) kept = since_kept <= HEADING_REACH;
    info->cls = kept ? EXT_GOOD : EXT_BAD;
    if (!(info->flags & EXT_HEADING)) {
      if (!is_weak(info, cls)) after = cls;
      if (is_content(cls)) content_after = true;
    }
    since_kept = kept && !(info->flags & EXT_HEADING) ? 0 : since_kept + info->chars;
  }

  if (!prose) return;
  for (int32_t id = root + 1; id <= end; id++) {
    const ext_node* info = ext_at(state, id);
    if ((info->flags & EXT_SEQUENCE) && info->cls == EXT_BAD) skip_block_text(state, id);
  }
}
