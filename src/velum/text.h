// Scrollable widgets and text widgets. A text draws a wide-character
// string inside the rectangle of the widget's current text state with one
// pixmap font. `TextBase` holds the string and where it comes from (its
// own string, a string resource of a string table, or the label an area
// instance substitutes through the display stack), the two alignments and
// the layout flags, and draws through seven operations that `Text`
// implements with a font family's current font and the layouts of
// velum/textlayout.h.
//
// With "fit box to text" on, every change of the string, the string
// resource, the flag or the font family moves the rectangle of each of the
// element's keyframe states to the box the text needs (the aligned text
// rectangle), keeping the rotation's pivot where it was.
#pragma once

#include "velum/font.h"
#include "velum/textlayout.h"
#include "velum/widget.h"

namespace velum {

class StringResource;
class Text;
class TextState;

// A host's hook, called before each draw of a text with the formats the
// text and its shadow are drawn with (shadow: null without a shadow); what
// it leaves in them is drawn.
class TextDrawHandler {
 public:
  virtual ~TextDrawHandler() = default;
  virtual void OnDrawText(Text& text, FontStyle& format, FontStyle* shadow) = 0;
};

// What a run of a text is drawn with: filled from the widget and its state.
struct TextFormat {
  FontFamily* m_fontFamily = nullptr;
  UInt8 m_style = 0;
  ScreenColor m_color;
  ScreenColor m_shadowColor;
  Int8 m_shadowX = 0;
  Int8 m_shadowY = 0;
  Int16 m_tracking = 0;
  Float32 m_fontSize = 10.0f;
  UInt32 m_words[3] = {0, 0, 0};
  Float32 m_scales[2] = {1.0f, 1.0f};
  void Reset() { *this = TextFormat{}; }
};

// Scrollable widgets: the common base of widgets whose content can move
// inside their box. It adds nothing to the widget: it is visited, bound and
// destroyed as a widget, and only derived classes are made.
class IScrollable : public Widget {
 public:
  VELUM_DECLARE_TYPE()
  ObjectTypeInfo* GetType() const override { return &Type; }

 protected:
  IScrollable() = default;
};

class TextBase : public IScrollable {
 public:
  VELUM_DECLARE_TYPE()
  VELUM_ACCEPT_AS(TextBase)
  static GenericPropertiesBinding ms_binding;
  // "String", "String Resource", both alignments and the four layout flags.
  static void InitBinding();
  ObjectTypeInfo* GetType() const override { return &Type; }
  const GenericPropertiesBindingInterface* GetPropertiesBinding() const override { return &ms_binding; }

  // The own string, the alignments, the layout flags (not the overflow
  // flag) and the string resource with its ids.
  void CopyFrom(const EngineObject& other) override;
  // Nothing without a font; otherwise the source string in the state's
  // rectangle, moved by the state's vertical offsets.
  void Draw() override;

  // Stores the ids; with apply, ApplyStringResource.
  virtual void SetStringResourceIds(const ExternalStringId& ids, bool apply);
  // Keeps the resource the string server finds for the ids, clears the own
  // string, fits the box.
  virtual void ApplyStringResource(const ExternalStringId& ids);
  virtual ExternalStringId GetStringResourceIds() const { return m_stringId; }
  // Ids 0, no resource; fits the box.
  virtual void ClearStringResource();
  // GetExtent of the source string with the state.
  virtual void GetCurrentTextExtent(Rect* rect, const TextState* state);

  // Widens the rectangle to the text (without a font it becomes empty).
  virtual void GetExtent(const WString& string, Rect* rect, const Int16* cache, const TextState* state) = 0;
  // Whether the lines of the string are higher than the state's rectangle.
  virtual bool OverflowsHeight(const WString& string) = 0;
  virtual bool HasFont() const = 0;
  // The plain layout at a vertical offset.
  virtual void DrawAtOffset(const WString& string, Int32 offset) = 0;
  // The layout the flags choose, moved up by the state's absolute offset.
  virtual void DrawString(const WString& string) = 0;
  // lines x line height + (lines - 1) x gap.
  virtual Int32 GetTextHeight(const WString& string) = 0;
  // The height with wrapping or the ellipsis.
  virtual Int32 GetWrappedHeight(const WString& string) = 0;

  // The display stack's label when one is set, else the string resource's
  // string, else the own string.
  WString GetSourceString() const;
  const WString& GetOwnString() const { return m_string; }
  // Stores the own string, clears the string resource, fits the box.
  void SetString(const WString& text);
  StringResource* GetStringResource() const { return m_stringResource; }

