/*
 * Cuts a string into lines for a box and hands the visible ones as runs to a sink, from the top
 * line down. Plain and wrapped drawing share one loop: test whether the line at the current index
 * and y is visible, emit it, then advance both. Wrapping first writes break characters into a
 * private copy of the string, which the measuring step then stops at, and the wrapped height comes
 * from the same breaking step without drawing. The ellipsis layout emits a single run. Each layout
 * leaves its result in the overflow flag, and the font sink turns runs into draw calls.
 */
#include "velum/textlayout.h"

namespace velum {

namespace {

constexpr WChar kLineFeed = 10;
constexpr WChar kCarriageReturn = 13;
constexpr WChar kSoftBreak = 1;

bool IsBreakCharacter(WChar c) {
  return c == u' ' || c == u',' || c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u';';
}

UInt32 CountPrintable(const std::u16string& text, UInt32 start) {
  UInt32 i = start;
  while (i < text.size() && text[i] >= 32) ++i;
  return i - start;
}

}  // namespace

// Unscaled, and 0 for a character without a glyph. Callers add up whole advances and scale the sum
// once, so rounding does not build up per character.
Int32 TextLayout::Advance(WChar c) const {
  const Glyph* glyph = m_font.GetCharGlyph(c);
  return glyph != nullptr ? glyph->advance : 0;
}

// The result is not clamped: a line of 120 in a box of 100 gets -10 centered and -20
// right-aligned.
Int32 TextLayout::AlignX(Int32 width, Int32 box) const {
  switch (m_alignment) {
    case text::E_LEFT:
    case text::E_JUSTIFIED: return 0;
    case text::E_CENTER: return (box - width) / 2;
    case text::E_RIGHT: return box - width;
    default: VELUM_ASSERT_TEXT("alignmentX == text::E_RIGHT || alignmentX == text::E_CENTER"); return box - width;
  }
}

// `more` keeps the caller's loop going and `draw` emits the line. With clipping, H 100, box height
// 40 and line height 10, lines at y 60 to 90 are drawn; one at 95 is skipped but the walk goes on,
// and one at 55 ends it because later lines are lower still.
TextLayout::Visibility TextLayout::IsLineVisible(const std::u16string& text, UInt32 start, Int32 y) const {
  if (start >= text.size()) return {};
  if ((m_flags & TEXT_CLIP) != 0 && y < m_H - m_boxHeight) return {};
  const bool draw = (m_flags & TEXT_CLIP) == 0 || (m_flags & TEXT_FIT_BBOX) != 0 ||
                    (m_H - m_m.lineHeight >= y && y >= m_H - m_boxHeight);
  return {true, draw};
}

UInt16 TextLayout::Justify(const std::u16string& text, Int32 width, UInt32 start, UInt32 end) const {
  if (start >= end || text[start] == kLineFeed) return 0;
  // Trailing blanks are left out here because the measured width excludes them too.
  UInt32 last = end;
  while (last > start && text[last - 1] == u' ') --last;
  UInt32 blanks = 0;
  for (UInt32 i = start; i < last; ++i)
    if (text[i] == u' ') ++blanks;
  // No inner blank: nothing to spread (tested before dividing).
  if (blanks == 0) return 0;
  // The fraction is dropped: 15 spare pixels over 4 blanks give 3 each, and the line ends 3 pixels
  // short of the box.
  return static_cast<UInt16>(
      static_cast<Int32>(static_cast<Float32>(m_boxWidth - width) / static_cast<Float32>(blanks)));
}

TextLayout::LineMeasure TextLayout::MeasureToBreak(const std::u16string& text, UInt32 start, bool justify) const {
  Int32 advances = 0;
  Float32 tracked = 0;
  UInt32 i = start;
  for (; i < text.size() && text[i] != kLineFeed && text[i] != kSoftBreak; ++i) {
    if (text[i] == kCarriageReturn) continue;
    advances += Advance(text[i]);
    tracked += m_m.tracking;
  }
  LineMeasure line;
  line.count = i - start;
  if (i >= text.size()) {
    line.width =
        static_cast<Int32>(static_cast<Float32>(advances) * m_m.scale + tracked) - static_cast<Int32>(m_m.tracking);
    return line;
  }
  // Blanks before a break do not count towards the width, nor does the tracking after the last
  // visible character. With advances of 10, a blank of 5, scale 1 and tracking 1, "ab " measures
  // 25 + 3 - 5 - 2 = 21, while count stays 3.
  Int32 blanks = 0;
  for (UInt32 j = i; j > start && text[j - 1] == u' '; --j) ++blanks;
  line.width = static_cast<Int32>(static_cast<Float32>(advances - blanks * Advance(u' ')) * m_m.scale + tracked -
                                  static_cast<Float32>(blanks + 1) * m_m.tracking);
  // Lines ended by a line feed or by the end of the text keep their natural spacing.
  if (justify && text[i] == kSoftBreak) line.extra = Justify(text, line.width, start, i);
  return line;
}

void TextLayout::NextLine(const std::u16string& text, bool measure, bool justify, bool draw, UInt32& start, Int32& y,
                          TextRunSink& sink) const {
  // Without measuring, the width stays 0, which does no harm: left and justified lines start at 0
  // anyway, and a hidden line is not emitted.
  LineMeasure line;
  if (measure)
    line = MeasureToBreak(text, start, justify);
  else
    line.count = CountPrintable(text, start);
  if (draw) sink.OnRun(text, start, line.count, AlignX(line.width, m_boxWidth), y, line.extra);
  y -= m_m.lineHeight + m_m.gap;
  // The extra 1 steps over the break character. After the last line it puts start past the end of
  // the text, so the loop test must be >= and not ==.
  start += line.count + 1;
}

void TextLayout::DrawPlain(const std::u16string& text, Int32 offset, TextRunSink& sink) {
  const bool justify = m_alignment == text::E_JUSTIFIED;
  const bool measure =
      m_alignment == text::E_CENTER || m_alignment == text::E_RIGHT || (justify && (m_flags & TEXT_FIT_BBOX) == 0);
  Int32 y = m_H - m_m.lineHeight - offset;
  UInt32 start = 0;
  for (Visibility v = IsLineVisible(text, start, y); v.more; v = IsLineVisible(text, start, y)) {
    NextLine(text, measure && v.draw, justify, v.draw, start, y, sink);
  }
  SetOverflow(y < m_H + m_m.lineHeight - m_boxHeight);
}

void TextLayout::FitLine(std::u16string& text, UInt32& position) const {
  const UInt32 p0 = position;
  Int32 advances = 0;
  UInt32 lastBreak = 0;
  bool haveBreak = false;
  UInt32 i = p0;
  for (;; ++i) {
    if (i >= text.size()) {
      position = i;
      return;
    }
    const WChar c = text[i];
    if (c == kLineFeed) {
      position = i + 1;
      return;
    }
    if (c == kCarriageReturn) continue;
    advances += Advance(c);
    // Tracking counts only between characters, so the one being tested adds none after itself.
    const Float32 used = static_cast<Float32>(i - p0) * m_m.tracking + static_cast<Float32>(advances) * m_m.scale;
    if (static_cast<Float32>(m_boxWidth) < used) {
      if (i == p0) continue;  // a character wider than the box keeps a line of its own
      break;
    }
    if (IsBreakCharacter(c)) {
      lastBreak = i;
      haveBreak = true;
    }
  }
  // The blank that overflows becomes the break itself, so the text keeps its length.
  if (text[i] == u' ') {
    text[i] = kSoftBreak;
    position = i + 1;
  } else if (haveBreak) {
    if (text[lastBreak] == u' ') {
      text[lastBreak] = kSoftBreak;
      position = lastBreak + 1;
    } else {
      // A break character other than a blank stays on its line, and the soft break goes in behind
      // it. If "d" overflows in "ab-cd", the line is "ab-" and position becomes 4, the new index
      // of "c".
      text.insert(text.begin() + lastBreak + 1, kSoftBreak);
      position = lastBreak + 2;
    }
  } else {
    // No place to break, so the word is split before the overflowing character. The loop never
    // leaves at the first character, so position moves forward and callers terminate.
    text.insert(text.begin() + i, kSoftBreak);
    position = i + 1;
  }
}

void TextLayout::DrawWrapped(const std::u16string& source, Int32 offset, TextRunSink& sink) {
  std::u16string text = source;
  const bool measure = m_alignment != text::E_LEFT;
  const bool justify = m_alignment == text::E_JUSTIFIED;
  Int32 y = m_H - m_m.lineHeight - offset;
  UInt32 position = 0;
  UInt32 start = 0;
  for (Visibility v = IsLineVisible(text, start, y); v.more; v = IsLineVisible(text, start, y)) {
    // Must run before NextLine, which looks for the break written here. Hidden lines need it as
    // well, or the lines after them would start at the wrong place.
    FitLine(text, position);
    NextLine(text, measure, justify, v.draw, start, y, sink);
  }
  SetOverflow(y < m_H - m_boxHeight);
}

void TextLayout::FindEllipsisCut(std::u16string& text) const {
  const WString dots(u"...");
  const Int32 available = m_boxWidth - static_cast<Int32>(static_cast<Float32>(m_font.MeasureText(dots)) * m_m.scale);
  Int32 advances = 0;
  for (UInt32 i = 0; i < text.size(); ++i) {
    if (text[i] == kLineFeed) {
      text.replace(i, std::u16string::npos, u"...");
      return;
    }
    advances += Advance(text[i]);
    // The last character may use the whole box, since no dots follow it. With a box of 100, dots
    // of 12 and characters of 10, nine characters stay whole (90), but ten are cut to eight plus
    // the dots (92).
    const Int32 room = i + 1 == text.size() ? m_boxWidth : available;
    if (static_cast<Float32>(room) <
        m_m.tracking * static_cast<Float32>(i + 3) + static_cast<Float32>(advances) * m_m.scale) {
      text.replace(i, std::u16string::npos, u"...");
      return;
    }
  }
}

void TextLayout::DrawEllipsis(const std::u16string& source, Int32 offset, TextRunSink& sink) {
  const Int32 y = m_H - m_m.lineHeight - offset;
  if (!IsLineVisible(source, 0, y).draw) {
    SetOverflow(true);
    return;
  }
  // Overflow here tells that the line was not drawn; shortening the text does not set it.
  SetOverflow(false);
  std::u16string text = source;
  FindEllipsisCut(text);
  const Int32 width = m_alignment != text::E_LEFT ? MeasureToBreak(text, 0, false).width : 0;
  sink.OnRun(text, 0, static_cast<UInt32>(text.size()), AlignX(width, m_boxWidth), y, 0);
}

void TextLayout::Draw(const std::u16string& text, Int32 offset, TextRunSink& sink) {
  const bool fit = (m_flags & TEXT_FIT_BBOX) != 0;
  if (!fit && (m_flags & TEXT_WRAP) != 0)
    DrawWrapped(text, offset, sink);
  else if (!fit && (m_flags & TEXT_ELLIPSIS) != 0)
    DrawEllipsis(text, offset, sink);
  else
    DrawPlain(text, offset, sink);
}

Int32 TextLayout::GetTextHeight(const std::u16string& text) const {
  Int32 lines = 1;
  for (WChar c : text)
    if (c == kLineFeed) ++lines;
  return lines * m_m.lineHeight + (lines - 1) * m_m.gap;
}

Int32 TextLayout::GetWrappedHeight(const std::u16string& source) const {
  if ((m_flags & TEXT_ELLIPSIS) != 0) return m_m.lineHeight + m_m.gap;
  static_cast<void>(VELUM_CHECK_AS((m_flags & TEXT_WRAP) != 0, "IsWrapping()"));
  std::u16string text = source;
  Int32 lines = 0;
  for (UInt32 position = 0; position < text.size(); ++lines) FitLine(text, position);
  // The last line brings its gap too, unlike in GetTextHeight: three lines of 10 with a gap of 2
  // give 36, not 34. An empty string gives 0.
  return lines * (m_m.lineHeight + m_m.gap);
}

void FontRunSink::OnRun(const std::u16string& text, UInt32 start, UInt32 count, Int32 x, Int32 y, UInt16 extra) {
  WString run;
  if (count > 0 && !run.Assign(text.data() + start, count)) return;
  DrawRun(run, count, x, y, extra);
}

void FontRunSink::DrawRun(const WString& run, UInt32 count, Int32 x, Int32 y, UInt16 extra) {
  // y grows upwards, so the downward shadow offset is subtracted. Drawing the shadow first lets
  // the text cover it.
  if (m_hasShadow)
    m_font.Draw(run, static_cast<Float32>(x + m_shadowX), static_cast<Float32>(y - m_shadowY), m_shadow, m_mode,
                m_alphaFirst, static_cast<Float32>(extra), count);
  m_font.Draw(run, static_cast<Float32>(x), static_cast<Float32>(y), m_style, m_mode, m_alphaFirst,
              static_cast<Float32>(extra), count);
}

}  // namespace velum
