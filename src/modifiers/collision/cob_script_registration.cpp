// The script registration of collision maps and dynamics: the natives live
// in a library above the scripts, which installs its registration here at
// start-up.

#include "modifiers/collision/cob_collision.h"
#include "modifiers/collision/dyn_modifier.h"

void (*COB::mpfn_RegisterScript)() = nullptr;

void COB::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

void (*DYN::mpfn_RegisterScript)() = nullptr;

void DYN::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}
