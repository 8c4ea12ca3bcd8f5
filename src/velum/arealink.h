// Area links: one area of one package shown by a widget (area instances,
// sliders), with the timing strategy that plays it. Until the link solver
// sets the targets, the link names them by the ids of its tags record
// (package id, area id; an id of 0 names nothing).
#pragma once

#include "velum/engineobject.h"

namespace velum {

class Area;
class Package;
class TimingStrategy;

class AreaLink : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(AreaLink)

  // The ids a link names its targets by.
  struct LinkTags {
    virtual ~LinkTags() = default;
    // The package and area the ids name, found in the context package or
    // the engine root: false when a named package or area is missing
    // (both outputs null for a package id of 0, which names nothing).
    bool Resolve(Package*& package, Area*& area, Package* contextPackage) const;
    Id m_packageId;
    Id m_areaId;
  };

  // Duplication flags.
  static constexpr UInt8 kDuplicate = 1;
  static constexpr UInt8 kDuplicated = 2;
  static constexpr UInt8 kCloneFocusables = 4;

  AreaLink();
  ~AreaLink() override;
  ObjectTypeInfo* GetType() const override { return &Type; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }
  // The strategy, the package, the flags and the tags; the other's area.
  void CopyFrom(const EngineObject& other) override;
  // The same, with the given area.
  void CopyFrom(const AreaLink& other, Area* area);

  // The manager's strategy of that class.
  void SetTimingStrategy(const ObjectTypeInfo* strategyClass);
  TimingStrategy* GetTimingStrategy() const { return m_timingStrategy; }
  // Stores both and copies their ids into the tags.
  void SetTargets(Package* package, Area* area);
  Area* GetArea() const { return m_area; }
  Package* GetPackage() const { return m_package; }
  LinkTags* GetLinkTags() const { return m_tags; }
  // Deletes the tags record once the link is solved (a link is solved once).
  void DropLinkTags();
  UInt8 GetFlags() const { return m_flags; }
  void SetFlags(UInt8 flags) { m_flags = static_cast<UInt8>(flags & 7u); }

 private:
  TimingStrategy* m_timingStrategy = nullptr;
  Area* m_area = nullptr;
  Package* m_package = nullptr;
  EngineObject* m_parent = nullptr;
  LinkTags* m_tags = nullptr;
  UInt8 m_flags = 0;
};

}  // namespace velum
