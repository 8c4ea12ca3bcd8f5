// The fixture of the drawing tests: the library started as the engine
// starts it, the headless client published (recording render, matrix
// stack, key mapper, factory, display stack, interpolator, material
// manager), and golden quad lists compared with what the render recorded.
// Set VELUM_UPDATE_GOLDEN=1 to rewrite a golden list after a deliberate
// change (then check the diff by eye).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "uikit/uikit_client.h"
#include "velum/element.h"
#include "velum_fixture.h"

namespace velumtest {

class DrawTest : public VelumTest {
 protected:
  void SetUp() override {
    VelumTest::SetUp();
    Start();
    StartProperties();
    client_ = std::make_unique<uikit::ClientScope>();
  }
  void TearDown() override {
    client_.reset();
    VelumTest::TearDown();
  }

  uikit::ClientScope& client() { return *client_; }
  uikit::RecordingRender& render() { return client_->Render(); }
  DisplayStack& display() { return client_->Display(); }

  // A material on a texture of the given size, loaded (load mode 1).
  Material* NewMaterial(const char* file, unsigned width, unsigned height, Region region = {0, 0, 1, 1},
                        bool ready = true) {
    client().Textures().Add(file, {width, height, ready});
    Material* material = client().Factory().CreateMaterial();
    FileNameStd base;
    base.SetFullName(file);
    material->SetTexture(Material::LoadTexture(base, "", 1));
    material->SetRegion(region);
    return material;
  }

  // The render's records compared with golden/<name>.txt.
  void ExpectGolden(const std::string& name) {
    const std::string path = std::string(VELUM_GOLDEN_DIR) + "/" + name + ".txt";
    const std::string actual = render().Print();
    const char* update = std::getenv("VELUM_UPDATE_GOLDEN");
    if (update != nullptr && update[0] == '1') {
      std::ofstream(path) << actual;
      return;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no golden list " << path << "; the render recorded:\n" << actual;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "golden list " << name;
  }

 private:
  std::unique_ptr<uikit::ClientScope> client_;
};

// The corners of a recorded quad as (left, right, top, bottom) when it is
// an axis-aligned rectangle drawn corner 0 top left, then clockwise.
inline Rect QuadBox(const uikit::QuadRecord& q) {
  return Rect{static_cast<Int16>(q.x[0]), static_cast<Int16>(q.x[1]), static_cast<Int16>(q.y[0]),
              static_cast<Int16>(q.y[2])};
}

}  // namespace velumtest
