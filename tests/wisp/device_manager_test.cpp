// The device manager (registration, aliases, device search, opens and whole-
// file copies) and the disk device's files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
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
  // Both pointers lead into the MemoryDevice that opened the file, so the device has to outlive
  // it.
  MemoryFile(Wisp::Device* device, std::string* bytes, u32 capabilities, std::vector<u32>* reads)
      : File(device, capabilities), mp_Bytes(bytes), mp_Reads(reads) {}
  bool Read(void* buffer, u32 size, u32* count) override {
    // The last read is cut to what is left: at position 8192 of 10000 bytes, a request for 4096
    // gives 1808.
    const u32 n = static_cast<u32>(std::min<size_t>(size, mp_Bytes->size() - mu32_Position));
    std::memcpy(buffer, mp_Bytes->data() + mu32_Position, n);
    mu32_Position += n;
    *count = n;
    // Noted after the cut, and for empty reads too, so a needless read at the end would show up in
    // the list.
    mp_Reads->push_back(n);
    // No bytes means false, which is how a reader notices the end.
    return n != 0;
  }
  bool Write(const void* buffer, u32 size, u32* count) override {
    // Appends whatever the read position is; starting afresh takes an open with kOpenCreate.
    mp_Bytes->append(static_cast<const char*>(buffer), size);
    *count = size;
    return true;
  }
  bool Remaining(u64* bytes) override {
    *bytes = mp_Bytes->size() - mu32_Position;
    return true;
  }
  // Refusing to seek makes this the unseekable file of the window test.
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
  // `prefixes` is a run of zero-terminated strings closed by an empty one. The literal's own
  // terminator supplies the last zero, so "mem:\0" is a complete list of one.
  MemoryDevice(const char* prefixes, u32 id, char separator, u32 capabilities = Wisp::kOpenRead | Wisp::kOpenWrite) {
    SetPrefixes(prefixes);
    SetId(id);
    SetSeparator(separator);
    SetCapabilities(capabilities);
  }
  Wisp::File* Open(const char* name, u32 mode) override {
    // The name as the device receives it, with the prefix gone and the separators converted.
    a_Names.push_back(name);
    // Creates the entry if it is missing, so an open here does not fail and leaves a trace in the
    // map. Map elements stay in place, so the pointer given to the file survives later opens.
    std::string& bytes = m_Files[name];
    // Plain kOpenWrite keeps the old bytes.
    if ((mode & Wisp::kOpenCreate) != 0) bytes.clear();
    // Open modes and file capabilities are separate sets of bits; creating a file implies that it
    // may be written.
    u32 caps = 0;
    if ((mode & Wisp::kOpenRead) != 0) caps |= Wisp::kFileReadable;
    if ((mode & (Wisp::kOpenWrite | Wisp::kOpenCreate)) != 0) caps |= Wisp::kFileWritable;
    return Wisp::NewObject<MemoryFile>(nullptr, "test file", this, &bytes, caps, &a_Reads);
  }
  void Close(Wisp::File* file) override { Wisp::DeleteObject(file); }

  // The bytes stay after a file is closed, so tests can prepare sources and inspect results.
  std::map<std::string, std::string> m_Files;
  std::vector<std::string> a_Names;
  std::vector<u32> a_Reads;
};

class WispDeviceManager : public DefaultHeapTest {
 protected:
  void SetUp() override {
    // The default heap must be in place before the manager is allocated.
    DefaultHeapTest::SetUp();
    mp_Manager = Wisp::NewObject<Wisp::DeviceManager>(nullptr, "test manager");
    ASSERT_NE(mp_Manager, nullptr);
  }
  // Runs after the test body, so devices local to a test are destroyed while the manager still
  // exists, and the manager goes before the heap.
  void TearDown() override { Wisp::DeleteObject(mp_Manager); }

  Wisp::DeviceManager* mp_Manager = nullptr;
};

