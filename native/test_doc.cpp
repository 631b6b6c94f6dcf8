// The document's own suites: every html5lib input and corpus page parsed and held to the rules
// in parse_outcome.h, allocation-failure sweeps, the invariant checker against deliberate
// damage, each limit at and just below what a sample needs, the ledger, fragment context names
// and the pathological inputs.
#include "doc/doc.h"
#include "support/parse_outcome.h"
#include "support/pathological.h"
#include "test_suite.h"
#include "support/tree_test_files.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- parsing helpers ----

struct parse_run {
  unsigned status;
  mox_parse_result result;
  std::string fault_text;  // empty when the outcome is sound; owned, so two runs keep their own
  // Measured on the document of a successful parse, for the limit-edge cases.
  uint32_t n_nodes;
  uint64_t n_problems;
  int32_t problems_truncated;
  uint32_t max_element_depth;
  // The max_depth the parse needs: in a fragment the parser's stack of open elements also
  // holds the fragment's root, and the parser stops on its stack, so one more than the depth.
  uint32_t depth_need;
};

uint32_t deepest_element(const mox_doc* doc) {
  std::vector<uint32_t> depth(doc->n_nodes, 0);
  uint32_t deepest = 0;
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    depth[id] = depth[doc->nodes[id].parent] + (doc->nodes[id].kind == MOX_KIND_ELEMENT ? 1 : 0);
    deepest = std::max(deepest, depth[id]);
  }
  return deepest;
}

parse_run parse_and_check(const std::string& input, const mox_parse_limits& limits) {
  parse_run run{};
  mox_doc* doc = mox_doc_new();
  if (!doc) {
    run.fault_text = "no memory for a document";
    return run;
  }
  run.status = mox_gumbo_parse(input.data(), input.size(), &limits, doc, &run.result);
  const char* fault = check_parse_outcome(limits, input.size(), run.status, run.result, doc);
  if (fault) run.fault_text = fault;
  if (run.status == MOX_STATUS_OK && !fault) {
    run.n_nodes = doc->n_nodes;
    run.n_problems = doc->n_problems;
    run.problems_truncated = doc->problems_truncated;
    run.max_element_depth = deepest_element(doc);
    run.depth_need = run.max_element_depth + (mox_is_fragment_parse(&limits) ? 1 : 0);
  }
  mox_doc_free(doc);
  return run;
}

const char* fault_of(const parse_run& run) { return run.fault_text.empty() ? nullptr : run.fault_text.c_str(); }

thread_local char message[512];

const char* status_fault(const char* what, unsigned status, uint64_t value) {
  std::snprintf(message, sizeof message, "%s: status %u value %llu", what, status,
                static_cast<unsigned long long>(value));
  return message;
}

// ---- html5lib tree-construction inputs ----

// Small enough that most inputs meet one of them, so each limit's stop runs on real markup.
mox_parse_limits small_limits() {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.max_nodes = 8;
  limits.max_depth = 4;
  limits.max_errors = 2;
  limits.max_memory_bytes = 4 << 10;
  return limits;
}

