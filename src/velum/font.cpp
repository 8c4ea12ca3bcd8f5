/*
 * Loads bitmap fonts from a binary file, measures text with them and draws it as quads. Loading
 * reads the header, the glyph records, the code table and the page names in strict file order,
 * then makes one material for each texture page. Measuring and drawing both go from a character
 * code through the table to a glyph record, whose advance moves the pen and whose page picks the
 * material. The base font does none of this and answers with failure, zero or nothing drawn. Fonts
 * live by a reference count, while a pixmap font's pages own their file names and materials
 * outright.
 */
#include "velum/font.h"

#include <cstdio>
#include <cstring>

#include "velum/drawing.h"
#include "velum/factory.h"
#include "velum/filename.h"
#include "velum/material.h"
#include "velum/serializer.h"

namespace velum {

ObjectTypeInfo Font::Type("Font", {&NamedObject::GetStaticType});
ObjectTypeInfo GlyphFont::Type("GlyphFont", {&Font::GetStaticType});
ObjectTypeInfo PixmapFont::Type("PixmapFont", {&GlyphFont::GetStaticType});
ObjectTypeInfo ExternalFont::Type("ExternalFont", {&Font::GetStaticType});
ObjectTypeInfo FontFamily::Type("FontFamily", {&NamedObject::GetStaticType});
GenericPropertiesBinding FontFamily::ms_binding;

// ---- GlyphTable

UInt16 GlyphTable::GetGlyphIndex(UInt16 c) const {
  // The high byte of the code picks the row and the low byte the entry: 0x0141 is entry 0x41 of
  // row 1.
  const UInt16* row = m_table[c >> 8].get();
  return row != nullptr ? row[c & 0xFF] : 0;
}

void GlyphTable::SetGlyphIndex(UInt16 c, UInt16 index, bool makeDefault) {
  // The default is set before the row is made, so a row created by this same call is already
  // filled with the new default. Rows that exist keep their entries.
  if (makeDefault) m_default = index;
  std::unique_ptr<UInt16[]>& row = m_table[c >> 8];
  if (row == nullptr) {
    row = std::make_unique<UInt16[]>(256);
    for (int i = 0; i < 256; ++i) row[i] = m_default;
  }
  row[c & 0xFF] = index;
}

void GlyphTable::Clear() {
  for (auto& row : m_table) row.reset();
}

// ---- Font

void Font::Release() {
  // A new font starts at zero references, so it must get an AddRef before its first Release; until
  // then its creator deletes it directly.
  if (!VELUM_CHECK(m_refCount > 0)) return;
  if (--m_refCount == 0) delete this;
}

// Font types that do not override these fail to load, measure as 0 and draw nothing.
bool Font::Load(const FileName*, const char*, Package*) { return false; }
UInt32 Font::GetCharWidth(const WString&, Int32) const { return 0; }
UInt32 Font::MeasureText(const WString&) const { return 0; }
void Font::Draw(const WString&, Float32, Float32, const FontStyle&, BlendingMode, bool, Float32, UInt32) {}

void Font::SetSize(UInt8 size, const UInt8 margins[4]) {
  // With size 12 and margins 1, 1, 2, 3 the stored size is 17. The cast wraps: 250 with last
  // margins 4 and 4 gives 2.
  m_size = static_cast<UInt8>(size + margins[2] + margins[3]);
  for (int i = 0; i < 4; ++i) m_margins[i] = margins[i];
}

void Font::SetStoredSize(UInt8 size, const UInt8 margins[4]) {
  m_size = size;
  for (int i = 0; i < 4; ++i) m_margins[i] = margins[i];
}

void FontFamily::SetFont(Font* font) {
  if (font == m_font) return;
  // The new font is referenced and stored before the old one is released, as that release may
  // delete the old font and m_font must not point at it then.
  if (font != nullptr) font->AddRef();
  Font* old = m_font;
  m_font = font;
  if (old != nullptr) old->Release();
}

// ---- GlyphFont

void GlyphFont::SetGlyphCount(UInt16 n) {
  // The table is cleared along with the records because its indices refer to the old glyphs.
  // Pointers got earlier from GetGlyphs or GetGlyph are dead after this call.
  m_glyphs.reset();
  m_glyphCount = n;
  if (n != 0) m_glyphs = std::make_unique<Glyph[]>(n);
  m_table.Clear();
}

const Glyph* GlyphFont::GetCharGlyph(WChar c) const {
  if (m_glyphCount == 0) return nullptr;
  const UInt16 index = m_table.GetGlyphIndex(static_cast<UInt16>(c));
  // Codes without a table row also have index 0, so glyph 0 serves both for uncovered characters
  // and for indices out of range.
  return &m_glyphs[index < m_glyphCount ? index : 0];
}

// ---- PixmapFont

Int32 FontTextureFormatFromName(const char* name) {
  static const char* const kNames[] = {"TGA", "TGA32", "DXT3"};
  if (name == nullptr) return -1;
  for (Int32 i = 0; i < 3; ++i) {
    const char* a = name;
    const char* b = kNames[i];
    // Only the given name is folded to upper case, so the entries of kNames must stay in capitals.
    // Both strings must end together: "dxt3" gives 2, but "TGA3" matches neither "TGA" nor "TGA32"
    // and gives -1.
    while (*a != 0 && *b != 0 && (*a == *b || (*a >= 'a' && *a <= 'z' && *a - 32 == *b))) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) return i;
  }
  return -1;
}

