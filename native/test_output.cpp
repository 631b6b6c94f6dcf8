// The output engines: suites "text", "serialize", "round-trip", "table" and "clean".
#include "output_support.h"
#include "parse_outcome.h"
#include "test_suite.h"
#include "tree_test_files.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void run_round_trip_suite(tally* totals, const suite_paths& paths) {
  const char* suite = "round-trip";
  std::vector<std::string> files = html5lib_dat_files(paths.html5lib_dir + "/tree-construction");
  if (paths.html5lib_dir.empty() || files.empty()) {
    std::printf("round-trip: skipped: no html5lib tree-construction inputs\n");
    return;
  }
  std::map<std::string, int> changed_by, unfixed_by;
  int cases = 0, same = 0;
  for (const std::string& path : files) {
    std::vector<html5lib_case> file_cases;
    std::string error;
    if (!read_html5lib_dat(path, &file_cases, &error)) continue;
    std::string file_name = path.substr(path.rfind('/') + 1);
    for (const html5lib_case& test : file_cases) {
      if (test.scripting == scripting_flag::on) continue;
      std::string name = file_name + ":" + std::to_string(test.line);
      std::string fault;
      mox_parse_limits limits = fixture_limits(test.is_fragment ? test.context : "", true);
      mox_doc* doc = parse_like(test.input, limits, &fault);
      if (!doc) {
        record(totals, suite, name, fault.c_str());
        continue;
      }
      cases++;
      round_trip_outcome outcome = round_trip(doc, limits);
      const char* obstacle = round_trip_obstacle(doc);
      mox_doc_free(doc);
      if (!outcome.fault.empty()) {
        record(totals, suite, name, outcome.fault.c_str());
        continue;
      }
      if (outcome.same_tree) same++;
      if (!outcome.same_tree) changed_by[obstacle ? obstacle : "no known reason"]++;
      const bool fixed = outcome.first == outcome.second;
      if (!fixed) unfixed_by[obstacle ? obstacle : "no known reason"]++;
      // A tree the HTML syntax cannot express comes back different; every other tree must come
      // back whole, and its serialization must be stable.
      std::string why = "the tree changed: " + outcome.first;
      record(totals, suite, name + " round trip", outcome.same_tree || obstacle ? nullptr : why.c_str());
      std::string moved = "not a fixed point: " + outcome.first + " became " + outcome.second;
      record(totals, suite, name + " fixed point", fixed || obstacle ? nullptr : moved.c_str());
      record(totals, suite, name + " pretty keeps verbatim text",
             outcome.pretty_keeps_verbatim || obstacle ? nullptr : "pretty printing changed a verbatim text");
    }
  }
  auto show = [](const char* what, const std::map<std::string, int>& counts) {
    for (const auto& reason : counts)
      std::printf("round-trip:   %s: %d: %s\n", what, reason.second, reason.first.c_str());
  };
  std::printf("round-trip: %d inputs, %d came back as the same tree\n", cases, same);
  show("tree changed", changed_by);
  show("not a fixed point", unfixed_by);
}

const bool registered_round_trip = register_suite("round-trip", run_round_trip_suite);

}  // namespace