TEST_F(WispDeviceManager, MixedSeparatorsReachTheDeviceInItsOwnForm) {
  MemoryDevice back("mem:\0", 1, '\\');
  MemoryDevice forward("fwd:\0", 2, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&back));
  ASSERT_TRUE(mp_Manager->RegisterDevice(&forward));
  // "MEM:" finds "mem:", as prefixes ignore case, and each separator in the name is turned into
  // the device's own.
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
  // A refused registration changes nothing, the change counter included.
  EXPECT_EQ(mp_Manager->GetChangeCounter(), changes);

  // Another id on the same prefix registers; the one with fewer capability
  // bits that still has the required ones is chosen.
  MemoryDevice narrow("mem:\0", 8, 0, 0x1);
  ASSERT_TRUE(mp_Manager->RegisterDevice(&narrow));
  // 0x1 is in both masks, and `narrow` has one bit against three of `first`. 0x2 is left to
  // `first` alone.
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x1), &narrow);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x2), &first);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x8), nullptr);
  // The prefix is known but no device has the bit, which is a different error from an unknown
  // prefix.
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);

  mp_Manager->UnregisterDevice(&narrow);
  EXPECT_EQ(mp_Manager->GetDeviceCount(), 1u);
  EXPECT_EQ(mp_Manager->FindDevice("mem:x", 0x1), &first);
}

TEST_F(WispDeviceManager, AliasesResolveAndKeepPathsInsideTheirTarget) {
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  // Its target "data:" is not defined yet: targets are looked up when a name is resolved, so the
  // order of registration is free.
  ASSERT_TRUE(mp_Manager->RegisterAlias("game:", "data:sub/"));
  ASSERT_TRUE(mp_Manager->RegisterAlias("data:", "mem:root/"));
  // A device's prefix cannot be taken over by an alias.
  EXPECT_FALSE(mp_Manager->RegisterAlias("mem:", "mem:elsewhere/"));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Conflict);

  char out[256];
  ASSERT_TRUE(mp_Manager->ResolveAlias("GAME:a/./b/../c.txt", out, sizeof(out)));
  // Two steps: "game:" becomes "data:sub/", then "data:" becomes "mem:root/". The dots are checked
  // but not folded: a/./b/../c.txt stays below its target and is passed on as written.
  EXPECT_STREQ(out, "mem:root/sub/a/./b/../c.txt");
  // Depth is counted along the path: "a/../../x" goes 1, 0, -1 and leaves the target. Backslashes
  // count as separators too.
  for (const char* escape : {"game:../x", "game:a/../../x", "data:..\\..\\etc"}) {
    EXPECT_FALSE(mp_Manager->ResolveAlias(escape, out, sizeof(out))) << escape;
    EXPECT_EQ(Wisp::GetError(), Wisp::Error::AccessDenied) << escape;
    EXPECT_EQ(mp_Manager->Open(escape, Wisp::kOpenRead), nullptr) << escape;
  }
  // The refusal comes before the device is asked for anything.
  EXPECT_TRUE(mem.a_Names.empty());
  // Eight bytes cannot hold the resolved name.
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
  // 4096 + 4096 + 1808 = 10000, with no empty read after the last block.
  EXPECT_EQ(mem.a_Reads, (std::vector<u32>{4096, 4096, 1808}));
  EXPECT_EQ(mem.m_Files["dst"], data);

  EXPECT_FALSE(mp_Manager->CopyFile("nodevice:src", "mem:dst2"));
  // The source is opened first. Opening the destination would have been enough to create this
  // entry.
  EXPECT_EQ(mem.m_Files.count("dst2"), 0u);
}

