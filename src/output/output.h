// The chief header of src/output: the writers that turn a frozen document into strings and
// grids. It only gathers; each header says who owns what:
//   buf.h        the one growable output buffer every string-producing engine writes into
//   escape.h     the one escaping table for HTML text and attribute values
//   dump.h       the document in the html5lib tree-test format
//   text.h       raw text of nodes, whole or as separate strings
//   serialize.h  HTML of a node or of its contents, plain or pretty
//   table.h      the slot grid of a table
//   clean.h      cleaned reading text
//   url.h        URLs parsed and resolved as browsers do
// Each writer reads the frozen document only and writes into a buffer (or, for the grid, into
// arrays from the same kind of allocator hook); none of them calls R.
#ifndef MOX_OUTPUT_OUTPUT_H
#define MOX_OUTPUT_OUTPUT_H

#include "../doc/doc.h"
#include "buf.h"
#include "escape.h"
#include "dump.h"
#include "text.h"
#include "serialize.h"
#include "table.h"
#include "clean.h"
#include "url.h"

#endif
