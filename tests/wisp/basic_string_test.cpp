// The library's copy-on-write string (sharing, capacities, terminators,
// order) and the path object built on it.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "container_test_support.h"
#include "wisp/string/basic_string.h"
#include "wisp/string/path.h"

namespace {

using Wisp::WispBasicString;
using wisp_test::DefaultHeapTest;
using wisp_test::TagRecorder;

class WispBasicStringTest : public DefaultHeapTest {};

// Copies exactly Length characters, so it needs no terminator and avoids CStr, which may move the
// string to a new block. Null data becomes an empty literal.
std::string Text(const WispBasicString& s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Length()); }

TEST_F(WispBasicStringTest, CopiesShareUntilOneIsWritten) {
  TagRecorder recorder;
  WispBasicString a("hello");
  EXPECT_EQ(a.Length(), 5u);
  EXPECT_EQ(a.Capacity(), 5u);
  EXPECT_EQ(a.GetTag(), std::string("Wisp::WispBasicString"));
  EXPECT_TRUE(recorder.Saw("Wisp::WispBasicString"));
  {
    WispBasicString b(a);
    EXPECT_EQ(b.GetRepresentation(), a.GetRepresentation());
    EXPECT_EQ(a.RefCount(), 2);
    // The block has two owners here, so Append must move b to a block of its own, which takes a's
    // count from 2 to 1.
    ASSERT_TRUE(b.Append(" world"));
    EXPECT_NE(b.GetRepresentation(), a.GetRepresentation());
    EXPECT_EQ(Text(a), "hello");
    EXPECT_EQ(Text(b), "hello world");
    EXPECT_EQ(a.RefCount(), 1);
    EXPECT_EQ(b.RefCount(), 1);
  }
  // Two copies, both released: the block is freed once.
  recorder.Clear();
  const void* block = a.GetRepresentation();
  {
    WispBasicString c;
    c = a;
    // Assignment made c a second owner, so this drops the count to 1 and frees nothing; c's
    // destructor at the closing brace frees the block.
    a.Release();
    EXPECT_TRUE(recorder.a_Freed.empty());
  }
  ASSERT_EQ(recorder.a_Freed.size(), 1u);
  EXPECT_EQ(recorder.a_Freed[0], block);
}

TEST_F(WispBasicStringTest, CStrTerminatesGrowingWhenFull) {
  WispBasicString s("abcde");
  ASSERT_EQ(s.Capacity(), 5u);
  const void* before = s.GetRepresentation();
  EXPECT_STREQ(s.CStr(), "abcde");
  // Five characters filled all five bytes, so the zero needed a sixth and with it a new block.
  EXPECT_EQ(s.Capacity(), 6u);
  EXPECT_NE(s.GetRepresentation(), before);
  const void* grown = s.GetRepresentation();
  EXPECT_STREQ(s.CStr(), "abcde");  // room for the zero now
  EXPECT_EQ(s.GetRepresentation(), grown);

  WispBasicString empty;
  EXPECT_FALSE(empty.HasStorage());
  EXPECT_STREQ(empty.CStr(), "");
  EXPECT_EQ(empty.Capacity(), 2u);
  EXPECT_EQ(empty.Length(), 0u);

  WispBasicString one('x');
  EXPECT_EQ(one.Length(), 1u);
  EXPECT_EQ(one.Capacity(), 2u);
  // Terminating a shared copy never writes the shared block's characters.
  WispBasicString shared(one);
  EXPECT_STREQ(shared.CStr(), "x");
  EXPECT_EQ(one.Length(), 1u);
}

