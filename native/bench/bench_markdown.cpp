// How the Markdown converter's cost grows on its worst inputs: each case built at its size n
// and at 2n, parsed once, converted, and timed; printed as a Markdown table. A ratio near 2
// is linear, near 4 quadratic. Informative only; nothing here is asserted.
#include "doc/doc.h"
#include "markdown/markdown.h"
#include "output/output.h"
#include "support/parse_outcome.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string repeat(const std::string& text, uint64_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (uint64_t i = 0; i < times; i++) out += text;
  return out;
}

// Spans and other plain inline elements, with a dropped and a kept emphasis at every level:
// a parser rebuilds nested formatting elements at every text, so those stay shallow.
std::string nested_inline(uint64_t n) {
  const char* open[] = {"<span>", "<q>", "<abbr>", "<sub>"};
  std::string html = "<p>";
  for (uint64_t i = 0; i < n; i++) html += std::string(open[i % 4]) + "w <em>x.</em>y <b>z</b> ";
  return html + "end";
}
std::string nested_quotes(uint64_t n) { return repeat("<blockquote>", n) + "x"; }
std::string nested_lists(uint64_t n) { return repeat("<ol><li>", n) + "x"; }
std::string long_list(uint64_t n) { return "<ul>" + repeat("<li>item", n) + "</ul>"; }
std::string wide_table(uint64_t rows) { return "<table>" + repeat("<tr>" + repeat("<td>c", 50), rows) + "</table>"; }
std::string dropped_emphasis(uint64_t n) { return "<p>" + repeat("<em>x.</em>y", n); }
std::string adjacent_code(uint64_t n) { return "<p>" + repeat("<code>a</code>", n); }
std::string long_link(uint64_t paragraphs) {
  return "<a href=\"http://x.test/" + std::string(100 * 1024, 'u') + "\">" + repeat("<p>x</p>", paragraphs) + "</a>";
}

struct bench_case {
  const char* name;
  std::string (*build)(uint64_t n);
  uint64_t n;
};

struct timing {
  double seconds;
  uint64_t bytes;
  unsigned status;
};

timing convert_once(const std::string& html) {
  mox_parse_limits limits = unlimited_parse_limits();
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  timing run = {0, 0, mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result)};
  // The best of a few runs, so that other work on the machine weighs less; a run that
  // writes a very long result is not repeated.
  constexpr int RUNS = 7;
  constexpr uint64_t REPEATED_BELOW_BYTES = uint64_t(64) << 20;
  for (int i = 0; i < RUNS && run.status == MOX_STATUS_OK && run.bytes < REPEATED_BELOW_BYTES; i++) {
    mox_buf out;
    mox_buf_init(&out, nullptr, nullptr);
    out.max_len = MOX_STRING_MAX_BYTES;
    auto start = std::chrono::steady_clock::now();
    run.status = mox_markdown(doc, 0, nullptr, &out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || seconds < run.seconds) run.seconds = seconds;
    run.bytes = out.wanted_len;
    mox_buf_free(&out);
  }
  mox_doc_free(doc);
  return run;
}

}  // namespace

// Optional arguments: a word that picks the cases whose name holds it, and a factor for n.
int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  uint64_t factor = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  if (factor == 0) factor = 1;
  const bench_case cases[] = {
      {"inline nesting levels", nested_inline, 10000},      {"quote nesting levels", nested_quotes, 10000},
      {"ordered list nesting levels", nested_lists, 10000}, {"items of one list", long_list, 100000},
      {"rows of a 50-column table", wide_table, 1000},      {"repeats of <em>x.</em>y", dropped_emphasis, 100000},
      {"adjacent code elements", adjacent_code, 100000},    {"paragraphs in a link with a 100 KB URL", long_link, 5000},
  };
  std::printf("| case | n | seconds at n | seconds at 2n | ratio | output bytes at 2n | status |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---|\n");
  for (const bench_case& test : cases) {
    if (!std::strstr(test.name, only)) continue;
    uint64_t n = test.n * factor;
    timing once = convert_once(test.build(n));
    timing twice = convert_once(test.build(2 * n));
    double ratio = once.seconds > 0 ? twice.seconds / once.seconds : 0;
    std::printf("| %s | %llu | %.4f | %.4f | %.2f | %llu | %u, %u |\n", test.name, static_cast<unsigned long long>(n),
                once.seconds, twice.seconds, ratio, static_cast<unsigned long long>(twice.bytes), once.status,
                twice.status);
    std::fflush(stdout);
  }
  return 0;
}
