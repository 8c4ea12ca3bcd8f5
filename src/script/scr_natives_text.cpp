/*
 * Turns script arguments into calls on the debug-string service, covering text, line segments,
 * inserted values and slot settings. Byte text is widened into one shared buffer and handed on
 * within the same call, while 16-bit text skips that buffer; both meet in Display. Formatted
 * values take another route, through fixed stack buffers in InsertFormatted and InsertAscii. The
 * setters for 3D, view and order test the slot id first and drop the call when it is out of range.
 * A constant table ties script ids to these functions, together with debug rows that pop their
 * arguments and leave the rest alone.
 */
#include "script/scr_natives_text.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "debug/str_debug_strings.h"
#include "script/scr_adapter.h"
#include "world/obj_object.h"

namespace {

// Shared by the byte-text functions. A pointer into it holds until the next STR_pw_Widen or
// STR_FreeConversion, so two widened texts can't be kept side by side.
std::vector<char16_t> g_Conversion;

// Counts the terminator, so a formatted text holds at most 127 characters. The same limit sizes
// the byte buffer and the 16-bit one.
constexpr u32 kFormatChars = 128;

// Inserts ASCII text formatted by snprintf (bounded by the buffer).
void InsertAscii(i32 id, i32 position, const char* text) {
  // Lives on the stack, so the pointer passed on below is good for the length of that call and no
  // longer.
  char16_t wide[kFormatChars];
  u32 i = 0;
  // Testing i + 1 rather than i keeps the last element free for the terminator: the index stops at
  // 127 at the latest. The cast through u8 zero-extends, unlike STR_pw_Widen, which carries the
  // sign.
  for (; i + 1 < kFormatChars && text[i] != 0; ++i) wide[i] = static_cast<char16_t>(static_cast<u8>(text[i]));
  wide[i] = 0;
  STR_InsText(id, position, wide);
}

// The values travel as C variadic arguments, so each must match its conversion in the format
// exactly; nothing converts an integer for "%f". Callers therefore cast floats to double and
// hexadecimal values to u32 themselves.
template <class... T>
void InsertFormatted(i32 id, i32 position, const char* format, T... values) {
  char text[kFormatChars];
  // Longer output is cut at 127 characters and still terminated. Three components near the f32
  // limit can reach this: 44 characters each with sign and three decimals, plus 6 for brackets and
  // separators, make 138.
  std::snprintf(text, sizeof text, format, values...);
  InsertAscii(id, position, text);
}

// Common end of the six text display functions. Group and view arrive as separate arguments, and
// each public form sets at most one of them, leaving the other 0.
i32 Display(const char16_t* text, const MTH_tt_Vector3* position, f32 time, u32 group, u32 view) {
  // Must come before the length loop, which reads text[0]. STR_pw_Widen hands null through, so a
  // null byte string also ends here with -1.
  if (text == nullptr) return -1;
  u32 length = 0;
  while (text[length] != 0) ++length;
  // The length passed includes the terminator: "AB" gives 3 and an empty text gives 1.
  return STR_i32_Display(-1, text, position, static_cast<i32>(length + 1), time, group, 255, view);
}

// Range test on the id: 0 up to, but not including, the service's string count. It fails for -1
// and when there is no state yet. It says nothing about whether a string is now held in that slot.
bool b_Slot(i32 id) {
  const STR_tt_State* state = STR_pt_GetState();
  return state != nullptr && id >= 0 && id < state->u16_StringCount;
}

}  // namespace

