// Registration: R reaches the routines only through their registered symbols.
#include "r_binding.h"

#include <R_ext/Rdynload.h>

#define MOX_REGISTER_ROUTINE(name, n) {#name, reinterpret_cast<DL_FUNC>(&name), n},

static const R_CallMethodDef call_routines[] = {
    MOX_ROUTINES(MOX_REGISTER_ROUTINE){nullptr, nullptr, 0},
};

extern "C" void R_init_moxdom(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
