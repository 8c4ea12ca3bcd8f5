// The input functions over the input layer with the scripted pad provider
// on the headless window, and the script-file functions: the byte form of
// their values, the modes, the folder they are kept in, and handles that
// name no open file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "input/io_joystick.h"
#include "input/io_test_support.h"
#include "natives_test_support.h"
#include "platform/pad/pad_scripted.h"

namespace {

using nativestest::Key;
using nativestest::NativeCall;

struct V3 {
  f32 x, y, z;
};

// The input layer's own fixture, run inside a natives test.
class InputRig : public iotest::InputTest {
 public:
  void Start(pad::Provider* provider) {
    SetUp();
    UseProvider(provider);
  }
  void Stop() { TearDown(); }
  using InputTest::b_Inject;
  using InputTest::Frame;
  using InputTest::Init;

 private:
  void TestBody() override {}
};

class InputNatives : public nativestest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    m_Rig.Start(&m_Provider);
  }
  void TearDown() override {
    m_Rig.Stop();
    NativesTest::TearDown();
  }
  InputRig m_Rig;
  pad::ScriptedProvider m_Provider;
};

TEST_F(InputNatives, KeysUseTheirLowEightBits) {
  m_Rig.Init();
  ASSERT_TRUE(m_Rig.b_Inject(wnd::EventKind::kKeyDown, 0, 0, 'A'));
  m_Rig.Frame();
  EXPECT_EQ(NativeCall<i32>(Key(100), u32{0x141}), 128);
  EXPECT_EQ(NativeCall<i32>(Key(100), u32{'B'}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(101), u32{'A'}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(102), u32{'A'}), 0);
  ASSERT_TRUE(m_Rig.b_Inject(wnd::EventKind::kKeyUp, 0, 0, 'A'));
  m_Rig.Frame();
  EXPECT_EQ(NativeCall<i32>(Key(100), u32{'A'}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(102), u32{0x241}), 1);
}

TEST_F(InputNatives, MouseSettingsRoundTrip) {
  m_Rig.Init();
  NativeCall(Key(122), 2.5f);
  EXPECT_EQ(NativeCall<f32>(Key(121)), 2.5f);
  NativeCall(Key(123), u32{0x5});
  EXPECT_EQ(NativeCall<u32>(Key(124)), 0x5u);
  NativeCall(Key(125), u32{0});
  const V3 pos = NativeCall<V3>(Key(141));
  EXPECT_EQ(pos.x, 0.0f);
  EXPECT_EQ(NativeCall<V3>(Key(120)).y, 0.0f);
}

TEST_F(InputNatives, PadsReadThroughTheLayerAndUnknownJoysticksReadAbsent) {
  m_Provider.SetControllerConnected(0, true);
  m_Rig.Init();
  pad::XInputGamepad& state = *m_Provider.pst_Controller(0);
  state.u16_Buttons = pad::kXInputA;
  state.i16_ThumbLX = 30000;
  m_Rig.Frame();

  EXPECT_EQ(NativeCall<i32>(Key(116), i32{30}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(136), i32{30}), IO_kPadXInput);
  EXPECT_EQ(NativeCall<u32>(Key(110), i32{30}, IO_kPadButtonA | 0x100u), IO_kPadButtonA);
  EXPECT_EQ(NativeCall<u32>(Key(109), i32{30}), IO_u32_JoystickButtonPressed(30, 0xFFFFFFFFu));
  EXPECT_EQ(NativeCall<i32>(Key(111), i32{30}, IO_kPadButtonA), 1);
  // Both ids of a pair run one function.
  const V3 a = NativeCall<V3>(Key(113), i32{30}, u32{0});
  const V3 b = NativeCall<V3>(Key(140), i32{30}, u32{0});
  EXPECT_GT(a.x, 0.5f);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);

  for (i32 joystick : {50, -1, 1000}) {
    EXPECT_EQ(NativeCall<i32>(Key(116), joystick), 0) << joystick;
    EXPECT_EQ(NativeCall<i32>(Key(136), joystick), -1) << joystick;
    EXPECT_EQ(NativeCall<u32>(Key(109), joystick), 0u) << joystick;
    const V3 v = NativeCall<V3>(Key(140), joystick, u32{0});
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    NativeCall(Key(143), joystick, u32{0});  // no slot: nothing set
  }
  EXPECT_EQ(NativeCall<u32>(Key(110), i32{30}, IO_kPadButtonA), IO_kPadButtonA);
  // The console services do nothing and leave the stacks as their rows say.
  for (u32 id : {117u, 160u, 161u, 162u, 163u}) NativeCall(Key(id), i32{30}, i32{1});
  NativeCall(Key(164), i32{1});
  NativeCall(Key(169));
}

