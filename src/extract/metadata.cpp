// Metadata in one scan of the document's elements and one reading of its JSON-LD. Each
// source offers values with a rank per field; the lowest rank wins, and among equals the
// first in document order. The ranks put what a page states for sharing and indexing
// (OpenGraph, JSON-LD, <link rel=canonical>) before what it shows (<title>, the first h1).
#include "ext_state.h"

#include <cstring>
#include <initializer_list>

// Indexed by the MOX_META_* field number, so the order of these names has to match json_ld_rank
// and json_ld_field below, which are indexed the same way.
const char* const mox_meta_field_names[MOX_META_FIELDS] = {"title",    "author", "published",   "site_name",
                                                           "language", "url",    "description", "image"};

namespace {

// Larger than every rank in the tables, so the first offer for a field is accepted whatever its
// rank.
constexpr uint8_t RANK_NONE = 255;

// One recognised key and the field it feeds. Several keys may share a field and even a rank, as
// og:image and og:image:url do; document order then decides between them.
struct meta_key {
  const char* key;  // a <meta> name, property or itemprop, lower case
  uint8_t field;
  uint8_t rank;
};

// Sorted by key for the binary search.
constexpr meta_key meta_keys[] = {
    {"application-name", MOX_META_SITE_NAME, 3},
    {"article:author", MOX_META_AUTHOR, 3},
    {"article:published_time", MOX_META_PUBLISHED, 2},
    {"author", MOX_META_AUTHOR, 2},
    {"date", MOX_META_PUBLISHED, 4},
    {"datepublished", MOX_META_PUBLISHED, 3},
    {"dc.creator", MOX_META_AUTHOR, 4},
    {"dc.date", MOX_META_PUBLISHED, 4},
    {"dc.date.issued", MOX_META_PUBLISHED, 4},
    {"dc.language", MOX_META_LANGUAGE, 3},
    {"dcterms.created", MOX_META_PUBLISHED, 4},
    {"description", MOX_META_DESCRIPTION, 1},
    {"og:description", MOX_META_DESCRIPTION, 2},
    {"og:image", MOX_META_IMAGE, 1},
    {"og:image:secure_url", MOX_META_IMAGE, 1},
    {"og:image:url", MOX_META_IMAGE, 1},
    {"og:locale", MOX_META_LANGUAGE, 3},
    {"og:site_name", MOX_META_SITE_NAME, 1},
    {"og:title", MOX_META_TITLE, 1},
    {"og:url", MOX_META_URL, 2},
    {"pubdate", MOX_META_PUBLISHED, 4},
    {"publish-date", MOX_META_PUBLISHED, 4},
    {"publishdate", MOX_META_PUBLISHED, 4},
    {"twitter:description", MOX_META_DESCRIPTION, 3},
    {"twitter:image", MOX_META_IMAGE, 2},
    {"twitter:image:src", MOX_META_IMAGE, 2},
    {"twitter:title", MOX_META_TITLE, 3},
};
// A key added out of order stops the build instead of being missed by find_key. Order is by byte:
// "publish-date" precedes "publishdate" because '-' sorts below 'd'.
static_assert(mox_strictly_ascending(meta_keys, [](const meta_key& key) { return key.key; }),
              "searched by binary search");

// Ranks of the values JSON-LD gives, by field; the ranks of the page's own elements.
constexpr uint8_t json_ld_rank[MOX_META_FIELDS] = {2, 1, 1, 2, 4, 3, 4, 3};
// These compete with the ranks in meta_keys and json_ld_rank. For the title the full order is
// og:title 1, JSON-LD 2, twitter:title 3, the title element 4, h1 5.
constexpr uint8_t RANK_CANONICAL = 1, RANK_HTML_LANG = 1, RANK_CONTENT_LANGUAGE = 2, RANK_TITLE = 4, RANK_H1 = 5,
                  RANK_IMAGE_SRC = 4;

// The JSON-LD field feeding each metadata field.
constexpr uint8_t json_ld_field[MOX_META_FIELDS] = {EXT_LD_TITLE,       EXT_LD_AUTHOR,   EXT_LD_PUBLISHED,
                                                    EXT_LD_SITE_NAME,   EXT_LD_LANGUAGE, EXT_LD_URL,
                                                    EXT_LD_DESCRIPTION, EXT_LD_IMAGE};

// Working state of one scan. scan_page sets out, the ranks and n_titles, so callers pass it
// uninitialised; out is borrowed and has to outlive the scan.
struct meta_scan {
  mox_metadata* out;
  uint8_t rank[MOX_META_FIELDS];
  // Every title the page gives, for recognising the heading that repeats one.
  mox_meta_value titles[8];
  // Only titles[0] to titles[n_titles - 1] are set; the entries beyond are never initialised.
  uint32_t n_titles;
};

// Only the page's key is folded, so table keys have to be lower case to be found. A prefix sorts
// first: for "og:image" against "og:image:url" the zero byte meets ':' and the result is -1.
int compare_folded(const char* table_key, const char* key) {
  for (;; table_key++, key++) {
    unsigned char a = static_cast<unsigned char>(*table_key), b = mox_ascii_lower(static_cast<unsigned char>(*key));
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

const meta_key* find_key(const char* key) {
  constexpr size_t count = sizeof meta_keys / sizeof meta_keys[0];
  // The lower bound is merely the first entry not below the key, possibly count itself, so the
  // next line checks both the range and equality.
  size_t at = mox_lower_bound(count, [&](size_t i) { return compare_folded(meta_keys[i].key, key) < 0; });
  return at < count && compare_folded(meta_keys[at].key, key) == 0 ? &meta_keys[at] : nullptr;
}

// An empty string counts as blank too.
bool blank(const char* text) {
  for (; *text; text++)
    if (!mox_is_space(static_cast<unsigned char>(*text))) return false;
  return true;
}

bool looks_like_url(const char* text) {
  while (mox_is_space(static_cast<unsigned char>(*text))) text++;
  return std::strncmp(text, "http://", 7) == 0 || std::strncmp(text, "https://", 8) == 0;
}

// Titles are recorded before the rank test, so one that loses the field still reaches
// ext_title_words. Once the list is full, further titles are not recorded but still compete by
// rank.
void offer(meta_scan* scan, uint8_t field, uint8_t rank, const mox_meta_value& value) {
  if (field == MOX_META_TITLE && scan->n_titles < sizeof scan->titles / sizeof scan->titles[0])
    scan->titles[scan->n_titles++] = value;
  // Equality also returns, which keeps the earlier of two values with the same rank.
  if (rank >= scan->rank[field]) return;
  scan->rank[field] = rank;
  scan->out->field[field] = value;
}

void offer_attribute(meta_scan* scan, const mox_doc* doc, int32_t id, const mox_attr* attr, uint8_t field, uint8_t rank,
                     uint8_t source) {
  const char* value = mox_doc_str(doc, attr->value);
  // A blank value must not claim a rank: an empty og:title would otherwise shut out a filled title
  // element.
  if (blank(value)) return;
  // The value holds the attribute's offset and length in the document rather than a copy of the
  // text, so it is readable only while the document lives.
  offer(scan, field, rank, {MOX_META_ATTR, source, id, attr->value, uint32_t(std::strlen(value))});
}

bool has_text(const mox_doc* doc, int32_t id) {
  // The descendants of a node are the ids from id + 1 to subtree_end inclusive; a node without any
  // skips the loop and has no text.
  for (int32_t at = id + 1; at <= doc->nodes[id].subtree_end; at++)
    if (doc->nodes[at].kind == MOX_KIND_TEXT && !blank(mox_doc_str(doc, doc->nodes[at].text))) return true;
  return false;
}

// Matches whole space-separated words, folding only rel, so token has to be lower case. "Alternate
// Canonical" contains "canonical"; "canonical-url" does not.
bool rel_has(const char* rel, const char* token) {
  const size_t n = std::strlen(token);
  for (const char* at = rel; *at;) {
    while (mox_is_space(static_cast<unsigned char>(*at))) at++;
    const char* start = at;
    while (*at && !mox_is_space(static_cast<unsigned char>(*at))) at++;
    // Equal lengths are required first, which keeps start[i] within the word. Trailing spaces
    // yield a word of length 0, which matches neither token used here.
    if (size_t(at - start) == n) {
      size_t i = 0;
      while (i < n && mox_ascii_lower_char(start[i]) == token[i]) i++;
      if (i == n) return true;
    }
  }
  return false;
}

void scan_element(meta_scan* scan, const mox_doc* doc, int32_t id, const char* name, bool* seen_title, bool* seen_h1) {
  if (!std::strcmp(name, "meta")) {
    const mox_attr* content = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "content");
    if (!content) return;
    // One meta element may carry several of these attributes, and each known key makes its own
    // offer. An unknown key moves on to the next attribute instead of ending the element.
    for (const char* attribute : {"property", "name", "itemprop"}) {
      const char* key = mox_attr_value(doc, id, attribute);
      const meta_key* known = key ? find_key(key) : nullptr;
      if (!known) continue;
      // Facebook pages put a profile URL in article:author; that is no name.
      if (known->field == MOX_META_AUTHOR && looks_like_url(mox_doc_str(doc, content->value))) continue;
      offer_attribute(scan, doc, id, content, known->field, known->rank, MOX_META_FROM_META);
    }
    const char* equiv = mox_attr_value(doc, id, "http-equiv");
    if (equiv && mox_ascii_equal_folded(equiv, "content-language"))
      offer_attribute(scan, doc, id, content, MOX_META_LANGUAGE, RANK_CONTENT_LANGUAGE, MOX_META_FROM_META);
  } else if (!std::strcmp(name, "link")) {
    const char* rel = mox_attr_value(doc, id, "rel");
    const mox_attr* href = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "href");
    if (!rel || !href) return;
    // Both tests run because a single rel can list both words.
    if (rel_has(rel, "canonical"))
      offer_attribute(scan, doc, id, href, MOX_META_URL, RANK_CANONICAL, MOX_META_FROM_LINK);
    if (rel_has(rel, "image_src"))
      offer_attribute(scan, doc, id, href, MOX_META_IMAGE, RANK_IMAGE_SRC, MOX_META_FROM_LINK);
  } else if (!std::strcmp(name, "html")) {
    const mox_attr* lang = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "lang");
    if (lang) offer_attribute(scan, doc, id, lang, MOX_META_LANGUAGE, RANK_HTML_LANG, MOX_META_FROM_PAGE);
  } else if (!std::strcmp(name, "title") && !*seen_title) {
    *seen_title = true;
    // The flag is set before this check, so an empty first title element still ends the search for
    // titles.
    if (has_text(doc, id)) offer(scan, MOX_META_TITLE, RANK_TITLE, {MOX_META_ELEMENT, MOX_META_FROM_PAGE, id, 0, 0});
  } else if (!std::strcmp(name, "h1") && !*seen_h1 && has_text(doc, id)) {
    *seen_h1 = true;
    // Here the flag is set only for a heading with text, so an h1 holding just an image leaves the
    // place to the next one.
    offer(scan, MOX_META_TITLE, RANK_H1, {MOX_META_ELEMENT, MOX_META_FROM_PAGE, id, 0, 0});
  } else if (!std::strcmp(name, "time")) {
    const char* itemprop = mox_attr_value(doc, id, "itemprop");
    const mox_attr* datetime = mox_attr_find(doc, id, MOX_ATTR_NS_NONE, "datetime");
    if (itemprop && datetime && mox_ascii_equal_folded(itemprop, "datePublished"))
      offer_attribute(scan, doc, id, datetime, MOX_META_PUBLISHED, 3, MOX_META_FROM_PAGE);
  }
}

