/*
 * Carries messages between the two ends of a local pipe and hands received ones out as a stream of
 * bytes. One side calls CreatePipe and then WaitForClient, the other calls ConnectByName; both end
 * with a descriptor in mi32_Connection, which Write and Read need. Read keeps a partly taken
 * message in m_Message, with mu32_Taken marking its next byte. Close resets that state, so the
 * same object can be opened again.
 */
#include "wisp/net/named_pipe.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "wisp/core/error.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {

namespace {
constexpr char kPipePrefix[] = "\\\\.\\pipe\\";
constexpr std::size_t kPrefixLength = sizeof(kPipePrefix) - 1;
}  // namespace

std::string FullPipeName(const char* name) {
  if (std::strncmp(name, kPipePrefix, kPrefixLength) == 0) return name;
  return std::string(kPipePrefix) + name;
}

std::string PipeFileName(const char* name) {
  if (std::strncmp(name, kPipePrefix, kPrefixLength) == 0) return name + kPrefixLength;
  return name;
}

bool NamedPipe::CreatePipe(const char* name) {
  if (name == nullptr || IsOpen()) return false;
  net::PipeServer* instance = NewObject<net::PipeServer>(nullptr, "FilePipe");
  if (instance == nullptr) return false;
  if (!instance->b_Open(PipeFileName(name).c_str())) {
    DeleteObject(instance);
    return false;
  }
  mp_Instance = instance;
  m_Name = FullPipeName(name);
  return true;
}

bool NamedPipe::WaitForClient(u32 milliseconds) {
  if (IsConnected()) return true;
  if (mp_Instance == nullptr) return false;
  i32 connection = net::kNoSocket;
  if (mp_Instance->Accept(&connection, mb_Overlapped ? milliseconds : 0) != net::PipeStatus::kOk) return false;
  mi32_Connection = connection;
  // One peer per instance: the name is free for the next instance.
  DeleteObject(mp_Instance);
  mp_Instance = nullptr;
  return true;
}

bool NamedPipe::ConnectByName(const char* name, u32 milliseconds) {
  if (name == nullptr || IsOpen()) return false;
  i32 connection = net::kNoSocket;
  if (net::PipeConnect(PipeFileName(name).c_str(), &connection, milliseconds) != net::PipeStatus::kOk) return false;
  mi32_Connection = connection;
  m_Name = FullPipeName(name);
  return true;
}

i32 NamedPipe::Write(const void* buffer, u32 size) {
  if (!IsConnected() || !net::b_PipeSend(mi32_Connection, buffer, size, kWriteWaitMs)) {
    SetError(Error::LowLevelError);
    return -1;
  }
  // The reader gets a moment to take the message.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return static_cast<i32>(size);
}

i32 NamedPipe::Read(void* buffer, u32 size) {
  if (!IsConnected() || mb_Failed) {
    SetError(Error::LowLevelError);
    return -1;
  }
  u8* out = static_cast<u8*>(buffer);
  u32 done = 0;
  while (done < size && done < 0x7FFFFFFFu) {
    // Both are 0 on a fresh pipe, so a new connection and a fully taken message lead to the same
    // receive step.
    if (mu32_Taken == m_Message.size()) {
      m_Message.clear();
      mu32_Taken = 0;
      const net::PipeStatus status = net::PipeReceive(mi32_Connection, &m_Message, mu32_ReadLimit, 0);
      if (status == net::PipeStatus::kTimedOut) break;
      if (status != net::PipeStatus::kOk) {
        mb_Failed = true;
        // Bytes already copied go out as a short count, and mb_Failed makes the following call
        // return -1 before it touches the connection.
        if (done != 0) break;
        SetError(Error::LowLevelError);
        return -1;
      }
      continue;  // an empty message carries nothing
    }
    // With a size of 10 and waiting messages of 4 and 8 bytes, the first copy takes 4 and the
    // second 6. mu32_Taken then stays at 6, and the next Read starts with the last 2 bytes.
    const u32 n = std::min<u32>(size - done, static_cast<u32>(m_Message.size()) - mu32_Taken);
    std::memcpy(out + done, m_Message.data() + mu32_Taken, n);
    mu32_Taken += n;
    done += n;
  }
  return static_cast<i32>(done);
}

bool NamedPipe::Close() {
  if (!IsOpen()) return false;
  DeleteObject(mp_Instance);
  mp_Instance = nullptr;
  net::PipeClose(mi32_Connection);
  mi32_Connection = net::kNoSocket;
  m_Message.clear();
  mu32_Taken = 0;
  mb_Failed = false;
  return true;
}

}  // namespace Wisp
