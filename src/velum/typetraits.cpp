/*
 * Holds the value-type code kept out of the header: equality and shifting of a Region, the index
 * lookups for controllers and timing strategies, and the registration of the SpecificType
 * descriptors. ValueTraits passes its GetEntry calls for those two types on to the lookups here.
 * The registration functions are called separately, so a type belongs in just one of them.
 */
#include "velum/typetraits.h"

#include <cfloat>
#include <cmath>

#include "velum/timingstrategy.h"

namespace velum {

// Install both functions before a handle takes a texture, or a release could run without its
// matching add.
TextureHandle::TextureFunction TextureHandle::ms_addTextureRef = nullptr;
TextureHandle::TextureFunction TextureHandle::ms_releaseTexture = nullptr;

// The tolerance is absolute: 1.0 and the next float above it differ by exactly FLT_EPSILON and
// count as different. A NaN edge gives false, so a default Region does not even equal itself.
bool ValueTraits<Region>::Equal(const Region& a, const Region& b) {
  return std::fabs(a.left - b.left) < FLT_EPSILON && std::fabs(a.top - b.top) < FLT_EPSILON &&
         std::fabs(a.right - b.right) < FLT_EPSILON && std::fabs(a.bottom - b.bottom) < FLT_EPSILON;
}

void ValueTraits<Region>::Add(Region& v, const AnonymousType& o) {
  if (const Vector2D<Float32>* other = AddOperand<Vector2D<Float32>>(o)) {
    v.left += other->x;
    v.right += other->x;
    v.top += other->y;
    v.bottom += other->y;
  }
}

InputType TypeTraits<InputType>::GetEntry(UInt32 index) {
  VELUM_ASSERT(index < EnumeratedEntries);
  if (index == 0) return InputType{InputType::ANY_CONTROLLER};
  // Entry 0 is taken by any controller, so the others are shifted by one: index 3 gives controller
  // 2.
  return InputType{static_cast<UInt8>(index - 1)};
}

TimingStrategyType TypeTraits<TimingStrategy>::GetEntry(UInt32 index) {
  VELUM_ASSERT(index < EnumeratedEntries);
  switch (index) {
    case 0: return &NoTimingStrategy::Type;
    case 1: return &TickTimingStrategy::Type;
    case 2: return &SyncTimingStrategy::Type;
    case 3: return &EventTriggeredTimingStrategy::Type;
    default: return nullptr;
  }
}

void RegisterValueTypesFirstGroup() {
  using objecttypemanager::RegisterType;
  RegisterType(&SpecificType<Int32>::Type);
  RegisterType(&SpecificType<bool>::Type);
  RegisterType(&SpecificType<ScreenColor>::Type);
  RegisterType(&SpecificType<Float32>::Type);
  RegisterType(&SpecificType<AddressingMode>::Type);
  RegisterType(&SpecificType<BlendingMode>::Type);
  RegisterType(&SpecificType<Order::Type>::Type);
  RegisterType(&SpecificType<Orientation::Type>::Type);
  RegisterType(&SpecificType<Interpolation::TType>::Type);
  RegisterType(&SpecificType<text::AlignmentX>::Type);
  RegisterType(&SpecificType<text::AlignmentY>::Type);
  RegisterType(&SpecificType<InputType>::Type);
  RegisterType(&SpecificType<HeaderFooterPosition::Type>::Type);
  // TimingStrategyType is ObjectTypeInfo*, so this registers the value type that holds a strategy
  // descriptor, not a strategy class.
  RegisterType(&SpecificType<TimingStrategyType>::Type);
  RegisterType(&SpecificType<MaskMode>::Type);
  RegisterType(&SpecificType<StretchMode::Type>::Type);
  RegisterType(&SpecificType<EngineObject*>::Type);
  RegisterType(&SpecificType<WString>::Type);
  RegisterType(&SpecificType<String>::Type);
}

void RegisterPropertyValueTypes() {
  using objecttypemanager::RegisterType;
  RegisterType(&SpecificType<Id>::Type);
  RegisterType(&SpecificType<Region>::Type);
  RegisterType(&SpecificType<WChar>::Type);
  RegisterType(&SpecificType<Vector2D<Float32>>::Type);
  RegisterType(&SpecificType<InputKey>::Type);
  RegisterType(&SpecificType<TextureHandle>::Type);
  RegisterType(&SpecificType<focusableState::Type>::Type);
  RegisterType(&SpecificType<checkableState::Type>::Type);
  RegisterType(&SpecificType<Vector2D<Int32>>::Type);
}

}  // namespace velum
