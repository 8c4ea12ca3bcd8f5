// DirectInput calibration from the registry file, read when an SDL virtual
// joystick attaches: radii, centres, inversions, swaps and buttons, and a bad
// file ignored with a warning.

#include <array>
#include <string>
#include <utility>

#include "common/sdl_virtual_pad.h"
#include "io_test_support.h"

namespace {

using testpad::VirtualPad;

// Writes registry texts for one virtual joystick, starts the input system and compares what the
// joystick's slot or its stick readings show. The settings are read when the joystick attaches, so
// each text needs its own Init and IO_Destroy, while the joystick stays plugged in for the whole
// test. The last part of this key has to equal the name given to VirtualPad::Joystick, since
// settings under another name are passed over.
constexpr char kKey[] = "[HKEY_CURRENT_USER\\ObLiX_Joy\\Plain Stick]\n";

class Calibration : public iotest::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // Called for its side effect: SDL has to be up before real pads are looked for and virtual
    // ones are created.
    pad::po_Provider();
    if (testpad::b_RealPadPresent()) GTEST_SKIP() << "a real pad is plugged in";
  }
};

// Centre x, centre y, dead zone, outer radius.
using Radii = std::array<i32, 4>;

Radii Of(const IO_tt_StickCalibration& c) { return {c.i32_CenterX, c.i32_CenterY, c.i32_DeadZone, c.i32_Outer}; }

TEST_F(Calibration, RegistryValuesSetTheSlot) {
  const Radii standard{32767, 32767, 5000, 20000};
  // A key that lacks a Version value gets the dead zone 10000, whereas no file or no matching key
  // gives 5000.
  const Radii unversioned{32767, 32767, 10000, 20000};
  const struct {
    const char* what;
    std::string text;  // empty: no file; "/": a folder in the file's place
    // The dword digits are hexadecimal: 100 and 200 give the centre 256, 512, and 1000 and 3000
    // the radii 4096 and 12288. Crossed radii, 30000 as minimum and 100 as maximum, are not taken
    // over but give 2000 and 20000.
    Radii stick0, stick1;
    // A nonzero dword turns an inversion on, as 10 does for Stick1-X, and 0 leaves it off.
    u32 flags;
    // A value of another type keeps the default: the text "512" leaves button 3 at 0x8, while
    // dword 400 moves button 4 from 0x10 to 0x400.
    u32 button3, button4, button6;
    const char* warning;
  } cases[] = {
      {"no file", "", standard, standard, 0, 0x8, 0x10, 0x200, nullptr},
      {"no key for the product", "[HKEY_CURRENT_USER\\ObLiX_Joy\\Other Pad]\n\"Version\"=dword:1\n", standard, standard,
       0, 0x8, 0x10, 0x200, nullptr},
      {"key without version or radii", kKey, unversioned, unversioned, 0, 0x8, 0x10, 0x200, nullptr},
      {"version 1 and crossed radii",
       std::string(kKey) + "\"Version\"=dword:1\n\"Stick0-RadiusMin\"=dword:00007530\n\"Stick0-RadiusMax\"=dword:64\n",
       Radii{32767, 32767, 2000, 20000}, standard, 0, 0x8, 0x10, 0x200, nullptr},
      {"stick 1 names, limits ignored",
       std::string(kKey) + "\"Version\"=dword:2\n\"Stick1-XCenter\"=dword:100\n\"Stick1-YCenter\"=dword:200\n"
                           "\"Stick1-RadiusMin\"=dword:1000\n\"Stick1-RadiusMax\"=dword:3000\n"
                           "\"Stick0-UpMin\"=dword:5\n\"Stick1-LeftMax\"=dword:9\n",
       standard, Radii{256, 512, 4096, 12288}, 0, 0x8, 0x10, 0x200, nullptr},
      {"inversions and swap",
       std::string(kKey) + "\"Version\"=dword:1\n\"Stick0-Y\"=dword:1\n\"Stick1-X\"=dword:10\n"
                           "\"Stick0-X\"=dword:0\n\"Stick1-SwapXY\"=dword:1\n",
       standard, standard, 0x2 | 0x4 | IO_kAxisInvertStick0Y | IO_kAxisInvertStick1X | IO_kAxisSwapStick1, 0x8, 0x10,
       0x200, nullptr},
      {"only dword buttons count",
       std::string(kKey) + "\"Version\"=dword:1\n\"Button 3\"=\"512\"\n\"Button 4\"=dword:00000400\n"
                           "\"Button 6\"=hex(4):00,01\n",
       standard, standard, 0, 0x8, 0x400, 0x200, nullptr},
      {"malformed file", std::string(kKey) + "\"Version\"=dword:1\nStick0-Y=1\n", standard, standard, 0, 0x8, 0x10,
       0x200, "line 3 is not understood"},
      {"unreadable file", "/", standard, standard, 0, 0x8, 0x10, 0x200, "cannot be opened"},
  };

  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  for (const auto& c : cases) {
    if (c.text == "/") {
      sys::SetRegistryFile(m_Folder.Path().c_str());
    } else if (!c.text.empty()) {
      Registry(c.text);
    }
    // Capturing starts before Init because the warnings are printed while it reads the file.
    testing::internal::CaptureStderr();
    Init();
    const std::string err = testing::internal::GetCapturedStderr();
    const IO_tt_PadSlot* slot = IO_pst_JoystickSlotGet(IO_i32_JoystickSlotOfId(40));
    ASSERT_NE(slot, nullptr) << c.what;
    EXPECT_EQ(Of(slot->st_Pad.ast_Calibration[0]), c.stick0) << c.what;
    EXPECT_EQ(Of(slot->st_Pad.ast_Calibration[1]), c.stick1) << c.what;
    EXPECT_EQ(slot->st_Pad.u32_AxisFlags, c.flags) << c.what;
    EXPECT_EQ(slot->au32_ButtonMap[3], c.button3) << c.what;
    EXPECT_EQ(slot->au32_ButtonMap[4], c.button4) << c.what;
    EXPECT_EQ(slot->au32_ButtonMap[6], c.button6) << c.what;
    // When no warning is expected, nothing at all may be printed.
    if (c.warning == nullptr) {
      EXPECT_EQ(err, "") << c.what;
    } else {
      EXPECT_NE(err.find(c.warning), std::string::npos) << c.what << ": " << err;
    }
    IO_Destroy();
    // Empties the file and points the path back to it after the folder case, so no setting reaches
    // the next row.
    m_Folder.Write("registry.reg", "");
    sys::SetRegistryFile(m_Folder.File("registry.reg").c_str());
  }
}

