// Full links: the id path of a linked object (package, area, then pairs of
// element and shown area, and a keyframe last for keyframe links). The ids
// and, once resolved, the objects of the steps are kept side by side.
// Resolution walks the path from the package down; a step that cannot be
// found ends it: that step and every later one become null, and the link
// still counts as resolved.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class Area;
class Element;
class Keyframe;
class Package;

class FullLink : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(FullLink)
  static MemoryPool<FullLink> ms_pool;
  VELUM_POOLED_CLASS(ms_pool)
  ObjectTypeInfo* GetType() const override { return &Type; }
  // The steps, the last step's class and the resolved flag.
  void CopyFrom(const EngineObject& other) override;

  void AddItem(Id id);
  void SetItem(UInt32 index, Id id);
  UInt32 GetItemCount() const { return static_cast<UInt32>(m_ids.size()); }
  // The stored id; once resolved, the id of the step's object (0 for none).
  Id GetItemId(UInt32 index) const;
  // A resolved copy's step (the copy's own objects).
  void SetResolvedItem(UInt32 index, EngineObject* object);
  void ClearFrom(UInt32 index);
  bool Resolve(Package* contextPackage);
  bool IsResolved() const { return m_isResolved; }
  ObjectTypeInfo* GetLastObjectType() const { return m_lastObjectType; }
  void SetLastObjectType(ObjectTypeInfo* type) { m_lastObjectType = type; }

  // The last step's object (null for an empty or unresolved link).
  EngineObject* GetLastObject() const;
  UInt32 GetAreaCount() const;
  UInt32 GetElementCount() const;
  Area* GetArea(UInt32 index) const;
  Element* GetElement(UInt32 index) const;
  // The last area, or the last element, of a resolved path; null when none.
  Area* GetTargetArea() const;
  Element* GetTargetElement() const;
  Keyframe* GetKeyframe() const;

 protected:
  bool IsKeyframeLink() const;
  bool ResolveElementStep(UInt32 areasDone, UInt32 elementsDone);
  bool ResolveAreaStep(UInt32 areasDone, UInt32 elementsDone);
  bool ResolveKeyframeStep();

  Vector<UInt32> m_ids;
  Vector<EngineObject*> m_objects;
  ObjectTypeInfo* m_lastObjectType = nullptr;
  bool m_isResolved = false;
};

}  // namespace velum
