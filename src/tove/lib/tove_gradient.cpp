#include "tove/lib/tove_gradient.h"

namespace tove {

bool GradientInfo::operator==(const GradientInfo& other) const {
  if (u8_ColorCount != other.u8_ColorCount || u32_Style != other.u32_Style) return false;
  for (u32 i = 0; i < u32_StopCount(); ++i) {
    const Color& a = a_Colors[i];
    const Color& b = other.a_Colors[i];
    if (au8_Ratios[i] != other.au8_Ratios[i] || a.u8_Red != b.u8_Red || a.u8_Green != b.u8_Green ||
        a.u8_Blue != b.u8_Blue || a.u8_Alpha != b.u8_Alpha) {
      return false;
    }
  }
  return true;
}

u32 GradientInfo::u32_Hash() const {
  u32 hash = u8_ColorCount ^ u32_Style;
  for (u32 i = 0; i < u32_StopCount(); ++i) {
    const Color& c = a_Colors[i];
    hash ^= au8_Ratios[i] ^ c.u8_Red ^ c.u8_Green ^ c.u8_Blue ^ c.u8_Alpha;
  }
  return hash;
}

}  // namespace tove
