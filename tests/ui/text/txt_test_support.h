// The text tests' fixture: the loader fixture with a fake sound library whose
// files count their loads, releases and data loads, the language state and
// the text module's buffers restored after each test, and helpers that write
// text entries with the text writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "texts/text_writers.h"
#include "ui/text/txt_text.h"
#include "world/world_load_support.h"

namespace txttest {

// A voice the fake sound library "loads": its key and file kind.
struct FakeSound {
  u32 u32_Key;
  u32 u32_Kind;
  u32 u32_DataLoads = 0;
};

struct FakeSoundLibrary {
  std::vector<std::unique_ptr<FakeSound>> files;
  u32 u32_Loads = 0;
  u32 u32_Releases = 0;
  u32 u32_DataLoads = 0;
};

inline FakeSoundLibrary& Sounds() {
  static FakeSoundLibrary library;
  return library;
}

inline void* p_FakeLoadSound(LOA_tt_Ref* ref) {
  Sounds().files.push_back(std::make_unique<FakeSound>(FakeSound{ref->h_Key, ref->u32_Param}));
  ++Sounds().u32_Loads;
  return Sounds().files.back().get();
}
inline void FakeReleaseSound(void* file) {
  // The loader's reference goes with the release, as the sound library's does.
  if (LOA_b_DeleteAddress(file) != 0) ++Sounds().u32_Releases;
}
inline void FakeLoadSoundData(void* file) {
  ++static_cast<FakeSound*>(file)->u32_DataLoads;
  ++Sounds().u32_DataLoads;
}

// Values of the writers, built field by field.
inline txttool::TextLineValues Line(u32 id, u32 offset, u32 sound = txttool::kNone, f32 delay = 0.0f, u32 kind = 2) {
  txttool::TextLineValues line;
  line.id = id;
  line.offset = offset;
  line.soundKey = sound;
  line.delay = delay;
  line.soundKind = kind;
  return line;
}
inline txttool::TxtRecordValues Modifier(std::vector<uint32_t> groups, std::vector<uint32_t> descriptors = {}) {
  txttool::TxtRecordValues v;
  v.groups = std::move(groups);
  v.descriptors = std::move(descriptors);
  return v;
}

// A key as the module's reports write it ("$k%x").
inline std::string Hex(u32 value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

class TextTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    Sounds() = FakeSoundLibrary{};
    mt_SavedSounds = TXT::mst_SoundOps;
    TXT::mst_SoundOps = {&p_FakeLoadSound, &FakeReleaseSound, &FakeLoadSoundData};
    mu32_SavedCurrent = TXT::mu32_CurrentLang;
    mu32_SavedNext = TXT::mu32_NextCurrentLang;
  }
  void TearDown() override {
    TXT::mst_SoundOps = mt_SavedSounds;
    TXT::mu32_CurrentLang = mu32_SavedCurrent;
    TXT::mu32_NextCurrentLang = mu32_SavedNext;
    const u32 open = TXT::b_IsModuleOpen();
    TXT::CloseModule();
    if (open) TXT::OpenModule();
    LoadTest::TearDown();
  }

 public:
  // Entries of the text kinds.
  static bfw::Entry Group(u32 key, const txttool::TextGroupValues& v) {
    return wtool::MakeEntry("g" + std::to_string(key) + ".txg", key, txttool::TextGroupWriter::Bytes(v),
                            txttool::TextGroupWriter::Refs(v));
  }
  static bfw::Entry List(u32 key, const txttool::TextListValues& v) {
    return wtool::MakeEntry("l" + std::to_string(key) + ".txl", key, txttool::TextListWriter::Bytes(v));
  }
  static bfw::Entry Dialogue(u32 key, const txttool::DialogueValues& v) {
    return wtool::MakeEntry("d" + std::to_string(key) + ".txd", key, txttool::DialogueWriter::Bytes(v));
  }
  static bfw::Entry Record(u32 key, const txttool::TxtRecordValues& v) {
    return wtool::MakeEntry("t" + std::to_string(key) + ".txt", key, txttool::TxtRecordWriter::Bytes(v),
                            txttool::TxtRecordWriter::Refs(v));
  }

 protected:
  // 1 when a report holds every one of the texts.
  static bool Reported(const std::vector<std::string>& parts) {
    for (const std::string& r : worldtest::Reports()) {
      bool all = true;
      for (const std::string& p : parts) all = all && r.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }

  TXT_tt_SoundOps mt_SavedSounds{};
  u32 mu32_SavedCurrent = 1;
  u32 mu32_SavedNext = 1;
};

}  // namespace txttest
