/*
 * Precomputes six easing curves as sample tables and blends numbers and colours between two
 * keyframe values with them. Each integer or float blend first asks Blends whether there is a
 * usable curve, then either multiplies by the time factor directly (linear) or looks the factor up
 * through Factor and Sample. Only the curved blends need Init: without tables Factor gives 0 and
 * the from value holds.
 */
#include "velum/interpolator.h"

#include <cmath>

namespace velum {

Interpolator::~Interpolator() { Release(); }

void Interpolator::Release() {
  // The sample count doubles as the sign that tables exist, so a second call does nothing.
  if (m_nbSamples == 0) return;
  for (Float32*& table : m_tables) {
    Free(table);
    table = nullptr;
  }
  m_nbSamples = 0;
}

bool Interpolator::Init(UInt32 sampleCount) {
  Release();
  if (!VELUM_CHECK(sampleCount > 0)) return false;
  // Set before the allocations: if one fails, Release would otherwise return early on a zero count
  // and leak the tables already made.
  m_nbSamples = sampleCount;
  for (Int32 t = Interpolation::E_LINEAR; t < Interpolation::NB_TYPES; ++t) {
    m_tables[t] = static_cast<Float32*>(Alloc(sizeof(Float32) * sampleCount));
    if (m_tables[t] == nullptr) {
      Release();
      return false;
    }
  }
  const long double n = sampleCount;
  const long double halfPi = 1.57079632679489661923132169163975144L;
  for (UInt32 i = 0; i < sampleCount; ++i) {
    // Sample i stands for time i/n, so with 300 samples the last one is 299/300, about 0.9967.
    const long double t = i * (1.0L / n);
    m_tables[Interpolation::E_LINEAR][i] = static_cast<Float32>(t);
    m_tables[Interpolation::E_SQUARE][i] = static_cast<Float32>(t * t);
    m_tables[Interpolation::E_ROOT][i] = static_cast<Float32>(std::sqrt(t));
    m_tables[Interpolation::E_SIN][i] = static_cast<Float32>(std::sin(i * halfPi / n));
    m_tables[Interpolation::E_CIRCLE][i] = static_cast<Float32>(std::sqrt(1.0L - (t - 1.0L) * (t - 1.0L)));
  }
  // The decelerating circle mirrors the circle.
  for (UInt32 i = 0; i < sampleCount; ++i)
    m_tables[Interpolation::E_CIRCLE_DECEL][i] =
        static_cast<Float32>(1.0L - m_tables[Interpolation::E_CIRCLE][sampleCount - 1 - i]);
  return true;
}

Float32 Interpolator::Sample(Int32 tableIndex, UInt32 sampleIndex) const {
  if (!VELUM_CHECK(tableIndex != Interpolation::E_NONE)) return 0.0f;
  if (!VELUM_CHECK_AS(tableIndex > 0 && tableIndex < Interpolation::NB_TYPES, "tableIndex < Interpolation::NB_TYPES"))
    return 0.0f;
  // Before Init the count is 0, so every index fails here and no null table is read.
  if (!VELUM_CHECK(sampleIndex < m_nbSamples)) return 0.0f;
  return m_tables[tableIndex][sampleIndex];
}

bool Interpolator::Blends(const InterpolationInfo* ii) {
  if (!VELUM_CHECK(ii)) return false;
  // A curve the library does not know holds the from value, like none.
  if (ii->m_table <= Interpolation::E_NONE || ii->m_table >= Interpolation::NB_TYPES) return false;
  VELUM_ASSERT(ii->m_timeFactor <= 1.0f);
  return true;
}

Float32 Interpolator::Factor(const InterpolationInfo* ii) const {
  // Also keeps the count minus 1 below from wrapping around.
  if (m_nbSamples == 0) return 0.0f;
  Float32 t = ii->m_timeFactor;
  if (!(t >= 0.0f)) t = 0.0f;  // a negative or undefined factor reads the first sample
  // Scaling by the last index truncates downwards: with 300 samples, 0.5 gives 149.5 and reads
  // sample 149.
  UInt32 k = static_cast<UInt32>(t * static_cast<Float32>(m_nbSamples - 1));
  if (k >= m_nbSamples) k = m_nbSamples - 1;  // a factor above 1.0 reads the last
  return Sample(ii->m_table, k);
}

Float32 Interpolator::InterpolateFloat(const InterpolationInfo* ii, Float32 a, Float32 b) const {
  if (!Blends(ii)) return a;
  if (ii->m_table == Interpolation::E_LINEAR) return a + ii->m_timeFactor * (b - a);
  return a + (b - a) * Factor(ii);
}

// Callers must have passed Blends, as the info is not tested here. The cast truncates towards
// zero, so the result leans to a: halfway from 10 to 13 gives 11, and from 13 to 10 gives 12.
Int32 Interpolator::BlendInt(const InterpolationInfo* ii, Int32 a, Int32 b) const {
  const Int32 d = b - a;
  if (ii->m_table == Interpolation::E_LINEAR) return a + static_cast<Int32>(ii->m_timeFactor * static_cast<Float32>(d));
  return a + static_cast<Int32>(Factor(ii) * static_cast<Float32>(d));
}

Int16 Interpolator::InterpolateInt16(const InterpolationInfo* ii, Int16 a, Int16 b) const {
  if (!Blends(ii)) return a;
  return static_cast<Int16>(BlendInt(ii, a, b));
}

Int8 Interpolator::InterpolateInt8(const InterpolationInfo* ii, Int8 a, Int8 b) const {
  if (!Blends(ii)) return a;
  return static_cast<Int8>(BlendInt(ii, a, b));
}

UInt8 Interpolator::InterpolateUInt8(const InterpolationInfo* ii, UInt8 a, UInt8 b) const {
  if (!Blends(ii)) return a;
  return static_cast<UInt8>(BlendInt(ii, a, b));
}

ScreenColor Interpolator::InterpolateColor(const InterpolationInfo* ii, ScreenColor a, ScreenColor b) const {
  return {InterpolateUInt8(ii, a.red, b.red), InterpolateUInt8(ii, a.green, b.green),
          InterpolateUInt8(ii, a.blue, b.blue), InterpolateUInt8(ii, a.alpha, b.alpha)};
}

}  // namespace velum
