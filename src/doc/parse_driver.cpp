// The parse driver: runs the parser under the limits with every allocation in the ledger.
#include "frozen_doc.h"
#include "gumbo_glue.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef MOX_GUMBO_VERSION
#define MOX_GUMBO_VERSION "unknown"
#endif

const int MOX_TAG_UNKNOWN = GUMBO_TAG_UNKNOWN;

bool mox_is_fragment_parse(const mox_parse_limits* limits) {
  return limits->fragment_context >= 0 && limits->fragment_context <= GUMBO_TAG_UNKNOWN;
}

// ---- the ledger ----

mox_ledger* mox_ledger_new(uint64_t budget, uint64_t fail_at) {
  mox_ledger* ledger = static_cast<mox_ledger*>(std::calloc(1, sizeof(mox_ledger)));
  if (!ledger) return nullptr;
  ledger->budget = budget;
  ledger->fail_at = fail_at;
  return ledger;
}

bool mox_ledger_count(mox_ledger* ledger) {
  ledger->alloc_count += 1;
  return !(ledger->fail_at != 0 && ledger->alloc_count == ledger->fail_at);
}

// Ends the parse with a status: straight back to the driver while the parser runs, else the
// caller gets null.
static void* ledger_stop(mox_ledger* ledger, unsigned status) {
  ledger->status = int32_t(status);
  if (ledger->jump) std::longjmp(*ledger->jump, 1);
  return nullptr;
}

static void* ledger_fail(mox_ledger* ledger) { return ledger_stop(ledger, MOX_STATUS_NO_MEMORY); }

// The size of a block the ledger handed out and still lists, or false for any other address.
static bool ledger_block_size(const mox_ledger* ledger, const void* address, uint64_t* size) {
  const unsigned char* block = static_cast<const unsigned char*>(address) - MOX_LEDGER_HEADER_BYTES;
  uint64_t header[2];
  std::memcpy(header, block, sizeof header);
  if (header[1] >= ledger->n_blocks || ledger->blocks[header[1]] != block) return false;
  *size = header[0];
  return true;
}

static bool ledger_grow_table(mox_ledger* ledger) {
  uint64_t cap = ledger->cap_blocks == 0 ? 256 : ledger->cap_blocks * 2;
  // Past 2^61 entries the table's byte size would not fit in 64 bits.
  if (cap < ledger->cap_blocks || cap >= (uint64_t(1) << 61)) return false;
  void* grown = std::realloc(ledger->blocks, size_t(cap * sizeof(unsigned char*)));
  if (!grown) return false;
  ledger->blocks = static_cast<unsigned char**>(grown);
  ledger->cap_blocks = cap;
  return true;
}

void* mox_ledger_alloc(mox_ledger* ledger, size_t size) {
  if (!mox_ledger_count(ledger)) return ledger_fail(ledger);
  uint64_t request = size;
  if (request > MOX_U64_MAX - MOX_LEDGER_HEADER_BYTES) {
    ledger->needed_bytes = MOX_U64_MAX;
    return ledger_fail(ledger);
  }
  uint64_t total = request + MOX_LEDGER_HEADER_BYTES;
  if (total > ledger->budget || ledger->budget - total < ledger->live_bytes) {
    uint64_t needed = ledger->live_bytes + total;
    ledger->needed_bytes = needed < total ? MOX_U64_MAX : needed;
    return ledger_fail(ledger);
  }
  if (ledger->n_blocks == ledger->cap_blocks && !ledger_grow_table(ledger)) return ledger_fail(ledger);
  if (total > SIZE_MAX) return ledger_fail(ledger);
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size_t(total)));
  if (!block) return ledger_fail(ledger);
  uint64_t header[2] = {request, ledger->n_blocks};
  std::memcpy(block, header, sizeof header);
  ledger->blocks[ledger->n_blocks++] = block;
  ledger->live_bytes += total;
  if (ledger->live_bytes > ledger->peak_bytes) ledger->peak_bytes = ledger->live_bytes;
  return block + MOX_LEDGER_HEADER_BYTES;
}

void mox_ledger_free(mox_ledger* ledger, void* address) {
  if (!address) return;
  unsigned char* block = static_cast<unsigned char*>(address) - MOX_LEDGER_HEADER_BYTES;
  uint64_t size;
  if (!ledger_block_size(ledger, address, &size)) {
    ledger->bad_free = 1;
    return;
  }
  uint64_t index;
  std::memcpy(&index, block + sizeof(uint64_t), sizeof index);
  ledger->live_bytes -= size + MOX_LEDGER_HEADER_BYTES;
  unsigned char* last = ledger->blocks[--ledger->n_blocks];
  if (last != block) {
    ledger->blocks[index] = last;
    std::memcpy(last + sizeof(uint64_t), &index, sizeof index);
  }
  std::free(block);
}

