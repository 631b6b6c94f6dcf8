// What src/doc needs of the parser beyond its installed header: the record it uses for each
// parse error, the head of its parser state, and the sizes that follow from its tag
// enumeration. Only the parse driver and
// the freezing step include this file.
#ifndef MOX_DOC_GUMBO_GLUE_H
#define MOX_DOC_GUMBO_GLUE_H

#include <gumbo.h>

#include <cstddef>
#include <cstdint>

// Tag numbers: 0..MOX_KNOWN_TAGS-1 are the tags the parser knows; then its unknown tag, then
// its end marker. Every table indexed by tag follows from these.
constexpr int MOX_KNOWN_TAGS = GUMBO_TAG_UNKNOWN;
constexpr int MOX_TAG_NUMBERS = GUMBO_TAG_UNKNOWN + 1;  // known tags and the unknown tag
constexpr size_t MOX_TAG_NS_PAIRS = size_t(MOX_TAG_NUMBERS) * 3;
constexpr size_t MOX_NAME_CACHE_BYTES = MOX_TAG_NS_PAIRS * sizeof(uint32_t);

// The parser's error record. Its layout is not in the installed header; it has been the same
// from Gumbo 0.10 to 0.13: the error type, the source position, the original text, then a union
// whose parser-error member starts with the type of the token that caused the error. A test on
// inputs with known problem codes and positions fails loudly if a parser changes it.
struct mox_gumbo_parser_error {
  int input_type;  // the parser's token type
  int input_tag;
  int parser_state;
  GumboVector tag_stack;
};

struct mox_gumbo_error {
  int type;
  GumboSourcePosition position;
  const char* original_text;
  union {
    uint64_t codepoint;
    GumboStringPiece text;
    mox_gumbo_parser_error parser;
  } v;
};

// The head of the parser's state record: two insertion modes, then the stack of open
// elements, the list of active formatting elements and the stack of template insertion
// modes. Not in the installed header either; the same from Gumbo 0.10 to 0.13. The record is
// one of the parser's first allocations and its three vectors are made right after it, each
// in a block of its own, which is how the driver recognises it among the blocks it listed
// (find_parser_state). The depth self-test fails loudly if a parser changes it.
struct mox_gumbo_parser_state_head {
  int insertion_mode;
  int original_insertion_mode;
  GumboVector open_elements;
  GumboVector active_formatting_elements;
  GumboVector template_insertion_modes;
};

// Error types of the parser: 0..39 are tokenizer errors, in the order of the problem codes;
// then a tree-construction error and an unacknowledged self-closing flag.
constexpr int MOX_GUMBO_ERR_TOKENIZER_KINDS = 40;
constexpr int MOX_GUMBO_ERR_PARSER = 40;
constexpr int MOX_GUMBO_ERR_UNACKNOWLEDGED_SELF_CLOSING_TAG = 41;

#endif
