// What every caller of mox_gumbo_parse may rely on, checked after a parse: the status is one a
// parse can end in, its value agrees with the limit that stopped it, and a document that
// came back is whole (mox_doc_check), honours every limit it was parsed under and dumps.
// Shared by the test driver and the fuzz targets so that both hold the parse to the same rules.
#ifndef MOX_NATIVE_PARSE_OUTCOME_H
#define MOX_NATIVE_PARSE_OUTCOME_H

#include "doc/doc.h"

#include <cstddef>

// Null when the outcome is sound, else a description of the first fault (static storage,
// or the thread's scratch buffer for messages with numbers in them). doc must be the
// document the parse filled; it is only read.
const char* check_parse_outcome(const mox_parse_limits& limits, size_t input_length, unsigned status,
                                const mox_parse_result& result, const mox_doc* doc);

// Limits that never stop a parse: every problem and comment kept, a document rather than a
// fragment.
mox_parse_limits unlimited_parse_limits();

#endif
