#include "velum/widget.h"

namespace velum {

ObjectTypeInfo Widget::Type("Widget", {&EngineObject::GetStaticType});
GenericPropertiesBinding Widget::ms_binding;
ObjectTypeInfo IScrollable::Type("IScrollable", {&Widget::GetStaticType});

#define VELUM_WIDGET_STATICS(Name, Base)                    \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
VELUM_DEFINE_POOLED_BOUND_CLASS(TextBase, IScrollable)
VELUM_DEFINE_POOLED_BOUND_CLASS(Text, TextBase)
VELUM_DEFINE_POOLED_BOUND_CLASS(Image, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectShape, Widget)
VELUM_WIDGET_STATICS(Placeholder, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(Window, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(Slider, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(AreaInstance, Widget)
VELUM_WIDGET_STATICS(AutonomousAreaInstance, AreaInstance)
VELUM_WIDGET_STATICS(ButtonInstance, AutonomousAreaInstance)
VELUM_WIDGET_STATICS(CheckBoxInstance, ButtonInstance)
VELUM_WIDGET_STATICS(RadioButtonInstance, CheckBoxInstance)
VELUM_DEFINE_POOLED_BOUND_CLASS(PageInstance, AreaInstance)
#undef VELUM_WIDGET_STATICS

Widget::~Widget() { delete m_state; }

void Widget::SetState(State* state) {
  VELUM_ASSERT(m_state == 0);
  if (m_state != nullptr && m_state != state) delete m_state;
  m_state = state;
  if (m_state == nullptr) return;
  VELUM_ASSERT(m_state->GetParent() == 0);
  m_state->SetParent(this);
}

void Widget::SetPlaying(bool, UInt8) {}

}  // namespace velum
