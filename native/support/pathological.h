// Inputs that push the parser to its worst cases: extreme nesting, huge attribute lists, floods
// of errors and nodes. The test driver parses each at its listed size under sanitizers and checks
// the status; the release benchmark parses each at that size and twice it to show how the cost
// grows. The inputs are built here at run time, never stored.
#ifndef MOX_NATIVE_PATHOLOGICAL_H
#define MOX_NATIVE_PATHOLOGICAL_H

#include "doc/doc.h"

#include <cstdint>
#include <string>
#include <vector>

struct pathological_case {
  const char* name;  // says what the size n counts
  std::string (*build)(uint64_t size);
  uint64_t size;
  mox_parse_limits limits;
  std::vector<unsigned> allowed_statuses;
};

struct pathological_outcome {
  unsigned status;
  uint64_t value;
  uint64_t input_bytes;
  double seconds;
  // Null when the outcome honours the limits and, on status 0, the document holds its
  // invariants and dumps; else what went wrong.
  const char* fault;
};

std::vector<pathological_case> pathological_cases();

// One div start tag with count attributes, each named apart: the parser compares each new
// attribute with every earlier one.
std::string many_attributes(uint64_t count);

// Builds the case's input at the given size, parses it, checks the document on success and
// frees everything.
pathological_outcome run_pathological(const pathological_case& test, uint64_t size);

bool pathological_status_allowed(const pathological_case& test, unsigned status);

#endif
