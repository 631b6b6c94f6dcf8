// The HTML serializer: a node of the frozen document written back as HTML, with its own
// markup (outer) or only its contents (inner), plain or pretty-printed with newlines and
// two-space indentation around block-level elements.
//
// Ownership: reads the frozen document and writes into the caller's buffer. Pretty printing
// takes one scratch byte per node of the subtree from the buffer's allocator (the process
// heap without a hook, released before returning). With a capped buffer, pretty printing
// counts its length first, so a result past the cap is refused before any of it is built.
#ifndef MOX_OUTPUT_SERIALIZE_H
#define MOX_OUTPUT_SERIALIZE_H

#include <cstdint>

struct mox_doc;
struct mox_buf;
struct mox_skip_set;

// Appends the serialization of node; 0, or 2 when the buffer failed. A node id not below the
// node count writes nothing. The subtrees of skips (null for none) are left out, and nothing
// is written when node itself lies in one.
unsigned mox_serialize(const mox_doc* doc, int32_t node, int outer, int pretty, mox_buf* buf,
                       const mox_skip_set* skips = nullptr);

#endif
