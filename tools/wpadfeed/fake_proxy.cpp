/*
 * Plays the serving end of the pipe. b_Serve has to succeed before b_Exchange, which sends one
 * input and then waits for its answer; after Kill, b_Serve opens the name again. ProxyInputHalf
 * builds the bytes to send and shares no state with the class.
 */
#include "fake_proxy.h"

#include <cstring>

namespace feedtest {
namespace {

void PutWord(std::vector<u8>& b, std::size_t at, const void* value) { std::memcpy(b.data() + at, value, 4); }

}  // namespace

bool FakeProxy::b_Serve(u32 timeoutMs) {
  if (!m_Server.b_IsOpen() && !m_Server.b_Open(mp_Name)) return false;
  return m_Server.Accept(&mi32_Connection, timeoutMs) == net::PipeStatus::kOk;
}

bool FakeProxy::b_Exchange(const std::vector<u8>& input, std::vector<u8>* output) {
  if (!net::b_PipeSend(mi32_Connection, input.data(), static_cast<u32>(input.size()), 1000)) return false;
  return net::PipeReceive(mi32_Connection, output, 4096, 5000) == net::PipeStatus::kOk;
}

void FakeProxy::Kill() {
  m_Server.Close();
  net::PipeClose(mi32_Connection);
  // Forgets the handle, so that the destructor's Kill after an explicit one does not close it
  // twice.
  mi32_Connection = net::kNoSocket;
}

std::vector<u8> ProxyInputHalf(const std::vector<ProxyRemote>& remotes) {
  constexpr std::size_t kHalf = 1024, kRecords = 32, kRecord = 288;
  std::vector<u8> b(kHalf, 0);
  const u32 count = static_cast<u32>(remotes.size() < 6 ? remotes.size() : 6);
  PutWord(b, 4, &count);
  for (u32 i = 0; i < count; ++i) {
    const ProxyRemote& r = remotes[i];
    const u32 id = r.u8_Id;
    PutWord(b, 8 + 4 * i, &id);
    const std::size_t at = kRecords + kRecord * i;
    // Three records fit: the third ends at 32 + 3 * 288 = 896, a fourth would end at 1184. Remotes
    // four to six appear only in the id list.
    if (at + kRecord > kHalf) continue;
    for (u32 k = 0; k < 4; ++k) PutWord(b, at + 4 * k, &r.af32_Sticks[k]);
    const f32 limit = 1.0f;
    for (u32 k = 0; k < 4; ++k) PutWord(b, at + 4 * (8 + k), &limit);
    PutWord(b, at + 4 * 18, &r.af32_Pointer[0]);
    PutWord(b, at + 4 * 19, &r.af32_Pointer[1]);
    PutWord(b, at + 4 * 20, &r.f32_Distance);
    std::memcpy(b.data() + at + 92, r.au8_Buttons, sizeof r.au8_Buttons);
    const u32 connected = r.b_Connected ? 1 : 0;
    PutWord(b, at + 4 * 45, &connected);
    b[at + 184] = r.u8_PointerValid;
  }
  return b;
}

}  // namespace feedtest