void mox_ledger_free_all(mox_ledger* ledger) {
  if (!ledger) return;
  for (uint64_t i = 0; i < ledger->n_blocks; i++) std::free(ledger->blocks[i]);
  std::free(ledger->blocks);
  std::free(ledger);
}

// ---- the watch over the parse ----

static uint64_t monotonic_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// A vector of the parser's state: its storage is a block of the ledger holding exactly its
// capacity, and its length is within that capacity. The blocks are compared by address, since
// what looks like a vector may hold any pointer.
static bool is_state_vector(const mox_ledger* ledger, const GumboVector* vector) {
  if (!vector->data || vector->capacity == 0 || vector->length > vector->capacity) return false;
  for (uint64_t i = 0; i < ledger->n_blocks; i++) {
    const unsigned char* block = ledger->blocks[i];
    if (static_cast<const void*>(block + MOX_LEDGER_HEADER_BYTES) != vector->data) continue;
    uint64_t size;
    std::memcpy(&size, block, sizeof size);
    return size == uint64_t(vector->capacity) * sizeof(void*);
  }
  return false;
}

// The parser's state among the blocks listed so far: the one whose head holds three vectors
// stored in blocks of their own. The parser makes it among its first dozen allocations, when
// the ledger lists only a handful of blocks, all zeroed (parser_alloc), so nothing unwritten
// is read.
static const mox_gumbo_parser_state_head* find_parser_state(const mox_ledger* ledger) {
  for (uint64_t i = 0; i < ledger->n_blocks; i++) {
    const unsigned char* block = ledger->blocks[i];
    uint64_t size;
    std::memcpy(&size, block, sizeof size);
    if (size < sizeof(mox_gumbo_parser_state_head)) continue;
    const mox_gumbo_parser_state_head* head =
        reinterpret_cast<const mox_gumbo_parser_state_head*>(block + MOX_LEDGER_HEADER_BYTES);
    if (is_state_vector(ledger, &head->open_elements) && is_state_vector(ledger, &head->active_formatting_elements) &&
        is_state_vector(ledger, &head->template_insertion_modes))
      return head;
  }
  return nullptr;
}

// The parser's state is looked for during this many of its first allocations.
constexpr uint32_t STATE_SEARCH_ALLOCATIONS = 64;

static void watch_parse(mox_ledger* ledger) {
  if (ledger->state_search_left > 0) {
    ledger->parser_state = find_parser_state(ledger);
    ledger->state_search_left = ledger->parser_state ? 0 : ledger->state_search_left - 1;
  }
  if (ledger->parser_state && ledger->depth_stop != 0 &&
      ledger->parser_state->open_elements.length > ledger->depth_stop)
    ledger_stop(ledger, MOX_STATUS_TOO_DEEP);
  if (--ledger->checks_countdown > 0) return;
  ledger->checks_countdown = MOX_PARSE_CHECK_EVERY;
  if (ledger->deadline_ns != 0 && monotonic_ns() >= ledger->deadline_ns) ledger_stop(ledger, MOX_STATUS_TIME_LIMIT);
  if (ledger->interrupted && ledger->interrupted(ledger->interrupt_data)) ledger_stop(ledger, MOX_STATUS_INTERRUPTED);
}

static void arm_watch(mox_ledger* ledger, const mox_parse_limits* limits) {
  ledger->state_search_left = STATE_SEARCH_ALLOCATIONS;
  ledger->depth_stop = limits->max_depth;
  ledger->checks_countdown = MOX_PARSE_CHECK_EVERY;
  ledger->interrupted = limits->interrupted;
  ledger->interrupt_data = limits->interrupt_data;
  if (limits->max_seconds > 0 && std::isfinite(limits->max_seconds)) {
    // Past about 584 years the deadline would not fit; such a limit is no limit.
    double ns = limits->max_seconds * 1e9;
    if (ns < 1.8e19) {
      uint64_t deadline = monotonic_ns() + uint64_t(ns);
      ledger->deadline_ns = deadline == 0 ? 1 : deadline;
    }
  }
}

