// What the output engines' tests and fuzz targets share: parsing a fixture held to the parse's
// rules, the engines' results as std::string, and the serializer's round trip with the reasons
// for which the HTML syntax itself cannot carry a tree back.
#ifndef MOX_NATIVE_OUTPUT_SUPPORT_H
#define MOX_NATIVE_OUTPUT_SUPPORT_H

#include "doc/doc.h"
#include "output/output.h"

#include <string>

// Parses html as a document (context empty) or as a fragment in an html5lib context line ("td",
// "svg desc"); the document, checked (mox_doc_check and the parse's rules), or null with *fault
// set. Free with mox_doc_free.
mox_doc* parse_checked(const std::string& html, const std::string& context, bool keep_comments, std::string* fault);
// The same limits and context as an earlier parse, for parsing its serialization again. With
// status_out, a parse stopped by a limit is no fault: its status is stored there.
mox_doc* parse_like(const std::string& html, const mox_parse_limits& limits, std::string* fault,
                    unsigned* status_out = nullptr);
mox_parse_limits fixture_limits(const std::string& context, bool keep_comments);

std::string serialized(const mox_doc* doc, int32_t node, int outer, int pretty);
std::string dumped(const mox_doc* doc);

// Why the HTML syntax cannot carry this tree (parsed under limits) back through a parse, or
// null when it can. Each reason is a shape of the tree that serializing and parsing again must
// change.
const char* round_trip_obstacle(const mox_doc* doc, const mox_parse_limits& limits);

struct round_trip_outcome {
  std::string first;           // serialization of the parsed input
  std::string second;          // serialization after one more parse
  bool same_tree;              // the second parse's dump equals the first's
  bool pretty_keeps_verbatim;  // parsing the pretty serialization keeps every verbatim text
  unsigned status;             // a parse again stopped by a limit (nothing else is then compared)
  std::string fault;           // a parse that broke an invariant
};
// The texts inside verbatim elements (pre, textarea, script, ...) in document order, each
// ended by a NUL, so pretty printing can be shown to leave them alone.
std::string verbatim_texts(const mox_doc* doc);

// Serializes the root's contents, parses them again under the same limits and serializes once
// more; also parses the pretty serialization and compares its verbatim texts.
round_trip_outcome round_trip(const mox_doc* doc, const mox_parse_limits& limits);

// A table laid out by the HTML standard's table-forming rules, written plainly over a growing
// matrix, with this library's deliberate differences switched on: head rows first and foot rows
// last, a rowspan cut at the end of its row group, overlapping cells refused ("overlap ROW
// CELL"), col and colgroup ignored. In the form of grid_text.
std::string reference_table(const mox_doc* doc, int32_t table);
// A grid as text: "ROWSxCOLS groups:G.. th:T.. slots:a b|c d", or the error.
std::string grid_text(unsigned status, const mox_grid& grid);
// The grid of a table under a slot limit, as grid_text gives it.
std::string grid_of(const mox_doc* doc, int32_t table, double limit);

#endif
