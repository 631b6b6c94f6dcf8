// What the selection tests, the selection benchmark and the selection fuzz target share:
// documents to select in (parsed, or built directly where the parser's own cost on deep nesting
// would dwarf the selection), the arena that stands in for R's transient memory, one selection
// run as the R front end runs it, and the table of pathological selections. The test driver
// runs each at its listed size and checks how it ends; the release benchmark runs each at
// growing sizes to show how the cost grows. Documents are built at run time, never stored.
#ifndef MOX_NATIVE_SELECT_CASES_H
#define MOX_NATIVE_SELECT_CASES_H

#include "doc/doc.h"
#include "select/selector.h"
#include "support/arena.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct select_fixture {
  mox_doc* doc;       // to be freed with mox_doc_free; null on a fault
  const char* fault;  // what went wrong, or null
};

// Parses html (as a fragment in the given context element when not null) without limits and
// runs the invariant checker.
select_fixture parse_select_fixture(const std::string& html, const char* fragment_context);

std::string repeated(const std::string& unit, uint64_t count);

// A request to run text over n_ids inputs under work_limit, without hooks.
inline mox_select_request select_request(const mox_doc* doc, const char* text, size_t length, int mode,
                                         const int32_t* ids, uint64_t n_ids, uint64_t work_limit) {
  mox_select_request request{};
  request.doc = doc;
  request.text = text;
  request.length = length;
  request.mode = mode;
  request.ids = ids;
  request.n_ids = n_ids;
  request.work_limit = work_limit;
  return request;
}

// One selection run (mox_select_run) with its memory from an arena and its interrupts counted.
struct selection {
  unsigned compile_code;  // the run's fault: a compile fault or no memory
  bool aborted;           // the work budget ran out
  uint64_t work;
  std::vector<int32_t> found;  // ALL: the matches; otherwise one entry per input (-1 none)
  uint64_t interrupts;         // calls of the interrupt callback
};

// With an index, the run is handed it whenever it asks.
selection run_selection(const mox_doc* doc, const std::string& text, int mode, const std::vector<int32_t>& ids,
                        uint64_t work_limit, const mox_select_index* index = nullptr);

struct pathological_selection {
  const char* name;  // says what the size n counts
  select_fixture (*build)(uint64_t n);
  uint64_t size;
  std::string selector;
  int mode;
  bool from_deepest;  // the last element in document order, else node 0
  uint64_t limit;     // the work limit at the listed size; the benchmark scales it with n
  bool aborted;       // at the listed size: runs out of work
  uint64_t expected;  // at the listed size, when not aborted: matches found or inputs answered
};

std::vector<pathological_selection> pathological_selections();

// The inputs of a case over its document: node 0, or the last element.
std::vector<int32_t> pathological_inputs(const pathological_selection& test, const mox_doc* doc);

#endif
