/*
 * Walks the tree of UI objects depth first, from the engine root through packages, areas and
 * elements down to states, actions and links. An overload visits an object's children through
 * VisitChild, which pushes a stack entry, lets the child's Accept choose the next overload, and
 * pops the entry again, so the stack shows the path to the current object. Overloads for derived
 * classes hand over to the one for a base class, where the shared children are walked.
 * PostLoadVisitor adds work to this walk in two passes. WidgetVisitor takes a shorter route to the
 * widgets and calls Accept directly on the objects along it.
 */
#include "velum/universalvisitor.h"

#include "velum/engineroot.h"
#include "velum/font.h"
#include "velum/fulllink.h"
#include "velum/genericobject.h"
#include "velum/material.h"
#include "velum/page.h"
#include "velum/slider.h"
#include "velum/stringtable.h"

namespace velum {

// Keeps the property id twice, as given and as the value AdaptValue makes of it, because a stack
// entry carries both.
VisitContext::VisitContext(Int32 propertyId)
    : m_value(AdaptValue(static_cast<UInt32>(propertyId), nullptr)), m_propertyId(propertyId) {}

// The entry is pushed before Accept, so while the object's overload runs the object itself is on
// top and the one it was reached from lies below. A null object is reported and skipped, and the
// caller's loop goes on with its next child.
void UniversalVisitor::VisitChild(EngineObject* object, const VisitContext& context) {
  if (!VELUM_CHECK(object != 0)) return;
  StackEntry entry;
  entry.m_object = object;
  entry.m_value = context.m_value;
  entry.m_propertyId = context.m_propertyId;
  entry.m_index = context.m_index;
  entry.m_flag = context.m_flag;
  // After a failed push there is nothing to pop, so the object and all below it are skipped.
  if (!m_visitStack.push_back(entry)) return;
  object->Accept(*this);
  // Visits nested in Accept have popped their own entries by now, so this object must be on top
  // again.
  PopEntry(object, "m_visitStack.back().m_object == object");
}

// The object serves only to check that the walk is balanced, and null stands for a string resource
// entry. The text is the condition as the caller would write it, passed on for the report.
void UniversalVisitor::PopEntry(const void* object, const char* text) {
  // An unbalanced walk is reported; the top entry goes all the same.
  if (!VELUM_CHECK_AS(!m_visitStack.empty() && m_visitStack.back().m_object == object, text)) {
    // Only an empty stack ends here, since pop_back needs an entry. A wrong top entry is still
    // removed, which keeps the depth right for the callers further out.
    if (m_visitStack.empty()) return;
  }
  m_visitStack.pop_back();
}

void UniversalVisitor::VisitChildBy(EngineObject* object, Int32 propertyId) {
  const VisitContext context(propertyId);
  VisitChild(object, context);
}

// A string resource is an id and not an object, so its entry has no object and is told apart by
// the STRING_RESOURCE property. The object that uses the string is the entry below it.
void UniversalVisitor::VisitStringResource(ExternalStringId externalId) {
  const VisitContext context(genericproperty::STRING_RESOURCE);
  StackEntry entry;
  entry.m_value = context.m_value;
  entry.m_propertyId = context.m_propertyId;
  if (!m_visitStack.push_back(entry)) return;
  Visit(externalId);
  PopEntry(nullptr, "m_visitStack.back().m_object == 0");
}

void UniversalVisitor::Visit(EngineRoot* engineRoot) {
  if (!VELUM_CHECK(engineRoot != 0)) return;
  for (Int32 i = 0; i < engineRoot->GetPackageCount(); ++i) VisitChildBy(engineRoot->GetPackage(i));
}

void UniversalVisitor::Visit(UserData* userData) {
  if (!VELUM_CHECK(userData != 0)) return;
  for (UInt32 i = 0; i < userData->GetNbParameters(); ++i) VisitChildBy(userData->GetParameter(i));
}

// User data comes first, then materials, fonts, font families, areas and the two tables. An
// override that relies on something visited earlier depends on this order.
void UniversalVisitor::Visit(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  Visit(static_cast<UserData*>(package));
  for (UInt32 i = 0; i < package->GetMaterialCount(); ++i) VisitChildBy(package->GetMaterial(i));
  for (UInt32 i = 0; i < package->GetFontSubstituteCount(); ++i)
    if (Font* font = package->GetFontSubstitute(i)->m_font) VisitChildBy(font);
  for (Int32 i = 0; i < package->GetFontCount(); ++i) {
    Font* font = package->GetFont(i);
    VisitChildBy(font);
    // Released only after the visit, as the walk uses the font until then. The substitute fonts
    // and the font families above and below are not released.
    font->Release();
  }
  for (Int32 i = 0; i < package->GetFontFamilyCount(); ++i) VisitChildBy(package->GetFontFamily(i));
  for (UInt32 i = 0; i < package->GetAreaCount(); ++i) VisitChildBy(package->GetArea(i));
  if (StringTable* table = package->GetStringTable()) VisitChildBy(table);
  if (GenericObjectTable* table = package->GetGenericObjectTable()) {
    // The table is not an engine object: pushed as it is.
    StackEntry entry;
    entry.m_object = table;
    entry.m_value = VisitContext(0).m_value;
    // This return skips nothing else only because the table comes last. A step added after it
    // would be lost whenever the push fails.
    if (!m_visitStack.push_back(entry)) return;
    table->Accept(*this);
    PopEntry(table, "m_visitStack.back().m_object == object");
  }
}

// Ends the chain for text widgets: no children are visited at this level, and Text adds its string
// itself.
void UniversalVisitor::Visit(TextBase*) {}

void UniversalVisitor::Visit(Text* text) {
  if (!VELUM_CHECK(text != 0)) return;
  Visit(static_cast<TextBase*>(text));
  VisitStringResource(text->m_stringId);
}

void UniversalVisitor::Visit(Slider* slider) {
  if (!VELUM_CHECK(slider != 0)) return;
  // The two arrays run in parallel, so links[2], the knob, is visited under properties[2],
  // KNOB_OBJECT. A new part needs an entry at the same place in both and a higher loop bound.
  AreaLink* const links[] = {&slider->m_header, &slider->m_footer, &slider->m_knob, &slider->m_track};
  const Int32 properties[] = {genericproperty::HEADER_OBJECT, genericproperty::FOOTER_OBJECT,
                              genericproperty::KNOB_OBJECT, genericproperty::TRACK_OBJECT};
  for (int i = 0; i < 4; ++i)
    if (links[i]->GetArea() != nullptr) VisitChildBy(links[i], properties[i]);
}

void UniversalVisitor::Visit(AreaInstance* areaInstance) {
  if (!VELUM_CHECK(areaInstance != 0)) return;
  if (areaInstance->m_areaLink.GetArea() != nullptr)
    VisitChildBy(&areaInstance->m_areaLink, genericproperty::INSTANCE_OBJECT);
  // Visited whether or not the link has an area, unlike the link itself.
  VisitStringResource(areaInstance->m_stringId);
}

// The cast picks the overload of the base class; without it the call would choose this same
// overload and never end. A null pointer stays null through the casts and is reported once, by the
// AreaInstance overload. A RadioButtonInstance passes through CheckBoxInstance, ButtonInstance and
// AutonomousAreaInstance on its way there.
void UniversalVisitor::Visit(AutonomousAreaInstance* areaInstance) {
  Visit(static_cast<AreaInstance*>(areaInstance));
}
void UniversalVisitor::Visit(ButtonInstance* areaInstance) {
  Visit(static_cast<AutonomousAreaInstance*>(areaInstance));
}
void UniversalVisitor::Visit(CheckBoxInstance* areaInstance) { Visit(static_cast<ButtonInstance*>(areaInstance)); }
void UniversalVisitor::Visit(RadioButtonInstance* areaInstance) {
  Visit(static_cast<CheckBoxInstance*>(areaInstance));
}
void UniversalVisitor::Visit(PageInstance* areaInstance) { Visit(static_cast<AreaInstance*>(areaInstance)); }

// The area's own user data and actions are walked before its elements.
void UniversalVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  Visit(static_cast<ActionCaller*>(area));
  for (UInt32 i = 0; i < area->GetElementCount(); ++i) VisitChildBy(area->GetElement(static_cast<Int32>(i)));
}

