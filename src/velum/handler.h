// Instance handlers: hooks attached to areas, pages and draws. Here: the
// classes with their parents; their walks come with the handlers.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class Handler : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_NONE()
  ObjectTypeInfo* GetType() const override { return &Type; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }

 private:
  bool m_enabled = true;
};

#define VELUM_HANDLER_KIND(Name, Base, Accept)                 \
  class Name : public Base {                                   \
   public:                                                     \
    VELUM_DECLARE_TYPE()                                       \
    Accept                                                     \
    ObjectTypeInfo* GetType() const override { return &Type; } \
  };
VELUM_HANDLER_KIND(AreaHandler, Handler, VELUM_ACCEPT_AS(AreaHandler))
VELUM_HANDLER_KIND(PageHandler, AreaHandler, VELUM_ACCEPT_AS(PageHandler))
VELUM_HANDLER_KIND(DrawHandler, Handler, VELUM_ACCEPT_AS(DrawHandler))
VELUM_HANDLER_KIND(EventHandler, Handler, )
VELUM_HANDLER_KIND(TextScrollerPageHandler, PageHandler, )
VELUM_HANDLER_KIND(TextScrollerEventHandler, EventHandler, )
VELUM_HANDLER_KIND(TextScrollerDrawHandler, DrawHandler, )
#undef VELUM_HANDLER_KIND

}  // namespace velum
