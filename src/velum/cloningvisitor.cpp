/*
 * Copies the contents of an area into another area, counts the objects such a copy involves, and
 * gives the copied focusables their neighbours. `CloningVisitor` walks from an element to its
 * parameters, widget, executer and keyframes; visits return nothing, so they pass their results on
 * through the `m_cloned...` fields, which the caller of a visit must prepare and read.
 * `CloningCountVisitor` makes a similar walk and hands the objects it meets to an
 * `ObjectCountVisitor`, which keeps one counter per class slot. `ElementCloningLinkVisitor` runs
 * last, because neighbours are looked up by id among elements already in the new area.
 */
#include "velum/cloningvisitor.h"

#include "velum/action.h"
#include "velum/actionexecuter.h"
#include "velum/button.h"
#include "velum/buttoninstance.h"
#include "velum/factory.h"
#include "velum/fulllink.h"
#include "velum/page.h"
#include "velum/package.h"
#include "velum/stringtable.h"
#include "velum/text.h"
#include "velum/variantcontainer.h"
#include "velum/pageinstance.h"
#include "velum/slider.h"
#include "velum/window.h"

namespace velum {

// ---------------------------------------------------------------------------
// Object counter

Int32 ObjectCountVisitor::SlotOf(const ObjectTypeInfo* type) {
  // The slot numbers have gaps and are indices into `m_counts`, so a new row needs a number not
  // used by another row, nor 52, which the variant container's visit increments directly.
  struct Row {
    const ObjectTypeInfo* type;
    Int32 slot;
  };
  static const Row rows[] = {
      {&Area::Type, 0},
      {&Page::Type, 1},
      {&Button::Type, 2},
      {&CheckBox::Type, 3},
      {&Cursor::Type, 4},
      {&Element::Type, 5},
      {&Focusable::Type, 6},
      {&Checkable::Type, 7},
      {&Radioable::Type, 8},
      {&RotationState::Type, 9},
      {&PosState::Type, 10},
      {&ScaleState::Type, 11},
      {&RectState::Type, 12},
      {&TextState::Type, 13},
      {&ImageState::Type, 15},
      {&RectShapeState::Type, 16},
      {&Image::Type, 17},
      {&Text::Type, 18},
      {&RectShape::Type, 20},
      {&Slider::Type, 23},
      {&Placeholder::Type, 24},
      {&Window::Type, 25},
      {&AreaInstance::Type, 26},
      {&AutonomousAreaInstance::Type, 27},
      {&ButtonInstance::Type, 28},
      {&CheckBoxInstance::Type, 29},
      {&RadioButtonInstance::Type, 30},
      {&Keyframe::Type, 31},
      {&StringResource::Type, 49},
      {&PageInstance::Type, 50},
      {&PageFocusable::Type, 51},
      {&FullLink::Type, 53},
      {&UserDataItem::Type, 54},
      {&ActionExecuter::Type, 55},
      {&ActionExecuterEvent::Type, 56},
      {&ActionExecuterInputable::Type, 57},
      {&ActionExecuterFocusable::Type, 58},
      {&ActionExecuterPage::Type, 59},
      {&ActionExecuterEditbox::Type, 60},
      {&ActionExecuterListbox::Type, 61},
      {&ActionExecuterPageInstance::Type, 62},
      {&ActionExecuterSlider::Type, 63},
  };
  // Compares exact types: a derived class without a row of its own is not counted under its base.
  for (const Row& row : rows)
    if (row.type == type) return row.slot;
  return -1;
}

void ObjectCountVisitor::CountType(const ObjectTypeInfo* type) {
  // A class without a slot is passed over silently, so the visits may be called for abstract or
  // uncounted classes too.
  const Int32 slot = SlotOf(type);
  if (slot >= 0) ++m_counts[slot];
}

// Counts by the object's actual type and not by the overload chosen, so an object reaching the
// visit of a base class still lands in its own slot. The object must not be null.
#define VELUM_COUNT_DEFINE(Class) \
  void ObjectCountVisitor::Visit(const Class* object) { CountType(object->GetType()); }
VELUM_COUNT_DEFINE(Area)
VELUM_COUNT_DEFINE(Page)
VELUM_COUNT_DEFINE(Button)
VELUM_COUNT_DEFINE(CheckBox)
VELUM_COUNT_DEFINE(Cursor)
VELUM_COUNT_DEFINE(Element)
VELUM_COUNT_DEFINE(Focusable)
VELUM_COUNT_DEFINE(PageFocusable)
VELUM_COUNT_DEFINE(Checkable)
VELUM_COUNT_DEFINE(Radioable)
VELUM_COUNT_DEFINE(State)
VELUM_COUNT_DEFINE(RotationState)
VELUM_COUNT_DEFINE(PosState)
VELUM_COUNT_DEFINE(ScaleState)
VELUM_COUNT_DEFINE(RectState)
VELUM_COUNT_DEFINE(TextBaseState)
VELUM_COUNT_DEFINE(TextState)
VELUM_COUNT_DEFINE(ImageState)
VELUM_COUNT_DEFINE(RectShapeState)
VELUM_COUNT_DEFINE(Image)
VELUM_COUNT_DEFINE(TextBase)
VELUM_COUNT_DEFINE(Text)
VELUM_COUNT_DEFINE(RectShape)
VELUM_COUNT_DEFINE(Placeholder)
VELUM_COUNT_DEFINE(Window)
VELUM_COUNT_DEFINE(Slider)
VELUM_COUNT_DEFINE(AreaInstance)
VELUM_COUNT_DEFINE(AutonomousAreaInstance)
VELUM_COUNT_DEFINE(ButtonInstance)
VELUM_COUNT_DEFINE(CheckBoxInstance)
VELUM_COUNT_DEFINE(RadioButtonInstance)
VELUM_COUNT_DEFINE(PageInstance)
VELUM_COUNT_DEFINE(Keyframe)
VELUM_COUNT_DEFINE(AreaLink)
VELUM_COUNT_DEFINE(FullLink)
VELUM_COUNT_DEFINE(UserDataItem)
VELUM_COUNT_DEFINE(ActionExecuter)
VELUM_COUNT_DEFINE(ActionExecuterEvent)
VELUM_COUNT_DEFINE(ActionExecuterInputable)
VELUM_COUNT_DEFINE(ActionExecuterFocusable)
VELUM_COUNT_DEFINE(ActionExecuterPage)
VELUM_COUNT_DEFINE(ActionExecuterEditbox)
VELUM_COUNT_DEFINE(ActionExecuterListbox)
VELUM_COUNT_DEFINE(ActionExecuterPageInstance)
VELUM_COUNT_DEFINE(ActionExecuterSlider)
#undef VELUM_COUNT_DEFINE

void ObjectCountVisitor::Visit(const VariantContainer*) { ++m_counts[52]; }

// ---------------------------------------------------------------------------
// Cloning visitor

CloningVisitor::CloningVisitor(Area* clonedArea, const Area* sourceArea)
    : m_clonedArea(clonedArea), m_sourceArea(sourceArea) {
  // Reports a null target but does not stop construction, so methods that use the area test it
  // again.
  VELUM_CHECK(clonedArea != 0);
}

// Forgets the results of an earlier clone without deleting them; whoever received those objects
// holds them.
void CloningVisitor::ClearFields() {
  m_clonedElement = nullptr;
  m_clonedWidget = nullptr;
  m_clonedKeyframe = nullptr;
  m_clonedState = nullptr;
  m_clonedAction = nullptr;
  m_clonedAreaLink = nullptr;
  m_clonedActionExecuter = nullptr;
  m_clonedValue = Variant();
}

Element* CloningVisitor::CloneElement(const Element* elementToClone) {
  if (!VELUM_CHECK(elementToClone != 0)) return nullptr;
  // Clearing comes before the visit, so that a visit that fails early yields null and not the
  // element of the previous call.
  ClearFields();
  elementToClone->Accept(*this);
  // The copy is returned without being added to the cloned area; that is left to the caller.
  return m_clonedElement;
}

// Copies the area's own actions, separately from those of its elements. Without a source area
// there is nothing to copy.
void CloningVisitor::CloneAreaExecuter() {
  if (m_sourceArea == nullptr || m_clonedArea == nullptr) return;
  CloneExecuterInto(m_sourceArea, m_clonedArea);
}

void CloningVisitor::CloneAreaParameters() {
  if (m_sourceArea == nullptr || m_clonedArea == nullptr) return;
  CloneParameters(m_sourceArea, m_clonedArea);
}

// Shared by areas, elements and keyframes. A source without an executer leaves the target as it
// is.
void CloningVisitor::CloneExecuterInto(const ActionCaller* source, ActionCaller* target) {
  const ActionExecuter* executer = source->GetActionExecuter();
  if (executer == nullptr) return;
  // Reset so that the check after the visit tells a failed creation from the result of an earlier
  // one.
  m_clonedActionExecuter = nullptr;
  executer->Accept(*this);
  if (!VELUM_CHECK(m_clonedActionExecuter != 0)) return;
  target->SetActionExecuter(m_clonedActionExecuter);
  NamedObject* owner = target;
  // The actions are attached once the executer is in place on the target, with the target itself
  // as their owner.
  target->AttachActions(owner);
  // The target has the executer now; a later visit must not find it here and add to it.
  m_clonedActionExecuter = nullptr;
}

// Redirects a link whose second item names the source area, so that the copy refers to itself. A
// link to another area is left alone, and so is one with fewer than two items, which has no index
// 1 to read.
void CloningVisitor::PointAtCopy(FullLink* link) {
  if (link == nullptr || m_sourceArea == nullptr || link->GetItemCount() < 2) return;
  if (link->GetItemId(1) != m_sourceArea->GetId()) return;
  // A resolved link holds the object and an unresolved one the id, so the replacement has to be
  // given in the same form.
  if (link->IsResolved())
    link->SetResolvedItem(1, m_clonedArea);
  else
    link->SetItem(1, m_clonedArea->GetId());
}

// Works in two ways: when the target already has as many parameters as the source, their links are
// redirected in place; otherwise copies are added one by one. Equal counts are taken as the sign
// that the earlier `CopyFrom` brought the parameters along.
void CloningVisitor::CloneParameters(const UserData* source, UserData* target) {
  if (!VELUM_CHECK_AS(target != 0, "newUserData != 0") || !VELUM_CHECK_AS(source != 0, "originalUserData != 0"))
    return;
  const UInt32 count = source->GetNbParameters();
  if (count == 0) return;
  // Keyframes and actions took the parameters with their own copy (links
  // as new links): only the links into the copied area are pointed at it.
  if (target->GetNbParameters() == count) {
    for (UInt32 i = 0; i < count; ++i) {
      UserDataItem* item = target->GetParameter(i);
      // Empty places and values that are not links need no redirecting.
      if (item == nullptr) continue;
      if (FullLink* link = item->m_variant.GetAnyFullLink()) PointAtCopy(link);
    }
    return;
  }
  target->ReserveParameters(count);
  for (UInt32 i = 0; i < count; ++i) {
    const UserDataItem* item = source->GetParameter(i);
    if (!VELUM_CHECK_AS(item != 0, "userDataItem != 0")) continue;
    // Starts from an empty value for each item, so that a value that cannot be copied does not
    // enter the target as the previous item's value under a new name.
    m_clonedValue = Variant();
    item->Accept(*this);
    // The name id is kept, so lookups by name find the same parameter in the copy.
    target->AddParameter(item->m_nameId, m_clonedValue);
  }
  m_clonedValue = Variant();
}

// Leaves the copied value in `m_clonedValue` for `CloneParameters`, with a link into the source
// area already redirected.
void CloningVisitor::Visit(const UserDataItem* item) {
  if (!VELUM_CHECK(item != 0)) return;
  if (!CopyParameterValue(item->m_variant, m_clonedValue)) return;
  if (FullLink* link = m_clonedValue.GetAnyFullLink()) PointAtCopy(link);
}

// The steps build on each other: the element must exist before its widget can be fetched, and the
// widget before the keyframes, whose kind is chosen by the widget's type.
void CloningVisitor::Visit(const Element* element) {
  if (!VELUM_CHECK_AS(element != 0, "originalElement != 0")) return;
  const Widget* widget = element->GetWidget();
  if (!VELUM_CHECK(widget != 0)) return;
  // The factory is asked by widget type, not by element type, and the element it makes brings its
  // widget with it.
  m_clonedElement = Factory::S().CreateElement(widget->GetType());
  if (!VELUM_CHECK(m_clonedElement != 0)) return;
  m_clonedElement->CopyFrom(*element);
  CloneParameters(element, m_clonedElement);
  m_clonedWidget = m_clonedElement->GetWidget();
  // The source widget is visited while `m_clonedWidget` names the copy's widget, so the visit
  // fills an existing object and does not create one.
  if (VELUM_CHECK(m_clonedWidget != 0)) widget->Accept(*this);
  CloneExecuterInto(element, m_clonedElement);
  for (Int32 i = 0; i < element->GetNbKeyframe(); ++i) {
    const Keyframe* keyframe = element->GetKeyframe(i);
    if (keyframe == nullptr) continue;
    m_clonedKeyframe = nullptr;
    keyframe->Accept(*this);
    // A refused keyframe has no owner and is deleted here; an accepted one belongs to the element.
    if (m_clonedKeyframe != nullptr && !m_clonedElement->AddKeyframe(m_clonedKeyframe)) delete m_clonedKeyframe;
    m_clonedKeyframe = nullptr;
  }
}
// The focusable kinds need no steps of their own: the factory has already made the matching
// element, and neighbours are set later by `ElementCloningLinkVisitor`.
void CloningVisitor::Visit(const Focusable* element) { Visit(static_cast<const Element*>(element)); }
void CloningVisitor::Visit(const PageFocusable* element) { Visit(static_cast<const Element*>(element)); }
void CloningVisitor::Visit(const Checkable* element) { Visit(static_cast<const Element*>(element)); }
void CloningVisitor::Visit(const Radioable* element) { Visit(static_cast<const Element*>(element)); }

void CloningVisitor::CloneWidget(const Widget* widget) {
  if (!VELUM_CHECK(widget != 0) || !VELUM_CHECK(m_clonedWidget != 0)) return;
  // Copies into the widget that came with the cloned element, so both must be of the same kind,
  // which creating the element from the source widget's type provides.
  m_clonedWidget->CopyFrom(*widget);
}
void CloningVisitor::Visit(const TextBase* widget) { CloneWidget(widget); }
void CloningVisitor::Visit(const Text* widget) { CloneWidget(widget); }
void CloningVisitor::Visit(const Image* widget) { CloneWidget(widget); }
void CloningVisitor::Visit(const RectShape* widget) { CloneWidget(widget); }
void CloningVisitor::Visit(const Placeholder* widget) { CloneWidget(widget); }
void CloningVisitor::Visit(const Window* widget) { CloneWidget(widget); }

// The general copy comes first, then the links, as these may have to show the cloned area in place
// of the source.
void CloningVisitor::Visit(const Slider* widget) {
  CloneWidget(widget);
  if (m_clonedWidget == nullptr || widget == nullptr) return;
  for (UInt32 i = 0; i < widget->GetLinkCount(); ++i) {
    const AreaLink* link = widget->GetLink(i);
    // Positions without an area are skipped, but the index still counts them, so link 2 of the
    // source goes to link 2 of the copy even if link 1 is empty.
    if (link == nullptr || link->GetArea() == nullptr) continue;
    m_clonedAreaLink = m_clonedWidget->GetLink(i);
    link->Accept(*this);
  }
  m_clonedAreaLink = nullptr;
}

// The same as for a slider with a single link at index 0. The field is cleared afterwards, so that
// a later link visit cannot write into this widget.
void CloningVisitor::CloneInstance(const AreaInstance* instance) {
  CloneWidget(instance);
  if (m_clonedWidget == nullptr || instance == nullptr) return;
  if (instance->GetLink()->GetArea() == nullptr) return;
  m_clonedAreaLink = m_clonedWidget->GetLink(0);
  instance->GetLink()->Accept(*this);
  m_clonedAreaLink = nullptr;
}
void CloningVisitor::Visit(const AreaInstance* widget) { CloneInstance(widget); }
void CloningVisitor::Visit(const AutonomousAreaInstance* widget) { CloneInstance(widget); }
void CloningVisitor::Visit(const ButtonInstance* widget) { CloneInstance(widget); }
void CloningVisitor::Visit(const CheckBoxInstance* widget) { CloneInstance(widget); }
void CloningVisitor::Visit(const RadioButtonInstance* widget) { CloneInstance(widget); }
void CloningVisitor::Visit(const PageInstance* widget) { CloneInstance(widget); }

// An area that shows itself must, once copied, show the copy; links to other areas keep showing
// the same area as the source, which is not cloned.
void CloningVisitor::Visit(const AreaLink* areaLink) {
  if (!VELUM_CHECK(areaLink != 0) || !VELUM_CHECK(m_clonedAreaLink != 0)) return;
  if (areaLink->GetArea() == m_sourceArea)
    m_clonedAreaLink->CopyFrom(*areaLink, m_clonedArea);
  else
    m_clonedAreaLink->CopyFrom(*areaLink);
}

// `m_clonedState` is set by the keyframe visit just before, and the copy is written into it. The
// visits of the derived states forward here and leave the differences to `CopyFrom`.
void CloningVisitor::Visit(const State* state) {
  if (!VELUM_CHECK(state != 0) || !VELUM_CHECK(m_clonedState != 0)) return;
  m_clonedState->CopyFrom(*state);
}
void CloningVisitor::Visit(const RotationState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const PosState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const ScaleState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const RectState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const TextState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const ImageState* state) { Visit(static_cast<const State*>(state)); }
void CloningVisitor::Visit(const RectShapeState* state) { Visit(static_cast<const State*>(state)); }

void CloningVisitor::Visit(const Keyframe* keyframe) {
  if (!VELUM_CHECK_AS(keyframe != 0, "originalKeyframe != 0")) return;
  // Without an element or widget no keyframe is made, and the element visit sees a null result and
  // goes on with the next one.
  if (!VELUM_CHECK(m_clonedElement != 0) || m_clonedElement->GetWidget() == nullptr) return;
  // Chosen by the widget's type, so that the state created with the keyframe suits the widget and
  // the source state can be copied into it.
  m_clonedKeyframe = Factory::S().CreateKeyframeForWidget(m_clonedElement->GetWidget()->GetType());
  if (!VELUM_CHECK_AS(m_clonedKeyframe != 0, "newKeyframe != 0")) return;
  m_clonedKeyframe->CopyFrom(*keyframe);
  // Follows `CopyFrom`, which may already have brought the parameters; in that case just the links
  // are redirected.
  CloneParameters(keyframe, m_clonedKeyframe);
  m_clonedKeyframe->SetFrameIdx(keyframe->GetFrameIdx());
  m_clonedKeyframe->SetInterpolationType(keyframe->GetInterpolationType());
  m_clonedState = m_clonedKeyframe->GetState();
  // Skipped when either side has no state, since the state visit requires a target.
  if (keyframe->GetState() != nullptr && m_clonedState != nullptr) keyframe->GetState()->Accept(*this);
  m_clonedState = nullptr;
  CloneExecuterInto(keyframe, m_clonedKeyframe);
}

// Makes an executer of the source's exact type and copies its actions in order. The order matters:
// event lists refer to actions by index.
void CloningVisitor::Visit(const ActionExecuter* executer) {
  if (!VELUM_CHECK(executer != 0)) return;
  m_clonedActionExecuter = Factory::S().CreateActionExecuter(executer->GetType());
  if (!VELUM_CHECK_AS(m_clonedActionExecuter != 0, "newActionExecuter != 0")) return;
  // Creates the lists that the event visit fills after the actions have been copied.
  m_clonedActionExecuter->CreateEventLists();
  for (UInt32 i = 0; i < executer->GetNbActions(); ++i) {
    const Action* action = executer->GetAction(i);
    if (!VELUM_CHECK(action != 0)) continue;
    m_clonedAction = nullptr;
    action->Accept(*this);
    if (!VELUM_CHECK(m_clonedAction != 0)) continue;
    // An action that the executer does not take is deleted here, as nothing else owns it.
    if (!m_clonedActionExecuter->AddAction(m_clonedAction, nullptr, -1)) delete m_clonedAction;
    m_clonedAction = nullptr;
  }
}

// Copies the actions first and then rebuilds which event runs which of them. An action listed
// under two events is cloned once and referred to twice.
void CloningVisitor::Visit(const ActionExecuterEvent* executer) {
  Visit(static_cast<const ActionExecuter*>(executer));
  if (executer == nullptr || m_clonedActionExecuter == nullptr) return;
  ActionExecuter* made = m_clonedActionExecuter;
  // The factory's result is checked before the cast, because an executer without event lists
  // cannot take the indices.
  if (made->IsKindOf(&ActionExecuterEvent::Type) == nullptr) return;
  auto* target = static_cast<ActionExecuterEvent*>(made);
  for (UInt32 event = 0; event < executer->GetNbEvents(); ++event) {
    for (UInt32 j = 0; j < executer->GetNbEventActions(event); ++j) {
      // The position within the event comes first, the event second.
      const Action* action = executer->GetEventAction(j, event);
      if (!VELUM_CHECK(action != 0)) continue;
      // Turns the source's action into its index, which names the counterpart in the copy: if
      // event 2 lists the action at index 1, the copy's event 2 gets index 1.
      const Int32 index = executer->FindActionIndex(action);
      if (!VELUM_CHECK_AS(index != -1, "actionIndex != -1")) continue;
      target->AddActionIndexToEvent(event, static_cast<UInt32>(index));
    }
  }
}
void CloningVisitor::Visit(const ActionExecuterInputable* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterFocusable* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterPage* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterEditbox* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterListbox* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterPageInstance* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }
void CloningVisitor::Visit(const ActionExecuterSlider* e) { Visit(static_cast<const ActionExecuterEvent*>(e)); }

void CloningVisitor::Visit(const Action* action) {
  if (!VELUM_CHECK(action != 0)) return;
  // Actions are created by kind id, whereas elements and executers are created by type. The
  // parameters follow the general copy, as for keyframes.
  m_clonedAction = Factory::S().CreateAction(action->GetKindId());
  if (!VELUM_CHECK_AS(m_clonedAction != 0, "newAction != 0")) return;
  m_clonedAction->CopyFrom(*action);
  CloneParameters(action, m_clonedAction);
}

// ---------------------------------------------------------------------------
// Cloning count visitor

CloningCountVisitor::CloningCountVisitor(ObjectCountVisitor* countVisitor) : m_countVisitor(countVisitor) {
  VELUM_CHECK(countVisitor != 0);
}

// Counts the container, the items and the links held in them: three parameters of which one is a
// link add one container, three items and one link. Without parameters the container is not
// counted either.
void CloningCountVisitor::CountUserData(UserData* userData) {
  if (userData == nullptr || userData->GetNbParameters() == 0 || m_countVisitor == nullptr) return;
  if (const VariantContainer* container = userData->GetContainer()) container->Accept(*m_countVisitor);
  for (UInt32 i = 0; i < userData->GetNbParameters(); ++i) {
    UserDataItem* item = userData->GetParameter(i);
    if (item == nullptr) continue;
    item->Accept(*m_countVisitor);
    if (FullLink* link = item->m_variant.GetAnyFullLink()) link->Accept(*m_countVisitor);
  }
}

void CloningCountVisitor::Visit(ActionCaller* caller) {
  if (!VELUM_CHECK(caller != 0)) return;
  CountUserData(caller);
  ActionExecuter* executer = caller->GetActionExecuter();
  // An executer without actions is not counted.
  if (executer != nullptr && executer->GetNbActions() > 0) executer->Accept(*this);
}

// Counts what hangs on the area itself, its parameters and executer. The area object and its
// elements are not included; elements have to be visited on their own.
void CloningCountVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  Visit(static_cast<ActionCaller*>(area));
}
void CloningCountVisitor::Visit(Page* area) { Visit(static_cast<Area*>(area)); }
void CloningCountVisitor::Visit(Button* area) { Visit(static_cast<Area*>(area)); }
void CloningCountVisitor::Visit(CheckBox* area) { Visit(static_cast<Area*>(area)); }
void CloningCountVisitor::Visit(Cursor* area) { Visit(static_cast<Area*>(area)); }

