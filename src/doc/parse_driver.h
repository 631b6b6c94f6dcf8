// The parse driver and its memory ledger.
//
// Ownership: a ledger lives for exactly one mox_gumbo_run. Every block the parser allocates is
// listed in the ledger, and mox_ledger_free_all releases them all in one sweep when the run
// ends, successful or not, so the parser's tree is never destroyed node by node. When an
// allocation fails, the ledger leaves the parser by longjmp straight back to the driver; the
// parser is C code and no frame between the two holds anything with a destructor.
//
// The parser's allocator is also where the driver watches the parse: the depth of the
// parser's stack of open elements, the clock and the caller's interrupt check. Each ends the
// parse the way a failed allocation does, so a hostile input costs time linear in its size
// and a long parse can be stopped.
#ifndef MOX_DOC_PARSE_DRIVER_H
#define MOX_DOC_PARSE_DRIVER_H

#include <csetjmp>
#include <cstddef>
#include <cstdint>

struct mox_doc;
struct GumboInternalOutput;
struct mox_gumbo_parser_state_head;

// Answers true when the user asked the parse to stop. It must return normally (never unwind):
// it runs inside the parser, and the parse is ended and released before anyone is told.
typedef bool (*mox_interrupt_check)(void* data);

struct mox_parse_limits {
  uint64_t max_input_bytes;
  uint64_t max_memory_bytes;
  uint32_t max_depth;
  int32_t max_errors;  // INT32_MAX keeps every problem
  uint64_t max_nodes;
  uint32_t keep_comments;
  int32_t fragment_context;         // parser tag number of the context element, -1 for a document
  int32_t fragment_namespace;       // 1 SVG, 2 MathML, anything else HTML
  uint64_t fail_alloc_at;           // test hook: the allocation (counted from 1) made to fail; 0 none
  double max_seconds;               // a positive finite number: the time limit; anything else: none
  mox_interrupt_check interrupted;  // null: the parse cannot be interrupted
  void* interrupt_data;
};

struct mox_parse_result {
  uint64_t value;
  uint64_t allocations;
  uint64_t peak_bytes;
};

constexpr int32_t MOX_MAX_ERRORS_UNLIMITED = INT32_MAX;
constexpr uint64_t MOX_U64_MAX = UINT64_MAX;

// Every ledger block carries this header in front of the caller's bytes: the requested size and
// the block's index in the ledger's table, which makes a release constant-time.
constexpr uint64_t MOX_LEDGER_HEADER_BYTES = 16;

// Blocks of up to this many bytes, header included, are carved from the ledger's chunks in
// classes a step of 8 bytes apart (every parser record needs no more than 8-byte alignment);
// larger ones come from the heap one by one.
constexpr uint64_t MOX_LEDGER_POOLED_MAX = 1024;
constexpr uint64_t MOX_LEDGER_CLASS_BYTES = 8;
constexpr unsigned MOX_LEDGER_CLASSES = 128;
// The first blocks are remembered while the parser's state is looked for among them.
constexpr uint32_t MOX_LEDGER_EARLY_BLOCKS = 32;

struct mox_ledger {
  std::jmp_buf* jump;  // armed only while the parser runs
  int32_t status;
  uint64_t needed_bytes;
  unsigned char** blocks;  // the large blocks, each from the heap
  uint64_t n_blocks;       // every live block, small and large
  uint64_t cap_blocks;
  uint64_t live_bytes;
  uint64_t peak_bytes;
  uint64_t budget;
  uint64_t alloc_count;
  uint64_t fail_at;
  int32_t bad_free;
  // The watch over the parse, run from the parser's allocator.
  const mox_gumbo_parser_state_head* parser_state;  // null until recognised, or once released
  const unsigned int* open_depth;                   // the length of the parser's stack of open elements, or a 0
  uint32_t state_search_left;                       // parser allocations left in which to look for the state
  uint32_t depth_stop;                              // the stack of open elements may hold this many
  uint64_t deadline_ns;                             // on the monotonic clock; 0: no time limit
  mox_interrupt_check interrupted;
  void* interrupt_data;
  uint32_t checks_countdown;
  uint64_t input_skipped;  // bytes of a byte order mark in front of what the parser read
  const void* early_blocks[MOX_LEDGER_EARLY_BLOCKS];
  uint32_t n_early_blocks;
  // The pool of small blocks.
  uint64_t n_large;           // entries of blocks in use
  unsigned char* chunks;      // the newest chunk; each begins with the address of the one before
  unsigned char* chunk_next;  // where the newest chunk's unused bytes begin
  unsigned char* chunk_end;
  uint64_t next_chunk_bytes;
  unsigned char* free_lists[MOX_LEDGER_CLASSES];
  uint64_t stamp_salt;
  uint64_t held_bytes;  // chunks and large blocks: what the ledger takes from the heap
  uint64_t peak_held_bytes;
};

mox_ledger* mox_ledger_new(uint64_t budget, uint64_t fail_at);
// Never returns on failure while the jump target is armed; answers null when it is not.
void* mox_ledger_alloc(mox_ledger* ledger, size_t size);
void mox_ledger_free(mox_ledger* ledger, void* address);
void mox_ledger_free_all(mox_ledger* ledger);
// Counts one allocation made outside the parser against the ledger's counter and the test
// hook: true when the allocation may go ahead.
bool mox_ledger_count(mox_ledger* ledger);

typedef unsigned (*mox_parse_callback)(const GumboInternalOutput* output, void* data, mox_ledger* ledger,
                                       mox_parse_result* result);

unsigned mox_gumbo_run(const char* bytes, size_t length, const mox_parse_limits* limits, mox_parse_callback callback,
                       void* data, mox_parse_result* result);
// Parses and freezes into doc (an empty document); on status 0 doc is filled.
unsigned mox_gumbo_parse(const char* bytes, size_t length, const mox_parse_limits* limits, mox_doc* doc,
                         mox_parse_result* result);

// The version of the parser this library was built against.
const char* mox_gumbo_version();
// The parser behaviours beyond the stock library that hold in this build.
int mox_gumbo_patches(const char* const** out);
int mox_gumbo_selftest();
int mox_gumbo_depth_selftest();
// The parser's tag number for a name (ASCII case-insensitive), the unknown tag's number when
// allowed, else -1.
int mox_gumbo_tag_lookup(const char* name, int allow_unknown);

// A fragment parse has a context tag the parser knows, or its unknown tag; any other context
// number parses a whole document.
bool mox_is_fragment_parse(const mox_parse_limits* limits);

// Tag numbers follow the installed parser's enumeration: known tags are 0..MOX_TAG_UNKNOWN-1.
extern const int MOX_TAG_UNKNOWN;

#endif
