// How often each long loop looks at the clock or asks whether the user interrupted. A check
// costs a call into R (or a clock read); the cadence is set so that the check is a small part of
// the work between two checks, which differs by loop:
#ifndef MOX_DOC_CADENCE_H
#define MOX_DOC_CADENCE_H

#include <cstdint>

// The parse: per parser allocation, a few hundred instructions each; the clock read costs about
// as much as one allocation.
constexpr uint32_t MOX_PARSE_CHECK_EVERY = 1024;
// Selection: per unit of work (a simple selector tested, a sibling step) or input id, some
// dozens of instructions each.
constexpr uint64_t MOX_SELECT_CHECK_EVERY = 16384;
// Navigation, raw text and flat id results: per id, a handful of instructions each.
constexpr int64_t MOX_ID_CHECK_EVERY = 65536;
// Cleaned text and Markdown: per id, each writing a whole subtree.
constexpr int64_t MOX_WRITER_CHECK_EVERY = 4096;
// Decoding input to UTF-8: per block of this many input bytes, a few milliseconds of table
// lookups.
constexpr int64_t MOX_DECODE_CHECK_EVERY = int64_t(1) << 22;
// Serialization: after every id, since one id may stand for the whole document and pretty
// printing is the costliest writer per byte.
constexpr int64_t MOX_SERIALIZE_CHECK_EVERY = 1;
// Main-content output and extraction: after every id, since each id has its whole subtree
// scored before anything is written.
constexpr int64_t MOX_EXTRACT_CHECK_EVERY = 1;

#endif