void CloningCountVisitor::Visit(Element* element) {
  if (!VELUM_CHECK(element != 0) || m_countVisitor == nullptr) return;
  // The element goes to the counter first and is then walked by this visitor: one `Accept` adds to
  // a slot, the other finds the parts.
  element->Accept(*m_countVisitor);
  Visit(static_cast<ActionCaller*>(element));
  if (Widget* widget = element->GetWidget()) widget->Accept(*this);
  for (Int32 i = 0; i < element->GetNbKeyframe(); ++i)
    if (Keyframe* keyframe = element->GetKeyframe(i)) keyframe->Accept(*this);
}
void CloningCountVisitor::Visit(Focusable* element) { Visit(static_cast<Element*>(element)); }
void CloningCountVisitor::Visit(PageFocusable* element) { Visit(static_cast<Element*>(element)); }
void CloningCountVisitor::Visit(Checkable* element) { Visit(static_cast<Element*>(element)); }
void CloningCountVisitor::Visit(Radioable* element) { Visit(static_cast<Element*>(element)); }

// Counts the widget together with its own state, which is separate from the states of the
// keyframes. A widget without a state is reported.
void CloningCountVisitor::CountWidget(Widget* widget) {
  if (!VELUM_CHECK(widget != 0) || m_countVisitor == nullptr) return;
  widget->Accept(*m_countVisitor);
  State* state = widget->GetState();
  if (VELUM_CHECK_AS(state != 0, "m_state != 0")) state->Accept(*this);
}
void CloningCountVisitor::Visit(TextBase* widget) { CountWidget(widget); }
void CloningCountVisitor::Visit(Text* widget) { CountWidget(widget); }
void CloningCountVisitor::Visit(Image* widget) { CountWidget(widget); }
void CloningCountVisitor::Visit(RectShape* widget) { CountWidget(widget); }
void CloningCountVisitor::Visit(Placeholder* widget) { CountWidget(widget); }
void CloningCountVisitor::Visit(Window* widget) { CountWidget(widget); }

