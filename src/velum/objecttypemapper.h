// A table keyed by class: a default entry, then one entry per class id. A
// lookup answers the class's own entry or that of its nearest base (walking
// the class tree towards parents); the resolved answer is cached per class
// id, and Init, Set and SetDefault (and a new class resolution) drop the
// cache.
#pragma once

#include "velum/anonymoustype.h"

namespace velum {

template <class T>
bool ObjectTypeMapperInternalCompare(const T& a, const T& b) {
  return a == b;
}

template <class T>
class ObjectTypeMapper {
 public:
  struct DataMap {
    ObjectTypeInfo* m_type;
    T m_data;
  };
  static constexpr UInt32 kClassEntries = VELUM_MAX_CLASSID;

  ObjectTypeMapper() { Clear(T{}); }

  void Init(const DataMap* dataMap, UInt32 entriesCount, const T& defaultData) {
    Clear(m_defaultData);
    SetDefault(defaultData);
    if (!VELUM_CHECK(dataMap != 0 && entriesCount != 0)) return;
    for (UInt32 i = 0; i < entriesCount; ++i, ++dataMap) {
      VELUM_ASSERT(!ObjectTypeMapperInternalCompare(dataMap->m_data, m_defaultData));
      Set(dataMap->m_type, dataMap->m_data);
    }
  }

  void Set(ObjectTypeInfo* type, const T& value) {
    DropCache();
    if (!VELUM_CHECK(type != 0)) return;
    if (!VELUM_CHECK_AS(type->IsResolved(), "IsResolved()")) return;
    if (!VELUM_CHECK(type->GetIdentifier() < objecttypemanager::GetCount())) return;
    m_entries[type->GetIdentifier()] = value;
  }

  void SetDefault(const T& value) {
    DropCache();
    for (T& entry : m_entries)
      if (ObjectTypeMapperInternalCompare(entry, m_defaultData)) entry = value;
    m_defaultData = value;
  }

  const T& GetDefault() const { return m_defaultData; }

  // The class's own entry, without the walk.
  const T& Get(const ObjectTypeInfo* type) const {
    if (type == nullptr) return m_defaultData;
    return m_entries[type->GetIdentifier()];
  }

  // The entry of the class or of its nearest base.
  T Lookup(ObjectTypeInfo* type) const {
    if (type == nullptr || !type->IsResolved()) return LookupUncached(type);
    const UInt32 generation = objecttypemanager::GetGeneration();
    if (generation != m_cacheGeneration) {
      for (bool& cached : m_cached) cached = false;
      m_cacheGeneration = generation;
    }
    const UInt8 id = type->GetIdentifier();
    if (!m_cached[id]) {
      m_cache[id] = LookupUncached(type);
      m_cached[id] = true;
    }
    return m_cache[id];
  }

  // The walk itself (the cache's source).
  T LookupUncached(ObjectTypeInfo* type) const {
    for (HierarchyIterator it(type, &AnonymousType::Type, HierarchyIterator::TOWARDS_PARENTS); !it.IsEndOfList();
         it.Next()) {
      ObjectTypeInfo* current = it.GetCurrent();
      if (!VELUM_CHECK_AS(current->IsResolved(), "IsResolved()")) break;
      const T& entry = m_entries[current->GetIdentifier()];
      if (!ObjectTypeMapperInternalCompare(entry, m_defaultData)) return entry;
    }
    return m_defaultData;
  }

 private:
  void Clear(const T& value) {
    for (T& entry : m_entries) entry = value;
    m_defaultData = value;
    DropCache();
  }
  void DropCache() {
    for (bool& cached : m_cached) cached = false;
    m_cacheGeneration = objecttypemanager::GetGeneration();
  }

  T m_defaultData{};
  T m_entries[kClassEntries];
  mutable T m_cache[kClassEntries];
  mutable bool m_cached[kClassEntries];
  mutable UInt32 m_cacheGeneration = 0;
};

}  // namespace velum
