// Choosing the root. Every block weighs its text: good text for, link lists and text under a
// negative class word against, short text nearly nothing. A subtree's score is the sum of the
// weights of its blocks, so the best subtree is the one that takes in the article's
// paragraphs without the boilerplate around them: a parent only wins over its child when
// what it adds weighs more for than against. Semantic elements and content words in class
// or id raise a score a little, so of two subtrees holding the same text the marked one wins.
//
// A JSON-LD articleBody, when the page gives one, is a hint the words of the page can be
// matched against: the subtree whose three-word shingles best agree with it (by F1) becomes
// the root when the agreement is clear, since it names the article's own text.
#include "ext_state.h"

#include <cstring>

namespace {

constexpr double SEMANTIC_BONUS = 1.2;
constexpr double POSITIVE_BONUS = 1.1;
// A best subtree with less good text than this is a stray sentence of a page of little prose;
// on such a page, content holds at least this many characters outside links.
constexpr uint32_t THIN_MAX_GOOD = 200;
constexpr uint32_t THIN_MIN_TEXT = 100;
// The chosen prose widens to the element marked as content around it when that element holds
// more than this many times the prose's text outside links.
constexpr double WIDEN_SHARE = 3;
// How well the best subtree must agree with an articleBody hint to be taken.
constexpr double HINT_MIN_F1 = 0.5;
// An articleBody of fewer shingles is a summary, not the article.
constexpr uint32_t HINT_MIN_SHINGLES = 20;
constexpr double HINT_SUMMARY_RATIO = 2.5;
// An article inside the chosen subtree stands as a root of its own when it holds this much
// good text, and the articles that do hold most of the chosen subtree's good text.
constexpr uint32_t ARTICLE_MIN_GOOD = 400;
constexpr double ARTICLES_MIN_SHARE = 0.6;
// A sibling of the chosen subtree joins it as a root with this share of its score, this much
// good text and no more than this share of its text in links.
constexpr double SIBLING_MIN_SHARE = 0.3;
constexpr uint32_t SIBLING_MIN_GOOD = 300;
constexpr double SIBLING_MAX_LINKS = 0.25;

double adjusted_score(const ext_node* info) {
  double score = info->score;
  if (score <= 0) return score;
  if (info->flags & EXT_SEMANTIC)
    score *= SEMANTIC_BONUS;
  else if ((info->flags & EXT_HINT_POSITIVE) && !(info->flags & (EXT_HINT_NEGATIVE | EXT_HINT_FURNITURE)))
    score *= POSITIVE_BONUS;
  return score;
}

// An element whose subtree may be the root, or the root of a fragment, whose top level may be
// all paragraphs. The first node of an inline run is not: its score counts the whole run,
// which its subtree does not hold.
bool is_candidate(const ext_state* state, int32_t id, const ext_node* info) {
  const bool element = state->doc->nodes[id].kind == MOX_KIND_ELEMENT || (id == 0 && state->doc->is_fragment);
  return element && !(info->flags & (EXT_UNSEEN | EXT_UNDER_NEGATIVE | EXT_ANONYMOUS));
}

int32_t best_by_score(ext_state* state) {
  int32_t best = -1;
  double best_score = 0;
  for (int32_t id = state->root; id <= state->end; id++) {
    const ext_node* info = ext_at(state, id);
    if (!is_candidate(state, id, info)) continue;
    const double score = adjusted_score(info);
    if (score <= 0) continue;
    // Ties go to the deeper node: a wrapper that adds nothing is no better than what it wraps.
    const bool inside_best = best >= 0 && id <= state->doc->nodes[best].subtree_end;
    if (best < 0 || score > best_score || (inside_best && score >= best_score)) {
      best = id;
      best_score = score;
    }
  }
  return best;
}

// Whether an element is marked as the page's content: a semantic element or a content word,
// and no boilerplate word.
bool marked_content(ext_state* state, int32_t id, const ext_node* info) {
  return is_candidate(state, id, info) && (info->flags & (EXT_SEMANTIC | EXT_HINT_POSITIVE)) &&
         !(info->flags & (EXT_HINT_NEGATIVE | EXT_HINT_FURNITURE));
}

uint32_t plain_text(const ext_node* info) { return info->sub_chars - info->sub_link; }

// The nearest element above id marked as content, or -1.
int32_t marked_above(ext_state* state, int32_t id) {
  for (int32_t at = state->doc->nodes[id].parent; at >= state->root; at = state->doc->nodes[at].parent)
    if (marked_content(state, at, ext_at(state, at))) return at;
  return -1;
}

// A page of little prose (a reference page of declarations and tables, an index of links)
// has no subtree that scores much: the best is a stray sentence, or nothing scores at all.
// Its content is then the element marked as such: the nearest one around the stray sentence,
// else the one holding most text outside links.
int32_t content_element(ext_state* state, int32_t best) {
  if (best >= 0) {
    const int32_t above = marked_above(state, best);
    return above >= 0 ? above : best;
  }
  int32_t found = -1;
  uint32_t most = THIN_MIN_TEXT - 1;
  for (int32_t id = state->root; id <= state->end; id++) {
    const ext_node* info = ext_at(state, id);
    const bool inside_found = found >= 0 && id <= state->doc->nodes[found].subtree_end;
    if (marked_content(state, id, info) && (plain_text(info) > most || (inside_found && plain_text(info) == most))) {
      found = id;
      most = plain_text(info);
    }
  }
  return found;
}

// Prose that holds only a small part of the text of the element marked as content around it
// (the description on a reference page, beside declarations, parameters and examples) widens
// to that element.
int32_t widened(ext_state* state, int32_t best) {
  const int32_t above = marked_above(state, best);
  return above >= 0 && plain_text(ext_at(state, above)) > WIDEN_SHARE * plain_text(ext_at(state, best)) ? above : best;
}

// ---- the articleBody hint ----

struct shingle_set {
  uint32_t* slots;  // 0: empty
  uint32_t mask;
  uint32_t sample_mask;  // a shingle counts when (hash & sample_mask) == 0
};

uint32_t mix(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b * 0x85EBCA77u + 0x165667B1u) ^ (c * 0xC2B2AE3Du + 0x27D4EB2Fu);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h ? h : 1;
}

