#include "velum/element.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Keyframe, ActionCaller)
VELUM_DEFINE_POOLED_BOUND_CLASS(Element, ActionCaller)
VELUM_DEFINE_POOLED_BOUND_CLASS(Focusable, Element)
ObjectTypeInfo PageFocusable::Type("PageFocusable", {&Focusable::GetStaticType});
MemoryPool<PageFocusable> PageFocusable::ms_pool(1, 0, nullptr);
VELUM_DEFINE_POOLED_BOUND_CLASS(Checkable, Focusable)
ObjectTypeInfo Radioable::Type("Radioable", {&Checkable::GetStaticType});
MemoryPool<Radioable> Radioable::ms_pool(1, 0, nullptr);

Keyframe::Keyframe(State* state) : m_state(state) {
  VELUM_ASSERT(state);
  if (m_state == nullptr) return;
  VELUM_ASSERT(m_state->GetParent() == 0);
  m_state->SetParent(this);
}

Keyframe::~Keyframe() { delete m_state; }

Element::~Element() {
  for (Keyframe* keyframe : m_keyframes) delete keyframe;
  m_keyframes.release();
  delete m_widget;
}

void Element::AttachWidget(Widget* widget) {
  if (!VELUM_CHECK(m_widget == 0)) return;
  if (!VELUM_CHECK(widget != 0)) return;
  VELUM_ASSERT(widget->GetParent() != this);
  m_widget = widget;
  m_widget->SetParent(this);
}

void Element::AddKeyframe(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe != 0)) return;
  if (!m_keyframes.push_back(keyframe)) {
    delete keyframe;
    return;
  }
  keyframe->SetParent(this);
}

Keyframe* Element::GetKeyframe(UInt32 index) const {
  if (!VELUM_CHECK(index < m_keyframes.size())) return nullptr;
  return m_keyframes[index];
}

Keyframe* Element::FindKeyframe(Id keyframeId) const {
  for (Keyframe* keyframe : m_keyframes)
    if (keyframe->GetId() == keyframeId) return keyframe;
  return nullptr;
}

bool Element::SetVisibility(bool visible) {
  if (m_visible == visible) return false;
  m_visible = visible;
  return true;
}

bool Element::SetTime(UInt32, UInt16, bool, UInt8) { return false; }

bool Element::Advance(UInt32, UInt32, UInt16, bool) { return false; }

void Element::Draw(AreaInstance*) {}

}  // namespace velum
