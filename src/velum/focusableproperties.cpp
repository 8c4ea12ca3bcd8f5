// The focusable's generic properties: "Controller Input", "Neighbor",
// "Enabled", "Pressed", "Selected" and "Mouse Over".
#include "velum/focusable.h"
#include "velum/page.h"

namespace velum {

namespace {

// The cast is unchecked, so the accessors below may only be handed objects that really are
// Focusable. They are reached through the records bound to Focusable itself.
Focusable* AsFocusable(EngineObject* o) { return static_cast<Focusable*>(o); }

RefPtr<AnonymousType> FocusGetControllerInput(EngineObject* o, const AnonymousType*) {
  return MakeValue(InputType{AsFocusable(o)->GetControllerInput()});
}
void FocusSetControllerInput(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  // A value that holds no InputType leaves the focusable as it was.
  const InputType* input = v.As<InputType>();
  if (input == nullptr) return;
  const UInt8 controller = input->m_controller;
  // A number at or above MAX_CONTROLLERS is passed on as ANY_CONTROLLER instead of being refused.
  AsFocusable(o)->SetControllerInput(controller < InputType::MAX_CONTROLLERS ? controller : InputType::ANY_CONTROLLER);
}

RefPtr<AnonymousType> FocusGetNeighbor(EngineObject* o, const AnonymousType* parameter) {
  UInt8 controller = 0;
  UInt32 direction = 0;
  // The key is used only when BindingKeyOfParameter accepts the parameter. A parameter without a
  // key and a key without a neighbour read the same: kInvalidObject.
  EngineObject* neighbor =
      BindingKeyOfParameter(parameter, controller, direction) ? AsFocusable(o)->GetNeighbor(controller, direction) : nullptr;
  return MakeValue(neighbor != nullptr ? neighbor : kInvalidObject);
}
void FocusSetNeighbor(EngineObject* o, const AnonymousType& v, const AnonymousType* parameter) {
  UInt8 controller = 0;
  UInt32 direction = 0;
  if (!BindingKeyOfParameter(parameter, controller, direction)) return;
  // A value without a focusable reaches BindNeighbor as null, while a parameter without a key has
  // already returned and changes nothing.
  AsFocusable(o)->BindNeighbor(controller, direction, FocusableOfValue(v));
}

RefPtr<AnonymousType> FocusGetEnabled(EngineObject* o, const AnonymousType*) { return MakeValue(AsFocusable(o)->IsEnabled()); }
void FocusSetEnabled(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const bool* on = v.As<bool>();
  if (on != nullptr) AsFocusable(o)->SetEnabled(*on);
}
RefPtr<AnonymousType> FocusGetPressed(EngineObject* o, const AnonymousType* parameter) {
  return MakeValue(AsFocusable(o)->IsPressed(ControllerOfParameter(parameter)));
}
RefPtr<AnonymousType> FocusGetSelected(EngineObject* o, const AnonymousType* parameter) {
  return MakeValue(AsFocusable(o)->IsSelected(ControllerOfParameter(parameter)));
}
// Whatever the value: the parent page selects the element for the controller.
void FocusSetSelected(EngineObject* o, const AnonymousType&, const AnonymousType* parameter) {
  Focusable* focusable = AsFocusable(o);
  // A focusable without a parent page ignores the request, because the selection is made by the
  // page.
  if (Page* page = focusable->GetParentPage()) page->Select(ControllerOfParameter(parameter), focusable);
}
RefPtr<AnonymousType> FocusGetMouseOver(EngineObject* o, const AnonymousType* parameter) {
  return MakeValue(AsFocusable(o)->IsOver(ControllerOfParameter(parameter)));
}

// A null setter leaves a property without a write function, as for "Pressed" and "Mouse Over".
const Property kFocusableRecords[] = {
    {},
    {genericproperty::CONTROLLER_INPUT, Property::MARKED, FocusGetControllerInput, FocusSetControllerInput},
    {genericproperty::NEIGHBOR, 0, FocusGetNeighbor, FocusSetNeighbor},
    {genericproperty::ENABLED, Property::MARKED, FocusGetEnabled, FocusSetEnabled},
    {genericproperty::PRESSED, 0, FocusGetPressed, nullptr},
    {genericproperty::SELECTED, 0, FocusGetSelected, FocusSetSelected},
    {genericproperty::MOUSE_OVER, 0, FocusGetMouseOver, nullptr},
};

}  // namespace

// Null results from a value holding no object pointer, from a null object and from an object that
// is no Focusable. IsNullObject has to come first, since As is called through the pointer.
Focusable* FocusableOfValue(const AnonymousType& value) {
  EngineObject* const* object = value.As<EngineObject*>();
  EngineObject* target = object != nullptr && !IsNullObject(*object) ? *object : nullptr;
  return target != nullptr ? target->As<Focusable>() : nullptr;
}

// The 7 counts the empty first record too, so it must change with the table.
void Focusable::InitBinding() { ms_binding = GenericPropertiesBinding(kFocusableRecords, 7); }

}  // namespace velum
