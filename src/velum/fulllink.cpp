#include "velum/fulllink.h"

#include "velum/area.h"
#include "velum/element.h"

namespace velum {

ObjectTypeInfo FullLink::Type("FullLink", {&EngineObject::GetStaticType});
MemoryPool<FullLink> FullLink::ms_pool(1, 0, nullptr);

void FullLink::AddItem(Id id) {
  if (!VELUM_CHECK(m_isResolved == false)) return;
  if (m_ids.push_back(id.GetValue()) && !m_objects.push_back(nullptr)) m_ids.pop_back();
}

EngineObject* FullLink::GetLastObject() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  return m_objects.empty() ? nullptr : m_objects[m_objects.size() - 1];
}

Area* FullLink::GetTargetArea() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  const std::size_t n = m_objects.size();
  const bool keyframeLink = m_lastObjectType != nullptr && m_lastObjectType->IsKindOf(&Keyframe::Type);
  std::size_t areas = n < 2 ? 0 : n / 2;
  if (keyframeLink && areas > 0) --areas;
  if (areas == 0) return nullptr;
  EngineObject* object = m_objects[2 * (areas - 1) + 1];
  return object != nullptr ? object->As<Area>() : nullptr;
}

Element* FullLink::GetTargetElement() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  const std::size_t n = m_objects.size();
  const std::size_t elements = n < 3 ? 0 : (n - 1) / 2;
  if (elements == 0) return nullptr;
  EngineObject* object = m_objects[2 * (elements - 1) + 2];
  return object != nullptr ? object->As<Element>() : nullptr;
}

}  // namespace velum
