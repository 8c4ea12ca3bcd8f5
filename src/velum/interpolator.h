// The blend curves of state interpolation: a singleton holding six tables
// of samples (linear, square, root, sine, circle and decelerating circle)
// and the blend functions that states call for each value kind. A table
// number outside the known ones blends as "none" (the from value holds).
#pragma once

#include "velum/singleton.h"
#include "velum/typetraits.h"

namespace velum {

class State;

// What an element hands down to interpolate a widget's current state:
// where between the two keyframes time stands (0.0 to 1.0), the curve, the
// two keyframes' states and the bits of the values not to be touched.
struct InterpolationInfo {
  Float32 m_timeFactor = 0.0f;
  Int32 m_table = Interpolation::E_NONE;
  const State* m_from = nullptr;
  const State* m_to = nullptr;
  UInt32 m_overrideMask = 0;
};

class Interpolator : public Singleton<Interpolator> {
 public:
  static constexpr UInt32 kDefaultSamples = 300;

  Interpolator() = default;
  ~Interpolator() override;
  // Builds the tables with the default sample count.
  bool Init() override { return Init(kDefaultSamples); }
  // Builds the tables of n samples; false (tables freed) without memory.
  bool Init(UInt32 sampleCount);

  UInt32 GetSampleCount() const { return m_nbSamples; }
  // The sample of a table (1 to 6); 0 after a report for table 0, a table
  // out of range or an index past the end.
  Float32 Sample(Int32 tableIndex, UInt32 sampleIndex) const;

  Float32 InterpolateFloat(const InterpolationInfo* ii, Float32 a, Float32 b) const;
  Int16 InterpolateInt16(const InterpolationInfo* ii, Int16 a, Int16 b) const;
  Int8 InterpolateInt8(const InterpolationInfo* ii, Int8 a, Int8 b) const;
  UInt8 InterpolateUInt8(const InterpolationInfo* ii, UInt8 a, UInt8 b) const;
  ScreenColor InterpolateColor(const InterpolationInfo* ii, ScreenColor a, ScreenColor b) const;

 private:
  // The blend factor for a table other than linear and none.
  Float32 Factor(const InterpolationInfo* ii) const;
  // Whether the info asks for a blend at all (a known table but none).
  static bool Blends(const InterpolationInfo* ii);
  Int32 BlendInt(const InterpolationInfo* ii, Int32 a, Int32 b) const;
  void Release();

  UInt32 m_nbSamples = 0;
  Float32* m_tables[Interpolation::NB_TYPES] = {};  // entry 0 (none) stays null
};

}  // namespace velum
