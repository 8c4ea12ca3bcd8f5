// The UI, menu cursor, video and display script functions and their rows.
// Each forwards to one operation of the UI manager, the video textures or
// the display, converting only its arguments: flags become 0 or 1.

#include <iterator>

#include "engine/vid_natives.h"
#include "script/scr_adapter.h"
#include "ui/vlm_interface.h"
#include "visual/k3d_bink.h"
#include "visual/k3d_display.h"

namespace {

// Passes script calls on to the UI manager, the video textures and the display. The UI functions
// fetch the manager anew on each call and do nothing, or return 0, when there is none; the display
// functions treat the display global the same way. Several video functions do no work and return
// fixed values, which keeps their script ids answered. Colour picking is the one call that
// finishes later: a request hands over a callback, the callback stores the colour on the display,
// and a separate getter reads it. Three tables at the end list the rows for video, display and UI,
// and each has a function that hands it out with its count.
u32 b_Flag(i32 value) { return value != 0 ? 1u : 0u; }

// May give null, which the callers test. No pointer is kept between calls, so a manager created or
// replaced later is picked up by the next call.
VLM_Interface* po_Ui() { return VLM_Interface::GetManager(); }

// Receives the colour of a finished pick.
void ColorPicked(u32 colour) {
  // Runs when the pick completes, not when it is requested, so the display is tested again here.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_LastPickedColor = colour;
}

}  // namespace

// ---- UI library.

