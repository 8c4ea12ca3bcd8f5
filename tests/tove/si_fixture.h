// A started movie library with the scripted kit, a recording renderer and a
// player holding a loaded movie, the log captured at every level: the
// system-interface tests drive the kit's entries through it, from inside a
// kit call as the kit would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flkit/recording_renderer.h"
#include "flkit/scripted_kit.h"
#include "tove/lib/tove_engine.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"
#include "tove_test_support.h"

namespace tovetest {

struct LoggedLine {
  u32 level;
  std::string text;
};

inline std::vector<LoggedLine>& SiLogged() {
  static std::vector<LoggedLine> lines;
  return lines;
}

class SiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SiLogged().clear();
    tove::Engine::SetLogHook([](u32 level, const char* text) { SiLogged().push_back({level, text}); });
    tove::Engine::SetLogLevel(0x6E);
    ASSERT_EQ(tove::Engine::SetFactory(p_Factory()), tove::Result(0));
    ASSERT_EQ(tove::Engine::Start(), tove::Result(0));
    player = MakePlayer();
    ASSERT_EQ(player->SetRenderer(&renderer), tove::Result(0));
    std::vector<u8> movie(64, 0);
    movie[0] = 'L';
    movie[1] = 'E';
    movie[2] = 'K';
    movie[3] = 8;
    movie[4] = 64;
    ASSERT_EQ(player->LoadMovie(movie.data(), static_cast<u32>(movie.size()), true), tove::Result(0));
    SiLogged().clear();
    LibraryScope::Asserts().clear();
  }
  void TearDown() override {
    player.reset();
    tove::Engine::Stop();
    tove::Engine::SetFactory(nullptr);
    tove::Engine::SetLogLevel(0x3C);
    tove::Engine::SetLogHook(nullptr);
  }

  // The factory the library starts with (none: the library's default).
  virtual tove::Factory* p_Factory() { return nullptr; }
  virtual std::unique_ptr<tove::Player> MakePlayer() { return std::make_unique<tove::Player>(); }

  const flkit::SystemInterface& Table() const { return *kit.p_GetTable(); }
  flkit::KitPlayer* KitPlayer() const { return kit.p_LastPlayer(); }
  flkit::SIContext* Context() { return kit.p_GetContext(kit.p_LastPlayer()); }
  tove::PlayerPrivate& Private() const { return *player->p_GetPrivate(); }
  tove::Movie& MovieOf() const { return *Private().m_Movie; }

  // Runs `body` inside a kit render, as the kit's own drawing would.
  tove::Result DuringRender(std::function<void(flkit::SIContext*)> body) {
    kit.During("Render", [this, body](flkittest::ScriptedKit&, flkit::KitPlayer*) { body(Context()); });
    return player->Render();
  }

  // The captured lines containing `text`, with their levels.
  std::vector<u32> LevelsOf(const std::string& text) const {
    std::vector<u32> levels;
    for (const LoggedLine& line : SiLogged()) {
      if (line.text.find(text) != std::string::npos) levels.push_back(line.level);
    }
    return levels;
  }

  LibraryScope library;
  flkittest::ScriptedKit kit;
  flkittest::RecordingRenderer renderer;
  std::unique_ptr<tove::Player> player;
};

}  // namespace tovetest
