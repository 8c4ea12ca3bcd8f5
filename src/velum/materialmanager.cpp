/*
 * Keeps a flat list of entries, searched by file name in GetTexture and by pointer elsewhere.
 * GetTexture hands out a new texture with a count of 0; AddTextureRef and ReleaseTexture then move
 * the count, and the release that brings it to 0 deletes texture and entry. Texture handles reach
 * these two methods through function pointers that the constructor sets and the destructor clears.
 */
#include "velum/materialmanager.h"

#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/material.h"
#include "velum/typetraits.h"

namespace velum {

namespace {
void AddHandleRef(Texture* texture) {
  if (VELUM_CHECK_AS(MaterialManager::IsAvailable(), "ms_singleton != 0")) MaterialManager::S().AddTextureRef(texture);
}
void ReleaseHandleRef(Texture* texture) {
  if (VELUM_CHECK_AS(MaterialManager::IsAvailable(), "ms_singleton != 0"))
    MaterialManager::S().ReleaseTexture(texture);
}
}  // namespace

MaterialManager::MaterialManager() {
  TextureHandle::ms_addTextureRef = AddHandleRef;
  TextureHandle::ms_releaseTexture = ReleaseHandleRef;
}

MaterialManager::~MaterialManager() {
  VELUM_ASSERT(m_textures.size() == 0);
  for (Entry* entry : m_textures) {
    delete entry->texture;
    Delete(entry);
  }
  m_textures.release();
  TextureHandle::ms_addTextureRef = nullptr;
  TextureHandle::ms_releaseTexture = nullptr;
}

// Compares addresses and never reads the texture itself; a pointer that is not registered gives
// -1.
Int32 MaterialManager::FindSlot(const Texture* texture) const {
  for (std::size_t i = 0; i < m_textures.size(); ++i)
    if (m_textures[i]->texture == texture) return static_cast<Int32>(i);
  return -1;
}

Int32 MaterialManager::GetReferenceCount(const Texture* texture) const {
  const Int32 slot = FindSlot(texture);
  return slot < 0 ? -1 : m_textures[static_cast<std::size_t>(slot)]->m_referenceCounter;
}

Texture* MaterialManager::GetTexture(const FileName& fileName, UInt32 flags) {
  const char* fullName = fileName.GetFullName();
  const Id key(fullName);
  // Flags 0x12 split into load mode 2 and the reload bit, so a registered texture is loaded again
  // with mode 2.
  const UInt32 loadMode = flags & kLoadModeMask;
  Texture* reloaded = nullptr;
  for (Entry* currentSlot : m_textures) {
    if (!VELUM_CHECK(currentSlot != 0)) continue;
    // Two names can share a CRC-32, so a matching id is confirmed by the full name before the
    // texture is shared.
    if (currentSlot->id != key || !(currentSlot->name == String(fullName))) continue;
    if ((flags & kReload) == 0) return currentSlot->texture;
    reloaded = currentSlot->texture;
  }
  if (reloaded != nullptr) {
    // Loads into the same object, so pointers already handed out stay good.
    reloaded->Load(fileName, loadMode);
    return reloaded;
  }
  Factory* factory = Factory::GetSingleton();
  Texture* texture = factory != nullptr ? factory->CreateTexture() : nullptr;
  // A factory that makes no texture leaves the caller without one.
  if (!VELUM_CHECK(texture != 0)) return nullptr;
  if (loadMode != 0) texture->Load(fileName, loadMode);
  // Until push_back succeeds no entry in the list owns the texture, so each failure below has to
  // delete it.
  Entry* entry = New<Entry>();
  if (entry == nullptr) {
    delete texture;
    return nullptr;
  }
  entry->texture = texture;
  entry->id = key;
  entry->name.Assign(fullName);
  VELUM_ASSERT(entry->name.size() > 1);
  if (!m_textures.push_back(entry)) {
    Delete(entry);
    delete texture;
    return nullptr;
  }
  return texture;
}

MaterialManager::Entry* MaterialManager::Registered(const Texture* texture) const {
  if (!VELUM_CHECK(texture != 0)) return nullptr;
  const Int32 slot = FindSlot(texture);
  if (slot < 0) {
    VELUM_ASSERT(0);
    return nullptr;
  }
  return m_textures[static_cast<std::size_t>(slot)];
}

void MaterialManager::AddTextureRef(Texture* texture) {
  Entry* currentSlot = Registered(texture);
  if (currentSlot == nullptr) return;
  VELUM_ASSERT(currentSlot->m_referenceCounter >= 0);
  ++currentSlot->m_referenceCounter;
}

// Pairs with AddTextureRef: from 2 the count drops to 1 and the texture stays, from 1 it drops to
// 0 and the texture goes. At 0 the call is reported and changes nothing.
void MaterialManager::ReleaseTexture(Texture* texture) {
  Entry* currentSlot = Registered(texture);
  if (currentSlot == nullptr) return;
  if (!VELUM_CHECK(currentSlot->m_referenceCounter > 0)) return;
  if (--currentSlot->m_referenceCounter > 0) return;
  // Looked up before the deletes, because FindSlot reads through the entries, this one included.
  const Int32 slot = FindSlot(texture);
  delete currentSlot->texture;
  Delete(currentSlot);
  m_textures.erase(static_cast<std::size_t>(slot));
}

bool MaterialManager::IsValidTexture(Texture* texture) const {
  if (!VELUM_CHECK(texture != 0)) return false;
  const Int32 slot = FindSlot(texture);
  if (slot < 0) return false;
  VELUM_ASSERT(m_textures[static_cast<std::size_t>(slot)]->m_referenceCounter > 0);
  return true;
}

}  // namespace velum
