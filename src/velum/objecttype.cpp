/*
 * Keeps the run-time type graph, in which a type may have several parents. Types are first
 * registered into slots; ResolveAll then numbers them by slot, links parents and children,
 * computes depths and builds a map from name keys to class ids. IsKindOf and HierarchyIterator
 * read those links and depths, so they need a resolved registry, and Reset takes it all back.
 * TypeSet stands apart as a small set that counts the uses of each type.
 */
#include "velum/objecttype.h"

namespace velum {

ObjectTypeInfo BaseObject::Type("BaseObject", {});

// Stores the parents' getter functions without calling them; ResolveAll calls them later, so the
// order in which static type objects are constructed does not matter. Parents beyond kMaxParents
// are dropped.
ObjectTypeInfo::ObjectTypeInfo(const char* name, std::initializer_list<GetTypeFunction> parents, UInt8 valueType) {
  m_data.name = name;
  m_data.m_parentList = m_parents;
  m_data.nextSiblings = m_siblings;
  m_data.valueType = valueType;
  UInt8 n = 0;
  for (GetTypeFunction parent : parents) {
    if (n == kMaxParents) break;
    m_parents[n++].m_getType = parent;
  }
  m_data.parentCount = n;
}

UInt8 ObjectTypeInfo::GetDepth() const {
  VELUM_ASSERT(IsResolved());
  return GetData().m_depth;
}

bool ObjectTypeInfo::IsKindOf(const ObjectTypeInfo* other) const {
  if (other == nullptr) return false;
  // Identity is decided by the shared data record, not by the address of the type object.
  if (&GetData() == &other->GetData()) return true;
  const ObjectTypeInfo* type = other;
  VELUM_CHECK_AS(type->IsResolved(), "IsResolved()");
  VELUM_ASSERT(type->GetDepth() > 0 && GetData().m_depth > 0);
  // A type lies deeper than its parents, so one at depth 2 cannot descend from one at depth 4, and
  // the walk up is spared.
  if (GetData().m_depth < other->GetData().m_depth) return false;
  const ObjectTypeData& data = GetData();
  for (UInt8 i = 0; i < data.parentCount; ++i) {
    const ObjectTypeInfo* parent = data.m_parentList[i].m_type;
    if (parent != nullptr && parent->IsKindOf(other)) return true;
  }
  return false;
}

// Clears what ResolveAll filled in but keeps the name and the parent getters, so the type can be
// resolved again. The depth must return to 0, as ResolveAll does not link a type that has one.
void ObjectTypeInfo::Unresolve() {
  ObjectTypeData& data = GetMutableData();
  for (UInt8 i = 0; i < data.parentCount; ++i) {
    data.m_parentList[i].m_type = nullptr;
    data.nextSiblings[i] = nullptr;
  }
  data.firstChild = nullptr;
  data.childCount = 0;
  data.m_depth = 0;
  data.m_id = 0;
}

namespace objecttypemanager {
namespace {

struct KeyEntry {
  UInt32 key;
  UInt8 classId;
};

struct Registry {
  ObjectTypeInfo* registeredArray[VELUM_MAX_CLASSID] = {};
  // Starts at 1 because slot 0 is kept for BaseObject, which also lets class id 0 mean "not found"
  // in FindTypeByKey.
  UInt8 registeredCount = 1;
  bool resolved = false;
  Vector<KeyEntry>* hashMap = nullptr;
  UInt32 generation = 0;
};

Registry& TheRegistry() {
  static constinit Registry registry;
  return registry;
}

// Depth = 1 + the greatest parent depth (1 for a root); stored once computed.
UInt8 ComputeDepth(ObjectTypeInfo* type, UInt8 level) {
  ObjectTypeData& data = type->GetMutableData();
  if (data.m_depth != 0) return data.m_depth;
  UInt8 currentDepth = 1;
  // The level bounds the recursion, so even a loop among the parents comes to an end.
  if (level < MAX_DEPTH + 1) {
    for (UInt8 i = 0; i < data.parentCount; ++i) {
      ObjectTypeInfo* parent = data.m_parentList[i].m_type;
      if (parent == nullptr) continue;
      UInt8 parentDepth = ComputeDepth(parent, static_cast<UInt8>(level + 1));
      // Parents at depths 1 and 3 give depth 4.
      if (parentDepth + 1 > currentDepth) currentDepth = static_cast<UInt8>(parentDepth + 1);
    }
  }
  if (!VELUM_CHECK(currentDepth < MAX_DEPTH)) currentDepth = MAX_DEPTH - 1;
  data.m_depth = currentDepth;
  return currentDepth;
}

}  // namespace

void RegisterType(ObjectTypeInfo* type) {
  Registry& r = TheRegistry();
  if (!VELUM_CHECK(type != 0)) return;
  // Registering a type again is ignored, so it keeps its first slot.
  for (UInt32 i = 0; i < r.registeredCount; ++i)
    if (r.registeredArray[i] == type) return;
  // The root goes to slot 0 whenever it arrives and does not raise the count.
  if (type == &BaseObject::Type) {
    r.registeredArray[0] = type;
    return;
  }
  const UInt32 registeredCount = r.registeredCount;
  if (!VELUM_CHECK(registeredCount < VELUM_MAX_CLASSID)) return;
  r.registeredArray[r.registeredCount++] = type;
}

UInt8 GetInternalRegisteredCount() { return TheRegistry().registeredCount; }

ObjectTypeInfo* GetTypeByClassId(UInt8 classId) {
  if (!VELUM_CHECK(classId < GetInternalRegisteredCount())) return nullptr;
  return TheRegistry().registeredArray[classId];
}

bool IsResolved() { return TheRegistry().resolved; }

// The first call resolves the types; later calls, until Reset, only rebuild the key map, and that
// needs DestroyKeyMap first. Types therefore have to be registered before the first call to get an
// id and links.
void ResolveAll() {
  Registry& r = TheRegistry();
  ObjectTypeInfo** registeredArray = r.registeredArray;
  Vector<KeyEntry>*& hashMap = r.hashMap;
  if (!r.resolved && r.registeredCount != 0) {
    for (UInt32 i = 0; i < r.registeredCount; ++i) {
      ObjectTypeInfo* type = registeredArray[i];
      if (type == nullptr) continue;  // slot 0 without a root
      VELUM_ASSERT(registeredArray[i]->GetMutableData().m_id == 0);
      type->GetMutableData().m_id = static_cast<UInt8>(i);
    }
    for (UInt32 i = 0; i < r.registeredCount; ++i) {
      ObjectTypeInfo* type = r.registeredArray[i];
      if (type == nullptr) continue;
      ObjectTypeData& data = type->GetMutableData();
      if (data.m_depth != 0) continue;
      for (UInt8 p = 0; p < data.parentCount; ++p) {
        ParentEntry& entry = data.m_parentList[p];
        entry.m_type = entry.m_getType != nullptr ? entry.m_getType() : nullptr;
        if (entry.m_type == nullptr) continue;
        ObjectTypeData& parent = entry.m_type->GetMutableData();
        // Puts the type at the head of the parent's child chain: after A and then B register under
        // one parent, firstChild is B and B's sibling is A. The link is kept per parent, because a
        // type with two parents sits in two chains.
        data.nextSiblings[p] = parent.firstChild;
        parent.firstChild = type;
        ++parent.childCount;
      }
    }
    // Runs after the linking pass, since a parent may sit in a later slot than its child.
    for (UInt32 i = 0; i < r.registeredCount; ++i)
      if (r.registeredArray[i] != nullptr) ComputeDepth(r.registeredArray[i], 0);
    r.resolved = true;
  }
  ++r.generation;
  if (!VELUM_CHECK(hashMap == 0)) return;
  r.hashMap = New<Vector<KeyEntry>>();
  if (r.hashMap == nullptr) return;
  for (UInt32 i = 1; i < r.registeredCount; ++i) {
    const ObjectTypeData& data = r.registeredArray[i]->GetData();
    // Types without a name or with a nonzero value type get no key, so FindTypeByKey answers 0 for
    // them.
    if (data.name == nullptr || data.valueType != 0) continue;
    const UInt32 key = Id(data.name).GetValue();
    bool found = false;
    for (KeyEntry& entry : *r.hashMap) {
      if (entry.key == key) {
        entry.classId = static_cast<UInt8>(i);  // a key already present takes the later slot
        found = true;
        break;
      }
    }
    if (!found) r.hashMap->push_back({key, static_cast<UInt8>(i)});
  }
}

void DestroyKeyMap() {
  Registry& r = TheRegistry();
  const Vector<KeyEntry>* hashMap = r.hashMap;
  if (!VELUM_CHECK(hashMap != 0)) return;
  Delete(r.hashMap);
  r.hashMap = nullptr;
}

UInt8 FindTypeByKey(UInt32 key) {
  const Vector<KeyEntry>* hashMap = TheRegistry().hashMap;
  if (!VELUM_CHECK(hashMap != 0)) return 0;
  for (const KeyEntry& entry : *hashMap)
    if (entry.key == key) return entry.classId;
  return 0;
}

// Drops the key map if there is one, unresolves the types and empties the slots, after which
// registration starts over.
void Reset() {
  Registry& r = TheRegistry();
  if (r.hashMap != nullptr) {
    Delete(r.hashMap);
    r.hashMap = nullptr;
  }
  for (UInt32 i = 0; i < r.registeredCount; ++i) {
    if (r.registeredArray[i] != nullptr) r.registeredArray[i]->Unresolve();
    r.registeredArray[i] = nullptr;
  }
  r.registeredCount = 1;
  r.resolved = false;
  ++r.generation;
}

UInt32 GetGeneration() { return TheRegistry().generation; }

}  // namespace objecttypemanager

HierarchyIterator::HierarchyIterator(ObjectTypeInfo* start, const ObjectTypeInfo* stop, UInt32 direction,
                                     UInt32 maxDepth)
    : m_stop(stop), m_direction(direction), m_maxDepth(maxDepth) {
  // The path from the start to the current type occupies m_items from index 1, with
  // m_hierarchyItemNb as its top. A top of 0 is the end, which a null start reaches at once.
  m_items[0] = start;
  if (start != nullptr) {
    m_items[1] = start;
    m_hierarchyItemNb = 1;
  }
}

bool HierarchyIterator::Push(ObjectTypeInfo* type) {
  if (!VELUM_CHECK(m_hierarchyItemNb < MAX_DEPTH)) return false;
  m_items[++m_hierarchyItemNb] = type;
  return true;
}

void HierarchyIterator::Next() {
  if (!VELUM_CHECK(!IsEndOfList())) return;
  if (m_direction == TOWARDS_PARENTS)
    AdvanceTowardsParents();
  else if (m_direction == TOWARDS_CHILDREN)
    AdvanceTowardsChildren();
  else {
    VELUM_ASSERT(false);
    m_hierarchyItemNb = 0;
  }
}

// Walks depth first: up to the first parent if possible, else back down the path until a type has
// a next parent to try. A shared ancestor is visited once per path: if D has parents B and C, and
// both have parent A, the order is D, B, A, C, A.
void HierarchyIterator::AdvanceTowardsParents() {
  // The stop type limits by depth, not by identity: parents shallower than it are not entered.
  // Without a stop type the limit is 0 and shuts out none.
  const UInt8 stopDepth = m_stop != nullptr ? m_stop->GetData().m_depth : 0;
  ObjectTypeInfo* current = m_items[m_hierarchyItemNb];
  const ObjectTypeData& data = current->GetData();
  // The start has index 1, so a maximum depth of 0 visits the start alone and 1 adds its direct
  // parents.
  if (data.parentCount > 0 && m_hierarchyItemNb - 1 < m_maxDepth) {
    ObjectTypeInfo* first = data.m_parentList[0].m_type;
    VELUM_ASSERT(current->GetData().m_parentList[0].m_type != 0);
    if (first != nullptr && first->GetData().m_depth >= stopDepth) {
      if (Push(first)) return;
    }
  }
  for (;;) {
    if (!VELUM_CHECK(m_hierarchyItemNb > 0)) return;
    ObjectTypeInfo* popped = m_items[m_hierarchyItemNb--];
    // The start itself was popped, so the walk is over.
    if (m_hierarchyItemNb == 0) return;
    const ObjectTypeData& top = m_items[m_hierarchyItemNb]->GetData();
    UInt8 i = 0;
    while (i < top.parentCount && top.m_parentList[i].m_type != popped) ++i;
    if (i == top.parentCount) {
      VELUM_ASSERT(false);
      continue;
    }
    if (i + 1 < top.parentCount) {
      ObjectTypeInfo* next = top.m_parentList[i + 1].m_type;
      if (next != nullptr && next->GetData().m_depth >= stopDepth) {
        if (Push(next)) return;
      }
    }
  }
}

// The same walk downwards: first child, else the next sibling of the nearest type on the path that
// has one. The stop type plays no part here.
void HierarchyIterator::AdvanceTowardsChildren() {
  ObjectTypeInfo* current = m_items[m_hierarchyItemNb];
  if (current->GetData().firstChild != nullptr && m_hierarchyItemNb - 1 < m_maxDepth) {
    if (Push(current->GetData().firstChild)) return;
  }
  for (;;) {
    if (!VELUM_CHECK(m_hierarchyItemNb > 0)) return;
    ObjectTypeInfo* popped = m_items[m_hierarchyItemNb--];
    if (m_hierarchyItemNb == 0) return;
    const ObjectTypeInfo* top = m_items[m_hierarchyItemNb];
    const ObjectTypeData& data = popped->GetData();
    UInt8 i = 0;
    while (i < data.parentCount && data.m_parentList[i].m_type != top) ++i;
    if (i == data.parentCount) {
      VELUM_ASSERT(false);
      continue;
    }
    if (ObjectTypeInfo* sibling = data.nextSiblings[i]) {
      if (Push(sibling)) return;
    }
  }
}

TypeSet::TypeSet(const ObjectTypeInfo* a, const ObjectTypeInfo* b, const ObjectTypeInfo* c, const ObjectTypeInfo* d) {
  m_list.reserve(MAX_TYPES);
  for (const ObjectTypeInfo* type : {a, b, c, d})
    if (type != nullptr && GetUsage(type) == 0) Add(type);
}

Int32 TypeSet::GetUsage(const ObjectTypeInfo* type) const {
  for (const Entry& entry : m_list)
    if (entry.m_type == type) return entry.m_usage;
  return 0;
}

void TypeSet::Add(const ObjectTypeInfo* type) {
  if (type == nullptr) return;
  for (Entry& entry : m_list) {
    if (entry.m_type == type) {
      ++entry.m_usage;
      return;
    }
  }
  // The limit applies to distinct types; raising the usage of a type already in the set still
  // works when it is full.
  if (!VELUM_CHECK(m_list.size() < MAX_TYPES)) return;
  m_list.push_back({type, 1});
}

// Undoes one Add: usage 2 becomes 1 and the type stays, usage 1 becomes 0 and the entry is erased.
// A type that is not in the set is reported, while null is ignored.
void TypeSet::Remove(const ObjectTypeInfo* type) {
  if (type == nullptr) return;
  for (std::size_t i = 0; i < m_list.size(); ++i) {
    Entry* it = &m_list[i];
    if (it->m_type != type) continue;
    if (!VELUM_CHECK(it->m_usage > 0)) return;
    if (--it->m_usage == 0) m_list.erase(i);
    return;
  }
  VELUM_ASSERT(false);
}

}  // namespace velum
