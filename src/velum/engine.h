// The UI engine: the one object a client makes to use the library. It owns
// the page stack and the engine root (the loaded packages). `Init` starts
// the library (pools, class registry, property descriptors), makes and
// publishes the library's services, obtains the factory, render, matrix
// stack and key mapper from the client factory and publishes them too.
// Packages load from files through the factory's package reader, and go
// again with `RemovePackage`; the destructor removes what is left and
// tears everything down in reverse.
#pragma once

#include "velum/engineroot.h"
#include "velum/pagestack.h"
#include "velum/singleton.h"

namespace velum {

class ClientFactory;
class FileName;
class DisplayStack;
class TimingStrategyManager;
class StringServer;
class GenericObjectServer;
class DuplicateAreaManager;
class MaterialManager;
class ActionServer;
class Interpolator;
class FontServer;
class Factory;
class Render;
class MatrixStack;
class KeyMapper;

// Shared data blocks and their reference counts. Nothing in the library
// adds a reference, so the map stays empty; `Release` frees a block through
// the free hook when its count goes from 1 to 0.
class DataPtrRegistry : public Singleton<DataPtrRegistry> {
 public:
  VELUM_HEAP_CLASS()
  DataPtrRegistry() = default;
  ~DataPtrRegistry() override;
  // One more reference to the block (entered with 1 the first time).
  bool AddRef(void* block);
  void Release(void* block);
  std::size_t GetCount() const { return m_map.size(); }

 private:
  struct Entry {
    void* m_block = nullptr;
    Int32 m_count = 0;
  };
  Entry* Find(void* block);
  Vector<Entry> m_map;
};

class Engine : public Singleton<Engine> {
 public:
  using LoadCallback = void (*)();

  VELUM_HEAP_CLASS()
  // Keeps the client factory until Init has used it (reported when null).
  explicit Engine(ClientFactory* clientFactory);
  ~Engine() override;

  // The library's start. Stops at the first creation that fails and answers
  // false (what was made is torn down by the destructor).
  bool Init() override;

  Package* LoadPackageFile(const FileName* fileName, Int32* error);
  // Reads the package; null on any failure, with the reason in *error and
  // nothing added to the engine root.
  virtual Package* LoadPackage(const FileName* baseFileName, const FileName* fileName, Int32* error);
  Package* LoadPackageRelative(const FileName* baseFileName, const char* relativeName, Int32* error);
  // Unregisters, removes and destroys the package; *package becomes null.
  virtual void RemovePackage(Package** package);
  // The last loaded first.
  virtual void RemoveAllPackages();
  virtual void ReservedHook(UInt32) {}
  virtual UInt32 ReservedQuery() { return 0; }

  EngineRoot& GetRootObject() { return m_root; }
  PageStack& GetPageStack() { return m_pageStack; }
  LoadCallback GetLoadCallback() const { return m_loadCallback; }
  void SetLoadCallback(LoadCallback callback) { m_loadCallback = callback; }
  // The reader's text for the last load that failed in the body (empty otherwise).
  const char* GetLastLoadErrorText() const { return m_lastLoadError.c_str(); }
  // The last load's counts of unresolved references and invalid links.
  UInt32 GetLastUnresolvedCount() const { return m_lastUnresolved; }
  UInt32 GetLastInvalidLinkCount() const { return m_lastInvalidLinks; }

 private:
  void DestroyClientObjects();
  void DestroyServices();

  PageStack m_pageStack;
  ClientFactory* m_clientFactory;
  EngineRoot m_root;
  LoadCallback m_loadCallback = nullptr;
  String m_lastLoadError;
  UInt32 m_lastUnresolved = 0;
  UInt32 m_lastInvalidLinks = 0;
  bool m_libraryStarted = false;

  // What this engine made and published (the rest is not its own).
  DisplayStack* m_displayStack = nullptr;
  TimingStrategyManager* m_timingStrategies = nullptr;
  StringServer* m_stringServer = nullptr;
  GenericObjectServer* m_genericObjects = nullptr;
  DuplicateAreaManager* m_duplicates = nullptr;
  MaterialManager* m_materials = nullptr;
  DataPtrRegistry* m_dataPtrs = nullptr;
  ActionServer* m_actions = nullptr;
  Interpolator* m_interpolator = nullptr;
  FontServer* m_fontServer = nullptr;
  Factory* m_factory = nullptr;
  Render* m_render = nullptr;
  MatrixStack* m_matrixStack = nullptr;
  KeyMapper* m_keyMapper = nullptr;
};

}  // namespace velum
