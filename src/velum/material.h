// Materials and textures. A `Texture` is an object of the client (made by
// the factory's CreateTexture; it loads and knows its size); a `Material`
// is a named object of a package holding one texture and the region of it
// to use (fractions of the texture: left, top, width, height). Holding a
// texture counts one reference in the material manager
// (velum/materialmanager.h), which destroys the texture with its last one.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class FileName;

class Texture : public EngineObject {
 public:
  VELUM_POOLED_BOUND_CLASS(Texture, Texture)
  // "Size" (when ready) and "Is Valid".
  static void InitBinding();

  // Loads the texture the file name names, with a load mode 0-15.
  virtual bool Load(const FileName& fileName, UInt32 loadMode);
  // Pixels; 0 when not loaded.
  virtual UInt16 GetWidth() const;
  virtual UInt16 GetHeight() const;
  // Whether the texture can be drawn.
  virtual bool IsReady() const;
};

// The texture a material holds and the region of it that it shows.
class MaterialProperties {
 public:
  MaterialProperties() = default;
  MaterialProperties(const MaterialProperties&) = delete;
  MaterialProperties& operator=(const MaterialProperties&) = delete;
  virtual ~MaterialProperties() { SetTexture(nullptr); }

  Texture* GetTexture() const;
  // Releases the old texture's reference and takes one on the new one
  // (nothing when it is the same texture).
  void SetTexture(Texture* texture);
  const Region& GetRegion() const { return m_region; }
  void SetRegion(const Region& region) { m_region = region; }

 private:
  Region m_region;  // all 0.0 at construction
  Texture* m_texture = nullptr;
};

class Material : public NamedObject {
 public:
  VELUM_POOLED_BOUND_CLASS(Material, Material)
  // "Region", "Size" and "Texture Object"; the rest through the texture.
  static void InitBinding();

  void CopyFrom(const EngineObject& other) override;

  Texture* GetTexture() const { return m_properties.GetTexture(); }
  void SetTexture(Texture* texture) { m_properties.SetTexture(texture); }
  // The texture's size in pixels (0 without a texture).
  UInt16 GetTextureWidth() const;
  UInt16 GetTextureHeight() const;
  const Region& GetRegion() const { return m_properties.GetRegion(); }
  void SetRegion(const Region& region) { m_properties.SetRegion(region); }
  // Where the region starts and how much of the texture it spans, as
  // texture coordinates.
  Float32 GetTextureOffsetU() const { return GetRegion().left; }
  Float32 GetTextureOffsetV() const { return GetRegion().top; }
  Float32 GetTextureScaleU() const { return GetRegion().right; }
  Float32 GetTextureScaleV() const { return GetRegion().bottom; }
  // The region's size in pixels (each truncated to 16 bits; ready or not);
  // (0, 0) without a texture.
  Point GetPixelSize() const;
  // The texture of the name relative to the base file name (the base's own
  // name when the name is empty), through the material manager; the caller
  // sets it on the material. Null when no file name or texture is made.
  static Texture* LoadTexture(const FileName& baseFileName, const char* name, UInt32 flags);

 private:
  MaterialProperties m_properties;
};

}  // namespace velum
