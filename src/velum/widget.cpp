#include "velum/widget.h"

namespace velum {

ObjectTypeInfo Widget::Type("Widget", {&EngineObject::GetStaticType});
GenericPropertiesBinding Widget::ms_binding;
ObjectTypeInfo IScrollable::Type("IScrollable", {&Widget::GetStaticType});

#define VELUM_WIDGET_STATICS(Name, Base)                    \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
#define VELUM_BOUND_WIDGET_STATICS(Name, Base) \
  VELUM_WIDGET_STATICS(Name, Base)             \
  GenericPropertiesBinding Name::ms_binding;
VELUM_BOUND_WIDGET_STATICS(TextBase, IScrollable)
VELUM_BOUND_WIDGET_STATICS(Text, TextBase)
VELUM_BOUND_WIDGET_STATICS(Image, Widget)
VELUM_BOUND_WIDGET_STATICS(RectShape, Widget)
VELUM_WIDGET_STATICS(Placeholder, Widget)
VELUM_BOUND_WIDGET_STATICS(Window, Widget)
VELUM_BOUND_WIDGET_STATICS(Slider, Widget)
VELUM_BOUND_WIDGET_STATICS(AreaInstance, Widget)
VELUM_WIDGET_STATICS(AutonomousAreaInstance, AreaInstance)
VELUM_WIDGET_STATICS(ButtonInstance, AutonomousAreaInstance)
VELUM_WIDGET_STATICS(CheckBoxInstance, ButtonInstance)
VELUM_WIDGET_STATICS(RadioButtonInstance, CheckBoxInstance)
VELUM_BOUND_WIDGET_STATICS(PageInstance, AreaInstance)
#undef VELUM_WIDGET_STATICS
#undef VELUM_BOUND_WIDGET_STATICS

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