// ---- Script files.

// Paths a script gives live in static data.
char gaz_Path[512];

u32 Path(const std::string& path) {
  std::strncpy(gaz_Path, path.c_str(), sizeof gaz_Path - 1);
  return sys::ToU32(gaz_Path);
}

class FileNatives : public nativestest::NativesTest {
 protected:
  void SetUp() override {
    NativesTest::SetUp();
    ViD_ScriptFileRootSet(m_Folder.Path().c_str());
  }
  void TearDown() override {
    ViD_ScriptFilesCloseAll();
    ViD_ScriptFileRootSet(nullptr);
    NativesTest::TearDown();
  }
  static u32 OpenRead(const std::string& p) { return NativeCall<u32>(Key(180), Path(p)); }
  static u32 OpenWrite(const std::string& p) { return NativeCall<u32>(Key(183), Path(p)); }
  static u32 Open(const std::string& p, i32 read, i32 append, i32 text) {
    return NativeCall<u32>(Key(190), Path(p), read, append, text);
  }
  static void Close(u32 h) { NativeCall(Key(181), h); }
  static i32 GetC(u32 h) { return NativeCall<i32>(Key(182), h); }
  static void PutC(u32 h, i32 c) { NativeCall(Key(184), h, c); }
  static i32 GetI(u32 h) { return NativeCall<i32>(Key(186), h); }
  static f32 GetF(u32 h) { return NativeCall<f32>(Key(188), h); }
  static i32 Eof(u32 h) { return NativeCall<i32>(Key(189), h); }

  zemtest::TempFolder m_Folder{"zem-script-files"};
};

TEST_F(FileNatives, IntegersAndFloatsRoundTripAsLittleEndianBytes) {
  const u32 out = OpenWrite("data.bin");
  ASSERT_NE(out, 0u);
  NativeCall(Key(185), out, i32{-2});
  NativeCall(Key(187), out, 1.5f);
  NativeCall(Key(185), out, i32{0x01020304});
  PutC(out, 0x1AB);  // one byte: 0xAB
  Close(out);
  const std::string bytes = m_Folder.Read("data.bin");
  EXPECT_EQ(bytes, std::string("\xFE\xFF\xFF\xFF\x00\x00\xC0\x3F\x04\x03\x02\x01\xAB", 13));

  const u32 in = OpenRead("data.bin");
  ASSERT_NE(in, 0u);
  EXPECT_EQ(Eof(in), 0);
  EXPECT_EQ(GetI(in), -2);
  EXPECT_EQ(GetF(in), 1.5f);
  EXPECT_EQ(GetI(in), 0x01020304);
  EXPECT_EQ(Eof(in), 0);   // one byte left, and it stays there
  EXPECT_EQ(GetI(in), 0);  // fewer than 4 bytes: 0
  EXPECT_EQ(GetC(in), -1);
  EXPECT_EQ(Eof(in), 1);
  EXPECT_EQ(GetF(in), 0.0f);
  Close(in);
}

TEST_F(FileNatives, EndOfFileTestLeavesThePosition) {
  m_Folder.Write("abc.txt", "abc");
  const u32 h = OpenRead("abc.txt");
  EXPECT_EQ(GetC(h), 'a');
  EXPECT_EQ(GetC(h), 'b');
  EXPECT_EQ(Eof(h), 0);
  EXPECT_EQ(GetC(h), 'c');
  EXPECT_EQ(Eof(h), 1);
  EXPECT_EQ(GetC(h), -1);
}