PixmapFont::~PixmapFont() { ClearPages(); }

void PixmapFont::ClearPages() {
  // TexturePage has no destructor, so clearing the vector alone would leak both objects of a page.
  for (TexturePage& page : m_pages) {
    delete page.fileName;
    delete page.material;
  }
  m_pages.clear();
}

void PixmapFont::SetPageCount(UInt8 count) {
  ClearPages();
  // The vector is empty here, so every page starts with null pointers, which ClearPages can delete
  // if loading stops halfway.
  m_pages.resize(count);
}

const FileName* PixmapFont::GetPageFileName(UInt32 page) const {
  return page < m_pages.size() ? m_pages[page].fileName : nullptr;
}

Material* PixmapFont::GetPageMaterial(UInt32 page) const {
  return page < m_pages.size() ? m_pages[page].material : nullptr;
}

UInt32 PixmapFont::GetCharWidth(const WString& text, Int32 index) const {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (!VELUM_CHECK_AS(index >= 0 && static_cast<std::size_t>(index) < text.size(), "index < int(text.size())"))
    return 0;
  const WChar c = text[static_cast<std::size_t>(index)];
  const UInt16 glyph = GetGlyphTable().GetGlyphIndex(static_cast<UInt16>(c));
  // An index beyond the glyphs counts as width 0 here, whereas GetCharGlyph falls back to glyph 0
  // for it.
  if (!VELUM_CHECK_AS(glyph < GetNbGlyph(), "GetGlyphTable().GetGlyphIndex(c) <= GetNbGlyph()")) return 0;
  return GetGlyph(glyph)->advance;
}

UInt32 PixmapFont::MeasureText(const WString& text) const {
  UInt32 width = 0;
  // The sum stops at the first control character, so "ab", a line feed and "cd" measure as "ab"
  // alone. The result is in unscaled font units, without the tracking, word spacing or scale that
  // Draw applies.
  for (std::size_t i = 0; i < text.size() && text[i] >= 32; ++i) {
    const Glyph* glyph = GetGlyph(GetGlyphTable().GetGlyphIndex(static_cast<UInt16>(text[i])));
    if (glyph != nullptr) width += glyph->advance;
  }
  return width;
}

