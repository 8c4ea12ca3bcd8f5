// Full links: the id path of a linked object (package, area, then pairs of
// element and shown area, and a keyframe last for keyframe links). The ids
// and, once resolved, the objects of the steps are kept side by side. What
// is here: the steps and the targets a resolved link answers; resolution
// comes with the links of areas.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class Area;
class Element;

class FullLink : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(FullLink)
  static MemoryPool<FullLink> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }

  void AddItem(Id id);
  UInt32 GetItemCount() const { return static_cast<UInt32>(m_ids.size()); }
  bool IsResolved() const { return m_isResolved; }
  // The last step's object (null for an empty or unresolved link).
  EngineObject* GetLastObject() const;
  // The last area, or the last element, of a resolved path; null when none.
  Area* GetTargetArea() const;
  Element* GetTargetElement() const;

 protected:
  Vector<UInt32> m_ids;
  Vector<EngineObject*> m_objects;
  ObjectTypeInfo* m_lastObjectType = nullptr;
  bool m_isResolved = false;
};

}  // namespace velum
