// The UI manager: its frame update and drawing (30-fps alternation, the
// scales), the imported platforms and languages, and the registry of
// packages, textures and fonts.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "velum/action.h"
#include "velum/id.h"
#include "velum/pagestack.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "vlm_test_support.h"

namespace {

using vlmtest::Entry;
using vlmtest::VlmTest;

// Copies the engine list into a vector so that one EXPECT_EQ can compare and print it whole. Order
// counts in that comparison, and an empty list gives an empty vector.
std::vector<u32> Values(const TOOvector<u32>* list) {
  return std::vector<u32>(list->p_GetArray(), list->p_GetArray() + list->size());
}

using VlmFrameTest = vlmtest::VlmDisplayTest;

// Each update hands over its own whole milliseconds: the fraction is dropped.
TEST_F(VlmFrameTest, EachUpdateTruncatesItsOwnTime) {
  // 0.0166 s is 16.6 ms. Were the lost 0.6 ms carried over, the second update would see 17.2 ms
  // and report 17, so a steady 16 shows that nothing is carried.
  for (int i = 0; i < 3; ++i) {
    Manager().Update(0.0166f);
    EXPECT_EQ(Manager().i32_GetLastElapsed(), 16);
  }
  EXPECT_EQ(Manager().u32_GetUpdates(), 3u);
  // Inactive: no time accumulates.
  Manager().SetActive(0);
  // A whole second passes while inactive. If it were kept, the next active update would report
  // 1016 instead of 16.
  Manager().Update(1.0f);
  Manager().SetActive(1);
  Manager().Update(0.0166f);
  EXPECT_EQ(Manager().i32_GetLastElapsed(), 16);
}

// In 30-fps mode the page stack advances on the frames whose UI quads are
// kept (with both frames' time) and is drawn on the others; right after the
// switch one frame does both.
TEST_F(VlmFrameTest, ThirtyFpsModeAlternatesUpdateAndDraw) {
  Manager().SetTo30fps(1);
  EXPECT_EQ(Manager().IsAt30fps(), 1u);
  // One row per frame: keep is the input, updated and drawn are counter increases during that
  // frame, and elapsed is the last value handed over, which stays put on a frame without an
  // update.
  struct Frame {
    u32 keep;
    u32 updated;
    i32 elapsed;
    u32 drawn;
  };
  // At 1/60 s a frame lasts 16.67 ms. Row 1 is the frame after the switch: it updates with 16 and
  // draws. Row 2 draws without updating, so 16 remains. Row 3 updates with two frames' time, 33.33
  // cut to 33; cutting each frame first would give 32.
  const Frame frames[] = {{1, 1, 16, 1}, {0, 0, 16, 1}, {1, 1, 33, 0}, {0, 0, 33, 1}, {1, 1, 33, 0}};
  u32 updates = Manager().u32_GetUpdates();
  u32 draws = Manager().u32_GetDraws();
  for (const Frame& f : frames) {
    // Set before Update, because the expected update and draw of this same iteration depend on it.
    Renderer().SetHoldFrame(f.keep);
    Manager().Update(1.0f / 60.0f);
    Manager().Render();
    EXPECT_EQ(Manager().u32_GetUpdates() - updates, f.updated) << f.keep;
    EXPECT_EQ(Manager().i32_GetLastElapsed(), f.elapsed);
    EXPECT_EQ(Manager().u32_GetDraws() - draws, f.drawn);
    // The manager's counters keep running, so the baselines move forward each frame to leave
    // differences of 0 or 1.
    updates = Manager().u32_GetUpdates();
    draws = Manager().u32_GetDraws();
  }
  Manager().SetTo30fps(0);
  EXPECT_EQ(Manager().IsAt30fps(), 0u);
}

TEST_F(VlmFrameTest, RenderKeepsTheScalesWhileInactiveOrHidden) {
  mpo_Display->SetScreenWidth(1280);
  mpo_Display->SetScreenHeight(960);
  Manager().SetActive(0);
  // The call draws nothing but still refreshes the scales: 1280 / 640 and 960 / 480 both give 2.
  Manager().Render();
  EXPECT_EQ(Manager().f32_GetScaleX(), 2.0f);
  EXPECT_EQ(Manager().f32_GetScaleY(), 2.0f);
  EXPECT_EQ(Manager().u32_GetDraws(), 0u);
  Manager().SetActive(1);
  Manager().SetVisibility(0);
  Manager().Render();
  EXPECT_EQ(Manager().u32_GetDraws(), 0u);
  // The viewport stays 640 by 480 although the screen is now twice that size; the difference is
  // carried by the scales.
  EXPECT_EQ(Manager().GetViewportWidth(), 640);
  EXPECT_EQ(Manager().GetViewportHeight(), 480);
}

TEST_F(VlmTest, PlatformAndLanguageListsComeFromTheirTokens) {
  // A null report means that the text must parse silently. Case and spaces around a token are
  // ignored, duplicates collapse and an unknown token is skipped while the rest still count. The
  // report gives the token's position from zero, so "bad" in the last row is 1. The literals are
  // split after \xB0 because a hex escape would swallow the digit that follows.
  const struct {
    const char* text;
    std::vector<u32> list;
    const char* report;
  } platforms[] = {
      {" pc; x360 ;ps3", {0, 2, 3}, nullptr},
      {"PC;PC", {0}, nullptr},
      {"PS2", {}, "(n\xB0" "0) !"},
      {"WII;bad;editor", {1, 4}, "(n\xB0" "1) !"},
  };
  for (const auto& c : platforms) {
    // Cleared per case, so an earlier case's report can neither satisfy nor spoil this one.
    worldtest::Reports().clear();
    Manager().SetPlatforms(c.text);
    EXPECT_EQ(Values(Manager().GetPlatforms()), c.list) << c.text;
    if (c.report != nullptr)
      EXPECT_TRUE(Reported({"[VeLUm]ERR1003", c.report})) << c.text;
    else
      EXPECT_TRUE(worldtest::Reports().empty()) << c.text;
  }
  // The result keeps the order of first appearance: "EN;fr;en" gives 1, 0 and the second "en" adds
  // nothing. A full name such as "english" maps to the same id as its short form, and the unknown
  // "xx" leaves no entry.
  const struct {
    const char* text;
    std::vector<u32> list;
  } languages[] = {{"EN;fr;en", {1, 0}}, {"english", {1}}, {" de ; u2;xx", {5, 31}}};
  for (const auto& c : languages) {
    Manager().SetLanguages(c.text);
    EXPECT_EQ(Values(Manager().GetLanguages()), c.list) << c.text;
  }
  Manager().SetLanguages(nullptr);  // a null list changes nothing
  EXPECT_EQ(Values(Manager().GetLanguages()), (std::vector<u32>{5, 31}));
}

TEST_F(VlmTest, PackagesAndTexturesCountTheirRegistrationsFontsDoNot) {
  VLB blob(0x500, 4);
  EXPECT_TRUE(Manager().RegisterPackage(0x500, &blob));
  // The second registration raises the count to 2, and its null blob does not replace the first
  // one.
  EXPECT_TRUE(Manager().RegisterPackage(0x500, nullptr));
  Manager().SetPackageName(0x500, "first.vlb");
  // The first name given to a record stays; later ones are ignored.
  Manager().SetPackageName(0x500, "second.vlb");
  ASSERT_NE(Manager().pt_FindPackage(0x500), nullptr);
  EXPECT_STREQ(Manager().pt_FindPackage(0x500)->maz_Name, "first.vlb");
  EXPECT_EQ(Manager().pt_FindPackage(0x500)->mpo_Blob, &blob);
  // Two registrations need two unloads: the first leaves the record with a count of 1, the second
  // removes it, and a third finds no record and reports the key.
  Manager().UnloadPackage(0x500);
  ASSERT_NE(Manager().pt_FindPackage(0x500), nullptr);
  EXPECT_EQ(Manager().pt_FindPackage(0x500)->mu32_RefCount, 1u);
  Manager().UnloadPackage(0x500);
  EXPECT_EQ(Manager().pt_FindPackage(0x500), nullptr);
  Manager().UnloadPackage(0x500);
  EXPECT_TRUE(Reported({"[VeLUm]ERR1007", "$k500"}));

  K3D_texture** slot = Manager().RegisterTexture(0x300);
  ASSERT_NE(slot, nullptr);
  // Registering the key again returns the same slot, so a pointer handed out earlier still refers
  // to the registered texture.
  EXPECT_EQ(Manager().RegisterTexture(0x300), slot);
  EXPECT_NE(Manager().GetAlphaTextureSlot(0x300), nullptr);
  EXPECT_EQ(Manager().GetAlphaTextureSlot(0x301), nullptr);
  Manager().SetTextureName(0x300, "Atlas");
  Manager().SetTextureName(0x300, "other");
  EXPECT_EQ(Manager().FindTextureByName("ATLAS"), Manager().pt_FindTexture(0x300));
  // The result is 1 just for the unload that removes the record. Both a remaining registration and
  // an unknown key give 0; the unknown key also leaves a report.
  EXPECT_EQ(Manager().UnloadTexture(0x300), 0u);
  EXPECT_EQ(Manager().UnloadTexture(0x300), 1u);
  EXPECT_EQ(Manager().UnloadTexture(0x300), 0u);
  EXPECT_TRUE(Reported({"[VeLUm]ERR1009", "$k300"}));

  VLB font(0x400, 4), other(0x400, 4);
  EXPECT_TRUE(Manager().RegisterFont(0x400, &font));
  // A second font under a used key is refused and adds no count, so the first blob stays and a
  // single unload below is enough to remove the record.
  EXPECT_FALSE(Manager().RegisterFont(0x400, &other));
  Manager().SetFontName(0x400, "big.vft");
  // The lookup ignores case and accepts the name without its extension, but "big.vftx" shows that
  // a longer name does not match.
  EXPECT_EQ(Manager().FindFontByName("BIG"), Manager().pt_FindFont(0x400));
  EXPECT_EQ(Manager().pt_FindFont(0x400)->mpo_Blob, &font);
  EXPECT_EQ(Manager().FindFontByName("big.vftx"), nullptr);
  Manager().UnloadFont(0x400);
  Manager().UnloadFont(0x400);
  EXPECT_TRUE(Reported({"[VeLUm]ERR1012", "$k400"}));
  EXPECT_TRUE(RegistryEmpty());
  EXPECT_EQ(Manager().IsLoading(), 0u);
}

// A package loads from its blob only while LoadPackage runs; a freed blob
// or a blob the library refuses leaves the record registered and unloaded.
TEST_F(VlmTest, LoadPackageReadsTheRecordsBlobOrReports) {
  const std::vector<uint8_t> bytes = vlmtest::PackageBytes("menu", {"main"});
  VLB blob(0x500, static_cast<u32>(bytes.size()));
  std::memcpy(blob.pu8_GetData(), bytes.data(), bytes.size());
  Manager().RegisterPackage(0x500, &blob);
  Manager().SetPackageName(0x500, "menu.vlb");
  ASSERT_TRUE(Manager().LoadPackage(0x500));
  EXPECT_EQ(Manager().pt_FindPackage(0x500)->mb_Loaded, 1u);
  EXPECT_EQ(RootPackages(), 1u);
  // Loading a loaded package still succeeds; it just leaves a warning.
  EXPECT_TRUE(Manager().LoadPackage(0x500));
  EXPECT_TRUE(Reported({"[VeLUm]WAR2001", "$k500"}));
  EXPECT_EQ(Manager().pt_GetPackageBeingLoaded(), nullptr);

  // Outside LoadPackage the reader serves no package.
  VLM_FileReader reader;
  velum::FileNameStd name;
  // This name belongs to a package that is registered and loaded, so the refusal below cannot come
  // from an unknown name.
  name.SetFullName("menu.vlb");
  EXPECT_FALSE(reader.Open(name));

  // Bad magic: error 4; a freed blob: ERR1005.
  std::vector<uint8_t> bad = bytes;
  // Only the first byte differs from the package that loaded above, so the failure must come from
  // the header check.
  bad[0] = 'X';
  VLB badBlob(0x501, static_cast<u32>(bad.size()));
  std::memcpy(badBlob.pu8_GetData(), bad.data(), bad.size());
  Manager().RegisterPackage(0x501, &badBlob);
  Manager().SetPackageName(0x501, "bad.vlb");
  EXPECT_FALSE(Manager().LoadPackage(0x501));
  EXPECT_TRUE(Reported({"[VeLUm]ERR1006", "'bad.vlb'", "invalid velum header"}));
  EXPECT_EQ(Manager().pt_FindPackage(0x501)->mb_Loaded, 0u);
  // The record still exists after this, but its blob has no data left, so the load fails earlier
  // and the report carries the key instead of the name and the library's message.
  badBlob.FreeData();
  EXPECT_FALSE(Manager().LoadPackage(0x501));
  EXPECT_TRUE(Reported({"[VeLUm]ERR1005", "$k501"}));

  // A package that never loaded is still registered and has to be unloaded too, or the registry
  // would not end up empty.
  Manager().UnloadPackage(0x501);
  Manager().UnloadPackage(0x500);
  EXPECT_EQ(RootPackages(), 0u);
  EXPECT_TRUE(RegistryEmpty());
}

// Unloading a package whose page is anywhere on the stack pops every page.
TEST_F(VlmTest, UnloadingAStackedPackagePopsEveryPage) {
  // The manager keeps the raw blob pointers. Holding each blob through a unique_ptr keeps its
  // address fixed when the vector grows.
  std::vector<std::unique_ptr<VLB>> blobs;
  const char* names[] = {"a.vlb", "b.vlb"};
  for (u32 i = 0; i < 2; ++i) {
    const std::vector<uint8_t> bytes = vlmtest::PackageBytes(i == 0 ? "a" : "b", {i == 0 ? "page_a" : "page_b"});
    blobs.push_back(std::make_unique<VLB>(0x500 + i, static_cast<u32>(bytes.size())));
    std::memcpy(blobs.back()->pu8_GetData(), bytes.data(), bytes.size());
    Manager().RegisterPackage(0x500 + i, blobs.back().get());
    Manager().SetPackageName(0x500 + i, names[i]);
    ASSERT_TRUE(Manager().LoadPackage(0x500 + i));
  }
  const velum::PageStack& stack = Manager().po_GetEngine()->GetPageStack();
  Manager().PushPageFromName("page_a", 0, 0);
  // Pages can also be pushed by the hash of their name. The ID travels as a signed value, hence
  // the casts here and in the comparison below; -1 stands for an empty stack.
  Manager().PushPageFromID(static_cast<i32>(velum::Id("page_b").GetValue()), 0, 0);
  // page_b is already on the stack, so this push is refused with a report and the count stays at
  // 2.
  Manager().PushPageFromName("page_b", 0, 0);
  EXPECT_TRUE(Reported({"ERR1127", "page_b"}));
  Manager().PushPageFromName("nowhere", 0, 0);
  EXPECT_TRUE(Reported({"[VeLUm]WAR2004", "'nowhere'"}));
  ASSERT_EQ(stack.GetPageCount(), 2);
  EXPECT_EQ(static_cast<u32>(Manager().GetTopLevelPageID()), velum::Id("page_b").GetValue());

  Manager().UnloadPackage(0x500);  // its page is below the top
  EXPECT_EQ(stack.GetPageCount(), 0);
  EXPECT_EQ(Manager().GetTopLevelPageID(), -1);
  // Popping page_b did not unload its package: just 0x500 is gone.
  EXPECT_EQ(RootPackages(), 1u);
  Manager().UnloadPackage(0x501);
  EXPECT_TRUE(RegistryEmpty());
}

// An action the package's load runs (event 0 of the post-load pass): it
// tries the page operations while the manager loads.
u32 gu32_VlmLoadingSeen = 0;
class VlmPopWhileLoading : public velum::Action {
 public:
  bool Execute(velum::ActionEvent*, bool*) override {
    VLM_Manager& m = *VLM_Manager::po_Get();
    // Stored in a global because the test has no access to the action object that the load
    // creates.
    gu32_VlmLoadingSeen = m.IsLoading();
    m.PopAllPages();
    m.PopPage(1, 127, 0);
    m.PushPageFromName("page_b", 0, 0);
    // Asks for the opposite of the current state, so a call that got through would show whatever
    // the state was before.
    m.SetActiveController(0, m.po_GetEngine()->GetPageStack().IsControllerActive(0) ? 0u : 1u);
    return false;
  }
};
velum::Action* VlmCreatePopWhileLoading() { return new VlmPopWhileLoading; }

TEST_F(VlmTest, PageOperationsDoNothingWhileAPackageLoads) {
  // The action must be registered before the load, since the package refers to it by this name.
  velum::ActionServer::S().RegisterAction("PopWhileLoading", &VlmCreatePopWhileLoading);
  uipkg::PackageDesc withAction;
  withAction.caller.name = "b";
  uipkg::AreaDesc page;
  page.cls = "Page";
  page.caller.name = "page_b";
  uipkg::ExecuterDesc executer;
  executer.cls = "ActionExecuterEvent";
  executer.actions.push_back(uipkg::ActionDesc{"PopWhileLoading", "pop", {}});
  executer.events = {{0}};
  page.caller.executer = executer;
  withAction.areas.push_back(page);
  const std::vector<unsigned char> written = uipkg::Write(withAction);
  const std::vector<std::vector<uint8_t>> bytes = {vlmtest::PackageBytes("a", {"page_a"}),
                                                   std::vector<uint8_t>(written.begin(), written.end())};
  std::vector<std::unique_ptr<VLB>> blobs;
  for (u32 i = 0; i < 2; ++i) {
    blobs.push_back(std::make_unique<VLB>(0x500 + i, static_cast<u32>(bytes[i].size())));
    std::memcpy(blobs.back()->pu8_GetData(), bytes[i].data(), bytes[i].size());
    Manager().RegisterPackage(0x500 + i, blobs.back().get());
    Manager().SetPackageName(0x500 + i, i == 0 ? "a.vlb" : "b.vlb");
  }
  ASSERT_TRUE(Manager().LoadPackage(0x500));
  // Puts a page on the stack before the second load, so the action's pops have something they
  // could remove.
  Manager().PushPageFromName("page_a", 0, 0);
  const velum::PageStack& stack = Manager().po_GetEngine()->GetPageStack();
  ASSERT_EQ(stack.GetPageCount(), 1);
  // Reset here so that a 1 afterwards can only come from the load of 0x501.
  gu32_VlmLoadingSeen = 0;
  const bool controllerActive = stack.IsControllerActive(0);
  ASSERT_TRUE(Manager().LoadPackage(0x501));
  // Without this check the ones below would also pass if the action had never run.
  EXPECT_EQ(gu32_VlmLoadingSeen, 1u) << "the action ran during the load";
  EXPECT_EQ(stack.GetPageCount(), 1);
  EXPECT_EQ(stack.IsControllerActive(0), controllerActive);
  EXPECT_EQ(Manager().IsLoading(), 0u);
  Manager().UnloadPackage(0x501);
  Manager().UnloadPackage(0x500);
  EXPECT_TRUE(RegistryEmpty());
}

}  // namespace
