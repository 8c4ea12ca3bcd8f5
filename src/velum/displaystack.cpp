/*
 * Keeps four separate stacks of drawing state, for labels, materials, colours and mask modes, each
 * with its own level index and count of refused pushes. Push and Pop do the bounds work for them
 * all; a successful push then copies the entry below, so a change made at the new level disappears
 * with its pop. The mask stack also carries a running value and a step, which pushes and pops
 * adjust in matching pairs.
 */
#include "velum/displaystack.h"

namespace velum {

namespace {
// Each nested mask level steps by a fifth of the one outside it: 0.01, 0.002, 0.0004.
constexpr double kMaskStepFactor = 0.2;
}

DisplayStack::DisplayStack() = default;

bool DisplayStack::Init() {
  Reset();
  return true;
}

// Clears the entries at the present levels without rewinding them; the mask stack must already be
// back at level 0.
void DisplayStack::Reset() {
  m_labels[m_currentLabel] = nullptr;
  m_labelParameters[m_currentLabel] = nullptr;
  m_materials[m_currentMaterial] = nullptr;
  m_colors[m_currentColor] = ScreenColor{};
  ResetMaskModes();
  m_cachedBlendingMode = -1;
  m_cachedAlphaFirst = 0;
  m_cachedAddressingU = -1;
  m_cachedAddressingV = -1;
}

// A push on a full stack leaves the level alone and is counted in refused, so that Pop can absorb
// its partner. Callers may read level - 1 only when this returns true.
bool DisplayStack::Push(UInt8& level, UInt32& refused, const char* text) {
  if (refused == 0 && VELUM_CHECK_AS(level < MAX_STACK - 1, text)) {
    ++level;
    return true;
  }
  if (refused != 0) VELUM_ASSERT_TEXT(text);
  ++refused;
  ++m_refusedTotal;
  return false;
}

bool DisplayStack::Pop(UInt8& level, UInt32& refused, const char* text) {
  // Refused pushes are the innermost ones, so their pops arrive first and must not lower the
  // level.
  if (refused != 0) {
    --refused;
    return false;
  }
  if (!VELUM_CHECK_AS(level > 0, text)) return false;
  --level;
  return true;
}

void DisplayStack::SetLabel(const WChar* text, const Int16* parameters) {
  m_labels[m_currentLabel] = text;
  m_labelParameters[m_currentLabel] = parameters;
}

void DisplayStack::PushLabel() {
  if (!Push(m_currentLabel, m_refusedLabels, "m_currentLabel < MAX_STACK-1")) return;
  m_labels[m_currentLabel] = m_labels[m_currentLabel - 1];
  m_labelParameters[m_currentLabel] = m_labelParameters[m_currentLabel - 1];
}

void DisplayStack::PopLabel() { Pop(m_currentLabel, m_refusedLabels, "m_currentLabel > 0"); }

void DisplayStack::PushMaterial() {
  if (!Push(m_currentMaterial, m_refusedMaterials, "m_currentMaterial < MAX_STACK-1")) return;
  m_materials[m_currentMaterial] = m_materials[m_currentMaterial - 1];
}

void DisplayStack::PopMaterial() { Pop(m_currentMaterial, m_refusedMaterials, "m_currentMaterial > 0"); }

void DisplayStack::PushColor() {
  if (!Push(m_currentColor, m_refusedColors, "m_currentColor < MAX_STACK-1")) return;
  m_colors[m_currentColor] = m_colors[m_currentColor - 1];
}

void DisplayStack::PopColor() { Pop(m_currentColor, m_refusedColors, "m_currentColor > 0"); }

// Integer scaling that rounds down: 255 leaves a channel unchanged, and 128 by 128 gives 16384 /
// 255 = 64.
void DisplayStack::ModulateColor(ScreenColor o) {
  ScreenColor& c = m_colors[m_currentColor];
  c.red = static_cast<UInt8>(c.red * o.red / 255);
  c.green = static_cast<UInt8>(c.green * o.green / 255);
  c.blue = static_cast<UInt8>(c.blue * o.blue / 255);
  c.alpha = static_cast<UInt8>(c.alpha * o.alpha / 255);
}

ScreenColor DisplayStack::Modulated(ScreenColor color) {
  // On a full colour stack the top level is modulated in place and given
  // back afterwards.
  const ScreenColor saved = m_colors[m_currentColor];
  const bool pushed = Push(m_currentColor, m_refusedColors, "m_currentColor < MAX_STACK-1");
  if (pushed) m_colors[m_currentColor] = m_colors[m_currentColor - 1];
  ModulateColor(color);
  const ScreenColor result = m_colors[m_currentColor];
  if (!pushed) m_colors[m_currentColor] = saved;
  // Needed in both cases: after a refused push it only takes back the refused count.
  Pop(m_currentColor, m_refusedColors, "m_currentColor > 0");
  return result;
}

void DisplayStack::ResetMaskModes() {
  VELUM_ASSERT(m_currentMaskMode == 0);
  m_maskValue = 1.0f;
  m_savedMaskValue = 1.0f;
  m_maskStep = 0.01f;
  m_maskModes[m_currentMaskMode] = NOMASK;
  m_previousModes[m_currentMaskMode] = NOMASK;
  m_dirty = 1;
}

MaskMode DisplayStack::SetMaskMode(MaskMode mode) {
  MaskMode& current = m_maskModes[m_currentMaskMode];
  // A repeated SETMASK ends here, so it does not lower the mask value twice.
  if (current == mode) return current;
  // Using a mask where none is set is ignored.
  if ((mode == USEMASK || mode == USEMASK_INVERTED) && current == NOMASK) return current;
  if (!VELUM_CHECK_AS(mode >= 0 && mode < NB_MASKMODE, "mode >= 0 && mode < NB_MASKMODE")) return current;
  m_previousModes[m_currentMaskMode] = current;
  current = mode;
  if (mode == SETMASK) {
    // After a reset the first mask saves 1.0 and moves the running value to 0.99.
    m_savedMaskValue = m_maskValue;
    m_maskValue = m_maskValue - m_maskStep;
  }
  m_dirty = 1;
  return current;
}

Float32 DisplayStack::GetMaskValue() const {
  const MaskMode mode = m_maskModes[m_currentMaskMode];
  if (!VELUM_CHECK(m_maskModes[m_currentMaskMode] >= 0 && m_maskModes[m_currentMaskMode] < NB_MASKMODE))
    return m_maskValue;
  return mode == USEMASK || mode == USEMASK_INVERTED ? m_savedMaskValue : m_maskValue;
}

void DisplayStack::PushMaskMode() {
  const MaskMode mode = m_maskModes[m_currentMaskMode];
  if (!Push(m_currentMaskMode, m_refusedMasks, "m_currentMaskMode < MAX_STACK-1")) return;
  const UInt8 below = static_cast<UInt8>(m_currentMaskMode - 1);
  // Scaled only after a successful push, because the pop of a refused one returns before dividing.
  m_maskStep = static_cast<Float32>(m_maskStep * kMaskStepFactor);
  switch (mode) {
    case NOMASK: m_levelMaskValues[below] = m_maskValue; break;
    case USEMASK:
    case USEMASK_INVERTED:
      m_levelMaskValues[below] = m_maskValue;
      // Inner masks start from the saved value and so land between it and the outer mask: with 1.0
      // saved and 0.99 running, the first inner SETMASK gives 0.998.
      m_maskValue = m_savedMaskValue;
      break;
    default: VELUM_ASSERT(false); break;  // a mask shape cannot contain a push
  }
  m_maskModes[m_currentMaskMode] = mode;
  m_previousModes[m_currentMaskMode] = NOMASK;
  m_dirty = 1;
}

void DisplayStack::PopMaskMode() {
  if (!Pop(m_currentMaskMode, m_refusedMasks, "m_currentMaskMode > 0")) return;
  m_maskStep = static_cast<Float32>(m_maskStep / kMaskStepFactor);
  // The level has already dropped, so this is the outer mode that PushMaskMode saw.
  switch (m_maskModes[m_currentMaskMode]) {
    case NOMASK: m_savedMaskValue = m_maskValue; break;
    case USEMASK:
    case USEMASK_INVERTED:
      // In the same example 0.998 becomes the value used under the outer mask, and the running
      // value returns to 0.99.
      m_savedMaskValue = m_maskValue;
      m_maskValue = m_levelMaskValues[m_currentMaskMode];
      break;
    default: VELUM_ASSERT(false); break;
  }
  m_dirty = 1;
}

}  // namespace velum
