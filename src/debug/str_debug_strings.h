// On-screen debug strings (STR): short texts and line segments that scripts
// show over the game for a given time: values, labels that follow objects,
// framed text boxes. A text is a 16-bit wide string with an inline markup
// (colour, alpha, scale, font, line breaks, a box with wrapping, alignment
// and justification, a background). Glyphs come from a font material, one
// font per sub-material; while the renderer draws its passes the strings
// become sprites of its 2D batcher.
//
// One state, owned by the script module, is handed to STR_Init and becomes
// the current state; every other operation works on the current state.
// Strings and segments are named by their slot index; -1 asks for a free
// slot. Every operation checks the id against the slot count and answers
// -1, 0 or null, or does nothing, for an invalid id.
//
// Markup (a '/' starts a tag; a value ends at the next '/', reading stops
// at the first character that does not belong to the number):
//   /&n/  character with decimal code n      //    the character '/'
//   /An/  alpha (hex, low byte) from here    /an/  for the next character
//   /Cn/  colour (hex, low 24 bits)          /cn/  for the next character
//   /Sv/  scale (float)                      /sv/  for the next character
//   /Fn/  font = sub-material n              /fn/  for the next character
//   /Fwv/ box width v x reference width      /Fhv/ box height v x reference
//   /Fsv,w/ box width and height             /Fd k=v .../ box settings
//         (X, Y absolute margins; x, y margins x reference size; bgc
//         background colour, 32-bit hex; bgs background glyph, decimal or
//         'c'; bgf background font)
//   /J../ /j../ alignment pairs xl xc xr xj (horizontal), yt yc yb
//   /n    new line (no closing '/'); a line-feed character does the same
//   /Mk/ and any other /../ draw nothing (markers for STR_InsText)
//
// Main thread only.
#pragma once

#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_dummy_object.h"

class K3D;
class K3D_material;
class OBJ;
struct K3D_tt_FontData;

// Limits.
inline constexpr u32 STR_kInitialPool = 4096;
inline constexpr u32 STR_kPoolStep = 1024;
inline constexpr u32 STR_kMaxPool = 65535;
inline constexpr u32 STR_kInitialStrings = 128;
inline constexpr u32 STR_kSlotStep = 32;
inline constexpr u32 STR_kMaxSlots = 1024;
inline constexpr f32 STR_kReferenceWidth = 640.0f;
inline constexpr f32 STR_kReferenceHeight = 480.0f;

// State flags.
inline constexpr u32 STR_kStateInitialised = 0x1;
// String and segment flags.
inline constexpr u32 STR_kOwnsText = 0x1;
inline constexpr u32 STR_kShown = 0x2;
inline constexpr u32 STR_kHidden = 0x4;
inline constexpr u32 STR_kFlag3 = 0x8;
// World flags of a string.
inline constexpr u8 STR_kWorldFaceCamera = 0x1;
inline constexpr u8 STR_kWorldDepthRef = 0x2;
inline constexpr u8 STR_kWorldTransformPosition = 0x4;
// Alignments.
inline constexpr u8 STR_kAlignLeft = 0;
inline constexpr u8 STR_kAlignCentre = 1;
inline constexpr u8 STR_kAlignRight = 2;
inline constexpr u8 STR_kAlignJustified = 3;
inline constexpr u8 STR_kAlignTop = 0;
inline constexpr u8 STR_kAlignMiddle = 1;
inline constexpr u8 STR_kAlignBottom = 2;
// STR_InsText positions: raw character index from 20000, after marker
// /Mk/ for 10001 to 19999.
inline constexpr i32 STR_kInsertRaw = 20000;
inline constexpr i32 STR_kInsertMarker = 10000;

struct STR_tt_String {
  f32 f32_X, f32_Y, f32_Z;
  u32 u32_Flags;
  u16 u16_TextOffset;    // in the pool
  u16 u16_TextCapacity;  // characters reserved
  u8 u8_Group;           // 0 to 31
  u8 u8_View;            // engine view it is drawn in
  u8 u8_Order;           // drawing order, lower first
  f32 f32_Time;          // seconds left; negative: until deleted
  // Layout values set while drawing.
  f32 f32_TextWidth, f32_TextHeight;
  f32 f32_BoxWidth, f32_BoxHeight;
  f32 f32_MarginX, f32_MarginY;
  u32 u32_BackColor;
  u16 u16_BackGlyph;
  u8 u8_BackFont;
  u8 u8_AlignX;
  u8 u8_AlignY;
  // Null: a screen string; else the string is drawn in the world.
  MTH_tt_TrMatrix* pst_Transform;
  u8 u8_WorldFlags;
};

struct STR_tt_Segment {
  f32 f32_StartX, f32_StartY, f32_StartZ;
  f32 f32_EndX, f32_EndY, f32_EndZ;
  f32 f32_Width;
  u32 u32_Flags;
  u8 u8_Group;
  u8 u8_View;
  u8 u8_Alpha;
  u8 u8_Order;
  u32 u32_Color;
  f32 f32_Time;
  u32 u32_Zero;
  u8 u8_Font;
  u16 u16_Glyph;
};

