/*
 * Judges a finished parse by comparing its status, result and document with the limits it ran
 * under. The entry point splits on the status: a failure must carry a value that fits the limit it
 * names and leave the document empty, while a success goes through structural, limit, depth and
 * dump checks in turn. The first broken rule ends the run and comes back as text, null meaning
 * none was found. Messages with numbers share one buffer per thread, so a caller must use or copy
 * one before checking again on that thread.
 */
#include "support/parse_outcome.h"

#include "output/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

thread_local char message[256];

// The format attribute lets the compiler check the arguments against the format string. vsnprintf
// cuts a message that does not fit the buffer and still terminates it.
__attribute__((format(printf, 1, 2))) const char* describe(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  return message;
}

using ull = unsigned long long;

// Works only from the numbers, without the document. For example, a 12-byte input under a 10-byte
// limit must report 12: any other value is a fault, and so is this status when the limit was 12 or
// more.
const char* check_limit_value(const mox_parse_limits& limits, size_t input_length, unsigned status,
                              const mox_parse_result& result) {
  const ull value = result.value;
  switch (status) {
    case MOX_STATUS_INPUT_TOO_LONG:
      if (value != input_length || uint64_t(input_length) <= limits.max_input_bytes)
        return describe("input-too-long with value %llu for an input of %llu bytes", value, ull(input_length));
      return nullptr;
    case MOX_STATUS_NO_MEMORY:
      // 0 when an allocation was refused outright; otherwise the bytes that would have been live.
      if (value != 0 && value <= limits.max_memory_bytes)
        return describe("no-memory with value %llu within the budget of %llu", value, ull(limits.max_memory_bytes));
      // A refused allocation is itself counted: with fail_alloc_at 5, the count must stand at
      // exactly 5.
      if (value == 0 && limits.fail_alloc_at != 0 && result.allocations != limits.fail_alloc_at)
        return describe("no-memory after %llu allocations when allocation %llu was to fail", ull(result.allocations),
                        ull(limits.fail_alloc_at));
      return nullptr;
    case MOX_STATUS_TOO_DEEP:
      // Widened before adding, since a max_depth of UINT32_MAX would otherwise wrap to 0.
      if (value != uint64_t(limits.max_depth) + 1)
        return describe("too-deep with value %llu under max_depth %llu", value, ull(limits.max_depth));
      return nullptr;
    case MOX_STATUS_TOO_MANY_NODES:
      if (value <= limits.max_nodes)
        return describe("too-many-nodes with value %llu under max_nodes %llu", value, ull(limits.max_nodes));
      return nullptr;
    case MOX_STATUS_TIME_LIMIT:
      if (!(limits.max_seconds > 0)) return "time-limit without a time limit";
      return nullptr;
    case MOX_STATUS_INTERRUPTED:
      if (!limits.interrupted) return "interrupted without an interrupt check";
      return nullptr;
    case MOX_STATUS_DOC_TOO_BIG:
      if (value <= 4294967294u) return describe("doc-too-big with value %llu", value);
      return nullptr;
    default: return describe("status %u is not an outcome of a parse", status);
  }
}

// Depth as the freezing step counts it: a top-level element is at depth 1.
const char* check_depth(const mox_doc* doc, uint32_t max_depth) {
  // One forward pass is enough as long as a parent's id is below its children's, so its depth is
  // already filled in. Entry 0 stays 0. With a div holding a p holding text, the depths are 1, 2
  // and 2, as text adds no level.
  std::vector<uint32_t> depth(doc->n_nodes, 0);
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    depth[id] = depth[node->parent] + (node->kind == MOX_KIND_ELEMENT ? 1 : 0);
    if (depth[id] > max_depth)
      return describe("element %llu nested deeper than max_depth %llu", ull(id), ull(max_depth));
  }
  return nullptr;
}