void CloningCountVisitor::Visit(Slider* widget) {
  CountWidget(widget);
  if (widget == nullptr) return;
  // Takes the same links as the cloning visit does, those that show an area.
  for (UInt32 i = 0; i < widget->GetLinkCount(); ++i)
    if (AreaLink* link = widget->GetLink(i); link != nullptr && link->GetArea() != nullptr) link->Accept(*this);
}

void CloningCountVisitor::Visit(AreaInstance* widget) {
  CountWidget(widget);
  if (widget != nullptr && widget->GetLink()->GetArea() != nullptr) widget->GetLink()->Accept(*this);
}
// Forwarding to the base visit loses no detail: the counter looks at the object's actual type, so
// a button instance is still counted as one.
void CloningCountVisitor::Visit(AutonomousAreaInstance* widget) { Visit(static_cast<AreaInstance*>(widget)); }
void CloningCountVisitor::Visit(ButtonInstance* widget) { Visit(static_cast<AreaInstance*>(widget)); }
void CloningCountVisitor::Visit(CheckBoxInstance* widget) { Visit(static_cast<AreaInstance*>(widget)); }
void CloningCountVisitor::Visit(RadioButtonInstance* widget) { Visit(static_cast<AreaInstance*>(widget)); }
void CloningCountVisitor::Visit(PageInstance* widget) { Visit(static_cast<AreaInstance*>(widget)); }

