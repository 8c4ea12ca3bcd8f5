// Library paths (extension, relative paths, resolution) and the disk device's
// tree operations and folder iterator in a temporary folder.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "container_test_support.h"
#include "wisp/core/error.h"
#include "wisp/device/disk_device.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/string/path.h"

namespace {

namespace fs = std::filesystem;
using wisp_test::DefaultHeapTest;

// Checks path handling and the disk device through exact results. The path tests are tables of
// input and expected text and touch no files. The tree tests set up and inspect a temporary folder
// with the standard library and system calls, and run only the operation under test through
// m_Disk, so the device does not vouch for itself. At builds the "disk:" path the device takes,
// while Write, Read and Has take the same relative name directly. A failure is checked by its
// return value first and then by GetError, before another operation can replace the code.
std::string Str(const Wisp::WispBasicString& s) { return s.Data() != nullptr ? std::string(s.Data(), s.Length()) : ""; }

class WispPathOps : public DefaultHeapTest {};

TEST_F(WispPathOps, GetExtension) {
  // Only the last dot of the last component counts, so a.b.c gives "c" and the dot in dir.d is
  // ignored. A leading dot starts a name, not an extension, and a trailing dot gives an empty one.
  const struct {
    const char* p_Path;
    const char* p_Extension;
  } cases[] = {
      {"disk:dir/a.b.c", "c"},    {"disk:dir/.hidden", ""}, {"disk:dir\\file.txt", "txt"},
      {"disk:dir.d/name", ""},    {"disk:x.y", "y"},        {"plain", ""},
      {"disk:a\\b/c.tga", "tga"}, {"disk:name.", ""},
  };
  for (const auto& c : cases) {
    Wisp::Path path;
    path.SetPath(c.p_Path);
    EXPECT_EQ(Str(path.GetExtension()), c.p_Extension) << c.p_Path;
  }
}

TEST_F(WispPathOps, MakeRelative) {
  // The base counts as a folder: from a/b to a/c/d the shared part is a, one ".." leaves b, and
  // c/d follows. If the drives differ, or only one side has one, the result is empty.
  const struct {
    const char* p_Base;
    const char* p_Target;
    const char* p_Result;
  } cases[] = {
      {"disk:a/b", "disk:a/c/d", "../c/d"},
      {"disk:a/b", "disk:a/b", "."},
      {"disk:a/b", "host:a/b", ""},
      {"disk:a", "disk:a/b\\c", "b/c"},
      {"disk:a/b/c", "disk:a", "../.."},
      {"disk:a\\b", "disk:a/x", "../x"},
      {"a/b", "a/c", "../c"},
      {"disk:a/b", "a/b", ""},
  };
  for (const auto& c : cases) {
    Wisp::Path base, target, result;
    base.SetPath(c.p_Base);
    target.SetPath(c.p_Target);
    Wisp::Path::MakeRelative(base, target, &result);
    EXPECT_EQ(Str(result.GetPathText()), c.p_Result) << c.p_Base << " -> " << c.p_Target;
    // An expected text that is not empty must also be marked relative; the empty result of a
    // failed match must not be.
    EXPECT_EQ(result.IsRelative(), c.p_Result[0] != 0) << c.p_Base << " -> " << c.p_Target;
  }
}

TEST_F(WispPathOps, Resolve) {
  // The base is a folder here too: from a/b/c, ".." leads to a/b, x is added, "." is dropped and y
  // is added. Surplus ".." steps stop at the root, and a drive on the relative side is ignored in
  // favour of the base's.
  const struct {
    const char* p_Relative;
    const char* p_Base;
    const char* p_Result;
  } cases[] = {
      {"../x/./y", "disk:a/b/c", "disk:a/b/x/y"},
      {"../../../../z", "disk:a/b", "disk:z"},
      {"host:q", "disk:a", "disk:a/q"},
      {".", "disk:a\\b", "disk:a/b"},
      {"x\\y", "disk:", "disk:x/y"},
      // An absolute base keeps its root, whatever climbs above it.
      {"b", "disk:/tmp/a", "disk:/tmp/a/b"},
      {"../../../c", "disk:\\tmp\\a", "disk:/c"},
  };
  for (const auto& c : cases) {
    Wisp::Path relative, base, result;
    relative.SetPath(c.p_Relative);
    base.SetPath(c.p_Base);
    Wisp::Path::Resolve(relative, base, &result);
    EXPECT_EQ(Str(result.GetPathText()), c.p_Result) << c.p_Relative << " against " << c.p_Base;
  }
}

// Adds only a constructor, so that a path can be built inside a call's arguments.
struct TextPath : Wisp::Path {
  explicit TextPath(const std::string& text) { SetPath(text.c_str()); }
};

class WispDiskTree : public DefaultHeapTest {
 protected:
  TextPath At(const std::string& relative) const { return TextPath("disk:" + m_Folder.Path() + "/" + relative); }
  void Write(const std::string& relative, const std::string& content) const {
    // An output stream does not create missing folders, so the parents have to exist first.
    fs::create_directories(fs::path(m_Folder.File(relative)).parent_path());
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the device looks at the file.
    std::ofstream(m_Folder.File(relative), std::ios::binary) << content;
  }
  std::string Read(const std::string& relative) const {
    // A missing file reads as an empty string, so absence has to be tested with Has.
    std::ifstream in(m_Folder.File(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Has(const std::string& relative) const {
    struct stat st;
    // lstat looks at the link itself, so a link counts as present even if its target is gone.
    return ::lstat(m_Folder.File(relative).c_str(), &st) == 0;
  }
  // A tree: src/a.txt, src/sub/b.txt, src/sub/deeper/c.txt.
  void MakeTree() const {
    Write("src/a.txt", "alpha");
    Write("src/sub/b.txt", "beta");
    Write("src/sub/deeper/c.txt", "gamma");
  }

  zemtest::TempFolder m_Folder{"zem-wisp-disk"};
  Wisp::DiskDevice m_Disk;
};

TEST_F(WispDiskTree, CopyMoveAndDeleteWholeTrees) {
  MakeTree();
  ASSERT_TRUE(m_Disk.Copy(At("src"), At("copy")));
  EXPECT_EQ(Read("copy/a.txt"), "alpha");
  EXPECT_EQ(Read("copy/sub/b.txt"), "beta");
  EXPECT_EQ(Read("copy/sub/deeper/c.txt"), "gamma");
  EXPECT_TRUE(Has("src/sub/deeper/c.txt"));

  ASSERT_TRUE(m_Disk.Move(At("copy"), At("moved")));
  EXPECT_EQ(Read("moved/sub/deeper/c.txt"), "gamma");
  EXPECT_FALSE(Has("copy"));

  ASSERT_TRUE(m_Disk.Delete(At("moved")));
  EXPECT_FALSE(Has("moved"));
  // Mixed separators reach the same files.
  Wisp::Path mixed;
  mixed.SetPath(("disk:" + m_Folder.Path() + "\\src\\sub/b.txt").c_str());
  EXPECT_TRUE(m_Disk.Exists(mixed));
  ASSERT_TRUE(m_Disk.Delete(mixed));
  EXPECT_FALSE(Has("src/sub/b.txt"));
}

TEST_F(WispDiskTree, FailuresSetTheirCodes) {
  Write("one.txt", "1");
  Write("two.txt", "2");
  // Clears the code, so that the AlreadyExist below can only come from the refused copy.
  Wisp::SetError(Wisp::Error::Ok);
  EXPECT_FALSE(m_Disk.Copy(At("one.txt"), At("two.txt")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AlreadyExist);
  EXPECT_EQ(Read("two.txt"), "2");

  EXPECT_FALSE(m_Disk.Copy(At("missing"), At("x")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
  EXPECT_FALSE(m_Disk.Delete(At("missing")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);

  // A dot-file is skipped by the walk, so its folder cannot be removed.
  Write("dotted/.keep", "k");
  Write("dotted/plain", "p");
  EXPECT_FALSE(m_Disk.Delete(At("dotted")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::Unknown);
  EXPECT_TRUE(Has("dotted/.keep"));
  // A failed delete is not rolled back: the plain file is already gone when removing the folder
  // fails.
  EXPECT_FALSE(Has("dotted/plain"));
}

TEST_F(WispDiskTree, CreateDirectoryMakesEveryLevelOnce) {
  ASSERT_TRUE(m_Disk.CreateDirectory(At("a/b\\c")));
  EXPECT_TRUE(fs::is_directory(m_Folder.File("a/b/c")));
  // Creating a folder that already exists is a failure, not a silent success.
  EXPECT_FALSE(m_Disk.CreateDirectory(At("a/b/c")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AlreadyExist);
  EXPECT_TRUE(m_Disk.IsDirectory(At("a/b")));

  // A bare drive name counts as an existing folder, although nothing called q: was created here.
  TextPath drive("disk:q:");
  EXPECT_TRUE(m_Disk.Exists(drive));
  EXPECT_TRUE(m_Disk.IsDirectory(drive));
  EXPECT_FALSE(m_Disk.IsDirectory(At("nothing")));
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
}

TEST_F(WispDiskTree, ErrorCallbackHearsTheCode) {
  struct Heard {
    static u32 Callback(void* user, Wisp::ErrorOwner* owner, void* object, u32 code) {
      auto* self = static_cast<Heard*>(user);
      self->p_Owner = owner;
      self->p_Object = object;
      self->u32_Code = code;
      // An arbitrary value that shows the callback's return is handed back by ReportWin32Error.
      return 77;
    }
    Wisp::ErrorOwner* p_Owner = nullptr;
    // Starts non-null, so the null check below proves that the callback was given a null object.
    void* p_Object = reinterpret_cast<void*>(1);
    u32 u32_Code = 0;
  } heard;
  m_Disk.pfn_ErrorCallback = &Heard::Callback;
  m_Disk.p_ErrorUser = &heard;
  // 80 is the Win32 code ERROR_FILE_EXISTS, which maps to AlreadyExist. The code is stored for
  // GetError as well as passed to the callback.
  EXPECT_EQ(m_Disk.ReportWin32Error(80), 77u);
  EXPECT_EQ(heard.u32_Code, Wisp::Error::AlreadyExist);
  EXPECT_EQ(heard.p_Owner, &m_Disk);
  EXPECT_EQ(heard.p_Object, nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::AlreadyExist);
}

TEST_F(WispDiskTree, TreeOperationsNeverFollowLinks) {
  MakeTree();
  Write("outside/precious.txt", "keep");
  // Both links sit inside src and point to its sibling folder, so following either would leave the
  // tree being worked on.
  ASSERT_EQ(::symlink(m_Folder.File("outside").c_str(), m_Folder.File("src/link-dir").c_str()), 0);
  ASSERT_EQ(::symlink(m_Folder.File("outside/precious.txt").c_str(), m_Folder.File("src/link-file").c_str()), 0);

  // A copy leaves links out: nothing outside the tree is copied through them.
  ASSERT_TRUE(m_Disk.Copy(At("src"), At("copy")));
  EXPECT_FALSE(Has("copy/link-dir"));
  EXPECT_FALSE(Has("copy/link-file"));
  EXPECT_EQ(Read("copy/sub/b.txt"), "beta");
  // A link as the source of a copy is refused.
  EXPECT_FALSE(m_Disk.Copy(At("src/link-file"), At("through.txt")));
  EXPECT_FALSE(Has("through.txt"));

  // A move carries the links themselves.
  ASSERT_TRUE(m_Disk.Move(At("src"), At("moved")));
  EXPECT_TRUE(fs::is_symlink(m_Folder.File("moved/link-dir")));

  // A delete removes the links, never what they point to.
  ASSERT_TRUE(m_Disk.Delete(At("moved")));
  // A folder can be removed only once it is empty, so this also shows that the links inside it
  // were removed.
  EXPECT_FALSE(Has("moved"));
  EXPECT_EQ(Read("outside/precious.txt"), "keep");
}

TEST_F(WispDiskTree, DirectoryIterator) {
  Write("dir/b.txt", "b");
  Write("dir/a.txt", "a");
  Write("dir/c.dat", "c");
  Write("dir/.hidden.txt", "h");
  fs::create_directories(m_Folder.File("empty"));
  // Names that sort before "." by bytes.
  for (const char* name : {"signs/+a", "signs/-b", "signs/c"}) Write(name, "s");

  auto list = [&](const char* folder, const char* pattern) {
    std::vector<std::string> names;
    Wisp::DiskDirectoryIterator* it = m_Disk.OpenDirectory(At(folder), pattern);
    // ASSERT_NE returns without a value, which a lambda returning a list cannot do; hence the
    // expectation and the explicit return.
    EXPECT_NE(it, nullptr);
    if (it == nullptr) return names;
    // The iterator opens on its first entry, so HasEntry is asked before the first Next. The
    // caller releases it with DeleteObject.
    for (; it->HasEntry(); it->Next()) names.push_back(Str(it->GetTarget().GetNamePart()));
    Wisp::DeleteObject(it);
    return names;
  };
  EXPECT_EQ(list("dir", nullptr), (std::vector<std::string>{"a.txt", "b.txt", "c.dat"}));
  EXPECT_EQ(list("dir", "*.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
  // An empty folder still yields an iterator, just one without entries; only a folder that cannot
  // be opened gives null, as checked at the end.
  EXPECT_TRUE(list("empty", nullptr).empty());
  // "+" and "-" come before "." in byte order, so dropping the first two sorted entries as "." and
  // ".." would lose +a and -b.
  EXPECT_EQ(list("signs", nullptr), (std::vector<std::string>{"+a", "-b", "c"}));

  Wisp::DiskDirectoryIterator* it = m_Disk.OpenDirectory(At("dir"), nullptr);
  ASSERT_NE(it, nullptr);
  // The folder's text is kept as given and the entry name is joined with a backslash, so the
  // result mixes separators.
  EXPECT_EQ(Str(it->GetTarget().GetPathText()), "disk:" + m_Folder.Path() + "/dir\\a.txt");
  Wisp::DeleteObject(it);

  EXPECT_EQ(m_Disk.OpenDirectory(At("nowhere"), nullptr), nullptr);
  EXPECT_EQ(Wisp::GetError(), Wisp::Error::NotFound);
}

}  // namespace