// Fills out and scan from scratch. The elements come first and JSON-LD after them, so a JSON-LD
// title stands last in the title list and finds no room there if eight came before it.
void scan_page(const mox_doc* doc, const ext_jsonld& jsonld, mox_metadata* out, meta_scan* scan) {
  *out = mox_metadata{};
  // Zero would be a valid node id, so a field nobody fills is marked with -1.
  for (mox_meta_value& value : out->field) value.node = -1;
  scan->out = out;
  scan->n_titles = 0;
  for (uint8_t& rank : scan->rank) rank = RANK_NONE;
  bool seen_title = false, seen_h1 = false;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    // A null name means the node is not an HTML element, and it is passed over.
    const char* name = mox_html_name(doc, int32_t(id));
    if (name) scan_element(scan, doc, int32_t(id), name, &seen_title, &seen_h1);
  }
  for (uint8_t field = 0; field < MOX_META_FIELDS; field++) {
    const ext_span& span = jsonld.field[json_ld_field[field]];
    if (!ext_span_present(span)) continue;
    // A JSON string of only spaces and escaped spaces says nothing.
    const char* at = ext_span_begin(doc, span);
    const char* end = at + span.length;
    bool any = false;
    // The 0x80 test has to come before the cast: U+0120 cut to one byte is 0x20 and would pass for
    // a space. A negative code ends the reading.
    for (int32_t code; !any && (code = ext_json_char(&at, end)) >= 0;)
      any = !(code < 0x80 && mox_is_space(uint8_t(code)));
    if (!any) continue;
    offer(scan, field, json_ld_rank[field],
          {MOX_META_JSON, MOX_META_FROM_JSON_LD, span.node, span.offset, span.length});
  }
}

