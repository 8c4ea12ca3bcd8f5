/*
 * Keeps the one shared-resource set, loads textures into it and records which entry owns each file
 * buffer. A buffer's address is registered once its load succeeds and removed by its payload's
 * destructor. The owner map has a mutex of its own, taken while a cache's mutex may already be
 * held, so never take them the other way round.
 */
#include "tove/lib/tove_shared_cache.h"

#include "tove/lib/wisp_log.h"

namespace tove {

namespace {
StubPtr<SharedResources> g_instance;
}  // namespace

// Unsigned arithmetic lets the hash wrap. "ab" gives 97 * 33 + 98 = 3299, bucket 6.
u32 u32_HashKey(const String& key) {
  i32 hash = 0;
  for (u32 i = 0; i < key.GetLength(); ++i) {
    hash = static_cast<i32>(static_cast<u32>(hash) * 33u + static_cast<u32>(static_cast<i32>(static_cast<i8>(key[i]))));
  }
  return static_cast<u32>(hash);
}

// Runs before m_Buffer is destroyed, while the address is still its own. A payload never
// registered skips the lookup.
FileBufferPayload::~FileBufferPayload() {
  SharedResources* resources = p_Owner != nullptr ? SharedResources::p_Get() : nullptr;
  if (resources != nullptr) resources->UnregisterOwner(*this);
}

// A second call keeps the existing set and its factory.
bool SharedResources::b_Create(Factory* factory) {
  if (g_instance) return true;
  g_instance = MakeStub<SharedResources>(nullptr, TOVE_SOURCE_LOCATION, factory);
  return static_cast<bool>(g_instance);
}

void SharedResources::Destroy() { g_instance.reset(); }

SharedResources* SharedResources::p_Get() {
  if (!g_instance)
    ToveWisp::ReportAssert("ms_instance", "Singleton access before initialization.", "singleton", __LINE__);
  return g_instance.get();
}

Result SharedResources::AcquireTexture(const String& fileId, TextureCache::Handle& handle) {
  return m_Textures.Acquire(fileId, handle, [this](TextureCache::Entry& entry) -> Result {
    Texture* texture = mp_Factory != nullptr ? mp_Factory->CreateTexture() : nullptr;
    if (texture == nullptr) {
      ToveWisp::Log(8, "The Texture pointer returned by your factory is NULL.  Color red will be applied.\n");
      return -14;
    }
    // The payload is still empty here, so a failed texture must be released by hand.
    if (!texture->Load(entry.m_Key.c_str()).IsSuccess()) {
      ToveWisp::Log(8, "Texture::Load() returned an error.  Color red will be applied.\n");
      mp_Factory->ReleaseTexture(texture);
      return -1;
    }
    entry.m_Payload.p_Factory = mp_Factory;
    entry.m_Payload.p_Object = texture;
    return 0;
  });
}

bool SharedResources::b_RegisterOwner(FileBufferEntry& entry) {
  ToveWisp::MutexScope lock(m_OwnersMutex);
  const uintptr_t address = reinterpret_cast<uintptr_t>(entry.m_Payload.m_Buffer.p_Get());
  if (!m_BufferOwners.b_Insert(address, &entry)) return false;
  // Set only after the insertion, so the destructor removes only what was registered.
  entry.m_Payload.p_Owner = &entry;
  return true;
}

void SharedResources::UnregisterOwner(const FileBufferPayload& payload) {
  ToveWisp::MutexScope lock(m_OwnersMutex);
  m_BufferOwners.b_Remove(reinterpret_cast<uintptr_t>(payload.m_Buffer.p_Get()), payload.p_Owner);
}

// Matches only the buffer's start address and takes no count on the entry.
Result SharedResources::FindBufferOwner(const void* buffer, FileBufferEntry** owner) {
  ToveWisp::MutexScope lock(m_OwnersMutex);
  FileBufferEntry** found = m_BufferOwners.p_Find(reinterpret_cast<uintptr_t>(buffer));
  *owner = found != nullptr ? *found : nullptr;
  return found != nullptr ? 0 : -1;
}

}  // namespace tove