// The parser's allocator. Node records come zeroed: the parser never writes the document
// node's quirks mode in a fragment parse, yet reads it when a table start tag arrives, so an
// unwritten field would make the tree depend on leftover heap bytes. While the parser's state
// is being looked for, every block comes zeroed.
static void* parser_alloc(void* userdata, size_t size) {
  mox_ledger* ledger = static_cast<mox_ledger*>(userdata);
  watch_parse(ledger);
  void* block = mox_ledger_alloc(ledger, size);
  if (block && (size == sizeof(GumboNode) || ledger->state_search_left > 0)) std::memset(block, 0, size);
  return block;
}

static void parser_free(void* userdata, void* address) {
  mox_ledger* ledger = static_cast<mox_ledger*>(userdata);
  if (address && address == ledger->parser_state) ledger->parser_state = nullptr;
  mox_ledger_free(ledger, address);
}

// ---- the driver ----

// Parses under a jump target. Kept apart from mox_gumbo_run so that no variable of the caller
// lives across the setjmp.
static const GumboOutput* parse_guarded(mox_ledger* ledger, const GumboOptions* options, const char* bytes,
                                        size_t length) {
  std::jmp_buf jump;
  if (setjmp(jump) != 0) {
    ledger->jump = nullptr;
    return nullptr;
  }
  ledger->jump = &jump;
  const GumboOutput* output = gumbo_parse_with_options(options, bytes, length);
  ledger->jump = nullptr;
  return output;
}

unsigned mox_gumbo_run(const char* bytes, size_t length, const mox_parse_limits* limits, mox_parse_callback callback,
                       void* data, mox_parse_result* result) {
  result->value = 0;
  result->allocations = 0;
  result->peak_bytes = 0;
  if (uint64_t(length) > limits->max_input_bytes) {
    result->value = length;
    return MOX_STATUS_INPUT_TOO_LONG;
  }
  mox_ledger* ledger = mox_ledger_new(limits->max_memory_bytes, limits->fail_alloc_at);
  if (!ledger) return MOX_STATUS_NO_MEMORY;
  arm_watch(ledger, limits);
  // A UTF-8 byte order mark is not part of the document, as in the standard's decoder.
  static const char byte_order_mark[] = "\xEF\xBB\xBF";
  if (length >= 3 && std::memcmp(bytes, byte_order_mark, 3) == 0) {
    bytes += 3;
    length -= 3;
    ledger->input_skipped = 3;
  }

  GumboOptions options = kGumboDefaultOptions;
  options.allocator = parser_alloc;
  options.deallocator = parser_free;
  options.userdata = ledger;
  // One error more than kept, so that freezing can tell that problems were dropped.
  options.max_errors = limits->max_errors == MOX_MAX_ERRORS_UNLIMITED ? -1 : limits->max_errors + 1;
  if (mox_is_fragment_parse(limits)) {
    options.fragment_context = static_cast<GumboTag>(limits->fragment_context);
    options.fragment_namespace = limits->fragment_namespace == 1   ? GUMBO_NAMESPACE_SVG
                                 : limits->fragment_namespace == 2 ? GUMBO_NAMESPACE_MATHML
                                                                   : GUMBO_NAMESPACE_HTML;
  }

  // An empty input still gets a valid pointer; the parser reads no byte of it.
  const GumboOutput* output = parse_guarded(ledger, &options, length ? bytes : "", length);
  unsigned status;
  result->peak_bytes = ledger->peak_bytes;
  if (!output) {
    status = unsigned(ledger->status);
    if (status == MOX_STATUS_NO_MEMORY)
      result->value = ledger->needed_bytes;
    else if (status == MOX_STATUS_TOO_DEEP)
      result->value = uint64_t(limits->max_depth) + 1;
  } else if (ledger->bad_free) {
    status = MOX_STATUS_BAD_FREE;
  } else {
    // Freezing may raise peak_bytes to its own estimate of the memory in use.
    status = callback(output, data, ledger, result);
  }
  result->allocations = ledger->alloc_count;
  mox_ledger_free_all(ledger);
  return status;
}

// ---- version, behaviours, self-tests, tag lookup ----

const char* mox_gumbo_version() { return MOX_GUMBO_VERSION; }

