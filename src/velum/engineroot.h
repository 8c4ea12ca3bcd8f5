// The engine root: the packages the UI engine has loaded, in the order
// added (not owned).
#pragma once

#include "velum/package.h"

namespace velum {

class EngineRoot : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(EngineRoot)
  ObjectTypeInfo* GetType() const override { return &Type; }

  EngineRoot() = default;
  ~EngineRoot() override { m_packages.release(); }
  Int32 GetPackageCount() const { return static_cast<Int32>(m_packages.size()); }
  Package* GetPackage(Int32 index) const;
  Package* FindPackage(Id packageId) const;
  Package* FindPackage(const FileName& fileName) const;
  void AddPackage(Package* package);
  // The package when it was listed (deleting it is the caller's task), else null.
  Package* RemovePackage(Package* package);
  const TypeSet& GetTypeSet() const { return m_typeSet; }

 private:
  Vector<Package*> m_packages;
  TypeSet m_typeSet;
};

}  // namespace velum
