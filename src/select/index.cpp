// The document's indexes: elements by tag name, by id and by class, each list in document
// order. One pass counts the keys in a scratch hash table, one block is taken for the index,
// and a second pass fills it, so the index costs one allocation its owner frees whole.
//
// The keys are what the matcher compares: the element's stored name, the value of its id
// attribute and each whitespace-separated token of its class attribute, all byte for byte. An
// element with a token twice is listed once under it.
#include "match.h"

#include <cstring>

namespace {

bool idx_key_is(const mox_doc* doc, const mox_select_index_key& key, uint8_t kind, uint32_t hash, const char* text,
                uint64_t length) {
  return key.hash == hash && key.kind == kind && key.length == length &&
         std::memcmp(mox_doc_str(doc, key.text), text, length) == 0;
}

// The slot of the key in an open-addressing table of mask + 1 slots (each a key index + 1, 0
// when empty): the key's own, or the empty one where it belongs.
uint32_t idx_slot(const mox_doc* doc, const mox_select_index_key* keys, const uint32_t* slots, uint32_t mask,
                  uint8_t kind, uint32_t hash, const char* text, uint64_t length) {
  for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask)
    if (slots[slot] == 0 || idx_key_is(doc, keys[slots[slot] - 1], kind, hash, text, length)) return slot;
}

// Slots for n keys: a power of two, at least twice n.
uint64_t idx_slot_count(uint64_t n) {
  uint64_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  return slots;
}

constexpr uint64_t idx_aligned(uint64_t bytes) { return (bytes + 7) & ~uint64_t(7); }

}  // namespace

uint32_t mox_select_key_hash(uint8_t kind, const char* text, uint64_t length) {
  uint32_t hash = 2166136261u ^ kind;
  for (uint64_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return hash;
}

mox_select_index* mox_select_index_build(const mox_doc* doc, mox_buf_alloc_fn scratch, void* scratch_data,
                                         mox_buf_alloc_fn alloc, void* alloc_data) {
  uint64_t n_keys_seen = 0;
  uint32_t n_templates = 0;
  sel_each_key(doc, [&](uint32_t, uint8_t, uint32_t, uint64_t) { n_keys_seen++; });
  for (uint32_t id = 0; id < doc->n_nodes; id++)
    if (doc->nodes[id].flags & MOX_NODE_TEMPLATE) n_templates++;
  // Every count and position below is 32-bit.
  if (n_keys_seen >= (uint64_t(1) << 30)) return nullptr;

  // Counting: the distinct keys and how many elements each lists.
  const uint64_t n_scratch_slots = idx_slot_count(n_keys_seen);
  uint32_t* scratch_slots = mox_take<uint32_t>(scratch, scratch_data, n_scratch_slots);
  mox_select_index_key* keys = mox_take<mox_select_index_key>(scratch, scratch_data, n_keys_seen ? n_keys_seen : 1);
  int32_t* last = mox_take<int32_t>(scratch, scratch_data, n_keys_seen ? n_keys_seen : 1);
  if (!scratch_slots || !keys || !last) return nullptr;
  std::memset(scratch_slots, 0, sizeof(uint32_t) * n_scratch_slots);
  const uint32_t scratch_mask = uint32_t(n_scratch_slots - 1);
  uint32_t n_keys = 0, n_elements = 0;
  sel_each_key(doc, [&](uint32_t id, uint8_t kind, uint32_t text, uint64_t length) {
    const char* bytes = mox_doc_str(doc, text);
    const uint32_t hash = mox_select_key_hash(kind, bytes, length);
    const uint32_t slot = idx_slot(doc, keys, scratch_slots, scratch_mask, kind, hash, bytes, length);
    if (scratch_slots[slot] == 0) {
      keys[n_keys] = mox_select_index_key{text, uint32_t(length), 0, 0, hash, kind};
      last[n_keys] = -1;
      scratch_slots[slot] = ++n_keys;
    }
    const uint32_t key = scratch_slots[slot] - 1;
    if (last[key] == int32_t(id)) return;
    last[key] = int32_t(id);
    keys[key].count++;
    n_elements++;
  });

  const uint64_t n_slots = idx_slot_count(n_keys);
  const uint64_t keys_at = idx_aligned(sizeof(mox_select_index));
  const uint64_t slots_at = keys_at + idx_aligned(sizeof(mox_select_index_key) * uint64_t(n_keys));
  const uint64_t elements_at = slots_at + idx_aligned(sizeof(uint32_t) * n_slots);
  const uint64_t bytes = elements_at + sizeof(int32_t) * uint64_t(n_elements);
  if (bytes > SIZE_MAX) return nullptr;
  char* block = static_cast<char*>(alloc(alloc_data, size_t(bytes)));
  if (!block) return nullptr;
  mox_select_index* index = reinterpret_cast<mox_select_index*>(block);
  *index = mox_select_index{};
  index->bytes = bytes;
  index->n_keys = n_keys;
  index->slot_mask = uint32_t(n_slots - 1);
  index->n_elements = n_elements;
  index->has_templates = n_templates > 0;
  index->keys = reinterpret_cast<mox_select_index_key*>(block + keys_at);
  index->slots = reinterpret_cast<uint32_t*>(block + slots_at);
  index->elements = reinterpret_cast<int32_t*>(block + elements_at);

  // The lists side by side in key order; each key's count becomes its fill cursor.
  uint32_t first = 0;
  for (uint32_t k = 0; k < n_keys; k++) {
    index->keys[k] = keys[k];
    index->keys[k].first = first;
    first += keys[k].count;
    index->keys[k].count = 0;
    last[k] = -1;
  }
  std::memset(index->slots, 0, sizeof(uint32_t) * n_slots);
  for (uint32_t k = 0; k < n_keys; k++) {
    const mox_select_index_key& key = index->keys[k];
    uint32_t slot = key.hash & index->slot_mask;
    while (index->slots[slot] != 0) slot = (slot + 1) & index->slot_mask;
    index->slots[slot] = k + 1;
  }
  sel_each_key(doc, [&](uint32_t id, uint8_t kind, uint32_t text, uint64_t length) {
    const char* bytes_of = mox_doc_str(doc, text);
    const uint32_t hash = mox_select_key_hash(kind, bytes_of, length);
    const uint32_t key =
        scratch_slots[idx_slot(doc, keys, scratch_slots, scratch_mask, kind, hash, bytes_of, length)] - 1;
    if (last[key] == int32_t(id)) return;
    last[key] = int32_t(id);
    mox_select_index_key& entry = index->keys[key];
    index->elements[entry.first + entry.count++] = int32_t(id);
  });
  return index;
}

const int32_t* mox_select_index_find(const mox_select_index* index, const mox_doc* doc, uint8_t kind, const char* text,
                                     uint64_t length, uint32_t* count) {
  *count = 0;
  if (length >= UINT32_MAX) return nullptr;
  const uint32_t hash = mox_select_key_hash(kind, text, length);
  const uint32_t slot = idx_slot(doc, index->keys, index->slots, index->slot_mask, kind, hash, text, length);
  if (index->slots[slot] == 0) return nullptr;
  const mox_select_index_key& key = index->keys[index->slots[slot] - 1];
  *count = key.count;
  return index->elements + key.first;
}
