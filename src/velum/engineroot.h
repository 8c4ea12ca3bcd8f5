// The engine root: the packages the UI engine has loaded, in the order
// added (not owned). The engine publishes its root as the current one;
// links find the packages they name there.
#pragma once

#include "velum/package.h"

namespace velum {

class EngineRoot : public EngineObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(EngineRoot)
  ObjectTypeInfo* GetType() const override { return &Type; }

  EngineRoot() = default;
  ~EngineRoot() override {
    if (ms_current == this) ms_current = nullptr;
    m_packages.release();
  }
  Int32 GetPackageCount() const { return static_cast<Int32>(m_packages.size()); }
  Package* GetPackage(Int32 index) const;
  Package* FindPackage(Id packageId) const;
  Package* FindPackage(const FileName& fileName) const;
  void AddPackage(Package* package);
  // The package when it was listed (deleting it is the caller's task), else null.
  Package* RemovePackage(Package* package);
  const TypeSet& GetTypeSet() const { return m_typeSet; }

  // The root of the running engine (null before one is published).
  static EngineRoot* GetCurrent() { return ms_current; }
  static void SetCurrent(EngineRoot* root) { ms_current = root; }
  // The context package when it has the id, else the current root's
  // package with that id; null for an id of 0 or none found.
  static Package* FindLinkedPackage(Id packageId, Package* contextPackage);

 private:
  Vector<Package*> m_packages;
  TypeSet m_typeSet;
  static inline EngineRoot* ms_current = nullptr;
};

}  // namespace velum
