// The replay recorder: pad 0 recorded, saved, loaded and played back frame
// by frame; damaged recordings; names kept inside the record folder; the
// session list; modes, resume and the event comparison.
//
// Frame times step by 1/8 s from powers of two, so that event times and
// playback times are exact.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "common/temp_folder.h"
#include "engine/replay/vid_replay_system.h"
#include "input/io_joystick.h"
#include "records/replay_writer.h"
#include "records/slot_file_writer.h"

namespace {

// Drives the replay recorder against a temporary record folder, with the global TIM_gf_Time as its
// clock and pad slot 0 as both source and target. While recording, Update copies the pad into the
// session; while playing, the same call writes an event back into the pad, so the tests set the
// clock, call Update and look at the pad or the session. Recordings on disk come from SaveSession
// or from the rec writers, which let a test build damaged ones. The clock, pad, record path and
// recorder instance outlive a single test, so the fixture resets them.
constexpr f32 kStep = 0.125f;

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    VID_ReplaySystem::SetRecordPath(m_Folder.Path().c_str());
    m_Records = m_Folder.File("Records");
    std::filesystem::create_directories(m_Records);
    m_Pad = IO_pst_JoystickSlotGet(0);
    ASSERT_NE(m_Pad, nullptr);
    ClearPad();
    r = VID_ReplaySystem::Get();
    ASSERT_NE(r, nullptr);
  }
  // The instance goes first, while the record path still points at this test's folder; the clock
  // and pad are globals that the next test would otherwise inherit.
  void TearDown() override {
    VID_ReplaySystem::DestroyInstance();
    VID_ReplaySystem::SetRecordPath(nullptr);
    TIM_gf_Time = 0;
    ClearPad();
  }
  // Leaves the three sample arrays as they are. With u32_SampleCount at 0 their contents do not
  // count, but old values stay readable there.
  void ClearPad() {
    m_Pad->st_Pad.u32_ButtonsNow = 0;
    for (auto& v : m_Pad->ast_Stick) v = {};
    for (auto& v : m_Pad->ast_Accel) v = {};
    m_Pad->st_Pointer = {};
    m_Pad->u32_SampleCount = 0;
  }
  // A pad state that differs from frame to frame; every third frame has two
  // tracked points.
  void SetPad(u32 frame) {
    // The frame number goes into nearly every field, so playback that is one frame off shows up.
    // Frame 4, for example, gives buttons 29, stick x of 0.04, 1.04 and 2.04, and no samples;
    // frame 3 gives two samples. Buttons are never 0, which keeps frame 0 distinct from a cleared
    // pad.
    const f32 f = static_cast<f32>(frame);
    m_Pad->st_Pad.u32_ButtonsNow = frame * 7 + 1;
    for (u32 i = 0; i < 3; ++i) m_Pad->ast_Stick[i] = {f * 0.01f + i, -f, 0.5f};
    for (u32 i = 0; i < 2; ++i) m_Pad->ast_Accel[i] = {f * 0.2f, static_cast<f32>(i), -0.25f};
    m_Pad->st_Pointer = {f, f * 2, f * 3};
    m_Pad->u32_SampleCount = frame % 3 == 0 ? 2 : 0;
    if (m_Pad->u32_SampleCount != 0) {
      m_Pad->ast_StickSample[1][5] = {f, 1, 2};
      m_Pad->ast_AccelSample[1][15] = {3, f, 4};
      m_Pad->ast_PointerSample[15] = {5, 6, f};
    }
  }
  // What the recorder keeps of the pad.
  VID_ReplaySessionEvent PadEvent() const {
    // The names cross over: the pad's ast_Stick is kept as ast_Motion and its ast_Accel as
    // ast_Stick. Time and points stay zero here, as CompareSessionEvent does not look at them.
    VID_ReplaySessionEvent e{};
    e.u32_Buttons = m_Pad->st_Pad.u32_ButtonsNow;
    for (u32 i = 0; i < 3; ++i) e.ast_Motion[i] = m_Pad->ast_Stick[i];
    for (u32 i = 0; i < 2; ++i) e.ast_Stick[i] = m_Pad->ast_Accel[i];
    e.st_Pointer = m_Pad->st_Pointer;
    e.i32_PointCount = static_cast<i32>(m_Pad->u32_SampleCount);
    return e;
  }
  // The event plus one entry from each sample array, the same entries SetPad fills, so that points
  // can be checked apart from CompareSessionEvent.
  struct PadFrame {
    VID_ReplaySessionEvent event;
    MTH_tt_Vector3 stickSample, accelSample, pointerSample;
  };
  PadFrame Frame() const {
    return {PadEvent(), m_Pad->ast_StickSample[1][5], m_Pad->ast_AccelSample[1][15], m_Pad->ast_PointerSample[15]};
  }
  static bool Same(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

  // Records `frames` frames from `start` (a new session made by the reset).
  std::vector<PadFrame> Record(u32 frames, f32 start) {
    // The mode has to be set before the reset: it is the reset in recording mode that makes the
    // session, and without a session Update records nothing.
    r->StartRecordSession();
    r->Reset();
    std::vector<PadFrame> recorded;
    for (u32 i = 0; i < frames; ++i) {
      TIM_gf_Time = start + static_cast<f32>(i) * kStep;
      SetPad(i);
      r->Update();
      // On frames without samples the three sample values are left over from an earlier frame, so
      // they mean something only where the point count is above 0.
      recorded.push_back(Frame());
    }
    r->StopRecordSession();
    return recorded;
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    ASSERT_TRUE(rec::WriteBytes(m_Records + "/" + name, bytes));
  }
  static rec::ReplayFile ThreeEvents() {
    rec::ReplayFile f;
    f.name = "three";
    f.universeFlag = 1;
    f.worldKey = 0x3D000011;
    for (u32 i = 0; i < 3; ++i) {
      rec::ReplayEvent e;
      e.time = static_cast<float>(i) * 0.5f;
      e.buttons = i + 1;
      e.pointCount = i == 1 ? 2 : 0;
      // Each event is given points, but only the middle one has a count above 0, and only that one
      // takes up room for them in the file: 84, 1236 and 84 bytes.
      e.points.assign(rec::kReplayPointFloats, static_cast<float>(i));
      f.events.push_back(e);
    }
    return f;
  }

  zemtest::TempFolder m_Folder;
  std::string m_Records;
  IO_tt_PadSlot* m_Pad = nullptr;
  VID_ReplaySystem* r = nullptr;
};

