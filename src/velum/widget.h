// Widgets: what an element shows (images, texts, shapes, windows, sliders,
// area and page instances), each with its current state (owned). Here: the
// classes with their parents, the state, the parts the object walks reach
// (the area links and string id of instances and sliders) and the two hooks
// areas call; drawing and the widgets' behaviour come with each widget.
#pragma once

#include "velum/arealink.h"
#include "velum/state.h"

namespace velum {

class Widget : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Widget)
  VELUM_HEAP_CLASS()
  static GenericPropertiesBinding ms_binding;

  Widget() = default;
  ~Widget() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }

  State* GetState() const { return m_state; }
  // Takes the state (owned from then on); the widget becomes its parent.
  void SetState(State* state);
  // Play or stop (what the second argument means belongs to each widget).
  virtual void SetPlaying(bool playing, UInt8 extra);
  // The widget's box in its element's area (all zero: no bounds).
  virtual Rect GetBounds() const { return Rect{}; }

 private:
  EngineObject* m_parent = nullptr;
  State* m_state = nullptr;
};

#define VELUM_WIDGET_CLASS(Name, Base, VisitAs)                  \
  class Name : public Base {                                     \
   public:                                                       \
    VELUM_DECLARE_TYPE()                                         \
    VELUM_ACCEPT_AS(VisitAs)                                     \
    static MemoryPool<Name> ms_pool;                             \
    VELUM_POOLED_CLASS(ms_pool)                                  \
    ObjectTypeInfo* GetType() const override { return &Type; }   \
  };
#define VELUM_BOUND_WIDGET_CLASS(Name, Base, VisitAs)      \
  class Name : public Base {                \
   public:                                  \
    VELUM_POOLED_BOUND_CLASS(Name, VisitAs) \
  };

// Scrollable widgets: visited as widgets; no pool, Widget's binding.
class IScrollable : public Widget {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }
};

VELUM_BOUND_WIDGET_CLASS(TextBase, IScrollable, TextBase)
// Texts: the label string named by an external string id.
class Text : public TextBase {
 public:
  VELUM_POOLED_BOUND_CLASS(Text, Text)
  ExternalStringId m_stringId;
};
VELUM_BOUND_WIDGET_CLASS(Image, Widget, Image)
VELUM_BOUND_WIDGET_CLASS(RectShape, Widget, RectShape)
VELUM_WIDGET_CLASS(Placeholder, Widget, Placeholder)
VELUM_BOUND_WIDGET_CLASS(Window, Widget, Window)

// Sliders: four shown areas (header, footer, knob, track).
class Slider : public Widget {
 public:
  VELUM_POOLED_BOUND_CLASS(Slider, Slider)
  AreaLink m_header;
  AreaLink m_footer;
  AreaLink m_knob;
  AreaLink m_track;
};

// Area instances: an area shown inside another area, with a label string.
class AreaInstance : public Widget {
 public:
  VELUM_POOLED_BOUND_CLASS(AreaInstance, AreaInstance)
  AreaLink m_areaLink;
  ExternalStringId m_stringId;
};

VELUM_WIDGET_CLASS(AutonomousAreaInstance, AreaInstance, AutonomousAreaInstance)
VELUM_WIDGET_CLASS(ButtonInstance, AutonomousAreaInstance, ButtonInstance)
VELUM_WIDGET_CLASS(CheckBoxInstance, ButtonInstance, CheckBoxInstance)
VELUM_WIDGET_CLASS(RadioButtonInstance, CheckBoxInstance, RadioButtonInstance)
VELUM_BOUND_WIDGET_CLASS(PageInstance, AreaInstance, PageInstance)

#undef VELUM_WIDGET_CLASS
#undef VELUM_BOUND_WIDGET_CLASS

}  // namespace velum