// Null gives null, which the callers rely on instead of testing first. The result points into
// g_Conversion, so use it before the next conversion; growing the vector can also move its storage
// and leave an older pointer dangling.
const char16_t* STR_pw_Widen(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::strlen(text);
  // One element more than the text needs, for the terminator. A shorter text later on keeps the
  // larger capacity, so repeated conversions seldom allocate.
  g_Conversion.resize(length + 1);
  // Runs up to and including length so that the zero byte is copied too. Going through signed char
  // fixes the sign whatever the platform's plain char is: 0xE9 becomes -23 and is stored as
  // 0xFFE9, while 0x41 stays 0x0041.
  for (std::size_t i = 0; i <= length; ++i)
    g_Conversion[i] = static_cast<char16_t>(static_cast<i16>(static_cast<signed char>(text[i])));
  return g_Conversion.data();
}

// Swapping with an empty temporary gives the storage back, which clear() would not do. Earlier
// results of STR_pw_Widen dangle from here on; the next conversion simply allocates again.
void STR_FreeConversion() { std::vector<char16_t>().swap(g_Conversion); }

i32 STR_MaterialSet_C(K3D_material* material) { return STR_i32_MaterialSet(material); }
// The casts keep the bit pattern, so a script's -1 arrives as 0xFFFFFFFF.
i32 STR_GroupOnOff_C(i32 on, i32 off) {
  return static_cast<i32>(STR_i32_GroupOnOff(static_cast<u32>(on), static_cast<u32>(off)));
}
i32 STR_GroupDebugOnOff_C(i32 on, i32 off) {
  return static_cast<i32>(STR_i32_GroupDebugOnOff(static_cast<u32>(on), static_cast<u32>(off)));
}
// The widened text is consumed inside this call, so the shared buffer is free for reuse on return.
// Null text gives -1 and shows nothing.
i32 STR_Display_C(const char* text, MTH_tt_Vector3* position, f32 time) {
  return Display(STR_pw_Widen(text), position, time, 0, 0);
}
// Same path as STR_Display_C with the group filled in and the view left at 0.
i32 STR_DisplayGroup_C(const char* text, MTH_tt_Vector3* position, f32 time, i32 group) {
  return Display(STR_pw_Widen(text), position, time, static_cast<u32>(group), 0);
}
// The viewport goes in as the view argument, and the group stays 0. The two are adjacent u32
// parameters of Display, so swapping them would compile without complaint.
i32 STR_DisplayViewport_C(const char* text, MTH_tt_Vector3* position, f32 time, i32 viewport) {
  return Display(STR_pw_Widen(text), position, time, 0, static_cast<u32>(viewport));
}
// Null text returns before any call, leaving the string as it was.
void STR_InsText_C(i32 id, i32 position, const char* text) {
  if (text != nullptr) STR_InsText(id, position, STR_pw_Widen(text));
}
void STR_InsInt_C(i32 id, i32 position, i32 value) { InsertFormatted(id, position, "%d", value); }
// "%X" expects an unsigned value, hence the cast; -1 is inserted as FFFFFFFF.
void STR_InsHexa_C(i32 id, i32 position, i32 value) { InsertFormatted(id, position, "%X", static_cast<u32>(value)); }
void STR_InsFloat_C(i32 id, i32 position, f32 value, i32 decimals) {
  // Decimals outside 0 to 20 are clamped so the format stays valid and the
  // text bounded; -1 keeps "%f".
  if (decimals == -1) {
    // "%f" prints six decimals, so 1.5 becomes "1.500000".
    InsertFormatted(id, position, "%f", static_cast<double>(value));
    return;
  }
  // -1 has already returned, so the lower clamp catches -2 and below: -5 gives 0 places and 25
  // gives 20. Even the largest f32 with 20 decimals takes 61 characters, well inside the buffer.
  const int places = decimals < 0 ? 0 : (decimals > 20 ? 20 : decimals);
  // The star takes its precision from an int argument placed before the value: 3.14159 with 2
  // places is inserted as "3.14".
  InsertFormatted(id, position, "%.*f", places, static_cast<double>(value));
}
// Reads v without a null test, so a valid vector is required. (1, 2.5, -3) is inserted as "(1.000,
// 2.500, -3.000)".
void STR_InsVector_C(i32 id, i32 position, MTH_tt_Vector3* v) {
  InsertFormatted(id, position, "(%.3f, %.3f, %.3f)", static_cast<double>(v->x), static_cast<double>(v->y),
                  static_cast<double>(v->z));
}
// A null object is a normal input and yields the marker text. A key is printed without prefix or
// leading zeros: 0x00001A2B gives "1A2B".
void STR_InsGaoKey_C(i32 id, i32 position, OBJ* object) {
  if (object == nullptr)
    InsertAscii(id, position, "<Invalid Key>");
  else
    InsertFormatted(id, position, "%X", object->mu32_Key);
}
// Inserts the key, not a name. The script row 0x17bf binds STR_InsGaoKey_C directly under this
// name, so a change made here reaches C++ callers but not scripts.
void STR_InsGaoName_C(i32 id, i32 position, OBJ* object) { STR_InsGaoKey_C(id, position, object); }
// An id outside the slot range is ignored silently. Only the low byte of flags goes on, so 0x1FF
// arrives as 0xFF.
void STR_Set3D_C(i32 id, OBJ* object, i32 flags) {
  if (b_Slot(id)) STR_Set3D(id, object, static_cast<u32>(flags) & 0xFF);
}
// Same guard and mask as STR_Set3D_C: view 0x101 arrives as 1, and -1 as 255.
void STR_SetView_C(i32 id, i32 view) {
  if (b_Slot(id)) STR_SetView(id, static_cast<u32>(view) & 0xFF);
}
i32 STR_Show_C(i32 id, i32 status) { return STR_i32_Show(id, status); }
void STR_Del_C(i32 id) { STR_Del(id); }
void STR_InsStrID_C(i32 id, i32 position, i32 other) { STR_InsStrID(id, position, other); }
// The order is cut to its low byte, so 256 wraps to 0 instead of sorting beyond 255.
void STR_SetOrder_C(i32 id, i32 order) {
  if (b_Slot(id)) STR_SetOrder(id, static_cast<u32>(order) & 0xFF);
}
// The key is unnamed because it is not used, yet it stays in the signature and in the script row
// so that the script's third argument is still popped.
void STR_InsKeyName_C(i32 id, i32 position, i32) { InsertAscii(id, position, "<Not Engine Available>"); }
// The group form with group 0; keep argument changes in the other function, so both stay alike.
i32 STR_DisplaySegment_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 width, u32 colour, i32 font, i32 glyph, f32 time) {
  return STR_DisplaySegmentGroup_C(a, b, width, colour, font, glyph, time, 0);
}
i32 STR_DisplaySegmentGroup_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, f32 width, u32 colour, i32 font, i32 glyph,
                              f32 time, i32 group) {
  // The closing 255 and 0 match what Display passes for a text without a viewport.
  return STR_i32_DisplaySegment(-1, a, b, width, colour, static_cast<u32>(font), static_cast<u32>(glyph), time,
                                static_cast<u32>(group), 255, 0);
}
// Needs no conversion and leaves g_Conversion untouched, so a pointer from STR_pw_Widen may itself
// be passed here.
i32 STR_Display_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time) {
  return Display(text, position, time, 0, 0);
}
i32 STR_DisplayGroup_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time, i32 group) {
  return Display(text, position, time, static_cast<u32>(group), 0);
}
i32 STR_DisplayViewport_W_C(const char16_t* text, MTH_tt_Vector3* position, f32 time, i32 viewport) {
  return Display(text, position, time, 0, static_cast<u32>(viewport));
}
// Same null rule as STR_InsText_C, but the caller's text is passed on directly.
void STR_InsText_W_C(i32 id, i32 position, const char16_t* text) {
  if (text != nullptr) STR_InsText(id, position, text);
}
// A count of 0 or less writes nothing. The array must have room for count entries, as its size is
// not known here.
void STR_InitArray_C(u32* array, i32 count) {
  for (i32 i = 0; i < count; ++i) array[i] = 0;
}
char16_t* STR_StringGet_W_C(i32 id) { return STR_pwz_StringGet(id); }

