// The main-content extractor measured, in two modes.
//
//   bench_extract [WORD [FACTOR]]
//     How its cost grows on the pathological pages of native/pathological.cpp (the cases whose
//     name begins "extract:", or holds WORD): each built at its size times FACTOR (default 4,
//     so that both sizes are well past the caches) as n and at 2n, parsed once, extracted with
//     its metadata and timed; printed as a Markdown table. A ratio near 2 is linear, near 4
//     quadratic.
//   bench_extract --once WORD N
//     The first case whose name holds WORD, built at size N, parsed and extracted once with its
//     metadata, for an instruction count under callgrind (bench/extract.sh --instructions),
//     which a loaded machine does not disturb.
//   bench_extract --pages DIR --out PRED.json [--repeats N] [--explain]
//     Every DIR/*.html parsed under the package's default limits, its main content extracted
//     and written as text to PRED.json ({"page id": {"articleBody": "..."}}, the id being the
//     file name without .html), for bench/extract.sh to score. Parse, extraction, metadata
//     and the writing of the main text are timed per page (the best of N runs each) and their
//     sums printed. --explain prints
//     what was chosen on each page.
//
// The text scored is the cleaned text of the roots with the skipped subtrees left out, as
// mox_text(main = TRUE) writes it. Informative only; nothing here is asserted.
#include "extract/extract.h"
#include "support/parse_outcome.h"
#include "support/pathological.h"
#include "support/tree_test_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Blocks from the heap, all released together.
struct arena {
  std::vector<void*> blocks;
  ~arena() { release(); }
  void release() {
    for (void* block : blocks) std::free(block);
    blocks.clear();
  }
};

void* arena_alloc(void* data, size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (block) static_cast<arena*>(data)->blocks.push_back(block);
  return block;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

mox_parse_limits default_limits() {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_input_bytes = 256ull << 20;
  limits.max_memory_bytes = 4ull << 30;
  limits.max_depth = 512;
  limits.max_errors = 1000;
  limits.keep_comments = 0;
  return limits;
}

// ---- the text scored ----

// The cleaned text of the roots with the skipped subtrees left out, roots a blank line apart:
// what mox_text(doc, main = TRUE) writes.
std::string main_text(const mox_doc* doc, const mox_extract_result& result) {
  const mox_skip_set skips = {result.skips, result.n_skips};
  const mox_clean_options options = {1, 1, 0, 0, 1};
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  for (uint32_t r = 0; r < result.n_roots; r++) {
    if (buf.len > 0) mox_buf_put(&buf, "\n\n", 2);
    mox_text_clean(doc, result.roots[r], &options, &buf, &skips);
  }
  std::string text = buf.failed ? std::string() : std::string(buf.data, buf.len);
  mox_buf_free(&buf);
  return text;
}

void json_string(const std::string& text, FILE* out) {
  std::fputc('"', out);
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      std::fprintf(out, "\\%c", c);
    else if (c == '\n')
      std::fputs("\\n", out);
    else if (c < 0x20)
      std::fprintf(out, "\\u%04x", c);
    else
      std::fputc(c, out);
  }
  std::fputc('"', out);
}

std::string describe(const mox_doc* doc, int32_t id) {
  const char* name = mox_html_name(doc, id);
  std::string text = name ? name : "#node";
  for (const char* attribute : {"id", "class"}) {
    const char* value = name ? mox_attr_value(doc, id, attribute) : nullptr;
    if (value) text += std::string(attribute[0] == 'i' ? "#" : ".") + std::string(value).substr(0, 60);
  }
  return text + " [" + std::to_string(id) + "]";
}

// ---- pages ----

