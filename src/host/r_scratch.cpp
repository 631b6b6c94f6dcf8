// Scratch memory for one native run: blocks from malloc, handed out in order and released
// whole when the run ends, also when R unwinds it.
#include "r_binding.h"

#include <cstdlib>

namespace {

constexpr size_t SCRATCH_ALIGN = 16;
// The first block; each later one at least doubles the one before, so a run that needs a lot
// takes few blocks.
constexpr size_t SCRATCH_FIRST_BLOCK = size_t(64) << 10;

struct scratch_block {
  scratch_block* before;
  size_t size;  // usable bytes after the header
};
constexpr size_t SCRATCH_HEADER = (sizeof(scratch_block) + SCRATCH_ALIGN - 1) & ~(SCRATCH_ALIGN - 1);

struct scratch_run {
  mox_r_scratch_body body;
  void (*release)(void* data);
  void* data;
  mox_r_scratch scratch;
};

SEXP run_body(void* run_data) {
  scratch_run* run = static_cast<scratch_run*>(run_data);
  return run->body(run->data, &run->scratch);
}

void release_run(void* run_data) {
  scratch_run* run = static_cast<scratch_run*>(run_data);
  if (run->release) run->release(run->data);
  for (scratch_block* block = static_cast<scratch_block*>(run->scratch.blocks); block;) {
    scratch_block* before = block->before;
    std::free(block);
    block = before;
  }
  run->scratch = mox_r_scratch{};
}

}  // namespace

void* mox_r_scratch_alloc(void* scratch_data, size_t size) {
  mox_r_scratch* scratch = static_cast<mox_r_scratch*>(scratch_data);
  if (size > SIZE_MAX / 2) return nullptr;
  size = (size + SCRATCH_ALIGN - 1) & ~(SCRATCH_ALIGN - 1);
  if (size > scratch->left) {
    const scratch_block* newest = static_cast<const scratch_block*>(scratch->blocks);
    size_t usable = newest ? 2 * newest->size : SCRATCH_FIRST_BLOCK;
    if (usable < size) usable = size;
    scratch_block* block = static_cast<scratch_block*>(std::malloc(SCRATCH_HEADER + usable));
    if (!block) return nullptr;
    *block = scratch_block{static_cast<scratch_block*>(scratch->blocks), usable};
    scratch->blocks = block;
    scratch->at = reinterpret_cast<char*>(block) + SCRATCH_HEADER;
    scratch->left = usable;
  }
  void* taken = scratch->at;
  scratch->at += size;
  scratch->left -= size;
  return taken;
}

SEXP mox_r_with_scratch(mox_r_scratch_body body, void (*release)(void* data), void* data) {
  scratch_run run{body, release, data, mox_r_scratch{}};
  return R_ExecWithCleanup(run_body, &run, release_run, &run);
}