// The keyframe, its state, then its parameters and executer; a keyframe without a state is
// accepted silently.
void CloningCountVisitor::Visit(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe != 0) || m_countVisitor == nullptr) return;
  keyframe->Accept(*m_countVisitor);
  if (State* state = keyframe->GetState()) state->Accept(*this);
  Visit(static_cast<ActionCaller*>(keyframe));
}

// These objects have no parts to walk, so they go straight to the counter, which may have no slot
// for their class.
#define VELUM_COUNT_HAND(Class) \
  void CloningCountVisitor::Visit(Class* object) {                        \
    if (VELUM_CHECK(object != 0) && m_countVisitor != nullptr) object->Accept(*m_countVisitor); \
  }
VELUM_COUNT_HAND(State)
VELUM_COUNT_HAND(RotationState)
VELUM_COUNT_HAND(PosState)
VELUM_COUNT_HAND(ScaleState)
VELUM_COUNT_HAND(RectState)
VELUM_COUNT_HAND(TextBaseState)
VELUM_COUNT_HAND(TextState)
VELUM_COUNT_HAND(ImageState)
VELUM_COUNT_HAND(RectShapeState)
VELUM_COUNT_HAND(AreaLink)
#undef VELUM_COUNT_HAND

void CloningCountVisitor::Visit(Action* action) {
  // Counts the action's parameters but not the action itself.
  if (!VELUM_CHECK(action != 0)) return;
  CountUserData(action);
}

