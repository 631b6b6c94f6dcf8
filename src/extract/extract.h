// The chief header of src/extract: the main content of a page and its metadata.
//
// mox_extract_main scores the text blocks of a frozen document and picks the subtree (or, for
// a page of several articles, the subtrees) that hold the page's main content: the roots.
// Inside the roots it then marks what a reader of the article does not want: hidden
// elements, share and social bars, related stories, comments, navigation, ad slots and the
// slots scripts fill, bylines, datelines and captions, permalink anchors, link lists, and the
// heading that repeats the page's title. The document is read-only, so nothing is removed:
// the result is the roots and a skip set, and a writer that walks a root leaves out every
// skipped subtree.
//
// The signals are general, published ones, written here afresh: per block, the text length,
// link density and sentence shape (commas, full stops, a sentence's end), with jusText-like
// paragraph classes (short, near-good, good, bad) read in order with their neighbours;
// readability-like propagation of block scores to ancestors, where the root is the element
// whose subtree scores best, so content split over siblings joins under their parent, and
// siblings of the chosen subtree that carry article text of their own join it; semantic
// elements (article, main, [role=main], [itemprop=articleBody]); class and id words (content,
// article, post, entry, story, body, text against comment, share, social, related, nav,
// footer, sidebar, ad, promo, cookie, banner, newsletter, subscribe, breadcrumb, menu, and
// byline, date, tags, caption for the furniture of an article); headings followed by text;
// figures and their captions; the copyright sign; hidden, aria-hidden, display:none and
// visibility:hidden; and a JSON-LD articleBody, as a hint that picks the subtree whose words
// match it best. Inline content between the blocks of a block is judged as blocks of its own,
// one per run, as a browser lays it out. Nothing is specific to a site.
//
// A page with no block of content (navigation and footers only, an empty body) answers no
// root. A listing page answers the region holding its teasers as one root: their summaries
// carry the page's text, and their linked headlines stay because text follows each closely.
// A page of little prose (a reference page of declarations and tables) answers the element a
// semantic element or a content word marks as its content, and there every block stays that
// is not left out for what it is (navigation, hidden, ...), links and all; prose that holds
// only a small part of such an element's text (a description beside its parameters and
// examples) widens to the element.
//
// mox_extract_metadata reads title, author, date published, site name, language, canonical
// URL, description and image from <meta> (OpenGraph, article:*, twitter:*, name=author and
// description), <link rel=canonical>, <html lang>, JSON-LD and the page itself (<title>, the
// first h1). Values are references into the document, so nothing is allocated.
//
// Hard limits, each with its reason:
// - A JSON-LD script is read only up to MOX_JSON_MAX_BYTES: metadata is a few kilobytes, and
//   a larger script is a program or a data dump whose reading would cost without informing.
// - JSON nesting deeper than MOX_JSON_MAX_DEPTH ends the reading of that script, which is
//   then ignored like malformed JSON: the reader keeps its open containers in a fixed array
//   on the stack, and real JSON-LD nests fewer than ten levels.
// - The words of an articleBody hint are matched as at most MOX_EXTRACT_HINT_SHINGLES
//   shingles of three words (a sample, chosen the same way on both sides, beyond that): the
//   table stays small while an article of any length is still recognised.
// - Counts of characters and punctuation saturate at 2^32-1 per block; a page's text fits the
//   32-bit string arena, so only the sums of a huge page can reach the cap.
// Every pass is a flat scan over ids or over text bytes, with no recursion: a page of one
// huge block, of 10^5 tiny blocks or of 10^4 nested elements costs time linear in its size.
//
// Ownership: both functions only read the document. mox_extract_main takes all of its memory
// (scratch and result) from the caller's allocator hook and frees none of it: under R that is
// R's transient memory, reclaimed at once, so a call unwound by R leaks nothing.
#ifndef MOX_EXTRACT_EXTRACT_H
#define MOX_EXTRACT_EXTRACT_H

#include "../doc/doc.h"
#include "../output/output.h"

#include <cstdint>

constexpr uint64_t MOX_JSON_MAX_BYTES = uint64_t(16) << 20;
constexpr uint32_t MOX_JSON_MAX_DEPTH = 32;
constexpr uint32_t MOX_EXTRACT_HINT_SHINGLES = 16384;

