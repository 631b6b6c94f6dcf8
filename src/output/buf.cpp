/*
 * Stores bytes for the output writers in one growing block and keeps two lengths, what is held and
 * what was asked for. Puts and strings go through append, which counts first, then checks the cap,
 * grows the block if needed, copies and terminates. Repeats and reservations do their own cap
 * checks before growing. A buffer must be initialised before its first append, since that sets the
 * allocator and the cap.
 */
#include "output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t FIRST_BLOCK_BYTES = 256;

// Makes room for need bytes; false (with failed set) when that cannot be done.
bool grow(mox_buf* buf, uint64_t need) {
  uint64_t cap = mox_grown_capacity(buf->cap, need, FIRST_BLOCK_BYTES, 1);
  if (cap == 0) {
    buf->failed = 1;
    return false;
  }
  char* block;
  if (buf->alloc) {
    block = static_cast<char*>(buf->alloc(buf->alloc_data, size_t(cap)));
    if (block && buf->data) std::memcpy(block, buf->data, size_t(buf->len));
  } else {
    // On failure realloc leaves the old block alone, so buf->data is not overwritten until the
    // result is known; the contents survive and can still be freed.
    block = static_cast<char*>(std::realloc(buf->data, size_t(cap)));
  }
  if (!block) {
    buf->failed = 1;
    return false;
  }
  buf->data = block;
  buf->cap = cap;
  return true;
}

void append(mox_buf* buf, const char* bytes, uint64_t n) {
  if (buf->failed) return;
  buf->wanted_len = n > UINT64_MAX - buf->wanted_len ? UINT64_MAX : buf->wanted_len + n;
  // An append that crosses the cap is dropped whole: with max_len 10 and len 8, adding 5 makes
  // wanted_len 13 and len stays 8. Counting buffers also return here, before their null data is
  // touched.
  if (mox_buf_over_cap(buf)) return;
  if (n > UINT64_MAX - 2 - buf->len) {
    buf->failed = 1;
    return;
  }
  uint64_t need = buf->len + n + 1;
  if (!buf->data || buf->cap < need) {
    // A source inside the old block moves with it (a heap block may be moved by realloc).
    uintptr_t start = reinterpret_cast<uintptr_t>(buf->data);
    uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
    bool inside = buf->data && n > 0 && at >= start && at < start + buf->len;
    uint64_t offset = inside ? at - start : 0;
    if (!grow(buf, need)) return;
    // With data at 1000 and bytes at 1004, offset 4 finds the same source in the new block.
    if (inside) bytes = buf->data + offset;
  }
  if (n > 0) std::memcpy(buf->data + buf->len, bytes, size_t(n));
  buf->len += n;
  buf->data[buf->len] = '\0';
}

}  // namespace

void mox_buf_repeat(mox_buf* buf, char byte, uint64_t n) {
  if (buf->failed || n == 0) return;
  // Under the cap len never exceeds max_len, so the subtraction cannot wrap.
  if (mox_buf_over_cap(buf) || n > buf->max_len - buf->len) {
    // Past the cap only the count matters, so a long run costs nothing to skip.
    buf->wanted_len = n > UINT64_MAX - buf->wanted_len ? UINT64_MAX : buf->wanted_len + n;
    return;
  }
  mox_buf_reserve(buf, n);
  if (buf->failed) return;
  std::memset(buf->data + buf->len, byte, size_t(n));
  buf->len += n;
  buf->wanted_len += n;
  buf->data[buf->len] = '\0';
}

void mox_buf_reserve(mox_buf* buf, uint64_t n) {
  if (buf->failed || mox_buf_over_cap(buf) || n > buf->max_len - buf->len) return;
  if (n > UINT64_MAX - 2 - buf->len) {
    buf->failed = 1;
    return;
  }
  if (!buf->data || buf->cap < buf->len + n + 1) grow(buf, buf->len + n + 1);
}

void* mox_buf_scratch(mox_buf* buf, uint64_t size) {
  void* block = size > SIZE_MAX ? nullptr
                : buf->alloc    ? buf->alloc(buf->alloc_data, size_t(size))
                                : std::malloc(size_t(size));
  if (!block) buf->failed = 1;
  return block;
}

void mox_buf_scratch_release(mox_buf* buf, void* block) {
  if (!buf->alloc) std::free(block);
}

void mox_buf_init(mox_buf* buf, mox_buf_alloc_fn alloc, void* alloc_data) {
  *buf = mox_buf{};
  buf->alloc = alloc;
  buf->alloc_data = alloc_data;
  buf->max_len = MOX_BUF_NO_CAP;
  // Appending nothing still needs one byte for the NUL, which forces the first allocation.
  append(buf, "", 0);
}

void mox_buf_put(mox_buf* buf, const void* bytes, uint64_t n) { append(buf, static_cast<const char*>(bytes), n); }

void mox_buf_str(mox_buf* buf, const char* text) { append(buf, text, std::strlen(text)); }

void mox_buf_free(mox_buf* buf) {
  if (!buf->alloc) std::free(buf->data);
  // The failed flag, hook and cap stay, so a failed buffer keeps ignoring appends until
  // initialised again.
  buf->data = nullptr;
  buf->len = 0;
  buf->cap = 0;
  buf->wanted_len = 0;
}
