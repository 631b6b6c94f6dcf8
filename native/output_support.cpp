/*
 * Turns markup into checked trees and trees back into text, so that tests can compare a document
 * with what its own serialization parses into. Parses run through parse_like, which hands over a
 * document when the outcome check passes and the status is OK, and otherwise returns null with the
 * reason in fault. round_trip parses the plain and the pretty serialization under the same limits
 * and records the comparisons, while round_trip_obstacle looks for shapes that markup cannot
 * rebuild. A returned document belongs to the caller, who releases it with mox_doc_free.
 */
#include "output_support.h"

#include "parse_outcome.h"
#include "tree_test_files.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// The result of set_fragment_context is dropped here, so an unknown context goes unreported;
// parse_checked tries the name first for that reason.
mox_parse_limits fixture_limits(const std::string& context, bool keep_comments) {
  mox_parse_limits limits = unlimited_parse_limits();
  limits.keep_comments = keep_comments ? 1 : 0;
  if (!context.empty()) set_fragment_context(context, &limits);
  return limits;
}

mox_doc* parse_like(const std::string& html, const mox_parse_limits& limits, std::string* fault) {
  mox_doc* doc = mox_doc_new();
  if (!doc) {
    *fault = "no memory for a document";
    return nullptr;
  }
  mox_parse_result result{};
  unsigned status = mox_gumbo_parse(html.data(), html.size(), &limits, doc, &result);
  // The outcome check comes before the status test, so a broken rule is reported even when the
  // parse also failed. Both failing branches fall through to the free below.
  if (const char* broken = check_parse_outcome(limits, html.size(), status, result, doc)) {
    *fault = broken;
  } else if (status != MOX_STATUS_OK) {
    *fault = "the parse ended in status " + std::to_string(status);
  } else {
    return doc;
  }
  mox_doc_free(doc);
  return nullptr;
}

mox_doc* parse_checked(const std::string& html, const std::string& context, bool keep_comments, std::string* fault) {
  if (!context.empty()) {
    mox_parse_limits probe = unlimited_parse_limits();
    if (!set_fragment_context(context, &probe)) {
      *fault = "the context '" + context + "' names no tag";
      return nullptr;
    }
  }
  return parse_like(html, fixture_limits(context, keep_comments), fault);
}

std::string serialized(const mox_doc* doc, int32_t node, int outer, int pretty) {
  mox_buf buf;
  mox_buf_init(&buf, nullptr, nullptr);
  unsigned status = mox_serialize(doc, node, outer, pretty, &buf);
  // The copy takes the buffer's length instead of stopping at a NUL, and must be made before the
  // buffer is freed.
  std::string out = status == MOX_STATUS_OK ? std::string(buf.data, buf.len) : "<failed>";
  mox_buf_free(&buf);
  return out;
}

std::string dumped(const mox_doc* doc) {
  char* text = nullptr;
  size_t length = 0;
  if (mox_doc_dump(doc, MOX_BUF_NO_CAP, &text, &length) != MOX_STATUS_OK) return "<no dump>";
  std::string out(text, length);
  std::free(text);
  return out;
}

namespace {

const char* html_name(const mox_doc* doc, int32_t id) { return mox_html_name(doc, id); }

bool named_in(const char* name, const char* const* names) {
  for (; *names; names++)
    if (std::strcmp(name, *names) == 0) return true;
  return false;
}

// An element whose own start tag, met again inside it, closes it first: the parser never
// builds such a nesting from its markup (the adoption agency, foster parenting and the form
// pointer build them from misnested input).
struct self_closing_nesting {
  const char* name;
  const char* const* boundaries;  // ancestors that shield an inner element from the outer one
};
const char* const marker_boundaries[] = {"td", "th", "caption", "marquee", "object", "applet", "template", nullptr};
const char* const button_scope_boundaries[] = {"applet",  "caption", "html",     "table",  "td",   "th",
                                               "marquee", "object",  "template", "button", nullptr};
const char* const form_boundaries[] = {"template", nullptr};
const self_closing_nesting nestings[] = {
    {"a", marker_boundaries},
    {"nobr", marker_boundaries},
    {"p", button_scope_boundaries},
    {"form", form_boundaries},
};

// Climbs from the parent until it meets the same name, a boundary or a foreign ancestor. An a
// inside a td inside another a is no obstacle, since the walk stops at the td; with a span in
// place of the td it is one.
bool nested_in_itself(const mox_doc* doc, int32_t id) {
  const char* name = html_name(doc, id);
  if (!name) return false;
  for (const self_closing_nesting& rule : nestings) {
    if (std::strcmp(rule.name, name) != 0) continue;
    for (int32_t up = doc->nodes[id].parent; up > 0; up = doc->nodes[up].parent) {
      if (doc->nodes[up].ns != MOX_NS_HTML) break;
      const char* above = html_name(doc, up);
      if (!above) break;
      if (std::strcmp(above, name) == 0) return true;
      if (named_in(above, rule.boundaries)) break;
    }
  }
  return false;
}

// The script data states of the tokenizer after reading text: a script whose text ends in
// the double-escaped state is not closed by its end tag.
bool ends_double_escaped(const char* text) {
  // Traced on "<!--<script>": the comment opener gives ESCAPED and the tag gives DOUBLE, so the
  // answer is true. A following "</script>" goes back to ESCAPED and a "-->" to DATA. The jumps
  // are one short of the marker's length because the loop adds the last step.
  enum { DATA, ESCAPED, DOUBLE } state = DATA;
  auto tag_at = [](const char* at, const char* tag) {
    size_t length = std::strlen(tag);
    if (strncasecmp(at, tag, length) != 0) return false;
    char after = at[length];
    return after == ' ' || after == '\t' || after == '\n' || after == '\f' || after == '/' || after == '>';
  };
  for (const char* at = text; *at; at++) {
    if (state == DATA && std::strncmp(at, "<!--", 4) == 0)
      state = ESCAPED, at += 3;
    else if (state != DATA && std::strncmp(at, "-->", 3) == 0)
      state = DATA, at += 2;
    else if (state == ESCAPED && tag_at(at, "<script"))
      state = DOUBLE;
    else if (state == DOUBLE && tag_at(at, "</script"))
      state = ESCAPED;
  }
  return state == DOUBLE;
}

}  // namespace

