// The chief header of src/doc: the parsed document and everything that makes or reads it
// without writing output. It only gathers; each header says who owns what:
//   frozen_doc.h    the frozen document's records and status codes
//   bytes.h         byte classes, UTF-8, the sorted-table search and array growth every engine shares
//   node.h          element tests, name lists, attribute lookup, HTML integers, the flat scan step
//   cadence.h       how often each long loop checks the clock and for interrupts
//   walk.h          the one enter/exit tree walk the writers share
//   parse_driver.h  the parse driver and its memory ledger
//   freeze.h        freezing the parser's tree, and the problem codes
//   doc_check.h     the invariant checker run after every test parse
// Nothing under src/doc includes an engine's header: engines ask the document, never the reverse.
#ifndef MOX_DOC_DOC_H
#define MOX_DOC_DOC_H

#include "frozen_doc.h"
#include "bytes.h"
#include "node.h"
#include "walk.h"
#include "cadence.h"
#include "parse_driver.h"
#include "freeze.h"
#include "doc_check.h"

#endif
