// The text dump of a frozen document in the html5lib tree-test format.
//
// Ownership: reads the document; writes only into the caller's buffer. Attribute lines are
// sorted in scratch memory taken from the buffer's allocator.
#ifndef MOX_OUTPUT_DUMP_H
#define MOX_OUTPUT_DUMP_H

struct mox_doc;
struct mox_buf;

// Appends the dump of the whole document. 0, or 2 when memory ran out; past the buffer's cap the
// dump only counts (the caller reads wanted_len).
unsigned mox_doc_dump(const mox_doc* doc, mox_buf* buf);

#endif
