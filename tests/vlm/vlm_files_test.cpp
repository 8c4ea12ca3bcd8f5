// Package descriptors, blobs and the UI modifier: a world's modifier brings
// its descriptors in, "Velum_LoadPackages" loads the blob of platform 1 and
// the current language, destruction empties the registry; the version
// gates, shared descriptors, and the refusal of bad entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/memory/memory_arena.h"
#include "vlm_test_support.h"

namespace {

using uidesc::DescriptorValues;
using vlmtest::Descriptor;
using vlmtest::Entry;
using vlmtest::VlmTest;

// Reports print these keys in hex, so 0x200 is matched as "0x00000200" or "$k200" in the
// expectations; changing a value means changing those texts. The gaps matter too: tests use
// kVlmKey + 1, kMainKey + 1, kEnglishBlob + 2 and 0x302 as further keys, and a constant moved onto
// one of them would be replaced in the world.
constexpr u32 kVlmKey = 0x100;
constexpr u32 kMainKey = 0x200;
constexpr u32 kCommonKey = 0x210;
constexpr u32 kTextureKey = 0x300;
constexpr u32 kAlphaKey = 0x301;
constexpr u32 kFontKey = 0x400;
constexpr u32 kEnglishBlob = 0x500;
constexpr u32 kFrenchBlob = 0x501;
constexpr u32 kCommonBlob = 0x510;

// `unused` goes into the record as given. The sharing test passes 0xDEADBEEF to show that a
// nonzero value there does not disturb the load.
std::vector<uint8_t> Vlm(std::vector<uint32_t> keys, uint32_t unused = 0) {
  uidesc::VlmValues v;
  v.keys = std::move(keys);
  v.unused = unused;
  return uidesc::WriteVlmRecord(v);
}

// The main descriptor (v4, en and fr cells, a texture with its alpha, a
// font, a dependent descriptor) and the language-independent one it needs.
DescriptorValues MainDescriptor() {
  // Each cell pairs a language index with a blob key, using the same indices as
  // TXT::mu32_CurrentLang: 1 is en, 0 is fr.
  DescriptorValues d = Descriptor("menu.vlb", {{1, kEnglishBlob}, {0, kFrenchBlob}});
  d.textures = {{kTextureKey, "atlas.tga"}};
  d.alphaTextures = {{kAlphaKey, "atlas_a.tga"}};
  d.fonts = {{kFontKey, "big.vft"}};
  d.packages = {{kCommonKey, "common"}};
  return d;
}
DescriptorValues CommonDescriptor() {
  DescriptorValues d = Descriptor("common.vlb", {{1, kCommonBlob}});
  // With this at 0 the current language is not used for the lookup: language 1 is taken, so the
  // single cell above serves a French run as well.
  d.languageDependent = 0;
  return d;
}

// Each test opens its own world. Tests that loop over cases call OpenWorld again for every case,
// so each one starts from a complete set of entries with only its own changes in it.
class VlmFilesTest : public VlmTest {
 protected:
  // The bigfile of the modifier, both descriptors, their blobs, the
  // textures and the font, with `extra` entries added or replacing.
  void OpenWorld(std::vector<bfw::Entry> extra = {}) {
    std::vector<bfw::Entry> entries = {
        Entry(kVlmKey, Vlm({kMainKey})),
        Entry(kMainKey, uidesc::WriteDescriptor(MainDescriptor())),
        Entry(kCommonKey, uidesc::WriteDescriptor(CommonDescriptor())),
        Entry(kEnglishBlob, vlmtest::PackageBytes("menu_en", {"main_en"})),
        Entry(kFrenchBlob, vlmtest::PackageBytes("menu_fr", {"main_fr"})),
        Entry(kCommonBlob, vlmtest::PackageBytes("common", {"common_page"})),
        Entry(kTextureKey, vlmtest::TextureBytes()),
        Entry(kAlphaKey, vlmtest::TextureBytes()),
        Entry(kFontKey, {1, 2, 3, 4}),
    };
    // An extra entry with a known key takes the old one's place, so no key is added twice; others
    // go to the end. For example kMainKey swaps the main descriptor, while kVlmKey + 1 adds a
    // second modifier. The comma expression below keeps both assignments under the `if`.
    for (bfw::Entry& e : extra) {
      bool replaced = false;
      for (bfw::Entry& old : entries)
        if (old.key == e.key) old = e, replaced = true;
      if (!replaced) entries.push_back(e);
    }
    Open(entries);
  }
  // The loaded package of a blob key, or null.
  static const velum::Package* Loaded(u32 key) {
    // Null here means either that the blob has no record or that its record is not loaded yet.
    // Where the difference matters, tests ask pt_FindPackage directly.
    const VLM_VelumFile* record = Manager().pt_FindPackage(key);
    return record != nullptr && record->mb_Loaded != 0 ? record->mpo_Package : nullptr;
  }
};

// On the loading thread the library calls the wait callback for every
// area it reads; the callback goes with the step.
u32 gu32_VlmIdleCalls = 0;

TEST_F(VlmFilesTest, AThreadedLoadWaitsThroughTheIdleHookWhileItReads) {
  OpenWorld();
  // The lambda captures nothing, so the counter it raises has to live at namespace scope and be
  // reset before each measured pass.
  VLM_gpfn_IdleHook = [] { ++gu32_VlmIdleCalls; };
  gu32_VlmIdleCalls = 0;
  VLM* vlm = LoadVlm(kVlmKey);
  ASSERT_NE(vlm, nullptr);
  // The argument 1 asks for the threaded pass, the one in which the hook runs; the second half
  // repeats the load with 0 and expects no call.
  List().LoadPending(1);
  EXPECT_EQ(gu32_VlmIdleCalls, 2u) << "one page in each of the two packages";
  // The callback is installed for the pass only. If it stayed in the engine, later unthreaded
  // reads would call the hook too.
  EXPECT_EQ(Manager().po_GetEngine()->GetLoadCallback(), nullptr);
  // The packages must go before the second pass. If they were still loaded, a count of 0 could
  // merely mean that nothing had to be read.
  vlm->Destroy(1, 0);
  gu32_VlmIdleCalls = 0;
  vlm = LoadVlm(kVlmKey);
  ASSERT_NE(vlm, nullptr);
  List().LoadPending(0);
  EXPECT_EQ(gu32_VlmIdleCalls, 0u);
  vlm->Destroy(1, 0);
  VLM_gpfn_IdleHook = nullptr;
}

TEST_F(VlmFilesTest, AWorldsDescriptorsLoadTheirLanguagesPackageAndGoWithTheModifier) {
  OpenWorld();
  // A first load and destruction leaves the caches of the loader and the
  // library grown; the second must give back all it takes.
  TXT::mu32_CurrentLang = 0;  // fr
  VLM* first = LoadVlm(kVlmKey);
  ASSERT_NE(first, nullptr);
  List().LoadPending();
  first->Destroy(1, 0);
  ASSERT_TRUE(RegistryEmpty());
  const u32 freeBefore = MEM_gpo_Main->u32_GetTotalFreeSize();
  VLM* vlm = LoadVlm(kVlmKey);
  ASSERT_NE(vlm, nullptr);
  ASSERT_EQ(vlm->o_GetPackageFiles().size(), 1u);
  EXPECT_EQ(vlm->o_GetPackageKeys()[0], kMainKey);
  VLF* main = vlm->o_GetPackageFiles()[0];
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->u16_GetVersion(), 4u);
  EXPECT_STREQ(main->pz_GetName(), "menu.vlb");

