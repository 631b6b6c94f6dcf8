// moxdom's native code lives in one folder per subsystem, each opening with its chief header:
//   host/r_binding.h  the only code that includes R's headers: registration, handles, reports
//   doc/frozen_doc.h  the frozen document, the parse driver and ledger, freezing, the dump, the walk
//   output/buf.h      the output buffer shared by every string-producing engine
//   select/selector.h CSS selectors: compiling, matching, the selection walks
// This file includes every chief header so that the build proves each one stands on its own.
#include "doc/frozen_doc.h"
#include "host/r_binding.h"
#include "output/buf.h"
#include "select/selector.h"
