// The UI library's test fixture: the kit's counting and capturing hooks, a
// fresh class registration (the library's value types and base classes,
// then the test's own classes), the pools and the property descriptors set
// up as the engine does at start, and everything given back at the end:
// the counting hooks must balance after every test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "uikit/uikit_hooks.h"
#include "velum/classregistration.h"
#include "velum/engineobject.h"
#include "velum/fulllink.h"
#include "velum/timingstrategy.h"
#include "velum/variantcontainer.h"

namespace velumtest {

using namespace velum;  // NOLINT: the tests speak the library's names

// Registers every class of the library in its fixed order.
inline void RegisterLibraryTypes() { RegisterAllClasses(); }

class VelumTest : public ::testing::Test {
 protected:
  void SetUp() override { hooks_ = std::make_unique<uikit::HookScope>(); }

  // The engine's start with the test's classes registered after the library's.
  void Start(std::initializer_list<ObjectTypeInfo*> classes = {}) {
    objecttypemanager::Reset();
    GenericPropertiesBinding::ResetClassBindings();
    RegisterLibraryTypes();
    for (ObjectTypeInfo* type : classes) objecttypemanager::RegisterType(type);
    MemoryPoolManager::Get().Initialize();
    objecttypemanager::ResolveAll();
    started_ = true;
  }
  // The property start: descriptors and binding inheritance.
  void StartProperties() { GenericPropertiesBinding::Initialize(); }

  void TearDown() override {
    if (started_) {
      GenericPropertiesBinding::Shutdown();
      if (objecttypemanager::IsResolved()) objecttypemanager::DestroyKeyMap();
      MemoryPoolManager::Get().Shutdown();
    }
    EXPECT_EQ(uikit::HookScope::LiveBlocks(), 0u) << "blocks left";
    EXPECT_EQ(uikit::HookScope::UnknownFrees(), 0u);
    objecttypemanager::Reset();
    GenericPropertiesBinding::ResetClassBindings();
    hooks_.reset();
  }

  static std::size_t Reported(const char* text) { return uikit::HookScope::CountReports(text); }
  static std::size_t ReportCount() { return uikit::HookScope::Reports().size(); }
  static std::string ReportTexts() { return uikit::HookScope::ReportTexts(); }
  static void ClearReports() { uikit::HookScope::ClearReports(); }

 private:
  std::unique_ptr<uikit::HookScope> hooks_;
  bool started_ = false;
};

}  // namespace velumtest