namespace {

// A debug native that only pops its arguments (and pushes a zero result).
#define DBG_ROW(id, name, res, ...) SCR_NATIVE_NOOP(id, 0, name, res __VA_OPT__(, ) __VA_ARGS__)
// The same, resolving the current modifier and resetting it to the default.
#define DBG_ROW_MDF(id, name, res, ...)                                                                           \
  ([] {                                                                                                           \
    using namespace SCR_Kinds;                                                                                    \
    using A = scr_detail::Adapter<nullptr, u16{0}, SCR_Recv::MdfAny, SCR_Res::res __VA_OPT__(, ) __VA_ARGS__>; \
    return scr_detail::NativeRow<A>(SCR_u32_Key(id, 0), name, &A::Handler);                                      \
  }())

// Supplies the signature and the -1 answer for the adapter below, which pops the four arguments;
// none of them is read.
i32 StrCreate(const char*, MTH_tt_Vector3*, i32, i32) { return -1; }
using StrCreateAdapter = scr_detail::Adapter<&StrCreate, u16{0}, SCR_Recv::None, SCR_Res::I32,
                                             SCR_Kinds::Ref<const char>, SCR_Kinds::Vec, SCR_Kinds::I32,
                                             SCR_Kinds::I32>;
// DBG_StrCreate_C: resets the current modifier, pops and answers -1.
u32* StrCreateHandler(u32* node) {
  // Called for its effect, with the result dropped. The adapter below is declared with no
  // receiver, so resolving and resetting the modifier is done by hand, in this order, before the
  // arguments are popped.
  SCR_po_CurrentModifier();
  scr_detail::ResetModifier();
  return StrCreateAdapter::Handler(node);
}

// clang-format off
const SCR_tt_NodeRow kTextRows[] = {
    //      id      name                              result  arguments
    DBG_ROW_MDF(0x1771, "DBG_DeleteSpecialRender_C",      None,   I32),
    DBG_ROW_MDF(0x1772, "DBG_TraceError_C",               None,   I32, I32),
    DBG_ROW_MDF(0x1773, "DBG_TraceFloat_C",               None,   I32, I32),
    DBG_ROW_MDF(0x1774, "DBG_TraceHexa_C",                None,   I32, I32),
    DBG_ROW_MDF(0x1775, "DBG_TraceVector_C",              None,   I32, Vec),
    DBG_ROW_MDF(0x1776, "DBG_TraceInt_C",                 None,   I32, I32),
    DBG_ROW_MDF(0x1777, "DBG_TraceKeyName_C",             None,   I32, I32),
    DBG_ROW(0x1778,     "DBG_TraceClear_C",               None,   I32),
    DBG_ROW(0x1779,     "DBG_Breakpoint_C",               None),
    DBG_ROW_MDF(0x177a, "DBG_RenderAABBox_C",             None,   Vec, Vec, I32),
    DBG_ROW_MDF(0x177b, "DBG_RenderCapsule_C",            None,   Vec, Vec, I32, I32),
    DBG_ROW(0x177c,     "DBG_Assert_C",                   None,   I32, I32),
    DBG_ROW_MDF(0x177d, "DBG_RenderSphere_C",             None,   Vec, I32, I32),
    DBG_ROW_MDF(0x177e, "DBG_RenderCircle_C",             None,   Vec, Vec, I32, I32),
    DBG_ROW_MDF(0x177f, "DBG_RenderVector_C",             None,   Vec, Vec, I32),
    DBG_ROW_MDF(0x1780, "DBG_TraceKey_C",                 None,   I32, I32),
    DBG_ROW_MDF(0x1781, "DBG_RenderCone_C",               None,   Vec, Vec, I32, I32, I32),
    DBG_ROW_MDF(0x1782, "DBG_RenderCylinder_C",           None,   Vec, Vec, I32, I32),
    DBG_ROW_MDF(0x1783, "DBG_TraceEOL_C",                 None,   I32),
    DBG_ROW_MDF(0x1784, "DBG_RenderDisc_C",               None,   Vec, Vec, I32, I32),
    DBG_ROW_MDF(0x1785, "DBG_RasterStart_C",              None,   I32),
    DBG_ROW_MDF(0x1786, "DBG_RasterStop_C",               None,   I32),
    DBG_ROW(0x1787,     "DBG_TraceColorSet_C",            None,   I32),
    DBG_ROW_MDF(0x1788, "DBG_GlobalRenderSegments_C",     None,   Vec, Vec, I32, I32),
    DBG_ROW_MDF(0x1789, "DBG_TraceMdf_C",                 None,   I32, Mdf),
    DBG_ROW(0x178a,     "DBG_UpdateLogString_C",          None,   I32),
    DBG_ROW(0x178b,     "DBG_Error_C",                    None,   I32),
    DBG_ROW_MDF(0x178c, "DBG_RenderTriangle_C",           None,   Vec, Vec, Vec, I32),
    DBG_ROW(0x178d,     "DBG_CheckMemory_C",              None),
    DBG_ROW_MDF(0x178e, "DBG_TraceObj_C",                 None,   I32, I32),
    DBG_ROW(0x178f,     "DBG_SelectedObjectsGet_C",       I32,    I32, I32),
    DBG_ROW_MDF(0x1790, "DBG_TraceString_C",              None,   I32, I32),
    DBG_ROW_MDF(0x1791, "DBG_GlobalRenderVector_C",       None,   Vec, Vec, I32),
    DBG_ROW_MDF(0x1792, "DBG_RenderOOBBox_C",             None,   Vec, Vec, I32, I32),
    DBG_ROW(0x1793,     "DBG_LogLineError_C",             None,   I32, I32),
    DBG_ROW_MDF(0x1794, "DBG_GlobalRenderSpline_C",       None,   Vec, Vec, Vec, Vec, I32, I32),
    DBG_ROW_MDF(0x1795, "DBG_TraceWString_C",             None,   I32, I32),
    DBG_ROW_MDF(0x1796, "DBG_TraceMatrix_C",              None,   I32, M44),
    DBG_ROW_MDF(0x1797, "DBG_TraceStringID_C",            None,   I32, StrId),
    DBG_ROW_MDF(0x1798, "DBG_CopyVarsCurrentToInit_C",    None),
    DBG_ROW_MDF(0x1799, "DBG_RenderMatrixOrientedBox_C",  None,   M44, Vec, Vec, I32),
    SCR_NATIVE_CUSTOM(0x17a2, 0, "DBG_StrCreate_C", StrCreateHandler, StrCreateAdapter::kEffect),
    DBG_ROW(0x17a3,     "DBG_ObjSetType_C",               None,   I32, I32),
    DBG_ROW(0x17a4,     "DBG_StrAppendHexa_C",            None,   I32, I32),
    DBG_ROW(0x17a5,     "DBG_StrAppendInt_C",             None,   I32, I32),
    DBG_ROW(0x17a6,     "DBG_StrAppendFloat_C",           None,   I32, I32, I32),
    DBG_ROW(0x17a7,     "DBG_StrAppendVector_C",          None,   I32, Vec),
    DBG_ROW(0x17a8,     "DBG_StrAppendText_C",            None,   I32, I32),
    //         id      owner receiver native                      result  arguments
    SCR_NATIVE(0x17ac, 0,    None,    STR_MaterialSet_C,          I32,    Ref<K3D_material>),
    SCR_NATIVE(0x17ad, 0,    None,    STR_GroupOnOff_C,           I32,    I32, I32),
    SCR_NATIVE(0x17ae, 0,    None,    STR_GroupDebugOnOff_C,      I32,    I32, I32),
    SCR_NATIVE(0x17b6, 0,    None,    STR_Display_C,              I32,    Ref<const char>, Vec, F32),
    SCR_NATIVE(0x17b7, 0,    None,    STR_DisplayGroup_C,         I32,    Ref<const char>, Vec, F32, I32),
    SCR_NATIVE(0x17b8, 0,    None,    STR_DisplayViewport_C,      I32,    Ref<const char>, Vec, F32, I32),
    SCR_NATIVE(0x17b9, 0,    None,    STR_InsText_C,              None,   I32, I32, Ref<const char>),
    SCR_NATIVE(0x17ba, 0,    None,    STR_InsInt_C,               None,   I32, I32, I32),
    SCR_NATIVE(0x17bb, 0,    None,    STR_InsHexa_C,              None,   I32, I32, I32),
    SCR_NATIVE(0x17bc, 0,    None,    STR_InsFloat_C,             None,   I32, I32, F32, I32),
    SCR_NATIVE(0x17bd, 0,    None,    STR_InsVector_C,            None,   I32, I32, Vec),
    SCR_NATIVE(0x17be, 0,    None,    STR_InsGaoKey_C,            None,   I32, I32, Ref<OBJ>),
    SCR_NATIVE_AS(0x17bf, 0, "STR_InsGaoName_C", None, STR_InsGaoKey_C, None, I32, I32, Ref<OBJ>),
    SCR_NATIVE(0x17c0, 0,    None,    STR_Set3D_C,                None,   I32, Ref<OBJ>, I32),
    SCR_NATIVE(0x17c1, 0,    None,    STR_SetView_C,              None,   I32, I32),
    SCR_NATIVE(0x17c2, 0,    None,    STR_Show_C,                 I32,    I32, I32),
    SCR_NATIVE(0x17c3, 0,    None,    STR_Del_C,                  None,   I32),
    SCR_NATIVE(0x17c4, 0,    None,    STR_InsStrID_C,             None,   I32, I32, I32),
    SCR_NATIVE(0x17c5, 0,    None,    STR_SetOrder_C,             None,   I32, I32),
    SCR_NATIVE(0x17c6, 0,    None,    STR_InsKeyName_C,           None,   I32, I32, I32),
    SCR_NATIVE(0x17ca, 0,    None,    STR_DisplaySegment_C,       I32,    Vec, Vec, F32, U32, I32, I32, F32),
    SCR_NATIVE(0x17cb, 0,    None,    STR_DisplaySegmentGroup_C,  I32,    Vec, Vec, F32, U32, I32, I32, F32, I32),
    SCR_NATIVE(0x17cc, 0,    None,    STR_Display_W_C,            I32,    Ref<const char16_t>, Vec, F32),
    SCR_NATIVE(0x17cd, 0,    None,    STR_DisplayGroup_W_C,       I32,    Ref<const char16_t>, Vec, F32, I32),
    SCR_NATIVE(0x17ce, 0,    None,    STR_DisplayViewport_W_C,    I32,    Ref<const char16_t>, Vec, F32, I32),
    SCR_NATIVE(0x17cf, 0,    None,    STR_InsText_W_C,            None,   I32, I32, Ref<const char16_t>),
    SCR_NATIVE(0x17d0, 0,    None,    STR_InitArray_C,            None,   Arr<u32>, I32),
    SCR_NATIVE(0x17d1, 0,    None,    STR_StringGet_W_C,          Ref,    I32),
};
// clang-format on

#undef DBG_ROW
#undef DBG_ROW_MDF

}  // namespace

// Writes the number of rows through count, which must not be null. The count comes from the array
// itself, so adding a row needs no second edit.
const SCR_tt_NodeRow* SCR_pst_TextRows(u32* count) {
  *count = static_cast<u32>(std::size(kTextRows));
  // The table has static storage, so the caller may keep the pointer and must not free it.
  return kTextRows;
}
