// The load fixture of the look-at, flexible-bone, bone-table and lips
// records: the world load fixture and a look-up of the loaders' reports.
#pragma once

#include <string>

#include "world/world_load_support.h"

namespace animtest {

class AnimModsLoad : public worldtest::LoadTest {
 protected:
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace animtest
