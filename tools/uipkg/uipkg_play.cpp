/*
 * Drives a UI engine from a text script and records the quads of each frame drawn. Play creates
 * the engine, binds the keys, loads the packages in order and hands the script to a Player, which
 * splits each line into words and turns them into calls on pages and the page stack. Only a wait
 * command draws frames, so the effect of a push, key or pointer command shows in the next wait. A
 * failure at any stage skips the later ones but still reaches the shared teardown at the end of
 * Play.
 */
#include "uipkg/uipkg_play.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "uikit/uikit_client.h"
#include "velum/classregistration.h"
#include "velum/engine.h"
#include "velum/render.h"

namespace uipkg {
namespace {

using namespace velum;  // NOLINT: the library's names

// Key codes the kit's key mapper answers for the semantic keys.
constexpr UInt32 kKeyCodeBase = 100;

// The position in the list is the key number: "validate" gives 4, which Key sends as code 104.
// `key` is left alone when the word is unknown.
bool SemanticKey(const std::string& word, UInt32& key) {
  static const char* const names[] = {"up", "down", "left", "right", "validate", "cancel"};
  for (UInt32 i = 0; i < 6; ++i)
    if (word == names[i]) {
      key = i;
      return true;
    }
  return false;
}

class Player {
 public:
  Player(Engine& engine, uikit::RecordingRender& render, PlayResult& result)
      : engine_(engine), render_(render), result_(result) {}

  // Searches from the highest package index down, so where two packages have a page of the same
  // name, the one with the higher index wins. An area of that name that is not a page does not end
  // the search.
  Page* FindPage(const std::string& name) const {
    EngineRoot& root = engine_.GetRootObject();
    for (Int32 i = root.GetPackageCount() - 1; i >= 0; --i)
      if (Area* area = root.GetPackage(i)->FindArea(name.c_str()))
        if (Page* page = area->As<Page>()) return page;
    return nullptr;
  }

  // The update comes before the drawing, and the printed time already includes the step: with the
  // default step the first line reads "frame 0 time 250". Clearing the recorder first keeps the
  // quads of the previous frame out of the count.
  void Frame() {
    PageStack& stack = engine_.GetPageStack();
    stack.Update(static_cast<Int32>(step_));
    time_ += step_;
    render_.Clear();
    stack.Render();
    char line[96];
    std::snprintf(line, sizeof(line), "frame %u time %u quads %zu\n", frame_++, time_, render_.Quads().size());
    result_.frames += line;
    for (const uikit::QuadRecord& quad : render_.Quads()) result_.frames += quad.ToString() + "\n";
    result_.quadsPerFrame.push_back(render_.Quads().size());
  }

  bool Key(UInt32 key) {
    // The page is looked up once, so the release goes to the same page as the press even if the
    // press changes the stack. With no page found the key is dropped and the command still counts
    // as run.
    Page* page = engine_.GetPageStack().FindTopPage(true, 127);
    if (page == nullptr) return true;
    KeyInput input;
    input.m_controller = 0;
    input.m_keyCode = kKeyCodeBase + key;
    InputData press;
    page->KeyPress(input, press);
    InputData release;
    page->KeyRelease(input, release);
    return true;
  }

  bool Pointer(const std::string& kind, Int16 x, Int16 y) {
    PointerInput input;
    input.m_controller = 0;
    input.m_buttonCode = 1;
    input.m_position = Point{x, y};
    PageStack& stack = engine_.GetPageStack();
    // The comma operator makes the call and then yields true. An unknown kind gives false, which
    // ends the script with an error.
    if (kind == "move") return stack.PointerMove(input), true;
    if (kind == "press") return stack.PointerPress(input), true;
    if (kind == "release") return stack.PointerRelease(input), true;
    return false;
  }

  bool Run(const std::string& script) {
    std::istringstream lines(script);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      // Blank and comment lines are counted too, so the number in an error matches the script
      // file. The quoted line has lost its comment by then.
      ++number;
      if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      if (w.empty()) continue;
      if (!Command(w)) {
        result_.error = "script line " + std::to_string(number) + ": cannot run \"" + line + "\"";
        return false;
      }
    }
    return true;
  }

 private:
  // The whole word must be a decimal number in range: "12x" fails because `end` stops at the x. A
  // number too large for long is clamped by strtol and then fails the range test.
  static bool Number(const std::string& text, long& value, long low, long high) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value >= low && value <= high;
  }

