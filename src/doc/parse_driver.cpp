// The parse driver: runs the parser under the limits with every allocation in the ledger.
#include "doc.h"
#include "gumbo_glue.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Under AddressSanitizer, the unused and released parts of the ledger's chunks are poisoned.
#if defined(__SANITIZE_ADDRESS__)
#define MOX_POOL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MOX_POOL_SANITIZED 1
#endif
#endif
#ifdef MOX_POOL_SANITIZED
#include <sanitizer/asan_interface.h>
#define MOX_POOL_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define MOX_POOL_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define MOX_POOL_POISON(address, bytes) ((void)(address), (void)(bytes))
#define MOX_POOL_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

#ifndef MOX_GUMBO_VERSION
#define MOX_GUMBO_VERSION "unknown"
#endif

const int MOX_TAG_UNKNOWN = GUMBO_TAG_UNKNOWN;

bool mox_is_fragment_parse(const mox_parse_limits* limits) {
  return limits->fragment_context >= 0 && limits->fragment_context <= GUMBO_TAG_UNKNOWN;
}

// ---- the ledger ----
//
// Small blocks (header included, up to MOX_LEDGER_POOLED_MAX bytes) are carved from chunks in
// size classes of MOX_LEDGER_CLASS_BYTES; a released one goes on its class's free list and is handed out
// again, so the parser's many short-lived buffers cost no trip to the heap, and the end of a
// parse releases a few chunks instead of every block. Larger blocks come from the heap, one
// each, and are listed in the block table. A small block's header holds its size and a stamp
// made of its address and the ledger's salt; a large block's holds its size and its index in
// the table. A released small block's header holds its free-list link and no stamp.

// The first chunk is small, so that a small parse holds little; each later one is a quarter
// larger, up to the largest size. A build may choose smaller chunks (the fuzz build does, so that chunk
// boundaries are met all the time).
#ifndef MOX_LEDGER_FIRST_CHUNK_BYTES
#define MOX_LEDGER_FIRST_CHUNK_BYTES 4096
#endif
#ifndef MOX_LEDGER_LAST_CHUNK_BYTES
#define MOX_LEDGER_LAST_CHUNK_BYTES (1 << 20)
#endif

constexpr uint64_t POOLED_BIT = uint64_t(1) << 63;
constexpr uint64_t CHUNK_LINK_BYTES = 16;  // a chunk starts with the address of the one before

static_assert(MOX_LEDGER_CLASSES * MOX_LEDGER_CLASS_BYTES == MOX_LEDGER_POOLED_MAX, "one class per step of block size");

static unsigned size_class(uint64_t total) { return unsigned((total - 1) / MOX_LEDGER_CLASS_BYTES); }
static_assert(MOX_LEDGER_FIRST_CHUNK_BYTES >= MOX_LEDGER_POOLED_MAX + CHUNK_LINK_BYTES,
              "a chunk holds the largest small block");

