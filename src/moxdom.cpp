// moxdom's native code lives in one folder per subsystem, each opening with its chief header:
//   host/r_binding.h     the only code that includes R's headers: registration, handles, every front end
//   doc/doc.h            the frozen document, the parse driver and ledger, freezing, the shared
//                        byte classes and node questions, the walk, the invariant checker
//   select/selector.h    CSS selectors: compiling, matching, the selection walks
//   output/output.h      the output buffer, the dump, raw text, the serializer, the table grid, cleaned text
//   markdown/markdown.h  the Markdown converter
//   extract/extract.h    the main-content extractor and page metadata
// The native build compiles each engine's chief header alone, so each stands on its own; this
// file brings them together once in the R build (every host file includes r_binding.h), and it
// keeps a source file at the top of src/, which R CMD check wants.
#include "doc/doc.h"
#include "extract/extract.h"
#include "markdown/markdown.h"
#include "output/output.h"
#include "select/selector.h"