TEST_F(Replay, RecordSaveLoadPlaybackReproducesPad0FrameByFrame) {
  const std::vector<PadFrame> recorded = Record(30, 64.0f);
  ASSERT_EQ(r->GetReplaySession()->u32_GetEventCount(), 30u);
  // Copied into a string because the session is gone once the instance is destroyed below.
  const std::string fileName = r->GetReplaySession()->maz_FileName;
  // "MM_DD_YY-HH_MM_SS"
  const std::string shape = "00_00_00-00_00_00";
  ASSERT_EQ(fileName.size(), shape.size());
  // A '0' in the shape stands for any digit; the other characters must match exactly.
  for (size_t i = 0; i < shape.size(); ++i)
    EXPECT_TRUE(shape[i] == '0' ? fileName[i] >= '0' && fileName[i] <= '9' : fileName[i] == shape[i]) << fileName;
  ASSERT_EQ(r->SaveSession("first run"), 1u);
  const std::string path = m_Records + "/" + fileName + ".rec";
  ASSERT_TRUE(std::filesystem::exists(path));
  // 10 frames with two points (1236 bytes), 20 without (84).
  EXPECT_EQ(std::filesystem::file_size(path), 80u + 10 * 1236 + 20 * 84);

  // A new instance has to get its events from the file, and the cleared pad shows that playback
  // wrote the values.
  VID_ReplaySystem::DestroyInstance();
  ClearPad();
  r = VID_ReplaySystem::Get();
  // Initialize with a file name both loads the recording and enters playing mode, so no
  // StartPlaySession is needed.
  r->Initialize(0, (fileName + ".rec").c_str());
  ASSERT_EQ(r->GetReplaySessionType(), VID_kReplayPlaying);
  char name[VID_kReplaySessionNameSize];
  r->GetReplaySessionName(name);
  EXPECT_STREQ(name, "first run");
  r->Reset();
  // Playback at t writes the first event later than t: the next frame's.
  for (u32 k = 0; k + 1 < recorded.size(); ++k) {
    // Playback starts at another clock value than the recording's 64, so only times relative to
    // the first Update can match. At k = 2 the time is 0.25 and the event at 0.375, frame 3, is
    // due.
    TIM_gf_Time = 128.0f + static_cast<f32>(k) * kStep;
    r->Update();
    const PadFrame now = Frame();
    const PadFrame& want = recorded[k + 1];
    ASSERT_TRUE(VID_ReplaySystem::CompareSessionEvent(now.event, want.event)) << k;
    EXPECT_EQ(now.event.i32_PointCount, want.event.i32_PointCount) << k;
    EXPECT_EQ(now.event.ast_Motion[2].x, want.event.ast_Motion[2].x) << k;
    if (want.event.i32_PointCount > 0) {
      EXPECT_TRUE(Same(now.stickSample, want.stickSample)) << k;
      EXPECT_TRUE(Same(now.accelSample, want.accelSample)) << k;
      EXPECT_TRUE(Same(now.pointerSample, want.pointerSample)) << k;
    }
  }
  // Past the last event the playback ends.
  TIM_gf_Time = 128.0f + 29 * kStep;
  // The time is now 3.625, exactly that of event 29, and no event is later.
  r->Update();
  EXPECT_EQ(r->GetReplaySessionType(), VID_kReplayNone);
}