TEST_F(WispDeviceManager, DiskFilesThroughTheManager) {
  zemtest::TempFolder folder("zem-wisp-files");
  Wisp::DiskDevice disk;  // registers itself under "disk:"
  // The disk device was not handed the manager; it found the current one by itself.
  EXPECT_EQ(mp_Manager->GetDeviceCount(), 1u);
  const std::string base = "disk:" + folder.Path();

  std::string data(10000, 'x');
  // A different last byte shows whether the tail of the final short block arrives.
  data[9999] = 'z';
  std::ofstream(folder.File("in.bin"), std::ios::binary) << data;
  ASSERT_TRUE(mp_Manager->CopyFile((base + "\\in.bin").c_str(), (base + "/out.bin").c_str()));
  std::ifstream in(folder.File("out.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), data);

  Wisp::File* f = mp_Manager->Open((base + "/in.bin").c_str(), Wisp::kOpenRead);
  ASSERT_NE(f, nullptr);
  char buffer[16];
  // Starts at 99 so that the 0 below is known to have been written by the call.
  u32 got = 99;
  // Asking for nothing succeeds, unlike the read at the end of the file further down, which also
  // gives 0 bytes but returns false.
  EXPECT_TRUE(Wisp::FileRead(f, buffer, 0, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(Wisp::FileRead(f, nullptr, 4, &got));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
  // The file was opened for reading, so the write is refused.
  EXPECT_FALSE(Wisp::FileWrite(f, buffer, 4, &got));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
  ASSERT_TRUE(Wisp::FileSeek(f, 9996));
  u64 remaining = 0;
  ASSERT_TRUE(Wisp::FileRemaining(f, &remaining));
  // 10000 - 9996 leaves 4 bytes, and the 16-byte read that follows succeeds with just those.
  EXPECT_EQ(remaining, 4u);
  EXPECT_TRUE(Wisp::FileRead(f, buffer, sizeof(buffer), &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buffer[3], 'z');
  EXPECT_TRUE(Wisp::FileAtEnd(f));
  EXPECT_FALSE(Wisp::FileRead(f, buffer, sizeof(buffer), &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(Wisp::FileSeek(f, 10));
  EXPECT_FALSE(Wisp::FileAtEnd(f));
  // -1 moves to the end of the file.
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

// Notes every event with its argument.
struct EventLog {
  // Answers with a bit of its own per event, so a combined result shows who was called.
  static u32 Note(u32 event, void* argument, void* user) {
    static_cast<EventLog*>(user)->a_Events.emplace_back(event, argument);
    return 1u << event;
  }
  std::vector<std::pair<u32, void*>> a_Events;
};

struct ObjectListener : Wisp::DeviceListener {
  u32 OnDeviceEvent(u32 event, void* argument) override {
    // The argument's type depends on the event, so it may be cast only after this test.
    if (event == Wisp::kCustomEvent) values = static_cast<Wisp::DeviceEventValues*>(argument)->au32_Values[2];
    // Lies outside the bit EventLog returns for the custom event, so the two can be told apart.
    return 0x100;
  }
  u32 values = 0;
};

TEST_F(WispDeviceManager, ListenersHearRegistrationsOpensAndCloses) {
  EventLog log, other;
  // `other` goes in first and is then replaced by `log`; its list staying empty proves that the
  // second call did not add another entry.
  for (u32 event = 0; event < Wisp::kDeviceEventCount; ++event)
    ASSERT_TRUE(mp_Manager->AddListener(event, &EventLog::Note, &other));
  // The same callback again only takes the new user data.
  for (u32 event = 0; event < Wisp::kDeviceEventCount; ++event)
    ASSERT_TRUE(mp_Manager->AddListener(event, &EventLog::Note, &log));
  ObjectListener object;
  ASSERT_TRUE(mp_Manager->AddListener(Wisp::kCustomEvent, &object));
  // Events run from 0 to kDeviceEventCount - 1.
  EXPECT_FALSE(mp_Manager->AddListener(Wisp::kDeviceEventCount, &object));

  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  ASSERT_TRUE(mp_Manager->RegisterAlias("a:", "mem:x/"));
  Wisp::File* file = mp_Manager->Open("a:f", Wisp::kOpenWrite);
  ASSERT_NE(file, nullptr);
  mp_Manager->Close(file);
  mp_Manager->UnregisterAlias("a:");
  // The answers of all listeners are combined with OR.
  EXPECT_EQ(mp_Manager->NotifyCustom(1, 2, 3), (1u << Wisp::kCustomEvent) | 0x100u);
  EXPECT_EQ(object.values, 3u);
  mp_Manager->UnregisterDevice(&mem);

  std::vector<u32> events;
  for (const auto& e : log.a_Events) events.push_back(e.first);
  // In the order of the calls above: device registered, alias added, file opened, file closed,
  // alias removed, custom event, device unregistered.
  EXPECT_EQ(events, (std::vector<u32>{0, 2, 4, 5, 3, 6, 1}));
  EXPECT_EQ(log.a_Events[0].second, &mem);
  EXPECT_EQ(log.a_Events[2].second, file);
  // The file is gone by now; only its address is compared.
  EXPECT_EQ(log.a_Events[3].second, file);
  EXPECT_TRUE(other.a_Events.empty());

  mp_Manager->RemoveListener(Wisp::kDeviceRegistered, &EventLog::Note);
  mp_Manager->RemoveListener(Wisp::kCustomEvent, &object);
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  EXPECT_EQ(mp_Manager->NotifyCustom(0, 0, 9), 1u << Wisp::kCustomEvent);
  // Seven events from before and the custom one. Registering `mem` again went unheard because that
  // listener was removed.
  EXPECT_EQ(log.a_Events.size(), 8u);
  EXPECT_EQ(object.values, 3u);

  // A registered device tells its manager's listeners; a device that left
  // tells nobody.
  EXPECT_EQ(mem.GetOwner(), mp_Manager);
  int marker = 0;
  EXPECT_EQ(mem.RaiseEvent(Wisp::kObjectOpened, &marker), 1u << Wisp::kObjectOpened);
  EXPECT_EQ(log.a_Events.back(), std::make_pair(u32{Wisp::kObjectOpened}, static_cast<void*>(&marker)));
  mp_Manager->UnregisterDevice(&mem);
  const size_t heard = log.a_Events.size();
  EXPECT_EQ(mem.GetOwner(), nullptr);
  // Without an owner there is nobody to answer, so the combined result is 0.
  EXPECT_EQ(mem.RaiseEvent(Wisp::kObjectOpened, &marker), 0u);
  EXPECT_EQ(log.a_Events.size(), heard);
  // The kind-specific requests of the base device are unsupported.
  EXPECT_FALSE(mem.Control(1, nullptr));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
  EXPECT_FALSE(mem.Query(1, nullptr));
}

TEST_F(WispDeviceManager, FileHoldersOwnWhatTheyOpen) {
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  EventLog log;
  ASSERT_TRUE(mp_Manager->AddListener(Wisp::kObjectClosed, &EventLog::Note, &log));
  {
    Wisp::FileHolder holder(Wisp::kOpenWrite);
    // Without a mode of its own, Reopen uses the one given to the constructor.
    ASSERT_TRUE(holder.Reopen("mem:one"));
    Wisp::File* first = holder.Get();
    ASSERT_TRUE(holder.Reopen("mem:two", Wisp::kOpenRead));
    // Opening the second file closed the first.
    ASSERT_EQ(log.a_Events.size(), 1u);
    EXPECT_EQ(log.a_Events[0].second, first);
    EXPECT_EQ(holder.Get()->GetCapabilities(), Wisp::kFileReadable);

    // An attached file must allow every requested mode bit; it stays open.
    Wisp::File* other = mp_Manager->Open("mem:three", Wisp::kOpenWrite);
    EXPECT_FALSE(holder.Attach(other, Wisp::kOpenRead));
    EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
    ASSERT_TRUE(holder.Attach(other, Wisp::kOpenWrite));
    EXPECT_EQ(log.a_Events.size(), 2u);  // "two" closed
    holder.Close();
    // An attached file is merely let go: no further close event arrives, and the test, which
    // opened it, closes it below.
    EXPECT_EQ(log.a_Events.size(), 2u);
    mp_Manager->Close(other);
  }
  EXPECT_EQ(mem.a_Names, (std::vector<std::string>{"one", "two", "three"}));
}

class WispDevicePaths : public WispDeviceManager {
 protected:
  // A full device path into the temporary folder, used where no alias is wanted.
  std::string Disk(const std::string& relative) const { return "disk:" + m_Folder.File(relative); }
  zemtest::TempFolder m_Folder{"zem-wisp-paths"};
};

TEST_F(WispDevicePaths, PathRequestsGoThroughTheCachedDevice) {
  Wisp::DiskDevice disk;
  ASSERT_TRUE(mp_Manager->RegisterAlias("data:", ("disk:" + m_Folder.Path() + "/").c_str()));
  Wisp::PathCache file("data:f.txt");
  EXPECT_FALSE(mp_Manager->Exists(file));
  // Refresh finds the device and the real path behind the alias and stores both in the cache.
  ASSERT_TRUE(mp_Manager->Refresh(file));
  EXPECT_EQ(file.p_Device, &disk);
  EXPECT_STREQ(Wisp::WispBasicString(file.o_Path.GetResolvedText()).CStr(), m_Folder.File("f.txt").c_str());

  ASSERT_TRUE(mp_Manager->CreateFile(file));
  EXPECT_FALSE(mp_Manager->CreateFile(file));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AlreadyExist);
  EXPECT_TRUE(mp_Manager->IsFile(file));
  EXPECT_FALSE(mp_Manager->IsDirectory(file));
  u32 flags = 0;
  ASSERT_TRUE(mp_Manager->GetAttributes(file, &flags));
  EXPECT_EQ(flags, 0xFFu);
  ASSERT_TRUE(mp_Manager->SetAttributes(file, 0x80));
  ASSERT_TRUE(mp_Manager->GetAttributes(file, &flags));
  // The value set and the value read back need not match: 0x80 reads as 0x2D, while 0xFF comes
  // back whole.
  EXPECT_EQ(flags, 0x2Du);
  ASSERT_TRUE(mp_Manager->SetAttributes(file, 0xFF));
  ASSERT_TRUE(mp_Manager->GetAttributes(file, &flags));
  EXPECT_EQ(flags, 0xFFu);

  // Times: set back an hour, then touched to now.
  const std::string real = m_Folder.File("f.txt");
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(real, old);
  const u32 now = static_cast<u32>(std::time(nullptr));
  // The file was set back 3600 seconds; 3500 leaves some slack for rounding and a slow run.
  EXPECT_LE(mp_Manager->GetModificationTime(file), now - 3500);
  ASSERT_TRUE(mp_Manager->Touch(file));
  EXPECT_GE(mp_Manager->GetModificationTime(file), now - 5);
  EXPECT_GE(mp_Manager->GetAccessTime(file), now - 5);
  EXPECT_NE(mp_Manager->GetCreationTime(file), Wisp::kNoTime);

  Wisp::PathCache missing("data:nothing");
  EXPECT_EQ(mp_Manager->GetModificationTime(missing), Wisp::kNoTime);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
  ASSERT_TRUE(mp_Manager->Touch(missing));  // made as a file
  EXPECT_TRUE(mp_Manager->IsFile(missing));

  Wisp::PathCache folder("data:sub");
  ASSERT_TRUE(mp_Manager->CreateDirectory(folder));
  EXPECT_FALSE(mp_Manager->CreateDirectory(folder));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AlreadyExist);
  EXPECT_FALSE(mp_Manager->Touch(folder));
  // Files and folders are not interchangeable: a folder does not open as a file, nor a file as a
  // folder.
  EXPECT_EQ(mp_Manager->OpenPath(folder, Wisp::kOpenRead), nullptr);
  EXPECT_EQ(mp_Manager->OpenDirectory(file, nullptr), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
  Wisp::File* opened = mp_Manager->OpenPath(file, Wisp::kOpenRead);
  ASSERT_NE(opened, nullptr);
  mp_Manager->Close(opened);

  // A change of the aliases resolves the cache again.
  mp_Manager->UnregisterAlias("data:");
  // The file is still on the disk. It is the name that no longer leads to a device, although the
  // cache had resolved it before.
  EXPECT_FALSE(mp_Manager->Exists(file));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::DeviceNotFound);
  // A device without path requests answers Unsupported.
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  Wisp::PathCache plain("mem:x");
  EXPECT_FALSE(mp_Manager->Exists(plain));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
}

TEST_F(WispDevicePaths, DestinationNamesAndTreeCopies) {
  Wisp::DiskDevice disk;
  struct Case {
    const char* source;
    const char* destination;
    const char* expected;
  } cases[] = {
      {"mem:a/b/c.txt", "mem:x", "mem:x/c.txt"},
      {"mem:a\\b\\c.txt", "mem:x/", "mem:x/c.txt"},
      {"mem:c.txt", "mem:y\\", "mem:y/c.txt"},  // a path drops its trailing separator
  };
  MemoryDevice mem("mem:\0", 1, 0);
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  for (const Case& c : cases) {
    Wisp::PathCache from(c.source), to(c.destination);
    // Adds the last part of the source's name to `to`, which is changed in place.
    mp_Manager->DestinationName(from, to);
    EXPECT_STREQ(Wisp::WispBasicString(to.o_Path.GetPathText()).CStr(), c.expected) << c.source;
  }
  // A folder's trailing separator is passed over.
  std::filesystem::create_directories(m_Folder.File("src/sub/deeper"));
  // With the trailing separator the last part would be empty; the expected name is still "src".
  Wisp::PathCache from((Disk("src") + "/").c_str()), to(Disk("dst").c_str());
  mp_Manager->DestinationName(from, to);
  EXPECT_STREQ(Wisp::WispBasicString(to.o_Path.GetPathText()).CStr(), (Disk("dst") + "/src").c_str());

  // Longer than one 4096-byte copy block.
  m_Folder.Write("src/a.txt", std::string(5000, 'a'));
  m_Folder.Write("src/sub/b.txt", "beta");
  m_Folder.Write("src/sub/deeper/c.txt", "gamma");
  Wisp::PathCache source(Disk("src").c_str()), destination(Disk("copy").c_str());
  // The contents go straight into "copy", which is created on the way; no "src" level is added.
  ASSERT_TRUE(mp_Manager->CopyTree(source, destination));
  // A file that cannot be opened reads as an empty string, so a missing copy fails the comparison.
  auto read = [&](const char* relative) {
    std::ifstream in(m_Folder.File(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("copy/a.txt"), std::string(5000, 'a'));
  EXPECT_EQ(read("copy/sub/b.txt"), "beta");
  EXPECT_EQ(read("copy/sub/deeper/c.txt"), "gamma");
}

TEST_F(WispDevicePaths, CopyAndMoveBetweenPaths) {
  Wisp::DiskDevice disk;
  std::filesystem::create_directories(m_Folder.File("src"));
  std::filesystem::create_directories(m_Folder.File("dst"));
  m_Folder.Write("src/a.txt", "alpha");
  m_Folder.Write("file.txt", "text");
  // A folder onto an existing folder goes inside it.
  ASSERT_TRUE(Wisp::CopyPath(Disk("src").c_str(), Disk("dst").c_str()));
  EXPECT_TRUE(std::filesystem::exists(m_Folder.File("dst/src/a.txt")));
  // The target does not exist, so the move acts as a rename.
  ASSERT_TRUE(Wisp::MovePath(Disk("file.txt").c_str(), Disk("moved.txt").c_str()));
  EXPECT_FALSE(std::filesystem::exists(m_Folder.File("file.txt")));
  EXPECT_TRUE(std::filesystem::exists(m_Folder.File("moved.txt")));

  EXPECT_FALSE(Wisp::CopyPath(Disk("missing").c_str(), Disk("x").c_str()));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
  // A folder cannot replace an existing file.
  EXPECT_FALSE(Wisp::MovePath(Disk("src").c_str(), Disk("moved.txt").c_str()));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
  EXPECT_FALSE(Wisp::CopyPath("nodevice:a", Disk("x").c_str()));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::DeviceNotFound);
}

TEST_F(WispDevicePaths, CopyAndMoveAcrossDevices) {
  Wisp::DiskDevice disk;
  // A second disk device has the first one's id, so "disk:" refuses it; a
  // name of its own registers it under that prefix.
  Wisp::DiskDevice other;
  EXPECT_EQ(other.GetOwner(), nullptr);
  // The part before "=" becomes the prefix, the part after it the device's value.
  ASSERT_TRUE(other.SetName("other:=second"));
  ASSERT_TRUE(mp_Manager->RegisterDevice(&other));
  EXPECT_EQ(other.GetOwner(), mp_Manager);
  EXPECT_STREQ(other.GetPrefix(0), "other:");
  // The new name replaces the earlier prefix instead of joining it.
  EXPECT_EQ(other.GetPrefixCount(), 1u);
  EXPECT_STREQ(other.GetValue(), "second");
  // Both devices reach the same folder, so what goes through one can be checked on the disk
  // directly.
  const std::string elsewhere = "other:" + m_Folder.Path() + "/";
  EXPECT_EQ(mp_Manager->FindDevice((elsewhere + "x").c_str()), &other);

  std::filesystem::create_directories(m_Folder.File("tree/sub"));
  m_Folder.Write("tree/a.txt", std::string(10000, 'a'));
  m_Folder.Write("tree/sub/b.txt", "beta");
  m_Folder.Write("single.txt", "one");
  ASSERT_TRUE(Wisp::CopyPath(Disk("tree").c_str(), (elsewhere + "copy").c_str()));
  EXPECT_EQ(std::filesystem::file_size(m_Folder.File("copy/a.txt")), 10000u);
  EXPECT_EQ(std::filesystem::file_size(m_Folder.File("copy/sub/b.txt")), 4u);
  EXPECT_TRUE(std::filesystem::exists(m_Folder.File("tree/a.txt")));
  ASSERT_TRUE(Wisp::MovePath(Disk("single.txt").c_str(), (elsewhere + "moved.txt").c_str()));
  // A move between devices also has to remove its source, whereas the copy above left the tree in
  // place.
  EXPECT_FALSE(std::filesystem::exists(m_Folder.File("single.txt")));
  EXPECT_EQ(std::filesystem::file_size(m_Folder.File("moved.txt")), 3u);

  // Renamed again, the old prefix no longer finds it; a name nobody else
  // holds but the first device's conflicts and leaves it unregistered.
  ASSERT_TRUE(other.SetName("third:"));
  // A name without "=" clears the old value.
  EXPECT_STREQ(other.GetValue(), "");
  EXPECT_EQ(mp_Manager->FindDevice("other:x"), nullptr);
  EXPECT_EQ(mp_Manager->FindDevice("third:x"), &other);
  EXPECT_FALSE(other.SetName("disk:=again"));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Conflict);
  // The failed rename has already given up the old prefix, so the device cannot be found under
  // either name.
  EXPECT_EQ(mp_Manager->FindDevice("third:x"), nullptr);
  EXPECT_FALSE(other.SetName(std::string(300, 'n').c_str()));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
}

TEST_F(WispDevicePaths, StreamsAndOpenModeCreateWhatTheyWrite) {
  Wisp::DiskDevice disk;
  EventLog log;
  ASSERT_TRUE(mp_Manager->AddListener(Wisp::kObjectClosed, &EventLog::Note, &log));
  Wisp::FileHolder stream;
  // A null name succeeds and leaves the holder empty.
  EXPECT_TRUE(stream.OpenStream(nullptr, Wisp::kOpenRead));
  EXPECT_EQ(stream.Get(), nullptr);
  // A missing file opened for writing is created.
  ASSERT_TRUE(stream.OpenStream(Disk("s.txt").c_str(), Wisp::kOpenWrite));
  u32 count = 0;
  ASSERT_TRUE(Wisp::FileWrite(stream.Get(), "abc", 3, &count));
  Wisp::File* written = stream.Get();
  // Opening the next one releases the held file first.
  ASSERT_TRUE(stream.OpenStream(Disk("s.txt").c_str(), Wisp::kOpenRead));
  ASSERT_EQ(log.a_Events.size(), 1u);
  EXPECT_EQ(log.a_Events[0].second, written);
  char text[4] = {};
  ASSERT_TRUE(Wisp::FileRead(stream.Get(), text, 3, &count));
  EXPECT_STREQ(text, "abc");
  EXPECT_FALSE(stream.OpenStream(Disk("missing.txt").c_str(), Wisp::kOpenRead));
  EXPECT_EQ(stream.Get(), nullptr);
  // The failed open released the held file all the same, which is the second close event.
  EXPECT_EQ(log.a_Events.size(), 2u);

  // OpenMode always writes and creates.
  Wisp::File* made = Wisp::OpenMode(Disk("made.txt").c_str(), 0);
  ASSERT_NE(made, nullptr);
  // Mode 0 was passed, and the file is writable nevertheless.
  EXPECT_EQ(made->GetCapabilities() & Wisp::kFileWritable, Wisp::kFileWritable);
  mp_Manager->Close(made);
  EXPECT_TRUE(std::filesystem::exists(m_Folder.File("made.txt")));
  EXPECT_EQ(Wisp::OpenMode(nullptr, Wisp::kOpenRead), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::BadParameter);
}

TEST_F(WispDevicePaths, StandardAliasesNameTheConfiguredFolders) {
  Wisp::DiskDevice disk;
  Wisp::DeviceManager::SetStandardFolders(m_Folder.Path().c_str(), nullptr, nullptr);
  mp_Manager->DefineStandardAliases();
  // The folders are shared by all managers, so they are reset for later tests. The aliases just
  // defined keep the folder they were made with.
  Wisp::DeviceManager::SetStandardFolders(nullptr, nullptr, nullptr);
  char out[256];
  ASSERT_TRUE(mp_Manager->ResolveAlias("game:f.txt", out, sizeof(out)));
  EXPECT_EQ(std::string(out), "disk:" + m_Folder.Path() + "\\f.txt");
  ASSERT_TRUE(mp_Manager->ResolveAlias("dvd:f.txt", out, sizeof(out)));
  // "dvd:" was given no folder and falls back to the current directory.
  EXPECT_EQ(std::string(out), "disk:" + std::filesystem::current_path().string() + "\\f.txt");
  // Standard aliases confine paths just as registered ones do.
  EXPECT_FALSE(mp_Manager->ResolveAlias("game:../f.txt", out, sizeof(out)));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AccessDenied);
  m_Folder.Write("f.txt", "hello");
  Wisp::File* f = mp_Manager->Open("game:f.txt", Wisp::kOpenRead);
  ASSERT_NE(f, nullptr);
  mp_Manager->Close(f);
  mp_Manager->RemoveStandardAliases();
  EXPECT_EQ(mp_Manager->Open("game:f.txt", Wisp::kOpenRead), nullptr);
}

TEST_F(WispDevicePaths, WindowsReadAndTellInsideTheirRange) {
  Wisp::DiskDevice disk;
  m_Folder.Write("w.bin", "0123456789");
  Wisp::File* inner = mp_Manager->Open(Disk("w.bin").c_str(), Wisp::kOpenRead);
  ASSERT_NE(inner, nullptr);
  // Covers 4 bytes from offset 3, that is bytes 3 to 6.
  Wisp::FileWindow window(inner, 3, 4);
  char buffer[16] = {};
  u32 got = 0;
  ASSERT_TRUE(Wisp::FileRead(&window, buffer, sizeof(buffer), &got));
  EXPECT_EQ(std::string(buffer, got), "3456");
  u64 at = 0;
  ASSERT_TRUE(Wisp::FileTell(&window, &at));
  // Positions count from the start of the window: 4 here is 7 in the file itself.
  EXPECT_EQ(at, 4u);
  EXPECT_TRUE(Wisp::FileAtEnd(&window));
  EXPECT_FALSE(Wisp::FileRead(&window, buffer, sizeof(buffer), &got));
  ASSERT_TRUE(Wisp::FileSeek(&window, 1));
  ASSERT_TRUE(Wisp::FileTell(&window, &at));
  EXPECT_EQ(at, 1u);
  // Position 5 lies beyond the window's length of 4, even though the file has more bytes.
  EXPECT_FALSE(Wisp::FileSeek(&window, 5));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::OutOfRange);
  // The window does not own the file, so the test closes it.
  mp_Manager->Close(inner);

  // Over a file that cannot seek: Unsupported; without a file: 0.
  MemoryDevice mem("mem:\0", 1, '/');
  ASSERT_TRUE(mp_Manager->RegisterDevice(&mem));
  Wisp::File* plain = mp_Manager->Open("mem:p", Wisp::kOpenRead | Wisp::kOpenWrite);
  Wisp::FileWindow unseekable(plain, 0, 10);
  EXPECT_FALSE(unseekable.Tell(&at));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unsupported);
  mp_Manager->Close(plain);
  Wisp::FileWindow empty(nullptr, 0, 10);
  // A value other than 0, to show that Tell writes the result.
  at = 7;
  EXPECT_TRUE(empty.Tell(&at));
  EXPECT_EQ(at, 0u);
}

}  // namespace
