// Class descriptors of the UI library, which takes the place of the
// language's run-time type information: every class owns a static
// descriptor (its `Type`) naming the class and its parents. Descriptors are
// registered in a fixed order, which gives each its small class id, and the
// registry resolves them once into a class tree (depths, child lists) and a
// map from name keys (the `Id` of the class name) to class ids.
#pragma once

#include <initializer_list>

#include "velum/id.h"
#include "velum/vector.h"

namespace velum {

class ObjectTypeInfo;

using GetTypeFunction = ObjectTypeInfo* (*)();

// A parent entry: the function that answers the parent's descriptor, and
// (once resolved) the descriptor itself.
struct ParentEntry {
  GetTypeFunction m_getType = nullptr;
  ObjectTypeInfo* m_type = nullptr;
};

constexpr UInt8 kMaxParents = 4;
constexpr UInt8 MAX_DEPTH = 15;
constexpr UInt32 VELUM_MAX_CLASSID = 255;

struct ObjectTypeData {
  const char* name = nullptr;
  ParentEntry* m_parentList = nullptr;
  ObjectTypeInfo* firstChild = nullptr;
  ObjectTypeInfo** nextSiblings = nullptr;  // one per parent: the next class in that parent's child list
  UInt8 parentCount = 0;
  UInt8 childCount = 0;
  UInt8 m_depth = 0;  // 0 = not resolved
  UInt8 valueType = 0;
  UInt8 m_id = 0;
};

class ObjectTypeInfo {
 public:
  ObjectTypeInfo(const char* name, std::initializer_list<GetTypeFunction> parents, UInt8 valueType = 0);
  ObjectTypeInfo(const ObjectTypeInfo&) = delete;
  ObjectTypeInfo& operator=(const ObjectTypeInfo&) = delete;
  virtual ~ObjectTypeInfo() = default;
  virtual const ObjectTypeData& GetData() const { return m_data; }
  virtual ObjectTypeData& GetMutableData() { return m_data; }

  const char* GetName() const { return GetData().name; }
  UInt8 GetIdentifier() const { return GetData().m_id; }
  bool IsResolved() const { return GetData().m_depth != 0; }
  UInt8 GetDepth() const;
  UInt8 GetParentCount() const { return GetData().parentCount; }
  ObjectTypeInfo* GetParent(UInt8 i) const { return GetData().m_parentList[i].m_type; }
  bool IsKindOf(const ObjectTypeInfo* other) const;

  // Back to the unresolved state (the registry's reset).
  void Unresolve();

 private:
  ObjectTypeData m_data;
  ParentEntry m_parents[kMaxParents];
  ObjectTypeInfo* m_siblings[kMaxParents] = {};
};

// Defines a class's static descriptor accessor, for parent lists.
#define VELUM_DECLARE_TYPE()          \
  static ::velum::ObjectTypeInfo Type; \
  static ::velum::ObjectTypeInfo* GetStaticType() { return &Type; }

// The root class (class id 0).
class BaseObject {
 public:
  VELUM_DECLARE_TYPE()
  virtual ~BaseObject() = default;
  static void operator delete(void* object) { Free(object); }
};

namespace objecttypemanager {

// Registers a descriptor (a descriptor already in the table is ignored;
// BaseObject::Type takes slot 0, any other the next slot).
void RegisterType(ObjectTypeInfo* type);
UInt8 GetInternalRegisteredCount();
inline UInt8 GetCount() { return GetInternalRegisteredCount(); }
ObjectTypeInfo* GetTypeByClassId(UInt8 classId);
// Resolves parents, child lists, depths and class ids (once), then builds
// the key map.
void ResolveAll();
bool IsResolved();
void DestroyKeyMap();
UInt8 FindTypeByKey(UInt32 key);
// Empties the registry and unresolves every descriptor that was in it, so
// that a new registration starts as at process start.
void Reset();
// Changes with every reset and resolution: caches keyed by class id compare it.
UInt32 GetGeneration();

}  // namespace objecttypemanager

// A depth-first walk over the class tree from a start descriptor, towards
// parents (first parent first; classes shallower than the stop descriptor
// are not entered) or towards children (first child first).
class HierarchyIterator {
 public:
  enum Direction : UInt32 { TOWARDS_CHILDREN = 0, TOWARDS_PARENTS = 1 };
  static constexpr UInt32 kUnlimited = 0xFFFFFFFFu;

  HierarchyIterator(ObjectTypeInfo* start, const ObjectTypeInfo* stop, UInt32 direction,
                    UInt32 maxDepth = kUnlimited);
  bool IsEndOfList() const { return m_hierarchyItemNb == 0; }
  void Next();
  ObjectTypeInfo* GetCurrent() const { return IsEndOfList() ? nullptr : m_items[m_hierarchyItemNb]; }
  // The entry below the current one on the walk stack (the class it was
  // reached from), null at the start.
  ObjectTypeInfo* GetPrevious() const { return m_hierarchyItemNb >= 2 ? m_items[m_hierarchyItemNb - 1] : nullptr; }
  UInt32 GetItemCount() const { return m_hierarchyItemNb; }

 private:
  bool Push(ObjectTypeInfo* type);
  void AdvanceTowardsParents();
  void AdvanceTowardsChildren();

  const ObjectTypeInfo* m_stop;
  ObjectTypeInfo* m_items[16] = {};
  UInt32 m_hierarchyItemNb = 0;
  UInt32 m_direction;
  UInt32 m_maxDepth;
};

// A usage-counted list of descriptors (at most MAX_TYPES entries).
class TypeSet {
 public:
  static constexpr std::size_t MAX_TYPES = 32;
  struct Entry {
    const ObjectTypeInfo* m_type;
    Int32 m_usage;
  };

  explicit TypeSet(const ObjectTypeInfo* a = nullptr, const ObjectTypeInfo* b = nullptr,
                   const ObjectTypeInfo* c = nullptr, const ObjectTypeInfo* d = nullptr);
  void Add(const ObjectTypeInfo* type);
  void Remove(const ObjectTypeInfo* type);
  std::size_t GetCount() const { return m_list.size(); }
  const Entry& GetEntry(std::size_t i) const { return m_list[i]; }
  Int32 GetUsage(const ObjectTypeInfo* type) const;
  void Clear() { m_list.clear(); }

 private:
  Vector<Entry> m_list;
};

}  // namespace velum
