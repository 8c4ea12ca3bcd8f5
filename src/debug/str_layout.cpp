// Drawing one string: the markup turned into sprites of the 2D batcher
// (STR_EmitText), then the box layout over those sprites (STR_Layout).

#include <cstring>

#include "debug/str_internal.h"
#include "base/text/std_convert.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_material.h"

namespace {

// The background sprite queued by the last emission, or none.
constexpr u32 kNoSprite = 0xFFFFFFFFu;
// Links the two steps: the emission sets it, STR_Layout reads it. A string must therefore be laid
// out before the next one is emitted, since each emission resets it.
u32 gu32_BackgroundSprite = kNoSprite;

// Where a moved-out space goes.
constexpr f32 kOutOfSight = -10000.0f;
// Glyph used for a character the font's map does not hold.
constexpr u32 kMissingGlyph = 3;
// Keys and values of box settings, and numbers, are read up to 127
// characters.
constexpr u32 kFieldSize = 128;

// The defaults are opaque white, scale 1, font 0. Each emission builds a new Emitter, so a style
// set in one string does not carry over to the next.
struct Style {
  u32 u32_Alpha = 0xFF;
  u32 u32_Colour = 0xFFFFFF;
  f32 f32_Scale = 1.0f;
  u32 u32_Font = 0;
};

// Style fields set for the next character only.
constexpr u32 kOnceAlpha = 0x1;
constexpr u32 kOnceColour = 0x2;
constexpr u32 kOnceScale = 0x4;
constexpr u32 kOnceFont = 0x8;

// The characters from `i` up to the next '/' (or the end), cut to 127, as
// narrow text; returns the index of that '/' (or of the end).
u32 u32_ReadField(const char16_t* text, u32 i, char (&out)[kFieldSize]) {
  // Characters beyond the 127th are still consumed, so the returned index lands on the real end of
  // the tag. Codes from 0x80 up become '?', which ends a number just as other non-numeric text
  // does.
  u32 n = 0;
  while (text[i] != 0 && text[i] != u'/') {
    if (n + 1 < kFieldSize) out[n++] = static_cast<char>(text[i] < 0x80 ? text[i] : u'?');
    ++i;
  }
  out[n] = 0;
  return i;
}

// Index just past the tag's closing '/' (or the end of the text).
u32 u32_PastTag(const char16_t* text, u32 close) { return text[close] == u'/' ? close + 1 : close; }

// The glyph of a character in a font: through its map when the map holds
// entries (glyph 3 when absent), else the code itself.
u32 u32_GlyphOf(const K3D_tt_FontData* font, u32 code) {
  if (font->o_CharMap.u32_GetCount() == 0) return code;
  u16 glyph = 0;
  // The map is keyed by 16 bits, so a larger code wraps: 65601 is looked up as 65.
  return font->o_CharMap.bGetValue(static_cast<u16>(code), &glyph) ? glyph : kMissingGlyph;
}

// Null for an index out of range as well as for a sub-material without font data. Callers rely on
// this check before they index pu32_FontBound. A negative number in a tag becomes a huge u32 and
// is rejected here too.
const K3D_tt_FontData* pt_Font(const STR_tt_State* s, u32 font) {
  return font < s->u16_SubMaterialCount && s->ppt_Fonts != nullptr ? s->ppt_Fonts[font] : nullptr;
}

// Makes one pass over the text, moving a pen that starts at (0, 0) with y growing downward. Tags
// change the style or the slot's layout fields; characters become sprites tagged with their line
// number, which STR_Layout later uses to find the lines again.
class Emitter {
 public:
  Emitter(STR_tt_State* state, STR_tt_String* slot, K3D_2DRenderer* batcher)
      : ms(state), mp_Slot(slot), mp_Batcher(batcher) {}

  void Run(const char16_t* text) {
    u32 i = 0;
    while (text[i] != 0) {
      const char16_t c = text[i];
      if (c == u'\n') {
        NewLine();
        ++i;
        continue;
      }
      if (c != u'/') {
        Character(c);
        ++i;
        continue;
      }
      i = u32_Tag(text, i + 1);
    }
    // The last line has no line break after it, so its width is counted here.
    if (mf32_PenX > mf32_Widest) mf32_Widest = mf32_PenX;
    mp_Slot->f32_TextWidth = mf32_Widest;
    mp_Slot->f32_TextHeight = mf32_Lowest;
  }

