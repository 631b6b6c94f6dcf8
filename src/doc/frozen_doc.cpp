/*
 * Manages a document's heap storage: creation zeroes the header, clearing releases what it points
 * to, and freeing clears first.
 */
#include "doc.h"

#include <cstdlib>

mox_doc* mox_doc_new() {
  mox_doc* doc = static_cast<mox_doc*>(std::calloc(1, sizeof(mox_doc)));
  // Zero is a valid node id, so calloc's zero cannot mean "no root".
  if (doc) doc->root = -1;
  return doc;
}

void mox_doc_clear(mox_doc* doc) {
  std::free(doc->nodes);
  std::free(doc->attrs);
  std::free(doc->arena);
  std::free(doc->problems);
  // Nulling lets mox_doc_free follow a clear without freeing tables twice.
  doc->nodes = nullptr;
  doc->attrs = nullptr;
  doc->arena = nullptr;
  doc->problems = nullptr;
  doc->n_nodes = 0;
  doc->n_attrs = 0;
  doc->arena_len = 0;
  doc->n_problems = 0;
  doc->root = -1;
}

void mox_doc_free(mox_doc* doc) {
  if (!doc) return;
  mox_doc_clear(doc);
  std::free(doc);
}