namespace {

// One quad of the glyph font: corners moved by -0.5, the top ones also
// right by the italic offset; texture coordinates when a material is given.
void DrawFontQuad(Render& render, Material* material, const Glyph* glyph, Float32 left, Float32 right, Float32 top,
                  Float32 bottom, Float32 italic, Float32 z, UInt32 color) {
  render.SetMaterial(material);
  // Corners run top left, top right, bottom right, bottom left, and the texture coordinates below
  // must follow the same order. A null glyph leaves them unset, as for the underline.
  render.SetVertexPosition(0, left - 0.5f + italic, top - 0.5f, z);
  render.SetVertexPosition(1, right - 0.5f + italic, top - 0.5f, z);
  render.SetVertexPosition(2, right - 0.5f, bottom - 0.5f, z);
  render.SetVertexPosition(3, left - 0.5f, bottom - 0.5f, z);
  for (UInt32 i = 0; i < 4; ++i) render.SetVertexColor(i, color);
  if (glyph != nullptr) {
    render.SetVertexUV(0, glyph->texLeft, glyph->texTop);
    render.SetVertexUV(1, glyph->texRight, glyph->texTop);
    render.SetVertexUV(2, glyph->texRight, glyph->texBottom);
    render.SetVertexUV(3, glyph->texLeft, glyph->texBottom);
  }
  render.DrawQuad();
}

}  // namespace

void PixmapFont::Draw(const WString& text, Float32 x, Float32 y, const FontStyle& style, BlendingMode mode,
                      bool alphaFirst, Float32 wordSpacing, UInt32 count) {
  const DrawingObjects drawing;
  if (!drawing.Ready()) return;
  Render& render = *drawing.render;
  render.SetPrimitive(&PixmapFont::Type);
  render.SetBlendingMode(mode, alphaFirst);
  render.SetMaskMode(drawing.display->GetMaskMode());
  const Float32 z = drawing.display->GetMaskValue();
  const Float32 s = style.scale;
  // The caller's y is measured up from the bottom of the reference height, while quad coordinates
  // grow downward. With height 600 and y 100 the baseline is 500; a glyph with yOffset 20 and
  // height 24 at scale 1 then spans 480 to 504.
  const Float32 baseline = static_cast<Float32>(drawing.display->GetReferenceHeight()) - y;
  const Glyph* blank = GetCharGlyph(u' ');
  // The slant is a quarter of the blank's scaled advance: an advance of 8 at scale 2 shifts the
  // top corners by 4. A font without glyphs has no blank and no slant.
  const Float32 italic = (style.flags & FontStyle::ITALIC) != 0 && blank != nullptr ? s * blank->advance * 0.25f : 0;
  const UInt32 color = drawing.Tinted(style.color).ToWord();
  // Clamping lets a caller pass any large count to draw the whole text, and keeps the loop inside
  // the string.
  if (count > text.size()) count = static_cast<UInt32>(text.size());
  const Float32 startX = x;
  const Glyph* first = nullptr;
  for (UInt32 i = 0; i < count; ++i) {
    const WChar c = text[i];
    // Line breaks are skipped without moving the pen, so the text after them goes on along the
    // same line.
    if (c == 13 || c == 10) continue;
    const Glyph* g = GetCharGlyph(c);
    if (g == nullptr) continue;
    // The underline starts at the left edge of this first glyph.
    if (first == nullptr) first = g;
    if (g->page < m_pages.size()) {
      Material* material = m_pages[g->page].material;
      DrawFontQuad(render, material, g, x + s * g->xOffset, x + s * (g->xOffset + g->width), baseline - s * g->yOffset,
                   baseline - s * (g->yOffset - g->height), italic, z, color);
      // Bold adds a second quad that is one font unit wider and taller than the first and lies
      // half a unit further right. The advance stays the same, so bold text is as long as plain
      // text.
      if ((style.flags & FontStyle::BOLD) != 0)
        DrawFontQuad(render, material, g, x + s * (g->xOffset + 0.5f), x + s * (g->xOffset + g->width + 1.5f),
                     baseline - s * (g->yOffset + 0.5f), baseline - s * (g->yOffset - g->height - 0.5f), italic, z,
                     color);
    }
    // The pen moves even when the glyph's page is missing and no quad was drawn. Tracking is in
    // pixels and not scaled, unlike the advance.
    x += style.tracking + s * g->advance;
    if (c == 32) x += wordSpacing;
  }
  if ((style.flags & FontStyle::UNDERLINE) != 0 && first != nullptr) {
    const Float32 top = baseline - s * (GetUnderlineOffset() - GetUnderlineThickness() / 2);
    // With baseline 500, scale 1, offset -2 and thickness 0.5, top is 502.25 and bottom 501.75.
    // They are less than a pixel apart, so bottom becomes 501.25.
    Float32 bottom = baseline - s * (GetUnderlineOffset() + GetUnderlineThickness() / 2);
    // A hairline is drawn one pixel high, on the side the thickness grows to.
    if (bottom > top - 1.0f && bottom < top + 1.0f) bottom = top - 1.0f;
    // The loop added tracking after the last character too; it is taken off so the line ends with
    // the text.
    DrawFontQuad(render, nullptr, nullptr, startX + s * first->xOffset, x - style.tracking, top, bottom, 0, z, color);
  }
}

