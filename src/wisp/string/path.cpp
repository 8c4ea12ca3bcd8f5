/*
 * Cuts path texts into device, directory, name and extension, and builds relative and resolved
 * paths. A Path stores its whole text, and each getter cuts its part anew. MakeRelative and
 * Resolve take the text after the device, split it into components, assemble a new text and hand
 * it to SetPath on the result.
 */
#include "wisp/string/path.h"

#include <vector>

#include "wisp/memory/memory_manager.h"

namespace Wisp {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The text without a trailing separator.
WispBasicString WithoutTrailingSeparator(const WispBasicString& text) {
  // Just one separator goes: "a//" becomes "a/".
  const u32 n = text.Length();
  return n != 0 && IsSeparator(text[n - 1]) ? text.Substring(0, n - 1) : text;
}

// A slice given by position and length, without characters of its own: it must be used with the
// text it was cut from, and that text must stay unchanged.
struct Component {
  u32 u32_Start;
  u32 u32_Length;
};

// The non-empty components of text, split at '/' and '\\'.
std::vector<Component> SplitComponents(const WispBasicString& text) {
  std::vector<Component> parts;
  u32 start = 0;
  const u32 n = text.Length();
  // The loop runs one step past the last character so that the final component is closed too.
  // "/a//b" gives {1,1} and {4,1}; the empty pieces fail the i > start test.
  for (u32 i = 0; i <= n; ++i) {
    if (i == n || IsSeparator(text[i])) {
      if (i > start) parts.push_back({start, i - start});
      start = i + 1;
    }
  }
  return parts;
}

bool SameComponent(const WispBasicString& a, const Component& ca, const WispBasicString& b, const Component& cb) {
  if (ca.u32_Length != cb.u32_Length) return false;
  for (u32 i = 0; i < ca.u32_Length; ++i) {
    if (a[ca.u32_Start + i] != b[cb.u32_Start + i]) return false;
  }
  return true;
}

void AppendComponent(WispBasicString* out, const WispBasicString& text, const Component& c) {
  out->Append(text.Data() + c.u32_Start, c.u32_Length);
}

bool Is(const WispBasicString& text, const Component& c, const char* word) {
  u32 i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= c.u32_Length || text[c.u32_Start + i] != word[i]) return false;
  }
  // The component must end with the word: ".." starts with "." but has length 2 while i is 1, so
  // it is not ".".
  return i == c.u32_Length;
}

}  // namespace

WispBasicString Path::GetExtension() const {
  const WispBasicString name = GetNamePart();
  const i32 dot = name.FindLastChar('.');
  // Position 0 does not count, so a name ".cfg" has no extension, while "a.tar.gz" gives "gz". A
  // path with no separator and no ':' has an empty name part and so no extension either.
  return dot < 1 ? WispBasicString() : name.Substring(static_cast<u32>(dot) + 1, name.Length());
}

void Path::MakeRelative(const Path& base, const Path& target, Path* result) {
  // The result is cleared before base and target are read, so it must be a different object from
  // both.
  result->SetPath(WispBasicString(""));
  // The presence of ':' is compared separately because "x" and ":x" both give an empty device
  // part.
  const bool baseDevice = base.m_Text.FindChar(':') >= 0;
  const bool targetDevice = target.m_Text.FindChar(':') >= 0;
  if (baseDevice != targetDevice || base.GetDevicePart().Differs(target.GetDevicePart()) != 0) return;
  const WispBasicString from = base.GetTextAfterDevice();
  const WispBasicString to = target.GetTextAfterDevice();
  const std::vector<Component> a = SplitComponents(from);
  const std::vector<Component> b = SplitComponents(to);
  size_t i = 0;
  while (i < a.size() && i < b.size() && SameComponent(from, a[i], to, b[i])) ++i;
  WispBasicString out("");
  // One ".." for each base component after the shared start, then the rest of the target. From
  // "c:/a/b/c" to "c:/a/d" one component is shared, which gives "../.." and then "../../d".
  for (size_t k = i; k < a.size(); ++k) out.Append(k == i ? ".." : "/..");
  for (size_t k = i; k < b.size(); ++k) {
    if (!out.IsEmpty()) out.Append("/");
    AppendComponent(&out, to, b[k]);
  }
  if (out.IsEmpty()) out.Append(".");
  result->SetPath(out);
  result->SetRelative(true);
}