mox_ledger* mox_ledger_new(uint64_t budget, uint64_t fail_at) {
  mox_ledger* ledger = static_cast<mox_ledger*>(std::calloc(1, sizeof(mox_ledger)));
  if (!ledger) return nullptr;
  ledger->budget = budget;
  ledger->fail_at = fail_at;
  ledger->next_chunk_bytes = MOX_LEDGER_FIRST_CHUNK_BYTES;
  // Differs between ledgers, so a block of another parse does not pass as this one's.
  ledger->stamp_salt = (uint64_t(reinterpret_cast<uintptr_t>(ledger)) * 0x9E3779B97F4A7C15u) & ~POOLED_BIT;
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

static uint64_t pooled_stamp(const mox_ledger* ledger, const unsigned char* block) {
  return POOLED_BIT | ((uint64_t(reinterpret_cast<uintptr_t>(block)) >> 4) ^ ledger->stamp_salt);
}

static void write_header(unsigned char* block, uint64_t first, uint64_t second) {
  uint64_t header[2] = {first, second};
  std::memcpy(block, header, sizeof header);
}

static void read_header(const unsigned char* block, uint64_t header[2]) {
  std::memcpy(header, block, 2 * sizeof(uint64_t));
}

static void hold(mox_ledger* ledger, uint64_t bytes) {
  ledger->held_bytes += bytes;
  if (ledger->held_bytes > ledger->peak_held_bytes) ledger->peak_held_bytes = ledger->held_bytes;
}

static bool ledger_grow_table(mox_ledger* ledger) {
  uint64_t cap = mox_grown_capacity(ledger->cap_blocks, ledger->cap_blocks + 1, 256, sizeof(unsigned char*));
  if (cap == 0) return false;
  void* grown = std::realloc(ledger->blocks, size_t(cap * sizeof(unsigned char*)));
  if (!grown) return false;
  ledger->blocks = static_cast<unsigned char**>(grown);
  ledger->cap_blocks = cap;
  return true;
}

static bool ledger_new_chunk(mox_ledger* ledger) {
  uint64_t bytes = ledger->next_chunk_bytes;
  unsigned char* chunk = static_cast<unsigned char*>(std::malloc(size_t(bytes)));
  if (!chunk) return false;
  std::memcpy(chunk, &ledger->chunks, sizeof ledger->chunks);
  ledger->chunks = chunk;
  ledger->chunk_next = chunk + CHUNK_LINK_BYTES;
  ledger->chunk_end = chunk + bytes;
  MOX_POOL_POISON(ledger->chunk_next, size_t(bytes - CHUNK_LINK_BYTES));
  // Growing by a quarter keeps the unused end of the newest chunk within a fifth of what is held.
  if (bytes < MOX_LEDGER_LAST_CHUNK_BYTES) {
    uint64_t next = (bytes + bytes / 4) & ~uint64_t(15);
    ledger->next_chunk_bytes = next < MOX_LEDGER_LAST_CHUNK_BYTES ? next : MOX_LEDGER_LAST_CHUNK_BYTES;
  }
  hold(ledger, bytes);
  return true;
}

// A small block of the class: from its free list, else carved from the newest chunk.
static unsigned char* pooled_block(mox_ledger* ledger, unsigned cls) {
  const uint64_t block_bytes = uint64_t(cls + 1) * MOX_LEDGER_CLASS_BYTES;
  unsigned char* block = ledger->free_lists[cls];
  if (block) {
    uint64_t header[2];
    read_header(block, header);
    ledger->free_lists[cls] = reinterpret_cast<unsigned char*>(uintptr_t(header[0]));
    MOX_POOL_UNPOISON(block + MOX_LEDGER_HEADER_BYTES, size_t(block_bytes - MOX_LEDGER_HEADER_BYTES));
    return block;
  }
  if (uint64_t(ledger->chunk_end - ledger->chunk_next) < block_bytes && !ledger_new_chunk(ledger)) return nullptr;
  block = ledger->chunk_next;
  ledger->chunk_next += block_bytes;
  MOX_POOL_UNPOISON(block, size_t(block_bytes));
  return block;
}

static unsigned char* large_block(mox_ledger* ledger, uint64_t total) {
  if (ledger->n_large == ledger->cap_blocks && !ledger_grow_table(ledger)) return nullptr;
  if (total > SIZE_MAX) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(size_t(total)));
  if (!block) return nullptr;
  ledger->blocks[ledger->n_large++] = block;
  hold(ledger, total);
  return block;
}

// Inlined into the parser's allocator, which runs for every block of every parse.
__attribute__((always_inline)) static inline void* ledger_alloc(mox_ledger* ledger, size_t size) {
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
  unsigned char* block;
  if (total <= MOX_LEDGER_POOLED_MAX) {
    block = pooled_block(ledger, size_class(total));
    if (!block) return ledger_fail(ledger);
    write_header(block, request, pooled_stamp(ledger, block));
  } else {
    block = large_block(ledger, total);
    if (!block) return ledger_fail(ledger);
    write_header(block, request, ledger->n_large - 1);
  }
  ledger->n_blocks++;
  ledger->live_bytes += total;
  if (ledger->live_bytes > ledger->peak_bytes) ledger->peak_bytes = ledger->live_bytes;
  return block + MOX_LEDGER_HEADER_BYTES;
}

void* mox_ledger_alloc(mox_ledger* ledger, size_t size) { return ledger_alloc(ledger, size); }

// The size of a block the ledger handed out and still holds, or false for any other address
// whose 16 bytes in front can be read.
static bool ledger_block_size(const mox_ledger* ledger, const void* address, uint64_t* size) {
  const unsigned char* block = static_cast<const unsigned char*>(address) - MOX_LEDGER_HEADER_BYTES;
  uint64_t header[2];
  read_header(block, header);
  const bool owned = (header[1] & POOLED_BIT) ? header[1] == pooled_stamp(ledger, block)
                                              : header[1] < ledger->n_large && ledger->blocks[header[1]] == block;
  *size = header[0];
  return owned;
}

