// The output buffer and the shared enter/exit walk: suite "buffer".
#include "doc/doc.h"
#include "output/output.h"
#include "support/parse_outcome.h"
#include "test_suite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* suite = "buffer";

// An allocator hook that refuses once a set number of blocks has been handed out; the blocks
// it gave are released at the end of each case, as R's transient memory would be.
struct counted_hook {
  int blocks_left;
  void* given[64];
  int n_given;
};

void* counted_alloc(void* data, size_t size) {
  counted_hook* hook = static_cast<counted_hook*>(data);
  // The second test guards the table: a block not listed in given could not be freed by
  // release_hook.
  if (hook->blocks_left == 0 || hook->n_given == 64) return nullptr;
  hook->blocks_left--;
  return hook->given[hook->n_given++] = std::malloc(size);
}

void release_hook(counted_hook* hook) {
  for (int i = 0; i < hook->n_given; i++) std::free(hook->given[i]);
  hook->n_given = 0;
}

const char* check_growth() {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  if (buf.len != 0 || buf.cap != 256 || buf.failed || buf.data[0] != '\0')
    return "init is not an empty 256-byte buffer";
  std::string bytes(255, 'x');
  // 255 bytes and the closing NUL fill the first 256-byte block exactly, so this is the largest
  // content that must not grow it.
  mox_buf_put(&buf, bytes.data(), 255);
  if (buf.cap != 256) return "255 bytes grew the first block";
  // 256 bytes and the NUL need 257, one more than the block holds, so the capacity must go to 512.
  mox_buf_put(&buf, "y", 1);
  if (buf.cap != 512 || buf.len != 256 || buf.data[256] != '\0') return "the 256th byte did not double the block";
  mox_buf_put(&buf, "", 0);
  if (buf.len != 256 || buf.data[256] != '\0') return "an empty append changed the contents";
  mox_buf_put(&buf, "a\0b", 3);
  // Comparing four bytes for a three-byte append also covers the NUL that closes the contents.
  if (buf.len != 259 || std::memcmp(buf.data + 256, "a\0b", 4) != 0) return "a NUL inside the bytes was not kept";
  mox_buf_free(&buf);
  if (buf.data || buf.len || buf.cap) return "free left the record filled";
  return nullptr;
}

const char* check_sticky_failure() {
  // The single block allowed goes to mox_buf_init. The 300-byte append then needs a second one,
  // which the hook refuses.
  counted_hook hook = {1, {}, 0};
  mox_buf buf;
  mox_buf_init(&buf, counted_alloc, &hook);
  mox_buf_str(&buf, "kept");
  std::string big(300, 'z');
  mox_buf_put(&buf, big.data(), big.size());
  const char* fault = nullptr;
  if (!buf.failed) fault = "a refused block did not set failed";
  // These four bytes would still fit in the 256-byte block, so only the failed flag can keep them
  // out. This is what shows that the failure is sticky.
  mox_buf_str(&buf, "more");
  if (!fault && (buf.len != 4 || std::strcmp(buf.data, "kept") != 0)) fault = "contents changed after the failure";
  // Memory from a hook belongs to the hook: free must clear the record but leave the block for
  // release_hook.
  mox_buf_free(&buf);
  if (!fault && (hook.n_given != 1 || buf.data)) fault = "free with a hook released or kept a block";
  release_hook(&hook);
  counted_hook none = {0, {}, 0};
  mox_buf_init(&buf, counted_alloc, &none);
  if (!fault && !buf.failed) fault = "a refused first block did not set failed";
  mox_buf_put(&buf, "x", 1);
  if (!fault && (buf.len != 0 || buf.data)) fault = "a put after a failed init stored bytes";
  return fault;
}

const char* check_overflow_guard() {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  mox_buf_str(&buf, "abc");
  // 3 + (UINT64_MAX - 3) is UINT64_MAX, and one more byte for the NUL would wrap to 0. The refusal
  // has to come before any copying, because the source holds only two bytes.
  mox_buf_put(&buf, "x", UINT64_MAX - 3);
  const char* fault = buf.failed ? nullptr : "a length overflow was not refused";
  if (!fault && (buf.len != 3 || std::strcmp(buf.data, "abc") != 0)) fault = "the overflow changed the contents";
  mox_buf_free(&buf);
  return fault;
}

// A source inside the buffer survives the move of its block.
const char* check_self_append() {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  std::string expected = "0123456789";
  mox_buf_str(&buf, expected.c_str());
  for (int round = 0; round < 12; round++) {
    // The source pointer is taken before the call, so when the block grows it points into the old
    // one. Twelve doublings take 10 bytes to 40960, which forces several such moves.
    mox_buf_put(&buf, buf.data, buf.len);
    expected += expected;
  }
  const char* fault = buf.len == expected.size() && expected == buf.data ? nullptr : "a self-append read a moved block";
  mox_buf_free(&buf);
  counted_hook hook = {64, {}, 0};
  mox_buf_init(&buf, counted_alloc, &hook);
  mox_buf_str(&buf, std::string(200, 'q').c_str());
  // 200 + 200 bytes and the NUL exceed 256, so the hook must supply a second block while the
  // source lies in the first.
  mox_buf_put(&buf, buf.data, buf.len);
  if (!fault && (buf.len != 400 || std::string(buf.data) != std::string(400, 'q')))
    fault = "a self-append through the hook lost bytes";
  // The blocks are the hook's, so releasing them is enough and mox_buf_free is not called.
  release_hook(&hook);
  return fault;
}