void run_html5lib(tally* totals, const std::string& html5lib_dir) {
  const char* suite = "html5lib";
  std::string directory = html5lib_dir + "/tree-construction";
  std::vector<std::string> files = html5lib_dat_files(directory);
  if (html5lib_dir.empty() || files.empty()) {
    std::printf("html5lib: skipped: no tree-construction/*.dat under '%s' (set MOX_SHARED_DIR)\n",
                html5lib_dir.c_str());
    return;
  }
  uint64_t cases = 0, skipped_script_on = 0;
  uint64_t small_statuses[16] = {};
  for (const std::string& path : files) {
    std::vector<html5lib_case> file_cases;
    std::string error;
    std::string file_name = path.substr(path.rfind('/') + 1);
    if (!read_html5lib_dat(path, &file_cases, &error)) {
      record(totals, suite, file_name, error.c_str());
      continue;
    }
    for (const html5lib_case& test : file_cases) {
      // The installed parser has no scripting flag: it always parses as if scripting were off.
      if (test.scripting == scripting_flag::on) {
        skipped_script_on++;
        continue;
      }
      cases++;
      std::string name = file_name + ":" + std::to_string(test.line);
      mox_parse_limits limits = unlimited_parse_limits();
      if (test.is_fragment && !set_fragment_context(test.context, &limits)) {
        record(totals, suite, name, "the fragment context names no tag");
        continue;
      }
      parse_run full = parse_and_check(test.input, limits);
      const char* fault = fault_of(full);
      if (!fault && full.status != MOX_STATUS_OK)
        fault = status_fault("a parse without limits failed", full.status, full.result.value);
      record(totals, suite, name + " without limits", fault);

      mox_parse_limits small = small_limits();
      small.fragment_context = limits.fragment_context;
      small.fragment_namespace = limits.fragment_namespace;
      parse_run limited = parse_and_check(test.input, small);
      fault = fault_of(limited);
      const bool allowed = limited.status == MOX_STATUS_OK || limited.status == MOX_STATUS_NO_MEMORY ||
                           limited.status == MOX_STATUS_TOO_DEEP || limited.status == MOX_STATUS_TOO_MANY_NODES;
      if (!fault && !allowed)
        fault = status_fault("small limits ended in a status no limit gives", limited.status, limited.result.value);
      small_statuses[limited.status < 16 ? limited.status : 15]++;
      record(totals, suite, name + " with small limits", fault);
    }
  }
  std::printf(
      "html5lib: %llu inputs from %zu files, %llu #script-on cases skipped; under small limits "
      "%llu ended ok, %llu out of memory, %llu too deep, %llu with too many nodes\n",
      static_cast<unsigned long long>(cases), files.size(), static_cast<unsigned long long>(skipped_script_on),
      static_cast<unsigned long long>(small_statuses[0]), static_cast<unsigned long long>(small_statuses[2]),
      static_cast<unsigned long long>(small_statuses[3]), static_cast<unsigned long long>(small_statuses[4]));
}

// ---- the benchmark corpus ----

// Real pages (the benchmark's sample of Debian's documentation), every one parsed whole and
// checked. The corpus is built by bench/corpus.sh; without it the suite says so and skips.

void run_corpus(tally* totals, const std::string& corpus_dir) {
  const char* suite = "corpus";
  std::vector<std::string> paths;
  if (!corpus_dir.empty() && is_directory(corpus_dir)) collect_files(corpus_dir, &paths);
  if (paths.empty()) {
    std::printf("corpus: skipped: no pages under '%s' (bash bench/corpus.sh builds them)\n", corpus_dir.c_str());
    return;
  }
  uint64_t bytes = 0;
  for (const std::string& path : paths) {
    std::string page;
    if (!read_whole_file(path, &page)) {
      record(totals, suite, path, "unreadable");
      continue;
    }
    bytes += page.size();
    parse_run run = parse_and_check(page, unlimited_parse_limits());
    const char* fault = fault_of(run);
    if (!fault && run.status != MOX_STATUS_OK) fault = status_fault("the parse failed", run.status, run.result.value);
    record(totals, suite, path.substr(corpus_dir.size() + 1), fault);
  }
  std::printf("corpus: %zu pages, %.1f MB\n", paths.size(), double(bytes) / 1e6);
}

// ---- shared inputs for the sweeps ----

struct sample_input {
  const char* name;
  std::string html;
  const char* fragment_context;  // null for a document
};