// Of the behaviours a patched parser would add, these hold here: the depth stop, made by the
// watch in the parser's allocator when it recognises the parser's state (the depth self-test
// says whether it does); the installed parser's debug tracing is compiled out and nothing here
// asks it to print; and parser_alloc hands out zeroed node records, so the document node
// starts with no doctype and in no-quirks mode. The selectedcontent copying does not exist in
// the installed parser.
int mox_gumbo_patches(const char* const** out) {
  static const char* const with_depth_stop[] = {"0001-max-tree-depth", "0002-no-stdio", "0006-document-quirks-init"};
  static const char* const without_depth_stop[] = {"0002-no-stdio", "0006-document-quirks-init"};
  if (mox_gumbo_depth_selftest()) {
    *out = with_depth_stop;
    return int(sizeof with_depth_stop / sizeof with_depth_stop[0]);
  }
  *out = without_depth_stop;
  return int(sizeof without_depth_stop / sizeof without_depth_stop[0]);
}

static mox_parse_limits selftest_limits() {
  mox_parse_limits limits{};
  limits.max_input_bytes = 1048576;
  limits.max_memory_bytes = 16777216;
  limits.max_depth = 512;
  limits.max_errors = 100;
  limits.max_nodes = 1000;
  limits.keep_comments = 1;
  limits.fragment_context = -1;
  limits.fragment_namespace = 0;
  limits.fail_alloc_at = 0;
  return limits;
}

static const GumboNode* element_child(const GumboNode* node, unsigned index) {
  if (!node || (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)) return nullptr;
  const GumboVector* children = &node->v.element.children;
  if (index >= children->length) return nullptr;
  const GumboNode* child = static_cast<const GumboNode*>(children->data[index]);
  return child->type == GUMBO_NODE_ELEMENT ? child : nullptr;
}

static unsigned selftest_check(const GumboOutput* output, void* data, mox_ledger*, mox_parse_result*) {
  const GumboNode* root = output->root;
  if (!root || root->type != GUMBO_NODE_ELEMENT || root->v.element.tag != GUMBO_TAG_HTML) return 0;
  if (!output->document->v.document.has_doctype) return 0;
  if (root->v.element.children.length != 2) return 0;
  const GumboNode* body = element_child(root, 1);
  if (!body || body->v.element.tag != GUMBO_TAG_BODY || body->v.element.children.length != 1) return 0;
  const GumboNode* p = element_child(body, 0);
  if (!p || p->v.element.tag != GUMBO_TAG_P) return 0;
  const GumboAttribute* cls = gumbo_get_attribute(&p->v.element.attributes, "class");
  if (!cls || std::strcmp(cls->value, "x") != 0) return 0;
  *static_cast<int*>(data) = 1;
  return 0;
}

int mox_gumbo_selftest() {
  static const char input[] = "<!DOCTYPE html><title>t</title><p class=x>hi";
  mox_parse_limits limits = selftest_limits();
  mox_parse_result result;
  int ok = 0;
  unsigned status = mox_gumbo_run(input, sizeof input - 1, &limits, selftest_check, &ok, &result);
  return status == MOX_STATUS_OK && ok ? 1 : 0;
}

static unsigned accept_tree(const GumboOutput*, void*, mox_ledger*, mox_parse_result*) { return MOX_STATUS_OK; }

// The parse itself must stop: the callback accepts any tree, so freezing's depth check, which
// would also answer status 3, plays no part.
int mox_gumbo_depth_selftest() {
  char input[64 * 5 + 1];
  for (int i = 0; i < 64; i++) std::memcpy(input + 5 * i, "<div>", 5);
  input[64 * 5] = '\0';
  mox_parse_limits limits = selftest_limits();
  mox_parse_result result;
  limits.max_depth = 16;
  unsigned shallow = mox_gumbo_run(input, 64 * 5, &limits, accept_tree, nullptr, &result);
  const uint64_t shallow_value = result.value;
  limits.max_depth = 512;
  unsigned deep = mox_gumbo_run(input, 64 * 5, &limits, accept_tree, nullptr, &result);
  return shallow == MOX_STATUS_TOO_DEEP && shallow_value == 17 && deep == MOX_STATUS_OK ? 1 : 0;
}

int mox_gumbo_tag_lookup(const char* name, int allow_unknown) {
  GumboTag tag = gumbo_tag_enum(name);
  if (tag >= GUMBO_TAG_LAST || tag < 0) return -1;
  if (tag == GUMBO_TAG_UNKNOWN && !allow_unknown) return -1;
  return int(tag);
}

unsigned mox_gumbo_parse(const char* bytes, size_t length, const mox_parse_limits* limits, mox_doc* doc,
                         mox_parse_result* result) {
  mox_freeze_data freeze = {limits, doc, uint64_t(length)};
  unsigned status = mox_gumbo_run(bytes, length, limits, mox_freeze, &freeze, result);
  if (status == MOX_STATUS_OK) doc->parse_peak_bytes = result->peak_bytes;
  return status;
}