namespace {

// Reports a bad font file through the assertion hook: the file, the field
// and the fault.
bool FontFileFault(const FileName& file, const char* field, const char* fault) {
  // A longer message is cut to the buffer by snprintf. The result is always false, so a reader can
  // report and fail in one return statement.
  char text[512];
  std::snprintf(text, sizeof text, "font file %s: %s: %s", file.GetFullName(), field, fault);
  VELUM_ASSERT_TEXT(text);
  return false;
}

// Longest texture page name a font file may hold.
constexpr UInt32 kMaxPageNameLength = 1024;

}  // namespace

// Reads the file front to back, testing for overflow after each group and before its values are
// relied on. The serializer is passed by reference because a file in the other byte order replaces
// it; the caller must delete the one it holds afterwards. A failure leaves the font partly filled.
bool PixmapFont::ReadFile(Serializer*& serializer, const FileName& file) {
  Serializer* s = serializer;
  auto truncated = [&](const char* field) { return FontFileFault(file, field, "the file ends inside it"); };
  char magic[11] = {};
  s->ReadBytes(magic, 11);
  if (s->IsOverflow()) return truncated("magic");
  // The magic is ten characters plus one byte whose value does not matter: overwriting it ends the
  // string for strcmp.
  magic[10] = 0;
  if (std::strcmp(magic, "Velum Font") != 0) return FontFileFault(file, "magic", "not \"Velum Font\"");
  Int16 version = 0;
  UInt16 endian = 0;
  s->Read(version).Read(endian);
  if (s->IsOverflow()) return truncated("version and endian word");
  if (endian == 0) {
    if (version >= 141) return FontFileFault(file, "endian word", "0 with a version of 141 or more");
  } else if ((endian >> 8) != 0xAB) {
    // A high byte other than 0xAB means the file has the opposite byte order. The swapping
    // serializer takes over the same archive, and both s and the caller's pointer must move to it
    // because the old one is deleted.
    Serializer* swapping = Factory::S().CreateInvertReadSerializer();
    if (swapping == nullptr) return FontFileFault(file, "endian word", "no byte-swapping serializer");
    swapping->SetArchive(s->GetArchive());
    delete s;
    serializer = s = swapping;
    // The version was read before the order was known, so it is swapped by hand: 160 arrives as
    // 0xA000 and becomes 0x00A0. The unsigned casts keep the sign bit from spreading in the shift.
    version = static_cast<Int16>(((static_cast<UInt16>(version) & 0xFF) << 8) | (static_cast<UInt16>(version) >> 8));
  }
  if (version != 160) {
    VELUM_ASSERT_TEXT(
        "!\"The engine doesn't support backward compatibility, please update your font file using the editor.\"");
    return FontFileFault(file, "version", "not 160");
  }
  UInt16 nameSize = 0;
  s->Read(nameSize);
  if (s->IsOverflow()) return truncated("name size");
  if (!VELUM_CHECK(nameSize > 0)) return FontFileFault(file, "name size", "0");
  // The extra zero byte ends the name, which is read without a terminator. Adding 1u widens the
  // sum, so a size of 65535 does not wrap to 0.
  std::vector<char> name(nameSize + 1u, 0);
  s->ReadBytes(name.data(), nameSize);
  if (s->IsOverflow()) return truncated("name");
  // This replaces the name Load set from its fontName argument.
  SetName(name.data());
  UInt32 skipped = 0;
  s->Read(skipped);
  if (s->IsOverflow()) return truncated("skipped block size");
  // The block is read only to move past it: 600 bytes go as 256, 256 and 88. The overflow test
  // ends the loop early when the stored size exceeds the file.
  for (char chunk[256]; skipped > 0 && !s->IsOverflow();) {
    const UInt32 n = skipped < sizeof chunk ? skipped : static_cast<UInt32>(sizeof chunk);
    s->ReadBytes(chunk, n);
    skipped -= n;
  }
  if (s->IsOverflow()) return truncated("skipped block");
  Int32 ignored[5];
  for (Int32& value : ignored) s->Read(value);
  if (s->IsOverflow()) return truncated("five values");
  UInt8 kept = 0;
  s->Read(kept);
  UInt8 size = 0;
  UInt8 margins[4] = {};
  s->Read(size).Read(margins[0]).Read(margins[1]).Read(margins[2]).Read(margins[3]);
  if (s->IsOverflow()) return truncated("kept flag, size and margins");
  m_kept = kept == 1;
  SetStoredSize(size, margins);
  UInt8 flagCount = 0;
  s->Read(flagCount);
  for (UInt32 i = 0; i < flagCount; ++i) {
    bool flag = false;
    s->Read(flag);
  }
  if (s->IsOverflow()) return truncated("skipped flags");
  UInt16 glyphCount = 0;
  s->Read(glyphCount);
  if (s->IsOverflow()) return truncated("glyph count");
  // This must come before the glyph table is read, because it clears the table. The record pointer
  // is fetched after it, since the old array is freed.
  SetGlyphCount(glyphCount);
  Glyph* glyphs = GetGlyphs();
  for (UInt32 i = 0; i < glyphCount; ++i) {
    Glyph& g = glyphs[i];
    s->Read(g.code).Read(g.width).Read(g.height).Read(g.xOffset).Read(g.yOffset).Read(g.advance);
    s->Read(g.texLeft).Read(g.texTop).Read(g.texRight).Read(g.texBottom).Read(g.page);
    if (s->IsOverflow()) return truncated("glyphs");
  }
  for (UInt32 row = 0; row < 256; ++row) {
    bool present = false;
    s->Read(present);
    if (s->IsOverflow()) return truncated("glyph table");
    if (!present) {
      if (!VELUM_CHECK_AS(!GetGlyphTable().HasRow(row), "m_table[i] == 0"))
        return FontFileFault(file, "glyph table", "a row made twice");
      continue;
    }
    for (UInt32 column = 0; column < 256; ++column) {
      UInt16 index = 0;
      s->Read(index);
      // The first entry of a present row creates it and the other 255 fill it, so no default entry
      // remains. Row 1, column 65 is code 321.
      GetGlyphTable().SetGlyphIndex(static_cast<UInt16>(row * 256 + column), index, false);
    }
    if (s->IsOverflow()) return truncated("glyph table");
  }
  Float32 underlineOffset = 0, underlineThickness = 0;
  s->Read(underlineOffset).Read(underlineThickness);
  if (s->IsOverflow()) return truncated("underline");
  SetUnderline(underlineOffset, underlineThickness);
  UInt8 pageCount = 0;
  s->Read(pageCount);
  if (s->IsOverflow()) return truncated("texture page count");
  if (pageCount == 0) return FontFileFault(file, "texture page count", "0");
  SetPageCount(pageCount);
  for (TexturePage& page : m_pages) {
    UInt32 length = 0;
    s->Read(length);
    if (s->IsOverflow()) return truncated("texture page name length");
    // The limit is tested before the buffer is allocated, so a damaged length cannot ask for
    // gigabytes.
    if (length > kMaxPageNameLength) return FontFileFault(file, "texture page name length", "over 1024");
    std::vector<char> pageName(length + 1u, 0);
    if (length > 0) s->ReadBytes(pageName.data(), length);
    if (s->IsOverflow()) return truncated("texture page name");
    // The page owns the file name from here on, so a later failure leaves it for ClearPages to
    // delete.
    page.fileName = Factory::S().CreateFileName(2);
    if (!VELUM_CHECK_AS(page.fileName != nullptr, "textureFileName != 0"))
      return FontFileFault(file, "texture page name", "no file name made");
    // Page names are resolved against the font file's own name, not the font server's root.
    page.fileName->SetFromBase(file, pageName.data());
  }
  // Ten bytes are read and the eleventh stays zero as terminator. An unknown format name does not
  // fail the load; it is stored as -1.
  char format[11] = {};
  s->ReadBytes(format, 10);
  if (s->IsOverflow()) return truncated("texture format");
  m_textureFormat = FontTextureFormatFromName(format);
  return true;
}