 private:
  // Reads the tag starting at `i` (just after its '/'); returns where the
  // text continues.
  u32 u32_Tag(const char16_t* text, u32 i) {
    char field[kFieldSize];
    const char16_t kind = text[i];
    switch (kind) {
      // A '/' at the very end of the text: the index stays on the terminator, so the loop in Run
      // stops there.
      case 0:
        return i;
      case u'/':
        Character(u'/');
        return i + 1;
      // Nothing closes this tag, so a '/' right after it opens another one: in "a/n/b" the b is
      // read as a tag and is not drawn.
      case u'n':
        NewLine();
        return i + 1;
      // The code goes straight to Character, so /&47/ draws a slash and /&10/ looks up a glyph
      // instead of breaking the line.
      case u'&': {
        const u32 close = u32_ReadField(text, i + 1, field);
        Character(static_cast<u32>(STD_atoi(field)));
        return u32_PastTag(text, close);
      }
      case u'A':
      case u'a':
      case u'C':
      case u'c':
      case u'S':
      case u's':
      case u'f': {
        const u32 close = u32_ReadField(text, i + 1, field);
        SetStyle(kind, field);
        return u32_PastTag(text, close);
      }
      case u'F':
        return u32_FontOrBox(text, i + 1);
      case u'J':
      case u'j': {
        const u32 close = u32_ReadField(text, i + 1, field);
        Alignment(field);
        return u32_PastTag(text, close);
      }
      // A single '/' in ordinary text ends up here and swallows everything up to the next '/':
      // "1/2 metres" draws just the 1. A literal slash has to be doubled.
      default: {
        // Markers and unknown tags draw nothing.
        const u32 close = u32_ReadField(text, i, field);
        return u32_PastTag(text, close);
      }
    }
  }

  // Capital letters change the running style. Small letters store a value in m_Once and set its
  // bit, so the running style is intact again after one character, and several such tags can
  // combine on the same character.
  void SetStyle(char16_t kind, const char* field) {
    switch (kind) {
      case u'A':
        m_Style.u32_Alpha = static_cast<u32>(STD_atox(field)) & 0xFF;
        break;
      case u'a':
        m_Once.u32_Alpha = static_cast<u32>(STD_atox(field)) & 0xFF;
        mu32_OnceMask |= kOnceAlpha;
        break;
      // The mask keeps the top byte free for the alpha that Character shifts in: 1FF8040 is stored
      // as FF8040.
      case u'C':
        m_Style.u32_Colour = static_cast<u32>(STD_atox(field)) & 0xFFFFFF;
        break;
      case u'c':
        m_Once.u32_Colour = static_cast<u32>(STD_atox(field)) & 0xFFFFFF;
        mu32_OnceMask |= kOnceColour;
        break;
      case u'S':
        m_Style.f32_Scale = STD_atof(field);
        break;
      case u's':
        m_Once.f32_Scale = STD_atof(field);
        mu32_OnceMask |= kOnceScale;
        break;
      default:  // 'f'
        m_Once.u32_Font = static_cast<u32>(STD_atoi(field));
        mu32_OnceMask |= kOnceFont;
        break;
    }
  }