TEST_F(FileNatives, ReadWinsOverAppendAndAppendKeepsTheContent) {
  m_Folder.Write("log.txt", "abc");
  // Read: the file is neither truncated nor written.
  u32 h = Open("log.txt", 1, 1, 0);
  ASSERT_NE(h, 0u);
  PutC(h, 'x');
  EXPECT_EQ(GetC(h), 'a');
  Close(h);
  EXPECT_EQ(m_Folder.Read("log.txt"), "abc");
  // Append, text: writes go to the end, and reading works on the same stream.
  h = Open("log.txt", 0, 1, 1);
  ASSERT_NE(h, 0u);
  PutC(h, 'd');
  EXPECT_EQ(Eof(h), 1);
  Close(h);
  EXPECT_EQ(m_Folder.Read("log.txt"), "abcd");
  // Neither: a new empty file.
  h = Open("log.txt", 0, 0, 0);
  ASSERT_NE(h, 0u);
  Close(h);
  EXPECT_EQ(m_Folder.Read("log.txt"), "");
}

TEST_F(FileNatives, PathsOutsideTheFolderAndSpecialFilesAreRefused) {
  ASSERT_EQ(::mkdir(m_Folder.File("sub").c_str(), 0755), 0);
  m_Folder.Write("sub/in.bin", "q");
  m_Folder.Write("outside.bin", "secret");
  ASSERT_EQ(::symlink(m_Folder.File("outside.bin").c_str(), m_Folder.File("sub/link").c_str()), 0);
  ASSERT_EQ(::mkfifo(m_Folder.File("pipe").c_str(), 0600), 0);

  // Names inside the folder keep working, with either separator.
  for (const char* ok : {"sub/in.bin", "sub\\in.bin", "./sub/in.bin"}) {
    const u32 h = OpenRead(ok);
    EXPECT_NE(h, 0u) << ok;
    Close(h);
  }
  const std::string longName(300, 'a');
  const std::string leaf = m_Folder.Path().substr(m_Folder.Path().rfind('/') + 1);
  const std::string escape = "../" + leaf + "-escaped";  // a name no one else uses
  for (const std::string& bad :
       {escape, std::string("../x"), std::string("/etc/passwd"), std::string("sub/../../x"),
        std::string("sub/../outside.bin"), std::string("..\\x"), std::string("\\x"), std::string("C:x"),
        std::string(""), longName, std::string("sub"), std::string("sub/link"), std::string("pipe")}) {
    EXPECT_EQ(OpenRead(bad), 0u) << bad;
    EXPECT_EQ(OpenWrite(bad), 0u) << bad;
    EXPECT_EQ(Open(bad, 0, 1, 0), 0u) << bad;
  }
  // Nothing was created or changed outside or through the link.
  EXPECT_EQ(m_Folder.Read("outside.bin"), "secret");
  EXPECT_NE(::access((m_Folder.Path() + "/" + escape).c_str(), F_OK), 0);
}

TEST_F(FileNatives, HandlesThatNameNoOpenFileDoNothing) {
  m_Folder.Write("a.bin", "AAAA");
  const u32 first = OpenRead("a.bin");
  ASSERT_NE(first, 0u);
  Close(first);
  const u32 second = Open("a.bin", 0, 1, 0);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);  // the entry is reused under a new generation
  for (u32 h : {0u, first, 0x12345678u, 0xFFFFFFFFu, second + 1}) {
    EXPECT_EQ(GetC(h), -1) << h;
    EXPECT_EQ(GetI(h), 0) << h;
    EXPECT_EQ(GetF(h), 0.0f) << h;
    EXPECT_EQ(Eof(h), 1) << h;
    PutC(h, 'x');
    NativeCall(Key(185), h, i32{7});
    NativeCall(Key(187), h, 1.0f);
    Close(h);
  }
  Close(second);
  EXPECT_EQ(m_Folder.Read("a.bin"), "AAAA");

  // Every handle in use: the next open fails, and a close frees one.
  u32 last = 0;
  for (u32 i = 0; i < ViD_kScriptFileMax; ++i) ASSERT_NE(last = OpenRead("a.bin"), 0u) << i;
  EXPECT_EQ(OpenRead("a.bin"), 0u);
  Close(last);
  EXPECT_NE(OpenRead("a.bin"), 0u);
}

}  // namespace
