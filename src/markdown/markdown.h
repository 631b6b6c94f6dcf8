// The Markdown converter: renders the subtree of one node of a frozen document as
// CommonMark Markdown with GitHub-style pipe tables.
//
// Ownership: the converter only reads the document. Everything it builds goes into the
// caller's output buffer `out` and four scratch buffers that take their memory from out's
// allocator hook: under R that is R's transient memory, released by the caller all at once,
// so a call that R unwinds (an allocation error raised inside the hook) leaks nothing. For
// that reason no frame of the converter holds an object with a destructor, and the frame
// stack, which moves when it grows, is always re-read by index after a push.
//
// The converter never calls R. Files, one concern each:
//   driver.cpp   classification, attributes and URL overrides, the walk, open/close dispatch
//   layout.cpp   wanted newlines and spaces, line prefixes of quotes and items, list markers,
//                hard breaks, the escapes that depend on the start of a line
//   text.cpp     character classes, escaped text, images, destinations, code spans
//   markers.cpp  emphasis, strong emphasis, link and heading markers
//   blocks.cpp   generic blocks, headings, quotes, lists, items, code blocks, thematic breaks
//   table.cpp    pipe tables
//   links.cpp    the links, images and base href a conversion would write, for callers that
//                decide destinations first
// md_state.h holds the records they share, each part of the state written by one file.
//
// This is the chief header of src/markdown.
#ifndef MOX_MARKDOWN_MARKDOWN_H
#define MOX_MARKDOWN_MARKDOWN_H

#include "../doc/doc.h"
#include "../output/output.h"

#include <cstdint>

// URLs given by the caller in place of the href of links and the src of images, by node id.
// An empty URL (or one of spaces and controls only) removes the destination: the link is
// written as its plain text, the image as its alt text.
struct md_url_map {
  const uint32_t* ids;      // strictly ascending
  const char* const* urls;  // the URL for the id at the same index; null: no override
  uint64_t count;
};

// How tables are written: every table a pipe table, its cells' blocks flattened onto one line
// (the zero value); tables that have no pipe form as minimal HTML; or tables that have no pipe
// form as blocks, a paragraph per row.
enum : uint8_t { MD_TABLES_PIPE = 0, MD_TABLES_HTML = 1, MD_TABLES_BLOCKS = 2 };

// The caller's choices; a zero-filled record (or a null pointer) is the default.
struct mox_markdown_options {
  // Subtrees left out (null for none): boilerplate inside a page's main content, or what the
  // caller excludes. Nothing is written when the node converted lies in one.
  const mox_skip_set* skips;
  uint8_t tables;  // MD_TABLES_*
  // Images without alt text write nothing: decoration that a reader of the article (main-content
  // output) does not miss.
  uint8_t drop_decorative_images;
};

// Appends the Markdown of node (a valid id) to out (initialised), as options say (null: the
// defaults). urls may be null.
// Returns MOX_STATUS_OK, MOX_STATUS_NO_MEMORY when a buffer failed,
// MOX_STATUS_OUTPUT_TOO_LARGE as soon as the Markdown passes mox_markdown_budget(doc), or
// MOX_STATUS_STRING_TOO_LONG as soon as out passes its own cap (out->wanted_len then says
// how far it got): the conversion stops there rather than build what can never be returned.
unsigned mox_markdown(const mox_doc* doc, int32_t node, const md_url_map* urls, mox_buf* out,
                      const mox_markdown_options* options = nullptr);

// The most Markdown one conversion of a node of doc may write. Real pages come out shorter
// than their HTML; nesting can repeat a line prefix of quotes and list markers on every line,
// so that a small hostile input would otherwise write a thousand times its size.
constexpr uint64_t MD_OUTPUT_PER_INPUT_BYTE = 16;
constexpr uint64_t MD_OUTPUT_ALLOWANCE = uint64_t(1) << 20;
uint64_t mox_markdown_budget(const mox_doc* doc);

// What the converter writes as a link: an HTML "a" element with an href attribute (the
// document's own; a URL the caller gives in its place does not decide). An "a" without one is
// written as its text.
bool mox_markdown_is_link(const mox_doc* doc, int32_t id);
// What the converter writes as an image: an HTML "img" element with a src attribute. An "img"
// without one writes nothing.
bool mox_markdown_is_image(const mox_doc* doc, int32_t id);

// The character class used by the escaping and emphasis rules, of the UTF-8 character at
// text (text < end; the end or a NUL reads as a space). Exposed for the tests.
enum : uint8_t { MD_CLASS_SPACE = 1, MD_CLASS_PUNCT = 2, MD_CLASS_WORD = 3, MD_CLASS_CODE = 4 };
uint8_t md_char_class(const char* text, const char* end);

// ---- links and images, for callers that decide destinations before converting ----

// The links and images inside some nodes, in document order, and the document's first
// <base href>. Every array comes from the allocator hook and is never freed here; the strings
// point into the document.
struct mox_link_list {
  uint32_t count;
  int32_t* ids;           // ascending, each once
  uint8_t* is_image;      // 1 for an image, 0 for a link
  const char** urls;      // the href of a link, the src of an image, as the document holds it
  const char* base_href;  // the href of the first HTML base element that has one, or null
};

// Fills out with the links and images inside (or equal to) the target nodes: n_targets ids of
// the document in any order, repeated or nested as they come; a negative id stands for none.
// The base href is looked for in the whole document. Returns MOX_STATUS_OK, or
// MOX_STATUS_NO_MEMORY when the hook refused an allocation (out then lists nothing).
unsigned mox_markdown_links(const mox_doc* doc, const int32_t* targets, uint64_t n_targets, mox_buf_alloc_fn alloc,
                            void* alloc_data, mox_link_list* out);

#endif
