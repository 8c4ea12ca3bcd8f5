// The library's path object: a path text of the form device, ':', path
// (separators '/' or '\'), split into device, directory and name on demand,
// with the words devices fill in.
//
// Virtual operations, in order: destructor, Clone, and setting the resolved
// text (the text a device resolved the path to, in the form the operating
// system takes). The devices' query and enumeration operations on paths come
// with the devices.
#pragma once

#include "platform/sys/types.h"
#include "wisp/string/basic_string.h"

namespace Wisp {

class Path {
 public:
  static constexpr u32 kAttributesUnknown = 0x80000000u;

  // Attribute word 0x80000000, values 0, hidden 0, both texts empty.
  Path() = default;
  virtual ~Path() = default;

  // A copy of the whole object made in the default heap with the tag
  // "Wisp::Path::Clone", sharing both texts; null when no memory is left.
  virtual Path* Clone() const;
  // The resolved text, with a trailing '/' or '\' removed.
  virtual void SetResolvedText(const char* text);

  // Path text = the string, a trailing '/' or '\' removed; hidden = its first
  // character is '.'; attribute word 0x80000000.
  void SetPath(const WispBasicString& text);
  void SetPath(const char* text) { SetPath(WispBasicString(text)); }

  // The text before the first ':'; empty when there is none.
  WispBasicString GetDevicePart() const;
  // The text after the first ':' (all of it when there is none).
  WispBasicString GetTextAfterDevice() const;
  // The text after the last '\', else after the last '/', else after the
  // last ':'; empty when none occurs (an empty path yields itself).
  WispBasicString GetNamePart() const;
  // The text before the last '\', else before the last '/'; the whole text
  // when neither occurs.
  WispBasicString GetDirectoryPart() const;
  // A shared copy of the path text.
  WispBasicString GetPathText() const { return m_Text; }
  const WispBasicString& GetResolvedText() const { return m_ResolvedText; }
  // Equal when neither holds a path text, unequal when only one does, else
  // when the two texts are equal.
  bool PathEquals(const Path& other) const;

  // The text after the last '.' at position 1 or later of the name part;
  // empty when there is none.
  WispBasicString GetExtension() const;
  // Into result: a relative path from base to target (components split at
  // '/' and '\', compared exactly), with the relative flag; an empty path
  // when the device parts differ.
  static void MakeRelative(const Path& base, const Path& target, Path* result);
  // Into result: the base's device part, ':', and the base's components with
  // the relative path's components applied ("." skipped, ".." pops one
  // component, never past the root), joined by '/'. The relative path's own
  // device part is ignored.
  static void Resolve(const Path& relative, const Path& base, Path* result);

  u32 GetAttributes() const { return mu32_Attributes; }
  void SetAttributes(u32 attributes) { mu32_Attributes = attributes; }
  u32 GetSizeWord() const { return mu32_Size; }
  u32 GetTimeWord() const { return mu32_Time; }
  void SetValues(u32 size, u32 time) {
    mu32_Size = size;
    mu32_Time = time;
  }
  u32 IsHidden() const { return mu32_Hidden; }
  bool IsRelative() const { return mb_Relative; }
  void SetRelative(bool relative) { mb_Relative = relative; }

 protected:
  Path(const Path&) = default;
  Path& operator=(const Path&) = default;

 private:
  u32 mu32_Attributes = kAttributesUnknown;
  u32 mu32_Size = 0;
  u32 mu32_Time = 0;
  u32 mu32_Hidden = 0;
  bool mb_Relative = false;
  WispBasicString m_Text;
  WispBasicString m_ResolvedText;
};

}  // namespace Wisp
