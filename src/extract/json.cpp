// A bounded JSON reader for JSON-LD. It reads one script's text in a single pass with its
// open containers in a fixed array (MOX_JSON_MAX_DEPTH deep), builds nothing and records
// only spans of strings. Each open object gathers the few properties JSON-LD pages use; when
// it closes, what it gathered goes where its place says: an author's or publisher's name to
// the object above it, an image's or page's URL likewise, and an article, web page, web site
// or organisation to the script's findings. Only a script read to its end without a fault
// gives anything.
#include "ext_state.h"

#include <cstring>
#include <initializer_list>

namespace {

// Several property names share one kind (creator counts as author, contentUrl as url, thumbnailUrl
// as image), so they compete for one slot and the first non-empty one in the object wins. K_OTHER
// marks a key whose value is read past and dropped.
enum key_kind : uint8_t {
  K_OTHER = 0,
  K_TYPE,
  K_GRAPH,
  K_HEADLINE,
  K_NAME,
  K_AUTHOR,
  K_PUBLISHER,
  K_PUBLISHED,
  K_CREATED,
  K_DESCRIPTION,
  K_BODY,
  K_IMAGE,
  K_URL,
  K_ID,
  K_LANGUAGE,
  K_MAIN_ENTITY,
};

struct key_name {
  const char* name;
  key_kind kind;
};

// Sorted by name for the binary search.
constexpr key_name key_names[] = {
    {"@graph", K_GRAPH},
    {"@id", K_ID},
    {"@type", K_TYPE},
    {"articleBody", K_BODY},
    {"author", K_AUTHOR},
    {"contentUrl", K_URL},
    {"creator", K_AUTHOR},
    {"dateCreated", K_CREATED},
    {"datePublished", K_PUBLISHED},
    {"description", K_DESCRIPTION},
    {"headline", K_HEADLINE},
    {"image", K_IMAGE},
    {"inLanguage", K_LANGUAGE},
    {"mainEntityOfPage", K_MAIN_ENTITY},
    {"name", K_NAME},
    {"publisher", K_PUBLISHER},
    {"thumbnailUrl", K_IMAGE},
    {"url", K_URL},
};
// The order is by byte value, so the names starting with @ stand before the letters. A new name
// put in the wrong place stops the build.
static_assert(mox_strictly_ascending(key_names, [](const key_name& key) { return key.name; }),
              "searched by binary search");

// Where an object or array stands, which decides where its findings go.
enum role : uint8_t { ROLE_OTHER = 0, ROLE_TOP, ROLE_AUTHOR, ROLE_PUBLISHER, ROLE_IMAGE, ROLE_PAGE, ROLE_TYPE };

// The numeric order is a ranking: an object with several types keeps the greatest, so a new kind
// must be placed by its rank. TYPE_NONE lies below whatever classify_type returns, so the first
// @type replaces it.
enum type_kind : uint8_t {
  TYPE_NONE = 0,
  TYPE_OTHER,
  TYPE_PERSON,
  TYPE_ORGANIZATION,
  TYPE_WEBSITE,
  TYPE_WEBPAGE,
  TYPE_ARTICLE,  // the highest: an object typed ["WebPage", "Article"] counts as an article
};

// Near-synonyms have slots of their own where one is preferred to the other: headline over name,
// published over created. That choice waits for merge, so the order of the properties in the
// script does not matter.
enum slot : uint8_t {
  S_HEADLINE = 0,
  S_NAME,
  S_AUTHOR,
  S_PUBLISHER,
  S_PUBLISHED,
  S_CREATED,
  S_DESCRIPTION,
  S_BODY,
  S_IMAGE,
  S_URL,
  S_ID,
  S_PAGE,
  S_LANGUAGE,
  S_COUNT,
};

// One open container. An array uses only is_object and role; strings found inside it go to the
// slots of the nearest object around it.
struct frame {
  uint8_t is_object;
  uint8_t role;
  uint8_t type;
  uint8_t key;  // objects: the kind of the key whose value comes next
  ext_span slots[S_COUNT];
};

// What one script gives, before it is known to be whole.
struct findings {
  // The slots of one object copied whole, so values of two articles in a script are never mixed
  // here.
  ext_span article[S_COUNT];
  uint8_t have_article;
  ext_span page[S_COUNT];
  uint8_t have_page;
  ext_span website_name;
  ext_span website_language;
  ext_span organization_name;
};

// The absent span. Its node is -1 because 0 is a valid node id, so zeroed memory does not mean
// absent and spans must be set to this explicitly.
constexpr ext_span no_span = {-1, 0, 0};

// Compares the raw bytes of the key, with the shorter string first when one is a prefix of the
// other. For "names" the search passes "name" and stops at "publisher"; the equality test then
// fails and the key is K_OTHER. A key spelled with escapes is not decoded and so is not
// recognised.
key_kind classify_key(const char* text, uint32_t length) {
  constexpr size_t count = sizeof key_names / sizeof key_names[0];
  size_t at = mox_lower_bound(count, [&](size_t i) {
    const char* name = key_names[i].name;
    size_t name_length = std::strlen(name);
    int order = std::memcmp(name, text, name_length < length ? name_length : length);
    return order < 0 || (order == 0 && name_length < length);
  });
  if (at < count && std::strlen(key_names[at].name) == length && std::memcmp(key_names[at].name, text, length) == 0)
    return key_names[at].kind;
  return K_OTHER;
}

// The length test must come first: it keeps the comparison from starting before the text.
bool ends_with(const char* text, uint32_t length, const char* suffix) {
  uint32_t n = uint32_t(std::strlen(suffix));
  return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

type_kind classify_type(const char* text, uint32_t length) {
  // "http://schema.org/NewsArticle" and "schema:NewsArticle" name the same type.
  for (uint32_t i = length; i > 0; i--) {
    // The search runs from the end, so only what follows the last separator counts:
    // "schema:NewsArticle" has its colon at index 6, text moves on by 7 and length drops from 18
    // to 11. Slashes written as \/ do no harm for the same reason.
    if (text[i - 1] == '/' || text[i - 1] == ':') {
      text += i;
      length -= i;
      break;
    }
  }
  // Suffixes let the subtypes through without a list of them, NewsArticle and BlogPosting for
  // instance, while Report must match whole. The comparison is case-sensitive.
  if (ends_with(text, length, "Article") || ends_with(text, length, "Posting") ||
      (length == 6 && std::memcmp(text, "Report", 6) == 0))
    return TYPE_ARTICLE;
  if (ends_with(text, length, "Page")) return TYPE_WEBPAGE;
  if (length == 7 && std::memcmp(text, "WebSite", 7) == 0) return TYPE_WEBSITE;
  if (ends_with(text, length, "Organization") || ends_with(text, length, "Corporation")) return TYPE_ORGANIZATION;
  if (length == 6 && std::memcmp(text, "Person", 6) == 0) return TYPE_PERSON;
  return TYPE_OTHER;
}

// The rule of precedence throughout the reader: a value once present is not replaced, so callers
// offer candidates best first. An empty string does not count and leaves the place open for a
// later one.
void keep_first(ext_span* into, const ext_span& span) {
  if (!ext_span_present(*into) && span.length > 0) *into = span;
}

// Skips the arrays between a value and its owner, so an author inside a list still reaches the
// article. A caller closing an object passes depth - 1 to leave that object itself out.
frame* nearest_object(frame* stack, uint32_t depth) {
  for (uint32_t i = depth; i > 0; i--)
    if (stack[i - 1].is_object) return &stack[i - 1];
  return nullptr;
}

// A string value in the innermost container.
void take_string(frame* stack, uint32_t depth, const char* text, const ext_span& span) {
  // A script that is only a string has no container to receive it.
  if (depth == 0) return;
  frame* top = &stack[depth - 1];
  if (top->is_object) {
    slot into = S_COUNT;
    switch (top->key) {
      case K_TYPE: {
        uint8_t type = classify_type(text, span.length);
        // Keeps the highest rank seen, whichever order the types come in.
        if (type > top->type) top->type = type;
        return;
      }
      case K_HEADLINE: into = S_HEADLINE; break;
      case K_NAME: into = S_NAME; break;
      case K_AUTHOR: into = S_AUTHOR; break;
      case K_PUBLISHER: into = S_PUBLISHER; break;
      case K_PUBLISHED: into = S_PUBLISHED; break;
      case K_CREATED: into = S_CREATED; break;
      case K_DESCRIPTION: into = S_DESCRIPTION; break;
      case K_BODY: into = S_BODY; break;
      case K_IMAGE: into = S_IMAGE; break;
      case K_URL: into = S_URL; break;
      case K_ID: into = S_ID; break;
      case K_LANGUAGE: into = S_LANGUAGE; break;
      case K_MAIN_ENTITY: into = S_PAGE; break;
      default: return;
    }
    keep_first(&top->slots[into], span);
    return;
  }
  // The string is an array element. For "author": ["A", "B"] the array has ROLE_AUTHOR, so "A"
  // fills the author slot of the object around it and "B" finds it taken. Strings in arrays of
  // other roles than type, image and author are dropped.
  frame* object = nearest_object(stack, depth);
  if (!object) return;
  if (top->role == ROLE_TYPE) {
    uint8_t type = classify_type(text, span.length);
    if (type > object->type) object->type = type;
  } else if (top->role == ROLE_IMAGE) {
    keep_first(&object->slots[S_IMAGE], span);
  } else if (top->role == ROLE_AUTHOR) {
    keep_first(&object->slots[S_AUTHOR], span);
  }
}

// The role of a container opened as the next value of the innermost container.
uint8_t role_of_value(const frame* stack, uint32_t depth) {
  if (depth == 0) return ROLE_TOP;
  const frame* top = &stack[depth - 1];
  // An array hands its role to its elements, so each object in an author list is itself an author.
  // A container inside a @type array names no type, hence ROLE_OTHER.
  if (!top->is_object) return top->role == ROLE_TYPE ? uint8_t(ROLE_OTHER) : top->role;
  switch (top->key) {
    // Members of @graph count as if they stood at the top of the script, which lets an
    // organisation there name the site.
    case K_GRAPH: return ROLE_TOP;
    case K_AUTHOR: return ROLE_AUTHOR;
    case K_PUBLISHER: return ROLE_PUBLISHER;
    case K_IMAGE: return ROLE_IMAGE;
    case K_MAIN_ENTITY: return ROLE_PAGE;
    case K_TYPE: return ROLE_TYPE;
    default: return ROLE_OTHER;
  }
}

// Must run while the closing frame is still on the stack. The role decides what the parent
// receives and the type what the script's findings receive, and one object can give to both. Inner
// objects close before outer ones, so the first article is the first to close, not the first to
// open.
void close_object(frame* stack, uint32_t depth, findings* found) {
  frame* closing = &stack[depth - 1];
  frame* parent = nearest_object(stack, depth - 1);
  const ext_span* slots = closing->slots;
  if (parent) {
    switch (closing->role) {
      case ROLE_AUTHOR: keep_first(&parent->slots[S_AUTHOR], slots[S_NAME]); break;
      case ROLE_PUBLISHER: keep_first(&parent->slots[S_PUBLISHER], slots[S_NAME]); break;
      case ROLE_IMAGE: keep_first(&parent->slots[S_IMAGE], slots[S_URL]); break;
      // The @id is offered before the url, so it wins even when url comes first in the object. A
      // page already given as a plain string stays.
      case ROLE_PAGE:
        keep_first(&parent->slots[S_PAGE], slots[S_ID]);
        keep_first(&parent->slots[S_PAGE], slots[S_URL]);
        break;
      default: break;
    }
  }
  switch (closing->type) {
    case TYPE_ARTICLE:
      // The first article of a script wins, unless a later one carries the body it lacks.
      if (!found->have_article || (!ext_span_present(found->article[S_BODY]) && ext_span_present(slots[S_BODY]))) {
        // Replaces all slots together: when a later article wins by its body, its headline, author
        // and dates come with it, and those of the earlier one are lost.
        std::memcpy(found->article, slots, sizeof found->article);
        found->have_article = 1;
      }
      break;
    case TYPE_WEBPAGE:
      if (!found->have_page) {
        std::memcpy(found->page, slots, sizeof found->page);
        found->have_page = 1;
      }
      break;
    case TYPE_WEBSITE:
      keep_first(&found->website_name, slots[S_NAME]);
      keep_first(&found->website_language, slots[S_LANGUAGE]);
      break;
    case TYPE_ORGANIZATION:
      // An organisation nested in another object, such as an author's employer, says nothing about
      // the site. A publisher's name travels by its role instead.
      if (closing->role == ROLE_TOP) keep_first(&found->organization_name, slots[S_NAME]);
      break;
    default: break;
  }
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void pick(ext_span* into, const ext_span& first, const ext_span& second) {
  keep_first(into, first);
  keep_first(into, second);
}

// Fills each field from the most specific source that has it: the article, then the web page, then
// the site and organisation. A title from the article may thus stand beside a language from the
// web site.
void merge(const findings& found, ext_jsonld* out) {
  ext_span field[EXT_LD_FIELDS];
  for (ext_span& span : field) span = no_span;
  const ext_span* a = found.have_article ? found.article : nullptr;
  const ext_span* p = found.have_page ? found.page : nullptr;
  if (a) {
    pick(&field[EXT_LD_TITLE], a[S_HEADLINE], a[S_NAME]);
    field[EXT_LD_AUTHOR] = a[S_AUTHOR];
    pick(&field[EXT_LD_PUBLISHED], a[S_PUBLISHED], a[S_CREATED]);
    field[EXT_LD_SITE_NAME] = a[S_PUBLISHER];
    field[EXT_LD_DESCRIPTION] = a[S_DESCRIPTION];
    field[EXT_LD_IMAGE] = a[S_IMAGE];
    pick(&field[EXT_LD_URL], a[S_PAGE], a[S_URL]);
    field[EXT_LD_LANGUAGE] = a[S_LANGUAGE];
    field[EXT_LD_BODY] = a[S_BODY];
  }
  if (p) {
    pick(&field[EXT_LD_TITLE], p[S_HEADLINE], p[S_NAME]);
    pick(&field[EXT_LD_PUBLISHED], p[S_PUBLISHED], p[S_CREATED]);
    keep_first(&field[EXT_LD_DESCRIPTION], p[S_DESCRIPTION]);
    keep_first(&field[EXT_LD_IMAGE], p[S_IMAGE]);
    keep_first(&field[EXT_LD_URL], p[S_URL]);
    keep_first(&field[EXT_LD_LANGUAGE], p[S_LANGUAGE]);
    keep_first(&field[EXT_LD_AUTHOR], p[S_AUTHOR]);
  }
  // A publisher named by the article comes before the web site's name, and that before the
  // organisation's.
  keep_first(&field[EXT_LD_SITE_NAME], found.website_name);
  keep_first(&field[EXT_LD_SITE_NAME], found.organization_name);
  keep_first(&field[EXT_LD_LANGUAGE], found.website_language);
  // A field already filled by an earlier script stays, so scripts complete one another field by
  // field in document order.
  for (int i = 0; i < EXT_LD_FIELDS; i++) keep_first(&out->field[i], field[i]);
}

}  // namespace

// Returns true when a complete value was read; on false, out is untouched. The offset is the arena
// offset of the first byte of text, so a span recorded here points straight into the document.
bool ext_read_json_text(const char* text, uint64_t length, int32_t node, uint32_t offset, ext_jsonld* out) {
  // The cap also keeps each position and length within 32 bits, which the casts below rely on.
  if (length > MOX_JSON_MAX_BYTES) return false;
  // The two _OR_END states hold only just after an opening bracket, so [] and {} are accepted
  // while a closing bracket right after a comma is not.
  enum state_kind : uint8_t { VALUE, VALUE_OR_END, KEY, KEY_OR_END, COLON, COMMA_OR_END };
  frame stack[MOX_JSON_MAX_DEPTH];
  uint32_t depth = 0;
  findings found;
  std::memset(&found, 0, sizeof found);
  for (ext_span* span : {&found.website_name, &found.website_language, &found.organization_name}) *span = no_span;
  for (int i = 0; i < S_COUNT; i++) found.article[i] = found.page[i] = no_span;

  uint64_t at = 0;
  // A script may wrap its JSON in an HTML comment, as old pages did for old browsers.
  while (at < length && is_json_space(text[at])) at++;
  if (length - at >= 4 && std::memcmp(text + at, "<!--", 4) == 0) at += 4;
  state_kind state = VALUE;
  for (;;) {
    while (at < length && is_json_space(text[at])) at++;
    if (at >= length) return false;
    const char c = text[at];
    bool value_done = false;
    switch (state) {
      case VALUE:
      case VALUE_OR_END:
        if (state == VALUE_OR_END && c == ']') {
          depth--;
          at++;
          value_done = true;
          break;
        }
        if (c == '{' || c == '[') {
          // Tested before the frame is written: with 32 containers open, a further one ends the
          // reading.
          if (depth == MOX_JSON_MAX_DEPTH) return false;
          frame* opened = &stack[depth];
          opened->is_object = c == '{';
          // The role is worked out while depth still counts only the containers around this one,
          // so it reads the parent's pending key.
          opened->role = role_of_value(stack, depth);
          opened->type = TYPE_NONE;
          opened->key = K_OTHER;
          for (ext_span& span : opened->slots) span = no_span;
          depth++;
          at++;
          state = c == '{' ? KEY_OR_END : VALUE_OR_END;
          break;
        }
        if (c == '"') {
          // A backslash skips the byte after it, so an escaped quote does not close the string.
          // For "a\"b" close goes 1, 2, 4, 5 and the span is the 4 raw bytes between the quotes.
          // The skip can step past the end, which the test after the loop catches.
          uint64_t close = at + 1;
          while (close < length && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
          if (close >= length) return false;
          ext_span span = {node, offset + uint32_t(at + 1), uint32_t(close - at - 1)};
          take_string(stack, depth, text + at + 1, span);
          at = close + 1;
          value_done = true;
          break;
        }
        {
          // Numbers, true, false and null are passed over as one run, since no slot takes them. A
          // character that cannot belong to one, such as ] after a comma, leaves the run empty and
          // ends the reading.
          uint64_t start = at;
          while (at < length && (mox_is_ascii_letter(static_cast<unsigned char>(text[at])) ||
                                 mox_is_digit(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                                 text[at] == '+' || text[at] == '.'))
            at++;
          if (at == start) return false;
          value_done = true;
        }
        break;
      case KEY_OR_END:
      case KEY:
        if (state == KEY_OR_END && c == '}') {
          close_object(stack, depth, &found);
          depth--;
          at++;
          value_done = true;
          break;
        }
        if (c != '"') return false;
        {
          uint64_t close = at + 1;
          while (close < length && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
          if (close >= length) return false;
          // Stored before the value is read, because take_string and role_of_value look here to
          // learn where that value belongs.
          stack[depth - 1].key = classify_key(text + at + 1, uint32_t(close - at - 1));
          at = close + 1;
          state = COLON;
        }
        break;
      case COLON:
        if (c != ':') return false;
        at++;
        state = VALUE;
        break;
      case COMMA_OR_END: {
        // The stack cannot be empty here: a value finished at depth 0 leaves the loop before this
        // state is set.
        frame* top = &stack[depth - 1];
        at++;
        if (c == ',') {
          state = top->is_object ? KEY : VALUE;
        } else if (c == (top->is_object ? '}' : ']')) {
          if (top->is_object) close_object(stack, depth, &found);
          depth--;
          value_done = true;
        } else {
          return false;
        }
        break;
      }
    }
    if (value_done) {
      // The outermost value is complete and what follows it is not looked at, so the --> that ends
      // a wrapping comment needs no handling.
      if (depth == 0) break;
      // After a container has closed, the top frame is its parent, so a finished object or array
      // ends its parent's value just as a string does.
      if (stack[depth - 1].is_object) stack[depth - 1].key = K_OTHER;
      state = COMMA_OR_END;
    }
  }
  // Reached only after a complete value, so a script broken halfway gives none of what it had
  // gathered.
  merge(found, out);
  return true;
}

// Scans the whole document, in node order, even when the extraction is limited to a subtree. The
// reader's result is not needed, since a failed script adds nothing to out.
void ext_read_json_ld(const mox_doc* doc, ext_jsonld* out) {
  for (ext_span& span : out->field) span = no_span;
  for (uint32_t id = 0; id < doc->n_nodes; id++) {
    if (!mox_is_html(doc, int32_t(id), "script")) continue;
    const char* type = mox_attr_value(doc, int32_t(id), "type");
    if (!type || !mox_ascii_equal_folded(type, "application/ld+json")) continue;
    int32_t text = doc->nodes[id].first_child;
    if (text < 0 || doc->nodes[text].kind != MOX_KIND_TEXT) continue;
    const char* json = mox_doc_str(doc, doc->nodes[text].text);
    ext_read_json_text(json, std::strlen(json), text, doc->nodes[text].text, out);
  }
}

// Decodes one character of a string's contents and moves *at past it; -1 means the end. Broken
// input gives the replacement character rather than an error, so a caller can loop until -1.
int32_t ext_json_char(const char** at, const char* end) {
  if (*at >= end) return -1;
  const unsigned char* here = reinterpret_cast<const unsigned char*>(*at);
  if (*here != '\\') {
    mox_utf8_char c = mox_utf8_decode(here, size_t(end - *at));
    *at += c.length;
    return c.code < 0 ? int32_t(MOX_REPLACEMENT_CHARACTER) : c.code;
  }
  if (end - *at < 2) {
    *at = end;
    return int32_t(MOX_REPLACEMENT_CHARACTER);
  }
  const char escape = (*at)[1];
  *at += 2;
  switch (escape) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'u': break;
    // The quote, backslash and slash stand for themselves.
    default: return static_cast<unsigned char>(escape);
  }
  auto hex4 = [&](const char* from, int32_t* value) {
    // Four digits must fit before end, so the read stays inside the string; value is written only
    // on success.
    if (end - from < 4) return false;
    int32_t v = 0;
    for (int i = 0; i < 4; i++) {
      unsigned char d = static_cast<unsigned char>(from[i]);
      if (!mox_is_hex_digit(d)) return false;
      v = v * 16 + int32_t(mox_hex_value(d));
    }
    *value = v;
    return true;
  };
  int32_t code;
  if (!hex4(*at, &code)) return int32_t(MOX_REPLACEMENT_CHARACTER);
  *at += 4;
  if (code >= 0xD800 && code <= 0xDBFF) {
    int32_t low;
    if (end - *at >= 6 && (*at)[0] == '\\' && (*at)[1] == 'u' && hex4(*at + 2, &low) && low >= 0xDC00 &&
        low <= 0xDFFF) {
      *at += 6;
      return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    // What follows an unpaired high half is left unread, so the next call decodes it in its own
    // right.
    return int32_t(MOX_REPLACEMENT_CHARACTER);
  }
  if (code >= 0xDC00 && code <= 0xDFFF) return int32_t(MOX_REPLACEMENT_CHARACTER);
  return code;
}
