// The records the files of the extractor share, and the functions they call across:
//   signals.cpp      per-node signals: visibility, class and id words, text blocks and their classes
//   choose.cpp       the root: subtree scores, the JSON-LD hint, several articles
//   boilerplate.cpp  the skip set inside the roots
//   extract.cpp      mox_extract_main: scratch, passes, the result
//   json.cpp         the bounded JSON reader and what it takes from JSON-LD
//   metadata.cpp     mox_extract_metadata and mox_meta_text
#ifndef MOX_EXTRACT_EXT_STATE_H
#define MOX_EXTRACT_EXT_STATE_H

#include "extract.h"

#include <cstddef>
#include <cstdint>

// ---- JSON-LD ----

// The contents of a JSON string (between its quotes, escapes not yet decoded) in the text
// node `node`: arena bytes offset .. offset + length. length 0 with node -1: absent.
struct ext_span {
  int32_t node;
  uint32_t offset;
  uint32_t length;
};

enum : uint8_t {
  EXT_LD_TITLE = 0,
  EXT_LD_AUTHOR,
  EXT_LD_PUBLISHED,
  EXT_LD_SITE_NAME,
  EXT_LD_DESCRIPTION,
  EXT_LD_IMAGE,
  EXT_LD_URL,
  EXT_LD_LANGUAGE,
  EXT_LD_BODY,
  EXT_LD_FIELDS,
};

struct ext_jsonld {
  ext_span field[EXT_LD_FIELDS];
};

// Reads every script of type application/ld+json in the document, in document order; the
// first script that gives a field wins it. Malformed, too deep or too large scripts give
// nothing.
void ext_read_json_ld(const mox_doc* doc, ext_jsonld* out);

// Reads the JSON text at text (length bytes) lying at arena offset `offset` of text node
// `node` and fills out; false when it is not well-formed within the limits.
bool ext_read_json_text(const char* text, uint64_t length, int32_t node, uint32_t offset, ext_jsonld* out);

// The characters of a JSON string's contents one by one: the code point at *at (advancing
// it), or -1 at end. Escapes are decoded and surrogate pairs joined; a broken escape, a lone
// surrogate or a broken UTF-8 sequence reads as U+FFFD.
int32_t ext_json_char(const char** at, const char* end);

inline const char* ext_span_begin(const mox_doc* doc, const ext_span& span) { return doc->arena + span.offset; }
inline bool ext_span_present(const ext_span& span) { return span.node >= 0; }

// ---- per-node signals ----

enum : uint32_t {
  EXT_UNSEEN = 1u << 0,          // no reader sees it: itself or an ancestor hidden, script-like or foreign
  EXT_IN_LINK = 1u << 1,         // inside an a element with an href
  EXT_BLOCK = 1u << 2,           // owns a text block: a block element, or the first node of an inline run
  EXT_HINT_NEGATIVE = 1u << 3,   // its class, id, element or role names boilerplate (comments, share, nav, ...)
  EXT_HINT_FURNITURE = 1u << 4,  // its class or id names article furniture (byline, date, tags, caption, ...)
  EXT_HINT_POSITIVE = 1u << 5,   // its class or id names content (article, post, entry, body, ...)
  EXT_SEMANTIC = 1u << 6,        // article (without a negative word), main, [role=main], [itemprop=articleBody]
  EXT_HOLDS_SEMANTIC = 1u << 7,  // its subtree holds an EXT_SEMANTIC element
  EXT_UNDER_NEGATIVE = 1u << 8,  // itself or an ancestor carries a negative word that holds
  EXT_HEADING = 1u << 9,         // h1 to h6
  EXT_HIDDEN = 1u << 10,         // itself hidden (hidden, aria-hidden, display:none, visibility:hidden)
  EXT_SKIP = 1u << 11,           // marked for the skip set
  EXT_HOLDS_FIGURE = 1u << 12,   // its subtree holds a figure
  EXT_HINT_AD = 1u << 13,        // its class or id names an ad slot (with EXT_HINT_NEGATIVE)
  EXT_HOLDS_BLOCK = 1u << 14,    // a block element lies below it
  EXT_SEQUENCE = 1u << 15,       // a block in the reading sequence of a root
  // Its own negative word holds: no content word beside it (a class list like "l-sidebar-fixed
  // l-article-body" names a layout, not a sidebar) and no semantic element below it.
  EXT_NEGATIVE_HOLDS = 1u << 16,
  EXT_COPYRIGHT = 1u << 17,       // a block whose text holds the copyright sign
  EXT_ENDS_SENTENCE = 1u << 18,   // a block whose text ends with a full stop, question or exclamation mark
  EXT_CONTENT_BEFORE = 1u << 19,  // a block in a root's sequence with content somewhere before it
  EXT_LINK = 1u << 20,            // an a element with an href
  EXT_ANONYMOUS = 1u << 21,       // the first node of a run of inline content between blocks
  EXT_HOLDS_SCRIPT = 1u << 22,    // its subtree holds a script element
  EXT_BREAKS_TWICE = 1u << 23,    // two br elements in a row stand among its children
};

