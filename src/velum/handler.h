// Instance handlers: hook objects a client hangs on areas, pages, elements
// and focusables to watch or take over what they do. Each holder keeps a
// list of counted references (made when the first handler is attached) and
// walks it from the last handler to the first at fixed points; disabled
// handlers are passed over and the first hook that answers true ends the
// walk. The library's own handler classes answer false everywhere.
#pragma once

#include "velum/actionevent.h"
#include "velum/engineobject.h"

namespace velum {

class Area;
class Element;
class Page;

class Handler : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_NONE()
  VELUM_HEAP_CLASS()
  explicit Handler(bool enabled = true) : m_enabled(enabled ? 1 : 0) {}
  ObjectTypeInfo* GetType() const override { return &Type; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }

  void AddRef() { ++m_refCount; }
  // Drops one reference; the last one destroys the handler.
  void Release();
  Int32 GetRefCount() const { return m_refCount; }

 private:
  Int32 m_refCount = 0;
  UInt8 m_enabled = 1;
};

class AreaHandler : public Handler {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(AreaHandler)
  using Handler::Handler;
  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual bool OnDrawBegin(Area*) { return false; }
  virtual bool OnDrawEnd(Area*) { return false; }
};

class PageHandler : public AreaHandler {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(PageHandler)
  using AreaHandler::AreaHandler;
  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual bool OnPageActivate(Page*) { return false; }
  virtual bool OnPageDeactivate(Page*) { return false; }
  virtual bool OnPageCover(Page*, Page*) { return false; }
  virtual bool OnPageUncover(Page*, Page*) { return false; }
  virtual bool OnPageUpdate(Page*, UInt32) { return false; }
  virtual bool OnKeyPress(Page*, const KeyInput&) { return false; }
  virtual bool OnKeyRelease(Page*, const KeyInput&) { return false; }
  virtual bool OnPointerPress(Page*, const PointerInput&) { return false; }
  virtual bool OnPointerRelease(Page*, const PointerInput&) { return false; }
  virtual bool OnPointerAction(Page*, const PointerInput&) { return false; }
  virtual bool OnPointerMove(Page*, const PointerInput&) { return false; }
  virtual bool OnPointerEnter(Page*, const PointerInput&) { return false; }
  virtual bool OnPointerLeave(Page*, const PointerInput&) { return false; }
};

class DrawHandler : public Handler {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(DrawHandler)
  using Handler::Handler;
  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual bool OnDrawBegin(Element*) { return false; }
  virtual bool OnDrawEnd(Element*) { return false; }
};

class PageInstance;

// The client's handlers of focusables (the library makes none).
class EventHandler : public Handler {
 public:
  VELUM_DECLARE_TYPE()
  using Handler::Handler;
  ObjectTypeInfo* GetType() const override { return &Type; }
  virtual bool OnSelect(Element*) { return false; }
  virtual bool OnUnselect(Element*) { return false; }
  virtual bool OnValidate(Element*) { return false; }
  virtual bool OnCancel(Element*) { return false; }
  virtual bool OnFindNeighbor(UInt8, PageInstance*, Element*, PageInstance*, Element**) { return false; }
  virtual bool OnKeyPress(Element*, const KeyInput&) { return false; }
  virtual bool OnKeyRelease(Element*, const KeyInput&) { return false; }
  virtual bool OnPointerPress(Element*, const PointerInput&) { return false; }
  virtual bool OnPointerRelease(Element*, const PointerInput&) { return false; }
  virtual bool OnPointerAction(Element*, const PointerInput&) { return false; }
  virtual bool OnPointerMove(Element*, const PointerInput&) { return false; }
  virtual bool OnPointerEnter(Element*, const PointerInput&) { return false; }
  virtual bool OnPointerLeave(Element*, const PointerInput&) { return false; }
};

#define VELUM_HANDLER_KIND(Name, Base)                         \
  class Name : public Base {                                   \
   public:                                                     \
    VELUM_DECLARE_TYPE()                                       \
    using Base::Base;                                          \
    ObjectTypeInfo* GetType() const override { return &Type; } \
  };
VELUM_HANDLER_KIND(TextScrollerPageHandler, PageHandler)
VELUM_HANDLER_KIND(TextScrollerEventHandler, EventHandler)
VELUM_HANDLER_KIND(TextScrollerDrawHandler, DrawHandler)
#undef VELUM_HANDLER_KIND

// A holder's list of handler references: made on the first attach, each
// entry holding one reference, all released with the list.
template <class H>
class HandlerList {
 public:
  HandlerList() = default;
  HandlerList(const HandlerList&) = delete;
  HandlerList& operator=(const HandlerList&) = delete;
  ~HandlerList() { Clear(); }

  // Appends the handler and takes one reference.
  void Attach(H* handler) {
    if (!VELUM_CHECK(handler != 0)) return;
    if (m_list == nullptr) m_list = New<Vector<H*>>();
    if (m_list == nullptr || !m_list->push_back(handler)) return;
    handler->AddRef();
  }
  void Clear() {
    if (m_list == nullptr) return;
    for (H* handler : *m_list) handler->Release();
    Delete(m_list);
    m_list = nullptr;
  }
  UInt32 GetCount() const { return m_list != nullptr ? static_cast<UInt32>(m_list->size()) : 0; }
  H* Get(UInt32 index) const { return index < GetCount() ? (*m_list)[index] : nullptr; }
  // Asks each enabled handler, last to first, until one answers true.
  template <class Call>
  bool WalkBackwards(Call call) const {
    for (UInt32 i = GetCount(); i > 0; --i) {
      H* handler = (*m_list)[i - 1];
      if (handler->IsEnabled() && call(*handler)) return true;
    }
    return false;
  }

 private:
  Vector<H*>* m_list = nullptr;
};

}  // namespace velum