// Between them they reach every kind of node and attribute namespace, templates, tables,
// foreign content, the adoption agency, kept and dropped problems and the fragment path.
std::vector<sample_input> sample_inputs() {
  using namespace std::string_literals;
  return {
      {"document", "<!DOCTYPE html><title>t</title><p class=x id=y>hi<!--c--><b><i>x</b>y</i>", nullptr},
      {"doctype with identifiers",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p>q", nullptr},
      {"foreign content",
       "<svg viewBox='0 0 1 1'><foreignObject><p>x</p></foreignObject><clipPath xlink:href=a xml:lang=en/></svg>"
       "<math><mi>x</mi><annotation-xml encoding=text/html><div>y</div></annotation-xml></math>",
       nullptr},
      {"template and table",
       "<template><tr><td>a</template><table><caption>c<tr><td>1<td>2<tr><th>3</table><x-widget data-A=1>", nullptr},
      {"errors", "<p><a href=1><p>x</a>&#0;&notit; &#x110000;<td></tr><</p><?pi?>\0</x\xff"s, nullptr},
      {"empty", "", nullptr},
      {"fragment in td", "a<td>b<tr>c</table><svg><desc>d</desc></svg>", "td"},
      {"fragment in svg", "<circle r=1/><foreignObject><b>x", "svg svg"},
  };
}

mox_parse_limits sample_limits(const sample_input& sample) {
  mox_parse_limits limits = unlimited_parse_limits();
  if (sample.fragment_context) set_fragment_context(sample.fragment_context, &limits);
  return limits;
}

// ---- allocation failures ----

// Every allocation a successful parse makes is failed in turn: each must end in status 2 with
// value 0 and leave nothing behind, and a normal parse afterwards still succeeds.
std::string sweep_allocation_failures(const sample_input& sample) {
  const std::string& html = sample.html;
  mox_parse_limits limits = sample_limits(sample);
  parse_run clean = parse_and_check(html, limits);
  if (fault_of(clean)) return "the clean parse: " + clean.fault_text;
  if (clean.status != MOX_STATUS_OK) return status_fault("the clean parse failed", clean.status, clean.result.value);

  const uint64_t allocations = clean.result.allocations;
  for (uint64_t k = 1; k <= allocations; k++) {
    mox_parse_limits failing = limits;
    failing.fail_alloc_at = k;
    parse_run run = parse_and_check(html, failing);
    const std::string which = "allocation " + std::to_string(k) + " of " + std::to_string(allocations) + " failed: ";
    if (fault_of(run)) return which + run.fault_text;
    if (run.status != MOX_STATUS_NO_MEMORY || run.result.value != 0)
      return which + status_fault("not status 2 with value 0", run.status, run.result.value);
  }

  // One past the last allocation never fires; the parse is as if no failure had been asked.
  mox_parse_limits beyond = limits;
  beyond.fail_alloc_at = allocations + 1;
  parse_run past = parse_and_check(html, beyond);
  if (fault_of(past)) return "failing past the last allocation: " + past.fault_text;
  if (past.status != MOX_STATUS_OK)
    return status_fault("failing past the last allocation", past.status, past.result.value);

  parse_run again = parse_and_check(html, limits);
  if (fault_of(again)) return "the parse after the sweep: " + again.fault_text;
  if (again.status != MOX_STATUS_OK || again.result.allocations != allocations)
    return status_fault("the parse after the sweep differs (status, allocations)", again.status,
                        again.result.allocations);
  return "";
}

void run_allocation_failures(tally* totals) {
  for (const sample_input& sample : sample_inputs()) {
    std::string fault = sweep_allocation_failures(sample);
    record(totals, "allocation-failures", sample.name, fault.empty() ? nullptr : fault.c_str());
  }
}

// ---- the invariant checker ----

// The checker is what every other suite leans on, so it must see each kind of damage, and
// must do so without reading outside the tables (the sanitizers watch). Each corruption is
// made on a freshly parsed document whose ids are found by what they are, not by number.
struct doc_landmarks {
  int32_t text;          // the first text node
  int32_t with_attrs;    // the first element with attributes
  int32_t two_children;  // the first node with at least two children
};

doc_landmarks find_landmarks(const mox_doc* doc) {
  doc_landmarks found = {-1, -1, -1};
  for (int32_t id = 0; id < int32_t(doc->n_nodes); id++) {
    const mox_node* node = &doc->nodes[id];
    if (found.text < 0 && node->kind == MOX_KIND_TEXT) found.text = id;
    if (found.with_attrs < 0 && node->attr_count > 0) found.with_attrs = id;
    if (found.two_children < 0 && node->first_child != -1 && node->first_child != node->last_child)
      found.two_children = id;
  }
  return found;
}

struct corruption {
  const char* name;
  void (*damage)(mox_doc* doc, const doc_landmarks& at);
};

const corruption corruptions[] = {
    {"parent not below the node", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].parent = at.text; }},
    {"parent far out of range", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].parent = INT32_MAX; }},
    {"next sibling far out of range",
     [](mox_doc* d, const doc_landmarks& at) {
       d->nodes[d->nodes[at.two_children].last_child].next_sibling = int32_t(d->n_nodes) + 1000;
     }},
    {"previous sibling dropped",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[d->nodes[at.two_children].last_child].prev_sibling = -1; }},
    {"last child disagrees",
     [](mox_doc* d, const doc_landmarks& at) {
       d->nodes[at.two_children].last_child = d->nodes[at.two_children].first_child;
     }},
    {"first child skips one",
     [](mox_doc* d, const doc_landmarks& at) {
       d->nodes[at.two_children].first_child = d->nodes[at.two_children].last_child;
     }},
    {"node 0 stops short", [](mox_doc* d, const doc_landmarks&) { d->nodes[0].subtree_end -= 1; }},
    {"subtree end past the table",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].subtree_end = INT32_MAX; }},
    {"kind out of range", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].kind = 9; }},
    {"namespace on text", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].ns = MOX_NS_SVG; }},
    {"template flag on another element",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.with_attrs].flags = MOX_NODE_TEMPLATE; }},
    {"unknown flag", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].flags = 0x8000; }},
    {"text offset past the arena",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].text = uint32_t(d->arena_len); }},
    {"name on a text node", [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.text].name = 1; }},
    {"attribute value past the arena",
     [](mox_doc* d, const doc_landmarks& at) { d->attrs[d->nodes[at.with_attrs].attr_first].value = UINT32_MAX; }},
    {"attribute namespace out of range",
     [](mox_doc* d, const doc_landmarks& at) { d->attrs[d->nodes[at.with_attrs].attr_first].ns = 7; }},
    {"attribute range past the table",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.with_attrs].attr_count = UINT32_MAX; }},
    {"attribute ranges with a gap",
     [](mox_doc* d, const doc_landmarks& at) { d->nodes[at.with_attrs].attr_first += 1; }},
    {"arena without its final NUL", [](mox_doc* d, const doc_landmarks&) { d->arena[d->arena_len - 1] = 'x'; }},
    {"root elsewhere", [](mox_doc* d, const doc_landmarks& at) { d->root = at.text; }},
    {"doctype identifier past the arena",
     [](mox_doc* d, const doc_landmarks&) { d->doctype_public = uint32_t(d->arena_len) + 5; }},
    {"context name on a document", [](mox_doc* d, const doc_landmarks&) { d->context_name[0] = 'p'; }},
    {"problem code out of range", [](mox_doc* d, const doc_landmarks&) { d->problems[0].code = MOX_PROBLEM_CODES; }},
    {"frozen_bytes off by one", [](mox_doc* d, const doc_landmarks&) { d->frozen_bytes += 1; }},
};

