/*
 * Answers key and value lookups from a text file parsed into nested maps. Opening a key under the
 * root reads and parses the file anew; opening one under another key shares that key's parsed
 * content, so both see the same values even if the file changes. Queries search that content by
 * the key's full path and then by value name. Opened keys are listed in g_OpenKeys until they are
 * closed, and every call that takes a key checks it against that list or the root. The globals
 * have no lock.
 */
#include "platform/sys/registry.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/file_error.h"
#include "platform/sys/paths.h"

namespace sys {

struct RegistryValue {
  u32 u32_Type = kRegNone;
  std::vector<u8> bytes;
};

// Every key of the file by its path, with its values by name.
using RegistryContent = std::map<std::string, std::map<std::string, RegistryValue>, std::less<>>;

// The content is shared and const, so a key opened under another one stays usable after its parent
// is closed.
struct RegistryKey {
  std::string path;
  std::shared_ptr<const RegistryContent> content;  // null for a root
};

namespace {

RegistryKey g_CurrentUser{"HKEY_CURRENT_USER", nullptr};
std::string g_FileOverride;
// Keys handed out and not yet closed. Looking a pointer up here tests it without dereferencing it.
std::set<const RegistryKey*> g_OpenKeys;

// A carriage return is stripped from the end only, which lets files with CRLF line ends parse like
// the others.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

i32 i32_HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to maxDigits hexadecimal digits, the whole text.
bool b_ParseHex(std::string_view text, u32 maxDigits, u32* value) {
  // Callers allow at most 8 digits, which fill a u32 exactly, so the shifts below lose no bits.
  if (text.empty() || text.size() > maxDigits) return false;
  u32 v = 0;
  for (char c : text) {
    const i32 digit = i32_HexDigit(c);
    if (digit < 0) return false;
    v = (v << 4) | static_cast<u32>(digit);
  }
  *value = v;
  return true;
}

// A quoted text at the start of `text` with \\ and \" escapes; `rest`
// receives what follows the closing quote.
bool b_ParseQuoted(std::string_view text, std::string* out, std::string_view* rest) {
  if (text.empty() || text.front() != '"') return false;
  out->clear();
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      *rest = text.substr(i + 1);
      return true;
    }
    if (c == '\\') {
      // A backslash must be followed by a backslash or a quote; before anything else, or at the
      // end of the text, it makes the whole text invalid.
      if (++i == text.size() || (text[i] != '\\' && text[i] != '"')) return false;
      out->push_back(text[i]);
    } else {
      out->push_back(c);
    }
  }
  return false;
}

// Comma-separated bytes of one or two hexadecimal digits each.
bool b_ParseBytes(std::string_view text, std::vector<u8>* bytes) {
  text = Trim(text);
  // Empty text skips the loop and succeeds, so a bare hex: is a value of zero bytes. An empty item
  // between two commas fails in b_ParseHex.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    u32 byte = 0;
    if (!b_ParseHex(item, 2, &byte)) return false;
    bytes->push_back(static_cast<u8>(byte));
    if (comma == std::string_view::npos) break;
    text = text.substr(comma + 1);
    if (Trim(text).empty()) return false;  // a trailing comma
  }
  return true;
}

bool b_ParseValueData(std::string_view data, RegistryValue* value) {
  if (data.substr(0, 6) == "dword:") {
    u32 number = 0;
    if (!b_ParseHex(data.substr(6), 8, &number)) return false;
    value->u32_Type = kRegDword;
    // Lowest byte first, whatever the host's order: dword:0000012c is stored as 2c 01 00 00.
    value->bytes = {static_cast<u8>(number), static_cast<u8>(number >> 8), static_cast<u8>(number >> 16),
                    static_cast<u8>(number >> 24)};
    return true;
  }
  if (!data.empty() && data.front() == '"') {
    std::string text;
    std::string_view rest;
    if (!b_ParseQuoted(data, &text, &rest) || !Trim(rest).empty()) return false;
    value->u32_Type = kRegSz;
    value->bytes.assign(text.begin(), text.end());
    // The terminator counts towards the size a query reports, so "ab" takes 3 bytes.
    value->bytes.push_back(0);
    return true;
  }
  if (data.substr(0, 4) == "hex:") {
    value->u32_Type = kRegBinary;
    return b_ParseBytes(data.substr(4), &value->bytes);
  }
  if (data.substr(0, 4) == "hex(") {
    const std::size_t close = data.find("):");
    // For hex(4):2c,01 `close` is 5, so one digit is parsed and the type is 4. Empty parentheses
    // fail because b_ParseHex wants at least one digit.
    if (close == std::string_view::npos || !b_ParseHex(data.substr(4, close - 4), 8, &value->u32_Type)) return false;
    return b_ParseBytes(data.substr(close + 2), &value->bytes);
  }
  return false;
}

