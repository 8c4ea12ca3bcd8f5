// A user parameter value: a type code (0 to 21) and an 8-byte payload read
// as the code says. Wide and narrow strings and string-resource ids are
// owned (freed by Clear); fonts, textures, links and untyped pointers are
// only carried.
#pragma once

#include "velum/typetraits.h"

namespace velum {

class Font;
class FullLink;

class Variant {
 public:
  enum VariableType : UInt32 {
    TYPE_NONE = 0, TYPE_UINT32, TYPE_INT32, TYPE_UINT16, TYPE_INT16, TYPE_UINT8, TYPE_INT8, TYPE_FLOAT32,
    TYPE_CHAR, TYPE_WCHAR, TYPE_WSTRING, TYPE_ENUM, TYPE_BOOL, TYPE_COLOR, TYPE_CONST_FONT, TYPE_TEXTURE_HANDLE,
    TYPE_STRING, TYPE_AREA_FULL_LINK, TYPE_ELEMENT_FULL_LINK, TYPE_STRINGRESOURCE_EXTERNALID, TYPE_POINTER,
    TYPE_KEYFRAME_FULL_LINK,
    TYPE_COUNT
  };

  Variant() = default;
  Variant(const Variant& other) { Set(other); }
  Variant& operator=(const Variant& other) {
    if (this != &other) Set(other);
    return *this;
  }
  virtual ~Variant() { Clear(); }

  UInt32 GetVariableType() const { return m_variableType; }

  UInt32 GetUInt32() const;
  Int32 GetInt32() const;
  UInt16 GetUInt16() const;
  Int16 GetInt16() const;
  UInt8 GetUInt8() const;
  Int8 GetInt8() const;
  Float32 GetFloat32() const;
  char GetChar() const;
  WChar GetWChar() const;
  const WString* GetWString() const;
  UInt32 GetEnum() const;
  bool GetBool() const;
  ScreenColor GetColor() const;
  const Font* GetConstFont() const;
  Texture* GetTextureHandle() const;
  const String* GetString() const;
  FullLink* GetAreaFullLink() const;
  FullLink* GetElementFullLink() const;
  // The two words {string-table part, string part}, or null.
  const UInt32* GetStringResourceExternalId() const;
  void* GetPointer() const;
  FullLink* GetKeyframeFullLink() const;
  // The link of an area, element or keyframe link value (null for any other).
  FullLink* GetAnyFullLink() const;
  static bool IsFullLinkType(UInt32 code) {
    return code == TYPE_AREA_FULL_LINK || code == TYPE_ELEMENT_FULL_LINK || code == TYPE_KEYFRAME_FULL_LINK;
  }

  void SetUInt32(UInt32 v) { SetWord(TYPE_UINT32, v); }
  void SetInt32(Int32 v) { SetWord(TYPE_INT32, static_cast<UInt32>(v)); }
  void SetUInt16(UInt16 v) { SetWord(TYPE_UINT16, v); }
  void SetInt16(Int16 v) { SetWord(TYPE_INT16, static_cast<UInt16>(v)); }
  void SetUInt8(UInt8 v) { SetWord(TYPE_UINT8, v); }
  void SetInt8(Int8 v) { SetWord(TYPE_INT8, static_cast<UInt8>(v)); }
  void SetFloat32(Float32 v);
  void SetChar(char v) { SetWord(TYPE_CHAR, static_cast<UInt8>(v)); }
  void SetWChar(WChar v) { SetWord(TYPE_WCHAR, v); }
  void SetWString(const WChar* text);
  void SetEnum(UInt32 v) { SetWord(TYPE_ENUM, v); }
  void SetBool(bool v) { SetWord(TYPE_BOOL, v ? 1u : 0u); }
  void SetColor(ScreenColor v) { SetWord(TYPE_COLOR, v.ToWord()); }
  void SetConstFont(const Font* font);
  void SetTextureHandle(Texture* texture) { SetPointerOf(TYPE_TEXTURE_HANDLE, texture); }
  void SetString(const char* text);
  void SetAreaFullLink(FullLink* link) { SetPointerOf(TYPE_AREA_FULL_LINK, link); }
  void SetElementFullLink(FullLink* link) { SetPointerOf(TYPE_ELEMENT_FULL_LINK, link); }
  void SetStringResourceExternalId(UInt32 tablePart, UInt32 stringPart);
  void SetPointer(void* pointer) { SetPointerOf(TYPE_POINTER, pointer); }
  void SetKeyframeFullLink(FullLink* link) { SetPointerOf(TYPE_KEYFRAME_FULL_LINK, link); }

  // Copies by type code; an unknown code is reported and changes nothing.
  void Set(const Variant& other);
  // Frees an owned payload (codes 10, 16 and 19); the code stays.
  void Clear();

 private:
  void SetWord(UInt32 code, UInt32 word);
  void SetPointerOf(UInt32 code, void* pointer);

  UInt32 m_variableType = TYPE_NONE;
  union Payload {
    UInt32 word;
    Float32 f32;
    void* pointer;
    WString* wstring;
    String* string;
    UInt32* externalId;
    const Font* font;
  } m_payload{};
};

}  // namespace velum
