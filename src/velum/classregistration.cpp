/*
 * Builds the class registry and the property bindings from empty in one fixed sequence, and holds
 * the tables that pair classes with texts. `RegisterAllClasses` clears both registries, then
 * registers the type descriptors, placing a class's binding right after its type where it has one.
 * Bindings are registered by address, so a binding object may be filled before or after its
 * registration. The sequence determines the class ids, so it is part of the data rather than a
 * matter of layout.
 */
#include "velum/classregistration.h"

#include "velum/engineobjectgroup.h"
#include "velum/engineroot.h"
#include "velum/font.h"
#include "velum/genericobject.h"
#include "velum/handler.h"
#include "velum/material.h"
#include "velum/page.h"
#include "velum/slider.h"
#include "velum/stringtable.h"
#include "velum/timingstrategy.h"
#include "velum/window.h"
#include "velum/windowsection.h"

namespace velum {
namespace {

// A class with a binding object of its own: the object is rebuilt (its own
// records, or none yet) and registered for the class.
template <class C>
void BindEmpty() {
  // Assigning a new object drops records left by an earlier start. The address stays the same, so
  // an `InitBinding` that follows fills the object already registered.
  C::ms_binding = GenericPropertiesBinding();
  GenericPropertiesBinding::RegisterClassBinding(&C::Type, &C::ms_binding);
}
template <class C>
void BindOwn() {
  // Here the records are in place before the binding is registered, unlike the `BindEmpty` and
  // `InitBinding` pairs below; both ways end with the same object registered.
  C::InitBinding();
  GenericPropertiesBinding::RegisterClassBinding(&C::Type, &C::ms_binding);
}

// Adding, removing or moving one of these calls shifts the ids of the classes after it.
void Register(ObjectTypeInfo* type) { objecttypemanager::RegisterType(type); }

// The texts are names in their own right and need not follow the class: `IScrollable` is listed as
// "LIST". Changing one changes what a class-valued property is matched with or shown as.
const ClassNameEntry kInstanceKinds[] = {
    {&AreaInstance::Type, "AREAINST"},
    {&AutonomousAreaInstance::Type, "AUTONOMOUSAREAINST"},
    {&PageInstance::Type, "PAGEINST"},
    {&ButtonInstance::Type, "BUTTONINST"},
    {&CheckBoxInstance::Type, "CHECKBOXINST"},
    {&RadioButtonInstance::Type, "RADIOBUTTONINST"},
    {&Image::Type, "IMAGE"},
    {&RectShape::Type, "RECTSHAPE"},
    {&Text::Type, "TEXT"},
    {&IScrollable::Type, "LIST"},
    {&Placeholder::Type, "PLACEHOLDER"},
    {&Slider::Type, "SLIDER"},
    {&Window::Type, "WINDOW"},
};
const ClassNameEntry kFontKinds[] = {
    {&PixmapFont::Type, "Pixmap"},
    {&ExternalFont::Type, "External"},
};
// These texts are phrases, not class names; `TickTimingStrategy`, the default of an autonomous
// instance's link, is "Independent time".
const ClassNameEntry kTimingStrategies[] = {
    {&NoTimingStrategy::Type, "No time change"},
    {&TickTimingStrategy::Type, "Independent time"},
    {&SyncTimingStrategy::Type, "Synchronized with page"},
    {&EventTriggeredTimingStrategy::Type, "Event triggered"},
};
const ClassNameEntry kHandlerKinds[] = {
    {&Handler::Type, "HANDLER"},
    {&DrawHandler::Type, "DRAW_HANDLER"},
    {&AreaHandler::Type, "AREA_HANDLER"},
    {&PageHandler::Type, "PAGE_HANDLER"},
    {&EventHandler::Type, "EVENT_HANDLER"},
    {&TextScrollerDrawHandler::Type, "TEXTSCROLLER_DRAW_HANDLER"},
    {&TextScrollerEventHandler::Type, "TEXTSCROLLER_EVENT_HANDLER"},
    {&TextScrollerPageHandler::Type, "TEXTSCROLLER_PAGE_HANDLER"},
};

// The array length is deduced, so a row added to a table is counted without further change. The
// arrays have static storage, which keeps the returned pointer valid for the whole run.
template <std::size_t n>
ClassNameTable TableOf(const ClassNameEntry (&entries)[n]) {
  return {entries, static_cast<UInt32>(n)};
}

}  // namespace

ClassNameTable GetInstanceKindNames() { return TableOf(kInstanceKinds); }
ClassNameTable GetFontKindNames() { return TableOf(kFontKinds); }
ClassNameTable GetTimingStrategyNames() { return TableOf(kTimingStrategies); }
ClassNameTable GetHandlerKindNames() { return TableOf(kHandlerKinds); }

void RegisterAllClasses() {
  // Both registries are emptied before the first registration; otherwise a second start would add
  // to what the first one left.
  objecttypemanager::Reset();
  GenericPropertiesBinding::ResetClassBindings();

  RegisterValueTypesFirstGroup();  // 1 to 19
  // The root class has id 0 although the value types with ids 1 to 19 are registered before it.
  Register(&BaseObject::Type);     // 0
  Register(&Page::Type);           // 20
  BindEmpty<Page>();
  Page::InitBinding();  // fills the binding registered above
  Register(&Area::Type);
  BindOwn<Area>();
  Register(&SpecificType<Rect>::Type);
  Register(&SpecificType<Point>::Type);
  Register(&EngineRoot::Type);
  Register(&Package::Type);  // 25
  BindOwn<Package>();
  Register(&AnonymousType::Type);
  Register(&SpecificType<void>::Type);
  // Takes nine ids in one call, which is why `FullLink` after it gets 37. A value type added to
  // that group moves the classes below as well.
  RegisterPropertyValueTypes();  // 28 to 36
  Register(&FullLink::Type);
  Register(&Texture::Type);
  BindOwn<Texture>();
  Register(&EngineObject::Type);
  // Registered first and reset afterwards. The result equals `BindEmpty`, since the registration
  // holds the address of the binding object and not its contents.
  GenericPropertiesBinding::RegisterClassBinding(&EngineObject::Type, &EngineObject::ms_binding);
  EngineObject::ms_binding = GenericPropertiesBinding();
  Register(&Acceptor::Type);  // 40
  Register(&NamedObject::Type);
  BindOwn<NamedObject>();
  Register(&UserData::Type);
  Register(&ActionCaller::Type);
  // A derived class may come before its base: `Focusable` has id 44 and `Element` 48, just as
  // `PageInstance` has 45 and `AreaInstance` 49. Sorting the list by inheritance would change the
  // ids.
  Register(&Focusable::Type);
  BindEmpty<Focusable>();
  Focusable::InitBinding();  // fills the binding registered above
  Register(&PageInstance::Type);  // 45
  BindEmpty<PageInstance>();
  PageInstance::InitBinding();  // fills the binding registered above
  Register(&PageHandler::Type);
  Register(&AreaHandler::Type);
  Register(&Element::Type);
  BindOwn<Element>();
  Register(&AreaInstance::Type);
  BindOwn<AreaInstance>();
  Register(&DisplayConfiguration::Type);  // 50
  Register(&Material::Type);
  BindOwn<Material>();
  Register(&EventTriggeredTimingStrategy::Type);
  Register(&SyncTimingStrategy::Type);
  Register(&TickTimingStrategy::Type);
  Register(&NoTimingStrategy::Type);  // 55
  Register(&Keyframe::Type);
  BindOwn<Keyframe>();
  // The actions get a type and no binding of their own here; the same holds for the action
  // executers further down.
  Register(&Action::Type);
  Register(&ActionContinue::Type);
  Register(&ActionStop::Type);
  Register(&ActionPopPage::Type);  // 60
  Register(&ActionPushPage::Type);
  Register(&ActionGotoFrameIndex::Type);
  Register(&ActionGotoKeyFrame::Type);
  Register(&ActionExecuterEvent::Type);
  Register(&Widget::Type);  // 65
  BindOwn<Widget>();
  Register(&PageFocusable::Type);
  Register(&AreaLink::Type);
  Register(&Handler::Type);
  Register(&StringResource::Type);
  BindOwn<StringResource>();
  Register(&TextBase::Type);  // 70
  BindEmpty<TextBase>();
  TextBase::InitBinding();  // fills the binding registered above
  Register(&ActionExecuter::Type);
  Register(&GenericObject::Type);
  BindOwn<GenericObject>();
  Register(&ActionExecuterInputable::Type);
  Register(&ActionExecuterFocusable::Type);
  Register(&ActionExecuterEditbox::Type);  // 75
  Register(&ActionExecuterListbox::Type);
  Register(&ActionExecuterPage::Type);
  Register(&ActionExecuterPageInstance::Type);
  Register(&ActionExecuterSlider::Type);
  Register(&Button::Type);  // 80
  BindEmpty<Button>();
  Button::InitBinding();  // fills the binding registered above
  // The autonomous, button, check-box and radio-button instances register just their types, while
  // `PageInstance` and `AreaInstance` also have bindings.
  Register(&AutonomousAreaInstance::Type);
  Register(&ButtonInstance::Type);
  Register(&Checkable::Type);
  BindEmpty<Checkable>();
  Checkable::InitBinding();  // fills the binding registered above
  Register(&CheckBox::Type);
  BindEmpty<CheckBox>();
  CheckBox::InitBinding();  // fills the binding registered above
  Register(&CheckBoxInstance::Type);  // 85
  Register(&Cursor::Type);
  BindEmpty<Cursor>();
  Cursor::InitBinding();  // fills the binding registered above
  Register(&Image::Type);
  BindOwn<Image>();
  Register(&RectState::Type);
  BindOwn<RectState>();
  Register(&ImageState::Type);
  BindOwn<ImageState>();
  Register(&Placeholder::Type);  // 90
  // Unlike `Checkable`, which it builds on, `Radioable` registers no binding of its own.
  Register(&Radioable::Type);
  Register(&RadioButtonInstance::Type);
  Register(&RectShapeState::Type);
  BindOwn<RectShapeState>();
  Register(&RectShape::Type);
  BindOwn<RectShape>();
  Register(&ScaleState::Type);  // 95
  BindOwn<ScaleState>();
  Register(&Slider::Type);
  BindEmpty<Slider>();
  Slider::InitBinding();  // fills the binding registered above
  Register(&Text::Type);
  BindEmpty<Text>();
  Text::InitBinding();  // fills the binding registered above
  Register(&TextState::Type);
  BindOwn<TextState>();
  Register(&Window::Type);
  BindEmpty<Window>();
  Window::InitBinding();  // fills the binding registered above
  Register(&DrawHandler::Type);  // 100
  Register(&StringTable::Type);
  Register(&PixmapFont::Type);
  Register(&FontFamily::Type);
  // No `InitBinding` follows, so this binding stays without records; `EngineObjectGroup` below is
  // treated the same way.
  BindEmpty<FontFamily>();
  Register(&State::Type);
  BindOwn<State>();
  Register(&ExternalFont::Type);  // 105
  Register(&Font::Type);
  Register(&EngineObjectGroup::Type);
  BindEmpty<EngineObjectGroup>();
  Register(&TimingStrategy::Type);
  Register(&IScrollable::Type);
  Register(&TextScrollerPageHandler::Type);  // 110
  Register(&TextScrollerEventHandler::Type);
  Register(&TextScrollerDrawHandler::Type);
  Register(&EventHandler::Type);
  Register(&UserDataItem::Type);
  BindOwn<UserDataItem>();
  Register(&RotationState::Type);  // 115
  BindOwn<RotationState>();
  Register(&PosState::Type);
  BindOwn<PosState>();
  Register(&TextBaseState::Type);
  BindOwn<TextBaseState>();
  Register(&WindowSection::Type);
  BindEmpty<WindowSection>();
  WindowSection::InitBinding();  // fills the binding registered above
  Register(&StretchableWindowSection::Type);
  BindEmpty<StretchableWindowSection>();
  StretchableWindowSection::InitBinding();  // fills the binding registered above
  // The last id. Together with id 0 this makes 121 descriptors, the value of
  // `kRegisteredClassCount`, which has to be changed along with this list.
  Register(&GlyphFont::Type);  // 120
}

}  // namespace velum
