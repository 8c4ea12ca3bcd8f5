// Copying single objects for area duplication. `CloningVisitor` makes a
// deep copy of an element (widget, keyframes, states, executers, actions,
// user parameters, area links) or of an area's executer and parameters,
// every new object made by the factory; links that point at the area being
// copied point at the copy. `CloningCountVisitor` walks the same structure
// and hands what cloning would create to an `ObjectCountVisitor`, which
// counts it by pool so that the package reader can size its pools.
// `ElementCloningLinkVisitor` gives the cloned focusables of a finished
// copy the neighbours their source elements have.
#pragma once

#include "velum/universalvisitor.h"
#include "velum/variant.h"

namespace velum {

// Counts objects by the slots of the package file's count table (one per
// pooled class; slot 64 counts the event lists of event executers).
class ObjectCountVisitor : public ConstVisitor {
 public:
  static constexpr UInt32 kSlots = 65;
  static constexpr UInt32 kEventListSlot = 64;
  using ConstVisitor::Visit;
#define VELUM_COUNT_VISIT(Class) void Visit(const Class* object) override;
  VELUM_COUNT_VISIT(Area) VELUM_COUNT_VISIT(Page) VELUM_COUNT_VISIT(Button) VELUM_COUNT_VISIT(CheckBox)
  VELUM_COUNT_VISIT(Cursor) VELUM_COUNT_VISIT(Element) VELUM_COUNT_VISIT(Focusable)
  VELUM_COUNT_VISIT(PageFocusable) VELUM_COUNT_VISIT(Checkable) VELUM_COUNT_VISIT(Radioable)
  VELUM_COUNT_VISIT(State) VELUM_COUNT_VISIT(RotationState) VELUM_COUNT_VISIT(PosState)
  VELUM_COUNT_VISIT(ScaleState) VELUM_COUNT_VISIT(RectState) VELUM_COUNT_VISIT(TextBaseState)
  VELUM_COUNT_VISIT(TextState) VELUM_COUNT_VISIT(ImageState) VELUM_COUNT_VISIT(RectShapeState)
  VELUM_COUNT_VISIT(Image) VELUM_COUNT_VISIT(TextBase) VELUM_COUNT_VISIT(Text) VELUM_COUNT_VISIT(RectShape)
  VELUM_COUNT_VISIT(Placeholder) VELUM_COUNT_VISIT(Window) VELUM_COUNT_VISIT(Slider)
  VELUM_COUNT_VISIT(AreaInstance) VELUM_COUNT_VISIT(AutonomousAreaInstance) VELUM_COUNT_VISIT(ButtonInstance)
  VELUM_COUNT_VISIT(CheckBoxInstance) VELUM_COUNT_VISIT(RadioButtonInstance) VELUM_COUNT_VISIT(PageInstance)
  VELUM_COUNT_VISIT(Keyframe) VELUM_COUNT_VISIT(AreaLink) VELUM_COUNT_VISIT(FullLink)
  VELUM_COUNT_VISIT(UserDataItem) VELUM_COUNT_VISIT(ActionExecuter) VELUM_COUNT_VISIT(ActionExecuterEvent)
  VELUM_COUNT_VISIT(ActionExecuterInputable) VELUM_COUNT_VISIT(ActionExecuterFocusable)
  VELUM_COUNT_VISIT(ActionExecuterPage) VELUM_COUNT_VISIT(ActionExecuterEditbox)
  VELUM_COUNT_VISIT(ActionExecuterListbox) VELUM_COUNT_VISIT(ActionExecuterPageInstance)
  VELUM_COUNT_VISIT(ActionExecuterSlider) VELUM_COUNT_VISIT(VariantContainer)
#undef VELUM_COUNT_VISIT

  void AddEventLists(UInt32 count) { m_counts[kEventListSlot] += count; }
  UInt32 GetCount(UInt32 slot) const { return slot < kSlots ? m_counts[slot] : 0; }
  const UInt32* GetCounts() const { return m_counts; }
  // The slot of a class (-1 for a class the table does not count).
  static Int32 SlotOf(const ObjectTypeInfo* type);

 private:
  void CountType(const ObjectTypeInfo* type);
  UInt32 m_counts[kSlots] = {};
};

class CloningVisitor : public ConstVisitor {
 public:
  CloningVisitor(Area* clonedArea, const Area* sourceArea);
  using ConstVisitor::Visit;

  // A deep copy of the element (null after a report when the factory gave none).
  Element* CloneElement(const Element* elementToClone);
  // The source area's executer and its actions, into the cloned area.
  void CloneAreaExecuter();
  // The source area's user parameters, into the cloned area.
  void CloneAreaParameters();