  // After loading: the texture record is named without its extension and
  // holds both textures; the font record is named; the list holds the one
  // descriptor of the modifier (the dependent one is reached through it).
  const VLM_TextureInfo* texture = Manager().pt_FindTexture(kTextureKey);
  ASSERT_NE(texture, nullptr);
  EXPECT_STREQ(texture->maz_Name, "atlas");
  EXPECT_NE(texture->mpo_Texture, nullptr);
  EXPECT_NE(texture->mpo_AlphaTexture, nullptr);
  ASSERT_NE(Manager().pt_FindFont(kFontKey), nullptr);
  EXPECT_STREQ(Manager().pt_FindFont(kFontKey)->maz_Name, "big.vft");
  EXPECT_EQ(List().u32_GetCount(), 1u);
  // Loading the modifier registers the textures and fonts and queues the descriptor, but brings in
  // no package yet. That is left to LoadPending, hence one pending descriptor and no root package.
  EXPECT_EQ(List().u32_GetPending(), 1u);
  EXPECT_EQ(RootPackages(), 0u);

  Manager().SetActive(1);
  List().LoadPending();
  EXPECT_EQ(Manager().IsActive(), 1u);
  EXPECT_EQ(List().u32_GetPending(), 0u);
  EXPECT_NE(Loaded(kFrenchBlob), nullptr);
  // This is stricter than asking Loaded(): the blob of the other language must not even have a
  // record.
  EXPECT_EQ(Manager().pt_FindPackage(kEnglishBlob), nullptr);
  EXPECT_NE(Loaded(kCommonBlob), nullptr) << "a language-independent descriptor takes language 1";
  // The two are menu_fr and the common package, which came in through the main descriptor's
  // dependent list.
  EXPECT_EQ(RootPackages(), 2u);
  EXPECT_EQ(Manager().pt_FindPackage(kFrenchBlob)->mpo_Blob->pu8_GetData(), nullptr) << "the library holds it now";
  EXPECT_EQ(Manager().pt_FindFont(kFontKey)->mpo_Blob->pu8_GetData(), nullptr);
  // A page of the package is put on the stack so that destroying the modifier has to take it off
  // again. A page left there would outlast the package that owns it.
  Manager().PushPageFromName("main_fr", 0, 0);
  EXPECT_EQ(Manager().po_GetEngine()->GetPageStack().GetPageCount(), 1);

