#include "fuzz/velum_package_fuzz_driver.h"

#include <cstdlib>
#include <vector>

#include "uikit/uikit_client.h"
#include "velum/engine.h"

namespace velumpackagefuzz {
namespace {

struct Started {
  uikit::TextureTable textures;
  uikit::FileStore files;
  uikit::KitClientFactory client{textures, files};
  velum::Engine* engine = nullptr;
};

Started& StartOnce() {
  static Started* started = [] {
    // The library allocates only through its hooks: plain heap blocks here
    // (the sanitizers watch them); reports are dropped.
    g_pfnVelumAlloc = [](velum::UInt32 size, velum::UInt32) -> void* { return std::malloc(size); };
    g_pfnVelumFree = [](void* block) { std::free(block); };
    auto* s = new Started();
    s->textures.Add("fuzz/tex.tga", {16, 16});
    s->engine = new velum::Engine(&s->client);
    velum::Engine::SetSingleton(s->engine);
    s->engine->Init();
    return s;
  }();
  return *started;
}

}  // namespace

bool LoadPackageBytes(const uint8_t* data, size_t size) {
  Started& s = StartOnce();
  s.files.Add("fuzz/input.vlb", std::vector<unsigned char>(data, data + size));
  velum::FileNameStd name;
  name.SetFullName("fuzz/input.vlb");
  velum::Int32 error = 0;
  velum::Package* package = s.engine->LoadPackageFile(&name, &error);
  if (package == nullptr) return false;
  // The same bytes again as a second package while the first stays loaded
  // (its links, copies and string table are found from the second), then
  // the first removed before the second: copies go with either.
  s.files.Add("fuzz/second.vlb", std::vector<unsigned char>(data, data + size));
  velum::FileNameStd secondName;
  secondName.SetFullName("fuzz/second.vlb");
  velum::Package* second = s.engine->LoadPackageFile(&secondName, &error);
  s.engine->RemovePackage(&package);
  if (second != nullptr) s.engine->RemovePackage(&second);
  return true;
}

}  // namespace velumpackagefuzz