// Works on copies of the texts and writes the result last, so the result may be the same object as
// either input.
void Path::Resolve(const Path& relative, const Path& base, Path* result) {
  const WispBasicString baseText = base.GetTextAfterDevice();
  const WispBasicString relText = relative.GetTextAfterDevice();
  // Each entry: which text (0 base, 1 relative) and the component.
  std::vector<std::pair<int, Component>> stack;
  // Components of the base go in unexamined; "." and ".." are interpreted only in the relative
  // path. Base "c:/a/b" with "../d" pops b, pushes d and gives "c:/a/d".
  for (const Component& c : SplitComponents(baseText)) stack.push_back({0, c});
  for (const Component& c : SplitComponents(relText)) {
    if (Is(relText, c, ".")) continue;
    if (Is(relText, c, "..")) {
      if (!stack.empty()) stack.pop_back();
      continue;
    }
    stack.push_back({1, c});
  }
  WispBasicString out = base.GetDevicePart();
  out.Append(":");
  // An absolute base keeps its root: the empty first component, which no
  // ".." takes away.
  if (baseText.Length() != 0 && IsSeparator(baseText[0])) out.Append("/");
  for (size_t k = 0; k < stack.size(); ++k) {
    if (k != 0) out.Append("/");
    AppendComponent(&out, stack[k].first == 0 ? baseText : relText, stack[k].second);
  }
  result->SetPath(out);
}

// Block and copy have the size of a plain Path, so a derived class with fields of its own needs
// its own Clone.
Path* Path::Clone() const {
  // The copy constructor is protected: make the copy here.
  void* block =
      GetMemoryManager()->AllocateAligned(kAllocateObject, sizeof(Path), alignof(Path), nullptr, "Wisp::Path::Clone");
  return block != nullptr ? new (block) Path(*this) : nullptr;
}

void Path::SetResolvedText(const char* text) { m_ResolvedText = WithoutTrailingSeparator(WispBasicString(text)); }

void Path::SetPath(const WispBasicString& text) {
  // Looks at the start of the whole text, not of the name part: ".x" sets 1, "c:/.x" sets 0.
  mu32_Hidden = text.Length() != 0 && text[0] == '.' ? 1 : 0;
  m_Text = WithoutTrailingSeparator(text);
  // The attributes return to unknown with each new text; size, time, relative flag and resolved
  // text keep their values.
  mu32_Attributes = kAttributesUnknown;
}

WispBasicString Path::GetDevicePart() const {
  const i32 colon = m_Text.FindChar(':');
  return colon < 0 ? WispBasicString() : m_Text.Substring(0, static_cast<u32>(colon));
}

WispBasicString Path::GetTextAfterDevice() const {
  const i32 colon = m_Text.FindChar(':');
  return colon < 0 ? m_Text : m_Text.Substring(static_cast<u32>(colon) + 1, m_Text.Length());
}

WispBasicString Path::GetNamePart() const {
  if (m_Text.Length() == 0) return m_Text;
  i32 at = m_Text.FindLastChar('\\');
  // '/' is tried only when there is no '\' anywhere, so the name part of "a\b/c" is "b/c".
  if (at < 0) at = m_Text.FindLastChar('/');
  if (at < 0) at = m_Text.FindLastChar(':');
  return at < 0 ? WispBasicString() : m_Text.Substring(static_cast<u32>(at) + 1, m_Text.Length());
}

WispBasicString Path::GetDirectoryPart() const {
  if (m_Text.Length() == 0) return m_Text;
  i32 at = m_Text.FindLastChar('\\');
  if (at < 0) at = m_Text.FindLastChar('/');
  // Unlike the name part, this does not fall back to ':': "c:x" has the name "x" but the directory
  // part "c:x".
  return at < 0 ? m_Text : m_Text.Substring(0, static_cast<u32>(at));
}

bool Path::PathEquals(const Path& other) const {
  const bool mine = m_Text.HasStorage();
  const bool theirs = other.m_Text.HasStorage();
  if (!mine || !theirs) return mine == theirs;
  return m_Text.Differs(other.m_Text) == 0;
}

}  // namespace Wisp
