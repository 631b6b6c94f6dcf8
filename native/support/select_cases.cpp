/*
 * Builds documents and selector texts that strain a selection's work budget, states how each run
 * should end, and runs one selection at a time. A caller takes a row of the table, calls its
 * builder with a size, picks the start ids with pathological_inputs and hands all of it to
 * run_selection; the document is the caller's to free. Whether its nodes come from the parser or
 * are written directly, a document is returned only after passing mox_doc_check. Runs share no
 * state, since arena and interrupt counter are local to the call.
 */
#include "support/select_cases.h"

#include "support/parse_outcome.h"
#include "select/selector.h"

#include <cstdlib>
#include <cstring>

std::string repeated(const std::string& unit, uint64_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (uint64_t i = 0; i < count; i++) text += unit;
  return text;
}

select_fixture parse_select_fixture(const std::string& html, const char* fragment_context) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_depth = 1u << 20;
  if (fragment_context) limits.fragment_context = mox_gumbo_tag_lookup(fragment_context, 0);
  mox_doc* doc = mox_doc_new();
  if (!doc) return {nullptr, "no memory for a document"};
  mox_parse_result result{};
  unsigned status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result);
  // The checker runs only on a successful parse. Either failure ends in fault, and the document is
  // freed here because the caller then gets null.
  const char* fault = status != MOX_STATUS_OK ? "the fixture did not parse" : mox_doc_check(doc);
  if (fault) {
    mox_doc_free(doc);
    return {nullptr, fault};
  }
  return {doc, nullptr};
}

namespace {

void count_interrupt(void* data) { ++*static_cast<uint64_t*>(data); }

select_fixture checked(mox_doc* doc) {
  if (!doc) return {nullptr, "no memory for a document"};
  if (const char* fault = mox_doc_check(doc)) {
    mox_doc_free(doc);
    return {nullptr, fault};
  }
  return {doc, nullptr};
}

// html > [top >] div > div > ... with depth divs.
mox_doc* chain_document(const char* top, uint64_t depth) {
  // Node 0 is the document and node 1 is html, hence the 2. Depth 3 without top gives n = 5, with
  // the divs at ids 2 to 4.
  const uint64_t n = 2 + (top ? 1 : 0) + depth;
  // Names are byte offsets into this arena: 0 is the empty string, 1 html, 6 div and 10 top. The
  // explicit length 10 keeps the embedded NULs, at which a plain C string would end. The last NUL
  // closes top, or stands alone at offset 10 without one.
  const std::string names = std::string("\0html\0div\0", 10) + (top ? top : "") + std::string(1, '\0');
  const uint32_t html_name = 1, div_name = 6, top_name = 10;
  mox_doc* doc = mox_doc_new();
  if (!doc) return nullptr;
  doc->nodes = static_cast<mox_node*>(std::calloc(n, sizeof(mox_node)));
  doc->arena = static_cast<char*>(std::malloc(names.size()));
  if (!doc->nodes || !doc->arena) {
    mox_doc_free(doc);
    return nullptr;
  }
  std::memcpy(doc->arena, names.data(), names.size());
  doc->arena_len = names.size();
  doc->n_nodes = uint32_t(n);
  doc->root = 1;
  // Must equal header, node table and arena exactly, as mox_doc_check rejects a total that is off
  // by one.
  doc->frozen_bytes = MOX_DOC_HEADER_BYTES + MOX_NODE_BYTES * n + names.size();
  // Each node is the only child of the one before it, so ids give every link: with n = 5, node 2
  // has parent 1, child 3 and no siblings. Each subtree runs to the last node, so subtree_end, an
  // inclusive id, is n - 1 throughout. Node 0 gets parent -1.
  for (uint32_t id = 0; id < n; id++) {
    mox_node* node = &doc->nodes[id];
    node->kind = id == 0 ? MOX_KIND_DOCUMENT : MOX_KIND_ELEMENT;
    node->name = id == 0 ? 0 : id == 1 ? html_name : (top && id == 2) ? top_name : div_name;
    node->parent = int32_t(id) - 1;
    node->first_child = node->last_child = id + 1 < n ? int32_t(id + 1) : -1;
    node->next_sibling = node->prev_sibling = -1;
    node->subtree_end = int32_t(n - 1);
  }
  return doc;
}

select_fixture siblings(uint64_t n) {
  return parse_select_fixture("<div>" + repeated("<b></b>", n) + "</div>", nullptr);
}
select_fixture siblings_after_a(uint64_t n) {
  return parse_select_fixture("<div><a></a>" + repeated("<b></b>", n) + "</div>", nullptr);
}
select_fixture chain(uint64_t n) { return checked(chain_document(nullptr, n)); }
select_fixture chain_under_x(uint64_t n) { return checked(chain_document("x", n)); }
// Three paragraphs whose titles are n bytes of "a", the second with a "b" at its end.
select_fixture long_titles(uint64_t n) {
  std::string value(n, 'a');
  return parse_select_fixture(
      "<p title='" + value + "'></p><p title='" + value + "b'></p><p title='" + value + "'></p>", nullptr);
}

}  // namespace

