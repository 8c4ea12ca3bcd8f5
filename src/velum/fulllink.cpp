/*
 * Turns a path of ids into pointers to the objects it names, starting at a package. Item 0 is the
 * package, item 1 an area, and from there elements sit at even and areas at odd positions; a link
 * whose last type is a keyframe ends in a keyframe instead of an area. Ids and objects are
 * parallel arrays of equal length. Items are edited while the link is unresolved, Resolve then
 * walks the path step by step, and the getters for objects work only afterwards. A step that fails
 * clears its own item and those after it but keeps the earlier ones.
 */
#include "velum/fulllink.h"

#include "velum/engineroot.h"

namespace velum {

ObjectTypeInfo FullLink::Type("FullLink", {&EngineObject::GetStaticType});
MemoryPool<FullLink> FullLink::ms_pool(1, 0, nullptr);

void FullLink::CopyFrom(const EngineObject& other) {
  const FullLink* from = other.As<FullLink>();
  if (!VELUM_CHECK(from != 0)) return;
  m_ids.clear();
  m_objects.clear();
  for (std::size_t i = 0; i < from->m_ids.size(); ++i) {
    if (!m_ids.push_back(from->m_ids[i])) break;
    // Either push can fail. Taking the id back keeps both arrays the same length, and the copy
    // ends with the items that fit.
    if (!m_objects.push_back(from->m_objects[i])) {
      m_ids.pop_back();
      break;
    }
  }
  m_lastObjectType = from->m_lastObjectType;
  m_isResolved = from->m_isResolved;
}

void FullLink::AddItem(Id id) {
  if (!VELUM_CHECK(m_isResolved == false)) return;
  // The object slot is added as null together with the id, because Resolve writes by index and
  // does not grow the array.
  if (m_ids.push_back(id.GetValue()) && !m_objects.push_back(nullptr)) m_ids.pop_back();
}

void FullLink::SetItem(UInt32 index, Id id) {
  if (!VELUM_CHECK(m_isResolved == false)) return;
  if (!VELUM_CHECK_AS(index < m_ids.size(), "index < m_items.size()")) return;
  m_ids[index] = id.GetValue();
}

Id FullLink::GetItemId(UInt32 index) const {
  if (!VELUM_CHECK_AS(index < m_ids.size(), "index < m_items.size()")) return Id();
  // Before resolving, the stored id is the answer; afterwards it comes from the object, so an item
  // that was not found gives an empty Id.
  if (!m_isResolved) return Id(m_ids[index]);
  const EngineObject* object = m_objects[index];
  if (object == nullptr) return Id();
  const NamedObject* named = object->As<NamedObject>();
  return named != nullptr ? named->GetId() : Id();
}

void FullLink::SetResolvedItem(UInt32 index, EngineObject* object) {
  if (!VELUM_CHECK(object != 0)) return;
  if (!VELUM_CHECK_AS(index < m_objects.size(), "index < m_items.size()")) return;
  VELUM_ASSERT(m_isResolved);
  VELUM_ASSERT(m_lastObjectType != 0);
  m_objects[index] = object;
  // Only the last item sets the type, which decides whether the link counts as a keyframe link and
  // so how many areas it has.
  if (index + 1 == m_objects.size()) m_lastObjectType = object->GetType();
}

void FullLink::ClearFrom(UInt32 index) {
  for (std::size_t i = index; i < m_objects.size(); ++i) m_objects[i] = nullptr;
}

bool FullLink::IsKeyframeLink() const {
  return m_lastObjectType != nullptr && m_lastObjectType->IsKindOf(&Keyframe::Type);
}

bool FullLink::Resolve(Package* contextPackage) {
  // Ids are read before the resolved flag is set: the steps still hold ids.
  m_isResolved = false;
  const UInt32 n = GetItemCount();
  bool result = true;
  // An empty link resolves successfully. A link of one item fails, because a package needs an area
  // after it.
  if (n > 0) {
    Package* package = EngineRoot::FindLinkedPackage(Id(m_ids[0]), contextPackage);
    Area* area = nullptr;
    if (package != nullptr && VELUM_CHECK(n > 1)) area = package->FindArea(Id(m_ids[1]));
    if (area == nullptr) {
      ClearFrom(0);
      result = false;
    } else {
      m_objects[0] = package;
      m_objects[1] = area;
      // The walk starts with one area and no element done, so the first step handles item 2.
      if (n >= 3) result = ResolveElementStep(1, 0);
    }
  }
  // The flag is set after a failure too, so the getters can be used and return null for the
  // cleared items.
  m_isResolved = true;
  return result;
}

// With one area and no element done, index is 2 and the owning area is item 1. This step and
// ResolveAreaStep call each other in turn until the ids run out.
bool FullLink::ResolveElementStep(UInt32 areasDone, UInt32 elementsDone) {
  const UInt32 index = 2 * elementsDone + 2;
  if (!VELUM_CHECK_AS(index < m_ids.size(), "itemIndex < m_items.size()")) return false;
  EngineObject* areaObject = m_objects[2 * areasDone - 1];
  Area* area = areaObject != nullptr ? areaObject->As<Area>() : nullptr;
  const Id id(m_ids[index]);
  Element* element = area != nullptr && id.IsValid() ? area->FindElement(id) : nullptr;
  if (element == nullptr) {
    ClearFrom(index);
    return false;
  }
  m_objects[index] = element;
  ++elementsDone;
  VELUM_ASSERT(m_lastObjectType != 0);
  // Exactly one item is left after this element. In a four-item keyframe link that is item 3,
  // which would otherwise be looked up as an area.
  if (m_ids.size() == index + 2 && IsKeyframeLink()) return ResolveKeyframeStep();
  if (2 * areasDone + 1 < m_ids.size()) return ResolveAreaStep(areasDone, elementsDone);
  return true;
}

bool FullLink::ResolveAreaStep(UInt32 areasDone, UInt32 elementsDone) {
  const UInt32 index = 2 * areasDone + 1;
  if (!VELUM_CHECK_AS(index < m_ids.size(), "itemIndex < m_items.size()")) return false;
  const Id id(m_ids[index]);
  // The plain cast relies on the even slots from 2 on being filled by ResolveElementStep alone
  // during the walk.
  const Element* element = static_cast<const Element*>(m_objects[2 * elementsDone]);
  const Widget* widget = element != nullptr ? element->GetWidget() : nullptr;
  Area* found = nullptr;
  if (widget != nullptr) {
    // An area below an element is reached through the links of its widget; the first one whose
    // area has the id wins. An element without a widget ends the walk here.
    for (UInt32 i = 0; i < widget->GetLinkCount() && found == nullptr; ++i) {
      const AreaLink* link = widget->GetLink(i);
      if (!VELUM_CHECK(link != 0)) continue;
      if (link->GetArea() != nullptr && link->GetArea()->GetId() == id) found = link->GetArea();
    }
  }
  if (found == nullptr) {
    ClearFrom(index);
    return false;
  }
  m_objects[index] = found;
  ++areasDone;
  if (2 * elementsDone + 2 < m_ids.size()) return ResolveElementStep(areasDone, elementsDone);
  return true;
}

bool FullLink::ResolveKeyframeStep() {
  const std::size_t last = m_ids.size() - 1;
  // The item before the last is the element that owns the keyframe.
  const EngineObject* object = m_objects[last - 1];
  const Element* element = object != nullptr ? object->As<Element>() : nullptr;
  if (!VELUM_CHECK(element != 0)) return false;
  Keyframe* keyframe = element->FindKeyframe(Id(m_ids[last]));
  // A keyframe that is not found is stored as null, while the path up to its element stays
  // resolved.
  m_objects[last] = keyframe;
  return keyframe != nullptr;
}

EngineObject* FullLink::GetLastObject() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  return m_objects.empty() ? nullptr : m_objects[m_objects.size() - 1];
}

