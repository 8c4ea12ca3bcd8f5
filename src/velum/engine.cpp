/*
 * Starts the library, loads packages into it and takes it down again. Init makes the services in
 * stages, because the client's objects come in between and later services start after them.
 * LoadPackage keeps a package to itself until it has been read without error; only then does it
 * join m_root and the display and object servers, and RemovePackage withdraws it before deleting
 * it. The member pointers record what exists, so the destructor can also clear up after an Init
 * that stopped halfway.
 */
#include "velum/engine.h"

#include "velum/action.h"
#include "velum/binaryloadvisitor.h"
#include "velum/classregistration.h"
#include "velum/displaystack.h"
#include "velum/duplicateareamanager.h"
#include "velum/factory.h"
#include "velum/fontserver.h"
#include "velum/genericobject.h"
#include "velum/genericproperties.h"
#include "velum/interpolator.h"
#include "velum/materialmanager.h"
#include "velum/memorypoolimpl.h"
#include "velum/render.h"
#include "velum/stringtable.h"
#include "velum/timingstrategy.h"
#include "velum/universalvisitor.h"

namespace velum {
namespace {

// Makes a service through the allocation hook, publishes and starts it.
// False when there was no memory or its start failed.
template <class T>
bool StartService(T*& out) {
  void* block = Alloc(sizeof(T));
  if (block == nullptr) return false;
  // The pointer is stored before Init runs, so a service whose start fails is still found and
  // destroyed by the engine's destructor.
  out = ::new (block) T();
  T::SetSingleton(out);
  return out->Init();
}

// Withdraws and destroys a service this engine made.
template <class T>
void StopService(T*& service) {
  if (service == nullptr) return;
  // Another object may have been published since; only this one's own entry is withdrawn.
  if (T::GetSingleton() == service) T::ClearSingleton();
  // The object was built in a block from Alloc, so it is destroyed by hand and the block goes back
  // through Free rather than delete.
  service->~T();
  Free(service);
  service = nullptr;
}

// Withdraws and destroys a client object (made by the client with new).
template <class T>
void StopClientObject(T*& object) {
  if (object == nullptr) return;
  if (T::GetSingleton() == object) T::ClearSingleton();
  delete object;
  object = nullptr;
}

}  // namespace

DataPtrRegistry::~DataPtrRegistry() { VELUM_ASSERT(m_map.empty()); }

// The pointer leads into the vector and holds only until an entry is added or erased.
DataPtrRegistry::Entry* DataPtrRegistry::Find(void* block) {
  for (Entry& entry : m_map)
    if (entry.m_block == block) return &entry;
  return nullptr;
}

bool DataPtrRegistry::AddRef(void* block) {
  if (Entry* entry = Find(block)) {
    ++entry->m_count;
    return true;
  }
  // False means that the list could not grow and the block was not recorded, so the caller's
  // reference does not count.
  return m_map.push_back(Entry{block, 1});
}

void DataPtrRegistry::Release(void* block) {
  VELUM_ASSERT(GetSingleton() != 0);
  Entry* entry = Find(block);
  if (entry == nullptr) {
    // Entered with a count of 0: the release takes it below and frees nothing.
    return;
  }
  if (--entry->m_count > 0) return;
  // The erase ends the life of the entry, so the block is freed through the parameter and not
  // through the entry.
  m_map.erase(static_cast<std::size_t>(entry - m_map.begin()));
  Free(block);
}

Engine::Engine(ClientFactory* clientFactory) : m_pageStack(true, true), m_clientFactory(clientFactory) {
  VELUM_ASSERT(clientFactory != 0);
}

bool Engine::Init() {
  // The library's start: pools, the class registry (registered here when no
  // one did it before), the property descriptors.
  if (objecttypemanager::GetCount() < kRegisteredClassCount) RegisterAllClasses();
  MemoryPoolManager::Get().Initialize();
  objecttypemanager::ResolveAll();
  GenericPropertiesBinding::Initialize();
  // Set before the services start, so that the destructor shuts the library down even if one of
  // them fails.
  m_libraryStarted = true;
  VELUM_ASSERT(GetRootObject().GetPackageCount() == 0);

  // The chain runs from left to right and stops at the first failure; the services after it stay
  // null and are skipped at teardown.
  if (!StartService(m_displayStack) || !StartService(m_timingStrategies) || !StartService(m_stringServer) ||
      !StartService(m_genericObjects) || !StartService(m_duplicates) || !StartService(m_materials) || !StartService(m_dataPtrs) ||
      !StartService(m_actions))
    return false;
  m_actions->RegisterBuiltInActions();

  if (!VELUM_CHECK(m_clientFactory != 0)) return false;
  // The client factory writes straight into the members, so whatever it made is already the
  // engine's to delete, even if one of the four is missing.
  m_clientFactory->CreateObjects(&m_factory, &m_render, &m_matrixStack, &m_keyMapper);
  m_clientFactory = nullptr;
  // The four checks run before the joint test, so that each missing object is reported and not
  // just the first.
  const bool factoryMade = VELUM_CHECK_AS(m_factory != nullptr, "factory != 0");
  const bool renderMade = VELUM_CHECK_AS(m_render != nullptr, "render != 0");
  const bool matrixStackMade = VELUM_CHECK_AS(m_matrixStack != nullptr, "matrixStack != 0");
  const bool keyMapperMade = VELUM_CHECK_AS(m_keyMapper != nullptr, "keyMapper != 0");
  if (!factoryMade || !renderMade || !matrixStackMade || !keyMapperMade) return false;

  Factory::SetSingleton(m_factory);
  Render::SetSingleton(m_render);
  if (!m_render->Init()) return false;
  MatrixStack::SetSingleton(m_matrixStack);
  if (!m_matrixStack->Init()) return false;
  // These two start only once the render and the matrix stack are up, and DestroyClientObjects
  // stops them before either of those goes.
  if (!StartService(m_interpolator) || !StartService(m_fontServer)) return false;
  KeyMapper::SetSingleton(m_keyMapper);
  if (!m_keyMapper->Init()) return false;
  // Made current last, so a failed Init never exposes this root or page stack.
  EngineRoot::SetCurrent(&m_root);
  PageStack::SetCurrent(&m_pageStack);
  return true;
}

Package* Engine::LoadPackageFile(const FileName* fileName, Int32* error) {
  return LoadPackage(fileName, fileName, error);
}

Package* Engine::LoadPackage(const FileName* baseFileName, const FileName* fileName, Int32* error) {
  Int32 ignored = 0;
  // A stand-by target lets the code below write the result without testing for null each time.
  if (error == nullptr) error = &ignored;
  // Cleared first, so the getters never report the outcome of an earlier load.
  m_lastLoadError.Clear();
  m_lastUnresolved = 0;
  m_lastInvalidLinks = 0;
  Factory* factory = Factory::GetSingleton();
  if (!VELUM_CHECK_AS(factory != nullptr && fileName != nullptr, "ms_singleton != 0")) {
    *error = LOAD_OUT_OF_MEMORY;
    return nullptr;
  }
  Package* package = factory->CreatePackage();
  if (package == nullptr) return nullptr;
  package->SetFileName(fileName->GetFullName());
  if (fileName->GetFileKind() == 1) {
    VELUM_ASSERT_TEXT("false");
    *error = LOAD_XML_SUPPORT_DISABLED;
    // Until AddPackage takes it, the package belongs to this method, so each failing path has to
    // delete it.
    delete package;
    return nullptr;
  }
  BinaryLoadVisitor* reader = factory->CreateLoadVisitor(package, baseFileName);
  if (reader == nullptr) {
    delete package;
    *error = LOAD_OUT_OF_MEMORY;
    return nullptr;
  }
  *error = reader->Load(fileName);
  // A failure here comes before the package has been visited, so no text or counts are recorded
  // for it.
  if (*error != LOAD_SUCCESS) {
    delete reader;
    delete package;
    return nullptr;
  }
  package->Accept(*reader);
  // The result is read after Close, and it decides whether the package is kept.
  reader->Close();
  *error = static_cast<Int32>(reader->GetLoadError());
  m_lastUnresolved = reader->GetUnresolvedCount();
  m_lastInvalidLinks = reader->GetInvalidLinkCount();
  if (*error != LOAD_SUCCESS) {
    // The text is copied before the reader it comes from is deleted.
    m_lastLoadError.Assign(reader->GetLoadErrorText());
    delete reader;
    delete package;
    // The half-read package has just given its objects back, so pool chunks left empty can be
    // released.
    MemoryPoolManager::Get().ReleaseAllEmptyChunks();
    return nullptr;
  }
  delete reader;
  m_root.AddPackage(package);
  // The reference size follows the package loaded last.
  if (DisplayStack* display = DisplayStack::GetSingleton())
    display->SetReferenceSize(static_cast<UInt16>(package->GetWidth()), static_cast<UInt16>(package->GetHeight()));
  if (package->GetGenericObjectTable() != nullptr && GenericObjectServer::IsAvailable())
    GenericObjectServer::S().AddTable(package->GetGenericObjectTable());
  // Set-up pass, then the pass that sends event 0 to every action caller.
  PostLoadVisitor setUp(true);
  package->Accept(setUp);
  // A second walk, so that no action caller gets the event before the whole package has been set
  // up.
  PostLoadVisitor events(false);
  package->Accept(events);
  return package;
}

Package* Engine::LoadPackageRelative(const FileName* baseFileName, const char* relativeName, Int32* error) {
  Factory* factory = Factory::GetSingleton();
  if (!VELUM_CHECK_AS(factory != nullptr && baseFileName != nullptr, "ms_singleton != 0")) return nullptr;
  FileName* packageFileName = factory->CreateFileName(1);
  if (!VELUM_CHECK(packageFileName != 0)) return nullptr;
  packageFileName->SetFromBase(*baseFileName, relativeName);
  // The original base is passed on, not the name built from it, so the reader resolves against the
  // same base as the caller.
  Package* package = LoadPackage(baseFileName, packageFileName, error);
  // The name object was made here and is deleted whether the load worked or not.
  delete packageFileName;
  return package;
}

void Engine::RemovePackage(Package** package) {
  if (!VELUM_CHECK_AS(package != nullptr && *package != nullptr, "package")) return;
  Package* target = *package;
  // The tables are withdrawn while the package still exists, since the servers would otherwise
  // hold pointers to deleted tables.
  if (target->GetStringTable() != nullptr && StringServer::IsAvailable())
    StringServer::S().RemoveTable(target->GetStringTable());
  if (target->GetGenericObjectTable() != nullptr && GenericObjectServer::IsAvailable())
    GenericObjectServer::S().RemoveTable(target->GetGenericObjectTable());
  // The copies first: they list elements that the package's areas own.
  if (DuplicateAreaManager* duplicates = DuplicateAreaManager::GetSingleton()) duplicates->ReleasePackage(target);
  // Taken off the root before the delete, so the root never lists a destroyed package.
  m_root.RemovePackage(target);
  delete target;
  *package = nullptr;
}

void Engine::RemoveAllPackages() {
  while (m_root.GetPackageCount() > 0) {
    // With three packages, positions 2, 1 and 0 go in turn. The local pointer is the one
    // RemovePackage sets to null.
    Package* packageToRemove = m_root.GetPackage(m_root.GetPackageCount() - 1);
    // A null entry would never be removed, so the loop would not end without this break.
    if (!VELUM_CHECK(packageToRemove != 0)) break;
    RemovePackage(&packageToRemove);
  }
}

// The opposite of the order in Init: the key mapper was published last and goes first, the factory
// goes last.
void Engine::DestroyClientObjects() {
  StopClientObject(m_keyMapper);
  StopService(m_fontServer);
  StopService(m_interpolator);
  StopClientObject(m_matrixStack);
  StopClientObject(m_render);
  StopClientObject(m_factory);
}

void Engine::DestroyServices() {
  StopService(m_actions);
  StopService(m_duplicates);
  StopService(m_genericObjects);
  StopService(m_displayStack);
  StopService(m_timingStrategies);
  StopService(m_stringServer);
  StopService(m_materials);
  // Last, because the registry's destructor asserts that no block is left, so releases by the
  // other services must come earlier.
  StopService(m_dataPtrs);
}

Engine::~Engine() {
  // Packages go while the servers still run, because RemovePackage has to withdraw tables and
  // copies from them.
  RemoveAllPackages();
  DestroyClientObjects();
  VELUM_ASSERT(GetRootObject().GetPackageCount() == 0);
  DestroyServices();
  if (m_libraryStarted) {
    GenericPropertiesBinding::Shutdown();
    if (objecttypemanager::IsResolved()) objecttypemanager::DestroyKeyMap();
    // The pools close after the packages and services are gone, so that no pooled object of theirs
    // outlives its memory.
    MemoryPoolManager::Get().Shutdown();
  }
  // Cleared only if still this engine's own; a root made current by someone else stays.
  if (EngineRoot::GetCurrent() == &m_root) EngineRoot::SetCurrent(nullptr);
  if (PageStack::GetCurrent() == &m_pageStack) PageStack::SetCurrent(nullptr);
}

}  // namespace velum
