// The output buffer: the one growable byte buffer that every string-producing engine writes
// into (the dump, the serializer, text cleaning, the Markdown converter).
//
// Ownership: without an allocator hook the buffer owns its single heap block and
// mox_buf_free releases it. With a hook every block belongs to the hook's owner (the R
// binding uses R's transient memory, reclaimed all at once); the buffer abandons an old
// block after growing and never frees it.
//
// The contents are NUL-terminated at all times once initialised. The first failure (length
// or capacity overflow, an allocation refused) sets the sticky flag `failed`; later appends
// are ignored and the contents stay as they were, so writers append freely and test once at
// the end.
//
// A buffer may also carry a cap on the length it keeps: once the contents would pass
// `max_len`, appends stop storing bytes and only count them in `wanted_len`, so a result that
// can never be handed out (longer than one R string) is detected without being built.
#ifndef MOX_OUTPUT_BUF_H
#define MOX_OUTPUT_BUF_H

#include "../doc/bytes.h"

#include <cstddef>
#include <cstdint>

// The longest string R can hold, in bytes: results beyond it are refused with status 9.
constexpr uint64_t MOX_STRING_MAX_BYTES = 2147483647u;
constexpr uint64_t MOX_BUF_NO_CAP = UINT64_MAX;

struct mox_buf {
  char* data;              // null before init
  uint64_t len;            // content bytes kept, the NUL not counted
  uint64_t cap;            // bytes allocated for data
  int32_t failed;          // 0, or 1 after the first failure
  mox_buf_alloc_fn alloc;  // null: the process heap (realloc and free)
  void* alloc_data;        // passed unchanged to every call of alloc
  uint64_t max_len;        // the cap on len; MOX_BUF_NO_CAP after init
  uint64_t wanted_len;     // what len would be without the cap (saturates at UINT64_MAX)
};

// Stores the hook, empties the record and allocates the first 256-byte block.
void mox_buf_init(mox_buf* buf, mox_buf_alloc_fn alloc, void* alloc_data);
// Appends n bytes (anything, NUL included). The bytes may lie inside the buffer itself.
void mox_buf_put(mox_buf* buf, const void* bytes, uint64_t n);
// Appends n copies of one byte (indentation); past the cap it only counts, in constant time.
void mox_buf_repeat(mox_buf* buf, char byte, uint64_t n);
// Makes room for n more bytes at once, so a writer that knows its length grows the block once.
// Does nothing when the bytes would pass the cap (they will only be counted).
void mox_buf_reserve(mox_buf* buf, uint64_t n);
// Appends a NUL-terminated string without its terminator.
void mox_buf_str(mox_buf* buf, const char* text);
// Frees the block when there is no hook; in every case empties data, len and cap.
void mox_buf_free(mox_buf* buf);
// Scratch memory for a writer, from the buffer's allocator (so R reclaims it with the buffer),
// or the heap without a hook; null (with failed set) when refused. Release it with
// mox_buf_scratch_release, which frees only heap blocks.
void* mox_buf_scratch(mox_buf* buf, uint64_t size);
void mox_buf_scratch_release(mox_buf* buf, void* block);
// A buffer that stores nothing and only counts what would be appended: its cap is 0 and it is
// past it from the start (wanted_len begins at 1). mox_buf_counted gives the count.
inline void mox_buf_init_counter(mox_buf* buf) {
  *buf = mox_buf{};
  buf->wanted_len = 1;
}
inline uint64_t mox_buf_counted(const mox_buf* buf) { return buf->wanted_len - 1; }
// True once the contents would have passed the cap: the result is wanted_len bytes long.
inline bool mox_buf_over_cap(const mox_buf* buf) { return buf->wanted_len > buf->max_len; }
// Cuts the contents back to their first len bytes; does nothing past the cap or after a failure,
// where the kept bytes no longer stand for what was written.
inline void mox_buf_truncate(mox_buf* buf, uint64_t len) {
  if (buf->failed || mox_buf_over_cap(buf) || len >= buf->len) return;
  buf->len = len;
  buf->wanted_len = len;
  buf->data[len] = '\0';
}

#endif
