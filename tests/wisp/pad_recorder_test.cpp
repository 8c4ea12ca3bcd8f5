// Pad recordings: the recorder over a scripted pad writes the bytes an
// independent builder expects, a player replays them into another pad frame
// by frame, and bad or cut files are refused without reading past them.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "container_test_support.h"
#include "wisp/device/device_manager.h"
#include "wisp/device/disk_device.h"
#include "wisp/input/pad_recorder.h"

namespace {

using Wisp::Input::CapabilityMask;
using Wisp::Input::GamePadPlayer;
using Wisp::Input::GamePadVirtual;
using Wisp::Input::PadRecorder;
using Wisp::Input::PadState;
using Wisp::Input::TimeFilteredGamePad;

// Little-endian bytes of a recording, built by hand.
class Bytes {
 public:
  // Writes the 12 header bytes: eight of magic, the version, one reserved byte and a reserved
  // 16-bit word. The defaults give the header that the recorder is expected to write.
  Bytes& Header(u8 version = 2, u8 b9 = 0, u16 w10 = 0) {
    m_Data += "WISPPADR";
    U8(version);
    U8(b9);
    return U16(w10);
  }
  Bytes& U8(u8 v) {
    m_Data.push_back(static_cast<char>(v));
    return *this;
  }
  // Low byte first: 0xCDEF is stored as EF, then CD. U32 builds on this with its low half first.
  Bytes& U16(u16 v) { return U8(static_cast<u8>(v)).U8(static_cast<u8>(v >> 8)); }
  Bytes& U32(u32 v) { return U16(static_cast<u16>(v)).U16(static_cast<u16>(v >> 16)); }
  Bytes& F32(f32 v) {
    u32 bits;
    // Copies the bits of the float unchanged, so the file check is exact and not subject to
    // rounding.
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  const std::string& Data() const { return m_Data; }

 private:
  std::string m_Data;
};

// One frame of the script: what the pad does before the frame's refresh
// (connection) and between its refresh and update (values).
struct Frame {
  u32 time;
  int connect;  // 1 connect, -1 disconnect, 0 nothing
  void (*change)(PadState& state);
};

// The pad reuses one state object for every frame, so each frame's values have to be copied out to
// be compared later.
struct Snapshot {
  u8 buttons[PadState::kButtons];
  Wisp::Input::Vector2 sticks[2];
  Wisp::Input::Vector3 motion[2];
  Wisp::Input::Vector2 pointer;
  f32 analog;
  bool connected;
};

Snapshot Take(const PadState& s, bool connected) {
  Snapshot out{};
  std::memcpy(out.buttons, s.mau8_Buttons, sizeof out.buttons);
  out.sticks[0] = s.mast_Sticks[0];
  out.sticks[1] = s.mast_Sticks[1];
  out.motion[0] = s.mast_Accelerations[0];
  out.motion[1] = s.mast_Accelerations[1];
  out.pointer = s.mst_Pointer;
  out.analog = s.mf32_PointerScalar;
  out.connected = connected;
  return out;
}

void ExpectSame(const Snapshot& a, const Snapshot& b, u32 time) {
  // Adds the frame's time to any failure below, since the same checks run for every frame.
  SCOPED_TRACE("frame at " + std::to_string(time));
  EXPECT_EQ(std::memcmp(a.buttons, b.buttons, sizeof a.buttons), 0);
  EXPECT_EQ(a.sticks[0], b.sticks[0]);
  EXPECT_EQ(a.sticks[1], b.sticks[1]);
  EXPECT_EQ(a.motion[0], b.motion[0]);
  EXPECT_EQ(a.motion[1], b.motion[1]);
  EXPECT_EQ(a.pointer, b.pointer);
  EXPECT_EQ(a.analog, b.analog);
  EXPECT_EQ(a.connected, b.connected);
}

class WispPadRecording : public wisp_test::DefaultHeapTest {
 protected:
  // The prefix sends the path to the disk device, while Read below opens the same file directly,
  // so the recorder's bytes are checked without the code under test.
  std::string Path(const char* name) const { return "disk:" + m_Folder.File(name); }
  std::string Read(const char* name) const {
    std::ifstream in(m_Folder.File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void OfferAll(GamePadVirtual* pad) {
    CapabilityMask mask;
    mask.FillAll();
    pad->SetCapabilities(mask);
  }

  // Declared first and so destroyed last, after the device objects that work on files in it.
  zemtest::TempFolder m_Folder{"zem-wisp-padr"};
  Wisp::DeviceManager m_Manager;
  Wisp::DiskDevice m_Disk;
};

TEST_F(WispPadRecording, RecorderMadeAndDestroyedLeavesTheHeaderAlone) {
  GamePadVirtual pad;
  {
    // The inner scope destroys the recorder before the file is read back.
    TimeFilteredGamePad filter(&pad);
    PadRecorder recorder(&filter, Path("empty.padr").c_str());
    EXPECT_TRUE(recorder.HasFile());
    EXPECT_TRUE(recorder.IsKindOf(PadRecorder::StaticTypeName()));
    EXPECT_STREQ(recorder.GetTypeName(), "GamePadRecorder");
  }
  EXPECT_EQ(Read("empty.padr"), Bytes().Header().Data());
}

TEST_F(WispPadRecording, RecordedFramesPlayBackToTheSameStates) {
  // Covers each kind of value, a frame without changes, and both changes of connection. Button 21
  // is the highest one used, to check a mask bit well away from the low ones.
  const Frame frames[] = {
      {10, 1, nullptr},                                                      // connection record
      {20, 0, [](PadState& s) { s.SetButton(0, 255), s.SetButton(2, 7); }},  // two button bytes
      {30, 0, [](PadState& s) { s.SetStick(0, 0, 0.5f), s.SetPointer(1.0f, -2.0f); }},
      {40, 0, nullptr},  // nothing changed: no record
      {50, 0, [](PadState& s) { s.SetMotion(1, 1.0f, 2.0f, 3.0f), s.SetAnalog(0.25f), s.SetButton(21, 1); }},
      {60, 0, [](PadState& s) { s.SetButton(0, 0), s.SetStick(1, 1, -1.0f), s.SetMotion(0, 9.0f, 0.0f, 0.0f); }},
      {70, -1, nullptr},
  };
  GamePadVirtual source;
  OfferAll(&source);
  std::vector<Snapshot> expected;
  {
    TimeFilteredGamePad filter(&source);
    PadRecorder recorder(&filter, Path("run.padr").c_str());
    for (const Frame& f : frames) {
      if (f.connect > 0) source.OnConnect();
      if (f.connect < 0) source.OnDisconnect();
      // Values must change after Refresh and before Update. Connection changes come ahead of
      // Refresh.
      recorder.Refresh(f.time);
      if (f.change != nullptr) f.change(*source.GetState());
      recorder.Update(f.time);
      expected.push_back(Take(*source.GetState(), source.IsConnected()));
    }
  }
  Bytes want;
  want.Header();
  // Each record is a time, a mask of what changed and then the data. 0x20000000 marks the
  // connection, whose byte is 1 here and 0 in the last record.
  want.U32(10).U32(0x20000000).U8(1);
  // The mask has one bit per button: 5 is bits 0 and 2, and their bytes follow in button order.
  want.U32(20).U32(0x00000005).U8(255).U8(7);
  // 0x04000000 is the first stick and 0x80000000 the pointer. A stick is written whole, so its y
  // of 0 is there although only x changed. The frame at 40 leaves no record after this one.
  want.U32(30).U32(0x84000000).F32(0.5f).F32(0.0f).F32(1.0f).F32(-2.0f);
  want.U32(50).U32(0x42200000).U8(1).F32(1.0f).F32(2.0f).F32(3.0f).F32(0.25f);
  // The data does not follow the bit order: after the button comes the second stick (0x08000000)
  // and then the first motion (0x01000000), although the motion has the lower bit.
  want.U32(60).U32(0x09000001).U8(0).F32(0.0f).F32(-1.0f).F32(9.0f).F32(0.0f).F32(0.0f);
  want.U32(70).U32(0x20000000).U8(0);
  EXPECT_EQ(Read("run.padr"), want.Data());

  GamePadVirtual target;
  OfferAll(&target);
  // Opened after the recorder's scope has ended, so the recording is complete.
  GamePadPlayer player(&target, Path("run.padr").c_str());
  ASSERT_FALSE(player.IsInError());
  EXPECT_STREQ(player.GetTypeName(), "GamePadHook");
  for (size_t i = 0; i < std::size(frames); ++i) {
    // The frame at 40 has no record, so this update must leave the values of frame 30 in place.
    player.Update(frames[i].time);
    ExpectSame(Take(*target.GetState(), player.IsConnected()), expected[i], frames[i].time);
  }
  EXPECT_TRUE(player.IsFinished());
}

TEST_F(WispPadRecording, RecordsAreAppliedWhenTheirTimeComes) {
  Bytes file;
  file.Header(2, 0xAB, 0xCDEF);  // reserved bytes are ignored
  file.U32(5).U32(0x00000001).U8(10);
  file.U32(5).U32(0x00000002).U8(20);  // same time: same update
  file.U32(8).U32(0x00000001).U8(30);
  file.U32(100).U32(0x00000004).U8(40);
  m_Folder.Write("times.padr", file.Data());
  GamePadVirtual target;
  OfferAll(&target);
  GamePadPlayer player(&target, Path("times.padr").c_str());
  ASSERT_FALSE(player.IsInError());
  // The time of the first record is read as soon as the player is made, before any playing.
  EXPECT_EQ(player.GetNextTime(), 5u);
  EXPECT_TRUE(player.PlayUntil(4));
  EXPECT_EQ(target.GetState()->mau8_Buttons[0], 0);
  // The limit is inclusive, so both records stamped 5 are applied in this one call.
  EXPECT_TRUE(player.PlayUntil(5));
  EXPECT_EQ(target.GetState()->mau8_Buttons[0], 10);
  EXPECT_EQ(target.GetState()->mau8_Buttons[1], 20);
  EXPECT_TRUE(player.PlayUntil(99));  // record 8 applied, 100 waits
  EXPECT_EQ(target.GetState()->mau8_Buttons[0], 30);
  EXPECT_EQ(target.GetState()->mau8_Buttons[2], 0);
  EXPECT_EQ(player.GetNextTime(), 100u);
  // After applying a record the player reads the next one's time. Here there is none, so this call
  // returns false even though its own record took effect.
  EXPECT_FALSE(player.PlayUntil(100));  // applied, then the data ends
  EXPECT_EQ(target.GetState()->mau8_Buttons[2], 40);
  EXPECT_TRUE(player.IsFinished());
  EXPECT_TRUE(player.PlayUntil(200));  // finished: true at once
}

TEST_F(WispPadRecording, BadHeadersLeaveThePlayerInError) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Only version 2 is accepted. A header alone is an error too, because the first time must follow
  // it; "time cut" has just two of its four bytes.
  const Case cases[] = {
      {"header only", Bytes().Header().Data()},
      {"version 1", Bytes().Header(1).U32(0).Data()},
      {"version 3", Bytes().Header(3).U32(0).Data()},
      {"wrong magic", "WISPPADX" + Bytes().U8(2).U8(0).U16(0).U32(0).Data()},
      {"short header", "WISPP"},
      {"time cut", Bytes().Header().U16(0).Data()},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_Folder.Write("bad.padr", c.bytes);
    GamePadVirtual target;
    OfferAll(&target);
    GamePadPlayer player(&target, Path("bad.padr").c_str());
    EXPECT_TRUE(player.IsInError());
    // A player in error answers true at once, as a finished one does, and leaves the pad
    // unconnected.
    EXPECT_TRUE(player.PlayUntil(1000));  // never replays anything
    EXPECT_FALSE(player.IsConnected());
  }
  GamePadVirtual target;
  GamePadPlayer missing(&target, Path("missing.padr").c_str());
  EXPECT_TRUE(missing.IsInError());
}

TEST_F(WispPadRecording, TruncatedRecordsEndThePlayback) {
  // Each file: a whole first record, then a second one cut short.
  const std::string whole = Bytes().Header().U32(1).U32(0x00000001).U8(9).Data();
  // In each case the second record's time 2 is complete, so the first record is applied before the
  // cut is met. Mask 6 asks for buttons 1 and 2 but brings one byte. In the last case the record
  // itself is whole and the time after it is cut.
  const std::string cuts[] = {
      Bytes().U32(2).Data(),                                             // mask missing
      Bytes().U32(2).U32(0x00000006).U8(5).Data(),                       // second button byte missing
      Bytes().U32(2).U32(0x04000000).F32(1.0f).Data(),                   // stick y missing
      Bytes().U32(2).U32(0x20000000).Data(),                             // connection byte missing
      Bytes().U32(2).U32(0x80000000).F32(1.0f).F32(2.0f).U16(3).Data(),  // next time cut
  };
  for (const std::string& cut : cuts) {
    m_Folder.Write("cut.padr", whole + cut);
    GamePadVirtual target;
    OfferAll(&target);
    GamePadPlayer player(&target, Path("cut.padr").c_str());
    ASSERT_FALSE(player.IsInError());
    EXPECT_FALSE(player.PlayUntil(10));
    // What the whole first record set is kept when the second one fails.
    EXPECT_EQ(target.GetState()->mau8_Buttons[0], 9);
    EXPECT_TRUE(player.IsFinished());
  }
}

}  // namespace