  Int32 GetAlignmentX() const { return m_alignmentX; }
  Int32 GetAlignmentY() const { return m_alignmentY; }
  void SetAlignmentX(Int32 alignment);
  void SetAlignmentY(Int32 alignment) { m_alignmentY = alignment; }
  UInt8 GetFlags() const { return m_flags; }
  bool HasFlag(UInt8 flag) const { return (m_flags & flag) != 0; }
  // Wrap, clip, ellipsis or fit (the last fits the box when turned on).
  void SetFlag(UInt8 flag, bool on);
  bool IsOverflow() const { return HasFlag(TEXT_OVERFLOW); }
  const Int16* GetLayoutCache() const { return m_layoutCache; }
  void ResetLayoutCache() { m_layoutCache[0] = m_layoutCache[1] = m_layoutCache[2] = -1; }

  // The box the text needs in the state's coordinates: the state's
  // rectangle widened to the text's extent, placed by the alignments
  // (the current state when null).
  Rect GetAlignedTextRect(const TextState* state);
  // With fit-to-text on and the widget in an element of an area: each
  // keyframe state's rectangle (the current state's when the element has
  // no keyframes, or only the given state) becomes the aligned text
  // rectangle, its origin scaled with it and its corner moved so that the
  // rotation's pivot stays in place.
  void UpdateBounds(TextState* only = nullptr);

  // The string resource's ids (table id, string id).
  ExternalStringId m_stringId;

 protected:
  TextBase() = default;
  // The current state as a text state (reported when it is not one).
  TextState* GetTextState() const;
  void SetOverflow(bool overflow) {
    m_flags = static_cast<UInt8>(overflow ? m_flags | TEXT_OVERFLOW : m_flags & ~TEXT_OVERFLOW);
  }

 private:
  WString m_string;
  Int32 m_alignmentX = text::E_LEFT;
  Int32 m_alignmentY = text::E_TOP;
  StringResource* m_stringResource = nullptr;
  UInt8 m_flags = TEXT_OVERFLOW;
  Int16 m_layoutCache[3] = {-1, -1, -1};
};

class Text : public TextBase {
 public:
  VELUM_POOLED_BOUND_CLASS(Text, Text)
  // "FontFamily Object", "Blending Mode", "Alpha Blend First" and the
  // three style flags.
  static void InitBinding();
  // Style bits.
  static constexpr UInt8 kBold = 1;
  static constexpr UInt8 kUnderline = 2;
  static constexpr UInt8 kItalic = 4;

  Text() = default;
  // The text base, then the font family, blending mode, alpha-first flag
  // and style.
  void CopyFrom(const EngineObject& other) override;

  void GetExtent(const WString& string, Rect* rect, const Int16* cache, const TextState* state) override;
  bool OverflowsHeight(const WString& string) override;
  bool HasFont() const override;
  void DrawAtOffset(const WString& string, Int32 offset) override;
  void DrawString(const WString& string) override;
  Int32 GetTextHeight(const WString& string) override;
  Int32 GetWrappedHeight(const WString& string) override;

  FontFamily* GetFontFamily() const { return m_fontFamily; }
  // Fits the box.
  void SetFontFamily(FontFamily* family);
  // The family's current font, or null.
  Font* GetFont() const;
  UInt8 GetStyle() const { return m_style; }
  bool HasStyle(UInt8 bit) const { return (m_style & bit) != 0; }
  void SetStyle(UInt8 bit, bool on) { m_style = static_cast<UInt8>(on ? m_style | bit : m_style & ~bit); }
  BlendingMode GetBlendingMode() const { return m_blendingMode; }
  void SetBlendingMode(BlendingMode mode) { m_blendingMode = mode; }
  bool GetAlphaBlendFirst() const { return m_alphaFirst; }
  void SetAlphaBlendFirst(bool first) { m_alphaFirst = first; }
  TextDrawHandler* GetDrawHandler() const { return m_drawHandler; }
  void SetDrawHandler(TextDrawHandler* handler) { m_drawHandler = handler; }

  // size / native size for a pixmap font, else 1 (also without a font).
  Float32 GetFontScale(const TextState& state) const;
  // Thousandths of the size (a pixmap font's: the state's; another's: its
  // native size) in pixels; 0 without a font.
  Float32 ThousandthsToPixels(Int16 tracking, const TextState& state) const;
  // The line height: the state's size for a pixmap font (or without a
  // font), else the font's native size.
  UInt16 GetFontSize(const TextState& state) const;
  // Scale, tracking in pixels, line height and gap (leading - size).
  TextMetrics GetMetrics(const TextState& state) const;
  // The glyph draw formats of the text and of its shadow.
  void GetFormats(const TextState& state, FontStyle& text, FontStyle& shadow) const;

 private:
  // Draws with the layout chosen by the flags, or the plain layout when
  // plain is set, at the offset; keeps the overflow flag.
  void Lay(const WString& string, Int32 offset, bool plain);
  // The layout for the current state, with the font's glyphs.
  bool MakeLayout(const TextState& state, const GlyphFont*& font, TextMetrics& metrics) const;

  FontFamily* m_fontFamily = nullptr;
  TextDrawHandler* m_drawHandler = nullptr;
  UInt8 m_style = 0;
  BlendingMode m_blendingMode = BLENDING_NORMAL;
  bool m_alphaFirst = false;
};

}  // namespace velum