void VLM_SetIntProperty_C(i32 object, i32 property, i32 field, i32 value, i32 mode) {
  // The declaration inside the if also tests the pointer, so without a manager the call is dropped
  // and the script is not told. The mode goes through unchanged, as it does in the other property
  // setters.
  if (VLM_Interface* ui = po_Ui()) ui->SetIntProperty(object, property, field, value, mode);
}
void VLM_SetFloatProperty_C(i32 object, i32 property, i32 field, f32 value, i32 mode) {
  if (VLM_Interface* ui = po_Ui()) ui->SetFloatProperty(object, property, field, value, mode);
}
void VLM_SetStringProperty_C(i32 object, i32 property, i32 field, char* text, i32 mode) {
  // Hands on the script's own pointer; no copy of the text is made here.
  if (VLM_Interface* ui = po_Ui()) ui->SetStringProperty(object, property, field, text, mode);
}
void VLM_SetWStringProperty_C(i32 object, i32 property, i32 field, char16_t* text, i32 mode) {
  // Takes 16-bit characters, and its row says Ref<char16_t>; the narrow setter above uses
  // Ref<char>. The two cannot share one row.
  if (VLM_Interface* ui = po_Ui()) ui->SetWStringProperty(object, property, field, text, mode);
}
i32 VLM_GetIntProperty_C(i32 object, i32 property, i32 field) {
  VLM_Interface* ui = po_Ui();
  // The 0 returned without a manager looks the same to the script as a property whose value is 0.
  return ui != nullptr ? ui->GetIntProperty(object, property, field) : 0;
}
f32 VLM_GetFloatProperty_C(i32 object, i32 property, i32 field) {
  VLM_Interface* ui = po_Ui();
  return ui != nullptr ? ui->GetFloatProperty(object, property, field) : 0.0f;
}
i32 VLM_GetGenericObjectIDFromString_C(char* name) {
  VLM_Interface* ui = po_Ui();
  // Turns a name into an id once, so that a script can use the integer id afterwards. Without a
  // manager the id is 0.
  return ui != nullptr ? ui->GetGenericObjectIDFromString(name) : 0;
}
i32 VLM_GetObjectIDFromString_C(char* name) {
  VLM_Interface* ui = po_Ui();
  return ui != nullptr ? ui->GetObjectIDFromString(name) : 0;
}
void VLM_PushPageFromID_C(i32 page, i32 flag, i32 layer) {
  // Any non-zero flag reaches the manager as 1, so a script's -1 or 2 means the same as 1. The
  // layer is a number, not a flag, and is passed as it is.
  if (VLM_Interface* ui = po_Ui()) ui->PushPageFromID(page, b_Flag(flag), layer);
}
void VLM_PushPageFromName_C(char* name, i32 flag, i32 layer) {
  if (VLM_Interface* ui = po_Ui()) ui->PushPageFromName(name, b_Flag(flag), layer);
}
void VLM_PopPage_C(i32 flag, i32 layer, i32 second) {
  // The layer stands between the two flags, so it is the middle argument that must not be reduced
  // to 0 or 1.
  if (VLM_Interface* ui = po_Ui()) ui->PopPage(b_Flag(flag), layer, b_Flag(second));
}
void VLM_FindAndSetAreaVisibility_C(i32 area, i32 visible) {
  // The value of visible goes through as given, without the reduction to 0 or 1 that
  // VLM_SetVisibility_C applies.
  if (VLM_Interface* ui = po_Ui()) ui->FindAndSetAreaVisibility(area, visible);
}
void VLM_BindVelumBoutonToJoystick_C(i32 pointerButton, i32 joystickButton) {
  // The pointer button comes first and the joystick button second; both are plain integers, so
  // swapped arguments would compile without complaint.
  if (VLM_Interface* ui = po_Ui()) ui->BindButtonToJoystick(pointerButton, joystickButton);
}
void VLM_SetActiveController_C(i32 controller, i32 active) {
  // The controller is an index and stays as it is; only the active argument becomes 0 or 1.
  if (VLM_Interface* ui = po_Ui()) ui->SetActiveController(controller, b_Flag(active));
}
void VLM_SetActive_C(i32 active) {
  if (VLM_Interface* ui = po_Ui()) ui->SetActive(b_Flag(active));
}
void VLM_SetVisibility_C(i32 visible) {
  if (VLM_Interface* ui = po_Ui()) ui->SetVisibility(b_Flag(visible));
}
void VLM_PushMouseCursor_C(char* page, char* cursor) {
  // A push names both the page and the cursor, while the pop below names just the page, so a
  // script must use the same page name for the pair.
  if (VLM_Interface* ui = po_Ui()) ui->PushMouseCursor(page, cursor);
}
void VLM_PopMouseCursor_C(char* page) {
  if (VLM_Interface* ui = po_Ui()) ui->PopMouseCursor(page);
}
i32 VLM_GetViewportWidth_C() {
  VLM_Interface* ui = po_Ui();
  // Gives 0 without a manager, so a script that divides by the viewport size has to test for 0
  // first.
  return ui != nullptr ? ui->GetViewportWidth() : 0;
}
i32 VLM_GetViewportHeight_C() {
  VLM_Interface* ui = po_Ui();
  return ui != nullptr ? ui->GetViewportHeight() : 0;
}
void VLM_SetTo30fps_C(i32 on) {
  if (VLM_Interface* ui = po_Ui()) ui->SetTo30fps(b_Flag(on));
}
i32 VLM_IsAt30fps_C() {
  VLM_Interface* ui = po_Ui();
  // The manager's answer is narrowed to exactly 0 or 1, so scripts may compare it with 1.
  return ui != nullptr ? static_cast<i32>(b_Flag(static_cast<i32>(ui->IsAt30fps()))) : 0;
}
i32 VLM_GetTopLevelPageID_C() {
  VLM_Interface* ui = po_Ui();
  // Without a manager this gives 0, as the id lookups by name do.
  return ui != nullptr ? ui->GetTopLevelPageID() : 0;
}

// ---- Menu cursor.

void ViD_MenuGameCursorMove_C(i32 controller, f32 x, f32 y) {
  // The coordinates are forwarded unscaled. The controller number goes along with the movement, as
  // it does with the button calls below.
  if (VLM_Interface* ui = po_Ui()) ui->MouseMove(controller, x, y);
}
void ViD_MenuGameCursorDown_C(i32 controller, i32 button) {
  // Reports the press alone; the release needs its own ViD_MenuGameCursorUp_C call with the same
  // controller and button.
  if (VLM_Interface* ui = po_Ui()) ui->MouseDown(controller, button);
}
void ViD_MenuGameCursorUp_C(i32 controller, i32 button) {
  if (VLM_Interface* ui = po_Ui()) ui->MouseUp(controller, button);
}

// ---- Video textures.