const char* check_damaged(const void* context) {
  const corruption* damage = static_cast<const corruption*>(context);
  const std::string html =
      "<!DOCTYPE html><title>t</title><p class=x id=y>hi<b>!</b><!--c--><template>x</template></p></q>";
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  mox_parse_limits limits = unlimited_parse_limits();
  unsigned status = doc ? mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result) : MOX_STATUS_NO_MEMORY;
  const char* fault = nullptr;
  if (status != MOX_STATUS_OK || mox_doc_check(doc) != nullptr || doc->n_problems == 0) {
    fault = "the sample does not parse into a sound document with problems";
  } else {
    doc_landmarks at = find_landmarks(doc);
    if (at.text < 0 || at.with_attrs < 0 || at.two_children < 0) {
      fault = "the sample lacks a landmark";
    } else {
      damage->damage(doc, at);
      if (!mox_doc_check(doc)) fault = "the checker accepted the damaged document";
    }
  }
  mox_doc_free(doc);
  return fault;
}

void run_checker(tally* totals) {
  const char* suite = "checker";
  record(totals, suite, "a null document", mox_doc_check(nullptr) ? nullptr : "accepted");
  for (const corruption& damage : corruptions) record(totals, suite, damage.name, run_isolated(check_damaged, &damage));
}

