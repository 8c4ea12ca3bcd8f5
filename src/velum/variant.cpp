/*
 * Stores, replaces and reads back a tagged value whose type code decides which member of the
 * payload union is live. A setter that changes the type releases the old payload while the old
 * code is still in place, then writes the new code and payload. The string and external-id setters
 * keep their storage when the code already matches. Getters compare the code before touching the
 * payload, and Set copies by switching on the source's code.
 */
#include "velum/variant.h"

#include <cstring>

namespace velum {

// The getters report a wrong type and then answer zero or null.
#define VELUM_VARIANT_GETTER(ResultType, Name, Code, expression) \
  ResultType Variant::Get##Name() const {                     \
    if (!VELUM_CHECK(m_variableType == Code)) return {};      \
    return expression;                                        \
  }

// Small integers share the 32-bit word and are narrowed on the way out. Signed ones pass through
// the unsigned type of the same width, mirroring the setters: SetInt8(-2) stores 254, and GetInt8
// turns 254 back into -2. Bool looks at the low byte only, so a word of 256 would read as false.
VELUM_VARIANT_GETTER(UInt32, UInt32, TYPE_UINT32, m_payload.word)
VELUM_VARIANT_GETTER(Int32, Int32, TYPE_INT32, static_cast<Int32>(m_payload.word))
VELUM_VARIANT_GETTER(UInt16, UInt16, TYPE_UINT16, static_cast<UInt16>(m_payload.word))
VELUM_VARIANT_GETTER(Int16, Int16, TYPE_INT16, static_cast<Int16>(static_cast<UInt16>(m_payload.word)))
VELUM_VARIANT_GETTER(UInt8, UInt8, TYPE_UINT8, static_cast<UInt8>(m_payload.word))
VELUM_VARIANT_GETTER(Int8, Int8, TYPE_INT8, static_cast<Int8>(static_cast<UInt8>(m_payload.word)))
VELUM_VARIANT_GETTER(Float32, Float32, TYPE_FLOAT32, m_payload.f32)
VELUM_VARIANT_GETTER(char, Char, TYPE_CHAR, static_cast<char>(m_payload.word))
VELUM_VARIANT_GETTER(WChar, WChar, TYPE_WCHAR, static_cast<WChar>(m_payload.word))
VELUM_VARIANT_GETTER(const WString*, WString, TYPE_WSTRING, m_payload.wstring)
VELUM_VARIANT_GETTER(UInt32, Enum, TYPE_ENUM, m_payload.word)
VELUM_VARIANT_GETTER(bool, Bool, TYPE_BOOL, (m_payload.word & 0xFFu) != 0)
VELUM_VARIANT_GETTER(ScreenColor, Color, TYPE_COLOR, ScreenColor::FromWord(m_payload.word))
VELUM_VARIANT_GETTER(const Font*, ConstFont, TYPE_CONST_FONT, m_payload.font)
VELUM_VARIANT_GETTER(Texture*, TextureHandle, TYPE_TEXTURE_HANDLE, static_cast<Texture*>(m_payload.pointer))
VELUM_VARIANT_GETTER(const String*, String, TYPE_STRING, m_payload.string)
VELUM_VARIANT_GETTER(FullLink*, AreaFullLink, TYPE_AREA_FULL_LINK, static_cast<FullLink*>(m_payload.pointer))
VELUM_VARIANT_GETTER(FullLink*, ElementFullLink, TYPE_ELEMENT_FULL_LINK, static_cast<FullLink*>(m_payload.pointer))
VELUM_VARIANT_GETTER(const UInt32*, StringResourceExternalId, TYPE_STRINGRESOURCE_EXTERNALID, m_payload.externalId)
VELUM_VARIANT_GETTER(void*, Pointer, TYPE_POINTER, m_payload.pointer)
VELUM_VARIANT_GETTER(FullLink*, KeyframeFullLink, TYPE_KEYFRAME_FULL_LINK, static_cast<FullLink*>(m_payload.pointer))

#undef VELUM_VARIANT_GETTER

FullLink* Variant::GetAnyFullLink() const {
  // Answers null without a report for the other types, so a caller can probe a value whose type it
  // does not know.
  return IsFullLinkType(m_variableType) ? static_cast<FullLink*>(m_payload.pointer) : nullptr;
}

// The current code selects how the payload is freed. Links are only dropped here, so an owner has
// to delete them beforehand, as ~UserDataItem does. Nulling the payload lets a later Clear, such
// as the one in the destructor, find nothing left to free.
void Variant::Clear() {
  switch (m_variableType) {
    case TYPE_WSTRING: Delete(m_payload.wstring); break;
    case TYPE_STRING: Delete(m_payload.string); break;
    case TYPE_STRINGRESOURCE_EXTERNALID: velum::Free(m_payload.externalId); break;
    default: break;
  }
  m_payload.pointer = nullptr;
}

void Variant::SetWord(UInt32 code, UInt32 word) {
  // Has to come before the new code is stored: Clear would otherwise miss an owned string, or
  // treat a plain number as a pointer to free.
  Clear();
  m_variableType = code;
  m_payload.word = word;
}

