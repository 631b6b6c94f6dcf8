// The invariant checker of a filled frozen document: ids in range, links that agree, subtrees
// that are contiguous id ranges, attribute ranges that tile the table, arena offsets in bounds
// and NUL-terminated, and the special places of node 0, the doctype and the root. Tests and
// fuzz targets run it after every parse.
#ifndef MOX_DOC_DOC_CHECK_H
#define MOX_DOC_DOC_CHECK_H

struct mox_doc;

// Null when the document holds every invariant, else a short description of the first broken
// one. Reads the document only and allocates nothing.
const char* mox_doc_check(const mox_doc* doc);

#endif
