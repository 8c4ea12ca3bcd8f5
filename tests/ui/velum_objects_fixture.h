// The fixture of the object graph's tests: the library's classes registered
// and resolved, the property start done, and a factory of the test's own
// published (the client's two operations answer null: no test here reads
// files or textures).
#pragma once

#include <string>
#include <vector>

#include "velum/engineroot.h"
#include "velum/factory.h"
#include "velum/page.h"
#include "velum_fixture.h"

namespace velumtest {

class TestFactory : public Factory {
 public:
  Texture* CreateTexture() override { return nullptr; }
  FileReader* CreateFileReader(UInt32) override { return nullptr; }
};

// A widget with bounds of the test's choice.
class BoundedImage : public Image {
 public:
  explicit BoundedImage(Rect bounds) : bounds_(bounds) {}
  Rect GetBounds() const override { return bounds_; }

 private:
  Rect bounds_;
};

// An event executer that records the events its caller sends.
class RecordingExecuter : public ActionExecuterEvent {
 public:
  explicit RecordingExecuter(std::vector<std::string>* log, std::string owner)
      : log_(log), owner_(std::move(owner)) {}
  bool TriggerEvent(UInt32 eventId, ActionEvent*, bool*) override {
    log_->push_back(owner_ + ":" + std::to_string(eventId));
    return true;
  }

 private:
  std::vector<std::string>* log_;
  std::string owner_;
};

class VelumObjects : public VelumTest {
 protected:
  void SetUp() override {
    VelumTest::SetUp();
    Start();
    StartProperties();
    factory_ = new TestFactory();
    Factory::SetSingleton(factory_);
  }
  void TearDown() override {
    Factory::ClearSingleton();
    delete factory_;
    VelumTest::TearDown();
  }

  Factory& factory() { return *factory_; }

  // An area named by the text, made by the factory.
  Area* NewArea(const char* name, UInt16 frameDuration = Area::kDefaultFrameDuration) {
    Area* area = factory().CreateArea();
    area->SetName(name);
    area->SetFrameDurationDirect(frameDuration);
    return area;
  }
  // An element of an image with one keyframe, made by the factory.
  Element* NewElement(const char* name, const char* keyframeName) {
    Element* element = factory().CreateElementFor(new Image());
    element->SetName(name);
    Keyframe* keyframe = factory().CreateKeyframe(new ImageState());
    keyframe->SetName(keyframeName);
    element->AddKeyframe(keyframe);
    return element;
  }

  static Int32 GetInt(EngineObject& object, UInt32 propertyId) {
    RefPtr<AnonymousType> value = object.GetProperty(GenericProperty(propertyId, nullptr));
    return value && value->As<Int32>() != nullptr ? *value->As<Int32>() : INT32_MIN;
  }
  static bool SetInt(EngineObject& object, UInt32 propertyId, Int32 v) {
    RefPtr<AnonymousType> value = MakeValue(v);
    return object.SetProperty(GenericProperty(propertyId, nullptr), *value);
  }

 private:
  TestFactory* factory_ = nullptr;
};

}  // namespace velumtest