void Variant::SetPointerOf(UInt32 code, void* pointer) {
  Clear();
  m_variableType = code;
  m_payload.pointer = pointer;
}

void Variant::SetFloat32(Float32 v) {
  Clear();
  m_variableType = TYPE_FLOAT32;
  m_payload.f32 = v;
}

void Variant::SetConstFont(const Font* font) {
  Clear();
  m_variableType = TYPE_CONST_FONT;
  m_payload.font = font;
}

// Assigns into the existing string object when there is one, so a pointer from GetWString stays
// usable across calls. If New gives null, the code is still TYPE_WSTRING, the getter answers null,
// and a later call allocates again.
void Variant::SetWString(const WChar* text) {
  if (m_variableType == TYPE_WSTRING && m_payload.wstring != nullptr) {
    m_payload.wstring->Assign(text);
    return;
  }
  Clear();
  m_variableType = TYPE_WSTRING;
  m_payload.wstring = New<WString>();
  if (m_payload.wstring != nullptr) m_payload.wstring->Assign(text);
}

void Variant::SetString(const char* text) {
  if (m_variableType == TYPE_STRING && m_payload.string != nullptr) {
    m_payload.string->Assign(text);
    return;
  }
  Clear();
  m_variableType = TYPE_STRING;
  m_payload.string = New<String>();
  if (m_payload.string != nullptr) m_payload.string->Assign(text);
}

void Variant::SetStringResourceExternalId(UInt32 tablePart, UInt32 stringPart) {
  // The two-word block is allocated once and overwritten while the type stays the same. After a
  // failed allocation the value keeps this code with a null id, a state that Set and the readers
  // have to handle.
  if (m_variableType != TYPE_STRINGRESOURCE_EXTERNALID || m_payload.externalId == nullptr) {
    Clear();
    m_variableType = TYPE_STRINGRESOURCE_EXTERNALID;
    m_payload.externalId = static_cast<UInt32*>(Alloc(2 * sizeof(UInt32)));
  }
  if (m_payload.externalId == nullptr) return;
  m_payload.externalId[0] = tablePart;
  m_payload.externalId[1] = stringPart;
}

// Self-assignment returns early because a setter may free the payload it is about to read. Strings
// and external ids are duplicated, while fonts, textures, links and untyped pointers end up shared
// by both values.
void Variant::Set(const Variant& other) {
  if (&other == this) return;
  switch (other.m_variableType) {
    // Goes through SetWord so that a string or id held until now is freed.
    case TYPE_NONE: SetWord(TYPE_NONE, 0); break;
    case TYPE_UINT32: SetUInt32(other.GetUInt32()); break;
    case TYPE_INT32: SetInt32(other.GetInt32()); break;
    case TYPE_UINT16: SetUInt16(other.GetUInt16()); break;
    case TYPE_INT16: SetInt16(other.GetInt16()); break;
    case TYPE_UINT8: SetUInt8(other.GetUInt8()); break;
    case TYPE_INT8: SetInt8(other.GetInt8()); break;
    case TYPE_FLOAT32: SetFloat32(other.GetFloat32()); break;
    case TYPE_CHAR: SetChar(other.GetChar()); break;
    case TYPE_WCHAR: SetWChar(other.GetWChar()); break;
    case TYPE_WSTRING: {
      const WString* text = other.GetWString();
      SetWString(text != nullptr ? text->c_str() : nullptr);
      break;
    }
    case TYPE_ENUM: SetEnum(other.GetEnum()); break;
    case TYPE_BOOL: SetBool(other.GetBool()); break;
    case TYPE_COLOR: SetColor(other.GetColor()); break;
    case TYPE_CONST_FONT: SetConstFont(other.GetConstFont()); break;
    case TYPE_TEXTURE_HANDLE: SetTextureHandle(other.GetTextureHandle()); break;
    case TYPE_STRING: {
      const String* text = other.GetString();
      SetString(text != nullptr ? text->c_str() : nullptr);
      break;
    }
    case TYPE_AREA_FULL_LINK: SetAreaFullLink(other.GetAreaFullLink()); break;
    case TYPE_ELEMENT_FULL_LINK: SetElementFullLink(other.GetElementFullLink()); break;
    case TYPE_STRINGRESOURCE_EXTERNALID: {
      const UInt32* id = other.GetStringResourceExternalId();
      if (id != nullptr) {
        SetStringResourceExternalId(id[0], id[1]);
      } else {
        // Carries over a source that has the code but no id block, without allocating one here.
        Clear();
        m_variableType = TYPE_STRINGRESOURCE_EXTERNALID;
      }
      break;
    }
    case TYPE_POINTER: SetPointer(other.GetPointer()); break;
    case TYPE_KEYFRAME_FULL_LINK: SetKeyframeFullLink(other.GetKeyframeFullLink()); break;
    default: VELUM_ASSERT(false); break;
  }
}

}  // namespace velum
