// Materials and the material manager: shared textures and their counts,
// load modes and reloads, sizes, and a factory that makes no texture.
#include "draw_fixture.h"

namespace velumtest {
namespace {

using MaterialsTest = DrawTest;

TEST_F(MaterialsTest, MaterialsOfOneFileShareItsTexture) {
  Material* a = NewMaterial("ui/tex/button.tga", 64, 32);
  Material* b = NewMaterial("UI\\TEX\\Button.tga", 64, 32);
  ASSERT_NE(a->GetTexture(), nullptr);
  EXPECT_NE(a->GetTexture(), b->GetTexture()) << "the manager compares exact names";
  delete b;

  b = NewMaterial("ui/tex/button.tga", 64, 32);
  Texture* shared = a->GetTexture();
  EXPECT_EQ(b->GetTexture(), shared);
  MaterialManager& manager = client().Materials();
  EXPECT_EQ(manager.GetTextureCount(), 1u);
  EXPECT_EQ(manager.GetReferenceCount(shared), 2);
  b->SetTexture(shared);  // the same texture again: no count changes
  EXPECT_EQ(manager.GetReferenceCount(shared), 2);

  delete a;
  EXPECT_EQ(manager.GetReferenceCount(shared), 1);
  EXPECT_TRUE(manager.IsValidTexture(shared));
  delete b;
  EXPECT_EQ(manager.GetTextureCount(), 0u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(MaterialsTest, LoadModesAndReloads) {
  client().Textures().Add("ui/a.tga", {16, 16, true});
  FileNameStd name;
  name.SetFullName("ui/a.tga");
  MaterialManager& manager = client().Materials();

  // Load mode 0 registers the texture without loading it.
  auto* lazy = static_cast<uikit::KitTexture*>(manager.GetTexture(name, 0));
  ASSERT_NE(lazy, nullptr);
  EXPECT_EQ(lazy->LoadCount(), 0u);
  EXPECT_FALSE(lazy->IsReady());
  EXPECT_EQ(manager.GetTextureCount(), 1u);
  EXPECT_EQ(manager.GetReferenceCount(lazy), 0);

  // Asked again: the same texture, still not loaded; with the reload bit it
  // loads with the given mode and no entry is added.
  EXPECT_EQ(manager.GetTexture(name, 3), lazy);
  EXPECT_EQ(lazy->LoadCount(), 0u);
  EXPECT_EQ(manager.GetTexture(name, MaterialManager::kReload | 5), lazy);
  EXPECT_EQ(lazy->LoadCount(), 1u);
  EXPECT_EQ(lazy->LastLoadMode(), 5u);
  EXPECT_TRUE(lazy->IsReady());
  EXPECT_EQ(manager.GetTextureCount(), 1u);

  // A reference taken and given back destroys it.
  manager.AddTextureRef(lazy);
  manager.ReleaseTexture(lazy);
  EXPECT_EQ(manager.GetTextureCount(), 0u);
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();

  // Unregistered textures are reported and left alone.
  uikit::KitTexture stray(client().Textures());
  manager.AddTextureRef(&stray);
  manager.ReleaseTexture(&stray);
  EXPECT_FALSE(manager.IsValidTexture(&stray));
  EXPECT_EQ(Reported("0"), 2u);
}

TEST_F(MaterialsTest, SizeOfTheRegionAndValidityThroughTheTexture) {
  Material* material = NewMaterial("ui/big.tga", 256, 128, Region{0.0f, 0.0f, 0.5f, 0.25f});
  const GenericProperty size(genericproperty::SIZE, nullptr);
  RefPtr<AnonymousType> value = material->GetProperty(size);
  ASSERT_TRUE(value && value->As<Point>() != nullptr);
  EXPECT_EQ(*value->As<Point>(), (Point{128, 32}));
  EXPECT_EQ(material->GetPixelSize(), (Point{128, 32}));
  // The texture's own properties are reached through the material.
  RefPtr<AnonymousType> valid = material->GetProperty(GenericProperty(genericproperty::IS_VALID, nullptr));
  ASSERT_TRUE(valid);
  EXPECT_TRUE(*valid->As<bool>());
  RefPtr<AnonymousType> textureSize = material->GetTexture()->GetProperty(size);
  EXPECT_EQ(*textureSize->As<Point>(), (Point{256, 128}));

  // Not ready: "Size" is the point default, the pixel size is still known.
  Material* waiting = NewMaterial("ui/late.tga", 100, 50, Region{0, 0, 1, 1}, false);
  value = waiting->GetProperty(size);
  EXPECT_EQ(*value->As<Point>(), ValueTraits<Point>::Default());
  EXPECT_EQ(waiting->GetPixelSize(), (Point{100, 50}));

  // A texture handle holds its own reference while it lives.
  RefPtr<AnonymousType> handle = material->GetProperty(GenericProperty(genericproperty::TEXTURE_OBJECT, nullptr));
  EXPECT_EQ(client().Materials().GetReferenceCount(material->GetTexture()), 2);
  waiting->SetProperty(GenericProperty(genericproperty::TEXTURE_OBJECT, nullptr), *handle);
  handle.Reset();
  EXPECT_EQ(waiting->GetTexture(), material->GetTexture());
  EXPECT_EQ(client().Materials().GetReferenceCount(material->GetTexture()), 2);
  EXPECT_EQ(client().Materials().GetTextureCount(), 1u) << "the unready texture went with its last material";

  // Copies take the id, the texture and the region.
  Material copy;
  material->SetName("big");
  copy.CopyFrom(*material);
  EXPECT_EQ(copy.GetId(), material->GetId());
  EXPECT_EQ(copy.GetTexture(), material->GetTexture());
  EXPECT_EQ(copy.GetRegion().bottom, 0.25f);
  copy.SetTexture(nullptr);
  delete waiting;
  delete material;
  EXPECT_EQ(ReportCount(), 0u) << ReportTexts();
}

TEST_F(MaterialsTest, AFactoryThatMakesNoTextureLeavesTheMaterialEmpty) {
  client().Factory().GiveNoTextures(true);
  Material* material = NewMaterial("ui/none.tga", 8, 8);
  EXPECT_EQ(material->GetTexture(), nullptr);
  EXPECT_EQ(material->GetPixelSize(), (Point{0, 0}));
  EXPECT_EQ(client().Materials().GetTextureCount(), 0u);
  EXPECT_EQ(Reported("texture != 0"), 1u);
  delete material;
}

}  // namespace
}  // namespace velumtest