// ---- limit edges ----

// Each limit set to exactly what a sample needs lets the parse through; one less stops it
// with that limit's status and value.
struct limit_edge {
  const char* limit;
  unsigned status;
  // Sets the limit to the given amount over (1) or just at (0) the sample's need.
  void (*set)(mox_parse_limits* limits, const parse_run& need, uint64_t input_bytes, int under);
  uint64_t (*expected_value)(const parse_run& need, uint64_t input_bytes);
};

const limit_edge limit_edges[] = {
    {"max_input_bytes", MOX_STATUS_INPUT_TOO_LONG,
     [](mox_parse_limits* l, const parse_run&, uint64_t bytes, int under) { l->max_input_bytes = bytes - under; },
     [](const parse_run&, uint64_t bytes) { return bytes; }},
    {"max_nodes", MOX_STATUS_TOO_MANY_NODES,
     [](mox_parse_limits* l, const parse_run& need, uint64_t, int under) { l->max_nodes = need.n_nodes - under; },
     [](const parse_run& need, uint64_t) { return uint64_t(need.n_nodes); }},
    {"max_depth", MOX_STATUS_TOO_DEEP,
     [](mox_parse_limits* l, const parse_run& need, uint64_t, int under) { l->max_depth = need.depth_need - under; },
     [](const parse_run& need, uint64_t) { return uint64_t(need.depth_need); }},
    {"max_memory_bytes", MOX_STATUS_NO_MEMORY,
     [](mox_parse_limits* l, const parse_run& need, uint64_t, int under) {
       l->max_memory_bytes = need.result.peak_bytes - under;
     },
     nullptr},  // the value is the bytes that would have been live, which depends on the step
};

void run_limit_edges(tally* totals) {
  const char* suite = "limit-edges";
  for (const sample_input& sample : sample_inputs()) {
    const std::string& html = sample.html;
    mox_parse_limits limits = sample_limits(sample);
    parse_run need = parse_and_check(html, limits);
    if (fault_of(need) || need.status != MOX_STATUS_OK) {
      record(totals, suite, sample.name,
             fault_of(need) ? fault_of(need) : status_fault("the unlimited parse failed", need.status, 0));
      continue;
    }
    for (const limit_edge& edge : limit_edges) {
      std::string name = std::string(sample.name) + ", " + edge.limit;
      // An empty input needs no bytes and a document without elements no depth: nothing to undercut.
      if ((edge.status == MOX_STATUS_INPUT_TOO_LONG && html.empty()) ||
          (edge.status == MOX_STATUS_TOO_DEEP && need.max_element_depth == 0))
        continue;
      mox_parse_limits at = limits, under = limits;
      edge.set(&at, need, html.size(), 0);
      edge.set(&under, need, html.size(), 1);
      parse_run fits = parse_and_check(html, at);
      parse_run stops = parse_and_check(html, under);
      const char* fault = fault_of(fits) ? fault_of(fits) : fault_of(stops);
      if (!fault && fits.status != MOX_STATUS_OK) fault = status_fault("at the limit", fits.status, fits.result.value);
      if (!fault && stops.status != edge.status)
        fault = status_fault("one under the limit", stops.status, stops.result.value);
      if (!fault && edge.expected_value && stops.result.value != edge.expected_value(need, html.size()))
        fault = status_fault("one under the limit, the value differs", stops.status, stops.result.value);
      record(totals, suite, name, fault);
    }

    // Problems: a limit at the count keeps all and is not truncated; one less drops the last.
    if (need.n_problems > 0) {
      mox_parse_limits at = limits, under = limits;
      at.max_errors = int32_t(need.n_problems);
      under.max_errors = int32_t(need.n_problems - 1);
      parse_run all = parse_and_check(html, at);
      parse_run fewer = parse_and_check(html, under);
      const char* fault = fault_of(all) ? fault_of(all) : fault_of(fewer);
      if (!fault && (all.status != MOX_STATUS_OK || all.n_problems != need.n_problems || all.problems_truncated))
        fault = status_fault("max_errors at the count", all.status, all.n_problems);
      if (!fault &&
          (fewer.status != MOX_STATUS_OK || fewer.n_problems != need.n_problems - 1 || !fewer.problems_truncated))
        fault = status_fault("max_errors one under the count", fewer.status, fewer.n_problems);
      record(totals, suite, std::string(sample.name) + ", max_errors", fault);
    }
  }
}