  // "/F": a font, or box settings when the next letter is w, h, s or d.
  u32 u32_FontOrBox(const char16_t* text, u32 i) {
    char field[kFieldSize];
    const char16_t kind = text[i];
    if (kind == u'w' || kind == u'h' || kind == u's') {
      const u32 close = u32_ReadField(text, i + 1, field);
      if (kind == u'w') {
        mp_Slot->f32_BoxWidth = STD_atof(field) * ms->f32_RefWidth;
      } else if (kind == u'h') {
        mp_Slot->f32_BoxHeight = STD_atof(field) * ms->f32_RefHeight;
      } else {
        // "v,w": any one character separates the two values.
        char* p = field;
        // Finds where the first number ends. With a 640 x 480 reference, "0.5,0.25" stops at the
        // comma and gives a box of 320 by 120. Without a second value the height is 0, and the
        // background then takes the text's height.
        while (*p != 0 && ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e' || *p == 'E'))
          ++p;
        mp_Slot->f32_BoxWidth = STD_atof(field) * ms->f32_RefWidth;
        mp_Slot->f32_BoxHeight = (*p != 0 ? STD_atof(p + 1) : 0.0f) * ms->f32_RefHeight;
      }
      return u32_PastTag(text, close);
    }
    if (kind == u'd') {
      const u32 close = u32_ReadField(text, i + 1, field);
      BoxSettings(field);
      return u32_PastTag(text, close);
    }
    // Here the letter at i already belongs to the number, so reading starts at i and not after it.
    const u32 close = u32_ReadField(text, i, field);
    m_Style.u32_Font = static_cast<u32>(STD_atoi(field));
    return u32_PastTag(text, close);
  }

  // Both strings must end together, so "bg" does not match "bgc". Case counts unless ignoreCase is
  // set, because X and x are different settings.
  static u32 b_KeyIs(const char* key, const char* name, u32 ignoreCase) {
    for (; *key != 0 && *name != 0; ++key, ++name) {
      char a = *key;
      char b = *name;
      if (ignoreCase) {
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      }
      if (a != b) return 0;
    }
    return *key == *name ? 1u : 0u;
  }

  // Space-separated key=value pairs.
  void BoxSettings(const char* settings) {
    const char* p = settings;
    u32 backGlyph = 0;
    u32 backGlyphIsChar = 0;
    u32 backGiven = 0;
    while (*p != 0) {
      while (*p == ' ') ++p;
      char key[kFieldSize] = {};
      char value[kFieldSize] = {};
      u32 n = 0;
      while (*p != 0 && *p != '=' && *p != ' ') {
        if (n + 1 < kFieldSize) key[n++] = *p;
        ++p;
      }
      // A word without '=' is dropped. p then stands on a space or the end, so the outer loop goes
      // on with the next word or stops.
      if (*p != '=') continue;
      ++p;
      n = 0;
      while (*p != 0 && *p != ' ') {
        if (n + 1 < kFieldSize) value[n++] = *p;
        ++p;
      }
      // X and Y take whole numbers as they are, x and y a fraction of the reference size: X=8
      // gives a margin of 8, x=0.05 gives 0.05 x 640 = 32.
      if (b_KeyIs(key, "X", 0)) {
        mp_Slot->f32_MarginX = static_cast<f32>(STD_atoi(value));
      } else if (b_KeyIs(key, "Y", 0)) {
        mp_Slot->f32_MarginY = static_cast<f32>(STD_atoi(value));
      } else if (b_KeyIs(key, "x", 0)) {
        mp_Slot->f32_MarginX = STD_atof(value) * ms->f32_RefWidth;
      } else if (b_KeyIs(key, "y", 0)) {
        mp_Slot->f32_MarginY = STD_atof(value) * ms->f32_RefHeight;
      } else if (b_KeyIs(key, "bgc", 0)) {
        // Not masked, unlike the text colour: the top byte carries the background's own alpha.
        mp_Slot->u32_BackColor = static_cast<u32>(STD_atox(value));
      } else if (b_KeyIs(key, "bgs", 1)) {
        backGiven = 1;
        if (value[0] == '\'' && value[1] != 0 && value[2] == '\'') {
          backGlyph = static_cast<u8>(value[1]);
          backGlyphIsChar = 1;
        } else {
          backGlyph = static_cast<u32>(STD_atoi(value));
          backGlyphIsChar = 0;
        }
      } else if (b_KeyIs(key, "bgf", 0)) {
        mp_Slot->u8_BackFont = static_cast<u8>(STD_atoi(value));
      }
    }
    // The sprite is queued after every pair has been read, so bgc and bgf may follow bgs within
    // the tag. Without bgs they just set the slot's fields, and no sprite is queued.
    if (!backGiven) return;
    mp_Slot->u16_BackGlyph = static_cast<u16>(backGlyph);
    const K3D_tt_FontData* font = pt_Font(ms, mp_Slot->u8_BackFont);
    if (backGlyph == 0 || font == nullptr) return;
    // A character is looked up as text characters are; a number is the glyph.
    const u32 glyph = backGlyphIsChar ? u32_GlyphOf(font, backGlyph) : backGlyph;
    const MTH_tt_Vector4* g = font->pst_GetGlyph(glyph);
    if (g == nullptr) return;
    // Taken before the call because the new sprite is appended at this index. It is queued with
    // zero size, since the text's extent is not known yet; PlaceBackground fills in the rectangle.
    const u32 index = mp_Batcher->u32_GetSpriteCount();
    if (mp_Batcher->AddSpriteToList(0.0f, 0.0f, 0.0f, 0.0f, mp_Slot->u32_BackColor, 0.0f, &g[0], ms->po_FontMaterial,
                                    mp_Slot->u8_BackFont, &ms->pu32_FontBound[mp_Slot->u8_BackFont], 0))
      gu32_BackgroundSprite = index;
  }

  // Letter pairs: xl xc xr xj, yt yc yb.
  void Alignment(const char* field) {
    // Pairs must follow each other without separators: "xcyb" sets both axes, while "xc yb" is
    // split as "xc", " y" and loses the yb. Unknown pairs are ignored and the last one for an axis
    // wins. The setting holds for the whole string, wherever the tag stands.
    for (const char* p = field; p[0] != 0 && p[1] != 0; p += 2) {
      if (p[0] == 'x') {
        if (p[1] == 'l') mp_Slot->u8_AlignX = STR_kAlignLeft;
        if (p[1] == 'c') mp_Slot->u8_AlignX = STR_kAlignCentre;
        if (p[1] == 'r') mp_Slot->u8_AlignX = STR_kAlignRight;
        if (p[1] == 'j') mp_Slot->u8_AlignX = STR_kAlignJustified;
      } else if (p[0] == 'y') {
        if (p[1] == 't') mp_Slot->u8_AlignY = STR_kAlignTop;
        if (p[1] == 'c') mp_Slot->u8_AlignY = STR_kAlignMiddle;
        if (p[1] == 'b') mp_Slot->u8_AlignY = STR_kAlignBottom;
      }
    }
  }

  // The next line starts at the lowest point reached so far. Height comes from characters alone,
  // so a second break in a row raises the line number without moving down.
  void NewLine() {
    if (mf32_PenX > mf32_Widest) mf32_Widest = mf32_PenX;
    mf32_PenX = 0.0f;
    mf32_LineTop = mf32_Lowest;
    ++mu16_Line;
  }

  void Character(u32 code) {
    Style style = m_Style;
    if ((mu32_OnceMask & kOnceAlpha) != 0) style.u32_Alpha = m_Once.u32_Alpha;
    if ((mu32_OnceMask & kOnceColour) != 0) style.u32_Colour = m_Once.u32_Colour;
    if ((mu32_OnceMask & kOnceScale) != 0) style.f32_Scale = m_Once.f32_Scale;
    if ((mu32_OnceMask & kOnceFont) != 0) style.u32_Font = m_Once.u32_Font;
    // Cleared before the font and glyph checks, so a character that draws nothing still uses up
    // the one-character settings.
    mu32_OnceMask = 0;

    const K3D_tt_FontData* font = pt_Font(ms, style.u32_Font);
    if (font == nullptr) return;
    const MTH_tt_Vector4* g = font->pst_GetGlyph(u32_GlyphOf(font, code));
    if (g == nullptr) return;  // a glyph past the font's table draws nothing
    // g[0] holds the glyph's extent as fractions of the font texture (x to y across, z to w down);
    // g[1] holds the space to the left, the vertical offset and the space to the right. A glyph
    // covering 0.0625 of a 256-wide texture at scale 2, with size and ratio 1, is 512 x 0.0625 =
    // 32 wide.
    const f32 sx = style.f32_Scale * static_cast<f32>(font->u16_TextureWidth) * font->f32_SizeX * ms->f32_RatioX;
    const f32 sy = style.f32_Scale * static_cast<f32>(font->u16_TextureHeight) * font->f32_SizeY * ms->f32_RatioY;
    const f32 dx = g[0].y - g[0].x;
    const f32 dy = g[0].w - g[0].z;
    const f32 width = sx * (dx < 0.0f ? -dx : dx);
    const f32 height = sy * (dy < 0.0f ? -dy : dy);
    const f32 left = g[1].x * sx;
    const f32 yOffset = g[1].y * sy;
    const f32 right = g[1].z * sx;
    // Spaces become sprites too, marked with 1.0, so that the layout can find the places where a
    // line may break or stretch.
    mp_Batcher->AddSpriteToList(mf32_PenX + left, mf32_LineTop + yOffset, width, height,
                                (style.u32_Alpha << 24) | style.u32_Colour, code == u' ' ? 1.0f : 0.0f, &g[0],
                                ms->po_FontMaterial, static_cast<u16>(style.u32_Font),
                                &ms->pu32_FontBound[style.u32_Font], mu16_Line);
    mf32_PenX += left + width + right;
    // The vertical offset is left out, so line spacing follows the tallest glyph's height alone.
    if (mf32_LineTop + height > mf32_Lowest) mf32_Lowest = mf32_LineTop + height;
  }

  STR_tt_State* ms;
  STR_tt_String* mp_Slot;
  K3D_2DRenderer* mp_Batcher;
  Style m_Style;
  Style m_Once;
  u32 mu32_OnceMask = 0;
  f32 mf32_PenX = 0.0f;
  f32 mf32_LineTop = 0.0f;
  f32 mf32_Lowest = 0.0f;
  f32 mf32_Widest = 0.0f;
  // Sprites of one line are consecutive in the list and share this number; Wrap and AlignLines
  // group them by it.
  u16 mu16_Line = 0;
};

// The text sprites of one emission (the background left out), in order.
struct TextSprites {
  // The indices give the layout a gapless sequence even when the background sprite sits in the
  // middle of the text's sprites.
  K3D_tt_2DSprite* list;
  u16 au16_Index[K3D_k2DMaxSprites];
  u32 u32_Count;