TEST_F(Replay, AutoSaveEveryTenSeconds) {
  r->StartRecordSession();
  r->Reset();
  const std::string path = m_Records + "/" + r->GetReplaySession()->maz_FileName + ".rec";
  auto fileEvents = [&] {
    std::ifstream f(path, std::ios::binary);
    if (!f) return -1;
    f.seekg(76);
    // The event count is the last field of the 80-byte header, at offset 76. A missing file gives
    // -1, which differs from a file with no events.
    u32 n = 0;
    f.read(reinterpret_cast<char*>(&n), 4);
    return static_cast<int>(n);
  };
  // The first recorded frame of the process, or one more than 10 s after
  // it, sets the last save: 4096 either way.
  TIM_gf_Time = 4096.0f;
  r->Update();
  // Removes what the first Update may have saved, so a file found later must come from a later
  // save.
  std::filesystem::remove(path);
  TIM_gf_Time = 4100.0f;
  r->Update();
  EXPECT_EQ(fileEvents(), -1);
  TIM_gf_Time = 4106.5f;  // 10.5 s after the save
  r->Update();
  // The save includes the frame recorded by the same Update: events at 0, 4 and 10.5 s.
  EXPECT_EQ(fileEvents(), 3);
}

TEST_F(Replay, DamagedRecordingsAreRefusedWhole) {
  const std::vector<uint8_t> good = rec::ReplayBytes(ThreeEvents());
  ASSERT_EQ(good.size(), 80u + 84 + 1236 + 84);
  WriteFile("good.rec", good);
  ASSERT_EQ(r->LoadSession("good.rec"), 1u);
  VID_ReplaySession* loaded = r->GetReplaySession();
  ASSERT_EQ(loaded->u32_GetEventCount(), 3u);
  EXPECT_EQ(loaded->mu32_WorldKey, 0x3D000011u);
  EXPECT_EQ(loaded->pst_GetEvent(1)->apst_Points[2][15].z, 1.0f);
  EXPECT_EQ(loaded->pst_GetEvent(2)->f_Time, 1.0f);

  rec::ReplayFile huge = ThreeEvents();
  // At 84 bytes an event, this count wraps to -84 in signed 32-bit arithmetic, which would pass a
  // plain upper limit on the size.
  huge.countOverride = 0x7FFFFFFF;
  rec::ReplayFile four = ThreeEvents();
  four.countOverride = 4;
  rec::ReplayFile version = ThreeEvents();
  version.version = 2;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The good file has 1484 bytes, with the middle event at 164 to 1400. The first cut ends at 664,
  // 416 bytes into its 1152 bytes of points; the second ends at 1474, inside the last event.
  const Case cases[] = {
      {"count far past the file", rec::ReplayBytes(huge)},
      {"one event more than the file holds", rec::ReplayBytes(four)},
      {"cut inside the point blocks", std::vector<uint8_t>(good.begin(), good.begin() + 80 + 84 + 500)},
      {"cut inside an event", std::vector<uint8_t>(good.begin(), good.end() - 10)},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 70)},
      {"empty", {}},
      {"another version", rec::ReplayBytes(version)},
  };
  for (const Case& c : cases) {
    WriteFile("bad.rec", c.bytes);
    EXPECT_EQ(r->LoadSession("bad.rec"), 0u) << c.name;
    // A refused load must leave the earlier session in place, the same object with its events.
    EXPECT_EQ(r->GetReplaySession(), loaded) << c.name;
    EXPECT_EQ(loaded->u32_GetEventCount(), 3u) << c.name;
  }
}