  vlm->Destroy(1, 0);
  EXPECT_EQ(RootPackages(), 0u);
  EXPECT_EQ(Manager().po_GetEngine()->GetPageStack().GetPageCount(), 0);
  EXPECT_TRUE(RegistryEmpty());
  EXPECT_EQ(List().u32_GetCount(), 0u);
  EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), freeBefore);
}

TEST_F(VlmFilesTest, DescriptorVersionsAndMissingCells) {
  struct Case {
    const char* what;
    DescriptorValues d;
    u32 language;
    std::vector<const char*> report;
    bool loaded;
  };
  // The rows below differ from a working descriptor in one respect each, so a failure points to
  // the rule that broke. `report` lists fragments of one expected report; an empty list means that
  // reports are not checked for that row.
  DescriptorValues v1 = Descriptor("", {{1, kEnglishBlob}});
  v1.version = 1;
  DescriptorValues v2 = Descriptor("menu.vlb", {{1, kEnglishBlob}});
  v2.version = 2;
  DescriptorValues noPlatform1 = Descriptor("menu.vlb", {{1, kEnglishBlob}});
  noPlatform1.platforms = {{0, 0}};
  DescriptorValues emptyCell = Descriptor("menu.vlb", {{1, 0}});
  DescriptorValues v9 = Descriptor("menu.vlb", {{1, kEnglishBlob}});
  v9.version = 9;
  const Case cases[] = {
      {"v1: no name, the reader finds nothing", v1, 1, {"[VeLUm]ERR1006", "error id = 2"}, false},
      {"v2: no alpha list, language dependent", v2, 1, {}, true},
      {"no platform-1 row", noPlatform1, 1, {"[VeLUm]ERR1204", "menu.vlb", "0x00000200", "platform 1", "language en"}, false},
      {"key 0 in the cell", emptyCell, 1, {"[VeLUm]ERR1204"}, false},
      {"no cell of the language", v2, 0, {"[VeLUm]ERR1204", "language fr"}, false},
      {"above 4 reads as 4", v9, 1, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several rows expect ERR1204, so a report left from the row before could satisfy the next
    // one.
    worldtest::Reports().clear();
    OpenWorld({Entry(kMainKey, uidesc::WriteDescriptor(c.d))});
    TXT::mu32_CurrentLang = c.language;
    VLM* vlm = LoadVlm(kVlmKey);
    // A descriptor whose package cannot be found does not fail the modifier: it still loads, and
    // must still be destroyed cleanly below.
    ASSERT_NE(vlm, nullptr);
    List().LoadPending();
    EXPECT_EQ(Loaded(kEnglishBlob) != nullptr, c.loaded);
    if (!c.report.empty()) {
      bool found = false;
      for (const std::string& r : worldtest::Reports()) {
        bool all = true;
        // All fragments have to occur in the same report. An error code in one and the key in
        // another do not count as a match.
        for (const char* t : c.report) all = all && r.find(t) != std::string::npos;
        found = found || all;
      }
      EXPECT_TRUE(found) << ::testing::PrintToString(worldtest::Reports());
    }
    vlm->Destroy(1, 0);
    EXPECT_TRUE(RegistryEmpty());
    EXPECT_EQ(RootPackages(), 0u);
  }
}

// Two modifiers naming one descriptor share it, and two descriptors share
// their dependent one: each is added, visited and released once.
TEST_F(VlmFilesTest, SharedDescriptorsLoadOnceAndLastUntilTheirLastUser) {
  // The second modifier names both the main descriptor and this one, and both of those depend on
  // the common one. That makes two descriptors in the list, and three root packages after the
  // pass: menu_en, second and common.
  DescriptorValues second = Descriptor("second.vlb", {{1, kEnglishBlob + 2}});
  second.packages = {{kCommonKey, "common"}};
  OpenWorld({Entry(kVlmKey + 1, Vlm({kMainKey, kMainKey + 1}, 0xDEADBEEF)),
             Entry(kMainKey + 1, uidesc::WriteDescriptor(second)),
             Entry(kEnglishBlob + 2, vlmtest::PackageBytes("second", {"second_page"}))});
  TXT::mu32_CurrentLang = 1;
  VLM* a = LoadVlm(kVlmKey);
  VLM* b = LoadVlm(kVlmKey + 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Equal pointers show that the second load found the existing descriptor and did not build
  // another.
  EXPECT_EQ(a->o_GetPackageFiles()[0], b->o_GetPackageFiles()[0]);
  EXPECT_EQ(List().u32_GetCount(), 2u);
  List().LoadPending();
  EXPECT_EQ(Manager().pt_FindPackage(kCommonBlob)->mu32_RefCount, 1u) << "the dependent is visited once";
  EXPECT_EQ(RootPackages(), 3u);

  // A copy of a keeps the shared descriptor loaded when it goes.
  auto* copy = static_cast<VLM*>(a->po_Duplicate(nullptr, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  copy->Destroy(1, 0);
  a->Destroy(1, 0);
  // Modifier b still names the main descriptor, so the English package stays, and with it the
  // common one. Only b's own destruction below empties the registry.
  EXPECT_NE(Loaded(kEnglishBlob), nullptr);
  EXPECT_NE(Loaded(kCommonBlob), nullptr);
  b->Destroy(1, 0);
  EXPECT_EQ(RootPackages(), 0u);
  EXPECT_TRUE(RegistryEmpty());
}

TEST_F(VlmFilesTest, DestroyingBeforeTheVisitLowersThePendingCount) {
  OpenWorld();
  VLM* vlm = LoadVlm(kVlmKey);
  ASSERT_NE(vlm, nullptr);
  // The descriptor is queued but never visited here. Destruction has to take it out of the list
  // and out of the pending count together, or the count would speak of a descriptor that is gone.
  EXPECT_EQ(List().u32_GetPending(), 1u);
  vlm->Destroy(1, 0);
  EXPECT_EQ(List().u32_GetPending(), 0u);
  EXPECT_EQ(List().u32_GetCount(), 0u);
  EXPECT_TRUE(RegistryEmpty());
  // The pass over an empty list leaves the active flag alone.
  Manager().SetActive(0);
  List().LoadPending();
  EXPECT_EQ(Manager().IsActive(), 0u);
}

TEST_F(VlmFilesTest, AModifierRecordOfVersion0OrNoEntriesLoadsNothing) {
  uidesc::VlmValues v0;
  v0.version = 0;
  // Two ways to have nothing to load: a record of version 0, and a current record with an empty
  // key list. Both must give a valid modifier with empty lists, not a null one.
  OpenWorld({Entry(kVlmKey, uidesc::WriteVlmRecord(v0)), Entry(kVlmKey + 1, Vlm({}))});
  for (u32 key : {kVlmKey, kVlmKey + 1}) {
    VLM* vlm = LoadVlm(key);
    ASSERT_NE(vlm, nullptr);
    EXPECT_EQ(vlm->o_GetPackageFiles().size(), 0u);
    EXPECT_EQ(vlm->o_GetPackageKeys().size(), 0u);
    vlm->Destroy(1, 0);
  }
}

// The reader copies what the blob holds and says when that is short.
TEST_F(VlmFilesTest, TheReaderCopiesWhatTheBlobHoldsFromItsStart) {
  VLB font(kFontKey, 4);
  for (u8 i = 0; i < 4; ++i) font.pu8_GetData()[i] = static_cast<u8>(i + 1);
  // The registry works with this very blob object, not a copy: freeing its data further down makes
  // the same name fail to open.
  ASSERT_TRUE(Manager().RegisterFont(kFontKey, &font));
  Manager().SetFontName(kFontKey, "big.vft");
  VLM_FileReader reader;
  velum::FileNameStd name;
  // The name was registered as "big.vft", so a match here shows that the folder and the letter
  // case are ignored. The extension is not: "big.tga" is refused below.
  name.SetFullName("data/fonts/BIG.VFT");
  ASSERT_TRUE(reader.Open(name));
  EXPECT_EQ(reader.GetFileSize(), 4u);
  u8 out[8] = {};
  EXPECT_TRUE(reader.Read(out, 2));
  EXPECT_TRUE(reader.Read(out + 2, 2));
  EXPECT_EQ((std::vector<u8>(out, out + 4)), (std::vector<u8>{1, 2, 1, 2})) << "every read starts at the beginning";
  // The fill makes untouched bytes visible: after asking for 8 of 4 bytes, the first four are 1 to
  // 4 and the rest must still be 0xEE.
  std::fill(out, out + 8, 0xEE);
  EXPECT_FALSE(reader.Read(out, 8)) << "a short read is reported";
  EXPECT_EQ((std::vector<u8>(out, out + 8)), (std::vector<u8>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
  name.SetFullName("data/fonts/other.vft");
  EXPECT_FALSE(reader.Open(name));
  name.SetFullName("big.tga");
  EXPECT_FALSE(reader.Open(name));
  font.FreeData();
  name.SetFullName("big.vft");
  EXPECT_FALSE(reader.Open(name));
  // The record is dropped while the local blob it refers to still exists.
  Manager().UnloadFont(kFontKey);
}

// Every negative entry and every cut of a good one is refused naming the
// key and the field; nothing is registered or queued, the arena is as it was.
TEST_F(VlmFilesTest, BadDescriptorsAreRefusedNamingKeyAndField) {
  // The main descriptor has one texture and one alpha texture, so one more alpha gives 2 against
  // 1. The other variants likewise break a single field of a good descriptor.
  DescriptorValues alphas = MainDescriptor();
  alphas.alphaTextures.push_back({0x302, "more"});
  DescriptorValues pastEntry = MainDescriptor();
  pastEntry.textureCount = 1000;
  DescriptorValues bigTable = MainDescriptor();
  bigTable.languageCount = 0x10000;
  DescriptorValues badRow = MainDescriptor();
  badRow.platforms = {{3, 1}};
  DescriptorValues badColumn = MainDescriptor();
  badColumn.languages[1].index = 7;
  // The largest 32-bit count: size arithmetic done in 32 bits would wrap on it, yet it has to be
  // reported as running past the entry.
  DescriptorValues pastFonts = MainDescriptor();
  pastFonts.fontCount = 0xFFFFFFFFu;
  DescriptorValues v0 = MainDescriptor();
  v0.version = 0;
  DescriptorValues itself = MainDescriptor();
  itself.packages.push_back({kMainKey, "me"});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* field;
  };
  std::vector<Case> cases = {
      {"A > T", uidesc::WriteDescriptor(alphas), "alpha textures outnumber"},
      {"texture count past the entry", uidesc::WriteDescriptor(pastEntry), "textures count runs past"},
      {"table past the entry", uidesc::WriteDescriptor(bigTable), "platform and language counts"},
      {"row outside the table", uidesc::WriteDescriptor(badRow), "platforms entry's index"},
      {"column outside the table", uidesc::WriteDescriptor(badColumn), "languages entry's index"},
      {"font count past the entry", uidesc::WriteDescriptor(pastFonts), "fonts count runs past"},
      {"version 0", uidesc::WriteDescriptor(v0), "version is 0"},
      {"its own dependent", uidesc::WriteDescriptor(itself), "dependent packages name the descriptor itself"},
  };
  const std::vector<uint8_t> good = uidesc::WriteDescriptor(MainDescriptor());
  // Every length from 0 to one byte short of the whole is tried. Which field breaks depends on the
  // cut, so `field` is null and the check accepts any report containing "its ".
  for (size_t n = 0; n < good.size(); ++n)
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)), nullptr});
  // A first load and release grows the loader's buffers once.
  OpenWorld();
  VLF* warm = Load<VLF>(kMainKey, &VLF_p_Callback_Load);
  ASSERT_NE(warm, nullptr);
  warm->Release();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + std::to_string(c.bytes.size()) + " bytes)");
    worldtest::Reports().clear();
    OpenWorld({Entry(kMainKey, c.bytes)});
    // Measured after the world is reopened, so that only the refused load itself can change the
    // figure.
    const u32 freeBefore = MEM_gpo_Main->u32_GetTotalFreeSize();
    VLF* file = Load<VLF>(kMainKey, &VLF_p_Callback_Load);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(LOA_u32_PendingCount(), 0u);
    // For an empty entry only the null result, the empty queue and the unchanged arena are
    // checked; no report is asked for.
    if (c.bytes.empty()) {
      EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), freeBefore);
      continue;
    }
    EXPECT_TRUE(Reported({"[VeLUm]ERR1200", "$k200", c.field != nullptr ? c.field : "its "}))
        << ::testing::PrintToString(worldtest::Reports());
    EXPECT_TRUE(RegistryEmpty());
    EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), freeBefore);
    LOA_ClearReadFailed();
  }
  // An unterminated name is cut at 64 characters.
  DescriptorValues longName = CommonDescriptor();
  longName.name = std::string(80, 'n');
  OpenWorld({Entry(kCommonKey, uidesc::WriteDescriptor(longName))});
  VLF* file = Load<VLF>(kCommonKey, &VLF_p_Callback_Load);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->pz_GetName()), std::string(64, 'n'));
  file->Release();
}

