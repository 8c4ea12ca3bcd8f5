// A stand-in for the development proxy behind the remotes' local pipe: it
// serves the pipe name, writes 1024-byte input halves and reads the
// 2048-byte output halves the devkit manager answers with. The tests and the
// wpad-feed tool share it.
#pragma once

#include <vector>

#include "platform/net/pipe.h"

namespace feedtest {

class FakeProxy {
 public:
  explicit FakeProxy(const char* name) : mp_Name(name) {}
  ~FakeProxy() { Kill(); }
  FakeProxy(const FakeProxy&) = delete;
  FakeProxy& operator=(const FakeProxy&) = delete;

  // Opens the name (once) and waits for the manager to connect.
  bool b_Serve(u32 timeoutMs);
  // Writes an input half and reads the answer.
  bool b_Exchange(const std::vector<u8>& input, std::vector<u8>* output);
  // The name goes first, so that the manager cannot reach the dying proxy
  // again once its connection closes.
  void Kill();

 private:
  const char* mp_Name;
  net::PipeServer m_Server;
  i32 mi32_Connection = net::kNoSocket;
};

// One remote of a scripted input half.
struct ProxyRemote {
  u8 u8_Id = 1;
  bool b_Connected = true;
  f32 af32_Sticks[4] = {};
  f32 af32_Pointer[2] = {};
  f32 f32_Distance = 0.0f;
  u8 au8_Buttons[22] = {};
  u8 u8_PointerValid = 0;
};

// An input half listing `remotes` (at most six; records past the half's end
// are left out), stick limits 1.0.
std::vector<u8> ProxyInputHalf(const std::vector<ProxyRemote>& remotes);

}  // namespace feedtest
