// The device manager (registration, aliases, device search, opens and whole-
// file copies) and the disk device's files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "container_test_support.h"
#include "wisp/core/error.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/memory/memory_manager.h"

namespace {

using wisp_test::DefaultHeapTest;

// A file over a byte string that notes the size of every read it answers.
class MemoryFile : public Wisp::File {
 public:
  MemoryFile(Wisp::Device* device, std::string* bytes, u32 capabilities, std::vector<u32>* reads)
      : File(device, capabilities), mp_Bytes(bytes), mp_Reads(reads) {}
  bool Read(void* buffer, u32 size, u32* count) override {
    const u32 n = static_cast<u32>(std::min<size_t>(size, mp_Bytes->size() - mu32_Position));
    std::memcpy(buffer, mp_Bytes->data() + mu32_Position, n);
    mu32_Position += n;
    *count = n;
    mp_Reads->push_back(n);
    return n != 0;
  }
  bool Write(const void* buffer, u32 size, u32* count) override {
    mp_Bytes->append(static_cast<const char*>(buffer), size);
    *count = size;
    return true;
  }
  bool Remaining(u64* bytes) override {
    *bytes = mp_Bytes->size() - mu32_Position;
    return true;
  }
  bool Seek(i64) override { return false; }
  bool Tell(u64* position) override {
    *position = mu32_Position;
    return true;
  }
  u64 Size() override { return mp_Bytes->size(); }
  bool AtEnd() override { return mu32_Position == mp_Bytes->size(); }

 private:
  std::string* mp_Bytes;
  std::vector<u32>* mp_Reads;
  u32 mu32_Position = 0;
};

// A device over named byte strings that notes the names it is asked for.
class MemoryDevice : public Wisp::Device {
 public:
  MemoryDevice(const char* prefixes, u32 id, char separator, u32 capabilities = Wisp::kOpenRead | Wisp::kOpenWrite) {
    SetPrefixes(prefixes);
    SetId(id);
    SetSeparator(separator);
    SetCapabilities(capabilities);
  }
  Wisp::File* Open(const char* name, u32 mode) override {
    a_Names.push_back(name);
    std::string& bytes = m_Files[name];
    if ((mode & Wisp::kOpenCreate) != 0) bytes.clear();
    u32 caps = 0;
    if ((mode & Wisp::kOpenRead) != 0) caps |= Wisp::kFileReadable;
    if ((mode & (Wisp::kOpenWrite | Wisp::kOpenCreate)) != 0) caps |= Wisp::kFileWritable;
    return Wisp::NewObject<MemoryFile>(nullptr, "test file", this, &bytes, caps, &a_Reads);
  }
  void Close(Wisp::File* file) override { Wisp::DeleteObject(file); }

  std::map<std::string, std::string> m_Files;
  std::vector<std::string> a_Names;
  std::vector<u32> a_Reads;
};

class WispDeviceManager : public DefaultHeapTest {
 protected:
  void SetUp() override {
    DefaultHeapTest::SetUp();
    mp_Manager = Wisp::NewObject<Wisp::DeviceManager>(nullptr, "test manager");
    ASSERT_NE(mp_Manager, nullptr);
  }
  void TearDown() override { Wisp::DeleteObject(mp_Manager); }

  Wisp::DeviceManager* mp_Manager = nullptr;
};

TEST_F(WispDeviceManager, MixedSeparatorsReachTheDeviceInItsOwnForm) {
  MemoryDevice back("mem:\0", 1, '\\');
  MemoryDevice forward("fwd:\0", 2, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&back));
  ASSERT_TRUE(mp_Manager->RegisterDevice(&forward));
  Wisp::File* a = mp_Manager->Open("MEM:dir/sub\\name.txt", Wisp::kOpenWrite);
  Wisp::File* b = mp_Manager->Open("fwd:dir\\sub/name.txt", Wisp::kOpenWrite);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(back.a_Names, std::vector<std::string>{"dir\\sub\\name.txt"});
  EXPECT_EQ(forward.a_Names, std::vector<std::string>{"dir/sub/name.txt"});
  mp_Manager->Close(a);
  mp_Manager->Close(b);

  EXPECT_EQ(mp_Manager->Open("nodevice:x", Wisp::kOpenRead), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::DeviceNotFound);
}

TEST_F(WispDeviceManager, RegistrationConflictsAndDeviceChoice) {
  MemoryDevice first("mem:\0other:\0", 7, 0, 0x7);
  ASSERT_TRUE(mp_Manager->RegisterDevice(&first));
  const u32 changes = mp_Manager->GetChangeCounter();
  EXPECT_FALSE(mp_Manager->RegisterDevice(&first));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Conflict);
  EXPECT_EQ(mp_Manager->GetDeviceCount(), 1u);
  EXPECT_EQ(mp_Manager->GetChangeCounter(), changes);

  // Another id on the same prefix registers; the one with fewer capability
  // bits that still has the required ones is chosen.
  MemoryDevice narrow("mem:\0", 8, 0, 0x1);
  ASSERT_TRUE(mp_Manager->RegisterDevice(&narrow));
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x1), &narrow);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x2), &first);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x8), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);

  mp_Manager->UnregisterDevice(&narrow);
  EXPECT_EQ(mp_Manager->GetDeviceCount(), 1u);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x1), &first);
}