void UniversalVisitor::Visit(Page* area) { Visit(static_cast<Area*>(area)); }
void UniversalVisitor::Visit(Button* button) {
  if (!VELUM_CHECK(button != 0)) return;
  Visit(static_cast<Area*>(button));
}
// Goes straight to Area and not by way of Button, so an override for Button is not reached from
// here.
void UniversalVisitor::Visit(CheckBox* checkBox) {
  if (!VELUM_CHECK(checkBox != 0)) return;
  Visit(static_cast<Area*>(checkBox));
}
void UniversalVisitor::Visit(Cursor* cursor) {
  if (!VELUM_CHECK(cursor != 0)) return;
  Visit(static_cast<Area*>(cursor));
}

void UniversalVisitor::Visit(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  Visit(static_cast<ActionCaller*>(element));
  for (UInt32 i = 0; i < static_cast<UInt32>(element->GetNbKeyframe()); ++i) VisitChildBy(element->GetKeyframe(static_cast<Int32>(i)));
  // The widget comes after the keyframes, and an element without one is normal and not reported.
  if (Widget* widget = element->GetWidget()) VisitChildBy(widget);
}

void UniversalVisitor::Visit(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe != 0)) return;
  // The state is visited before the keyframe's user data and actions, whereas Area and Element
  // start with theirs.
  if (State* state = keyframe->GetState()) VisitChildBy(state);
  Visit(static_cast<ActionCaller*>(keyframe));
}

