// The watch over the parse: the parser's own depth stop (which rests on the layout of the
// parser's state, so these cases are also its proof), the time limit and the interrupt check;
// and the report of which parser changes hold.
#include "doc/doc.h"
#include "support/parse_outcome.h"
#include "support/pathological.h"
#include "test_suite.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

thread_local char message[256];

std::string repeat(const char* unit, uint64_t count) {
  std::string text;
  for (uint64_t i = 0; i < count; i++) text += unit;
  return text;
}

unsigned accept_tree(const GumboInternalOutput*, void*, mox_ledger*, mox_parse_result*) { return MOX_STATUS_OK; }

// Runs the parser alone: the callback accepts any tree, so a status 3 can only come from the
// parse itself, never from freezing's depth check.
unsigned run_parser(const std::string& html, const mox_parse_limits& limits, mox_parse_result* result) {
  return mox_gumbo_run(html.data(), html.size(), &limits, accept_tree, nullptr, result);
}

// Depth d of nested divs puts d + 2 elements on the parser's stack in a document (html, body)
// and d + 1 in a fragment (the fragment's root). The limit at that count lets the parse
// through; one less stops it with the limit + 1. Depths past the stack's first capacities make
// the parser move its stack, which the watch must follow.
const char* depth_stop_edges(const void*) {
  static const uint32_t depths[] = {1, 9, 10, 100, 3000};
  for (int fragment = 0; fragment <= 1; fragment++) {
    for (uint32_t depth : depths) {
      std::string html = repeat("<div>", depth) + "x";
      mox_parse_limits limits = unlimited_parse_limits();
      if (fragment) limits.fragment_context = mox_gumbo_tag_lookup("body", 0);
      const uint32_t stack = depth + (fragment ? 1 : 2);
      mox_parse_result result{};
      limits.max_depth = stack;
      unsigned at = run_parser(html, limits, &result);
      limits.max_depth = stack - 1;
      unsigned under = run_parser(html, limits, &result);
      if (at != MOX_STATUS_OK || under != MOX_STATUS_TOO_DEEP || result.value != stack) {
        std::snprintf(
            message, sizeof message, "%s of depth %u: status %u at a limit of %u, status %u value %llu one under",
            fragment ? "fragment" : "document", depth, at, stack, under, static_cast<unsigned long long>(result.value));
        return message;
      }
    }
  }
  return nullptr;
}

// The stop must not depend on what the parser does with the tree: deep inputs of every shape
// end within the first levels, whatever their length.
const char* depth_stop_shapes(const void*) {
  static const char* const units[] = {"<ul><li>", "<div>", "<b><i><a>", "<table><tr><td>", "<svg><g>", "<span>x"};
  for (const char* unit : units) {
    std::string html = repeat(unit, 200000);
    mox_parse_limits limits = unlimited_parse_limits();
    limits.max_depth = 512;
    limits.max_errors = 100;
    mox_parse_result result{};
    unsigned status = run_parser(html, limits, &result);
    if (status != MOX_STATUS_TOO_DEEP || result.value != 513) {
      std::snprintf(message, sizeof message, "%s repeated: status %u value %llu", unit, status,
                    static_cast<unsigned long long>(result.value));
      return message;
    }
  }
  return nullptr;
}

// A whole parse held to the parse's rules: the fault, or null with the status set.
const char* checked_parse(const std::string& html, const mox_parse_limits& limits, unsigned* status) {
  mox_doc* doc = mox_doc_new();
  if (!doc) return "no memory for a document";
  mox_parse_result result{};
  *status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result);
  const char* fault = check_parse_outcome(limits, html.size(), *status, result, doc);
  mox_doc_free(doc);
  return fault;
}

// Each stop leaves nothing behind (run_isolated checks for leaks) and the next parse succeeds.
const char* then_a_clean_parse() {
  unsigned status;
  const char* fault = checked_parse("<p>x", unlimited_parse_limits(), &status);
  if (!fault && status != MOX_STATUS_OK) fault = "the parse after the stop failed";
  return fault;
}

const char* time_limit_stops(const void*) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_seconds = 0.05;
  unsigned status;
  if (const char* fault = checked_parse(many_attributes(40000), limits, &status)) return fault;
  if (status != MOX_STATUS_TIME_LIMIT) return "the time limit did not stop the parse";
  return then_a_clean_parse();
}

struct interrupt_counter {
  uint64_t checks;
  uint64_t interrupt_at;  // 0: never
};

bool count_checks(void* data) {
  interrupt_counter* counter = static_cast<interrupt_counter*>(data);
  counter->checks++;
  return counter->checks == counter->interrupt_at;
}

// An input long enough for many checks: text and breaks, a few allocations each.
const char* interrupt_after_checks(const void*) {
  std::string html = repeat("x<br>", 20000);
  for (uint64_t interrupt_at : {uint64_t(1), uint64_t(3), uint64_t(0)}) {
    interrupt_counter counter = {0, interrupt_at};
    mox_parse_limits limits = unlimited_parse_limits();
    limits.interrupted = count_checks;
    limits.interrupt_data = &counter;
    unsigned status;
    if (const char* fault = checked_parse(html, limits, &status)) return fault;
    if (interrupt_at == 0 && (status != MOX_STATUS_OK || counter.checks < 3))
      return "a parse with an interrupt check that never fires did not pass, or checked too rarely";
    if (interrupt_at != 0 && (status != MOX_STATUS_INTERRUPTED || counter.checks != interrupt_at)) {
      std::snprintf(message, sizeof message, "interrupt at check %llu: status %u after %llu checks",
                    static_cast<unsigned long long>(interrupt_at), status,
                    static_cast<unsigned long long>(counter.checks));
      return message;
    }
  }
  return then_a_clean_parse();
}

void run_parse_watch(tally* totals, const suite_paths&) {
  const char* suite = "parse-watch";
  record(totals, suite, "depth stop at the exact edges (the parser state's layout)",
         run_isolated(depth_stop_edges, nullptr));
  record(totals, suite, "depth stop on deep inputs of every shape", run_isolated(depth_stop_shapes, nullptr));
  record(totals, suite, "time limit", run_isolated(time_limit_stops, nullptr));
  record(totals, suite, "interrupt after a number of checks", run_isolated(interrupt_after_checks, nullptr));
}

// Which of the parser changes the program asks for hold in this build, and the depth stop's
// entry agrees with its self-test.
void run_parser_changes(tally* totals, const suite_paths&) {
  const char* const* held = nullptr;
  int n = mox_gumbo_patches(&held);
  std::string list;
  bool depth_stop_listed = false;
  for (int i = 0; i < n; i++) {
    list += (i ? ", " : "") + std::string(held[i]);
    if (std::strcmp(held[i], "0001-max-tree-depth") == 0) depth_stop_listed = true;
  }
  std::printf("parser-changes: Gumbo %s; holding: %s\n", mox_gumbo_version(), list.c_str());
  const bool depth_stop_works = mox_gumbo_depth_selftest() == 1;
  record(totals, "parser-changes", "the depth stop is listed exactly when it works",
         depth_stop_listed == depth_stop_works ? nullptr : "listed and self-test disagree");
  record(totals, "parser-changes", "the depth stop works",
         depth_stop_works ? nullptr : "the parser's state was not recognised: see gumbo_glue.h");
}

const bool registered_watch = register_suite("parse-watch", run_parse_watch);
const bool registered_changes = register_suite("parser-changes", run_parser_changes);

}  // namespace
