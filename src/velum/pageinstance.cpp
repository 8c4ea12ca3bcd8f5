/*
 * Keeps where focus enters a page shown inside another page, as bindings keyed by controller and
 * direction. Package defaults arrive as element ids and wait in their own table until
 * ResolveDefaultFocus binds them to the page's elements. The property getter and setter decode a
 * binding key from their parameter and then use the same calls as the rest of the program.
 */
#include "velum/pageinstance.h"

#include "velum/focusable.h"
#include "velum/page.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(PageInstance, AreaInstance)

namespace {

PageInstance* AsPageInstance(EngineObject* o) { return static_cast<PageInstance*>(o); }

// A parameter that is no binding key and a key without an element both give kInvalidObject, so a
// caller can't tell them apart.
RefPtr<AnonymousType> GetDefaultFocusElement(EngineObject* o, const AnonymousType* parameter) {
  UInt8 controller = 0;
  UInt32 direction = 0;
  EngineObject* element = BindingKeyOfParameter(parameter, controller, direction)
                              ? AsPageInstance(o)->GetDefaultFocus(controller, direction)
                              : nullptr;
  return MakeValue(element != nullptr ? element : kInvalidObject);
}
void SetDefaultFocusElement(EngineObject* o, const AnonymousType& v, const AnonymousType* parameter) {
  UInt8 controller = 0;
  UInt32 direction = 0;
  // With a parameter that is no binding key the bindings stay as they are.
  if (BindingKeyOfParameter(parameter, controller, direction))
    AsPageInstance(o)->SetDefaultFocus(controller, direction, FocusableOfValue(v));
}

const Property kPageInstanceRecords[] = {
    {},
    {genericproperty::DEFAULT_FOCUS_ELEMENT, 0, GetDefaultFocusElement, SetDefaultFocusElement},
};

}  // namespace

void PageInstance::InitBinding() { ms_binding = GenericPropertiesBinding(kPageInstanceRecords, 2); }

// Adds to the flags the link already has instead of replacing them.
PageInstance::PageInstance() { m_areaLink.SetFlags(static_cast<UInt8>(m_areaLink.GetFlags() | 1u | 4u)); }

void PageInstance::CopyFrom(const EngineObject& other) {
  AreaInstance::CopyFrom(other);
  const PageInstance* from = other.As<PageInstance>();
  if (from == nullptr) return;
  m_defaultFocus.m_runtime = from->m_defaultFocus.m_runtime;
  m_defaultFocus.m_defaults = from->m_defaultFocus.m_defaults;
}

Page* PageInstance::GetPage() const {
  Area* area = m_areaLink.GetArea();
  // A missing area is reported by the check, while an area of another kind gives null without a
  // report.
  if (!VELUM_CHECK_AS(area != nullptr, "arealink != 0")) return nullptr;
  return area->As<Page>();
}

Focusable* PageInstance::GetDefaultFocus(UInt8 controller, UInt32 direction) const {
  return static_cast<Focusable*>(m_defaultFocus.GetBound(controller, direction));
}

void PageInstance::SetDefaultFocus(UInt8 controller, UInt32 direction, Focusable* element) {
  m_defaultFocus.Bind(controller, direction, element);
}

void PageInstance::SetPackageDefaultFocus(UInt8 controller, UInt32 direction, Id id) {
  m_defaultFocus.BindDefault(controller, direction, id.GetValue());
}

bool PageInstance::ResolveDefaultFocus() {
  // Leaves the defaults unresolved, so a later call can still bind them once a page is there.
  if (m_areaLink.GetArea() == nullptr) return true;
  VELUM_CHECK(GetDefaultFocusCount() == 0);
  return ResolveFocusBindings(m_defaultFocus, GetPage(), false, nullptr) == 0;
}

}  // namespace velum