// The state overloads climb one class at a time, so an override for a base state also sees the
// states derived from it. A TextState, for example, passes through TextBaseState, RectState and
// RotationState before it reaches State.
void UniversalVisitor::Visit(RotationState* rotationState) {
  if (!VELUM_CHECK(rotationState != 0)) return;
  Visit(static_cast<State*>(rotationState));
}
void UniversalVisitor::Visit(PosState* posState) {
  if (!VELUM_CHECK(posState != 0)) return;
  Visit(static_cast<RotationState*>(posState));
}
void UniversalVisitor::Visit(ScaleState* scaleState) {
  if (!VELUM_CHECK(scaleState != 0)) return;
  Visit(static_cast<PosState*>(scaleState));
}
void UniversalVisitor::Visit(RectState* rectState) {
  if (!VELUM_CHECK(rectState != 0)) return;
  Visit(static_cast<RotationState*>(rectState));
}
void UniversalVisitor::Visit(TextBaseState* textBaseState) {
  if (!VELUM_CHECK(textBaseState != 0)) return;
  Visit(static_cast<RectState*>(textBaseState));
}
void UniversalVisitor::Visit(TextState* textState) {
  if (!VELUM_CHECK(textState != 0)) return;
  Visit(static_cast<TextBaseState*>(textState));
}
void UniversalVisitor::Visit(ImageState* imageState) {
  if (!VELUM_CHECK(imageState != 0)) return;
  Visit(static_cast<RectState*>(imageState));
}
void UniversalVisitor::Visit(RectShapeState* rectState) {
  if (!VELUM_CHECK(rectState != 0)) return;
  Visit(static_cast<RectState*>(rectState));
}

// These four leave the null test to the Element overload, where each chain ends: Radioable,
// Checkable, Focusable, Element.
void UniversalVisitor::Visit(Focusable* element) { Visit(static_cast<Element*>(element)); }
void UniversalVisitor::Visit(PageFocusable* element) { Visit(static_cast<Focusable*>(element)); }
void UniversalVisitor::Visit(Checkable* element) { Visit(static_cast<Focusable*>(element)); }
void UniversalVisitor::Visit(Radioable* element) { Visit(static_cast<Checkable*>(element)); }

void UniversalVisitor::Visit(FontFamily* fontFamily) {
  if (!VELUM_CHECK(fontFamily != 0)) return;
  Visit(static_cast<NamedObject*>(fontFamily));
}