const char* check_document(const mox_parse_limits& limits, size_t input_length, const mox_parse_result& result,
                           const mox_doc* doc) {
  // Comes first because the later steps index the node table and follow parent ids.
  if (const char* fault = mox_doc_check(doc)) return fault;
  if (doc->input_bytes != input_length)
    return describe("input_bytes %llu for an input of %llu bytes", ull(doc->input_bytes), ull(input_length));
  // A success must have stopped short of the failing allocation: with fail_alloc_at 5, at most 4
  // were made.
  if (limits.fail_alloc_at != 0 && result.allocations >= limits.fail_alloc_at)
    return describe("succeeded after %llu allocations though allocation %llu was to fail", ull(result.allocations),
                    ull(limits.fail_alloc_at));
  if (doc->parse_peak_bytes > limits.max_memory_bytes)
    return describe("peak of %llu bytes over the budget of %llu", ull(doc->parse_peak_bytes),
                    ull(limits.max_memory_bytes));
  if (doc->n_nodes > limits.max_nodes)
    return describe("%llu nodes over max_nodes %llu", ull(doc->n_nodes), ull(limits.max_nodes));
  if (limits.max_errors != MOX_MAX_ERRORS_UNLIMITED && doc->n_problems > uint64_t(limits.max_errors))
    return describe("%llu problems kept over max_errors %llu", ull(doc->n_problems), ull(limits.max_errors));
  if (limits.max_errors == MOX_MAX_ERRORS_UNLIMITED && doc->problems_truncated)
    return "problems truncated with max_errors unlimited";
  if (doc->quirks_mode < 0 || doc->quirks_mode > 2) return "quirks mode out of range";
  if (doc->is_fragment != (limits.fragment_context >= 0 ? 1 : 0)) return "fragment flag disagrees with the limits";
  if (!limits.keep_comments)
    for (uint32_t id = 0; id < doc->n_nodes; id++)
      if (doc->nodes[id].kind == MOX_KIND_COMMENT) return "a comment kept with keep_comments off";
  if (const char* fault = check_depth(doc, limits.max_depth)) return fault;

  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  unsigned dumped = mox_doc_dump(doc, &buf);
  // Faults are collected here instead of returned at once, so that the buffer is freed on every
  // path.
  const char* fault = nullptr;
  if (dumped != MOX_STATUS_OK)
    fault = describe("dump ended in status %u", dumped);
  else if (std::strlen(buf.data) != buf.len)
    fault = "dump length disagrees with its text";
  else if ((buf.len > 0) != (doc->n_nodes > 1))
    fault = "dump is empty for a document with nodes, or the reverse";
  mox_buf_free(&buf);
  return fault;
}

}  // namespace

const char* check_parse_outcome(const mox_parse_limits& limits, size_t input_length, unsigned status,
                                const mox_parse_result& result, const mox_doc* doc) {
  if (status != MOX_STATUS_OK) {
    if (const char* fault = check_limit_value(limits, input_length, status, result)) return fault;
    // Counts and table pointers are both tested, so a table left behind with a zero node count is
    // still caught.
    if (doc->n_nodes != 0 || doc->nodes || doc->attrs || doc->arena || doc->problems)
      return "a failed parse left tables in the document";
    return nullptr;
  }
  return check_document(limits, input_length, result, doc);
}

mox_parse_limits unlimited_parse_limits() {
  // Value initialization also zeroes the fields not set below, such as max_seconds and
  // interrupted, which check_limit_value reads as no time limit and no interrupt check.
  mox_parse_limits limits{};
  limits.max_input_bytes = MOX_U64_MAX;
  limits.max_memory_bytes = MOX_U64_MAX;
  limits.max_depth = UINT32_MAX;
  limits.max_errors = MOX_MAX_ERRORS_UNLIMITED;
  limits.max_nodes = MOX_U64_MAX;
  limits.keep_comments = 1;
  limits.fragment_context = -1;
  limits.fragment_namespace = 0;
  limits.fail_alloc_at = 0;
  return limits;
}
