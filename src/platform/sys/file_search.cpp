/*
 * Lists the entries of one folder that match a wildcard and hands them out one by one.
 * h_FindFirstFile splits the path into folder and pattern, collects and sorts the matching names,
 * and keeps them with an open descriptor of the folder. Both it and b_FindNextFile deliver through
 * b_Fill, which reads an entry's status at the moment it is handed out. The caller owns the search
 * from a successful first call until FindClose, and must not use the handle after that.
 */
#include "platform/sys/file_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/file_error.h"
#include "platform/sys/paths.h"

namespace sys {

// The matching names are collected when the search starts, so that deleting
// or adding entries while the caller walks the list does not disturb it.
struct FindSearch {
  // Owned by the search. Names are looked up relative to it, so the search still works when the
  // folder is renamed meanwhile.
  int folderFd = -1;
  std::vector<std::string> names;
  std::size_t next = 0;
};

namespace {

// Remembers the last '*' and, on a mismatch, goes back to it and lets it swallow one more
// character. Earlier stars need no retry, as the later one can absorb the difference. With "abcbd"
// and "a*bd" the star first takes nothing, then "b", then "bc", after which "bd" matches.
bool b_MatchPlain(const char* s, const char* p) {
  const char* starP = nullptr;  // pattern position after the last '*'
  const char* starS = nullptr;  // string position that '*' will swallow next
  while (*s) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      starP = p;
      starS = s;
    } else if (*p == '?' || *p == *s) {
      ++p;
      ++s;
    } else if (starP) {
      p = starP;
      s = ++starS;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The name is used up, so the pattern may hold nothing more than stars: an empty name matches
  // "*" but not "?".
  return !*p;
}

void SplitFileTime(u64 t, u32 out[2]) {
  out[0] = static_cast<u32>(t);
  out[1] = static_cast<u32>(t >> 32);
}

// Fills data with the next entry that still exists.
bool b_Fill(FindSearch* search, FindData* data) {
  while (search->next < search->names.size()) {
    const std::string& name = search->names[search->next++];
    struct stat st;
    // Passes over names deleted since the listing. Links are not followed, so a link with a
    // missing target is still reported.
    if (::fstatat(search->folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::memset(data, 0, sizeof(*data));
    data->u32_Attributes = u32_AttributesFromMode(st.st_mode);
    SplitFileTime(u64_FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec), data->au32_CreationTime);
    SplitFileTime(u64_FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec), data->au32_LastAccessTime);
    SplitFileTime(u64_FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec), data->au32_LastWriteTime);
    const u64 size = S_ISDIR(st.st_mode) ? 0 : static_cast<u64>(st.st_size);
    data->u32_SizeHigh = static_cast<u32>(size >> 32);
    data->u32_SizeLow = static_cast<u32>(size);
    // The copy stops one byte short of the field, and the memset above has zeroed that byte, so
    // the name stays terminated.
    std::strncpy(data->az_Name, name.c_str(), sizeof(data->az_Name) - 1);
    SetLastError(kErrorSuccess);
    return true;
  }
  SetLastError(kErrorNoMoreFiles);
  return false;
}

}  // namespace

bool b_MatchWildcard(const char* name, const char* pattern) {
  if (b_MatchPlain(name, pattern)) return true;
  const std::size_t n = std::strlen(pattern);
  if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*') {
    const std::string head(pattern, n - 2);
    return b_MatchPlain(name, head.c_str());
  }
  return false;
}

FindHandle h_FindFirstFile(const char* pattern, FindData* data) {
  char path[kMaxSystemPath];
  if (!data) {
    SetLastError(kErrorInvalidParameter);
    return kInvalidFindHandle;
  }
  if (!b_ToSystemPath(pattern, path, sizeof(path))) return kInvalidFindHandle;
  char* slash = std::strrchr(path, '/');
  const char* folder = ".";
  const char* namePattern = path;
  if (slash) {
    *slash = 0;
    // For "/x*" the cut leaves an empty path, so the root is named outright.
    folder = slash == path ? "/" : path;
    namePattern = slash + 1;
  }
  if (!*namePattern) {
    SetLastError(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A missing folder is "path not found" whatever its own parent holds.
    const u32 code = u32_ErrorFromErrno(errno);
    SetLastError(code == kErrorFileNotFound ? kErrorPathNotFound : code);
    return kInvalidFindHandle;
  }
  // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and fd
  // lives on for b_Fill.
  const int listFd = ::dup(fd);
  DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir) {
    const int err = errno;
    if (listFd >= 0) ::close(listFd);
    ::close(fd);
    u32_SetLastErrorFromErrno(err, nullptr);
    return kInvalidFindHandle;
  }
  auto* search = new (std::nothrow) FindSearch;
  if (!search) {
    ::closedir(dir);
    ::close(fd);
    SetLastError(kErrorNotEnoughMemory);
    return kInvalidFindHandle;
  }
  search->folderFd = fd;
  while (const dirent* entry = ::readdir(dir)) {
    if (b_MatchWildcard(entry->d_name, namePattern)) search->names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // "." and ".." come first, as the original system reports them (callers
  // pass over the first entry on that ground), then the rest in byte order.
  const auto rank = [](const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
  // Byte order alone would put a name such as "-x" before ".", since '-' is the smaller byte; the
  // rank prevents that.
  std::sort(search->names.begin(), search->names.end(), [&](const std::string& a, const std::string& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    return ra != rb ? ra < rb : a < b;
  });
  // b_Fill has recorded 18 here; a search without a first entry reports 2 instead.
  if (!b_Fill(search, data)) {
    FindClose(search);
    SetLastError(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  return search;
}

// At the end of the list data is left as it was, and further calls give false again.
bool b_FindNextFile(FindHandle h, FindData* data) {
  if (!h || !data) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return b_Fill(h, data);
}

void FindClose(FindHandle h) {
  if (!h) return;
  if (h->folderFd >= 0) ::close(h->folderFd);
  delete h;
}

}  // namespace sys