// Zero in every field is the default (a null options pointer means the defaults).
struct mox_extract_options {
  int32_t keep_title;        // keep the heading inside the content that repeats the page's title
  int32_t single_root;       // one root even for a page of several articles
  int32_t keep_boilerplate;  // roots only: no skip set
  int32_t ignore_json_ld;    // do not let a JSON-LD articleBody choose the root
};

struct mox_extract_result {
  // The main-content roots, ascending; none inside another: elements, or node 0 of a fragment
  // whose content stands at its top level. Empty when the page has no content block.
  int32_t* roots;
  uint32_t n_roots;
  // The subtrees inside the roots to leave out, ascending; each inside a root and none inside
  // another: {skips, n_skips} is the mox_skip_set a writer's walk of each root is given.
  int32_t* skips;
  uint32_t n_skips;
  // What picked the first root: MOX_EXTRACT_BY_* (0 when there is no root).
  uint8_t chosen_by;
};

enum : uint8_t { MOX_EXTRACT_BY_SCORE = 1, MOX_EXTRACT_BY_JSON_LD = 2 };

// Finds the main content inside the subtree of root (0 for the whole document). Returns
// MOX_STATUS_OK, or MOX_STATUS_NO_MEMORY when alloc refused a block (out is then empty).
unsigned mox_extract_main(const mox_doc* doc, int32_t root, const mox_extract_options* options, mox_buf_alloc_fn alloc,
                          void* alloc_data, mox_extract_result* out);

// Null when the result of an extraction from the subtree of root is sound: roots ascending,
// elements (or a fragment's root) within the subtree, none inside another; skips ascending, each strictly inside a
// root, none inside another. Else what is wrong. For the tests and the fuzz target.
const char* mox_extract_check(const mox_doc* doc, int32_t root, const mox_extract_result* result);

// Whether node id lies in a skipped subtree of the result: a binary search, O(log n_skips).
inline bool mox_extract_skipped(const mox_doc* doc, const mox_extract_result* result, int32_t id) {
  size_t after = mox_lower_bound(result->n_skips, [&](size_t k) { return result->skips[k] <= id; });
  return after > 0 && id <= doc->nodes[result->skips[after - 1]].subtree_end;
}

// ---- metadata ----

enum : uint8_t {
  MOX_META_TITLE = 0,
  MOX_META_AUTHOR = 1,
  MOX_META_PUBLISHED = 2,
  MOX_META_SITE_NAME = 3,
  MOX_META_LANGUAGE = 4,
  MOX_META_URL = 5,
  MOX_META_DESCRIPTION = 6,
  MOX_META_IMAGE = 7,
  MOX_META_FIELDS = 8,
};

// How a value is held: the bytes of an attribute value; the cleaned text of an element; or
// the contents of a JSON string inside a script's text, with its escapes still to decode.
enum : uint8_t { MOX_META_NONE = 0, MOX_META_ATTR = 1, MOX_META_ELEMENT = 2, MOX_META_JSON = 3 };
// Where it was found.
enum : uint8_t {
  MOX_META_FROM_NOWHERE = 0,
  MOX_META_FROM_META = 1,     // a <meta> element (OpenGraph, article:*, twitter:*, name=...)
  MOX_META_FROM_LINK = 2,     // a <link> element
  MOX_META_FROM_JSON_LD = 3,  // a script of type application/ld+json
  MOX_META_FROM_PAGE = 4,     // <html lang>, <title>, the first h1
};

struct mox_meta_value {
  uint8_t kind;     // MOX_META_*: NONE when the page does not say
  uint8_t source;   // MOX_META_FROM_*
  int32_t node;     // the element holding the attribute or text, or the script's text node
  uint32_t offset;  // ATTR and JSON: arena offset of the first byte
  uint32_t length;  // ATTR and JSON: bytes
};

struct mox_metadata {
  mox_meta_value field[MOX_META_FIELDS];  // indexed by MOX_META_TITLE ... MOX_META_IMAGE
};

// "title", "author", "published", "site_name", "language", "url", "description", "image".
extern const char* const mox_meta_field_names[MOX_META_FIELDS];

// Fills out from the whole document; a field the page does not give is MOX_META_NONE.
// Malformed or oversized JSON-LD is ignored.
void mox_extract_metadata(const mox_doc* doc, mox_metadata* out);

// Appends the text of a value with whitespace collapsed and trimmed (JSON escapes decoded,
// an element as its cleaned text); nothing for MOX_META_NONE. Returns 0, or 2 when the
// buffer failed.
unsigned mox_meta_text(const mox_doc* doc, const mox_meta_value* value, mox_buf* out);

#endif
