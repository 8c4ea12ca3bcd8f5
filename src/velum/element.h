// Elements and keyframes as the object graph holds them: an element is an
// action caller of an area that owns its keyframes (in order) and its
// widget; a keyframe owns its state. Playback, drawing and the focusable
// kinds' behaviour come with elements and focus; the three hooks the area
// calls answer "no change" until then.
#pragma once

#include "velum/actioncaller.h"
#include "velum/widget.h"

namespace velum {

class AreaInstance;

class Keyframe : public ActionCaller {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Keyframe)
  static MemoryPool<Keyframe> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;

  // Takes the state (owned); the keyframe becomes its parent.
  explicit Keyframe(State* state);
  ~Keyframe() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  State* GetState() const { return m_state; }

 private:
  State* m_state = nullptr;
};

class Element : public ActionCaller {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Element)
  static MemoryPool<Element> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  static GenericPropertiesBinding ms_binding;

  Element() = default;
  ~Element() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }

  // Takes the widget (owned); the element becomes its parent.
  void AttachWidget(Widget* widget);
  Widget* GetWidget() const { return m_widget; }
  // Appends a keyframe (owned); the element becomes its parent.
  void AddKeyframe(Keyframe* keyframe);
  UInt32 GetKeyframeCount() const { return static_cast<UInt32>(m_keyframes.size()); }
  Keyframe* GetKeyframe(UInt32 index) const;
  Keyframe* FindKeyframe(Id keyframeId) const;

  bool IsVisible() const { return m_visible; }
  // Returns whether it changed.
  bool SetVisibility(bool visible);

  // The area's time reaches the element: true when the element changed.
  virtual bool SetTime(UInt32 time, UInt16 frameDuration, bool frameChanged, UInt8 force);
  // The area advanced by elapsed milliseconds to time.
  virtual bool Advance(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool frameChanged);
  virtual void Draw(AreaInstance* instance);

 private:
  Vector<Keyframe*> m_keyframes;
  Widget* m_widget = nullptr;
  bool m_visible = true;
};

// The focusable kinds (their behaviour comes with focus).
class Focusable : public Element {
 public:
  VELUM_POOLED_BOUND_CLASS(Focusable, Focusable)
};

// Shares Focusable's binding.
class PageFocusable : public Focusable {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(PageFocusable)
  static MemoryPool<PageFocusable> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

class Checkable : public Focusable {
 public:
  VELUM_POOLED_BOUND_CLASS(Checkable, Checkable)
};

// Shares Checkable's binding.
class Radioable : public Checkable {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Radioable)
  static MemoryPool<Radioable> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

}  // namespace velum