void mox_ledger_free(mox_ledger* ledger, void* address) {
  if (!address) return;
  unsigned char* block = static_cast<unsigned char*>(address) - MOX_LEDGER_HEADER_BYTES;
  uint64_t size;
  if (!ledger_block_size(ledger, address, &size)) {
    ledger->bad_free = 1;
    return;
  }
  const uint64_t total = size + MOX_LEDGER_HEADER_BYTES;
  ledger->live_bytes -= total;
  ledger->n_blocks--;
  if (total <= MOX_LEDGER_POOLED_MAX) {
    const unsigned cls = size_class(total);
    write_header(block, uint64_t(reinterpret_cast<uintptr_t>(ledger->free_lists[cls])), 0);
    ledger->free_lists[cls] = block;
    MOX_POOL_POISON(block + MOX_LEDGER_HEADER_BYTES,
                    size_t(uint64_t(cls + 1) * MOX_LEDGER_CLASS_BYTES - MOX_LEDGER_HEADER_BYTES));
    return;
  }
  uint64_t index;
  std::memcpy(&index, block + sizeof(uint64_t), sizeof index);
  unsigned char* last = ledger->blocks[--ledger->n_large];
  if (last != block) {
    ledger->blocks[index] = last;
    std::memcpy(last + sizeof(uint64_t), &index, sizeof index);
  }
  ledger->held_bytes -= total;
  std::free(block);
}

void mox_ledger_free_all(mox_ledger* ledger) {
  if (!ledger) return;
  for (uint64_t i = 0; i < ledger->n_large; i++) std::free(ledger->blocks[i]);
  std::free(ledger->blocks);
  while (ledger->chunks) {
    unsigned char* chunk = ledger->chunks;
    std::memcpy(&ledger->chunks, chunk, sizeof ledger->chunks);
    MOX_POOL_UNPOISON(chunk, size_t(CHUNK_LINK_BYTES));
    std::free(chunk);
  }
  std::free(ledger);
}

// ---- the watch over the parse ----