void CloningCountVisitor::CountExecuter(ActionExecuter* executer) {
  if (!VELUM_CHECK(executer != 0) || m_countVisitor == nullptr) return;
  executer->Accept(*m_countVisitor);
  // The actions are visited for the sake of their parameters.
  for (UInt32 i = 0; i < executer->GetNbActions(); ++i)
    if (Action* action = executer->GetAction(i)) action->Accept(*this);
}
void CloningCountVisitor::Visit(ActionExecuter* executer) { CountExecuter(executer); }
void CloningCountVisitor::Visit(ActionExecuterEvent* executer) {
  CountExecuter(executer);
  // One list is added per event the executer knows, whether or not actions are assigned to it.
  if (executer != nullptr && m_countVisitor != nullptr) m_countVisitor->AddEventLists(executer->GetNbEvents());
}
void CloningCountVisitor::Visit(ActionExecuterInputable* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterFocusable* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterPage* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterEditbox* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterListbox* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterPageInstance* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }
void CloningCountVisitor::Visit(ActionExecuterSlider* e) { Visit(static_cast<ActionExecuterEvent*>(e)); }

// ---------------------------------------------------------------------------
// Neighbours of cloned focusables

ElementCloningLinkVisitor::ElementCloningLinkVisitor(Area* newArea, Area* originalArea)
    : m_newArea(newArea), m_originalArea(originalArea) {
  VELUM_CHECK(newArea != 0);
  VELUM_CHECK(originalArea != 0);
}

