// Interpolation flags: the bits of the 32-bit mask that states and widget
// overrides share, one set per interpolable property (and per component of
// the compound ones). The bits overlap on purpose: POSITION carries the
// SIZE bits and COLOR_0 the UNIFORM_COLOR bit.
#pragma once

#include "velum/genericproperties.h"

namespace velum {

class InterpolationFlags {
 public:
  static constexpr UInt32 MAX_COMPONENTS_ENTRIES = 272;
  static constexpr UInt32 kComponentBlock = 17;

  // The flags of a property's whole value (COMPONENT_NONE) or of one of its
  // components; 0 after a report when it has none.
  static UInt32 Get(UInt32 propertyId, Int32 componentType);

  // The override rule of an owner that keeps override bits (a widget):
  // SET ORs the reference's flags in, CLEAR clears them, RELEASE clears
  // them after checking they were set; false after a report for another code
  // or a reference without flags.
  static bool ApplyOverride(UInt32& overrideBits, const GenericProperty& property, UInt32 override);
  // SET when any of the reference's flags is among the bits, NOT_SET when
  // none is, NONE for a reference without flags.
  static UInt32 QueryOverride(UInt32 overrideBits, const GenericProperty& property);
};

}  // namespace velum
