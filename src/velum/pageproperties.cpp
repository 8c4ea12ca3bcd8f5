// The page's own generic properties: "Single Global Selection" and the
// per-controller "Default Element"; the area's come through inheritance.
#include "velum/focusable.h"
#include "velum/page.h"

namespace velum {

namespace {

Page* AsPage(EngineObject* o) { return static_cast<Page*>(o); }

RefPtr<AnonymousType> PageGetSingleGlobalSelection(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsPage(o)->GetSingleGlobalSelection());
}
void PageSetSingleGlobalSelection(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const bool* on = v.As<bool>();
  // A value of another type than bool leaves the setting unchanged.
  if (on != nullptr) AsPage(o)->SetSingleGlobalSelection(*on);
}
RefPtr<AnonymousType> PageGetDefaultElement(EngineObject* o, const AnonymousType* parameter) {
  EngineObject* focusable = AsPage(o)->GetDefaultFocus(ControllerOfParameter(parameter));
  // No bound element is answered with kInvalidObject instead of null.
  return MakeValue(focusable != nullptr ? focusable : kInvalidObject);
}
void PageSetDefaultElement(EngineObject* o, const AnonymousType& v, const AnonymousType* parameter) {
  // Sets the binding with `exclusive` on, where BindDefaultFocus adds one to the table instead.
  AsPage(o)->SetDefaultFocus(ControllerOfParameter(parameter), FocusableOfValue(v), true);
}

const Property kPageRecords[] = {
    {},
    {genericproperty::SINGLE_GLOBAL_SELECTION, Property::MARKED, PageGetSingleGlobalSelection, PageSetSingleGlobalSelection},
    {genericproperty::DEFAULT_ELEMENT, 0, PageGetDefaultElement, PageSetDefaultElement},
};

}  // namespace

// The count includes the empty record at the front, so a new property needs both its record and a
// higher count here.
void Page::InitBinding() { ms_binding = GenericPropertiesBinding(kPageRecords, 3); }

}  // namespace velum