// Must run after the cloned elements have been added to the new area, as it walks that area and
// the neighbour ids are resolved at the end of each visit.
void ElementCloningLinkVisitor::Run() {
  if (!VELUM_CHECK(m_newArea != 0)) return;
  for (UInt32 i = 0; i < m_newArea->GetElementCount(); ++i)
    if (Element* element = m_newArea->GetElement(static_cast<Int32>(i))) element->Accept(*this);
}

void ElementCloningLinkVisitor::Visit(Focusable* focusable) {
  if (!VELUM_CHECK(focusable != 0) || m_originalArea == nullptr) return;
  // A focusable the copy shares with the source area keeps the neighbours
  // it has there (its ids resolve in the source area, its parent).
  if (focusable->GetParent() != m_newArea) return;
  // Finds the counterpart by id, so a cloned element must still have the id of its source when
  // this runs.
  Element* source = m_originalArea->FindElement(focusable->GetId());
  const Focusable* original = source != nullptr ? source->As<Focusable>() : nullptr;
  if (!VELUM_CHECK_AS(original != 0, "originalElement != 0")) return;
  // The neighbours are set from scratch; a focusable that already has some is reported and left
  // unchanged, so a second run does not add them twice.
  if (!VELUM_CHECK(focusable->GetNeighborsCount() == 0)) return;
  const InputMapper& runtime = original->GetNeighborBindings().m_runtime;
  for (UInt32 i = 0; i < runtime.GetCount(); ++i) {
    // Each binding is carried over as controller, button and the neighbour's id, not as a pointer,
    // which would lead back into the source area. A binding without a neighbour is kept with an
    // empty id.
    const InputMapper::Entry& entry = runtime.GetEntry(i);
    const auto* neighbor = static_cast<const Focusable*>(entry.object);
    focusable->SetDefaultNeighbor(bindingkey::GetController(entry.key), bindingkey::GetButton(entry.key),
                                  neighbor != nullptr ? neighbor->GetId() : Id());
  }
  // Resolved once, after the last binding is set.
  focusable->ResolveNeighbors();
}
void ElementCloningLinkVisitor::Visit(PageFocusable* focusable) { Visit(static_cast<Focusable*>(focusable)); }
void ElementCloningLinkVisitor::Visit(Checkable* focusable) { Visit(static_cast<Focusable*>(focusable)); }
void ElementCloningLinkVisitor::Visit(Radioable* focusable) { Visit(static_cast<Focusable*>(focusable)); }

}  // namespace velum
