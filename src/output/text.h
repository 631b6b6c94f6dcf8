// Raw text extraction: the character data of nodes exactly as the parser produced it, either
// one string per node (its own data, or the concatenation of the text beneath it) or the
// separate text strings beneath it with script, style and template content left out.
//
// Ownership: reads the frozen document; writes only into the caller's buffer.
#ifndef MOX_OUTPUT_TEXT_H
#define MOX_OUTPUT_TEXT_H

#include <cstdint>

struct mox_doc;
struct mox_buf;

// Script, style and template content is program or inert markup, not text of the page: an
// element carrying the template flag, or an HTML or SVG element named script or style.
bool mox_text_hidden_element(const mox_doc* doc, int32_t id);

// Appends the raw text of a node: the own text of a text, comment or processing-instruction
// node; for the root or an element the text of its child text nodes (deep 0) or of every text
// node beneath it, template contents left out (deep 1); nothing for a template element or a
// doctype. The length is summed first, so the buffer grows once.
void mox_node_text(const mox_doc* doc, int32_t id, int deep, mox_buf* buf);

// The strings beneath a node one by one: the first text node after `after` in the subtree of
// id, hidden elements passed over with their contents; -1 when there is none. Start with
// after = id.
int32_t mox_text_strings_next(const mox_doc* doc, int32_t id, int32_t after);

#endif
