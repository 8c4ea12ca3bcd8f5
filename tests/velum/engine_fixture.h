// A UI engine started on the headless kit's client: textures and files in
// memory, counting hooks (the fixture checks that they balance once the
// engine is gone). Packages are loaded from bytes put in the file store.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "uikit/uikit_client.h"
#include "velum/binaryloadvisitor.h"
#include "velum/engine.h"
#include "velum_fixture.h"

namespace velumtest {

// Bytes from hex text: pairs of hex digits; blanks, line breaks and
// comments from '#' to the end of the line are skipped.
inline std::vector<unsigned char> Hex(const std::string& text) {
  std::vector<unsigned char> bytes;
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<unsigned char>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

class EngineTest : public VelumTest {
 protected:
  void SetUp() override {
    VelumTest::SetUp();
    StartEngine();
  }
  void TearDown() override {
    StopEngine();
    VelumTest::TearDown();
  }

  void StartEngine() {
    client_ = std::make_unique<uikit::KitClientFactory>(textures_, files_);
    engine_ = new Engine(client_.get());
    Engine::SetSingleton(engine_);
    ASSERT_TRUE(engine_->Init());
  }
  void StopEngine() {
    delete engine_;
    engine_ = nullptr;
    client_.reset();
  }

  // Loads the bytes as the named file.
  Package* Load(const std::string& name, const std::vector<unsigned char>& bytes, Int32* error = nullptr) {
    files_.Add(name, bytes);
    FileNameStd fileName;
    fileName.SetFullName(name.c_str());
    Int32 code = -1;
    Package* package = engine_->LoadPackageFile(&fileName, &code);
    if (error != nullptr) *error = code;
    return package;
  }

  Engine& engine() { return *engine_; }
  uikit::TextureTable& textures() { return textures_; }
  uikit::FileStore& files() { return files_; }

 private:
  uikit::TextureTable textures_;
  uikit::FileStore files_;
  std::unique_ptr<uikit::KitClientFactory> client_;
  Engine* engine_ = nullptr;
};

}  // namespace velumtest
