// The general-purpose visitors. `UniversalVisitor` walks everything
// reachable from an object, keeps a visit stack that tells from where (which
// parent, which property) each visit was reached, and forwards every
// class's operation to its parent class's. `PostLoadVisitor` runs over a
// freshly loaded package; `WidgetVisitor` is the lighter walk (package,
// generic objects, areas, elements, widgets) the link solvers build on.
#pragma once

#include "velum/anonymoustype.h"
#include "velum/vector.h"
#include "velum/visitor.h"

namespace velum {

class EngineObject;

// How a child is reached: the adapted value of its property, the property
// id (0 = none), an index (-1 = none) and a flag.
struct VisitContext {
  RefPtr<AnonymousType> m_value;
  Int32 m_propertyId = 0;
  Int32 m_index = -1;
  UInt8 m_flag = 0;
  // The context of a child hanging by the property (value adapted from none).
  explicit VisitContext(Int32 propertyId = 0);
};

class UniversalVisitor : public Visitor {
 public:
  struct StackEntry {
    const void* m_object = nullptr;  // null for an external-id visit
    RefPtr<AnonymousType> m_value;
    Int32 m_propertyId = 0;
    Int32 m_index = -1;
    UInt8 m_flag = 0;
  };

  UniversalVisitor() = default;
  ~UniversalVisitor() override { m_visitStack.release(); }
  using Visitor::Visit;

  void Visit(EngineRoot* engineRoot) override;
  void Visit(UserData* userData) override;
  void Visit(Package* package) override;
  void Visit(TextBase* text) override;
  void Visit(Text* text) override;
  void Visit(Slider* slider) override;
  void Visit(AreaInstance* areaInstance) override;
  void Visit(AutonomousAreaInstance* areaInstance) override;
  void Visit(ButtonInstance* areaInstance) override;
  void Visit(CheckBoxInstance* areaInstance) override;
  void Visit(RadioButtonInstance* areaInstance) override;
  void Visit(PageInstance* areaInstance) override;
  void Visit(Area* area) override;
  void Visit(Page* area) override;
  void Visit(Button* button) override;
  void Visit(CheckBox* checkBox) override;
  void Visit(Cursor* cursor) override;
  void Visit(Element* element) override;
  void Visit(Keyframe* keyframe) override;
  void Visit(RotationState* rotationState) override;
  void Visit(PosState* posState) override;
  void Visit(ScaleState* scaleState) override;
  void Visit(RectState* rectState) override;
  void Visit(TextBaseState* textBaseState) override;
  void Visit(TextState* textState) override;
  void Visit(ImageState* imageState) override;
  void Visit(RectShapeState* rectState) override;
  void Visit(Focusable* element) override;
  void Visit(PageFocusable* element) override;
  void Visit(Checkable* element) override;
  void Visit(Radioable* element) override;
  void Visit(FontFamily* fontFamily) override;
  void Visit(StringTable* stringTable) override;
  void Visit(Action* action) override;
  void Visit(ActionCaller* actionCaller) override;
  void Visit(ActionExecuter* actionExecuter) override;
  void Visit(ActionExecuterEvent* actionExecuterEvent) override;
  void Visit(ActionExecuterInputable* actionExecuterInputable) override;
  void Visit(ActionExecuterFocusable* actionExecuterFocusable) override;
  void Visit(ActionExecuterPage* actionExecuterPage) override;
  void Visit(ActionExecuterEditbox* actionExecuterEditbox) override;
  void Visit(ActionExecuterListbox* actionExecuterListbox) override;
  void Visit(ActionExecuterPageInstance* actionExecuterPageInstance) override;
  void Visit(ActionExecuterSlider* actionExecuterSlider) override;
  void Visit(UserDataItem* item) override;
  void Visit(GenericObjectTable* genericObjectTable) override;
  void Visit(GenericObject* genericObject) override;

  // Visits one child: pushes an entry, lets the child accept, pops it.
  virtual void VisitChild(EngineObject* object, const VisitContext& context);
  // Visits an external string id with property 22 (STRING_RESOURCE).
  virtual void VisitStringResource(ExternalStringId externalId);

  const Vector<StackEntry>& GetVisitStack() const { return m_visitStack; }

 protected:
  // A child hanging by no property (or by the given one).
  void VisitChildBy(EngineObject* object, Int32 propertyId = 0);
  void PopEntry(const void* object, const char* text);

  Vector<StackEntry> m_visitStack;
};

class PostLoadVisitor : public UniversalVisitor {
 public:
  // With the flag set, actions get OnPostLoad; with it clear, every action
  // caller gets event 0.
  explicit PostLoadVisitor(bool actionsPass) : m_actionsPass(actionsPass) {}
  using UniversalVisitor::Visit;
  void Visit(Action* action) override;
  void Visit(ActionCaller* actionCaller) override;
  void Visit(Area* area) override;

 private:
  bool m_actionsPass;
};

class WidgetVisitor : public Visitor {
 public:
  using Visitor::Visit;
  void Visit(Package* package) override;
  void Visit(Area* area) override;
  void Visit(Element* element) override;
  void Visit(GenericObjectTable* genericObjectTable) override;
  void Visit(Page* page) override;
  void Visit(Button* button) override;
  void Visit(Cursor* cursor) override;
  void Visit(CheckBox* checkBox) override;
};

}  // namespace velum
