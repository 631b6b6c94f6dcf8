// The shared front of every fuzz target: the first bytes of a fuzz input choose the parse
// options, the rest is the HTML. A target for a later engine (select, output, markdown) is one
// file native/fuzz/fuzz_<engine>.cpp that calls fuzz_parse_checked and then exercises its
// engine on the document; the Makefile, tools/fuzz.sh and the test driver's regression replay
// pick it up by its file name, and its crash inputs go to native/fuzz/regressions/<engine>/.
//
// Option bytes (missing ones read as 0):
//   0     bit 0: large limits instead of small ones; bit 1: keep every problem
//   1     fragment context: a parser tag number up to the unknown tag's, anything above: none
//   2     fragment namespace: the byte modulo 3 (HTML, SVG, MathML)
//   3     bit 0: keep comments
//   4, 5  little-endian number of the allocation made to fail; 0 for none
#ifndef MOX_NATIVE_FUZZ_INPUT_H
#define MOX_NATIVE_FUZZ_INPUT_H

#include "doc/doc.h"
#include "support/parse_outcome.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t FUZZ_OPTION_BYTES = 6;
constexpr uint8_t FUZZ_NO_FRAGMENT = 0xFF;

struct fuzz_input {
  mox_parse_limits limits;
  const char* html;
  size_t html_length;
};

inline fuzz_input fuzz_read_input(const uint8_t* data, size_t size) {
  uint8_t option[FUZZ_OPTION_BYTES] = {0, 0, 0, 0, 0, 0};
  size_t taken = size < FUZZ_OPTION_BYTES ? size : FUZZ_OPTION_BYTES;
  for (size_t i = 0; i < taken; i++) option[i] = data[i];

  fuzz_input input{};
  mox_parse_limits& limits = input.limits;
  limits = unlimited_parse_limits();
  // Small limits are met by most inputs, so every limit's stop is exercised; large ones let
  // real documents through. The small budget is a few times what an empty document costs
  // (about 3 KB), so small documents pass and larger ones run out.
  const bool large = option[0] & 1;
  limits.max_input_bytes = large ? MOX_U64_MAX : 4096;
  limits.max_memory_bytes = large ? uint64_t(256) << 20 : uint64_t(16) << 10;
  limits.max_depth = large ? 512 : 4;
  limits.max_nodes = large ? 1000000 : 8;
  limits.max_errors = (option[0] & 2) ? MOX_MAX_ERRORS_UNLIMITED : large ? 100 : 2;
  limits.fragment_context = option[1] <= MOX_TAG_UNKNOWN ? int32_t(option[1]) : -1;
  limits.fragment_namespace = option[2] % 3;
  limits.keep_comments = option[3] & 1;
  limits.fail_alloc_at = uint64_t(option[4]) | uint64_t(option[5]) << 8;

  input.html = reinterpret_cast<const char*>(data + taken);
  input.html_length = size - taken;
  return input;
}

// A broken invariant ends the run where it was found, so the fuzzer records the input.
[[noreturn]] inline void fuzz_fail(const char* target, const char* reason) {
  std::fprintf(stderr, "%s: %s\n", target, reason);
  std::fflush(stderr);
  __builtin_trap();
}

// Parses the input under its options and holds the outcome to the parse's rules. Returns the
// document on status 0, to be freed by the caller with mox_doc_free, and null otherwise.
inline mox_doc* fuzz_parse_checked(const char* target, const fuzz_input& input) {
  mox_doc* doc = mox_doc_new();
  if (!doc) return nullptr;
  mox_parse_result result{};
  unsigned status = mox_gumbo_parse(input.html, input.html_length, &input.limits, doc, &result);
  if (const char* fault = check_parse_outcome(input.limits, input.html_length, status, result, doc))
    fuzz_fail(target, fault);
  if (status != MOX_STATUS_OK) {
    mox_doc_free(doc);
    return nullptr;
  }
  return doc;
}

#endif