// Parses the whole file; false with the number of the first line that is not
// understood.
bool b_Parse(std::string_view text, RegistryContent* content, u32* badLine) {
  std::map<std::string, RegistryValue>* section = nullptr;
  u32 lineNumber = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string line(Trim(text.substr(0, end)));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Kept so that an error in a list broken over several lines is reported at the line where the
    // list begins.
    const u32 firstLine = ++lineNumber;
    // Byte lists broken over several lines end each part with '\'.
    while (line.find("=hex") != std::string::npos && !line.empty() && line.back() == '\\' && !text.empty()) {
      line.pop_back();
      end = text.find('\n');
      line += Trim(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      ++lineNumber;
    }
    *badLine = firstLine;
    if (line.empty() || line.front() == ';' || line == "Windows Registry Editor Version 5.00" || line == "REGEDIT4") {
      continue;
    }
    if (line.front() == '[') {
      // Refuses an empty name and the [-key] form, which in exported files asks for a key to be
      // deleted.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return false;
      // The section is created even when no values follow, so the key exists. A repeated section
      // adds to the earlier one, and a repeated value name replaces the earlier value. Map
      // elements do not move, so the pointer stays valid as other sections are added.
      section = &(*content)[line.substr(1, line.size() - 2)];
      continue;
    }
    std::string name;
    std::string_view rest;
    RegistryValue value;
    if (section == nullptr || !b_ParseQuoted(line, &name, &rest)) return false;
    rest = Trim(rest);
    if (rest.empty() || rest.front() != '=' || !b_ParseValueData(Trim(rest.substr(1)), &value)) return false;
    (*section)[name] = std::move(value);
  }
  return true;
}

bool b_ReadWholeFile(const std::string& path, std::string* text) {
  const FileHandle h = h_OpenFile(path.c_str(), kFileRead, kFileOpenExisting, 0);
  if (h == kInvalidFileHandle) {
    const u32 error = u32_GetLastError();
    // A missing file is an ordinary case and gives no warning.
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) return false;
    std::fprintf(stderr, "zem: registry file %s cannot be opened (error %u); it is ignored\n", path.c_str(), error);
    return false;
  }
  i64 size = 0;
  bool ok = b_GetFileSize(h, &size);
  // Checked before the size is used for the allocation and narrowed to u32 for the read.
  if (ok && size > static_cast<i64>(kMaxRegistryFileSize)) {
    std::fprintf(stderr, "zem: registry file %s is larger than %u bytes; it is ignored\n", path.c_str(),
                 kMaxRegistryFileSize);
    CloseFile(h);
    return false;
  }
  u32 done = 0;
  if (ok) {
    text->resize(static_cast<std::size_t>(size));
    // A read that delivers fewer bytes than the reported size counts as a failure.
    ok = b_ReadFile(h, text->data(), static_cast<u32>(size), &done) && done == static_cast<u32>(size);
  }
  if (!ok) {
    std::fprintf(stderr, "zem: registry file %s cannot be read (error %u); it is ignored\n", path.c_str(),
                 u32_GetLastError());
  }
  CloseFile(h);
  return ok;
}

std::string DefaultFile() {
  char folder[kMaxSystemPath];
  if (!b_GetConfigFolder(folder, sizeof folder)) return std::string();
  return std::string(folder) + "/zem/registry.reg";
}

std::string CurrentFile() { return g_FileOverride.empty() ? DefaultFile() : g_FileOverride; }