void K3D_BinkPlay_C(u32 key) { K3D_BinkPlay(key); }
void K3D_BinkForcePlay_C(u32 key) { K3D_BinkForcePlay(key); }
void K3D_BinkPause_C(u32 key) { K3D_BinkPause(key); }
// The cast only fits the answer to the I32 result that the row declares.
i32 K3D_BinkIsInPause_C(u32 key) { return static_cast<i32>(K3D_BinkIsInPause(key)); }
void K3D_BinkGoto_C(u32 key, i32 frame) { K3D_BinkGoto(key, frame); }
// An unknown key writes no length: 0 seconds then.
f32 K3D_BinkLengthGet_C(u32 key) {
  // Must start at 0, or an unknown key would return an uninitialised value.
  f32 length = 0.0f;
  K3D_BinkLengthGet(key, &length);
  return length;
}
i32 K3D_BinkStopIfRunning_C(u32 key) { return static_cast<i32>(K3D_BinkStopIfRunning(key)); }
// The second argument is the key of another video; K3D_BinkSwitch_C below takes an entry number
// instead. Both are 32-bit integers, so mixing them up shows only when the script runs.
void K3D_BinkSwitchToKey_C(u32 key, u32 videoKey) { K3D_BinkSwitchToKey(key, videoKey); }
void K3D_BinkSwitch_C(u32 key, i32 entry) { K3D_BinkSwitch(key, entry); }
// This function and those down to K3D_BinkIsPreloadFinished_C reach no video: they give fixed
// answers, so a script asking about the current video hears that none is running. Their rows still
// need them, with these signatures.
i32 K3D_BinkIsRunning_C() { return 0; }
i32 K3D_BinkPauseCurrentVideo_C() { return 0; }
i32 K3D_BinkStopCurrentVideo_C() { return 0; }
i32 K3D_BinkIsPreloading_C() { return 0; }
i32 K3D_BinkGetPreloadedBinkKey_C() { return 0; }
// The argument is left unnamed because it is unused, but it has to stay: the row declares one I32.
i32 K3D_BinkGotoCurrentVideo_C(i32) { return 0; }
i32 K3D_BinkPreload_C(i32) { return 0; }
f32 K3D_BinkLengthGetCurrentVideo_C() { return 0.0f; }
void K3D_BinkCancelPreload_C() {}
// Answers 1 where its neighbours answer 0, so a script that waits for a preload to finish goes on
// at once instead of waiting for ever.
i32 K3D_BinkIsPreloadFinished_C() { return 1; }

// ---- Display.

void K3D_RatioSet_C(u32 code) {
  // Goes through SetScreenRatio rather than writing the field, so the display can act on the
  // change; the getter below reads the field directly.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetScreenRatio(code);
}
u32 K3D_RatioGet_C() { return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mu32_ScreenRatio : 0; }
// Like the height, this is 0 without a display, so scripts must not divide by it untested.
u32 K3D_WidthGet_C() { return K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetScreenWidth() : 0; }
u32 K3D_HeightGet_C() { return K3D_gpo_Display != nullptr ? K3D_gpo_Display->u32_GetScreenHeight() : 0; }

void K3D_ColorPickRequest_C(MTH_tt_Vector3* position) {
  K3D_S* display = K3D_gpo_Display;
  // A callback still set means that an earlier pick is pending. The new request is dropped, not
  // queued, so that the first one can finish; the script has to ask again.
  if (display == nullptr || display->mpfn_ColorPick != nullptr) return;
  // Truncated towards zero; a position off the screen's left or top edge
  // picks column or row 0 rather than wrapping round.
  const f32 x = position->x * static_cast<f32>(display->u32_GetScreenWidth());
  // The position is a fraction of the screen: 0.5 on a height of 1080 gives row 540. Its z
  // component is not used.
  const f32 y = position->y * static_cast<f32>(display->u32_GetScreenHeight());
  // Converting a float outside the u32 range is undefined in C++, so the range is tested first.
  // The upper limit is the largest f32 below 2 to the power 32, and a NaN fails both comparisons
  // and gives 0.
  const auto pixel = [](f32 v) { return v > 0.0f && v < 4294967040.0f ? static_cast<u32>(v) : 0u; };
  display->ColorPick_Request(pixel(x), pixel(y), ColorPicked);
}
// Until a new pick completes this still gives the colour of the previous one, so a value read
// right after a request may be old.
u32 K3D_LastPickedColorGet_C() { return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mu32_LastPickedColor : 0; }
void K3D_ForceNoLod_C(u32 flag) {
  // Stores the script's number unchanged, unlike K3D_SetRender3D_C, which stores 0 or 1.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_ForceNoLod = flag;
}
u32 K3D_Is3DRendered_C() { return K3D_gpo_Display != nullptr ? K3D_gpo_Display->mu32_Render3D : 0; }
void K3D_SetRender3D_C(i32 flag) {
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->mu32_Render3D = b_Flag(flag);
}
void K3D_PortalDistCoeffSet_C(i32 flag) {
  // The argument is a switch, not the coefficient: non-zero selects 1.0 and zero selects 2.0.
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetVisibilityPortalDistCoeff(flag != 0 ? 1.0f : 2.0f);
}