// ---- the ledger ----

// Each case drives a ledger directly (its jump target unarmed, so a failing allocation answers
// null instead of leaving) and returns a fault or null.
struct ledger_case {
  const char* name;
  const char* (*run)(mox_ledger* ledger);
};

// Half the blocks small (from the pool), half large (from the heap, enough of them to grow
// the block table past its first 256 entries).
size_t mixed_block_size(size_t i) { return i % 2 ? i % 64 + 1 : MOX_LEDGER_POOLED_MAX + i; }

const char* ledger_releases_in_any_order(mox_ledger* ledger) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < 1000; i++) blocks.push_back(mox_ledger_alloc(ledger, mixed_block_size(i)));
  if (ledger->n_blocks != 1000 || ledger->n_large != 500 || ledger->cap_blocks < 500) return "blocks not all listed";
  uint64_t expected_live = 0;
  for (size_t i = 0; i < 1000; i++) expected_live += mixed_block_size(i) + MOX_LEDGER_HEADER_BYTES;
  if (ledger->live_bytes != expected_live || ledger->peak_bytes != expected_live) return "live or peak bytes wrong";
  // Release from both ends and the middle, so the swapped-in entries' indexes are used too.
  for (size_t step = 0; step < 1000; step++) {
    size_t i = step % 3 == 0 ? step / 3 : step % 3 == 1 ? 999 - step / 3 : 500 + (step / 3) % 100;
    if (!blocks[i]) continue;
    mox_ledger_free(ledger, blocks[i]);
    blocks[i] = nullptr;
  }
  for (void* block : blocks)
    if (block) mox_ledger_free(ledger, block);
  if (ledger->bad_free) return "a block the ledger gave out was taken for a foreign one";
  if (ledger->n_blocks != 0 || ledger->live_bytes != 0) return "blocks left after releasing all";
  if (ledger->peak_bytes != expected_live) return "peak changed by releases";
  return nullptr;
}

