// moxdom's core without R, to split its time into parts and to run under callgrind.
//
//   mox_native MANIFEST MODES PASSES [GROUP]
//
// MODES is a comma-separated list of
//   bare    gumbo_parse_with_options(&kGumboDefaultOptions) then gumbo_destroy_output
//   ledger  the parse driver with every allocation in the ledger and a callback that does
//           nothing, so the tree goes in the ledger's sweep without being frozen
//   mox     the whole parse-plus-freeze (mox_gumbo_parse), then mox_doc_free
//   memory  no timing: one parse of each page through the ledger, printing one line with the
//           heap the ledger held at its peak (chunks and large blocks), summed over the pages,
//           the peak the budget counts (blocks with their headers), summed, and the highest
//           ratio of the two on one page
// Each mode makes one untimed pass over the manifest's files (only GROUP's when given) to warm
// the caches and the heap, then PASSES timed passes. The modes take turns pass by pass, in an
// order that rotates, so that the machine's changing load falls on all of them alike and the
// ratio of two modes within one pass is a fair comparison. PASSES 0 runs only the untimed
// passes, for callgrind.
// Built from the package's src/doc against the same libgumbo; R's compiler flags are used so
// the code matches the installed package's.
//
// Prints one line per mode and pass: mode, pass, seconds, bytes, files.
#include "doc.h"

#include <gumbo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct page {
  std::string group;
  std::string data;
};

mox_parse_limits default_limits() {
  // The limits parse_html() uses when the caller gives none.
  mox_parse_limits limits{};
  limits.max_input_bytes = 256ull * 1024 * 1024;
  limits.max_memory_bytes = 4ull * 1024 * 1024 * 1024;
  limits.max_depth = 512;
  limits.max_errors = 1000;
  limits.max_nodes = MOX_U64_MAX;
  limits.keep_comments = 0;
  limits.fragment_context = -1;
  limits.fragment_namespace = 0;
  limits.fail_alloc_at = 0;
  return limits;
}

unsigned do_nothing(const GumboInternalOutput*, void*, mox_ledger*, mox_parse_result*) { return MOX_STATUS_OK; }

struct held_memory {
  double held;
  double counted;
  double worst_ratio;
};

// Runs when the parser has finished: both peaks are final by then.
unsigned note_memory(const GumboInternalOutput*, void* data, mox_ledger* ledger, mox_parse_result*) {
  held_memory* memory = static_cast<held_memory*>(data);
  memory->held += double(ledger->peak_held_bytes);
  memory->counted += double(ledger->peak_bytes);
  double ratio = double(ledger->peak_held_bytes) / double(ledger->peak_bytes);
  if (ratio > memory->worst_ratio) memory->worst_ratio = ratio;
  return MOX_STATUS_OK;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: mox_native MANIFEST MODES PASSES [GROUP]  (MODES: bare,ledger,mox or memory)\n");
    return 2;
  }
  std::vector<std::string> modes;
  {
    std::stringstream list(argv[2]);
    std::string mode;
    while (std::getline(list, mode, ',')) {
      if (mode != "bare" && mode != "ledger" && mode != "mox" && mode != "memory") {
        std::fprintf(stderr, "mox_native: unknown mode %s\n", mode.c_str());
        return 2;
      }
      modes.push_back(mode);
    }
  }
  if (modes.empty()) return 2;
  int passes = std::atoi(argv[3]);
  std::string only = argc == 5 ? argv[4] : "";

  std::ifstream manifest(argv[1]);
  if (!manifest) {
    std::fprintf(stderr, "mox_native: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<page> pages;
  uint64_t bytes = 0;
  std::string line;
  while (std::getline(manifest, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string group = line.substr(0, tab);
    if (!only.empty() && group != only) continue;
    std::ifstream in(line.substr(tab + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "mox_native: cannot open %s\n", line.substr(tab + 1).c_str());
      return 1;
    }
    std::ostringstream content;
    content << in.rdbuf();
    pages.push_back(page{group, content.str()});
    bytes += pages.back().data.size();
  }
  if (pages.empty()) {
    std::fprintf(stderr, "mox_native: no files selected\n");
    return 1;
  }

  const mox_parse_limits limits = default_limits();
  if (modes.size() == 1 && modes[0] == "memory") {
    held_memory memory = {0, 0, 0};
    for (const page& p : pages) {
      mox_parse_result result{};
      mox_gumbo_run(p.data.data(), p.data.size(), &limits, note_memory, &memory, &result);
    }
    std::printf("%.0f\t%.0f\t%.4f\n", memory.held, memory.counted, memory.worst_ratio);
    return 0;
  }
  auto one_pass = [&](const std::string& mode) -> double {
    auto start = std::chrono::steady_clock::now();
    for (const page& p : pages) {
      if (mode == "bare") {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, p.data.data(), p.data.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
        continue;
      }
      mox_parse_result result{};
      unsigned status;
      if (mode == "ledger") {
        status = mox_gumbo_run(p.data.data(), p.data.size(), &limits, do_nothing, nullptr, &result);
      } else {
        mox_doc* doc = mox_doc_new();
        status = mox_gumbo_parse(p.data.data(), p.data.size(), &limits, doc, &result);
        mox_doc_free(doc);
      }
      if (status != MOX_STATUS_OK) {
        std::fprintf(stderr, "mox_native: status %u on a page of group %s\n", status, p.group.c_str());
        std::exit(1);
      }
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
  };
  for (const std::string& mode : modes) one_pass(mode);
  for (int pass = 1; pass <= passes; pass++) {
    for (size_t i = 0; i < modes.size(); i++) {
      const std::string& mode = modes[(i + size_t(pass)) % modes.size()];
      double seconds = one_pass(mode);
      std::printf("%s\t%d\t%.9f\t%llu\t%zu\n", mode.c_str(), pass, seconds, (unsigned long long)bytes, pages.size());
    }
  }
  return 0;
}
