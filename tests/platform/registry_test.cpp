// The registry file: typed values under keys named by their path, read-only,
// a bad file ignored whole with a warning.

#include "platform/sys/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "common/temp_folder.h"

namespace {

class Registry : public testing::Test {
 protected:
  // Keeps later tests from reading a path inside this test's temporary folder.
  void TearDown() override { sys::SetRegistryFile(nullptr); }

  // Points the layer at a file holding `text`.
  void Use(const std::string& text) {
    // The path is set again after each write, so a test can call this repeatedly with new text
    // under the same file name.
    m_Folder.Write("registry.reg", text);
    sys::SetRegistryFile(m_Folder.File("registry.reg").c_str());
  }

  // Opens HKEY_CURRENT_USER\<path>; null when it cannot.
  static sys::RegKey Open(const char* path) {
    // A key that isn't null must be closed by the caller.
    sys::RegKey key = nullptr;
    return sys::i32_RegOpenKey(sys::kRegCurrentUser, path, &key) == sys::kRegErrorSuccess ? key : nullptr;
  }

  // Destroyed after TearDown, so the file outlives the layer's use of it.
  zemtest::TempFolder m_Folder{"zem-registry"};
};

TEST_F(Registry, ValuesKeepTheirTypeSizeAndBytes) {
  // The text mixes forms the reader must accept: a line ending in CR LF, spaces around the equals
  // sign, escaped quotes and backslashes, bytes continued on the next line, and bare quotes inside
  // a key name.
  Use("Windows Registry Editor Version 5.00\n"
      "\n"
      "; calibration of one pad\n"
      "[HKEY_CURRENT_USER\\ObLiX_Joy\\Pad \"Pro\"]\n"
      "\"Version\"=dword:00000001\r\n"
      "\"Button 3\" = dword:200\n"
      "\"Label\"=\"a \\\"quoted\\\" \\\\ text\"\n"
      "\"Blob\"=hex:01,02,\\\n"
      "  ff\n"
      "\"Short\"=hex(4):2c,01\n");
  sys::RegKey key = Open("ObLiX_Joy\\Pad \"Pro\"");
  ASSERT_NE(key, nullptr);

  // Digits after dword: are hexadecimal and stored low byte first, so 200 becomes 00 02 00 00. A
  // string counts its terminator: 17 characters make 18 bytes. The type given as hex(4) is a
  // dword, yet it keeps its two bytes and isn't padded to four.
  const struct {
    const char* name;
    u32 type;
    // Values with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero.
    std::string bytes;
  } cases[] = {
      {"Version", sys::kRegDword, std::string("\x01\x00\x00\x00", 4)},
      {"Button 3", sys::kRegDword, std::string("\x00\x02\x00\x00", 4)},
      {"Label", sys::kRegSz, std::string("a \"quoted\" \\ text", 18)},
      {"Blob", sys::kRegBinary, "\x01\x02\xff"},
      {"Short", sys::kRegDword, "\x2c\x01"},
  };
  for (const auto& c : cases) {
    // Neither a type nor a size the cases expect, so both must really be written.
    u32 type = 99;
    u32 size = 0;
    // Without a buffer the call only reports the type and the size needed.
    ASSERT_EQ(sys::i32_RegQueryValue(key, c.name, &type, nullptr, &size), sys::kRegErrorSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    ASSERT_EQ(size, c.bytes.size()) << c.name;
    char data[32] = {};
    // One byte short: the call must fail and write the full size back into the variable.
    u32 small = size - 1;
    EXPECT_EQ(sys::i32_RegQueryValue(key, c.name, &type, data, &small), sys::kRegErrorMoreData) << c.name;
    EXPECT_EQ(small, size);
    ASSERT_EQ(sys::i32_RegQueryValue(key, c.name, &type, data, &size), sys::kRegErrorSuccess) << c.name;
    EXPECT_EQ(std::string(data, size), c.bytes) << c.name;
  }
  u32 size = 0;
  // Value names are compared with their case; the file has "Version".
  EXPECT_EQ(sys::i32_RegQueryValue(key, "version", nullptr, nullptr, &size), sys::kRegErrorNotFound);
  EXPECT_EQ(sys::i32_RegCloseKey(key), sys::kRegErrorSuccess);
  // A closed handle has to be recognised as such.
  EXPECT_EQ(sys::i32_RegCloseKey(key), sys::kRegErrorInvalidHandle);
}

// Keys exist through their own section or one below them; names are keys,
// never paths, and compare exactly.
TEST_F(Registry, KeysAreLookedUpByExactPath) {
  // Other\Deep exists only through the key below it. A space (0x20) sorts before a backslash
  // (0x5C), so a lookup that checked just the next entry in order would meet Deep Two and miss
  // Deep\Key.
  Use("[HKEY_CURRENT_USER\\ObLiX_Joy\\Pad]\n\"Version\"=dword:1\n"
      "[HKEY_CURRENT_USER\\Other\\Deep Two]\n"  // sorts between Deep and Deep\Key
      "[HKEY_CURRENT_USER\\Other\\Deep\\Key]\n");
  // A path matches by whole parts: ObLiX and ObLiX_Joy\Pa are beginnings of real paths but not
  // keys, and a trailing backslash is refused.
  const struct {
    const char* path;
    bool exists;
  } cases[] = {{"ObLiX_Joy", true},         {"ObLiX_Joy\\Pad", true}, {"obLiX_joy", false},    {"ObLiX_Joy\\Pa", false},
               {"ObLiX_Joy\\Pad\\", false}, {"Other\\Deep", true},    {"../ObLiX_Joy", false}, {"ObLiX", false}};
  for (const auto& c : cases) {
    sys::RegKey key = Open(c.path);
    EXPECT_EQ(key != nullptr, c.exists) << c.path;
    if (key != nullptr) sys::i32_RegCloseKey(key);
  }
  // A key opened below another one sees the same values.
  sys::RegKey root = Open("ObLiX_Joy");
  ASSERT_NE(root, nullptr);
  sys::RegKey pad = nullptr;
  ASSERT_EQ(sys::i32_RegOpenKey(root, "Pad", &pad), sys::kRegErrorSuccess);
  u32 value = 0;
  // Holds the room available on entry and the bytes written afterwards.
  u32 size = sizeof value;
  EXPECT_EQ(sys::i32_RegQueryValue(pad, "Version", nullptr, &value, &size), sys::kRegErrorSuccess);
  EXPECT_EQ(value, 1u);
  sys::i32_RegCloseKey(pad);
  sys::i32_RegCloseKey(root);
}

// A file of another form, a folder in its place or an oversized file holds no
// keys and says why on standard error; a missing file holds none and says
// nothing.
TEST_F(Registry, BadFilesAreIgnoredWholeWithAWarning) {
  // Each text with a bad line also has a well-formed section A, except the deleted key, so a null
  // from Open("A") shows that nothing of the file was kept.
  const struct {
    const char* what;
    // The oversized text is all semicolons, a mere comment, so its length, one byte over the
    // limit, is the only reason to refuse it.
    std::string text;
    const char* warning;
  } cases[] = {
      {"value before any key", "\"Version\"=dword:1\n[HKEY_CURRENT_USER\\A]\n", "line 1 is not understood"},
      {"unknown type", "[HKEY_CURRENT_USER\\A]\n\"X\"=qword:1\n", "line 2 is not understood"},
      {"dword too long", "[HKEY_CURRENT_USER\\A]\n\"X\"=dword:123456789\n", "line 2"},
      {"bad byte", "[HKEY_CURRENT_USER\\A]\n\"X\"=hex:01,zz\n", "line 2"},
      {"unterminated name", "[HKEY_CURRENT_USER\\A]\n\"X=dword:1\n", "line 2"},
      {"deleted key", "[-HKEY_CURRENT_USER\\A]\n", "line 1"},
      {"too large", std::string(sys::kMaxRegistryFileSize + 1, ';'), "larger than"},
  };
  for (const auto& c : cases) {
    Use(c.text);
    // The capture starts after Use, so the warning has to come from opening a key and not from
    // setting the path.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Open("A"), nullptr) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.warning), std::string::npos) << c.what << ": " << err;
    EXPECT_NE(err.find("ignored"), std::string::npos) << c.what;
  }

  sys::SetRegistryFile(m_Folder.Path().c_str());  // a folder
  testing::internal::CaptureStderr();
  EXPECT_EQ(Open("A"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be opened"), std::string::npos);

  sys::SetRegistryFile(m_Folder.File("missing.reg").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(Open("A"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Registry, DefaultFileIsInTheUsersSettingsFolder) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer from getenv. Below, saved serves only to tell
  // an unset variable from an empty one.
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/settings", 1);
  char path[256];
  sys::GetRegistryFile(path, sizeof path);
  EXPECT_STREQ(path, "/settings/zem/registry.reg");
  if (saved != nullptr) {
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
