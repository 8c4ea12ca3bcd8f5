/*
 * Defines the runtime type records of the handler classes, each naming its direct parent so that
 * the chain leads up to EngineObject, together with the release of a handler reference.
 */
#include "velum/handler.h"

namespace velum {

ObjectTypeInfo Handler::Type("Handler", {&EngineObject::GetStaticType});
ObjectTypeInfo AreaHandler::Type("AreaHandler", {&Handler::GetStaticType});
ObjectTypeInfo PageHandler::Type("PageHandler", {&AreaHandler::GetStaticType});
ObjectTypeInfo DrawHandler::Type("DrawHandler", {&Handler::GetStaticType});
ObjectTypeInfo EventHandler::Type("EventHandler", {&Handler::GetStaticType});
ObjectTypeInfo TextScrollerPageHandler::Type("TextScrollerPageHandler", {&PageHandler::GetStaticType});
ObjectTypeInfo TextScrollerEventHandler::Type("TextScrollerEventHandler", {&EventHandler::GetStaticType});
ObjectTypeInfo TextScrollerDrawHandler::Type("TextScrollerDrawHandler", {&DrawHandler::GetStaticType});

void Handler::Release() {
  if (!VELUM_CHECK(m_refCount > 0)) return;
  if (m_refCount > 1) {
    --m_refCount;
    return;
  }
  // The last reference deletes the object itself, so the caller must not touch the handler
  // afterwards.
  m_refCount = 0;
  delete this;
}

}  // namespace velum