bool set_has(const shingle_set& set, uint32_t hash) {
  for (uint32_t at = hash & set.mask;; at = (at + 1) & set.mask) {
    if (set.slots[at] == hash) return true;
    if (set.slots[at] == 0) return false;
  }
}

void set_add(shingle_set* set, uint32_t hash) {
  for (uint32_t at = hash & set->mask;; at = (at + 1) & set->mask) {
    if (set->slots[at] == hash) return;
    if (set->slots[at] == 0) {
      set->slots[at] = hash;
      return;
    }
  }
}

// Feeds words of a text in order and yields the hash of each shingle of three.
struct shingler {
  uint32_t words[2];
  uint32_t seen;
  template <typename Yield>
  void word(uint32_t hash, Yield yield) {
    if (seen >= 2) yield(mix(words[0], words[1], hash));
    words[0] = words[1];
    words[1] = hash;
    seen++;
  }
};

template <typename Each>
void for_each_hint_shingle(const mox_doc* doc, const ext_span& body, Each each) {
  shingler shingles = {};
  const char* begin = ext_span_begin(doc, body);
  ext_json_words(begin, begin + body.length, [&](uint32_t word) { shingles.word(word, each); });
}

// The subtree that best matches the articleBody, or -1. The subtree the scores chose, when
// it holds several times the text of the hint, shows the hint to be a summary.
unsigned best_by_hint(ext_state* state, int32_t scored, mox_buf_alloc_fn alloc, void* alloc_data, int32_t* best) {
  *best = -1;
  const ext_span& body = state->jsonld.field[EXT_LD_BODY];
  if (!ext_span_present(body) || (state->options && state->options->ignore_json_ld)) return MOX_STATUS_OK;
  uint32_t total = 0;
  for_each_hint_shingle(state->doc, body, [&](uint32_t) { total++; });
  if (total < HINT_MIN_SHINGLES) return MOX_STATUS_OK;
  shingle_set set = {nullptr, 0, 0};
  while (total / (set.sample_mask + 1) > MOX_EXTRACT_HINT_SHINGLES) set.sample_mask = set.sample_mask * 2 + 1;
  const uint32_t kept_most = total / (set.sample_mask + 1) + 1;
  uint32_t capacity = 64;
  while (capacity < 2 * kept_most) capacity *= 2;
  set.slots = static_cast<uint32_t*>(alloc(alloc_data, capacity * sizeof(uint32_t)));
  if (!set.slots) return MOX_STATUS_NO_MEMORY;
  std::memset(set.slots, 0, capacity * sizeof(uint32_t));
  set.mask = capacity - 1;
  uint32_t kept = 0;
  for_each_hint_shingle(state->doc, body, [&](uint32_t hash) {
    if ((hash & set.sample_mask) != 0) return;
    set_add(&set, hash);
    kept++;
  });
  if (kept == 0) return MOX_STATUS_OK;

  // Per node: shingles of the page ending in its subtree, and how many of them the hint has.
  const uint64_t count = uint64_t(state->end - state->root) + 1;
  uint32_t* seen = static_cast<uint32_t*>(alloc(alloc_data, size_t(count * 2 * sizeof(uint32_t))));
  if (!seen) return MOX_STATUS_NO_MEMORY;
  std::memset(seen, 0, size_t(count * 2 * sizeof(uint32_t)));
  uint32_t* matched = seen + count;
  const mox_doc* doc = state->doc;
  shingler shingles = {};
  for (int32_t id = state->root; id <= state->end; id++) {
    const mox_node* node = &doc->nodes[id];
    if (node->kind != MOX_KIND_TEXT || (ext_at(state, id)->flags & EXT_UNSEEN)) continue;
    const char* text = mox_doc_str(doc, node->text);
    const int32_t holder = id > state->root ? node->parent : id;
    const size_t at = size_t(holder - state->root);
    ext_text_words(text, [&](uint32_t word) {
      shingles.word(word, [&](uint32_t hash) {
        if ((hash & set.sample_mask) != 0) return;
        seen[at] = ext_add_saturated(seen[at], 1);
        if (set_has(set, hash)) matched[at] = ext_add_saturated(matched[at], 1);
      });
    });
  }
  double best_f1 = 0;
  for (int32_t id = state->end; id > state->root; id--) {
    const size_t at = size_t(id - state->root), up = size_t(doc->nodes[id].parent - state->root);
    seen[up] = ext_add_saturated(seen[up], seen[at]);
    matched[up] = ext_add_saturated(matched[up], matched[at]);
  }
  for (int32_t id = state->root; id <= state->end; id++) {
    const size_t at = size_t(id - state->root);
    if (doc->nodes[id].kind != MOX_KIND_ELEMENT || matched[at] == 0) continue;
    const double f1 = 2.0 * matched[at] / (double(seen[at]) + kept);
    // Ties go to the deeper node, as with scores.
    const bool inside_best = *best >= 0 && id <= doc->nodes[*best].subtree_end;
    if (f1 > best_f1 || (inside_best && f1 >= best_f1)) {
      best_f1 = f1;
      *best = id;
    }
  }
  if (best_f1 < HINT_MIN_F1) *best = -1;
  if (scored >= 0 && seen[size_t(scored - state->root)] > HINT_SUMMARY_RATIO * kept) *best = -1;
  return MOX_STATUS_OK;
}

}  // namespace