TEST_F(WispBasicStringTest, StorageOperationsFollowTheirCapacityRules) {
  WispBasicString s;
  // A count of 0 succeeds without making a block; a count of 3 takes 3 + 1 = 4.
  ASSERT_TRUE(s.Allocate(0, 'x'));
  EXPECT_FALSE(s.HasStorage());
  ASSERT_TRUE(s.Allocate(3, 'x'));
  EXPECT_EQ(Text(s), "xxx");
  EXPECT_EQ(s.Capacity(), 4u);
  // Growing keeps the old characters and fills only the added ones: three x, then two y, in 5 + 1
  // = 6. Shrinking ignores the fill character, and 0 gives up the block, so AssignText below
  // starts without storage.
  ASSERT_TRUE(s.Resize(5, 'y'));
  EXPECT_EQ(Text(s), "xxxyy");
  EXPECT_EQ(s.Capacity(), 6u);
  ASSERT_TRUE(s.Resize(2, 'z'));
  EXPECT_EQ(Text(s), "xx");
  ASSERT_TRUE(s.Resize(0, 'z'));
  EXPECT_FALSE(s.HasStorage());

  // AssignText: exact without storage, length + 1 when too small, same
  // capacity otherwise.
  ASSERT_TRUE(s.AssignText("abc"));
  EXPECT_EQ(s.Capacity(), 3u);
  ASSERT_TRUE(s.AssignText("abcdef"));
  EXPECT_EQ(s.Capacity(), 7u);
  ASSERT_TRUE(s.AssignText("ab"));
  EXPECT_EQ(s.Capacity(), 7u);
  EXPECT_EQ(Text(s), "ab");
  WispBasicString copy(s);
  ASSERT_TRUE(s.AssignText("zz"));
  EXPECT_EQ(Text(copy), "ab");

  // Reserve: a new block of length + extra + 1; EnsureCapacity only grows.
  ASSERT_TRUE(s.Reserve(10));
  EXPECT_EQ(s.Capacity(), 13u);
  ASSERT_TRUE(s.EnsureCapacity(5));
  EXPECT_EQ(s.Capacity(), 13u);
  // With storage present the growth adds one byte, 20 + 1 = 21; a string without storage gets
  // exactly the 8 it asks for.
  ASSERT_TRUE(s.EnsureCapacity(20));
  EXPECT_EQ(s.Capacity(), 21u);
  WispBasicString fresh;
  ASSERT_TRUE(fresh.EnsureCapacity(8));
  EXPECT_EQ(fresh.Capacity(), 8u);
  EXPECT_EQ(fresh.Length(), 0u);

  // MakeUnique copies only a shared block.
  WispBasicString other(s);
  ASSERT_TRUE(other.MakeUnique());
  EXPECT_NE(other.GetRepresentation(), s.GetRepresentation());
  EXPECT_EQ(Text(other), "zz");
}

TEST_F(WispBasicStringTest, AppendFromItsOwnCharacters) {
  WispBasicString s("abc");
  // The source lies inside the block that Append has to outgrow, so the old characters must stay
  // readable until they are copied.
  ASSERT_TRUE(s.Append(s.Data() + 1, 2));
  EXPECT_EQ(Text(s), "abcbc");
  ASSERT_TRUE(s.Append(s));
  EXPECT_EQ(Text(s), "abcbcabcbc");
  ASSERT_TRUE(s.Append("", 0));
  EXPECT_EQ(Text("x" + s + "y"), "xabcbcabcbcy");
  EXPECT_EQ(Text(Wisp::Concat(s, "1234", 2)), "abcbcabcbc12");
}

TEST_F(WispBasicStringTest, FormatMeasuresThenWrites) {
  WispBasicString s;
  ASSERT_TRUE(s.Format("%s-%04d", "id", 42));
  EXPECT_EQ(Text(s), "id-0042");
  EXPECT_STREQ(s.CStr(), "id-0042");
  const std::string wide(700, 'q');
  // With a second owner, the longer Format must leave the old block untouched as well as find more
  // room.
  WispBasicString shared(s);
  ASSERT_TRUE(s.Format("%s", wide.c_str()));
  EXPECT_EQ(Text(s), wide);
  EXPECT_EQ(Text(shared), "id-0042");
}

TEST_F(WispBasicStringTest, SearchesAndSubstrings) {
  WispBasicString s("a/b/c");
  EXPECT_EQ(s.FindChar('/'), 1);
  EXPECT_EQ(s.FindChar('/', 2), 3);
  EXPECT_EQ(s.FindChar('/', 5), -1);
  EXPECT_EQ(s.FindChar('q'), -1);
  EXPECT_EQ(s.FindLastChar('/'), 3);
  // The index is a lower bound: with 3, the backward scan covers only index 4, so the slash at 1
  // is not found either.
  EXPECT_EQ(s.FindLastChar('/', 3), -1);  // the start itself is not examined
  EXPECT_EQ(s.FindLastChar('a', 0), -1);
  EXPECT_EQ(WispBasicString().FindChar('a'), -1);
  EXPECT_EQ(WispBasicString().FindLastChar('a'), -1);
  EXPECT_EQ(Text(s.Substring(2, 5)), "b/c");
  // An end past the text is cut back to the length, and a start past it gives empty text.
  EXPECT_EQ(Text(s.Substring(4, 99)), "c");
  EXPECT_EQ(Text(s.SubstringCount(2, 100)), "b/c");
  EXPECT_EQ(Text(s.SubstringCount(9, 1)), "");
}

