// The material manager: makes sure a texture file is created once and
// shared. Textures are keyed by the CRC-32 of their full file name; the
// manager counts the references that materials and texture handles hold
// and destroys a texture when its last reference goes.
#pragma once

#include "velum/basicstring.h"
#include "velum/id.h"
#include "velum/singleton.h"
#include "velum/vector.h"

namespace velum {

class FileName;
class Texture;

class MaterialManager : public Singleton<MaterialManager> {
 public:
  // GetTexture's flags: bits 0-3 the load mode, then the reload bit.
  static constexpr UInt32 kLoadModeMask = 0xF;
  static constexpr UInt32 kReload = 0x10;

  struct Entry {
    Texture* texture = nullptr;
    Int32 m_referenceCounter = 0;
    Id id;
    String name;
  };

  // Installs the texture handles' counting functions.
  MaterialManager();
  // Every texture must have been released ("m_textures.size() == 0"); any
  // left are destroyed after the report.
  ~MaterialManager() override;

  // The registered texture of the file, or a new one from the factory,
  // loaded when the load mode is not 0 (a reload loads the registered one
  // again). A new texture is registered with no reference. Null when the
  // factory makes none.
  Texture* GetTexture(const FileName& fileName, UInt32 flags);
  void AddTextureRef(Texture* texture);
  void ReleaseTexture(Texture* texture);
  bool IsValidTexture(Texture* texture) const;

  UInt32 GetTextureCount() const { return static_cast<UInt32>(m_textures.size()); }
  // The reference count of a registered texture (-1 when unregistered).
  Int32 GetReferenceCount(const Texture* texture) const;

 private:
  Int32 FindSlot(const Texture* texture) const;
  // The entry of a registered texture; null after a report otherwise.
  Entry* Registered(const Texture* texture) const;
  Vector<Entry*> m_textures;
};

}  // namespace velum
