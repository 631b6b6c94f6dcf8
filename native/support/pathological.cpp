#include "support/pathological.h"

#include "support/parse_outcome.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string repeat(const char* prefix, const char* unit, uint64_t count, const char* suffix) {
  std::string text = prefix;
  std::string piece = unit;
  text.reserve(text.size() + piece.size() * count + std::char_traits<char>::length(suffix));
  for (uint64_t i = 0; i < count; i++) text += piece;
  text += suffix;
  return text;
}

std::string nested_divs(uint64_t depth) { return repeat("", "<div>", depth, ""); }
std::string nested_bold(uint64_t depth) { return repeat("", "<b>", depth, ""); }
std::string nested_lists(uint64_t depth) { return repeat("", "<ul><li>", depth, ""); }
std::string lone_less_thans(uint64_t count) { return repeat("", "<", count, ""); }
std::string lone_ampersands(uint64_t count) { return repeat("", "&", count, ""); }
std::string huge_char_refs(uint64_t count) { return repeat("", "&#3000000000", count, ""); }
std::string unclosed_formatting(uint64_t elements) { return repeat("", "<b><i><a>", elements / 3, ""); }
std::string open_spans(uint64_t count) { return repeat("", "<span>", count, ""); }
std::string text_and_breaks(uint64_t pairs) { return repeat("", "x<br>", pairs, ""); }

// Pages for the main-content extractor: one block holding everything, blocks of a few
// characters under class words, nesting with text at every level, and a JSON-LD articleBody
// matched against the page's words.
std::string one_huge_block(uint64_t sentences) {
  return repeat("<p>", "Word word, word word word. ", sentences, "</p>");
}
std::string tiny_blocks(uint64_t blocks) {
  return repeat("<body>", "<div class=\"post-share related\"><p>x <a href=#>y</a></p></div>", blocks, "</body>");
}
std::string deep_sentences(uint64_t depth) {
  return repeat("", "<div class=content>A sentence, with a comma. ", depth, "") + repeat("", "</div>", depth, "");
}
std::string json_ld_body(uint64_t words) {
  std::string text = repeat("", "w ", words, "");
  return "<script type=\"application/ld+json\">{\"@type\": \"NewsArticle\", \"articleBody\": \"" + text +
         "\"}</script><article><p>" + text + "</p></article>";
}

// Rows of a hundred cells each.
std::string table_cells(uint64_t cells) {
  std::string text = "<table>";
  for (uint64_t i = 0; i < cells; i++) {
    if (i % 100 == 0) text += "<tr>";
    text += "<td>x";
  }
  return text + "</table>";
}

// The limits a user would plausibly pass: the package's defaults with a 2 GiB budget.
mox_parse_limits user_limits() {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_input_bytes = 256ull << 20;
  limits.max_memory_bytes = 2ull << 30;
  limits.max_depth = 512;
  limits.max_errors = 1000;
  return limits;
}

// The installed parser copies its stack of open elements into every parse error it keeps, so
// for deep inputs keeping few errors is what a user would do.
mox_parse_limits few_errors() {
  mox_parse_limits limits = user_limits();
  limits.max_errors = 100;
  return limits;
}

mox_parse_limits every_error() {
  mox_parse_limits limits = user_limits();
  limits.max_errors = MOX_MAX_ERRORS_UNLIMITED;
  return limits;
}

mox_parse_limits every_error_in(uint64_t budget) {
  mox_parse_limits limits = every_error();
  limits.max_memory_bytes = budget;
  return limits;
}

// The package's default budget: the parser builds every node before freezing counts them, and
// ten million of them take about 2 GB.
mox_parse_limits node_limit(uint64_t max_nodes) {
  mox_parse_limits limits = few_errors();
  limits.max_memory_bytes = 4ull << 30;
  limits.max_nodes = max_nodes;
  return limits;
}