TEST_F(Replay, NamesStayInsideTheRecordFolder) {
  WriteFile("good.rec", rec::ReplayBytes(ThreeEvents()));
  // A valid recording, so that loading it can fail only because of its path.
  std::filesystem::copy_file(m_Records + "/good.rec", m_Folder.File("outside.rec"));
  for (const char* name : {"../outside.rec", "..", "sub/good.rec", "..\\outside.rec", ""})
    EXPECT_EQ(r->LoadSession(name), 0u) << name;
  EXPECT_EQ(r->GetReplaySession(), nullptr);

  ASSERT_EQ(r->LoadSession("good.rec"), 1u);
  // With no file name set, SaveSession makes one from the session name: slashes and spaces become
  // underscores and leading dots go, so ".." leaves nothing and becomes "unnamed". The result is
  // stored in the session, hence the clearing before each save.
  r->GetReplaySession()->maz_FileName[0] = '\0';
  ASSERT_EQ(r->SaveSession("../../etc/my run"), 1u);
  EXPECT_TRUE(std::filesystem::exists(m_Records + "/_.._etc_my_run.rec"));
  EXPECT_STREQ(r->GetReplaySession()->maz_FileName, "_.._etc_my_run");
  r->GetReplaySession()->maz_FileName[0] = '\0';
  ASSERT_EQ(r->SaveSession("my run"), 1u);
  EXPECT_TRUE(std::filesystem::exists(m_Records + "/my_run.rec"));
  r->GetReplaySession()->maz_FileName[0] = '\0';
  ASSERT_EQ(r->SaveSession(".."), 1u);
  EXPECT_TRUE(std::filesystem::exists(m_Records + "/unnamed.rec"));
  // Nothing was written beside the record folder.
  for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
    EXPECT_TRUE(entry.path().filename() == "Records" || entry.path().filename() == "outside.rec") << entry.path();
}

TEST_F(Replay, SessionList) {
  TOOarray none;
  r->GetSavedSessionFileNames(&none);  // nothing matches: no array
  EXPECT_EQ(none.u32_GetElemSize(), 0u);
  rec::ReplayFile a = ThreeEvents();
  a.name = "alpha";
  WriteFile("a.rec", rec::ReplayBytes(a));
  // Too short to hold a name, yet still listed, with an empty name. That keeps the two lists in
  // step by index; the text file and the folder are left out.
  WriteFile("short.rec", {1, 0});
  WriteFile("notes.txt", {1, 2, 3});
  std::filesystem::create_directories(m_Records + "/folder.rec");

  TOOarray files, names;
  r->GetSavedSessionFileNames(&files);
  r->GetSavedSessionNames(&names);
  ASSERT_EQ(files.u32_GetCount(), 2u);
  ASSERT_EQ(names.u32_GetCount(), 2u);
  // The order of the files is not assumed; LoadSession by index must agree with whatever order the
  // list has.
  for (u32 i = 0; i < 2; ++i) {
    const std::string file = static_cast<const char*>(files.p_GetValAt(i));
    const std::string name = static_cast<const char*>(names.p_GetValAt(i));
    EXPECT_EQ(name, file == "a.rec" ? "alpha" : "") << file;
    if (file == "a.rec") {
      EXPECT_EQ(r->LoadSession(i), 1u);
      char loaded[VID_kReplaySessionNameSize];
      r->GetReplaySessionName(loaded);
      EXPECT_STREQ(loaded, "alpha");
    }
  }
  EXPECT_EQ(r->LoadSession(7u), 0u);
  files.Destroy();
  names.Destroy();
}