// Stick0-Y turns stick 0's y over after calibration; a swap exchanges the
// raw axes first.
TEST_F(Calibration, InversionAndSwapApplyToTheReadings) {
  VirtualPad joystick = VirtualPad::Joystick("Plain Stick", 4, 12, 1);
  const auto read = [&](const std::string& values) {
    Registry(std::string(kKey) + "\"Version\"=dword:1\n" + values);
    Init();
    // Counted from the lowest axis value, -32768, the value -1 lies at 32767, which is the centre
    // in the table above.
    joystick.Axis(0, -1);     // x centred
    joystick.Axis(1, 32767);  // y fully down
    joystick.Axis(2, 32767);  // z fully right
    joystick.Axis(3, -1);     // z rotation centred
    Frame();
    MTH_tt_Vector3 sticks[2];
    IO_JoystickStickGet(40, 0, &sticks[0]);
    IO_JoystickStickGet(40, 1, &sticks[1]);
    IO_Destroy();
    return std::pair{sticks[0], sticks[1]};
  };
  auto [plain0, plain1] = read("");
  // The reading is exactly -1 because a full push lies beyond the outer radius of 20000.
  EXPECT_FLOAT_EQ(plain0.y, -1.0f);
  EXPECT_FLOAT_EQ(plain1.x, 1.0f);
  auto [inverted0, same1] = read("\"Stick0-Y\"=dword:1\n");
  EXPECT_FLOAT_EQ(inverted0.x, 0.0f);
  EXPECT_FLOAT_EQ(inverted0.y, 1.0f);
  EXPECT_FLOAT_EQ(same1.x, 1.0f);
  auto [same0, swapped1] = read("\"Stick1-SwapXY\"=dword:1\n");
  EXPECT_FLOAT_EQ(same0.y, -1.0f);
  EXPECT_FLOAT_EQ(swapped1.x, 0.0f);
  EXPECT_FLOAT_EQ(swapped1.y, -1.0f);  // the right push now reads as down
}

}  // namespace
