// The text dump of a frozen document in the html5lib tree-test format.
//
// Ownership: on status 0 the caller owns the NUL-terminated heap buffer handed out and frees it
// with std::free; on any other status nothing is handed out.
//
// A dump longer than max_length bytes is not built: the walk goes on only counting, and the
// call answers status 9 with the full length in out_length.
#ifndef MOX_DOC_DUMP_H
#define MOX_DOC_DUMP_H

#include <cstddef>
#include <cstdint>

struct mox_doc;

// 0; 2 when memory ran out; 9 when the dump passes max_length. Both outputs are cleared first.
unsigned mox_doc_dump(const mox_doc* doc, uint64_t max_length, char** out_text, size_t* out_length);

#endif