struct STR_tt_State {
  u32 u32_Flags;
  u16 u16_PoolCapacity;  // wide characters
  u16 u16_PoolUsed;
  char16_t* pw_Pool;
  u16 u16_StringCount;
  STR_tt_String* pst_Strings;
  u16 u16_SegmentCount;
  STR_tt_Segment* pst_Segments;
  K3D_material* po_FontMaterial;
  K3D_tt_FontData** ppt_Fonts;  // per sub-material, null without font data
  u32* pu32_FontBound;          // per sub-material: the batcher pool slot, -1 = not yet
  u16 u16_SubMaterialCount;
  K3D_tt_DumObj_ st_Render;  // glyph geometry
  u32 u32_VisibleMask;
  u32 u32_DebugMask;
  f32 f32_RefWidth, f32_RefHeight;
  f32 f32_RatioX, f32_RatioY;
};

// ---- Life cycle.

// When the state is not null and not initialised: clears it, sets the
// flags, masks, a 4096-character pool, 128 zeroed string slots, no
// segments, reference 640 x 480; makes it the current state.
void STR_Init(STR_tt_State* state);
// When initialised: frees the pool, the slots and the font tables, destroys
// the glyph geometry and clears the state.
void STR_Destroy(STR_tt_State* state);
// When initialised: zeroes every slot, empties the pool, drops the font
// material, reference 640 x 480, visible mask all ones, debug mask 0.
void STR_Reset(STR_tt_State* state);
// Ages every shown string and segment by dt seconds (nothing when dt <= 0);
// one whose time runs out is no longer shown. Negative times never run out.
void STR_OneFrame(f32 dt);
// The current state (null before STR_Init and after STR_Destroy).
STR_tt_State* STR_pt_GetState();

// ---- Strings.

// Shows a text in slot id (or the first slot not shown, for -1) at a screen
// position (0 to 1 of the display) for `time` seconds (0: one frame;
// negative: until deleted). length <= 0 reserves the text's length + 1.
// Returns the id, or -1 (null text, no free slot, a slot still shown, no
// room in the pool). The alpha argument is not used.
i32 STR_i32_Display(i32 id, const char16_t* text, const MTH_tt_Vector3* position, i32 length, f32 time, u32 group,
                    u32 alpha, u32 view);
// Inserts text into string id: at character position - 20000 for
// positions from 20000, just after the marker /Mk/ (k = position - 10000)
// for 10001 to 19999, before the position-th visible character for 0 to
// 10000, at the end for a negative position.
void STR_InsText(i32 id, i32 position, const char16_t* text);
// Inserts a copy of string sourceId's text as STR_InsText does.
void STR_InsStrID(i32 id, i32 position, i32 sourceId);
// Frees the slot and gives its text space back to the pool.
void STR_Del(i32 id);
// status 1 shows (returns 1), 0 hides (returns 0); any other status returns
// 1 when the string is not hidden. 0 for an invalid id.
i32 STR_i32_Show(i32 id, i32 status);
// The string's text in the pool, or null.
char16_t* STR_pwz_StringGet(i32 id);
void STR_SetView(i32 id, u32 view);
void STR_SetOrder(i32 id, u32 order);
// Draws the string in the world: following the object's global matrix
// (brought up to date first), or the identity transform for null.
void STR_Set3D(i32 id, OBJ* object, u32 worldFlags);
// Makes the material the font material; returns the number of its
// sub-materials that carry font data (0 when it already is the font
// material).
i32 STR_i32_MaterialSet(K3D_material* material);
// The font material (null when STR is not initialised).
K3D_material* STR_po_MaterialGet();
// mask |= set, then mask &= ~clear; returns the mask (visible groups, and
// the groups drawn in the debug viewport).
u32 STR_i32_GroupOnOff(u32 set, u32 clear);
u32 STR_i32_GroupDebugOnOff(u32 set, u32 clear);

// ---- Segments.

// Shows a segment from start to end (0 to 1 of the display, y upward) of a
// width in pixels, textured with a glyph of a font, in slot id (or the first
// slot not shown, for -1). Returns the id, or -1.
i32 STR_i32_DisplaySegment(i32 id, const MTH_tt_Vector3* start, const MTH_tt_Vector3* end, f32 width, u32 colour,
                           u32 font, u32 glyph, f32 time, u32 group, u32 alpha, u32 view);

// ---- Drawing.

// Draws the strings and segments of one pass into the display's 2D batcher:
// (1, 0) the screen pass (screen strings and segments of every visible
// group), (0, 0) the main world pass (world strings of visible groups that
// are not debug groups), (0, 1) the debug viewport (world strings of the
// visible debug groups).
void STR_Render(K3D* display, u32 screenPass, u32 debugViewport);