TEST_F(Replay, ModesResumeAndPlaybackPosition) {
  WriteFile("good.rec", rec::ReplayBytes(ThreeEvents()));  // events at 0, 0.5 and 1
  r->StartRecordSession();
  r->StartPlaySession();  // while recording: nothing
  EXPECT_EQ(r->GetReplaySessionType(), VID_kReplayRecording);
  r->Update();  // recording without a session: nothing
  EXPECT_EQ(r->GetReplaySession(), nullptr);
  r->StopRecordSession();

  ASSERT_EQ(r->LoadSession("good.rec"), 1u);
  r->StartPlaySession();
  TIM_gf_Time = 16.0f;
  r->Update();  // t = 0: the event at 0.5
  EXPECT_EQ(m_Pad->st_Pad.u32_ButtonsNow, 2u);
  EXPECT_EQ(m_Pad->u32_SampleCount, 2u);
  TIM_gf_Time = 16.5f;
  r->Update();  // t = 0.5: the event at 1
  EXPECT_EQ(m_Pad->st_Pad.u32_ButtonsNow, 3u);
  r->ResumeRecordSession();  // keeps the events at 0 and 0.5 and records on
  EXPECT_EQ(r->GetReplaySessionType(), VID_kReplayRecording);
  ASSERT_EQ(r->GetReplaySession()->u32_GetEventCount(), 2u);
  // A value that no loaded event has, so the new event must come from the pad and not from the
  // dropped event at 1.
  m_Pad->st_Pad.u32_ButtonsNow = 99;
  m_Pad->u32_SampleCount = 0;
  TIM_gf_Time = 16.75f;
  r->Update();
  ASSERT_EQ(r->GetReplaySession()->u32_GetEventCount(), 3u);
  // Recording goes on along the playback's time line, which began at 16: 16.75 - 16 = 0.75.
  EXPECT_EQ(r->GetReplaySession()->pst_GetEvent(2)->f_Time, 0.75f);
  EXPECT_EQ(r->GetReplaySession()->pst_GetEvent(2)->u32_Buttons, 99u);
  EXPECT_EQ(r->HasReplaySession(), 1u);
}

TEST(ReplayCompare, Tolerances) {
  struct Case {
    f32 motion, stick, pointer;
    u32 buttons;
    u32 same;
  };
  // The first row stays just inside all three tolerances at once; each other row breaks one alone.
  // Buttons must be equal.
  const Case cases[] = {
      {0.004f, 0.04f, 0.004f, 0, 1}, {0.006f, 0, 0, 0, 0}, {0, 0.06f, 0, 0, 0}, {0, 0, 0.006f, 0, 0}, {0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    VID_ReplaySessionEvent a{}, b{};
    // Differences sit in the last entry of each array, so a comparison that stops early would miss
    // them.
    a.ast_Motion[2].y = 1.0f;
    b.ast_Motion[2].y = 1.0f + c.motion;
    b.ast_Stick[1].z = c.stick;
    b.st_Pointer.x = c.pointer;
    b.u32_Buttons = c.buttons;
    b.f_Time = 3;  // time and points are not compared
    b.i32_PointCount = 4;
    EXPECT_EQ(VID_ReplaySystem::CompareSessionEvent(a, b), c.same) << c.motion << " " << c.stick;
  }
}

}  // namespace
