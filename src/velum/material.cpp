/*
 * Gives textures and materials their behaviour and the getters and setters behind their generic
 * properties. Every change of a material's texture, whether by property, copy or destruction, goes
 * through MaterialProperties::SetTexture, which keeps the material manager's reference counts
 * right. The manager must therefore exist for as long as materials hold textures. Loading is a
 * separate step that returns a texture without attaching it.
 */
#include "velum/material.h"

#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/materialmanager.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Material, NamedObject)
ObjectTypeInfo Texture::Type("Texture", {&EngineObject::GetStaticType});
// The host's texture objects: no recurrent size, not reserved, no label.
MemoryPool<Texture> Texture::ms_pool(0, 0, nullptr);
GenericPropertiesBinding Texture::ms_binding;

namespace {

RefPtr<AnonymousType> GetTextureSize(EngineObject* o, const AnonymousType*) {
  const Texture* texture = static_cast<Texture*>(o);
  // Until the texture is ready its size reads as the default point, whatever the width and height
  // say.
  if (!texture->IsReady()) return MakeValue(ValueTraits<Point>::Default());
  return MakeValue(Point{static_cast<Int16>(texture->GetWidth()), static_cast<Int16>(texture->GetHeight())});
}
RefPtr<AnonymousType> GetTextureValid(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<Texture*>(o)->IsReady());
}

// Entry 0 is an empty record and is included in the count given to the binding. Both properties
// have a null setter.
const Property kTextureRecords[] = {
    {},
    {genericproperty::SIZE, 0, GetTextureSize, nullptr},
    {genericproperty::IS_VALID, 0, GetTextureValid, nullptr},
};

Material* AsMaterial(EngineObject* o) { return static_cast<Material*>(o); }

RefPtr<AnonymousType> GetMaterialRegion(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsMaterial(o)->GetRegion());
}
void SetMaterialRegion(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const Region* region = v.As<Region>();
  // A value of another type does not leave the region alone but resets it to the default.
  AsMaterial(o)->SetRegion(region != nullptr ? *region : ValueTraits<Region>::Default());
}
RefPtr<AnonymousType> GetMaterialSize(EngineObject* o, const AnonymousType*) {
  const Material* material = AsMaterial(o);
  const Texture* texture = material->GetTexture();
  // GetPixelSize works without a ready texture, so readiness is tested here first.
  if (texture == nullptr || !texture->IsReady()) return MakeValue(ValueTraits<Point>::Default());
  return MakeValue(material->GetPixelSize());
}
RefPtr<AnonymousType> GetTextureObject(EngineObject* o, const AnonymousType*) {
  return MakeValue(TextureHandle(AsMaterial(o)->GetTexture()));
}
void SetTextureObject(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const TextureHandle* handle = v.As<TextureHandle>();
  // A value that is not a texture handle clears the texture and so gives up its reference.
  AsMaterial(o)->SetTexture(handle != nullptr ? handle->GetTexture() : nullptr);
}

const Property kMaterialRecords[] = {
    {},
    {genericproperty::TEXTURE_REGION, Property::MARKED, GetMaterialRegion, SetMaterialRegion},
    {genericproperty::SIZE, 0, GetMaterialSize, nullptr},
    {genericproperty::TEXTURE_OBJECT, 0, GetTextureObject, SetTextureObject},
};

// A material answers the properties it lacks through its texture.
EngineObject* BindMaterialTexture(EngineObject* o) { return AsMaterial(o)->GetTexture(); }

}  // namespace

// The count must follow the table above, empty record included.
void Texture::InitBinding() { ms_binding = GenericPropertiesBinding(kTextureRecords, 3); }

// The base class loads nothing and is never ready; a usable texture overrides these four.
bool Texture::Load(const FileName&, UInt32) { return false; }
UInt16 Texture::GetWidth() const { return 0; }
UInt16 Texture::GetHeight() const { return 0; }
bool Texture::IsReady() const { return false; }

Texture* MaterialProperties::GetTexture() const {
  if (m_texture != nullptr) {
    const MaterialManager* manager = MaterialManager::GetSingleton();
    // A texture the manager does not know is reported, but the pointer is still returned.
    VELUM_CHECK_AS(manager != nullptr && manager->IsValidTexture(m_texture),
                   "!m_texture || (m_texture && MaterialManager::S()->IsValidTexture(m_texture))");
  }
  return m_texture;
}

void MaterialProperties::SetTexture(Texture* texture) {
  // Needed for more than speed: releasing a texture held by this material alone would destroy it
  // before the new reference was taken.
  if (texture == m_texture) return;
  MaterialManager* manager = MaterialManager::GetSingleton();
  if (m_texture != nullptr && VELUM_CHECK_AS(manager != nullptr, "ms_singleton != 0"))
    manager->ReleaseTexture(m_texture);
  // The pointer changes even when no manager exists; only the counting is left out then.
  m_texture = texture;
  if (m_texture != nullptr && VELUM_CHECK_AS(manager != nullptr, "ms_singleton != 0"))
    manager->AddTextureRef(m_texture);
}

void Material::InitBinding() {
  ms_binding = GenericPropertiesBinding(kMaterialRecords, 4, BindMaterialTexture);
}

void Material::CopyFrom(const EngineObject& other) {
  NamedObject::CopyFrom(other);
  const Material* from = other.As<Material>();
  // Another kind of object passes on only what NamedObject copies.
  if (from == nullptr) return;
  // Both materials then share one texture, each with its own reference.
  SetTexture(from->GetTexture());
  SetRegion(from->GetRegion());
}

UInt16 Material::GetTextureWidth() const {
  const Texture* texture = GetTexture();
  return texture != nullptr ? texture->GetWidth() : 0;
}

UInt16 Material::GetTextureHeight() const {
  const Texture* texture = GetTexture();
  return texture != nullptr ? texture->GetHeight() : 0;
}

Point Material::GetPixelSize() const {
  if (GetTexture() == nullptr) return Point{};
  // The region's right and bottom are spans, not edges, so left and top play no part: a 256 by 128
  // texture with right 0.5 and bottom 0.25 gives 128 by 32.
  return {FloatToInt16(GetTextureWidth() * GetRegion().right), FloatToInt16(GetTextureHeight() * GetRegion().bottom)};
}

Texture* Material::LoadTexture(const FileName& baseFileName, const char* name, UInt32 flags) {
  Factory* factory = Factory::GetSingleton();
  if (!VELUM_CHECK_AS(factory != nullptr, "ms_singleton != 0")) return nullptr;
  MaterialManager* manager = MaterialManager::GetSingleton();
  if (!VELUM_CHECK_AS(manager != nullptr, "ms_singleton != 0")) return nullptr;
  // Created only after both singletons are checked, so no early return can leak it.
  FileName* fullTextureFileName = factory->CreateFileName(2);
  if (!VELUM_CHECK(fullTextureFileName != 0)) return nullptr;
  if (name != nullptr && name[0] != 0)
    fullTextureFileName->SetFromBase(baseFileName, name);
  else
    fullTextureFileName->SetFullName(baseFileName.GetFullName());
  Texture* texture = manager->GetTexture(*fullTextureFileName, flags);
  // The name belongs to this function and is freed whether or not a texture was found.
  delete fullTextureFileName;
  return texture;
}

}  // namespace velum
