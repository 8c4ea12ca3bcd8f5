// The two visitor interfaces of the UI library. Every visitable object
// accepts a `Visitor` and a `ConstVisitor` by double dispatch: its accept
// operation calls the one visit operation of its class (or of its nearest
// class that has one). The operations keep a fixed order; three of them are
// called by no class and keep their places. `ConstVisitor` has one more
// operation, for the parameter container of user data, placed before the
// `Action` operation. The base operations do nothing.
#pragma once

#include "velum/types.h"

namespace velum {

// An external string id: the string table's id, then the string's id.
struct ExternalStringId {
  UInt32 m_tableId = 0;
  UInt32 m_stringId = 0;
  bool operator==(const ExternalStringId&) const = default;
};

// The places of the operations that no class calls.
struct UnusedVisitSlotA;
struct UnusedVisitSlotB;

class EngineRoot;
class NamedObject;
class UserData;
class Package;
class Widget;
class TextBase;
class Text;
class Image;
class RectShape;
class Placeholder;
class Window;
class Slider;
class AreaInstance;
class AutonomousAreaInstance;
class ButtonInstance;
class CheckBoxInstance;
class RadioButtonInstance;
class PageInstance;
class Area;
class Page;
class Button;
class CheckBox;
class Cursor;
class Element;
class Keyframe;
class State;
class RotationState;
class PosState;
class ScaleState;
class RectState;
class TextBaseState;
class TextState;
class ImageState;
class RectShapeState;
class Focusable;
class PageFocusable;
class Checkable;
class Radioable;
class AreaLink;
class FullLink;
class Material;
class Texture;
class AreaHandler;
class PageHandler;
class DrawHandler;
class Font;
class PixmapFont;
class GlyphFont;
class FontFamily;
class StringTable;
class StringResource;
class VariantContainer;
class Action;
class ActionCaller;
class ActionExecuter;
class ActionExecuterEvent;
class ActionExecuterInputable;
class ActionExecuterFocusable;
class ActionExecuterPage;
class ActionExecuterEditbox;
class ActionExecuterListbox;
class ActionExecuterPageInstance;
class ActionExecuterSlider;
class UserDataItem;
class GenericObjectTable;
class GenericObject;
class TickTimingStrategy;
class NoTimingStrategy;
class EventTriggeredTimingStrategy;
class SyncTimingStrategy;

// The operations up to the external string id, in order (X(class)).
#define VELUM_VISIT_OPERATIONS_FIRST(X)                                                                  \
  X(EngineRoot) X(NamedObject) X(UserData) X(Package) X(Widget) X(TextBase) X(Text) X(Image) X(RectShape) \
  X(Placeholder) X(Window) X(Slider) X(AreaInstance) X(AutonomousAreaInstance) X(ButtonInstance)          \
  X(CheckBoxInstance) X(RadioButtonInstance) X(PageInstance) X(Area) X(UnusedVisitSlotA) X(Page) X(Button) \
  X(CheckBox) X(Cursor) X(Element) X(Keyframe) X(State) X(RotationState) X(PosState) X(ScaleState)        \
  X(RectState) X(TextBaseState) X(TextState) X(ImageState) X(RectShapeState) X(Focusable)                 \
  X(PageFocusable) X(Checkable) X(Radioable) X(AreaLink) X(FullLink) X(Material) X(Texture)               \
  X(AreaHandler) X(PageHandler) X(DrawHandler) X(UnusedVisitSlotB) X(Font) X(PixmapFont) X(GlyphFont)      \
  X(FontFamily) X(StringTable) X(StringResource)

// The operations from `Action` on, in order.
#define VELUM_VISIT_OPERATIONS_SECOND(X)                                                                 \
  X(Action) X(ActionCaller) X(ActionExecuter) X(ActionExecuterEvent) X(ActionExecuterInputable)          \
  X(ActionExecuterFocusable) X(ActionExecuterPage) X(ActionExecuterEditbox) X(ActionExecuterListbox)      \
  X(ActionExecuterPageInstance) X(ActionExecuterSlider) X(UserDataItem) X(GenericObjectTable)             \
  X(GenericObject) X(TickTimingStrategy) X(NoTimingStrategy) X(EventTriggeredTimingStrategy)              \
  X(SyncTimingStrategy)

#define VELUM_VISIT_DECLARE(Class) \
  virtual void Visit(Class*) {}
#define VELUM_CONST_VISIT_DECLARE(Class) \
  virtual void Visit(const Class*) {}

// 72 operations.
class Visitor {
 public:
  Visitor() = default;
  Visitor(const Visitor&) = delete;
  Visitor& operator=(const Visitor&) = delete;
  virtual ~Visitor() = default;
  VELUM_VISIT_OPERATIONS_FIRST(VELUM_VISIT_DECLARE)
  virtual void Visit(ExternalStringId) {}
  VELUM_VISIT_OPERATIONS_SECOND(VELUM_VISIT_DECLARE)
};

// 73 operations: the parameter container's between the two groups.
class ConstVisitor {
 public:
  ConstVisitor() = default;
  ConstVisitor(const ConstVisitor&) = delete;
  ConstVisitor& operator=(const ConstVisitor&) = delete;
  virtual ~ConstVisitor() = default;
  VELUM_VISIT_OPERATIONS_FIRST(VELUM_CONST_VISIT_DECLARE)
  virtual void Visit(ExternalStringId) {}
  virtual void Visit(const VariantContainer*) {}
  VELUM_VISIT_OPERATIONS_SECOND(VELUM_CONST_VISIT_DECLARE)
};

#undef VELUM_VISIT_DECLARE
#undef VELUM_CONST_VISIT_DECLARE

// The accept pair of a class that is visited by the operation of `Class`
// (its own, or its nearest class's that has one).
#define VELUM_ACCEPT_AS(Class)                                                                    \
  void Accept(::velum::ConstVisitor& visitor) const override {                                    \
    visitor.Visit(static_cast<const Class*>(this));                                               \
  }                                                                                               \
  void Accept(::velum::Visitor& visitor) override { visitor.Visit(static_cast<Class*>(this)); }
// The accept pair of a class that no operation visits.
#define VELUM_ACCEPT_NONE()                                        \
  void Accept(::velum::ConstVisitor&) const override {}           \
  void Accept(::velum::Visitor&) override {}

}  // namespace velum