int run_pages(const std::string& directory, const std::string& output, int repeats, bool explain) {
  std::vector<std::string> names;
  for (const std::string& name : directory_entries(directory))
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) names.push_back(name);
  if (names.empty()) {
    std::fprintf(stderr, "bench_extract: no .html pages in %s\n", directory.c_str());
    return 1;
  }
  FILE* out = std::fopen(output.c_str(), "w");
  if (!out) {
    std::fprintf(stderr, "bench_extract: cannot write %s\n", output.c_str());
    return 1;
  }
  const mox_parse_limits limits = default_limits();
  double parse_total = 0, extract_total = 0, metadata_total = 0, text_total = 0, worst_ratio = 0;
  uint64_t bytes_total = 0;
  std::string worst_page;
  std::fputs("{\n", out);
  for (size_t i = 0; i < names.size(); i++) {
    std::string html;
    if (!read_whole_file(directory + "/" + names[i], &html)) {
      std::fprintf(stderr, "bench_extract: cannot read %s\n", names[i].c_str());
      return 1;
    }
    const std::string id = names[i].substr(0, names[i].size() - 5);
    double parse_best = 0, extract_best = 0, metadata_best = 0, text_best = 0;
    mox_doc* doc = nullptr;
    for (int run = 0; run < repeats; run++) {
      if (doc) mox_doc_free(doc);
      doc = mox_doc_new();
      mox_parse_result parsed{};
      auto start = std::chrono::steady_clock::now();
      unsigned status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &parsed);
      double seconds = seconds_since(start);
      if (status != MOX_STATUS_OK) {
        std::fprintf(stderr, "bench_extract: %s: parse status %u\n", names[i].c_str(), status);
        return 1;
      }
      if (run == 0 || seconds < parse_best) parse_best = seconds;
    }
    std::string text;
    for (int run = 0; run < repeats; run++) {
      arena memory;
      mox_extract_result result;
      auto start = std::chrono::steady_clock::now();
      unsigned status = mox_extract_main(doc, 0, nullptr, arena_alloc, &memory, &result);
      double seconds = seconds_since(start);
      if (status != MOX_STATUS_OK) {
        std::fprintf(stderr, "bench_extract: %s: extraction status %u\n", names[i].c_str(), status);
        return 1;
      }
      if (run == 0 || seconds < extract_best) extract_best = seconds;
      mox_metadata metadata;
      start = std::chrono::steady_clock::now();
      mox_extract_metadata(doc, &metadata);
      seconds = seconds_since(start);
      if (run == 0 || seconds < metadata_best) metadata_best = seconds;
      start = std::chrono::steady_clock::now();
      std::string written = main_text(doc, result);
      seconds = seconds_since(start);
      if (run == 0 || seconds < text_best) text_best = seconds;
      if (run > 0) continue;
      text = written;
      if (!explain) continue;
      std::printf("%s  %s by %s, %u skipped, %zu bytes of text\n", id.substr(0, 12).c_str(),
                  result.n_roots ? describe(doc, result.roots[0]).c_str() : "(none)",
                  result.chosen_by == MOX_EXTRACT_BY_JSON_LD ? "json-ld" : "score", result.n_skips, text.size());
      for (uint32_t r = 1; r < result.n_roots; r++)
        std::printf("    also %s\n", describe(doc, result.roots[r]).c_str());
      mox_buf title;
      mox_buf_init(&title, nullptr, nullptr);
      mox_meta_text(doc, &metadata.field[MOX_META_TITLE], &title);
      std::printf("    title: %s\n", title.data);
      mox_buf_free(&title);
    }
    mox_doc_free(doc);
    parse_total += parse_best;
    extract_total += extract_best;
    metadata_total += metadata_best;
    text_total += text_best;
    bytes_total += html.size();
    if (parse_best > 0 && extract_best / parse_best > worst_ratio) {
      worst_ratio = extract_best / parse_best;
      worst_page = id;
    }
    std::fputs("  ", out);
    json_string(id, out);
    std::fputs(": {\"articleBody\": ", out);
    json_string(text, out);
    std::fputs(i + 1 < names.size() ? "},\n" : "}\n", out);
  }
  std::fputs("}\n", out);
  std::fclose(out);
  std::printf("pages: %zu (%.1f MB)\n", names.size(), bytes_total / 1e6);
  std::printf("parse: %.4f s  extraction: %.4f s  metadata: %.4f s  main text: %.4f s\n", parse_total, extract_total,
              metadata_total, text_total);
  std::printf("extraction / parse: %.4f  (extraction + metadata) / parse: %.4f  worst page: %.4f (%s)\n",
              extract_total / parse_total, (extract_total + metadata_total) / parse_total, worst_ratio,
              worst_page.substr(0, 12).c_str());
  return 0;
}

