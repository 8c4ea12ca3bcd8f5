// Area links: one area of one package shown by a widget (area instances,
// sliders). Here: the targets and the owner; the tags, the timing strategy
// and the duplication flags come with the links of areas.
#pragma once

#include "velum/engineobject.h"

namespace velum {

class Area;
class Package;

class AreaLink : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(AreaLink)
  ObjectTypeInfo* GetType() const override { return &Type; }
  EngineObject* GetParent() const override { return m_parent; }
  void SetParent(EngineObject* parent) override { m_parent = parent; }

  void SetTargets(Package* package, Area* area) {
    m_package = package;
    m_area = area;
  }
  Area* GetArea() const { return m_area; }
  Package* GetPackage() const { return m_package; }

 private:
  Area* m_area = nullptr;
  Package* m_package = nullptr;
  EngineObject* m_parent = nullptr;
};

}  // namespace velum
