// The tests' allocator hook: blocks from the heap, all released together when the arena goes, as
// R's transient memory is at the end of a call. It refuses (answers null) once blocks_left
// reaches 0, for the sweeps that refuse memory at every possible point.
#ifndef MOX_NATIVE_SUPPORT_ARENA_H
#define MOX_NATIVE_SUPPORT_ARENA_H

#include <cstdint>
#include <cstdlib>
#include <vector>

struct test_arena {
  uint64_t blocks_left = UINT64_MAX;
  std::vector<void*> blocks;

  test_arena() = default;
  explicit test_arena(uint64_t allowed) : blocks_left(allowed) {}
  test_arena(const test_arena&) = delete;
  test_arena& operator=(const test_arena&) = delete;
  ~test_arena() { release(); }

  void release() {
    for (void* block : blocks) std::free(block);
    blocks.clear();
  }
};

inline void* test_arena_alloc(void* data, size_t size) {
  test_arena* arena = static_cast<test_arena*>(data);
  if (arena->blocks_left == 0) return nullptr;
  arena->blocks_left--;
  void* block = std::malloc(size ? size : 1);
  if (block) arena->blocks.push_back(block);
  return block;
}

#endif