TEST_F(WispDeviceManager, AliasesResolveAndKeepPathsInsideTheirTarget) {
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  ASSERT_TRUE(mp_Manager->RegisterAlias("game:", "data:sub/"));
  ASSERT_TRUE(mp_Manager->RegisterAlias("data:", "mem:root/"));
  EXPECT_FALSE(mp_Manager->RegisterAlias("mem:", "mem:elsewhere/"));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Conflict);

  char out[256];
  ASSERT_TRUE(mp_Manager->ResolveAlias("GAME:a/./b/../c.txt", out, sizeof(out)));
  EXPECT_STREQ(out, "mem:root/sub/a/./b/../c.txt");
  for (const char* escape : {"game:../x", "game:a/../../x", "data:..\\..\\etc"}) {
    EXPECT_FALSE(mp_Manager->ResolveAlias(escape, out, sizeof(out))) << escape;
    EXPECT_EQ(Wisp::GetError(), Wisp::Error::AccessDenied) << escape;
    EXPECT_EQ(mp_Manager->Open(escape, Wisp::kOpenRead), nullptr) << escape;
  }
  EXPECT_TRUE(mem.a_Names.empty());
  EXPECT_FALSE(mp_Manager->ResolveAlias("game:a", out, 8));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Overflow);

  // Aliases naming each other stop at the depth limit.
  ASSERT_TRUE(mp_Manager->RegisterAlias("loop:", "loop:"));
  EXPECT_FALSE(mp_Manager->ResolveAlias("loop:x", out, sizeof(out)));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Overflow);
}

TEST_F(WispDeviceManager, CopyFileReadsInBlocks) {
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  mem.m_Files["src"] = data;
  ASSERT_TRUE(mp_Manager->CopyFile("mem:src", "mem:dst"));
  EXPECT_EQ(mem.a_Reads, (std::vector<u32>{4096, 4096, 1808}));
  EXPECT_EQ(mem.m_Files["dst"], data);

  EXPECT_FALSE(mp_Manager->CopyFile("nodevice:src", "mem:dst2"));
  EXPECT_EQ(mem.m_Files.count("dst2"), 0u);
}

TEST_F(WispDeviceManager, DiskFilesThroughTheManager) {
  zemtest::TempFolder folder("zem-wisp-files");
  Wisp::DiskDevice disk;  // registers itself under "disk:"
  EXPECT_EQ(mp_Manager->GetDeviceCount(), 1u);
  const std::string base = "disk:" + folder.Path();

  std::string data(10000, 'x');
  data[9999] = 'z';
  std::ofstream(folder.File("in.bin"), std::ios::binary) << data;
  ASSERT_TRUE(mp_Manager->CopyFile((base + "\\in.bin").c_str(), (base + "/out.bin").c_str()));
  std::ifstream in(folder.File("out.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);

  Wisp::File* f = mp_Manager->Open((base + "/in.bin").c_str(), Wisp::kOpenRead);
  ASSERT_NE(f, nullptr);
  char buffer[16];
  u32 got = 99;
  EXPECT_TRUE(Wisp::FileRead(f, buffer, 0, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(Wisp::FileRead(f, nullptr, 4, &got));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
  EXPECT_FALSE(Wisp::FileWrite(f, buffer, 4, &got));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
  ASSERT_TRUE(Wisp::FileSeek(f, 9996));
  u64 remaining = 0;
  ASSERT_TRUE(Wisp::FileRemaining(f, &remaining));
  EXPECT_EQ(remaining, 4u);
  EXPECT_TRUE(Wisp::FileRead(f, buffer, sizeof(buffer), &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buffer[3], 'z');
  EXPECT_TRUE(Wisp::FileAtEnd(f));
  EXPECT_FALSE(Wisp::FileRead(f, buffer, sizeof(buffer), &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(Wisp::FileSeek(f, 10));
  EXPECT_FALSE(Wisp::FileAtEnd(f));
  ASSERT_TRUE(Wisp::FileSeek(f, -1));
  EXPECT_TRUE(Wisp::FileAtEnd(f));
  EXPECT_EQ(Wisp::FileSize(f), 10000u);
  mp_Manager->Close(f);

  // Flags without read, write or create are refused; so is a missing file.
  EXPECT_EQ(mp_Manager->Open((base + "/in.bin").c_str(), Wisp::kOpenAppend), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
  EXPECT_EQ(mp_Manager->Open((base + "/missing").c_str(), Wisp::kOpenRead), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::FileNotFound);
}

}  // namespace