// Calls visit with the hash of each word, reading the value where it is stored. An element's text
// nodes are read one by one, so a word split by inline markup counts as separate words. A value of
// no known kind yields nothing.
template <typename Visit>
void value_words(const mox_doc* doc, const mox_meta_value& value, Visit visit) {
  if (value.kind == MOX_META_ELEMENT) {
    for (int32_t at = value.node + 1; at <= doc->nodes[value.node].subtree_end; at++)
      if (doc->nodes[at].kind == MOX_KIND_TEXT) ext_text_words(mox_doc_str(doc, doc->nodes[at].text), visit);
  } else if (value.kind == MOX_META_JSON) {
    // The JSON text is bounded by its length, not by a zero byte; the attribute below is read up
    // to its terminator.
    ext_json_words(doc->arena + value.offset, doc->arena + value.offset + value.length, visit);
  } else if (value.kind == MOX_META_ATTR) {
    ext_text_words(doc->arena + value.offset, visit);
  }
}

}  // namespace

void mox_extract_metadata(const mox_doc* doc, mox_metadata* out) {
  ext_jsonld jsonld;
  ext_read_json_ld(doc, &jsonld);
  meta_scan scan;
  scan_page(doc, jsonld, out, &scan);
}

// Runs the whole scan again just for its title list and discards the metadata. state->jsonld has
// to be read before this call.
void ext_title_words(ext_state* state) {
  mox_metadata metadata;
  meta_scan scan;
  scan_page(state->doc, state->jsonld, &metadata, &scan);
  state->n_title_words = 0;
  constexpr uint32_t room = sizeof state->title_words / sizeof state->title_words[0];
  for (uint32_t t = 0; t < scan.n_titles; t++) {
    // The first h1 is no title of its own: it is what a repeated title would be found in.
    if (scan.titles[t].kind == MOX_META_ELEMENT && mox_is_html(state->doc, scan.titles[t].node, "h1")) continue;
    value_words(state->doc, scan.titles[t], [&](uint32_t hash) {
      // Keeps the list free of duplicates; the return leaves only the lambda, and the next word
      // follows. When the list is full, new words are dropped.
      for (uint32_t k = 0; k < state->n_title_words; k++)
        if (state->title_words[k] == hash) return;
      if (state->n_title_words < room) state->title_words[state->n_title_words++] = hash;
    });
  }
}