// ---- Rows.

namespace {

// clang-format off
const SCR_tt_NodeRow kVideoRows[] = {
    //         id   owner   receiver  native                              result  arguments
    SCR_NATIVE(300, GLOBAL, None,     K3D_BinkPause_C,                    None,   U32),
    SCR_NATIVE(301, GLOBAL, None,     K3D_BinkGoto_C,                     None,   U32, I32),
    SCR_NATIVE(302, GLOBAL, None,     K3D_BinkPlay_C,                     None,   U32),
    SCR_NATIVE(303, GLOBAL, None,     K3D_BinkLengthGet_C,                F32,    U32),
    SCR_NATIVE(304, GLOBAL, None,     K3D_BinkIsRunning_C,                I32),
    SCR_NATIVE(305, GLOBAL, None,     K3D_BinkGotoCurrentVideo_C,         I32,    I32),
    SCR_NATIVE(306, GLOBAL, None,     K3D_BinkLengthGetCurrentVideo_C,    F32),
    SCR_NATIVE(307, GLOBAL, None,     K3D_BinkPauseCurrentVideo_C,        I32),
    SCR_NATIVE(308, GLOBAL, None,     K3D_BinkStopCurrentVideo_C,         I32),
    SCR_NATIVE(309, GLOBAL, None,     K3D_BinkCancelPreload_C,            None),
    SCR_NATIVE(310, GLOBAL, None,     K3D_BinkPreload_C,                  I32,    I32),
    SCR_NATIVE(311, GLOBAL, None,     K3D_BinkIsPreloadFinished_C,        I32),
    SCR_NATIVE(312, GLOBAL, None,     K3D_BinkIsPreloading_C,             I32),
    SCR_NATIVE(313, GLOBAL, None,     K3D_BinkGetPreloadedBinkKey_C,      I32),
    SCR_NATIVE(314, GLOBAL, None,     K3D_BinkForcePlay_C,                None,   U32),
    SCR_NATIVE(315, GLOBAL, None,     K3D_BinkSwitchToKey_C,              None,   U32, U32),
    SCR_NATIVE(316, GLOBAL, None,     K3D_BinkStopIfRunning_C,            I32,    U32),
    SCR_NATIVE(317, GLOBAL, None,     K3D_BinkSwitch_C,                   None,   U32, I32),
    SCR_NATIVE(318, GLOBAL, None,     K3D_BinkIsInPause_C,                I32,    U32),
};

// The argument column lists each native's parameters in order and has to change along with them. A
// Vec argument, as in row 504, arrives as a pointer to a vector.
const SCR_tt_NodeRow kDisplayRows[] = {
    SCR_NATIVE(500, GLOBAL, None,     K3D_RatioSet_C,                     None,   U32),
    SCR_NATIVE(501, GLOBAL, None,     K3D_RatioGet_C,                     U32),
    SCR_NATIVE(502, GLOBAL, None,     K3D_WidthGet_C,                     U32),
    SCR_NATIVE(503, GLOBAL, None,     K3D_HeightGet_C,                    U32),
    SCR_NATIVE(504, GLOBAL, None,     K3D_ColorPickRequest_C,             None,   Vec),
    SCR_NATIVE(505, GLOBAL, None,     K3D_LastPickedColorGet_C,           U32),
    SCR_NATIVE(506, GLOBAL, None,     K3D_ForceNoLod_C,                   None,   U32),
    SCR_NATIVE(507, GLOBAL, None,     K3D_Is3DRendered_C,                 U32),
    SCR_NATIVE(508, GLOBAL, None,     K3D_SetRender3D_C,                  None,   I32),
    SCR_NATIVE(509, GLOBAL, None,     K3D_PortalDistCoeffSet_C,           None,   I32),
};

// Strings are declared by character width, Ref<char> or Ref<char16_t>, to match the pointer the
// native takes. Flags are plain I32 here; the natives reduce them where needed.
const SCR_tt_NodeRow kUiRows[] = {
    SCR_NATIVE(2050, GLOBAL, None,    ViD_MenuGameCursorMove_C,           None,   I32, F32, F32),
    SCR_NATIVE(2051, GLOBAL, None,    ViD_MenuGameCursorDown_C,           None,   I32, I32),
    SCR_NATIVE(2052, GLOBAL, None,    ViD_MenuGameCursorUp_C,             None,   I32, I32),
    SCR_NATIVE(2053, GLOBAL, None,    VLM_PushMouseCursor_C,              None,   Ref<char>, Ref<char>),
    SCR_NATIVE(2054, GLOBAL, None,    VLM_BindVelumBoutonToJoystick_C,    None,   I32, I32),
    SCR_NATIVE(2055, GLOBAL, None,    VLM_SetActiveController_C,          None,   I32, I32),
    SCR_NATIVE(2056, GLOBAL, None,    VLM_SetIntProperty_C,               None,   I32, I32, I32, I32, I32),
    SCR_NATIVE(2057, GLOBAL, None,    VLM_SetFloatProperty_C,             None,   I32, I32, I32, F32, I32),
    SCR_NATIVE(2058, GLOBAL, None,    VLM_SetStringProperty_C,            None,   I32, I32, I32, Ref<char>, I32),
    SCR_NATIVE(2059, GLOBAL, None,    VLM_SetWStringProperty_C,           None,   I32, I32, I32, Ref<char16_t>, I32),
    SCR_NATIVE(2060, GLOBAL, None,    VLM_GetIntProperty_C,               I32,    I32, I32, I32),
    SCR_NATIVE(2061, GLOBAL, None,    VLM_GetFloatProperty_C,             F32,    I32, I32, I32),
    SCR_NATIVE(2062, GLOBAL, None,    VLM_GetGenericObjectIDFromString_C, I32,    Ref<char>),
    SCR_NATIVE(2063, GLOBAL, None,    VLM_GetObjectIDFromString_C,        I32,    Ref<char>),
    SCR_NATIVE(2064, GLOBAL, None,    VLM_PushPageFromID_C,               None,   I32, I32, I32),
    SCR_NATIVE(2065, GLOBAL, None,    VLM_PushPageFromName_C,             None,   Ref<char>, I32, I32),
    SCR_NATIVE(2066, GLOBAL, None,    VLM_PopPage_C,                      None,   I32, I32, I32),
    SCR_NATIVE(2067, GLOBAL, None,    VLM_FindAndSetAreaVisibility_C,     None,   I32, I32),
    SCR_NATIVE(2068, GLOBAL, None,    VLM_SetActive_C,                    None,   I32),
    SCR_NATIVE(2069, GLOBAL, None,    VLM_SetVisibility_C,                None,   I32),
    SCR_NATIVE(2070, GLOBAL, None,    VLM_GetViewportWidth_C,             I32),
    SCR_NATIVE(2071, GLOBAL, None,    VLM_GetViewportHeight_C,            I32),
    SCR_NATIVE(2072, GLOBAL, None,    VLM_PopMouseCursor_C,               None,   Ref<char>),
    SCR_NATIVE(2073, GLOBAL, None,    VLM_SetTo30fps_C,                   None,   I32),
    SCR_NATIVE(2074, GLOBAL, None,    VLM_IsAt30fps_C,                    I32),
    SCR_NATIVE(2075, GLOBAL, None,    VLM_GetTopLevelPageID_C,            I32),
};
// clang-format on

}  // namespace

// Writes the count without testing the pointer, so count must not be null. The rows live in static
// storage and stay valid for the whole run.
const SCR_tt_NodeRow* ViD_pst_VideoNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kVideoRows));
  return kVideoRows;
}

// The display rows have their own table and function, so they can be registered apart from the
// video and UI rows.
const SCR_tt_NodeRow* ViD_pst_DisplayNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kDisplayRows));
  return kDisplayRows;
}

// Takes the count from the array itself, so a row added to the UI table is included without
// further change.
const SCR_tt_NodeRow* ViD_pst_UiNativeRows(u32* count) {
  *count = static_cast<u32>(std::size(kUiRows));
  return kUiRows;
}