unsigned ext_choose(ext_state* state, mox_buf_alloc_fn alloc, void* alloc_data, ext_choice* choice) {
  choice->first = -1;
  choice->chosen_by = 0;
  choice->prose = 1;
  int32_t scored = best_by_score(state);
  const bool prose = scored >= 0 && ext_at(state, scored)->sub_good >= THIN_MAX_GOOD;
  scored = prose ? widened(state, scored) : content_element(state, scored);
  int32_t hinted;
  if (unsigned status = best_by_hint(state, scored, alloc, alloc_data, &hinted)) return status;
  if (hinted >= 0) {
    choice->first = hinted;
    choice->chosen_by = MOX_EXTRACT_BY_JSON_LD;
  } else if (scored >= 0) {
    choice->first = scored;
    choice->chosen_by = MOX_EXTRACT_BY_SCORE;
    choice->prose = prose;
  }
  return MOX_STATUS_OK;
}

uint32_t ext_roots(ext_state* state, const ext_choice& choice, int32_t* roots, uint32_t room) {
  const mox_doc* doc = state->doc;
  const int32_t chosen = choice.first;
  const ext_node* top = ext_at(state, chosen);
  const bool single = state->options && state->options->single_root;
  uint32_t found = 0;
  auto take = [&](int32_t id) {
    if (roots && found < room) roots[found] = id;
    found++;
  };
  // An article inside an article is a comment or a related post of it, by HTML's reading of
  // nesting: only articles that stand in no article split the chosen subtree.
  bool in_article = false;
  for (int32_t at = chosen; at >= 0 && !in_article; at = doc->nodes[at].parent)
    in_article = mox_is_html(doc, at, "article");
  if (!single && !in_article && (top->flags & EXT_HOLDS_SEMANTIC)) {
    uint64_t good = 0;
    const int32_t end = doc->nodes[chosen].subtree_end;
    for (int32_t id = chosen + 1; id <= end;) {
      const ext_node* info = ext_at(state, id);
      if (mox_is_html(doc, id, "article") && (info->flags & EXT_SEMANTIC) && !(info->flags & EXT_UNDER_NEGATIVE)) {
        if (info->sub_good >= ARTICLE_MIN_GOOD) {
          take(id);
          good += info->sub_good;
        }
        id = mox_scan_next(doc, id, true);
        continue;
      }
      id = mox_scan_next(doc, id, !(info->flags & EXT_HOLDS_SEMANTIC));
    }
    if (found >= 2 && double(good) >= ARTICLES_MIN_SHARE * top->sub_good) return found;
    found = 0;
  }
  // Siblings that carry article text of their own join the chosen subtree, as readability
  // merges them: an article split in two by a box between its halves loses neither half.
  const int32_t parent = doc->nodes[chosen].parent;
  if (single || choice.chosen_by != MOX_EXTRACT_BY_SCORE || chosen == state->root || parent < state->root) {
    take(chosen);
    return found;
  }
  for (int32_t id = doc->nodes[parent].first_child; id != -1; id = doc->nodes[id].next_sibling) {
    const ext_node* info = ext_at(state, id);
    if (id == chosen || (is_candidate(state, id, info) && info->score >= SIBLING_MIN_SHARE * top->score &&
                         info->sub_good >= SIBLING_MIN_GOOD && info->sub_link <= SIBLING_MAX_LINKS * info->sub_chars))
      take(id);
  }
  return found;
}
