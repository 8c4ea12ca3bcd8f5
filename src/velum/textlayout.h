// Text layout: measuring, breaking, justifying, cutting with an ellipsis
// and clipping the lines of a text inside a box, with one glyph font.
//
// Vertical positions run upwards from the bottom of the reference screen
// (H, the display stack's reference height): the first line is at
// y = H - line height - offset, and each next line line height + gap
// lower. Control characters: 10 ends a line, 13 is skipped by measuring,
// 1 is the soft break the wrapping writes (it ends a line like 10), and
// any character below 32 ends a run for plain counting.
#pragma once

#include <string>

#include "velum/font.h"

namespace velum {

namespace text {
enum HorizontalAlignment : Int32 { E_LEFT = 0, E_CENTER = 1, E_RIGHT = 2, E_JUSTIFIED = 3 };
enum VerticalAlignment : Int32 { E_TOP = 0, E_CENTER_VERT = 1, E_BOTTOM = 2 };
}  // namespace text

// Layout flags of a text (the widget's flag byte).
enum TextLayoutFlags : UInt8 { TEXT_WRAP = 1, TEXT_CLIP = 2, TEXT_ELLIPSIS = 4, TEXT_FIT_BBOX = 8, TEXT_OVERFLOW = 16 };

// Receives each run to draw: characters [start, start + count) of text,
// at (x, y), with extra pixels for each blank.
class TextRunSink {
 public:
  virtual ~TextRunSink() = default;
  virtual void OnRun(const std::u16string& text, UInt32 start, UInt32 count, Int32 x, Int32 y, UInt16 extra) = 0;
};

struct TextMetrics {
  Float32 scale = 1.0f;
  Float32 tracking = 0.0f;  // pixels added after each character
  Int32 lineHeight = 0;
  Int32 gap = 0;  // pixels between two lines
};

class TextLayout {
 public:
  TextLayout(const GlyphFont& font, const TextMetrics& metrics, Int32 boxWidth, Int32 boxHeight, Int32 referenceHeight,
             Int32 alignment, UInt8 flags)
      : m_font(font),
        m_m(metrics),
        m_boxWidth(boxWidth),
        m_boxHeight(boxHeight),
        m_H(referenceHeight),
        m_alignment(alignment),
        m_flags(flags) {}

  // The three layouts; each sets or clears the overflow flag.
  void DrawPlain(const std::u16string& text, Int32 offset, TextRunSink& sink);
  void DrawWrapped(const std::u16string& text, Int32 offset, TextRunSink& sink);
  void DrawEllipsis(const std::u16string& text, Int32 offset, TextRunSink& sink);
  // The layout the flags choose (wrap, else ellipsis, else plain; fit to
  // text picks plain).
  void Draw(const std::u16string& text, Int32 offset, TextRunSink& sink);
  bool IsOverflow() const { return (m_flags & TEXT_OVERFLOW) != 0; }

  // lines x line height + (lines - 1) x gap, a line per line feed plus one.
  Int32 GetTextHeight(const std::u16string& text) const;
  // With ellipsis: one line and its gap; otherwise the wrapped lines.
  Int32 GetWrappedHeight(const std::u16string& text) const;
  // x of a line of the width in the box.
  Int32 AlignX(Int32 width, Int32 box) const;

  struct LineMeasure {
    Int32 width = 0;
    UInt32 count = 0;
    UInt16 extra = 0;
  };
  LineMeasure MeasureToBreak(const std::u16string& text, UInt32 start, bool justify) const;
  // Writes soft breaks into text for the line starting at position;
  // position moves to the next line's start.
  void FitLine(std::u16string& text, UInt32& position) const;
  // Replaces the characters from the first one that leaves no room for
  // "..." by "...".
  void FindEllipsisCut(std::u16string& text) const;

 private:
  struct Visibility {
    bool more = false;
    bool draw = false;
  };
  Visibility IsLineVisible(const std::u16string& text, UInt32 start, Int32 y) const;
  Int32 Advance(WChar c) const;
  // The line from start: measured (or counted up to the first control
  // character), handed to the sink when drawn; start and y move to the
  // next line.
  void NextLine(const std::u16string& text, bool measure, bool justify, bool draw, UInt32& start, Int32& y,
                TextRunSink& sink) const;
  UInt16 Justify(const std::u16string& text, Int32 width, UInt32 start, UInt32 end) const;
  void SetOverflow(bool overflow) {
    m_flags = static_cast<UInt8>(overflow ? (m_flags | TEXT_OVERFLOW) : (m_flags & ~TEXT_OVERFLOW));
  }

  const GlyphFont& m_font;
  TextMetrics m_m;
  Int32 m_boxWidth;
  Int32 m_boxHeight;
  Int32 m_H;
  Int32 m_alignment;
  UInt8 m_flags;
};

// Draws each run with the font and the style; with a shadow, the shadow
// first, moved by its offset (x to the right, y downwards).
class FontRunSink : public TextRunSink {
 public:
  FontRunSink(Font& font, const FontStyle& style, BlendingMode mode, bool alphaFirst)
      : m_font(font), m_style(style), m_mode(mode), m_alphaFirst(alphaFirst) {}
  void SetShadow(const FontStyle& style, Int32 dx, Int32 dy) {
    m_shadow = style;
    m_shadowX = dx;
    m_shadowY = dy;
    m_hasShadow = true;
  }
  void OnRun(const std::u16string& text, UInt32 start, UInt32 count, Int32 x, Int32 y, UInt16 extra) override;
  // The run (the first count characters of run): the shadow, then the text.
  void DrawRun(const WString& run, UInt32 count, Int32 x, Int32 y, UInt16 extra);

 private:
  Font& m_font;
  FontStyle m_style;
  BlendingMode m_mode;
  bool m_alphaFirst;
  bool m_hasShadow = false;
  FontStyle m_shadow;
  Int32 m_shadowX = 0;
  Int32 m_shadowY = 0;
};

}  // namespace velum