const char* ledger_refuses_foreign_blocks(mox_ledger* ledger) {
  void* own = mox_ledger_alloc(ledger, 8);
  mox_ledger_alloc(ledger, MOX_LEDGER_POOLED_MAX);
  // Foreign blocks with a readable header: one naming an index past the table, one naming a
  // slot that holds another block, one with a small block's mark but not its stamp.
  uint64_t foreign[3][4] = {{8, 1000, 0, 0}, {8, 0, 0, 0}, {8, uint64_t(1) << 63, 0, 0}};
  for (auto& block : foreign) {
    uint64_t live = ledger->live_bytes;
    mox_ledger_free(ledger, &block[2]);
    if (!ledger->bad_free) return "a foreign block was not noticed";
    if (ledger->live_bytes != live || ledger->n_blocks != 2) return "a foreign release changed the ledger";
    ledger->bad_free = 0;
  }
  mox_ledger_free(ledger, own);
  mox_ledger_free(ledger, nullptr);
  if (ledger->bad_free || ledger->n_blocks != 1) return "own or null release misread";
  mox_ledger_free(ledger, own);
  if (!ledger->bad_free || ledger->n_blocks != 1) return "a block released twice was not noticed";
  ledger->bad_free = 0;
  // A small block of another ledger sits in a chunk like this ledger's own.
  mox_ledger* other = mox_ledger_new(UINT64_MAX, 0);
  if (!other) return "no second ledger";
  void* theirs = mox_ledger_alloc(other, 8);
  mox_ledger_free(ledger, theirs);
  const bool noticed = ledger->bad_free && ledger->n_blocks == 1;
  mox_ledger_free_all(other);
  return noticed ? nullptr : "a block of another ledger was taken for this one's";
}

// A released small block is handed out again for a request of its class, and the figures
// count the requested sizes whatever the class.
const char* ledger_reuses_small_blocks(mox_ledger* ledger) {
  void* first = mox_ledger_alloc(ledger, 20);
  mox_ledger_free(ledger, first);
  void* again = mox_ledger_alloc(ledger, 24);  // 20 and 24 fall in one class of 8 bytes
  if (again != first) return "a released block of the same class was not reused";
  if (ledger->live_bytes != 24 + MOX_LEDGER_HEADER_BYTES || ledger->peak_bytes != 24 + MOX_LEDGER_HEADER_BYTES)
    return "live or peak bytes do not count the requested sizes";
  // Enough small blocks to fill several chunks; all of them writable to the last byte.
  std::vector<unsigned char*> blocks;
  for (size_t i = 0; i < 20000; i++) {
    size_t size = i % (MOX_LEDGER_POOLED_MAX - MOX_LEDGER_HEADER_BYTES + 1);
    unsigned char* block = static_cast<unsigned char*>(mox_ledger_alloc(ledger, size));
    std::memset(block, int(i), size);
    blocks.push_back(block);
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    size_t size = i % (MOX_LEDGER_POOLED_MAX - MOX_LEDGER_HEADER_BYTES + 1);
    for (size_t k = 0; k < size; k++)
      if (blocks[i][k] != static_cast<unsigned char>(i)) return "blocks overlap";
  }
  if (ledger->held_bytes < ledger->live_bytes || ledger->peak_held_bytes < ledger->held_bytes)
    return "the heap holds less than the blocks handed out";
  return nullptr;
}

const char* ledger_enforces_the_budget(mox_ledger* ledger) {
  ledger->budget = 100;
  if (!mox_ledger_alloc(ledger, 50)) return "an allocation within the budget failed";
  if (mox_ledger_alloc(ledger, 40)) return "an allocation past the budget succeeded";
  if (ledger->status != MOX_STATUS_NO_MEMORY || ledger->needed_bytes != 66 + 56) return "wrong status or needed bytes";
  if (mox_ledger_alloc(ledger, SIZE_MAX)) return "an unrepresentable size succeeded";
  if (ledger->needed_bytes != UINT64_MAX) return "an unrepresentable size not reported as 2^64-1";
  if (ledger->alloc_count != 3 || ledger->n_blocks != 1) return "failed allocations changed the ledger";
  return nullptr;
}

const char* ledger_hook_fails_one_allocation(mox_ledger* ledger) {
  ledger->fail_at = 2;
  void* first = mox_ledger_alloc(ledger, 8);
  void* second = mox_ledger_alloc(ledger, 8);
  void* third = mox_ledger_alloc(ledger, 8);
  if (!first || second || !third) return "the hook did not fail exactly the second allocation";
  if (!mox_ledger_count(ledger) || ledger->alloc_count != 4) return "counting outside the parser disagrees";
  return nullptr;
}

