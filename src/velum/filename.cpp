/*
 * Builds file names in one normal form, with backslashes and without "\.\" steps, and answers
 * questions about them. Both setters assemble the path in a local buffer, normalise it and only
 * then store it in m_name. The file kind is read from the extension, and comparison works on the
 * full names of both sides.
 */
#include "velum/filename.h"

#include "velum/vector.h"

namespace velum {
namespace {

char FoldFileCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsFileSeparator(char c) { return c == '\\' || c == '/'; }

void TruncateFilePath(Vector<char>& path, std::size_t length) {
  while (path.size() > length) path.pop_back();
}

// Every '/' becomes '\', then every "\.\" becomes "\" (in place).
void NormaliseFilePath(Vector<char>& path) {
  // The write position n never passes the read position i, so working in place is possible. In
  // "a/./b" the second separator brings n to 4 and the test drops it to 2, leaving "a\", and the
  // result is "a\b". The separator that stays lets a following ".\" match in turn.
  std::size_t n = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    path[n++] = c;
    if (c == '\\' && n >= 3 && path[n - 2] == '.' && path[n - 3] == '\\') n -= 2;
  }
  TruncateFilePath(path, n);
}

// The length of the path without its last component (from its last
// separator on); 0 when it has no separator.
std::size_t FileFolderLength(const Vector<char>& path) {
  // For "a\b\c.vlm" the last separator is at index 3, so the answer is 3 and the folder is "a\b".
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsFileSeparator(path[i - 1])) return i - 1;
  return 0;
}

void AppendFileText(Vector<char>& path, const char* text) {
  // A null text appends nothing, so SetFullName(nullptr) gives an empty name.
  for (; text != nullptr && *text != 0; ++text) path.push_back(*text);
}

}  // namespace

void FileNameStd::SetFullName(const char* fullName) {
  Vector<char> path;
  AppendFileText(path, fullName);
  NormaliseFilePath(path);
  m_name.Assign(path.data(), path.size());
}

void FileNameStd::SetFromBase(const FileName& base, const char* relativeName) {
  // The base's folder: the base without its last component.
  Vector<char> path;
  AppendFileText(path, base.GetFullName());
  TruncateFilePath(path, FileFolderLength(path));
  const char* relative = relativeName != nullptr ? relativeName : "";
  // Each leading "../" takes one component off the folder.
  while (relative[0] == '.' && relative[1] == '.' && IsFileSeparator(relative[2])) {
    // With base "ui\menu\main.vlm" the folder is "ui\menu"; the name "../tex/a.dds" cuts it to
    // "ui" and gives "ui\tex\a.dds". Cutting a folder of one component leaves it empty.
    TruncateFilePath(path, FileFolderLength(path));
    relative += 3;
  }
  if (relative[0] == 0) {
    // An empty remainder gives an empty name, not the folder.
    TruncateFilePath(path, 0);
  } else if (!path.empty() && !IsFileSeparator(relative[0])) {
    // An empty folder gets no separator: base "main.vlm" with "a.dds" gives "a.dds".
    path.push_back('\\');
  }
  AppendFileText(path, relative);
  NormaliseFilePath(path);
  // The name changes only here, after the base was read, so the base may be this very object.
  m_name.Assign(path.data(), path.size());
}

UInt32 FileNameStd::GetFileKind() const {
  const char* name = m_name.c_str();
  const char* dot = nullptr;
  for (const char* p = name; *p != 0; ++p)
    if (*p == '.') dot = p;
  if (dot == nullptr) return 0;
  static const struct {
    const char* extension;
    UInt32 kind;
  } kKinds[] = {{"vlm", 1}, {"vlb", 2}, {"dds", 3}, {"tga", 4}, {"vft", 6}};
  for (const auto& entry : kKinds) {
    const char* a = dot + 1;
    const char* b = entry.extension;
    // Only the name's side is folded, so extensions in the table must be lower case. Both texts
    // have to end together: "DDS" gives 3, while "dd" and "ddsx" give 0.
    while (*a != 0 && *b != 0 && FoldFileCase(*a) == *b) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) return entry.kind;
  }
  return 0;
}

bool FileNameStd::IsEqual(const FileName& other) const {
  const char* a = GetFullName();
  const char* b = other.GetFullName();
  std::size_t length = 0;
  while (a[length] != 0) ++length;
  std::size_t otherLength = 0;
  while (b[otherLength] != 0) ++otherLength;
  // Equal lengths let the loop below index both names with one counter.
  if (length != otherLength) return false;
  // Equal ignoring case; or else equal as written, with '\' matching '/'.
  bool sameIgnoringCase = true;
  // The two rules are tracked apart and one must hold for the whole name: "A\b" and "a/b" each
  // equal "a\b", but "A/b" does not.
  bool sameWithSeparators = true;
  for (std::size_t i = 0; i < length; ++i) {
    sameIgnoringCase = sameIgnoringCase && FoldFileCase(a[i]) == FoldFileCase(b[i]);
    sameWithSeparators = sameWithSeparators && (a[i] == b[i] || (IsFileSeparator(a[i]) && IsFileSeparator(b[i])));
  }
  return sameIgnoringCase || sameWithSeparators;
}

}  // namespace velum