  K3D_tt_2DSprite& operator[](u32 i) { return list[au16_Index[i]]; }
};

// The right edge of the glyph itself, without the space that the pen adds after it.
f32 f32_End(const K3D_tt_2DSprite& s) { return s.f32_X + s.f32_Width; }

// Spreads the sprites [a, brk) so that the last of them ends at the box
// width: the spaces take part of the room (at most one space width each),
// the rest stretches positions and widths.
void Justify(TextSprites& t, u32 a, u32 brk, f32 boxWidth) {
  // Expects brk to be the space at which the line breaks, because its width is read below. With a
  // box of 100, a line ending at 80, two spaces inside and a space width of 8, the ratio 20 / 16
  // is cut to 1, each space adds 8, and the line reaches 96. The remaining stretch is 100 / 96.
  // With a space width of 20 the ratio is 0.5, and the spaces alone fill the line.
  if (brk == a) return;
  const f32 lineEnd = f32_End(t[brk - 1]);
  const f32 room = boxWidth - lineEnd;
  if (room <= 0.0f || lineEnd <= 0.0f) return;
  u32 spaces = 0;
  for (u32 k = a; k < brk; ++k)
    if (t[k].f32_Marker != 0.0f) ++spaces;
  const f32 spaceWidth = t[brk].f32_Width;
  f32 perSpace = 0.0f;
  if (spaces > 0 && spaceWidth > 0.0f) {
    f32 ratio = room / (static_cast<f32>(spaces) * spaceWidth);
    if (ratio > 1.0f) ratio = 1.0f;
    perSpace = ratio * spaceWidth;
  }
  f32 added = 0.0f;
  for (u32 k = a; k < brk; ++k) {
    t[k].f32_X += added;
    if (t[k].f32_Marker != 0.0f) added += perSpace;
  }
  const f32 reached = lineEnd + added;
  if (reached >= boxWidth) return;
  const f32 stretch = boxWidth / reached;
  for (u32 k = a; k < brk; ++k) {
    t[k].f32_X *= stretch;
    t[k].f32_Width *= stretch;
  }
}

void Squeeze(TextSprites& t, u32 a, u32 b, f32 factor) {
  for (u32 k = a; k < b; ++k) {
    t[k].f32_X *= factor;
    t[k].f32_Width *= factor;
  }
}

// Breaks the lines that end beyond the box width.
void Wrap(STR_tt_String* slot, TextSprites& t) {
  // Works on lines whose first sprite is still near x = 0, so it has to run before AlignLines
  // shifts them.
  const f32 box = slot->f32_BoxWidth;
  u32 a = 0;
  while (a < t.u32_Count) {
    u32 b = a;
    while (b < t.u32_Count && t[b].u16_Line == t[a].u16_Line) ++b;
    const u32 last = b - 1;
    if (f32_End(t[last]) <= box) {
      a = b;
      continue;
    }
    // The first space from the end whose position lies within the box.
    u32 brk = b;
    // With a box of 100 and spaces at 40, 90 and 130, the break falls at 90. The test looks at
    // where the space starts, so the space itself may stick out.
    for (u32 k = b; k-- > a;) {
      if (t[k].f32_Marker != 0.0f && t[k].f32_X <= box) {
        brk = k;
        break;
      }
    }
    // The first word alone is wider than the box. It is squeezed up to the first space and the
    // line breaks there: a word ending at 200 in a box of 160 is scaled by 0.8.
    if (brk == b) {
      u32 leftmost = b;
      for (u32 k = a; k < b; ++k) {
        if (t[k].f32_Marker != 0.0f) {
          leftmost = k;
          break;
        }
      }
      if (leftmost == b) {
        // No space at all: the line is only squeezed into the box.
        if (f32_End(t[last]) > 0.0f) Squeeze(t, a, b, box / f32_End(t[last]));
        a = b;
        continue;
      }
      if (leftmost > a && f32_End(t[leftmost - 1]) > 0.0f) Squeeze(t, a, leftmost, box / f32_End(t[leftmost - 1]));
      brk = leftmost;
    }
    // Reached just for lines that get broken, so a paragraph's last line keeps its natural width.
    if (slot->u8_AlignX == STR_kAlignJustified) Justify(t, a, brk, box);
    f32 height = 0.0f;
    for (u32 k = a; k < brk; ++k)
      if (t[k].f32_Height > height) height = t[k].f32_Height;
    // The space stays in the list, as removing it would shift the indices. AlignLines compares
    // with this exact value to skip it, so nothing may alter its x in between.
    t[brk].f32_X = kOutOfSight;
    if (brk + 1 < b) {
      // The sprites after the break start a new line below; the lines after
      // them move down as well.
      const f32 shift = t[brk + 1].f32_X;
      const u16 newLine = static_cast<u16>(t[a].u16_Line + 1);
      for (u32 k = brk + 1; k < b; ++k) {
        t[k].f32_X -= shift;
        t[k].f32_Y += height;
        t[k].u16_Line = newLine;
      }
      for (u32 k = b; k < t.u32_Count; ++k) {
        t[k].f32_Y += height;
        ++t[k].u16_Line;
      }
      slot->f32_TextHeight += height;
    }
    // The tail is examined as a line of its own, so a long line is broken as often as needed.
    a = brk + 1;
  }
  slot->f32_TextWidth = box;
}

// Left and justified lines stay where they are. Otherwise x = 0 becomes the centre or right edge
// of each line, measured line by line, while y shifts the whole text at once by its height after
// wrapping.
void AlignLines(STR_tt_String* slot, TextSprites& t) {
  if (slot->u8_AlignX == STR_kAlignCentre || slot->u8_AlignX == STR_kAlignRight) {
    u32 a = 0;
    while (a < t.u32_Count) {
      u32 b = a;
      f32 width = 0.0f;
      while (b < t.u32_Count && t[b].u16_Line == t[a].u16_Line) {
        if (t[b].f32_X != kOutOfSight && f32_End(t[b]) > width) width = f32_End(t[b]);
        ++b;
      }
      const f32 shift = slot->u8_AlignX == STR_kAlignCentre ? width * 0.5f : width;
      for (u32 k = a; k < b; ++k)
        if (t[k].f32_X != kOutOfSight) t[k].f32_X -= shift;
      a = b;
    }
  }
  if (slot->u8_AlignY == STR_kAlignMiddle || slot->u8_AlignY == STR_kAlignBottom) {
    const f32 shift = slot->u8_AlignY == STR_kAlignMiddle ? slot->f32_TextHeight * 0.5f : slot->f32_TextHeight;
    for (u32 k = 0; k < t.u32_Count; ++k) t[k].f32_Y -= shift;
  }
}

// Uses the box size where one is set, else the text size, and the same anchor as AlignLines, so
// text and background share their centre or edge. A centred text 100 wide with a margin of 8 gives
// x = -8 - 50 = -58 and a width of 116.
void PlaceBackground(STR_tt_String* slot, K3D_tt_2DSprite& back) {
  const f32 width = slot->f32_BoxWidth > 0.0f ? slot->f32_BoxWidth : slot->f32_TextWidth;
  const f32 height = slot->f32_BoxHeight > 0.0f ? slot->f32_BoxHeight : slot->f32_TextHeight;
  back.f32_X = -slot->f32_MarginX;
  back.f32_Y = -slot->f32_MarginY;
  back.f32_Width = width + 2.0f * slot->f32_MarginX;
  back.f32_Height = height + 2.0f * slot->f32_MarginY;
  if (slot->u8_AlignX == STR_kAlignCentre) back.f32_X -= width * 0.5f;
  if (slot->u8_AlignX == STR_kAlignRight) back.f32_X -= width;
  if (slot->u8_AlignY == STR_kAlignMiddle) back.f32_Y -= height * 0.5f;
  if (slot->u8_AlignY == STR_kAlignBottom) back.f32_Y -= height;
}

}  // namespace

u32 STR_EmitText(STR_tt_String* slot, const char16_t* text, K3D_2DRenderer* batcher) {
  STR_tt_State* s = STR_gpt_State;
  // The layout fields hold values from the previous drawing; without this reset, a box or
  // alignment would survive after its tag has left the text.
  slot->f32_TextWidth = slot->f32_TextHeight = 0.0f;
  slot->f32_BoxWidth = slot->f32_BoxHeight = 0.0f;
  slot->f32_MarginX = slot->f32_MarginY = 0.0f;
  slot->u32_BackColor = 0;
  slot->u16_BackGlyph = 0;
  slot->u8_BackFont = 0;
  slot->u8_AlignX = STR_kAlignLeft;
  slot->u8_AlignY = STR_kAlignTop;
  // Forgets the batcher slots noted for earlier strings, so each emission binds its fonts anew.
  for (u32 i = 0; i < s->u16_SubMaterialCount; ++i) s->pu32_FontBound[i] = K3D_k2DNoPoolSlot;
  gu32_BackgroundSprite = kNoSprite;
  const u32 first = batcher->u32_GetSpriteCount();
  Emitter(s, slot, batcher).Run(text);
  return first;
}

void STR_Layout(STR_tt_String* slot, K3D_2DRenderer* batcher, u32 first) {
  // Static because the index array is large; the contents are rebuilt on each call, so nothing
  // carries over.
  static TextSprites t;
  t.list = batcher->pst_GetList();
  t.u32_Count = 0;
  for (u32 i = first; i < batcher->u32_GetSpriteCount(); ++i)
    if (i != gu32_BackgroundSprite) t.au16_Index[t.u32_Count++] = static_cast<u16>(i);
  // A box width of 0 means no wrapping. The order matters: wrapping changes the text's width and
  // height, which the alignment and then the background depend on.
  if (slot->f32_BoxWidth > 0.0f && slot->f32_TextWidth > slot->f32_BoxWidth) Wrap(slot, t);
  AlignLines(slot, t);
  if (gu32_BackgroundSprite != kNoSprite) PlaceBackground(slot, t.list[gu32_BackgroundSprite]);
}