static uint64_t monotonic_ns() {
  auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

// A vector of the parser's state: its storage is one of the first blocks, still held, of
// exactly its capacity, and its length is within that capacity. The blocks are compared by
// address, since what looks like a vector may hold any pointer.
static bool is_state_vector(const mox_ledger* ledger, const GumboVector* vector) {
  if (!vector->data || vector->capacity == 0 || vector->length > vector->capacity) return false;
  for (uint32_t i = 0; i < ledger->n_early_blocks; i++) {
    uint64_t size;
    if (ledger->early_blocks[i] == vector->data)
      return ledger_block_size(ledger, vector->data, &size) && size == uint64_t(vector->capacity) * sizeof(void*);
  }
  return false;
}

// The parser's state among its first blocks: the one whose head holds three vectors stored in
// blocks of their own. The parser makes it among its first dozen allocations; all of them are
// small (kept in the pool, so their headers stay readable) and zeroed (parser_alloc), so
// nothing unwritten is read.
static const mox_gumbo_parser_state_head* find_parser_state(const mox_ledger* ledger) {
  for (uint32_t i = 0; i < ledger->n_early_blocks; i++) {
    const void* address = ledger->early_blocks[i];
    uint64_t size;
    if (!ledger_block_size(ledger, address, &size) || size < sizeof(mox_gumbo_parser_state_head)) continue;
    const mox_gumbo_parser_state_head* head = static_cast<const mox_gumbo_parser_state_head*>(address);
    if (is_state_vector(ledger, &head->open_elements) && is_state_vector(ledger, &head->active_formatting_elements) &&
        is_state_vector(ledger, &head->template_insertion_modes))
      return head;
  }
  return nullptr;
}

// The parser's state is looked for during this many of its first allocations.
constexpr uint32_t STATE_SEARCH_ALLOCATIONS = 64;

// What the watch reads as the depth until the parser's state is recognised.
static const unsigned int no_open_elements = 0;

// The parts of the watch that need not run on every allocation: the search for the parser's
// state (on each of the first allocations until found), then the clock and the interrupt
// check once per MOX_PARSE_CHECK_EVERY allocations.
__attribute__((noinline)) static void watch_rarely(mox_ledger* ledger) {
  if (ledger->state_search_left > 0) {
    ledger->parser_state = find_parser_state(ledger);
    ledger->state_search_left = ledger->parser_state ? 0 : ledger->state_search_left - 1;
    if (ledger->parser_state) ledger->open_depth = &ledger->parser_state->open_elements.length;
    if (ledger->state_search_left > 0) {
      ledger->checks_countdown = 1;
      return;
    }
  }
  ledger->checks_countdown = MOX_PARSE_CHECK_EVERY;
  if (ledger->deadline_ns != 0 && monotonic_ns() >= ledger->deadline_ns) ledger_stop(ledger, MOX_STATUS_TIME_LIMIT);
  if (ledger->interrupted && ledger->interrupted(ledger->interrupt_data)) ledger_stop(ledger, MOX_STATUS_INTERRUPTED);
}

// Blocks made while the parser's state is looked for are remembered and zeroed.
__attribute__((noinline)) static void remember_early_block(mox_ledger* ledger, void* block, size_t size) {
  if (size + MOX_LEDGER_HEADER_BYTES <= MOX_LEDGER_POOLED_MAX && ledger->n_early_blocks < MOX_LEDGER_EARLY_BLOCKS)
    ledger->early_blocks[ledger->n_early_blocks++] = block;
  std::memset(block, 0, size);
}

static void arm_watch(mox_ledger* ledger, const mox_parse_limits* limits) {
  ledger->state_search_left = STATE_SEARCH_ALLOCATIONS;
  ledger->open_depth = &no_open_elements;
  ledger->depth_stop = limits->max_depth == 0 ? UINT32_MAX : limits->max_depth;
  ledger->checks_countdown = 1;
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
// The jump target is armed while the parser runs, so a failure never returns here.
static void* parser_alloc(void* userdata, size_t size) {
  mox_ledger* ledger = static_cast<mox_ledger*>(userdata);
  if (--ledger->checks_countdown == 0) watch_rarely(ledger);
  if (*ledger->open_depth > ledger->depth_stop) ledger_stop(ledger, MOX_STATUS_TOO_DEEP);
  void* block = ledger_alloc(ledger, size);
  if (ledger->state_search_left > 0)
    remember_early_block(ledger, block, size);
  else if (size == sizeof(GumboNode))
    std::memset(block, 0, size);
  return block;
}

static void parser_free(void* userdata, void* address) {
  mox_ledger* ledger = static_cast<mox_ledger*>(userdata);
  if (address && address == ledger->parser_state) {
    ledger->parser_state = nullptr;
    ledger->open_depth = &no_open_elements;
  }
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

// ---- characters the parser would replace ----

// The parser replaces control characters and noncharacters by U+FFFD; the HTML standard only
// reports them and keeps them. They pass through the parser as private-use characters of one
// block (U+10FF00 + their index) and are restored in the frozen strings.
constexpr uint32_t KEPT_BLOCK_FIRST = 0x10FF00;
constexpr uint32_t KEPT_BLOCK_LAST = KEPT_BLOCK_FIRST + 0xE1;

// The index of a character the parser would replace, or -1: C0 controls other than NUL and
// whitespace, DEL and the C1 controls by their value; then U+FDD0..U+FDEF; then the last two
// code points of each plane.
static int32_t kept_index(uint32_t code) {
  if ((code >= 0x01 && code <= 0x08) || code == 0x0B || (code >= 0x0E && code <= 0x1F) ||
      (code >= 0x7F && code <= 0x9F))
    return int32_t(code);
  if (code >= 0xFDD0 && code <= 0xFDEF) return int32_t(0xA0 + (code - 0xFDD0));
  if ((code & 0xFFFE) == 0xFFFE && code <= 0x10FFFF) return int32_t(0xC0 + 2 * (code >> 16) + (code & 1));
  return -1;
}

static uint32_t kept_code(uint32_t index) {
  if (index < 0xA0) return index;
  if (index < 0xC0) return 0xFDD0 + (index - 0xA0);
  return ((index - 0xC0) / 2) << 16 | 0xFFFE | ((index - 0xC0) & 1);
}

// The length of the input with every kept character written as its private-use stand-in, or 0
// when nothing needs it or when the input already holds a character of that block.
static uint64_t kept_escaped_length(const char* bytes, size_t length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  uint64_t escaped = 0, grown = 0;
  for (size_t at = 0; at < length;) {
    mox_utf8_char c = mox_utf8_decode(s + at, length - at);
    if (c.code >= int32_t(KEPT_BLOCK_FIRST) && c.code <= int32_t(KEPT_BLOCK_LAST)) return 0;
    if (c.code > 0 && kept_index(uint32_t(c.code)) >= 0) {
      escaped++;
      grown += 4 - c.length;
    }
    at += c.length;
  }
  return escaped ? uint64_t(length) + grown : 0;
}

static void kept_escape(const char* bytes, size_t length, char* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
  for (size_t at = 0; at < length;) {
    mox_utf8_char c = mox_utf8_decode(s + at, length - at);
    int32_t index = c.code > 0 ? kept_index(uint32_t(c.code)) : -1;
    if (index >= 0) {
      out += mox_utf8_encode(KEPT_BLOCK_FIRST + uint32_t(index), reinterpret_cast<unsigned char*>(out));
    } else {
      std::memcpy(out, bytes + at, c.length);
      out += c.length;
    }
    at += c.length;
  }
}

// Restores the kept characters in every string of the arena. Each string only shrinks, so it is
// rewritten in place and NUL-padded, and every offset stays where it was.
static void kept_restore(mox_doc* doc) {
  char* arena = doc->arena;
  const uint64_t first_byte = KEPT_BLOCK_FIRST >> 18 | 0xF0, second_byte = (KEPT_BLOCK_FIRST >> 12 & 0x3F) | 0x80;
  for (uint64_t read = 0, write = 0; read < doc->arena_len;) {
    unsigned char c = static_cast<unsigned char>(arena[read]);
    if (c == first_byte && read + 3 < doc->arena_len && static_cast<unsigned char>(arena[read + 1]) == second_byte &&
        static_cast<unsigned char>(arena[read + 2]) >= 0xBC) {
      uint32_t code = 0x100000 + (uint32_t(static_cast<unsigned char>(arena[read + 1]) & 0x3F) << 12) +
                      (uint32_t(static_cast<unsigned char>(arena[read + 2]) & 0x3F) << 6) +
                      (static_cast<unsigned char>(arena[read + 3]) & 0x3F);
      if (code > KEPT_BLOCK_LAST) {
        // A private-use character past the block came from the input as it is.
        std::memmove(arena + write, arena + read, 4);
        write += 4;
        read += 4;
        continue;
      }
      write += mox_utf8_encode(kept_code(code - KEPT_BLOCK_FIRST), reinterpret_cast<unsigned char*>(arena + write));
      read += 4;
      continue;
    }
    if (c == '\0') {
      std::memset(arena + write, 0, size_t(read - write));
      write = read;
    }
    arena[write++] = arena[read++];
  }
}

unsigned mox_gumbo_parse(const char* bytes, size_t length, const mox_parse_limits* limits, mox_doc* doc,
                         mox_parse_result* result) {
  mox_freeze_data freeze = {limits, doc, uint64_t(length)};
  *result = mox_parse_result{};
  uint64_t escaped_length = uint64_t(length) <= limits->max_input_bytes ? kept_escaped_length(bytes, length) : 0;
  if (escaped_length == 0) {
    unsigned status = mox_gumbo_run(bytes, length, limits, mox_freeze, &freeze, result);
    if (status == MOX_STATUS_OK) doc->parse_peak_bytes = result->peak_bytes;
    return status;
  }
  // The copy is counted against the memory budget; the input limit was met by the input itself.
  mox_parse_limits escaped_limits = *limits;
  escaped_limits.max_input_bytes = escaped_length;
  if (escaped_length >= limits->max_memory_bytes) {
    result->value = escaped_length;
    return MOX_STATUS_NO_MEMORY;
  }
  escaped_limits.max_memory_bytes -= escaped_length;
  char* escaped = static_cast<char*>(std::malloc(size_t(escaped_length)));
  if (!escaped) {
    result->value = escaped_length;
    return MOX_STATUS_NO_MEMORY;
  }
  kept_escape(bytes, length, escaped);
  freeze.limits = &escaped_limits;
  unsigned status = mox_gumbo_run(escaped, size_t(escaped_length), &escaped_limits, mox_freeze, &freeze, result);
  std::free(escaped);
  // Bytes are reported against the whole budget, the copy included.
  result->peak_bytes += escaped_length;
  if (status == MOX_STATUS_NO_MEMORY && result->value != 0)
    result->value = result->value > UINT64_MAX - escaped_length ? UINT64_MAX : result->value + escaped_length;
  if (status == MOX_STATUS_OK) {
    kept_restore(doc);
    doc->parse_peak_bytes = result->peak_bytes;
  }
  return status;
}