void run_ledger_cases(tally* totals) {
  static const ledger_case cases[] = {
      {"releases in any order", ledger_releases_in_any_order},
      {"refuses foreign blocks", ledger_refuses_foreign_blocks},
      {"reuses small blocks", ledger_reuses_small_blocks},
      {"enforces the budget", ledger_enforces_the_budget},
      {"hook fails one allocation", ledger_hook_fails_one_allocation},
  };
  for (const ledger_case& test : cases) {
    mox_ledger* ledger = mox_ledger_new(UINT64_MAX, 0);
    const char* fault = ledger ? test.run(ledger) : "no ledger";
    mox_ledger_free_all(ledger);
    record(totals, "ledger", test.name, fault);
  }
}

// ---- fragment context names ----

// The context name is invisible from R until the serializer reads it, so it is checked here.
void run_context_names(tally* totals) {
  struct context_case {
    const char* context;
    int32_t ns;
    const char* expected;
  };
  static const context_case cases[] = {
      {"template", 0, "template"}, {"td", 0, "td"}, {"template", 1, ""}, {"mi", 2, ""}, {"x-widget", 0, ""},
  };
  for (const context_case& test : cases) {
    mox_parse_limits limits = unlimited_parse_limits();
    limits.max_depth = 512;
    limits.max_errors = 100;
    limits.keep_comments = 0;
    limits.fragment_context = mox_gumbo_tag_lookup(test.context, 1);
    limits.fragment_namespace = test.ns;
    mox_doc* doc = mox_doc_new();
    mox_parse_result result;
    unsigned status = mox_gumbo_parse("x", 1, &limits, doc, &result);
    const char* fault = nullptr;
    if (status != MOX_STATUS_OK)
      fault = "the fragment parse failed";
    else if (!doc->is_fragment || std::strcmp(doc->context_name, test.expected) != 0)
      fault = "wrong context name";
    mox_doc_free(doc);
    record(totals, "context-names", std::string(test.context) + " in namespace " + std::to_string(test.ns), fault);
  }
}

// ---- pathological inputs ----

void run_pathological_cases(tally* totals) {
  const char* suite = "pathological";
  for (const pathological_case& test : pathological_cases()) {
    pathological_outcome outcome = run_pathological(test, test.size);
    std::printf("pathological: %s, n=%llu (%llu bytes): status %u value %llu, %.2f s\n", test.name,
                static_cast<unsigned long long>(test.size), static_cast<unsigned long long>(outcome.input_bytes),
                outcome.status, static_cast<unsigned long long>(outcome.value), outcome.seconds);
    std::fflush(stdout);
    const char* fault = outcome.fault;
    if (!fault && !pathological_status_allowed(test, outcome.status))
      fault = status_fault("a status the case does not allow", outcome.status, outcome.value);
    record(totals, suite, test.name, fault);
  }
}

}  // namespace

static const bool registered =
    register_suite("html5lib",
                   [](tally* totals, const suite_paths& paths) { run_html5lib(totals, paths.html5lib_dir); }) &&
    register_suite("corpus", [](tally* totals, const suite_paths& paths) { run_corpus(totals, paths.corpus_dir); }) &&
    register_suite("checker", [](tally* totals, const suite_paths&) { run_checker(totals); }) &&
    register_suite("allocation-failures", [](tally* totals, const suite_paths&) { run_allocation_failures(totals); }) &&
    register_suite("limit-edges", [](tally* totals, const suite_paths&) { run_limit_edges(totals); }) &&
    register_suite("ledger", [](tally* totals, const suite_paths&) { run_ledger_cases(totals); }) &&
    register_suite("context-names", [](tally* totals, const suite_paths&) { run_context_names(totals); }) &&
    register_suite("pathological", [](tally* totals, const suite_paths&) { run_pathological_cases(totals); });