UInt32 FullLink::GetAreaCount() const {
  const UInt32 n = GetItemCount();
  if (n < 2) return 0;
  // Odd positions are areas, so five items hold 2. A keyframe also sits at an odd position and
  // must be taken off: six items with a keyframe give 3 - 1 = 2.
  UInt32 areas = n / 2;
  if (IsKeyframeLink() && areas > 0) --areas;
  return areas;
}

UInt32 FullLink::GetElementCount() const {
  const UInt32 n = GetItemCount();
  // No keyframe correction is needed because of the rounding: five items and six items both give 2
  // elements.
  return n < 3 ? 0 : (n - 1) / 2;
}

Area* FullLink::GetArea(UInt32 index) const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  if (!VELUM_CHECK_AS(index < GetAreaCount(), "index > 0")) return nullptr;
  // Area 0 is item 1 and area 1 is item 3. The slot can be null inside the valid range when the
  // walk stopped before it.
  EngineObject* object = m_objects[2 * index + 1];
  return object != nullptr ? object->As<Area>() : nullptr;
}

Element* FullLink::GetElement(UInt32 index) const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  if (!VELUM_CHECK_AS(index < GetElementCount(), "index > 1")) return nullptr;
  EngineObject* object = m_objects[2 * index + 2];
  return object != nullptr ? object->As<Element>() : nullptr;
}

Area* FullLink::GetTargetArea() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  const UInt32 areas = GetAreaCount();
  // The target is the last area of the path, not the last one found, so it is null when the walk
  // ended earlier.
  return areas == 0 ? nullptr : GetArea(areas - 1);
}

Element* FullLink::GetTargetElement() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  const UInt32 elements = GetElementCount();
  return elements == 0 ? nullptr : GetElement(elements - 1);
}

Keyframe* FullLink::GetKeyframe() const {
  if (!VELUM_CHECK(m_isResolved)) return nullptr;
  if (!VELUM_CHECK(m_lastObjectType != 0)) return nullptr;
  if (!VELUM_CHECK(m_lastObjectType->IsKindOf(&Keyframe::Type))) return nullptr;
  // The shortest path to a keyframe has four items: package, area, element, keyframe.
  if (!VELUM_CHECK_AS(m_objects.size() > 3, "m_items.size() > 3")) return nullptr;
  EngineObject* object = m_objects[m_objects.size() - 1];
  return object != nullptr ? object->As<Keyframe>() : nullptr;
}

}  // namespace velum