// A hostile page that only the time limit stops: on a fast machine it may also pass.
mox_parse_limits within_a_second() {
  mox_parse_limits limits = user_limits();
  limits.max_seconds = 1;
  return limits;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string many_attributes(uint64_t count) {
  std::string text = "<div";
  char attribute[32];
  for (uint64_t i = 0; i < count; i++) {
    std::snprintf(attribute, sizeof attribute, " a%llu=v", static_cast<unsigned long long>(i));
    text += attribute;
  }
  return text + ">";
}

std::vector<pathological_case> pathological_cases() {
  const unsigned ok = MOX_STATUS_OK;
  const unsigned deep = MOX_STATUS_TOO_DEEP;
  const unsigned no_memory = MOX_STATUS_NO_MEMORY;
  const unsigned too_many = MOX_STATUS_TOO_MANY_NODES;
  const unsigned too_slow = MOX_STATUS_TIME_LIMIT;
  std::vector<pathological_case> cases = {
      {"b nested n deep", nested_bold, 20000, few_errors(), {deep}},
      {"one div with n attributes", many_attributes, 20000, user_limits(), {ok}},
      {"one div with n attributes, max_seconds 1", many_attributes, 40000, within_a_second(), {ok, too_slow}},
      {"n bytes of <, every error kept", lone_less_thans, 1 << 20, every_error(), {ok}},
      {"n bytes of &, every error kept", lone_ampersands, 1 << 20, every_error(), {ok}},
      {"&#3000000000 n times, every error kept", huge_char_refs, (1 << 20) / 12, every_error(), {ok}},
      {"table of n cells", table_cells, 100000, user_limits(), {ok}},
      // Every error copies the open elements, so the problems grow with the square of the depth
      // and it is the budget or the depth, whichever is met first, that stops the parse.
      {"span open n deep, every error kept", open_spans, 20000, every_error_in(512ull << 20), {no_memory, deep}},
      // Ten million nodes, half of them text: a text node costs the parser fewer allocations
      // than an element, which keeps the sanitizer run to half a minute.
      {"x<br> n times (2n nodes), max_nodes 1000000", text_and_breaks, 5000000, node_limit(1000000), {too_many}},
  };
  // The parse stops itself at the depth limit, so deep inputs cost the same at any length.
  for (uint64_t levels : {uint64_t(10000), uint64_t(100000), uint64_t(1000000)}) {
    cases.push_back({"div nested n deep", nested_divs, levels, few_errors(), {deep}});
    cases.push_back({"ul li nested n deep", nested_lists, levels, few_errors(), {deep}});
    cases.push_back({"b i a unclosed, n elements", unclosed_formatting, levels, few_errors(), {deep}});
  }
  // Pages for the main-content extractor, whose cases bear the prefix "extract:" (its suite
  // and its benchmark extract each of them). Their parse must pass: the extractor works on the
  // documents, not on the parse's limits.
  mox_parse_limits extract_deep = user_limits();
  extract_deep.max_depth = 1u << 20;
  cases.push_back({"extract: one paragraph of n sentences", one_huge_block, 100000, user_limits(), {ok}});
  cases.push_back({"extract: n tiny blocks with links and class words", tiny_blocks, 100000, user_limits(), {ok}});
  cases.push_back({"extract: div nested n deep, a sentence at each level", deep_sentences, 10000, extract_deep, {ok}});
  cases.push_back(
      {"extract: an articleBody of n words, the same words in the page", json_ld_body, 100000, user_limits(), {ok}});
  return cases;
}

bool pathological_status_allowed(const pathological_case& test, unsigned status) {
  for (unsigned allowed : test.allowed_statuses)
    if (status == allowed) return true;
  return false;
}

pathological_outcome run_pathological(const pathological_case& test, uint64_t size) {
  pathological_outcome outcome{};
  std::string input = test.build(size);
  outcome.input_bytes = input.size();
  mox_doc* doc = mox_doc_new();
  if (!doc) {
    outcome.fault = "no memory for a document";
    return outcome;
  }
  mox_parse_result result{};
  auto start = std::chrono::steady_clock::now();
  outcome.status = mox_gumbo_parse(input.data(), input.size(), &test.limits, doc, &result);
  outcome.seconds = seconds_since(start);
  outcome.value = result.value;
  outcome.fault = check_parse_outcome(test.limits, input.size(), outcome.status, result, doc);
  mox_doc_free(doc);
  return outcome;
}
