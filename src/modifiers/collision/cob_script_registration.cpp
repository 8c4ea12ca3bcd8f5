// The collision map's script registration: the natives live in a library
// above the scripts, which installs its registration here at start-up.

#include "modifiers/collision/cob_collision.h"

void (*COB::mpfn_RegisterScript)() = nullptr;

void COB::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}
