// Helpers of the bigfile tests: a private temporary folder, test data and an
// opened bigfile that cleans up after itself.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/bigfile/big_swap_table.h"
#include "base/config/cfg_text.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"

namespace bigtest {

using TempFolder = zemtest::TempFolder;

// Text-like bytes that LZO1X compresses well.
inline std::vector<uint8_t> Compressible(size_t n, uint32_t seed) {
  static const char* kWords[] = {"mesh ", "texture ", "world ", "script ", "sound ", "light ", "actor "};
  std::mt19937 random(seed);
  std::vector<uint8_t> data;
  data.reserve(n);
  while (data.size() < n) {
    const char* word = kWords[random() % 7];
    for (const char* c = word; *c && data.size() < n; ++c) data.push_back(static_cast<uint8_t>(*c));
    if (data.size() < n && random() % 5 == 0) data.push_back(static_cast<uint8_t>('0' + random() % 10));
  }
  return data;
}

// Bytes LZO1X cannot shrink.
inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(n);
  for (uint8_t& b : data) b = static_cast<uint8_t>(random());
  return data;
}

inline bfw::Entry MakeEntry(const std::string& name, uint32_t key, std::vector<uint8_t> data,
                            bfw::Form form = bfw::Form::Plain) {
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = std::move(data);
  e.form = form;
  return e;
}

// A link entry whose data lives in the shadow bigfile of a branch and an
// extension, stored there in `linkedForm`.
inline bfw::Entry MakeLink(const std::string& name, uint32_t key, std::vector<uint8_t> data,
                           const std::string& extension, bfw::Form linkedForm = bfw::Form::Plain,
                           const std::string& branch = "$hd$") {
  bfw::Entry e = MakeEntry(name, key, std::move(data), bfw::Form::Link);
  e.extension = extension;
  e.branch = branch;
  e.linkedForm = linkedForm;
  return e;
}

// An opened BIG_S_P4, destroyed at the end of the scope.
class OpenBig {
 public:
  explicit OpenBig(const std::string& path, u32 noWrite = 0) : m_Big(new BIG_S_P4) {
    m_Opened = m_Big && m_Big->b_Open(path.c_str(), 0, noWrite);
  }
  ~OpenBig() {
    if (!m_Big) return;
    m_Big->Destroy();
    delete m_Big;
  }
  OpenBig(const OpenBig&) = delete;
  OpenBig& operator=(const OpenBig&) = delete;
  bool Opened() const { return m_Opened; }
  BIG_S_P4* operator->() const { return m_Big; }
  BIG_S_P4* get() const { return m_Big; }

  // The whole entry through the thread's read buffer, or empty with ok false.
  std::vector<uint8_t> Read(uint32_t key, bool* ok = nullptr) const {
    u32 size = 0;
    const auto* p = static_cast<const uint8_t*>(m_Big->p_ReadFileTmpWPos(m_Big->i64_KeySearchPos(key), &size, 0, 0));
    if (ok) *ok = p != nullptr;
    return p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
  }

 private:
  BIG_S_P4* m_Big;
  bool m_Opened = false;
};

// Writes the bigfile or fails the test.
inline void WriteOrFail(const bfw::Writer& writer, const std::string& path) {
  std::string error;
  ASSERT_TRUE(writer.Write(path, &error)) << error;
}

// The stored form of one entry as the listing reads it back.
inline bfw::ListedEntry Listed(const std::string& path, uint32_t key) {
  std::vector<bfw::ListedEntry> entries;
  bfw::List(path, &entries, nullptr, nullptr);
  for (const bfw::ListedEntry& e : entries)
    if (e.key == key) return e;
  return {};
}

// Leaves the configuration, the swap table and the read limit as a test
// found them: empty and unlimited.
struct GlobalStateGuard {
  ~GlobalStateGuard() {
    CFG_Reset(0);
    LOA_gu32_MaxBytesRead = 0xFFFFFFFFu;
    LOA_go_SwapRef.Destroy();
    LOA_go_SwapRef.Clear();
  }
};

}  // namespace bigtest
