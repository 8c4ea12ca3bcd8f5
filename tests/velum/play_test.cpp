// A scripted ten-second run of the two-package menu on the headless kit:
// the frames' quads match the golden list, and the test works out itself
// how many quads each frame must have and where the first row lies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "menu_fixture.h"
#include "uikit/uikit_hooks.h"
#include "uipkg/uipkg_play.h"
#include "velum_fixture.h"

namespace velumtest {
namespace {

constexpr const char* kScript =
    "step 250\n"
    "push Main exclusive\n"
    "wait 1000\n"
    "pointer move 20 110     # over the first row's left button\n"
    "wait 1000\n"
    "pointer press 20 110\n"
    "pointer release 20 110\n"
    "wait 1000\n"
    "key right\n"
    "wait 1000\n"
    "key down\n"
    "wait 1000\n"
    "push Inner layer 1\n"
    "wait 3000\n"
    "pop layer 1\n"
    "wait 2000\n";

using PlayTest = VelumTest;

TEST_F(PlayTest, TheScriptedMenuRunMatchesItsGoldenFrames) {
  uipkg::PlayResult result;
  const std::vector<uipkg::PlayFile> files = {{"menus/common.vlb", CommonPackageBytes()},
                                              {"menus/menu.vlb", MenuPackageBytes()}};
  ASSERT_TRUE(uipkg::Play(files, kScript, result)) << result.error;
  // Everything the run made, the copies too, went with the packages.
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), 0u);

  // Ten seconds of 250 ms frames. Main draws each row's background and its
  // two buttons (one rectangle each, through the copies) and the button of
  // the page it shows: 2 x 3 + 1 quads; "Wrong" shows nothing. While
  // "Inner" is pushed on layer 1 (5 s to 8 s) its button adds one.
  ASSERT_EQ(result.quadsPerFrame.size(), 40u);
  for (std::size_t frame = 0; frame < 40; ++frame) {
    const bool innerShown = frame >= 20 && frame < 32;
    EXPECT_EQ(result.quadsPerFrame[frame], innerShown ? 8u : 7u) << "frame " << frame;
  }
  // The first row's background: the row area's 200 x 24 box at the instance's position (0, 100).
  EXPECT_NE(result.frames.find("| 0,100 200,100 200,124 0,124 |"), std::string::npos) << result.frames;

  const std::string path = std::string(VELUM_GOLDEN_DIR) + "/menu_play.txt";
  const char* update = std::getenv("VELUM_UPDATE_GOLDEN");
  if (update != nullptr && update[0] == '1') {
    std::ofstream(path) << result.frames;
    return;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "no golden list " << path << "; the run printed:\n" << result.frames;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(result.frames, expected.str());
}

TEST_F(PlayTest, ABadScriptLineIsNamed) {
  uipkg::PlayResult result;
  const std::vector<uipkg::PlayFile> files = {{"menus/common.vlb", CommonPackageBytes()},
                                              {"menus/menu.vlb", MenuPackageBytes()}};
  EXPECT_FALSE(uipkg::Play(files, "wait 250\npush Nowhere\n", result));
  EXPECT_EQ(result.error, "script line 2: cannot run \"push Nowhere\"");
  EXPECT_EQ(result.quadsPerFrame.size(), 1u);
  EXPECT_EQ(uikit::HookScope::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace velumtest
