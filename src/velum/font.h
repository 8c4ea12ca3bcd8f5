// Fonts and font families as packages hold them. A font is shared through
// a reference count (a package's font list holds one reference per entry).
// A pixmap font is loaded from a font file (".vft"): its glyphs (cells in
// texture pages, offsets and advances), a two-level table from 16-bit
// character codes to glyph indices, and the names of its texture pages.
#pragma once

#include <memory>
#include <vector>

#include "velum/basicstring.h"
#include "velum/namedobject.h"
#include "velum/typetraits.h"

namespace velum {

class FileName;
class Material;
class Package;
class Serializer;

// Character code -> glyph index: 256 rows of 256 entries, a row made only
// for a block of codes the font covers.
class GlyphTable {
 public:
  GlyphTable() = default;
  GlyphTable(const GlyphTable&) = delete;
  GlyphTable& operator=(const GlyphTable&) = delete;
  ~GlyphTable() { Clear(); }

  // 0 for a code whose row is absent.
  UInt16 GetGlyphIndex(UInt16 c) const;
  // Makes the row when missing (filled with the default index); with
  // makeDefault the index also becomes the default of rows made later.
  void SetGlyphIndex(UInt16 c, UInt16 index, bool makeDefault);
  bool HasRow(UInt32 row) const { return row < 256 && m_table[row] != nullptr; }
  void Clear();

 private:
  std::unique_ptr<UInt16[]> m_table[256];
  UInt16 m_default = 0;
};

// How a text is drawn: a scale, a colour, a tracking added after every
// character, and flags.
struct FontStyle {
  enum Flags : UInt32 { BOLD = 1, ITALIC = 2, UNDERLINE = 4 };
  Float32 scale = 1.0f;
  ScreenColor color;
  Float32 tracking = 0.0f;
  UInt32 flags = 0;
};

struct Glyph {
  UInt16 code = 0;
  UInt16 width = 0;
  UInt16 height = 0;
  Int16 xOffset = 0;
  Int16 yOffset = 0;  // from the baseline up to the cell's top
  UInt16 advance = 0;
  Float32 texLeft = 0, texTop = 0, texRight = 0, texBottom = 0;
  UInt16 page = 0;
};

class Font : public NamedObject {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Font)
  ObjectTypeInfo* GetType() const override { return &Type; }
  void AddRef() { ++m_refCount; }
  // Gives back one reference; deletes the font at the last one.
  void Release();
  Int32 GetRefCount() const { return m_refCount; }

  // Loads the font from its file; the requester is the package that asks.
  virtual bool Load(const FileName* fileName, const char* fontName, Package* requester);
  // The advance of text[index] in pixels.
  virtual UInt32 GetCharWidth(const WString& text, Int32 index) const;
  // The sum of the advances up to the first character below 32.
  virtual UInt32 MeasureText(const WString& text) const;
  virtual bool IsPixmapFont() const { return false; }
  // Draws the first count characters of the text from the pen position
  // (x, y); wordSpacing is added after each blank.
  virtual void Draw(const WString& text, Float32 x, Float32 y, const FontStyle& style, BlendingMode mode,
                    bool alphaFirst, Float32 wordSpacing, UInt32 count);

  UInt8 GetSize() const { return m_size; }
  const UInt8* GetMargins() const { return m_margins; }
  // The size becomes size + third margin + fourth margin (modulo 256).
  void SetSize(UInt8 size, const UInt8 margins[4]);
  // A font file's size and margins, each kept as read (the stored size and
  // the four margins of the file's header): the margins do not change the size.
  void SetStoredSize(UInt8 size, const UInt8 margins[4]);

 private:
  Int32 m_refCount = 0;
  UInt8 m_size = 0;
  UInt8 m_margins[4] = {0, 0, 0, 0};
};

class GlyphFont : public Font {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(Font)
  ObjectTypeInfo* GetType() const override { return &Type; }

  const GlyphTable& GetGlyphTable() const { return m_table; }
  GlyphTable& GetGlyphTable() { return m_table; }
  UInt16 GetNbGlyph() const { return m_glyphCount; }
  // Null for an index at or above the glyph count.
  const Glyph* GetGlyph(UInt32 index) const { return index < m_glyphCount ? &m_glyphs[index] : nullptr; }
  // The glyph drawn for a character: glyph 0 stands in for an index beyond
  // the glyphs; null only for a font without glyphs.
  const Glyph* GetCharGlyph(WChar c) const;
  // Makes n empty glyph records (freeing the old ones) and clears the table.
  void SetGlyphCount(UInt16 n);
  Glyph* GetGlyphs() { return m_glyphs.get(); }

  Float32 GetUnderlineOffset() const { return m_underlineOffset; }
  Float32 GetUnderlineThickness() const { return m_underlineThickness; }
  void SetUnderline(Float32 offset, Float32 thickness) {
    m_underlineOffset = offset;
    m_underlineThickness = thickness;
  }

 private:
  Float32 m_underlineOffset = 0;
  Float32 m_underlineThickness = 0;
  UInt16 m_glyphCount = 0;
  std::unique_ptr<Glyph[]> m_glyphs;
  GlyphTable m_table;
};

// Font texture formats a font file names: "TGA" 0, "TGA32" 1, "DXT3" 2
// (case ignored); -1 for any other name.
Int32 FontTextureFormatFromName(const char* name);

class PixmapFont : public GlyphFont {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(PixmapFont)
  ObjectTypeInfo* GetType() const override { return &Type; }
  ~PixmapFont() override;

  // On failure the client's assertion hook names the field that was bad.
  bool Load(const FileName* fileName, const char* fontName, Package* requester) override;
  UInt32 GetCharWidth(const WString& text, Int32 index) const override;
  UInt32 MeasureText(const WString& text) const override;
  bool IsPixmapFont() const override { return true; }
  // One textured quad a glyph (two in bold; a glyph on a page the font does
  // not have is skipped); line feeds and carriage returns draw nothing.
  void Draw(const WString& text, Float32 x, Float32 y, const FontStyle& style, BlendingMode mode, bool alphaFirst,
            Float32 wordSpacing, UInt32 count) override;
  // One material per texture page, named "FontMaterial_<id>_<page>".
  bool CreateMaterials(const FileName* fileName, Package* package);

  Int32 GetTextureFormat() const { return m_textureFormat; }
  bool IsKept() const { return m_kept; }
  UInt8 GetPageCount() const { return static_cast<UInt8>(m_pages.size()); }
  const FileName* GetPageFileName(UInt32 page) const;
  Material* GetPageMaterial(UInt32 page) const;
  // Destroys the pages and makes count empty ones.
  void SetPageCount(UInt8 count);

 private:
  struct TexturePage {
    FileName* fileName = nullptr;
    Material* material = nullptr;
  };
  void ClearPages();
  bool ReadFile(Serializer*& serializer, const FileName& fileName);

  Int32 m_textureFormat = 1;
  bool m_kept = false;
  std::vector<TexturePage> m_pages;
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
  FontFamily() = default;
  FontFamily(const FontFamily&) = delete;
  FontFamily& operator=(const FontFamily&) = delete;
  ~FontFamily() override { SetFont(nullptr); }

  // The font texts of the family use; the family holds one reference.
  Font* GetFont() const { return m_font; }
  void SetFont(Font* font);

 private:
  Font* m_font = nullptr;
};

}  // namespace velum