// ---- pathological pages ----

struct timing {
  double seconds;
  unsigned status;
  uint32_t roots;
  uint32_t skips;
};

timing extract_once(const pathological_case& test, uint64_t size) {
  std::string html = test.build(size);
  mox_doc* doc = mox_doc_new();
  mox_parse_result parsed{};
  timing best = {0, mox_gumbo_parse(html.data(), html.size(), &test.limits, doc, &parsed), 0, 0};
  for (int run = 0; run < 5 && best.status == MOX_STATUS_OK; run++) {
    arena memory;
    mox_extract_result result;
    mox_metadata metadata;
    auto start = std::chrono::steady_clock::now();
    unsigned status = mox_extract_main(doc, 0, nullptr, arena_alloc, &memory, &result);
    mox_extract_metadata(doc, &metadata);
    double seconds = seconds_since(start);
    if (run == 0 || seconds < best.seconds) best = {seconds, status, result.n_roots, result.n_skips};
  }
  mox_doc_free(doc);
  return best;
}

int run_once(const char* word, uint64_t size) {
  for (const pathological_case& test : pathological_cases()) {
    if (std::strncmp(test.name, "extract:", 8) != 0 || !std::strstr(test.name, word)) continue;
    std::string html = test.build(size);
    mox_doc* doc = mox_doc_new();
    mox_parse_result parsed{};
    unsigned status = mox_gumbo_parse(html.data(), html.size(), &test.limits, doc, &parsed);
    arena memory;
    mox_extract_result result{};
    mox_metadata metadata;
    if (status == MOX_STATUS_OK) {
      status = mox_extract_main(doc, 0, nullptr, arena_alloc, &memory, &result);
      mox_extract_metadata(doc, &metadata);
    }
    std::printf("%s, n=%llu: status %u, %u roots, %u skips\n", test.name + 9, static_cast<unsigned long long>(size),
                status, result.n_roots, result.n_skips);
    mox_doc_free(doc);
    return status == MOX_STATUS_OK ? 0 : 1;
  }
  std::fprintf(stderr, "bench_extract: no extractor case holds '%s'\n", word);
  return 2;
}

int run_pathological(const char* only, uint64_t factor) {
  std::printf("| case | n | seconds at n | seconds at 2n | ratio | roots, skips at 2n | status |\n");
  std::printf("|---|---:|---:|---:|---:|---|---|\n");
  for (const pathological_case& test : pathological_cases()) {
    if (std::strncmp(test.name, "extract:", 8) != 0 || !std::strstr(test.name, only)) continue;
    const uint64_t n = test.size * factor;
    timing once = extract_once(test, n);
    timing twice = extract_once(test, 2 * n);
    std::printf("| %s | %llu | %.4f | %.4f | %.2f | %u, %u | %u, %u |\n", test.name + 9,
                static_cast<unsigned long long>(n), once.seconds, twice.seconds,
                once.seconds > 0 ? twice.seconds / once.seconds : 0, twice.roots, twice.skips, once.status,
                twice.status);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pages, output;
  int repeats = 5;
  bool explain = false;
  const char* only = "";
  uint64_t factor = 4;
  bool have_only = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      pages = argv[++i];
    } else if (arg == "--out" && i + 1 < argc) {
      output = argv[++i];
    } else if (arg == "--repeats" && i + 1 < argc) {
      repeats = std::atoi(argv[++i]);
      if (repeats < 1) repeats = 1;
    } else if (arg == "--once" && i + 2 < argc) {
      return run_once(argv[i + 1], std::strtoull(argv[i + 2], nullptr, 10));
    } else if (arg == "--explain") {
      explain = true;
    } else if (!have_only) {
      only = argv[i];
      have_only = true;
    } else {
      factor = std::strtoull(argv[i], nullptr, 10);
      if (factor == 0) factor = 1;
    }
  }
  if (!pages.empty()) {
    if (output.empty()) {
      std::fprintf(stderr, "usage: bench_extract --pages DIR --out PRED.json [--repeats N] [--explain]\n");
      return 2;
    }
    return run_pages(pages, output, repeats, explain);
  }
  return run_pathological(only, factor);
}