const mox_select_index* given_index(void* data) { return static_cast<const mox_select_index*>(data); }

selection run_selection(const mox_doc* doc, const std::string& text, int mode, const std::vector<int32_t>& ids,
                        uint64_t work_limit, const mox_select_index* index) {
  selection out{};
  test_arena arena;
  mox_select_request request = select_request(doc, text.data(), text.size(), mode, ids.data(), ids.size(), work_limit);
  request.interrupt = count_interrupt;
  request.interrupt_data = &out.interrupts;
  if (index) {
    request.index = given_index;
    request.index_data = const_cast<mox_select_index*>(index);
  }
  mox_select_answer answer;
  const unsigned status = mox_select_run(&request, test_arena_alloc, &arena, &answer);
  // MOX_SEL_UNKNOWN means the budget ran out, not that the selector is faulty, so it is reported
  // through aborted and compile_code stays MOX_SEL_OK.
  out.compile_code = status == MOX_SEL_UNKNOWN ? MOX_SEL_OK : status;
  out.aborted = status == MOX_SEL_UNKNOWN;
  out.work = answer.work;
  // The run's memory belongs to the local arena, so the values are copied out before it goes. With
  // no values, found stays empty.
  if (answer.count > 0) out.found.assign(answer.values, answer.values + answer.count);
  return out;
}

