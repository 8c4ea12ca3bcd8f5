// The state classes: the values a widget shows at a keyframe (position,
// size, colours ...). Here: the classes with their parents; their values
// and interpolation come with the states.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class State : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(State)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }

 private:
  EngineObject* m_parent = nullptr;
};

// A pooled state class with its own binding, visited as VisitAs.
#define VELUM_STATE_CLASS(Name, Base, VisitAs)      \
  class Name : public Base {                \
   public:                                  \
    VELUM_POOLED_BOUND_CLASS(Name, VisitAs) \
  };
VELUM_STATE_CLASS(RotationState, State, RotationState)
VELUM_STATE_CLASS(PosState, RotationState, PosState)
VELUM_STATE_CLASS(ScaleState, PosState, ScaleState)
VELUM_STATE_CLASS(RectState, RotationState, RectState)
// Visited with the RectState operation; a visitor reaches the TextBaseState
// operation by forwarding from its TextState operation.
VELUM_STATE_CLASS(TextBaseState, RectState, RectState)
VELUM_STATE_CLASS(TextState, TextBaseState, TextState)
VELUM_STATE_CLASS(ImageState, RectState, ImageState)
VELUM_STATE_CLASS(RectShapeState, RectState, RectShapeState)
#undef VELUM_STATE_CLASS

}  // namespace velum
