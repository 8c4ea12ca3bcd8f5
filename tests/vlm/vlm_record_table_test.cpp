// Descriptor entries of each version (1 to 4) and UI modifier records, laid
// down byte by byte here and read through the real load callbacks: every
// field read must be the one written, at the place its version puts it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vlm_test_support.h"

// Named, not anonymous: unity builds put the suite's files in one unit.
namespace vlm_record_table {

using vlmtest::Entry;
using vlmtest::VlmTest;

constexpr u32 kVlmKey = 0x100;
constexpr u32 kDescKey = 0x200;
constexpr u32 kDependentKey = 0x210;
constexpr u32 kTextureKey = 0x300;
constexpr u32 kAlphaKey = 0x301;
constexpr u32 kFontKey = 0x400;

// Little-endian byte appender.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A char[64] field: the text, then zeros.
  Bytes& Name64(const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < 64; ++i) b.push_back(i < n ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
};

// The values every descriptor fixture stores. Rows and columns are listed
// out of order so that an index read as an id (or the pair swapped) shows.
struct Pair {
  u32 index, id;
};
constexpr Pair kPlatforms[] = {{1, 1}, {0, 3}};
constexpr Pair kLanguages[] = {{1, 0}, {0, 1}};
constexpr u32 kTable[2][2] = {{0x600, 0x601}, {0x610, 0x611}};

std::vector<uint8_t> Descriptor(u32 version, const char* name) {
  Bytes w;
  w.U16(version).U32(2).U32(2);
  if (version > 1) w.Name64(name);
  for (const Pair& p : kPlatforms) w.U32(p.index).U32(p.id);
  for (const Pair& l : kLanguages) w.U32(l.index).U32(l.id);
  for (const auto& row : kTable)
    for (u32 cell : row) w.U32(cell);
  w.U32(1).U32(kTextureKey).Name64("atlas.tga");
  w.U32(1).U32(kFontKey).Name64("big.vft");
  w.U32(1).U32(kDependentKey).Name64("common");
  if (version > 2) w.U32(1).U32(kAlphaKey).Name64("atlas_a.tga");
  if (version > 3) w.U32(0);  // language independent
  return w.b;
}

// The dependent descriptor: version 1, one platform, one language, one cell.
std::vector<uint8_t> DependentDescriptor() {
  Bytes w;
  w.U16(1).U32(1).U32(1);
  w.U32(0).U32(1);
  w.U32(0).U32(1);
  w.U32(0x700);
  w.U32(0).U32(0).U32(0);
  return w.b;
}

class VlmRecordTableTest : public VlmTest {
 protected:
  void OpenWith(std::vector<bfw::Entry> entries) {
    entries.push_back(Entry(kDependentKey, DependentDescriptor()));
    entries.push_back(Entry(kTextureKey, vlmtest::TextureBytes()));
    entries.push_back(Entry(kAlphaKey, vlmtest::TextureBytes()));
    entries.push_back(Entry(kFontKey, {1, 2, 3, 4}));
    Open(entries);
  }
};

TEST_F(VlmRecordTableTest, DescriptorOfEachVersionReadsFieldByField) {
  struct Case {
    u32 version;
    const char* name;          // written when the version stores one
    const char* expectedName;  // read back
    bool alpha;
    u32 languageDependent;
  };
  const Case cases[] = {
      {1, "", "", false, 1},
      {2, "menu_v2.vlb", "menu_v2.vlb", false, 1},
      {3, "menu_v3.vlb", "menu_v3.vlb", true, 1},
      {4, "menu_v4.vlb", "menu_v4.vlb", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    worldtest::Reports().clear();
    OpenWith({Entry(kDescKey, Descriptor(c.version, c.name))});
    VLF* file = Load<VLF>(kDescKey, &VLF_p_Callback_Load);
    ASSERT_NE(file, nullptr) << ::testing::PrintToString(worldtest::Reports());
    EXPECT_EQ(file->u16_GetVersion(), c.version);
    EXPECT_EQ(file->h_GetKey(), kDescKey);
    EXPECT_STREQ(file->pz_GetName(), c.expectedName);
    EXPECT_EQ(file->u32_GetPlatformCount(), 2u);
    EXPECT_EQ(file->u32_GetLanguageCount(), 2u);

    ASSERT_EQ(file->GetAllPlatforms().size(), 2u);
    ASSERT_EQ(file->GetAllLanguages().size(), 2u);
    for (u32 i = 0; i < 2; ++i) {
      EXPECT_EQ(file->GetAllPlatforms()[i].mu32_Index, kPlatforms[i].index) << i;
      EXPECT_EQ(file->GetAllPlatforms()[i].mu32_Id, kPlatforms[i].id) << i;
      EXPECT_STREQ(file->GetAllPlatforms()[i].maz_Name, "");
      EXPECT_EQ(file->GetAllLanguages()[i].mu32_Index, kLanguages[i].index) << i;
      EXPECT_EQ(file->GetAllLanguages()[i].mu32_Id, kLanguages[i].id) << i;
    }
    for (i32 r = 0; r < 2; ++r)
      for (i32 col = 0; col < 2; ++col) EXPECT_EQ(file->GetPackageFromIndex(r, col), kTable[r][col]) << r << "," << col;
    // Platform 1 is row 1, platform 3 row 0; language 0 is column 1, language 1 column 0.
    EXPECT_EQ(file->GetPackageFromID(1, 1), kTable[1][0]);
    EXPECT_EQ(file->GetPackageFromID(1, 0), kTable[1][1]);
    EXPECT_EQ(file->GetPackageFromID(3, 1), kTable[0][0]);
    EXPECT_EQ(file->GetPackageFromID(3, 0), kTable[0][1]);

    ASSERT_EQ(file->GetDependentTextures().size(), 1u);
    EXPECT_EQ(file->GetDependentTextures()[0].mh_Key, kTextureKey);
    EXPECT_STREQ(file->GetDependentTextures()[0].maz_Name, "atlas.tga");
    EXPECT_NE(file->GetDependentTextures()[0].mp_Place, nullptr);
    ASSERT_EQ(file->GetDependentFonts().size(), 1u);
    EXPECT_EQ(file->GetDependentFonts()[0].mh_Key, kFontKey);
    EXPECT_STREQ(file->GetDependentFonts()[0].maz_Name, "big.vft");
    ASSERT_NE(file->GetDependentFonts()[0].mp_Place, nullptr);
    EXPECT_EQ(static_cast<VLB*>(file->GetDependentFonts()[0].mp_Place)->mu32_Type, VLB_kFont);
    ASSERT_EQ(file->GetDependentPackages().size(), 1u);
    EXPECT_EQ(file->GetDependentPackages()[0].mh_Key, kDependentKey);
    EXPECT_STREQ(file->GetDependentPackages()[0].maz_Name, "common");
    const auto* dependent = static_cast<const VLF*>(file->GetDependentPackages()[0].mp_Place);
    ASSERT_NE(dependent, nullptr);
    EXPECT_EQ(dependent->h_GetKey(), kDependentKey);
    EXPECT_EQ(dependent->u16_GetVersion(), 1u);
    EXPECT_EQ(dependent->GetPackageFromID(1, 1), 0x700u);

    ASSERT_EQ(file->GetDependentTexturesAlpha().size(), c.alpha ? 1u : 0u);
    if (c.alpha) {
      EXPECT_EQ(file->GetDependentTexturesAlpha()[0].mh_Key, kAlphaKey);
      EXPECT_STREQ(file->GetDependentTexturesAlpha()[0].maz_Name, "atlas_a.tga");
      EXPECT_NE(file->GetDependentTexturesAlpha()[0].mp_Place, nullptr);
    }
    EXPECT_EQ(file->b_IsLanguageDependent(), c.languageDependent);
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
    file->Release();
    EXPECT_TRUE(RegistryEmpty());
  }
}

TEST_F(VlmRecordTableTest, ModifierRecordReadsItsKeysAfterEachHeaderForm) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;
  };
  // Short form: control, data version, engine type. Long form: type 0xFFFF,
  // then type, ID and extra; extra >= 1 adds 2 + 4 skipped bytes.
  const Case cases[] = {
      {"short header", Bytes().U32(0x20).U16(1).U16(48).b},
      {"long header, extra 0", Bytes().U32(0).U16(1).U16(0xFFFF).U16(48).U16(5).U16(0).b},
      {"long header, extra 1", Bytes().U32(0).U16(2).U16(0xFFFF).U16(48).U16(5).U16(1).U16(0xAAAA).U32(0xBBBBBBBB).b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    worldtest::Reports().clear();
    Bytes record;
    record.b = c.header;
    // Two descriptors; the second word of each entry is not used.
    record.U32(2).U32(kDescKey).U32(0xDEADBEEF).U32(kDescKey + 1).U32(7);
    OpenWith({Entry(kVlmKey, record.b), Entry(kDescKey, Descriptor(4, "menu.vlb")),
              Entry(kDescKey + 1, Descriptor(2, "other.vlb"))});
    VLM* vlm = LoadVlm(kVlmKey);
    ASSERT_NE(vlm, nullptr) << ::testing::PrintToString(worldtest::Reports());
    ASSERT_EQ(vlm->o_GetPackageKeys().size(), 2u);
    EXPECT_EQ(vlm->o_GetPackageKeys()[0], kDescKey);
    EXPECT_EQ(vlm->o_GetPackageKeys()[1], kDescKey + 1);
    ASSERT_EQ(vlm->o_GetPackageFiles().size(), 2u);
    ASSERT_NE(vlm->o_GetPackageFiles()[0], nullptr);
    ASSERT_NE(vlm->o_GetPackageFiles()[1], nullptr);
    EXPECT_EQ(vlm->o_GetPackageFiles()[0]->h_GetKey(), kDescKey);
    EXPECT_STREQ(vlm->o_GetPackageFiles()[0]->pz_GetName(), "menu.vlb");
    EXPECT_EQ(vlm->o_GetPackageFiles()[1]->h_GetKey(), kDescKey + 1);
    EXPECT_STREQ(vlm->o_GetPackageFiles()[1]->pz_GetName(), "other.vlb");
    EXPECT_EQ(List().u32_GetCount(), 2u);
    vlm->Destroy(1, 0);
    EXPECT_TRUE(RegistryEmpty());
    EXPECT_EQ(List().u32_GetCount(), 0u);
  }
}

}  // namespace vlm_record_table
