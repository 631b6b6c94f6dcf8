// Fuzz target for the serializer: every parsed document (already held to the parse's rules and
// mox_doc_check) is serialized, parsed again in the same context and serialized once more. When
// the input parsed without a problem and the tree has no shape the HTML syntax cannot express
// (round_trip_obstacle), the second tree must equal the first, the serialization must be a
// fixed point, and pretty printing must keep every verbatim text. Input with parse problems
// can describe trees that only the parser's repairs build (the adoption agency, foster
// parenting, closed headings and paragraphs); the native round-trip suite holds the html5lib
// inputs with problems to the list of obstacles instead. Nodes of the document are also
// serialized one by one in every mode.
#include "fuzz/fuzz_input.h"
#include "support/output_support.h"

namespace {

const char* target = "fuzz_serialize";

// The limits of a parse again: the input's context and comments, room for the serialization.
mox_parse_limits again_limits(const mox_parse_limits& input) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_depth = input.max_depth;
  limits.keep_comments = input.keep_comments;
  limits.fragment_context = input.fragment_context;
  limits.fragment_namespace = input.fragment_namespace;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input input = fuzz_read_input(data, size);
  mox_doc* doc = fuzz_parse_checked(target, input);
  if (!doc) return 0;
  for (uint32_t id = 0; id < doc->n_nodes && id < 64; id++)
    for (int mode = 0; mode < 4; mode++)
      if (serialized(doc, int32_t(id), mode & 1, mode >> 1) == "<failed>") fuzz_fail(target, "a heap buffer failed");
  const mox_parse_limits limits = again_limits(input.limits);
  round_trip_outcome outcome = round_trip(doc, limits);
  const char* obstacle = round_trip_obstacle(doc, limits);
  const bool had_problems = doc->n_problems > 0 || doc->problems_truncated;
  mox_doc_free(doc);
  if (!outcome.fault.empty()) fuzz_fail(target, outcome.fault.c_str());
  if (outcome.status != MOX_STATUS_OK || obstacle || had_problems) return 0;
  if (!outcome.same_tree) fuzz_fail(target, "the serialization parsed into another tree");
  if (outcome.first != outcome.second) fuzz_fail(target, "the serialization is not a fixed point");
  if (!outcome.pretty_keeps_verbatim) fuzz_fail(target, "pretty printing changed a verbatim text");
  return 0;
}
