#include "velum/state.h"

namespace velum {

ObjectTypeInfo State::Type("State", {&EngineObject::GetStaticType});
GenericPropertiesBinding State::ms_binding;

#define VELUM_STATE_STATICS(Name, Base)                     \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);            \
  GenericPropertiesBinding Name::ms_binding;
VELUM_STATE_STATICS(RotationState, State)
VELUM_STATE_STATICS(PosState, RotationState)
VELUM_STATE_STATICS(ScaleState, PosState)
VELUM_STATE_STATICS(RectState, RotationState)
VELUM_STATE_STATICS(TextBaseState, RectState)
VELUM_STATE_STATICS(TextState, TextBaseState)
VELUM_STATE_STATICS(ImageState, RectState)
VELUM_STATE_STATICS(RectShapeState, RectState)
#undef VELUM_STATE_STATICS

}  // namespace velum