  void Visit(const Element* element) override;
  void Visit(const Focusable* element) override;
  void Visit(const PageFocusable* element) override;
  void Visit(const Checkable* element) override;
  void Visit(const Radioable* element) override;
  void Visit(const TextBase* widget) override;
  void Visit(const Text* widget) override;
  void Visit(const Image* widget) override;
  void Visit(const RectShape* widget) override;
  void Visit(const Placeholder* widget) override;
  void Visit(const Window* widget) override;
  void Visit(const Slider* widget) override;
  void Visit(const AreaInstance* widget) override;
  void Visit(const AutonomousAreaInstance* widget) override;
  void Visit(const ButtonInstance* widget) override;
  void Visit(const CheckBoxInstance* widget) override;
  void Visit(const RadioButtonInstance* widget) override;
  void Visit(const PageInstance* widget) override;
  void Visit(const State* state) override;
  void Visit(const RotationState* state) override;
  void Visit(const PosState* state) override;
  void Visit(const ScaleState* state) override;
  void Visit(const RectState* state) override;
  void Visit(const TextState* state) override;
  void Visit(const ImageState* state) override;
  void Visit(const RectShapeState* state) override;
  void Visit(const Keyframe* keyframe) override;
  void Visit(const ActionExecuter* executer) override;
  void Visit(const ActionExecuterEvent* executer) override;
  void Visit(const ActionExecuterInputable* executer) override;
  void Visit(const ActionExecuterFocusable* executer) override;
  void Visit(const ActionExecuterPage* executer) override;
  void Visit(const ActionExecuterEditbox* executer) override;
  void Visit(const ActionExecuterListbox* executer) override;
  void Visit(const ActionExecuterPageInstance* executer) override;
  void Visit(const ActionExecuterSlider* executer) override;
  void Visit(const Action* action) override;
  void Visit(const AreaLink* areaLink) override;
  void Visit(const UserDataItem* item) override;

 private:
  void ClearFields();
  void CloneWidget(const Widget* widget);
  void CloneInstance(const AreaInstance* instance);
  void CloneExecuterInto(const ActionCaller* source, ActionCaller* target);
  void CloneParameters(const UserData* source, UserData* target);
  void PointAtCopy(FullLink* link);

  Area* m_clonedArea;
  const Area* m_sourceArea;
  Element* m_clonedElement = nullptr;
  Widget* m_clonedWidget = nullptr;
  Keyframe* m_clonedKeyframe = nullptr;
  State* m_clonedState = nullptr;
  Action* m_clonedAction = nullptr;
  AreaLink* m_clonedAreaLink = nullptr;
  ActionExecuter* m_clonedActionExecuter = nullptr;
  Variant m_clonedValue;
};

class CloningCountVisitor : public Visitor {
 public:
  explicit CloningCountVisitor(ObjectCountVisitor* countVisitor);
  using Visitor::Visit;
  void Visit(Area* area) override;
  void Visit(Page* area) override;
  void Visit(Button* area) override;
  void Visit(CheckBox* area) override;
  void Visit(Cursor* area) override;
  void Visit(Element* element) override;
  void Visit(Focusable* element) override;
  void Visit(PageFocusable* element) override;
  void Visit(Checkable* element) override;
  void Visit(Radioable* element) override;
  void Visit(TextBase* widget) override;
  void Visit(Text* widget) override;
  void Visit(Image* widget) override;
  void Visit(RectShape* widget) override;
  void Visit(Placeholder* widget) override;
  void Visit(Window* widget) override;
  void Visit(Slider* widget) override;
  void Visit(AreaInstance* widget) override;
  void Visit(AutonomousAreaInstance* widget) override;
  void Visit(ButtonInstance* widget) override;
  void Visit(CheckBoxInstance* widget) override;
  void Visit(RadioButtonInstance* widget) override;
  void Visit(PageInstance* widget) override;
  void Visit(Keyframe* keyframe) override;
  void Visit(State* state) override;
  void Visit(RotationState* state) override;
  void Visit(PosState* state) override;
  void Visit(ScaleState* state) override;
  void Visit(RectState* state) override;
  void Visit(TextBaseState* state) override;
  void Visit(TextState* state) override;
  void Visit(ImageState* state) override;
  void Visit(RectShapeState* state) override;
  void Visit(AreaLink* areaLink) override;
  void Visit(Action* action) override;
  void Visit(ActionCaller* caller) override;
  void Visit(ActionExecuter* executer) override;
  void Visit(ActionExecuterEvent* executer) override;
  void Visit(ActionExecuterInputable* executer) override;
  void Visit(ActionExecuterFocusable* executer) override;
  void Visit(ActionExecuterPage* executer) override;
  void Visit(ActionExecuterEditbox* executer) override;
  void Visit(ActionExecuterListbox* executer) override;
  void Visit(ActionExecuterPageInstance* executer) override;
  void Visit(ActionExecuterSlider* executer) override;

 private:
  void CountWidget(Widget* widget);
  void CountUserData(UserData* userData);
  void CountExecuter(ActionExecuter* executer);

  ObjectCountVisitor* m_countVisitor;
};

class ElementCloningLinkVisitor : public Visitor {
 public:
  ElementCloningLinkVisitor(Area* newArea, Area* originalArea);
  using Visitor::Visit;
  void Run();
  void Visit(Focusable* focusable) override;
  void Visit(PageFocusable* focusable) override;
  void Visit(Checkable* focusable) override;
  void Visit(Radioable* focusable) override;

 private:
  Area* m_newArea;
  Area* m_originalArea;
};

}  // namespace velum
