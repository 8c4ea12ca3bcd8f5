// The test modules built beside this program (tests/script/fixtures): their
// path, and a hold on one that keeps it mapped while the engine loads and
// releases it, so that its counters stay readable.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/files/std_file.h"

namespace scripttest {

inline std::string ModulePath(const std::string& file) { return std::string(STD_IOGetExecPath()) + "/" + file; }

class HeldModule {
 public:
  explicit HeldModule(const std::string& file) : m_Handle(dlopen(ModulePath(file).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(m_Handle, nullptr) << dlerror();
  }
  ~HeldModule() {
    if (m_Handle != nullptr) dlclose(m_Handle);
  }
  HeldModule(const HeldModule&) = delete;
  HeldModule& operator=(const HeldModule&) = delete;

  // A counter the module exports (reset to 0 by the constructor's caller).
  int& Counter(const char* name) {
    void* p = m_Handle != nullptr ? dlsym(m_Handle, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return p != nullptr ? *static_cast<int*>(p) : m_Dummy;
  }

 private:
  void* m_Handle;
  int m_Dummy = 0;
};

}  // namespace scripttest