void UniversalVisitor::Visit(StringTable* stringTable) {
  if (!VELUM_CHECK(stringTable != 0)) return;
  for (UInt32 i = 0; i < stringTable->GetCount(); ++i) VisitChildBy(stringTable->GetString(static_cast<Int32>(i)));
}

void UniversalVisitor::Visit(Action* action) {
  if (!VELUM_CHECK(action != 0)) return;
  Visit(static_cast<UserData*>(action));
}

void UniversalVisitor::Visit(ActionCaller* actionCaller) {
  if (!VELUM_CHECK(actionCaller != 0)) return;
  Visit(static_cast<UserData*>(actionCaller));
  // The executer is entered by Accept without a stack entry, so its actions lie directly above the
  // entry that was on top here. Accept is still needed to pick the overload for the executer's own
  // class.
  if (ActionExecuter* executer = actionCaller->GetActionExecuter()) executer->Accept(*this);
}

void UniversalVisitor::Visit(ActionExecuter* actionExecuter) {
  if (!VELUM_CHECK(actionExecuter != 0)) return;
  for (UInt32 i = 0; i < actionExecuter->GetNbActions(); ++i) VisitChildBy(actionExecuter->GetAction(i));
}

// The executer overloads below add no children of their own. Each passes on to its base until the
// ActionExecuter overload walks the actions; a slider's goes through Focusable, Inputable and
// Event.
void UniversalVisitor::Visit(ActionExecuterEvent* actionExecuterEvent) {
  if (!VELUM_CHECK(actionExecuterEvent != 0)) return;
  Visit(static_cast<ActionExecuter*>(actionExecuterEvent));
}
void UniversalVisitor::Visit(ActionExecuterInputable* actionExecuterInputable) {
  if (!VELUM_CHECK(actionExecuterInputable != 0)) return;
  Visit(static_cast<ActionExecuterEvent*>(actionExecuterInputable));
}
void UniversalVisitor::Visit(ActionExecuterFocusable* actionExecuterFocusable) {
  if (!VELUM_CHECK(actionExecuterFocusable != 0)) return;
  Visit(static_cast<ActionExecuterInputable*>(actionExecuterFocusable));
}
void UniversalVisitor::Visit(ActionExecuterPage* actionExecuterPage) {
  if (!VELUM_CHECK(actionExecuterPage != 0)) return;
  Visit(static_cast<ActionExecuterInputable*>(actionExecuterPage));
}
void UniversalVisitor::Visit(ActionExecuterEditbox* actionExecuterEditbox) {
  if (!VELUM_CHECK(actionExecuterEditbox != 0)) return;
  Visit(static_cast<ActionExecuterFocusable*>(actionExecuterEditbox));
}
void UniversalVisitor::Visit(ActionExecuterListbox* actionExecuterListbox) {
  if (!VELUM_CHECK(actionExecuterListbox != 0)) return;
  Visit(static_cast<ActionExecuterFocusable*>(actionExecuterListbox));
}
void UniversalVisitor::Visit(ActionExecuterPageInstance* actionExecuterPageInstance) {
  if (!VELUM_CHECK(actionExecuterPageInstance != 0)) return;
  Visit(static_cast<ActionExecuterFocusable*>(actionExecuterPageInstance));
}
void UniversalVisitor::Visit(ActionExecuterSlider* actionExecuterSlider) {
  if (!VELUM_CHECK(actionExecuterSlider != 0)) return;
  Visit(static_cast<ActionExecuterFocusable*>(actionExecuterSlider));
}

// Follows an item only when its variant refers to something else in the UI: one of three kinds of
// full link, or a string resource. Plain values end the walk.
void UniversalVisitor::Visit(UserDataItem* item) {
  if (!VELUM_CHECK(item != 0)) return;
  const Variant& value = item->m_variant;
  FullLink* link = nullptr;
  switch (value.GetVariableType()) {
    case Variant::TYPE_AREA_FULL_LINK: link = value.GetAreaFullLink(); break;
    case Variant::TYPE_ELEMENT_FULL_LINK: link = value.GetElementFullLink(); break;
    case Variant::TYPE_KEYFRAME_FULL_LINK: link = value.GetKeyframeFullLink(); break;
    case Variant::TYPE_STRINGRESOURCE_EXTERNALID:
      // The external id is stored as two consecutive words, which together make the
      // ExternalStringId. This case returns at once, since it has no link to visit.
      if (const UInt32* id = value.GetStringResourceExternalId()) VisitStringResource({id[0], id[1]});
      return;
    default: return;
  }
  // A variant without a link is passed over quietly, where VisitChild would report it.
  if (link != nullptr) VisitChildBy(link);
}

