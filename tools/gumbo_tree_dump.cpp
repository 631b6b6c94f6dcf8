// Writes the installed parser's own tree in the html5lib tree-test format, walking the parser's
// nodes directly. It tells which html5lib cases the parser itself gets wrong, so that the
// conformance test can hold moxdom to every other case. Adjacent text siblings are written as
// one text, as moxdom freezes them.
//   gumbo_tree_dump INPUT_FILE [CONTEXT [NAMESPACE]]   (namespace 1 SVG, 2 MathML)
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Known tags take their name from the enum. An unknown tag has no enum name, so its name is
// recovered from the source text and lowercased, and it stays empty if the piece has no data.
static std::string element_name(const GumboElement& e) {
  std::string name;
  if (e.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(e.tag);
  } else {
    GumboStringPiece piece = e.original_tag;
    // Trims the piece in place from the whole tag to just its name, so `<Foo a=1>` becomes `Foo`.
    // Working on a local copy leaves the node's own piece intact.
    gumbo_tag_from_original_text(&piece);
    name.assign(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    // The cast matters because tolower is undefined for negative values, which bytes above 127 can
    // be where char is signed.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  // SVG has mixed-case names, such as foreignObject for foreignobject. The lookup returns null
  // when a name has no special spelling, and the name then stays as it is.
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG) {
    GumboStringPiece piece = {name.data(), name.size()};
    if (const char* svg = gumbo_normalize_svg_tagname(&piece)) name = svg;
  }
  return name;
}

static void dump(const GumboNode* node, int depth, std::string& out);

static bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE || node->type == GUMBO_NODE_CDATA;
}

static void dump_children(const GumboVector& children, int depth, std::string& out) {
  for (unsigned i = 0; i < children.length; i++) {
    const GumboNode* child = static_cast<const GumboNode*>(children.data[i]);
    if (!is_text(child)) {
      dump(child, depth, out);
      continue;
    }
    std::string text = child->v.text.text;
    // Advancing i here consumes the whole run, so the outer loop resumes at the first non-text
    // sibling. Text "a", whitespace " " and text "b" come out as the single line "a b".
    while (i + 1 < children.length && is_text(static_cast<const GumboNode*>(children.data[i + 1])))
      text += static_cast<const GumboNode*>(children.data[++i])->v.text.text;
    out += "| " + std::string(size_t(depth) * 2, ' ') + "\"" + text + "\"\n";
  }
}

static void dump(const GumboNode* node, int depth, std::string& out) {
  std::string indent = "| " + std::string(size_t(depth) * 2, ' ');
  switch (node->type) {
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = node->v.element;
      out += indent + "<";
      if (e.tag_namespace == GUMBO_NAMESPACE_SVG) out += "svg ";
      if (e.tag_namespace == GUMBO_NAMESPACE_MATHML) out += "math ";
      out += element_name(e) + ">\n";
      std::vector<std::string> attrs;
      for (unsigned i = 0; i < e.attributes.length; i++) {
        const GumboAttribute* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        // Indexed directly by the attribute's namespace enum, so the order must stay none, xlink,
        // xml, xmlns.
        static const char* const prefixes[] = {"", "xlink ", "xml ", "xmlns "};
        attrs.push_back(std::string(prefixes[a->attr_namespace]) + a->name + "=\"" + a->value + "\"");
      }
      // Sorting happens after the prefix is added, so output order depends on the printed form and
      // not on source order.
      std::sort(attrs.begin(), attrs.end());
      for (const std::string& a : attrs) out += "| " + std::string(size_t(depth + 1) * 2, ' ') + a + "\n";
      int child_depth = depth + 1;
      // Template children sit one level deeper, under a "content" line: for a template at depth 1,
      // that line is at depth 2 and the children at depth 3.
      if (node->type == GUMBO_NODE_TEMPLATE) {
        out += "| " + std::string(size_t(depth + 1) * 2, ' ') + "content\n";
        child_depth = depth + 2;
      }
      dump_children(e.children, child_depth, out);
      break;
    }
    case GUMBO_NODE_COMMENT: out += indent + "<!-- " + node->v.text.text + " -->\n"; break;
    default: out += indent + "\"" + node->v.text.text + "\"\n"; break;
  }
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 2;
  std::string input;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) input.append(buf, n);
  std::fclose(f);
  GumboOptions options = kGumboDefaultOptions;
  if (argc > 2) {
    options.fragment_context = gumbo_tag_enum(argv[2]);
    int ns = argc > 3 ? std::atoi(argv[3]) : 0;
    options.fragment_namespace = ns == 1   ? GUMBO_NAMESPACE_SVG
                                 : ns == 2 ? GUMBO_NAMESPACE_MATHML
                                           : GUMBO_NAMESPACE_HTML;
  }
  // Element nodes keep pointers into this buffer through original_tag, so input must stay alive
  // and unmodified until the dump is done.
  GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
  std::string out;
  const GumboDocument& doc = output->document->v.document;
  const GumboNode* start = output->document;
  if (argc > 2) {
    // A fragment parse wraps its result in a root html element. Starting from that element's
    // children keeps the wrapper out of the output.
    start = output->root;
  } else if (doc.has_doctype) {
    out += std::string("| <!DOCTYPE ") + doc.name;
    // If either identifier is present both are written, the absent one as "".
    if (*doc.public_identifier || *doc.system_identifier)
      out += std::string(" \"") + doc.public_identifier + "\" \"" + doc.system_identifier + "\"";
    out += ">\n";
  }
  const GumboVector& children =
      start->type == GUMBO_NODE_DOCUMENT ? start->v.document.children : start->v.element.children;
  dump_children(children, 0, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  gumbo_destroy_output(&options, output);
  return 0;
}
