// The text dump of a frozen document in the html5lib tree-test format.
//
// Ownership: on status 0 the caller owns the NUL-terminated heap buffer handed out and frees it
// with std::free; on any other status nothing is handed out.
#ifndef MOX_DOC_DUMP_H
#define MOX_DOC_DUMP_H

#include <cstddef>

struct mox_doc;

// 0, or 2 when memory ran out. Both outputs are cleared first.
unsigned mox_doc_dump(const mox_doc* doc, char** out_text, size_t* out_length);

#endif
