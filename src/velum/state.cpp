#include "velum/state.h"

namespace velum {

ObjectTypeInfo State::Type("State", {&EngineObject::GetStaticType});
GenericPropertiesBinding State::ms_binding;

VELUM_DEFINE_POOLED_BOUND_CLASS(RotationState, State)
VELUM_DEFINE_POOLED_BOUND_CLASS(PosState, RotationState)
VELUM_DEFINE_POOLED_BOUND_CLASS(ScaleState, PosState)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectState, RotationState)
VELUM_DEFINE_POOLED_BOUND_CLASS(TextBaseState, RectState)
VELUM_DEFINE_POOLED_BOUND_CLASS(TextState, TextBaseState)
VELUM_DEFINE_POOLED_BOUND_CLASS(ImageState, RectState)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectShapeState, RectState)

}  // namespace velum
