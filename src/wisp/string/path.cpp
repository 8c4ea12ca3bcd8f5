#include "wisp/string/path.h"

#include "wisp/memory/memory_manager.h"

namespace Wisp {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The text without a trailing separator.
WispBasicString WithoutTrailingSeparator(const WispBasicString& text) {
  const u32 n = text.Length();
  return n != 0 && IsSeparator(text[n - 1]) ? text.Substring(0, n - 1) : text;
}

}  // namespace

Path* Path::Clone() const {
  // The copy constructor is protected: make the copy here.
  void* block = GetMemoryManager()->AllocateAligned(kAllocateObject, sizeof(Path), alignof(Path), nullptr,
                                                    "Wisp::Path::Clone");
  return block != nullptr ? new (block) Path(*this) : nullptr;
}

void Path::SetResolvedText(const char* text) { m_ResolvedText = WithoutTrailingSeparator(WispBasicString(text)); }

void Path::SetPath(const WispBasicString& text) {
  mu32_Hidden = text.Length() != 0 && text[0] == '.' ? 1 : 0;
  m_Text = WithoutTrailingSeparator(text);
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
  if (at < 0) at = m_Text.FindLastChar('/');
  if (at < 0) at = m_Text.FindLastChar(':');
  return at < 0 ? WispBasicString() : m_Text.Substring(static_cast<u32>(at) + 1, m_Text.Length());
}

WispBasicString Path::GetDirectoryPart() const {
  if (m_Text.Length() == 0) return m_Text;
  i32 at = m_Text.FindLastChar('\\');
  if (at < 0) at = m_Text.FindLastChar('/');
  return at < 0 ? m_Text : m_Text.Substring(0, static_cast<u32>(at));
}

bool Path::PathEquals(const Path& other) const {
  const bool mine = m_Text.HasStorage();
  const bool theirs = other.m_Text.HasStorage();
  if (!mine || !theirs) return mine == theirs;
  return m_Text.Differs(other.m_Text) == 0;
}

}  // namespace Wisp