unsigned mox_meta_text(const mox_doc* doc, const mox_meta_value* value, mox_buf* out) {
  if (value->kind == MOX_META_ELEMENT) {
    // The buffer may already hold text, so only what is appended from here on has its line breaks
    // replaced.
    const uint64_t start = out->len;
    mox_clean_options opts = {1, 1, 0, 0, 0};
    unsigned status = mox_text_clean(doc, value->node, &opts, out);
    // A title is one line: line breaks of the cleaned text become spaces.
    if (status == MOX_STATUS_OK && !mox_buf_over_cap(out))
      for (uint64_t i = start; i < out->len; i++)
        if (out->data[i] == '\n') out->data[i] = ' ';
    return status;
  }
  // An absent value appends nothing and succeeds, unless the buffer had failed earlier.
  if (value->kind != MOX_META_ATTR && value->kind != MOX_META_JSON)
    return out->failed ? unsigned(MOX_STATUS_NO_MEMORY) : unsigned(MOX_STATUS_OK);
  const char* at = doc->arena + value->offset;
  const char* end = at + value->length;
  bool pending_space = false, started = false;
  for (;;) {
    int32_t code;
    if (value->kind == MOX_META_JSON) {
      code = ext_json_char(&at, end);
    } else if (at < end) {
      mox_utf8_char c = mox_utf8_decode(reinterpret_cast<const unsigned char*>(at), size_t(end - at));
      at += c.length;
      // Malformed UTF-8 becomes a replacement character, because a negative code would end the
      // loop and cut off the rest.
      code = c.code < 0 ? int32_t(MOX_REPLACEMENT_CHARACTER) : c.code;
    } else {
      code = -1;
    }
    if (code < 0) break;
    // Control characters (escaped ones included) separate words like spaces.
    if (code < 0x20 || code == 0x7F || code == ' ') {
      // A space is only noted here and written before the next visible character, so runs collapse
      // and both ends are trimmed: "  a \t b " gives "a b".
      pending_space = started;
      continue;
    }
    if (pending_space) mox_buf_put(out, " ", 1);
    pending_space = false;
    started = true;
    unsigned char bytes[4];
    // The encoder runs while the arguments are evaluated, so bytes is filled before the buffer
    // reads it. Four bytes hold the longest UTF-8 sequence.
    mox_buf_put(out, bytes, mox_utf8_encode(uint32_t(code), bytes));
  }
  // The writes above go unchecked; a failure in one of them is reported here through the buffer's
  // own flag.
  return out->failed ? MOX_STATUS_NO_MEMORY : MOX_STATUS_OK;
}
