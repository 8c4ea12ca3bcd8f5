/*
 * Holds a widget's link to an area and finds that area by package and area id. A link starts with
 * the shared strategy that plays nothing and a tags record; the ids go into the tags, Resolve
 * turns them into objects, and the tags can be dropped afterwards. The link owns its tags record,
 * while the strategy is a shared one.
 */
#include "velum/arealink.h"

#include "velum/engineroot.h"
#include "velum/timingstrategy.h"

namespace velum {

ObjectTypeInfo AreaLink::Type("AreaLink", {&EngineObject::GetStaticType});

bool AreaLink::LinkTags::Resolve(Package*& package, Area*& area, Package* contextPackage) const {
  package = nullptr;
  area = nullptr;
  // No package id means success with nothing found, so an unset link is not counted as broken.
  if (!m_packageId.IsValid()) return true;
  package = EngineRoot::FindLinkedPackage(m_packageId, contextPackage);
  if (package == nullptr) return false;
  if (!m_areaId.IsValid()) return true;
  area = package->FindArea(m_areaId);
  return area != nullptr;
}

AreaLink::AreaLink() : m_timingStrategy(TimingStrategyManager::GetShared(&NoTimingStrategy::Type)) {
  m_tags = New<LinkTags>();
}

AreaLink::~AreaLink() { Delete(m_tags); }

void AreaLink::CopyFrom(const EngineObject& other) {
  if (const AreaLink* from = other.As<AreaLink>()) CopyFrom(*from, from->m_area);
}

void AreaLink::CopyFrom(const AreaLink& other, Area* area) {
  m_timingStrategy = other.m_timingStrategy;
  m_package = other.m_package;
  m_flags = other.m_flags;
  m_area = area;
  // A source whose tags were dropped gives a copy without tags.
  if (other.m_tags == nullptr) {
    Delete(m_tags);
    m_tags = nullptr;
    return;
  }
  if (m_tags == nullptr) m_tags = New<LinkTags>();
  if (m_tags != nullptr) {
    m_tags->m_packageId = other.m_tags->m_packageId;
    m_tags->m_areaId = other.m_tags->m_areaId;
  }
}

void AreaLink::DropLinkTags() {
  Delete(m_tags);
  m_tags = nullptr;
}

void AreaLink::SetTimingStrategy(const ObjectTypeInfo* strategyClass) {
  VELUM_ASSERT(TimingStrategyManager::IsAvailable());
  TimingStrategy* strategy = TimingStrategyManager::GetShared(strategyClass);
  // An unknown class keeps the strategy the link has (never a null one).
  if (strategy != nullptr) m_timingStrategy = strategy;
}

void AreaLink::SetTargets(Package* package, Area* area) {
  m_package = package;
  m_area = area;
  // After DropLinkTags the targets alone are kept.
  if (m_tags == nullptr) return;
  m_tags->m_packageId = package != nullptr ? package->GetId() : Id();
  m_tags->m_areaId = area != nullptr ? area->GetId() : Id();
}

}  // namespace velum
