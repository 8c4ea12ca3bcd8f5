// Page instances: a whole page shown inside an element of another page.
// The element that holds one (a `PageFocusable`) passes focus and input
// down into the shown page; the instance keeps where focus enters that page
// per controller and direction (the default-focus bindings), as the
// package names them (element ids, resolved once) and as they stand at run
// time.
#pragma once

#include "velum/inputmapper.h"
#include "velum/widget.h"

namespace velum {

class Focusable;
class Page;

class PageInstance : public AreaInstance {
 public:
  VELUM_POOLED_BOUND_CLASS(PageInstance, PageInstance)
  // "Default Focus Element" (parameter: a binding key).
  static void InitBinding();

  // The link duplicates the page and clones its focusables with it.
  PageInstance();
  // The area-instance part, then the other's default focus (its run-time
  // bindings, and its package defaults while those are unresolved).
  void CopyFrom(const EngineObject& other) override;

  // The page shown (null without one, or when the link holds another kind of area).
  Page* GetPage() const;

  // Where focus coming in the direction enters the page for the
  // controller (an unbound controller falls back to any controller).
  Focusable* GetDefaultFocus(UInt8 controller, UInt32 direction) const;
  void SetDefaultFocus(UInt8 controller, UInt32 direction, Focusable* element);
  // The package's binding, an element id of the page (0: none).
  void SetPackageDefaultFocus(UInt8 controller, UInt32 direction, Id id);
  UInt32 GetDefaultFocusCount() const { return m_defaultFocus.m_runtime.GetCount(); }
  UInt32 GetPackageDefaultFocusCount() const { return m_defaultFocus.m_defaults.GetCount(); }
  // Binds the package defaults to the page's elements (once). Without a
  // page: true and nothing else. False when an id names no focusable
  // element of the page (bound to null).
  bool ResolveDefaultFocus();

 private:
  InputBindings m_defaultFocus;
};

}  // namespace velum
