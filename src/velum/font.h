// Fonts and font families as packages hold them. A font is shared through
// a reference count (a package's font list holds one reference per entry).
// Here: the classes with their parents and the count; glyphs, drawing and
// the font server come with the fonts.
#pragma once

#include "velum/namedobject.h"

namespace velum {

class Font : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Font)
  ObjectTypeInfo* GetType() const override { return &Type; }
  void AddRef() { ++m_refCount; }
  // Gives back one reference; deletes the font at the last one.
  void Release();
  Int32 GetRefCount() const { return m_refCount; }

 private:
  Int32 m_refCount = 0;
};

class GlyphFont : public Font {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Font)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

class PixmapFont : public GlyphFont {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(PixmapFont)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

class ExternalFont : public Font {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Font)
  ObjectTypeInfo* GetType() const override { return &Type; }
};

class FontFamily : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(FontFamily)
  static GenericPropertiesBinding ms_binding;
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }
};

}  // namespace velum