const char* round_trip_obstacle(const mox_doc* doc) {
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    // Sibling texts "a" and "b" are written as "ab", which a parse reads as one node.
    if (node->kind == MOX_KIND_TEXT && node->next_sibling != -1 && doc->nodes[node->next_sibling].kind == MOX_KIND_TEXT)
      return "adjacent text nodes (foster-parented text) merge";
    if (nested_in_itself(doc, int32_t(id))) return "misnested formatting or block element the parser would close";
    if (node->kind == MOX_KIND_TEXT && mox_is_html(doc, node->parent, "script") &&
        ends_double_escaped(mox_doc_str(doc, node->text)))
      return "script text ending double-escaped swallows its end tag";
    if (mox_is_html(doc, int32_t(id), "plaintext")) {
      bool only_text = node->first_child == -1 ||
                       (node->first_child == node->last_child && doc->nodes[node->first_child].kind == MOX_KIND_TEXT);
      // subtree_end is the id of the last node below this one, so with 10 nodes a value of 9 means
      // nothing follows the element.
      if (!only_text || uint32_t(node->subtree_end) + 1 < doc->n_nodes)
        return "markup inside or after plaintext is read as its text";
    }
  }
  return nullptr;
}

// Joins the texts that have a verbatim element anywhere above them, in node order. The NUL after
// each text keeps "ab", "c" apart from "a", "bc", and the break adds a text once even under two
// such elements.
std::string verbatim_texts(const mox_doc* doc) {
  static const char* const verbatim[] = {"iframe", "listing", "noembed", "noframes", "plaintext",
                                         "pre",    "script",  "style",   "textarea", "xmp"};
  std::string texts;
  for (uint32_t id = 1; id < doc->n_nodes; id++) {
    const mox_node* node = &doc->nodes[id];
    if (node->kind != MOX_KIND_TEXT) continue;
    for (int32_t up = node->parent; up > 0; up = doc->nodes[up].parent) {
      const char* name = mox_html_name(doc, up);
      bool found = false;
      for (const char* candidate : verbatim) found = found || (name && std::strcmp(name, candidate) == 0);
      if (found) {
        texts += mox_doc_str(doc, node->text);
        texts += '\0';
        break;
      }
    }
  }
  return texts;
}

// A failed parse returns early and leaves the later comparisons at their initial values, so read
// fault before trusting them. The second parse runs only after the first succeeded, so it cannot
// overwrite an earlier reason.
round_trip_outcome round_trip(const mox_doc* doc, const mox_parse_limits& limits) {
  round_trip_outcome outcome{};
  outcome.first = serialized(doc, 0, 0, 0);
  mox_doc* again = parse_like(outcome.first, limits, &outcome.fault);
  if (!again) return outcome;
  outcome.same_tree = dumped(again) == dumped(doc);
  outcome.second = serialized(again, 0, 0, 0);
  mox_doc_free(again);
  mox_doc* pretty = parse_like(serialized(doc, 0, 0, 1), limits, &outcome.fault);
  if (!pretty) return outcome;
  outcome.pretty_keeps_verbatim = verbatim_texts(pretty) == verbatim_texts(doc);
  mox_doc_free(pretty);
  return outcome;
}