std::vector<pathological_selection> pathological_selections() {
  const int ALL = MOX_SELECT_ALL, FIRST = MOX_SELECT_FIRST, CLOSEST = MOX_SELECT_CLOSEST;
  const uint64_t BUDGET = 1000000;
  const uint64_t SIBLINGS = 100000, DEPTH = 10000, TITLE_BYTES = 3u << 20;
  // 128 compounds need 127 div ancestors above the matched div, so a chain of 300 divs has 300 -
  // 127 = 173 matches.
  const std::string compounds_128 = repeated("div ", 127) + "div";
  // An even number of negations cancels out, so this selects the same elements as a plain b.
  const std::string not_32 = repeated(":not(", 32) + "b" + repeated(")", 32);
  const std::string long_needle = repeated("a", 40) + "b";
  // :is() of 100 complex selectors: one a selection keeps, and one whose every selector climbs
  // every ancestor in vain.
  std::string is_100_kept = "b:is(", is_100_climbing = ":is(";
  // The loop adds 99 selectors and the lines after it the hundredth. No b in the siblings fixture
  // has a class, so in is_100_kept only the final "div > b" matches.
  for (int i = 0; i < 99; i++) {
    is_100_kept += "div > b.k" + std::to_string(i) + ", ";
    is_100_climbing += "x" + std::to_string(i) + " div, ";
  }
  is_100_kept += "div > b)";
  is_100_climbing += "x div)";
  const std::string long_needle_upper = repeated("A", 40) + "B";
  // Expected counts follow from the shape. In a chain of 10000 divs, "div:has(div:has(div))" needs
  // two divs below, leaving 9998; ":not(:has(x)):has(div div)" also matches html, giving 9999. A
  // CLOSEST row has one input, so it expects 1 or 0. Changing a builder or size constant means
  // working these out again.
  return {
      {"siblings after an a", siblings_after_a, SIBLINGS, "a ~ b", ALL, false, BUDGET, true, 0},
      {"siblings after an a", siblings_after_a, SIBLINGS, "a ~ b", FIRST, false, BUDGET, false, 1},
      {"siblings", siblings, SIBLINGS, "a ~ b", ALL, false, BUDGET, true, 0},
      {"siblings", siblings, SIBLINGS, "b:nth-of-type(2n)", ALL, false, BUDGET, false, SIBLINGS / 2},
      {"siblings", siblings, SIBLINGS, "b:nth-child(2n):last-child", ALL, false, BUDGET, false, 1},
      {"siblings", siblings, SIBLINGS, not_32, ALL, false, 4 * BUDGET, false, SIBLINGS},
      {"siblings", siblings, SIBLINGS, "b:has(~ x)", ALL, false, BUDGET, false, 0},
      {"siblings", siblings, SIBLINGS, "b:has(~ b)", ALL, false, BUDGET, false, SIBLINGS - 1},
      {"siblings", siblings, SIBLINGS, "b:has(~ b)", CLOSEST, true, BUDGET, false, 0},
      {"siblings", siblings, SIBLINGS, "b:nth-last-child(n of b)", ALL, false, BUDGET, false, SIBLINGS},
      {"siblings", siblings, SIBLINGS, "b:nth-last-child(2 of :not(x))", ALL, false, BUDGET, false, 1},
      {"siblings", siblings, SIBLINGS, "b:nth-last-of-type(2n+1):not(:first-of-type)", ALL, false, BUDGET, false,
       SIBLINGS / 2},
      {"siblings", siblings, 10000, is_100_kept, ALL, false, 4 * BUDGET, false, 10000},
      {"chain depth", chain, DEPTH, "x div", ALL, false, BUDGET, false, 0},
      {"chain depth", chain, DEPTH, "div:has(div:has(x))", ALL, false, BUDGET, false, 0},
      {"chain depth", chain, DEPTH, "div:has(div:has(div))", ALL, false, BUDGET, false, DEPTH - 2},
      {"chain depth", chain, DEPTH, "div:has(div:has(div))", CLOSEST, true, BUDGET, false, 1},
      {"chain depth", chain, DEPTH, ":not(:has(x)):has(div div)", ALL, false, BUDGET, false, DEPTH - 1},
      {"chain depth", chain, DEPTH, is_100_climbing, ALL, false, BUDGET, true, 0},
      {"chain depth", chain, DEPTH, "x div", CLOSEST, true, BUDGET, true, 0},
      {"chain depth", chain, DEPTH, "div", CLOSEST, true, BUDGET, false, 1},
      {"chain depth", chain, DEPTH, compounds_128, ALL, false, 4 * BUDGET, false, DEPTH - 127},
      {"chain depth", chain, 300, compounds_128, ALL, false, BUDGET, false, 300 - 127},
      {"chain depth under x", chain_under_x, DEPTH, "x div", CLOSEST, true, BUDGET, false, 1},
      {"chain depth under x", chain_under_x, DEPTH, "x > div", ALL, false, BUDGET, false, 1},
      {"title bytes", long_titles, TITLE_BYTES, "[title*=aaab]", ALL, false, BUDGET, false, 1},
      {"title bytes", long_titles, TITLE_BYTES, "[title*=AAAB i]", ALL, false, BUDGET, false, 1},
      {"title bytes", long_titles, TITLE_BYTES, "[title*=" + long_needle + "]", ALL, false, BUDGET, false, 1},
      {"title bytes", long_titles, TITLE_BYTES, "[title*=" + long_needle_upper + " i]", ALL, false, BUDGET, false, 1},
      {"title bytes", long_titles, TITLE_BYTES, "[title$=ab], [title~=a], [title|=a]", ALL, false, BUDGET, false, 1},
  };
}

std::vector<int32_t> pathological_inputs(const pathological_selection& test, const mox_doc* doc) {
  if (!test.from_deepest) return {0};
  // Ids are in document order, so the first element met going down is the last one; text and
  // comments after it are skipped. Testing before the decrement lets the unsigned id reach 0
  // without wrapping, and an empty table falls through to node 0.
  for (uint32_t id = doc->n_nodes; id-- > 0;)
    if (doc->nodes[id].kind == MOX_KIND_ELEMENT) return {int32_t(id)};
  return {0};
}