// The result is never null: a missing, unreadable or rejected file gives empty content, which
// i32_RegOpenKey relies on when it dereferences it.
std::shared_ptr<const RegistryContent> po_Load() {
  auto content = std::make_shared<RegistryContent>();
  const std::string path = CurrentFile();
  std::string text;
  if (path.empty() || !b_ReadWholeFile(path, &text)) return content;
  u32 badLine = 0;
  if (!b_Parse(text, content.get(), &badLine)) {
    std::fprintf(stderr, "zem: registry file %s: line %u is not understood; the file is ignored\n", path.c_str(),
                 badLine);
    // Sections parsed before the bad line are already in the map; dropping them keeps the rule
    // that a file counts whole or not at all.
    content->clear();
  }
  return content;
}

bool b_IsRoot(const RegistryKey* key) { return key == &g_CurrentUser; }

bool b_IsValid(const RegistryKey* key) { return b_IsRoot(key) || g_OpenKeys.count(key) != 0; }

// A key also exists when it is merely the parent of a section. The separator is part of the search
// text, so with only A\B\C in the file A\B exists, while a section A\Bx does not make it exist. As
// the map is sorted, the first entry not below the search text settles it.
bool b_KeyExists(const RegistryContent& content, const std::string& path) {
  if (content.count(path) != 0) return true;
  const std::string below = path + '\\';
  const auto it = content.lower_bound(below);
  return it != content.end() && it->first.compare(0, below.size(), below) == 0;
}

}  // namespace

const RegKey kRegCurrentUser = &g_CurrentUser;

// An empty `subKey` gives a second handle on the same path, without an existence check. Each
// successful call needs its own i32_RegCloseKey.
i32 i32_RegOpenKey(RegKey key, const char* subKey, RegKey* out) {
  if (out == nullptr || subKey == nullptr) return kRegErrorInvalidParameter;
  *out = nullptr;
  if (!b_IsValid(key)) return kRegErrorInvalidHandle;
  auto opened = std::make_unique<RegistryKey>();
  opened->content = b_IsRoot(key) ? po_Load() : key->content;
  opened->path = key->path;
  if (subKey[0] != '\0') {
    opened->path += '\\';
    opened->path += subKey;
    if (!b_KeyExists(*opened->content, opened->path)) return kRegErrorNotFound;
  }
  *out = opened.release();
  g_OpenKeys.insert(*out);
  return kRegErrorSuccess;
}

i32 i32_RegQueryValue(RegKey key, const char* name, u32* type, void* data, u32* size) {
  if (name == nullptr || (data != nullptr && size == nullptr)) return kRegErrorInvalidParameter;
  if (!b_IsValid(key)) return kRegErrorInvalidHandle;
  // The root object has null content, so it must be turned away before the lookup below.
  if (b_IsRoot(key)) return kRegErrorNotFound;
  const auto section = key->content->find(key->path);
  // A key that exists only through sections below it has no section of its own, and so no values.
  if (section == key->content->end()) return kRegErrorNotFound;
  const auto it = section->second.find(name);
  if (it == section->second.end()) return kRegErrorNotFound;
  const RegistryValue& value = it->second;
  const u32 needed = static_cast<u32>(value.bytes.size());
  if (type != nullptr) *type = value.u32_Type;
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return kRegErrorSuccess;
  }
  // For a 3-byte value and a buffer of 2, the caller gets kRegErrorMoreData, *size becomes 3 and
  // `data` stays untouched. The type has already been delivered by then.
  if (*size < needed) {
    *size = needed;
    return kRegErrorMoreData;
  }
  if (needed != 0) std::memcpy(data, value.bytes.data(), needed);
  *size = needed;
  return kRegErrorSuccess;
}

i32 i32_RegCloseKey(RegKey key) {
  if (b_IsRoot(key)) return kRegErrorSuccess;
  // Erasing comes first because its count decides whether the key may be deleted: a pointer that
  // is not listed is reported as invalid and left alone.
  if (g_OpenKeys.erase(key) == 0) return kRegErrorInvalidHandle;
  delete key;
  return kRegErrorSuccess;
}

// An empty path acts like null, since CurrentFile takes an empty override to mean the default
// file. Keys already open keep their content.
void SetRegistryFile(const char* path) { g_FileOverride = path != nullptr ? path : ""; }

void GetRegistryFile(char* out, u32 size) {
  if (out == nullptr || size == 0) return;
  const std::string path = CurrentFile();
  std::snprintf(out, size, "%s", path.c_str());
}

}  // namespace sys
