#include "velum/filename.h"

#include "velum/vector.h"

namespace velum {
namespace {

char FoldFileChar(char c) {
  if (c == '\\') return '/';
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c;
}

}  // namespace

void FileNameStd::SetFromBase(const FileName& base, const char* relativeName) {
  // The base's folder (up to its last separator), then the relative steps.
  Vector<char> path;
  const char* baseName = base.GetFullName();
  std::size_t folderEnd = 0;
  for (std::size_t i = 0; baseName[i] != 0; ++i)
    if (baseName[i] == '/' || baseName[i] == '\\') folderEnd = i + 1;
  for (std::size_t i = 0; i < folderEnd; ++i) path.push_back(baseName[i] == '\\' ? '/' : baseName[i]);
  const char* p = relativeName != nullptr ? relativeName : "";
  for (;;) {
    if (p[0] == '.' && (p[1] == '/' || p[1] == '\\')) {
      p += 2;
    } else if (p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\\')) {
      p += 3;
      // Drop the last folder of the path (its trailing separator first).
      if (!path.empty()) path.pop_back();
      while (!path.empty() && path[path.size() - 1] != '/') path.pop_back();
    } else {
      break;
    }
  }
  for (; *p != 0; ++p) path.push_back(*p == '\\' ? '/' : *p);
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
    while (*a != 0 && *b != 0 && FoldFileChar(*a) == *b) {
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
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (FoldFileChar(*a) != FoldFileChar(*b)) return false;
  return *a == 0 && *b == 0;
}

}  // namespace velum
