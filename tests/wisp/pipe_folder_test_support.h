// A test that gives local pipes a folder of their own (removed afterwards),
// with a polling helper for the network tests.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "container_test_support.h"
#include "platform/net/pipe.h"

namespace wisp_test {

class PipeFolderTest : public DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    char folder[] = "/tmp/zem-pipes-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_Folder = folder;
    net::SetPipeFolder(m_Folder);
  }
  void TearDown() override {
    net::SetPipeFolder("");
    std::string command = "rm -rf '" + m_Folder + "'";
    (void)!system(command.c_str());
  }

  // Polls until `done` holds (at most about 5 s).
  template <class Step, class Done>
  static bool PollUntil(Step step, Done done) {
    for (int i = 0; i < 2500; ++i) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  std::string m_Folder;
};

}  // namespace wisp_test