void UniversalVisitor::Visit(GenericObjectTable* genericObjectTable) {
  if (!VELUM_CHECK(genericObjectTable != 0)) return;
  for (UInt32 i = 0; i < genericObjectTable->GetGenericObjectCount(); ++i)
    VisitChildBy(genericObjectTable->GetGenericObject(i));
}

void UniversalVisitor::Visit(GenericObject* genericObject) {
  if (!VELUM_CHECK(genericObject != 0)) return;
  // GetLink gives a reference, so the link is visited without a test, whatever it holds.
  VisitChildBy(&genericObject->GetLink());
}

// The flag selects the pass: when it is set, actions get OnPostLoad, and when it is clear, action
// callers get their event instead. Both take a full walk of the tree. A null action is only
// skipped here, because the base overload reports it.
void PostLoadVisitor::Visit(Action* action) {
  if (m_actionsPass && action != nullptr) action->OnPostLoad();
  // The qualified name is needed, as a plain Visit(action) would call this overload again.
  UniversalVisitor::Visit(action);
}

void PostLoadVisitor::Visit(ActionCaller* actionCaller) {
  // Sent before the caller's user data and actions are walked. Area, Element and Keyframe all come
  // through here by their cast to ActionCaller, so each gets the event once in a walk.
  if (!m_actionsPass && actionCaller != nullptr) actionCaller->SendEvent(0, nullptr);
  UniversalVisitor::Visit(actionCaller);
}

void PostLoadVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  UniversalVisitor::Visit(area);
}

// Leaves out materials, fonts, font families and the string table, and takes the generic objects
// before the areas. Accept is called directly, so the table and the areas get no stack entry, and
// each index below GetAreaCount must give an area.
void WidgetVisitor::Visit(Package* package) {
  if (!VELUM_CHECK(package != 0)) return;
  Visit(static_cast<UserData*>(package));
  if (GenericObjectTable* table = package->GetGenericObjectTable()) table->Accept(*this);
  for (UInt32 i = 0; i < package->GetAreaCount(); ++i) package->GetArea(i)->Accept(*this);
}

void WidgetVisitor::Visit(Area* area) {
  if (!VELUM_CHECK(area != 0)) return;
  Visit(static_cast<ActionCaller*>(area));
  for (UInt32 i = 0; i < area->GetElementCount(); ++i) area->GetElement(static_cast<Int32>(i))->Accept(*this);
}

// Keyframes are not walked, so their states and actions are not reached; the element's own actions
// still are.
void WidgetVisitor::Visit(Element* element) {
  if (!VELUM_CHECK(element != 0)) return;
  Visit(static_cast<ActionCaller*>(element));
  if (Widget* widget = element->GetWidget()) widget->Accept(*this);
}

void WidgetVisitor::Visit(GenericObjectTable* genericObjectTable) {
  if (!VELUM_CHECK(genericObjectTable != 0)) return;
  for (UInt32 i = 0; i < genericObjectTable->GetGenericObjectCount(); ++i)
    genericObjectTable->GetGenericObject(i)->Accept(*this);
}

void WidgetVisitor::Visit(Page* page) { Visit(static_cast<Area*>(page)); }
void WidgetVisitor::Visit(Button* button) { Visit(static_cast<Area*>(button)); }
void WidgetVisitor::Visit(Cursor* cursor) { Visit(static_cast<Area*>(cursor)); }
// Passes through Button here, so an override for Button also sees check boxes, unlike in
// UniversalVisitor.
void WidgetVisitor::Visit(CheckBox* checkBox) { Visit(static_cast<Button*>(checkBox)); }

}  // namespace velum