  bool Command(const std::vector<std::string>& w) {
    long a = 0;
    long b = 0;
    if (w[0] == "step" && w.size() == 2 && Number(w[1], a, 1, 10000)) {
      step_ = static_cast<UInt32>(a);
      return true;
    }
    if (w[0] == "wait" && w.size() == 2 && Number(w[1], a, 0, 3600000)) {
      // Rounds up to whole steps: with a step of 250, `wait 600` draws at 0, 250 and 500 passed,
      // three frames or 750 ms. `wait 0` draws nothing.
      for (long passed = 0; passed < a; passed += step_) Frame();
      return true;
    }
    if (w[0] == "push" && w.size() >= 2) {
      Page* page = FindPage(w[1]);
      if (page == nullptr) return false;
      bool exclusive = false;
      long layer = 0;
      // The options may come in any order, and a repeated layer takes the last value. Number has
      // limited the layer to -128..127, so the cast to Int8 keeps it.
      for (std::size_t i = 2; i < w.size(); ++i) {
        if (w[i] == "exclusive") {
          exclusive = true;
        } else if (w[i] == "layer" && i + 1 < w.size() && Number(w[i + 1], layer, -128, 127)) {
          ++i;
        } else {
          return false;
        }
      }
      engine_.GetPageStack().Push(page, exclusive, static_cast<Int8>(layer));
      return true;
    }
    if (w[0] == "pop") {
      long layer = 0;
      if (w.size() == 3 && w[1] == "layer" && !Number(w[2], layer, -128, 127)) return false;
      if (w.size() != 1 && w.size() != 3) return false;
      engine_.GetPageStack().Pop(false, static_cast<Int8>(layer), false);
      return true;
    }
    if (w[0] == "select" && w.size() == 3) {
      Page* page = FindPage(w[1]);
      Element* element = page != nullptr ? page->FindElement(w[2].c_str()) : nullptr;
      if (element == nullptr) return false;
      page->Select(0, element);
      return true;
    }
    UInt32 key = 0;
    if (w[0] == "key" && w.size() == 2 && SemanticKey(w[1], key)) return Key(key);
    if (w[0] == "pointer" && w.size() == 4 && Number(w[2], a, -32768, 32767) && Number(w[3], b, -32768, 32767))
      return Pointer(w[1], static_cast<Int16>(a), static_cast<Int16>(b));
    return false;
  }

  Engine& engine_;
  uikit::RecordingRender& render_;
  PlayResult& result_;
  UInt32 step_ = 250;
  UInt32 time_ = 0;
  UInt32 frame_ = 0;
};

}  // namespace

bool Play(const std::vector<PlayFile>& files, const std::string& script, PlayResult& result) {
  uikit::TextureTable textures;
  uikit::FileStore store;
  for (const PlayFile& file : files) store.Add(file.name, file.bytes);
  uikit::KitClientFactory client(textures, store);
  auto* engine = new Engine(&client);
  Engine::SetSingleton(engine);
  bool ok = engine->Init();
  if (!ok) result.error = "the UI engine did not start";
  if (ok) {
    auto* keys = static_cast<uikit::TableKeyMapper*>(KeyMapper::GetSingleton());
    // Binds key k to code 100 + k, the same sum that Player::Key sends. The cast above relies on
    // the kit's client supplying its own key mapper.
    for (UInt32 key = 0; key < KeyMapper::NB_KEYS; ++key) keys->Bind(key, kKeyCodeBase + key);
    PageStack& stack = engine->GetPageStack();
    stack.SetControllerActive(0, true);
    stack.SetControllerState(0, true);
  }
  // `ok` in the condition skips loading when the engine did not start and stops at the first
  // package that fails.
  for (std::size_t i = 0; ok && i < files.size(); ++i) {
    FileNameStd name;
    name.SetFullName(files[i].name.c_str());
    Int32 error = 0;
    if (engine->LoadPackageFile(&name, &error) == nullptr) {
      result.error = files[i].name + ": load result " + std::to_string(error) + " " + engine->GetLastLoadErrorText();
      ok = false;
    }
  }
  if (ok) {
    Player player(*engine, *static_cast<uikit::RecordingRender*>(Render::GetSingleton()), result);
    ok = player.Run(script);
  }
  // The pages leave the stack before their packages go.
  if (engine->GetPageStack().GetPageCount() > 0) engine->GetPageStack().Pop(true, 127, true);
  // Reached after a failure too, since nothing above returns early. The packages go while the
  // engine still exists, and the type registry is reset last.
  engine->RemoveAllPackages();
  delete engine;
  objecttypemanager::Reset();
  return ok;
}

}  // namespace uipkg