TEST_F(WispBasicStringTest, OrderReadsSignedBytesThenLength) {
  const WispBasicString none;
  WispBasicString empty;
  // Reserve gives a block while the length stays 0, a state the order below tells apart from
  // having no block.
  empty.Reserve(1);
  ASSERT_TRUE(empty.HasStorage());
  const WispBasicString high("\xE9");
  const WispBasicString a("a");
  const WispBasicString ab("ab");
  EXPECT_TRUE(high.Less(a));  // 0xE9 is negative as a signed byte
  EXPECT_FALSE(a.Less(high));
  EXPECT_TRUE(a.Less(ab));
  EXPECT_FALSE(ab.Less(a));
  EXPECT_EQ(a.Compare(ab), -1);
  EXPECT_EQ(ab.Compare(a), 1);
  EXPECT_EQ(WispBasicString("A").CompareNoCase(a), 0);

  EXPECT_EQ(none.Differs(WispBasicString()), 0u);
  EXPECT_EQ(none.Differs(empty), 1u);  // no storage differs from storage of length 0
  EXPECT_TRUE(none.Less(empty));
  EXPECT_FALSE(empty.Less(none));
  EXPECT_FALSE(none.Less(WispBasicString()));
  EXPECT_EQ(a.Differs(WispBasicString("a")), 0u);
  EXPECT_EQ(a.Differs(ab), 1u);
  EXPECT_TRUE(a == WispBasicString("a"));
}

class WispPath : public DefaultHeapTest {};

TEST_F(WispPath, PartsOfAPath) {
  struct Row {
    const char* p_Path;
    const char* p_Device;
    const char* p_AfterDevice;
    const char* p_Name;
    const char* p_Directory;
  };
  // The device is the text before the colon. Name and directory split at a separator, which in the
  // third row is the backslash although a slash follows it. Without a separator the directory
  // keeps the whole text, and the name is what follows the device, or empty when there is no
  // device.
  const Row rows[] = {
      {"disk:a/b/c.txt", "disk", "a/b/c.txt", "c.txt", "disk:a/b"},
      {"c.txt", "", "c.txt", "", "c.txt"},
      {"disk:a\\b/c", "disk", "a\\b/c", "b/c", "disk:a"},
      {"disk:name", "disk", "name", "name", "disk:name"},
      {"", "", "", "", ""},
  };
  for (const Row& r : rows) {
    Wisp::Path path;
    path.SetPath(r.p_Path);
    EXPECT_EQ(Text(path.GetDevicePart()), r.p_Device) << r.p_Path;
    EXPECT_EQ(Text(path.GetTextAfterDevice()), r.p_AfterDevice) << r.p_Path;
    EXPECT_EQ(Text(path.GetNamePart()), r.p_Name) << r.p_Path;
    EXPECT_EQ(Text(path.GetDirectoryPart()), r.p_Directory) << r.p_Path;
  }
}

TEST_F(WispPath, SettingCloningAndEquality) {
  Wisp::Path path;
  EXPECT_EQ(path.GetAttributes(), 0x80000000u);
  EXPECT_EQ(path.IsHidden(), 0u);
  // A value for SetPath to overwrite: the attributes are back at 0x80000000 afterwards, so the
  // hidden result comes from the path text.
  path.SetAttributes(5);
  path.SetPath(".cfg/");
  EXPECT_EQ(path.IsHidden(), 1u);
  EXPECT_EQ(Text(path.GetPathText()), ".cfg");
  EXPECT_EQ(path.GetAttributes(), 0x80000000u);
  path.SetResolvedText("/home/x/.cfg\\");
  EXPECT_EQ(Text(path.GetResolvedText()), "/home/x/.cfg");

  TagRecorder recorder;
  // The clone is the caller's to destroy, with DeleteObject; its path text shares the original's
  // block.
  Wisp::Path* clone = path.Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_TRUE(recorder.Saw("Wisp::Path::Clone"));
  EXPECT_EQ(clone->GetPathText().GetRepresentation(), path.GetPathText().GetRepresentation());
  EXPECT_TRUE(clone->PathEquals(path));
  Wisp::DeleteObject(clone);

  Wisp::Path none;
  Wisp::Path other;
  EXPECT_TRUE(none.PathEquals(Wisp::Path()));
  EXPECT_FALSE(none.PathEquals(path));
  other.SetPath(".cfg");
  // path has a resolved text and other has none, so equality does not depend on it.
  EXPECT_TRUE(other.PathEquals(path));
  other.SetPath(".cfh");
  EXPECT_FALSE(other.PathEquals(path));
}

}  // namespace
