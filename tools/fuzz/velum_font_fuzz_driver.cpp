/*
 * Puts the input into the client's in-memory files under a fixed name, then has a new font load it
 * by that name on behalf of a temporary package. The client comes from a one-time set-up that must
 * run before any load, since the library cannot allocate until its hooks are set.
 */
#include "fuzz/velum_font_fuzz_driver.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "velum/classregistration.h"
#include "velum/factory.h"
#include "velum/font.h"
#include "velum/genericproperties.h"
#include "velum/memory.h"
#include "velum/memorypoolimpl.h"
#include "velum/objecttype.h"
#include "velum/package.h"

namespace velumfontfuzz {

bool LoadFontBytes(uikit::ClientScope& client, const uint8_t* data, size_t size) {
  client.Files().Add("fuzz/input.vft", std::vector<unsigned char>(data, data + size));
  std::unique_ptr<velum::Package> requester(client.Factory().CreatePackage());
  velum::PixmapFont* font = client.Factory().CreatePixmapFont();
  if (font == nullptr || requester == nullptr) {
    delete font;
    return false;
  }
  velum::FileNameStd name;
  name.SetFullName("fuzz/input.vft");
  const bool loaded = font->Load(&name, "Input", requester.get());
  // The font goes first; the requesting package it was loaded with is released by its unique_ptr
  // at return.
  delete font;
  return loaded;
}

uikit::ClientScope& StartOnce() {
  // The static's initializer runs on the first call only, and the client is never deleted.
  static uikit::ClientScope* client = [] {
    // The library allocates only through its hooks, which refuse until the
    // host sets them: plain heap blocks here (the sanitizers watch them).
    g_pfnVelumAlloc = [](velum::UInt32 size, velum::UInt32) -> void* { return std::malloc(size); };
    g_pfnVelumFree = [](void* block) { std::free(block); };
    velum::objecttypemanager::Reset();
    velum::GenericPropertiesBinding::ResetClassBindings();
    velum::RegisterAllClasses();
    velum::MemoryPoolManager::Get().Initialize();
    velum::objecttypemanager::ResolveAll();
    velum::GenericPropertiesBinding::Initialize();
    return new uikit::ClientScope();
  }();
  return *client;
}

}  // namespace velumfontfuzz