TEST_F(VlmFilesTest, BadModifierRecordsAreRefused) {
  uidesc::VlmValues past;
  past.keys = {kMainKey};
  // The count claims three keys where the record holds one.
  past.count = 3;
  const std::vector<uint8_t> good = Vlm({kMainKey, kCommonKey});
  std::vector<std::vector<uint8_t>> records = {uidesc::WriteVlmRecord(past)};
  // The cuts start at 8 bytes and go up to one byte short, so a record that lacks only the end of
  // its second key must be refused whole, not loaded with the first key alone.
  for (size_t n = 8; n < good.size(); ++n) records.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  OpenWorld();
  // As with the descriptors, one good load first lets the loader's buffers grow, so that the
  // free-size comparisons below see only what a refusal leaves behind.
  VLM* warm = Load<VLM>(kVlmKey, &VLM::p_Callback_LoadVLM);
  ASSERT_NE(warm, nullptr);
  warm->Destroy(1, 0);
  for (const std::vector<uint8_t>& bytes : records) {
    SCOPED_TRACE(bytes.size());
    worldtest::Reports().clear();
    OpenWorld({Entry(kVlmKey, bytes)});
    const u32 freeBefore = MEM_gpo_Main->u32_GetTotalFreeSize();
    EXPECT_EQ(Load<VLM>(kVlmKey, &VLM::p_Callback_LoadVLM), nullptr);
    EXPECT_TRUE(Reported({"[VeLUm]ERR1202", "$k100"})) << ::testing::PrintToString(worldtest::Reports());
    EXPECT_TRUE(RegistryEmpty());
    EXPECT_EQ(MEM_gpo_Main->u32_GetTotalFreeSize(), freeBefore);
    LOA_ClearReadFailed();
  }
}

}  // namespace
