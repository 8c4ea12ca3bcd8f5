// The UI benchmarks' set-up: the library on malloc and free, an engine
// started with a client factory and published, and a package with one
// image material.
#pragma once

#include <cstdlib>

#include "velum/engine.h"
#include "velum/factory.h"
#include "velum/material.h"
#include "velum/package.h"

namespace bench {

// Installs the hooks, publishes and starts the engine (aborts when it does
// not start).
inline void StartVelumEngine(velum::Engine* engine) {
  velum::Engine::SetSingleton(engine);
  if (!engine->Init()) std::abort();
}

inline void UseMallocForVelum() {
  g_pfnVelumAlloc = [](velum::UInt32 size, velum::UInt32) { return std::malloc(size); };
  g_pfnVelumFree = [](void* p) { std::free(p); };
}

// A package "Bench" holding the material "Tex" of the texture file.
inline velum::Package* MakeBenchPackage(const char* textureFile, velum::Material** material) {
  velum::Factory& f = velum::Factory::S();
  velum::Package* package = f.CreatePackage();
  package->SetName("Bench");
  velum::Material* image = f.CreateMaterial();
  image->SetName("Tex");
  velum::FileNameStd base;
  base.SetFullName(textureFile);
  image->SetTexture(velum::Material::LoadTexture(base, "", 1));
  package->AddMaterial(image);
  *material = image;
  return package;
}

}  // namespace bench