bool PixmapFont::Load(const FileName* fileName, const char* fontName, Package* requester) {
  if (fileName == nullptr || fontName == nullptr) return false;
  // A missing requester is reported but does not stop the load.
  static_cast<void>(VELUM_CHECK_AS(requester != nullptr, "package"));
  SetName(fontName);
  Factory* factory = Factory::GetSingleton();
  if (!VELUM_CHECK_AS(factory != nullptr, "ms_singleton != 0")) return false;
  // The reader is declared before the archive that uses it, so it is destroyed after the archive
  // on every return path.
  std::unique_ptr<FileReader> reader(factory->CreateBufferedFileReader(3));
  if (reader == nullptr) return false;
  ReadFileArchive archive(fileName, reader.get());
  if (!archive.Open()) return false;
  Serializer* serializer = factory->CreateReadSerializer();
  bool ok = false;
  if (serializer != nullptr) {
    serializer->SetArchive(&archive);
    // ReadFile may have exchanged the serializer, so the delete below must use this variable and
    // not an earlier copy.
    ok = ReadFile(serializer, *fileName);
    delete serializer;
  }
  archive.Close();
  if (!ok) return false;
  return CreateMaterials(fileName, requester);
}

bool PixmapFont::CreateMaterials(const FileName*, Package*) {
  for (std::size_t i = 0; i < m_pages.size(); ++i) {
    Material* material = Factory::S().CreateMaterial();
    if (!VELUM_CHECK(material != 0)) return false;
    // The id becomes part of the material name, which keeps pages of fonts with different ids
    // apart.
    VELUM_ASSERT(GetId() != 0);
    char name[64];
    std::snprintf(name, sizeof name, "FontMaterial_%d_%d", static_cast<Int32>(GetId().GetValue()), static_cast<int>(i));
    material->SetName(name);
    // Load mode 1: the page's texture is loaded at once.
    if (m_pages[i].fileName != nullptr) material->SetTexture(Material::LoadTexture(*m_pages[i].fileName, "", 1));
    // Deleting the previous material allows a repeated call. If a later page fails, the materials
    // made so far stay with their pages.
    delete m_pages[i].material;
    m_pages[i].material = material;
  }
  return true;
}

}  // namespace velum
