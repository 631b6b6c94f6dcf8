// Text cleaning: the text of a subtree as a reader sees it. Whitespace collapses to single
// spaces, block-level elements stand on lines of their own, each br is a line break, table
// cells are separated by spaces (tabs in the browser layout), preformatted content is kept as
// written, and content no reader sees (script, style, templates, comments, the title below the
// starting node, the raw text of iframe, noembed and noframes) is left out.
//
// Ownership: reads the frozen document; writes only into the caller's buffer.
#ifndef MOX_OUTPUT_CLEAN_H
#define MOX_OUTPUT_CLEAN_H

#include <cstdint>

struct mox_doc;
struct mox_buf;
struct mox_skip_set;

struct mox_clean_options {
  int32_t trim;         // no whitespace at either end; when clear an end's whitespace is one space
  int32_t nbsp_space;   // U+00A0 counts as whitespace (a plain space inside preformatted content)
  int32_t drop_lists;   // ul and ol below the starting node are left out with their contents
  int32_t drop_tables;  // table below the starting node is left out with its contents
  int32_t browser;      // lay blocks out as a browser's innerText: a blank line around paragraphs,
                        // a tab between cells; clear for one line break per block
};

// Appends the cleaned text of node; 0, or 2 when the buffer failed. Trimming applies only to
// the bytes this call appended. The subtrees of skips (null for none) are left out, and
// nothing is written when node itself lies in one.
unsigned mox_text_clean(const mox_doc* doc, int32_t node, const mox_clean_options* opts, mox_buf* buf,
                        const mox_skip_set* skips = nullptr);

#endif