// The class of a text block, after jusText: by length, link density and sentence shape.
enum : uint8_t { EXT_NONE = 0, EXT_SHORT = 1, EXT_NEAR_GOOD = 2, EXT_GOOD = 3, EXT_BAD = 4 };

struct ext_node {
  int32_t owner;  // the block owning this node's text: itself for a block, else its parent's owner
  uint32_t flags;
  uint8_t cls;          // blocks in a root's sequence: EXT_GOOD when the block stays, EXT_BAD when it goes
  uint8_t first_class;  // blocks only: the class from the block's own text, EXT_NONE without text
  uint8_t before;       // blocks in a root: the class of the nearest block before that is not weak
  // Blocks only: the block's own text.
  uint32_t chars;       // characters that are not whitespace
  uint32_t link_chars;  // of them inside links
  uint32_t commas;
  uint32_t stops;  // sentence ends
  // The subtree.
  double score;        // the sum of block weights
  uint32_t sub_chars;  // visible characters
  uint32_t sub_good;   // characters of good and near-good blocks, whatever the class words say
  uint32_t sub_link;   // characters inside links
};

// Class and id values already read, by the hash of their bytes. An entry with offset 0 is
// empty (offset 0 of the arena is the empty string, whose words are none).
constexpr uint32_t EXT_HINT_CACHE_SIZE = 509;
struct ext_hint_cache {
  struct entry {
    uint32_t hash;
    uint32_t offset;
    uint32_t flags;
  } entries[EXT_HINT_CACHE_SIZE];
};

struct ext_state {
  const mox_doc* doc;
  int32_t root;
  int32_t end;      // the root's subtree_end
  ext_node* nodes;  // indexed by id - root
  const mox_extract_options* options;
  ext_jsonld jsonld;
  int32_t saw_hidden;     // an element of the subtree is hidden
  int32_t ignore_hidden;  // read hidden elements as visible
  // The words of the page's titles (as hashes), for recognising the heading that repeats one.
  uint32_t title_words[64];
  uint32_t n_title_words;
};

inline ext_node* ext_at(ext_state* state, int32_t id) { return &state->nodes[id - state->root]; }

inline uint32_t ext_add_saturated(uint32_t a, uint64_t b) {
  uint64_t sum = uint64_t(a) + b;
  return sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
}

// ---- words ----

bool ext_is_word_char(int32_t code);

// Hashes the words of a text fed one character at a time (a word is a run of letters and
// digits of any script, ASCII case folded); feed -1 at the end. Every word hash is non-zero.
struct ext_words {
  uint32_t hash;
  uint8_t in_word;
};
constexpr uint32_t EXT_WORD_HASH_START = 2166136261u;
template <typename Visit>
void ext_feed_word(ext_words* words, int32_t code, Visit visit) {
  if (code >= 0 && ext_is_word_char(code)) {
    if (!words->in_word) words->hash = EXT_WORD_HASH_START;
    unsigned char bytes[4];
    const unsigned n = mox_utf8_encode(uint32_t(code), bytes);
    for (unsigned i = 0; i < n; i++) words->hash = (words->hash ^ mox_ascii_lower(bytes[i])) * 16777619u;
    words->in_word = 1;
    return;
  }
  if (words->in_word) visit(words->hash ? words->hash : 1u);
  words->in_word = 0;
}
// The word hashes of UTF-8 text (NUL-terminated) and of a JSON string's contents.
template <typename Visit>
void ext_text_words(const char* text, Visit visit) {
  ext_words words = {0, 0};
  const unsigned char* at = reinterpret_cast<const unsigned char*>(text);
  while (*at) {
    mox_utf8_char c = mox_utf8_decode(at, 4);
    at += c.length;
    ext_feed_word(&words, c.code, visit);
  }
  ext_feed_word(&words, -1, visit);
}
template <typename Visit>
void ext_json_words(const char* at, const char* end, Visit visit) {
  ext_words words = {0, 0};
  int32_t code;
  do {
    code = ext_json_char(&at, end);
    ext_feed_word(&words, code, visit);
  } while (code >= 0);
}

// ---- the passes ----

// signals.cpp
void ext_mark_signals(ext_state* state);
void ext_classify_blocks(ext_state* state);
void ext_sum_subtrees(ext_state* state);

// choose.cpp
struct ext_choice {
  int32_t first;      // the best root, -1 for none
  uint8_t chosen_by;  // MOX_EXTRACT_BY_*
  uint8_t prose;      // 1 when the root holds prose; 0 on a page of little prose, whose blocks all stay
};
unsigned ext_choose(ext_state* state, mox_buf_alloc_fn alloc, void* alloc_data, ext_choice* choice);
// The roots for the choice, in document order: the articles the chosen subtree holds when it
// holds several, else the subtree and the siblings that carry article text of their own.
// Writes at most room ids into roots (which may be null) and returns how many there are.
uint32_t ext_roots(ext_state* state, const ext_choice& choice, int32_t* roots, uint32_t room);

// boilerplate.cpp: sets EXT_SKIP on the nodes inside root to leave out; blocks are judged one
// by one only in a root of prose.
void ext_mark_boilerplate(ext_state* state, int32_t root, bool prose);

// metadata.cpp: the hashes of the words of every title the page gives, into state.
void ext_title_words(ext_state* state);

#endif