const char* check_cap() {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  buf.max_len = 10;
  mox_buf_str(&buf, "12345678");
  mox_buf_str(&buf, "abc");
  // "abc" would have made 11 bytes, over the cap of 10. "de" alone would fit (8 + 2 = 10) but must
  // be left out too, or the contents would have a hole. Both still count: 8 + 3 + 2 = 13 wanted.
  mox_buf_str(&buf, "de");
  const char* fault = nullptr;
  if (!mox_buf_over_cap(&buf) || buf.wanted_len != 13)
    fault = "the cap did not count what was wanted";
  else if (buf.failed || buf.len != 8 || std::strcmp(buf.data, "12345678") != 0)
    fault = "bytes past the cap were stored";
  mox_buf_free(&buf);
  return fault;
}

// Enter and exit events of a small tree, with a skipped subtree.
const char* check_walk() {
  static const char html[] = "<p>a<b>c</b></p><i></i>";
  mox_parse_limits limits = unlimited_parse_limits();
  // Parsing as a fragment puts p and i directly under node 0, without html, head and body in the
  // trace.
  limits.fragment_context = mox_gumbo_tag_lookup("div", 0);
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  if (!doc || mox_gumbo_parse(html, sizeof html - 1, &limits, doc, &result) != MOX_STATUS_OK) {
    mox_doc_free(doc);
    return "the walk's fixture did not parse";
  }
  std::string trace, skipped;
  mox_walk walk;
  mox_walk_start(&walk, doc, 0);
  while (mox_walk_next(&walk)) {
    const mox_node* node = &doc->nodes[walk.node];
    std::string name = node->kind == MOX_KIND_ELEMENT ? mox_doc_str(doc, node->name)
                       : node->kind == MOX_KIND_TEXT  ? mox_doc_str(doc, node->text)
                                                      : "#";
    // A token is sign, name and depth, so "+b2" means b was entered at depth 2.
    trace += (walk.event == MOX_WALK_ENTER ? "+" : "-") + name + std::to_string(walk.depth) + " ";
  }
  // The second walk starts at p, node 1, and traces ids. Skipping the children of b, node 3, must
  // hide its text, node 4, yet still give the exit of b. Node 5, the i after p, lies outside the
  // root and must not appear.
  mox_walk_start(&walk, doc, 1);
  while (mox_walk_next(&walk)) {
    if (walk.event == MOX_WALK_ENTER && doc->nodes[walk.node].kind == MOX_KIND_ELEMENT &&
        std::strcmp(mox_doc_str(doc, doc->nodes[walk.node].name), "b") == 0)
      mox_walk_skip_children(&walk);
    skipped += (walk.event == MOX_WALK_ENTER ? "+" : "-") + std::to_string(walk.node) + " ";
  }
  mox_doc_free(doc);
  if (trace != "+#0 +p1 +a2 -a2 +b2 +c3 -c3 -b2 -p1 +i1 -i1 -#0 ") return "the walk visited in the wrong order";
  if (skipped != "+1 +2 -2 +3 -3 -1 ") return "a skipped subtree was visited, or the walk left its root";
  return nullptr;
}

// A dump longer than its cap is counted, not built.
const char* check_dump_cap() {
  static const char html[] = "<!DOCTYPE html><title>t</title><p id=x>one<p>two";
  mox_parse_limits limits = unlimited_parse_limits();
  mox_doc* doc = mox_doc_new();
  mox_parse_result result{};
  if (!doc || mox_gumbo_parse(html, sizeof html - 1, &limits, doc, &result) != MOX_STATUS_OK) {
    mox_doc_free(doc);
    return "the dump's fixture did not parse";
  }
  // A dump under a cap of `cap` bytes: its status, whether it passed the cap, and the length it wanted.
  struct outcome {
    unsigned status;
    bool over;
    uint64_t wanted;
  };
  auto dump_capped = [doc](uint64_t cap) {
    mox_buf buf;
    mox_buf_init(&buf, nullptr, nullptr);
    buf.max_len = cap;
    unsigned status = mox_doc_dump(doc, &buf);
    outcome out{status, mox_buf_over_cap(&buf), buf.wanted_len};
    mox_buf_free(&buf);
    return out;
  };
  // The uncapped dump comes first because its length sets the other two caps. One byte less must
  // go over the cap yet report the same wanted length with an OK status; the exact length must not
  // count as over.
  outcome whole = dump_capped(MOX_BUF_NO_CAP);
  outcome capped = dump_capped(whole.wanted - 1);
  outcome exact = dump_capped(whole.wanted);
  const char* fault = nullptr;
  if (whole.status != MOX_STATUS_OK || whole.over)
    fault = "the uncapped dump failed";
  else if (capped.status != MOX_STATUS_OK || !capped.over || capped.wanted != whole.wanted)
    fault = "a dump one byte over its cap was not counted to its full length";
  else if (exact.status != MOX_STATUS_OK || exact.over)
    fault = "a dump exactly at its cap failed";
  mox_doc_free(doc);
  return fault;
}

void run_buffer_suite(tally* totals, const suite_paths&) {
  struct {
    const char* name;
    const char* (*check)();
  } cases[] = {
      {"growth by doubling from 256 bytes", check_growth},
      {"a failure is sticky and keeps the contents", check_sticky_failure},
      {"the length overflow guard", check_overflow_guard},
      {"appending from inside the buffer", check_self_append},
      {"the cap counts instead of storing", check_cap},
      {"the enter/exit walk", check_walk},
      {"the dump's cap", check_dump_cap},
  };
  for (const auto& test : cases) record(totals, suite, test.name, test.check());
}

// The initialiser runs for its side effect: it registers the suite during static initialisation,
// before main starts.
const bool registered = register_suite(suite, run_buffer_suite);

}  // namespace
