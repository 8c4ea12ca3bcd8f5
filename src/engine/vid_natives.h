// The engine's script functions (natives): the engine's own (watched
// variables, the object list, pause, sectors and portals, command-line
// paths, platform queries, console stubs), input and script files, video
// textures, display settings, the UI library and menu cursor, the ray-cast,
// collision and search functions, and the mail functions. Each is a plain function whose
// name ends in _C, registered under a fixed 16-bit id with owner 0xFFFF by
// ViD::RegisterScript; compiled node streams name natives by those ids, so
// the ids never change. Adapters take the arguments from the script stacks
// (script/scr_adapter.h); no native reports an error to the script.
//
// Argument forms: a value (4 bytes), a vector (passed by address), a
// reference (the address of a script variable, written through), and the
// receiver (the script's current object or modifier, not on the stacks).
#pragma once

#include "math/math_records.h"
#include "online/onl_mail.h"
#include "platform/sys/types.h"
#include "script/scr_files.h"
#include "script/scr_nodes.h"
#include "script/scr_records.h"

class COB;
class MDF;
class OBJ;

// The engine-wide navigation mode word (the engine's construction sets 1).
extern u32 ViD_gu32_NoxMode;

// ---- Engine (ids 1800 to 2000) and console stubs (2300 to 2327).

// Appends the watch {owner, variable, event, subject}; a full table (256)
// refuses it and the variable is never written by it.
void ViD_RegisterVariable_C(u32 owner, u32* variable, u32 event, u32 subject);
// Removes the first watch equal in all four fields (the last one moves into
// its place); nothing when none matches.
void ViD_UnregisterVariable_C(u32 owner, u32* variable, u32 event, u32 subject);
i32 ViD_ObjCountGet_C();
// The object at that index of the all-objects list; null outside 0 to
// count - 1.
OBJ* ViD_ObjGetAt_C(i32 index);
void ViD_EditorViewModeSet_C(i32 mode);
void ViD_CamLock_C(i32 a, i32 b);
// 1 (also ids 1911 and 2326).
i32 ViD_EditorHasFocus_C();
// Every object but the receiver paused; with sound, the sound library told
// to pause all but the receiver.
void ViD_PauseAll_C(OBJ* receiver, i32 sound);
void ViD_UnPauseAll_C();
i32 ViD_SectoIsRender_C(i32 sector);
// The apply count of the sector; 0 for a number outside 0 to 255 or a
// sector whose world is not loaded.
i32 ViD_SectoIsApply_C(i32 sector);
// The sector under the position (256: none), the apply request moved from
// `current` to it; the script stores the result.
i32 ViD_SectoUpdateApply_C(i32 current, MTH_tt_Vector3* position);
i32 ViD_SectoByPosGet_C(MTH_tt_Vector3* position);
// 0: the PC platform.
i32 ViD_PlatformCurrentGet_C();
void ViD_SectoAddApply_C(i32 sector, i32 delta);
// 256: every sector.
void ViD_SectoSetInvisible_C(i32 sector, i32 invisible);
void ViD_SectoSetPortalOpen_C(u32 portal, i32 open);
// The "outputdir" and "inputfile" texts of the command line.
const char* ViD_OutputDirGet_C();
const char* ViD_InputFileGet_C();
// Ends the process with exit code 0 (output streams flushed, no static
// destructor run while the engine lives).
[[noreturn]] void ViD_CloseBF_C();
i32 ViD_NoxModeGet_C();
// The body of the four value conversions of ids 1950 to 1953: the 32-bit
// value unchanged.
u32 ViD_ValueConvert_C(u32 value);

void VKBD_Open_C(i32 mode);
// 1, the referenced variable given an empty wide string: on PC the virtual
// keyboard is always closed and has produced no text.
i32 VKBD_IsClosed_C(u32* text);
i32 WII_GetResetCode_C();
i32 WII_RegionGet_C();
void WII_LaunchAppDisk_C();
void WII_ResetSystem_C();
void WII_ReturnToMenu_C();
i32 NAND_IsPreload_C(i32 file);

// ---- Ray casts, collision queries, box searches, mesh reaper (ids 1700
// to 1772). The results stay in VID_gst_ScriptRayCast and
// VID_gst_MeshReaperResult (engine/records/vid_raycast.h) until the next
// cast of the same kind. The ray casts, the collision queries and the box
// search clear the query filters afterwards; the reaper casts do not.

MDF* RAY_CastWorld_C(MTH_tt_Vector3* origin, MTH_tt_Vector3* ray, u32 flags);
MDF* RAY_CastObject_C(OBJ* receiver, MTH_tt_Vector3* origin, MTH_tt_Vector3* ray, u32 flags);
void RAY_PosGet_C(MTH_tt_Vector3* out);
void RAY_NormalGet_C(MTH_tt_Vector3* out);
i32 RAY_ElementGet_C();
f32 RAY_GMat_Getf_C(i32 index);
i32 RAY_GMat_Geti_C(i32 index);
i32 RAY_TriangleGet_C();
void RAY_MeshReaper_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind, f32 f0, f32 f1, i32 i4,
                      i32 i3, i32 i0, i32 i2, i32 i1, MTH_tt_Vector3* out);
// (element & 0xFF) | triangle << 8.
i32 RAY_NodeGet_C();
i32 RAY_ShapeGet_C();
void RAY_MeshReaperCast_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind, MTH_tt_Vector3* out);
void RAY_MeshReaperParamSetF_C(i32 type, f32 value);
void RAY_MeshReaperParamSetI_C(i32 type, i32 value);
i32 RAY_ReaperCast_C(OBJ* receiver, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, i32 kind);
void RAY_ReaperParamSetF_C(i32 type, f32 value, i32 flag);
void RAY_ReaperParamSetI_C(i32 type, i32 value, i32 flag);
i32 RAY_MatIdGet_C();
i32 COL_TriangleIntersect_C(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c);
i32 COL_SphereIntersect_C(MTH_tt_Vector3* centre, f32 radius);
i32 COL_BoxIntersect_C(MTH_tt_Vector3* min, MTH_tt_Vector3* max);
// Only collision maps have the two ray-cast sensitivity bits.
void COB_SetRaycastSensitive_C(COB* receiver, i32 sensitive, i32 second);
void RAY_MeshReaperPosGet_C(MTH_tt_Vector3* out);
void RAY_MeshReaperNormalGet_C(MTH_tt_Vector3* out);
void RAY_MeshReaperNextNormalGet_C(MTH_tt_Vector3* out);
i32 RAY_MeshReaperEdgePointAGet_C();
i32 RAY_MeshReaperEdgePointBGet_C();
i32 RAY_MeshReaperNodeGet_C();
void FIND_SearchAABB_C(MTH_tt_Vector3* min, MTH_tt_Vector3* max);
OBJ* FIND_FirstGet_C();
OBJ* FIND_NextGet_C();

// ---- Mail (ids 2200 to 2232): each goes to VID_MailManager::poGet()
// (engine/mail/vid_mail_manager.h); when the facade cannot be made, value
// natives give -100 (0 for the state queries) and the others do nothing.

i32 Mail_Prepare_C(i32 kind);
i32 Mail_RetryResultGet_C();
void Mail_Cancel_C();
i32 Mail_RecipientAdd2_C(ONL_tt_MailId* id);
i32 Mail_SubjectSet_C(char* text);
i32 Mail_TextSet_C(char16_t* text);
// 1 when the photo store has no photo of that id.
i32 Mail_PhotoAdd_C(i32 photo);
void Mail_LedPatternSet_C(i32 pattern);
i32 Mail_Send_C();
i32 Mail_ErrorCodeGet_C();
i32 Mail_NewMsgIsArrived_C();
// names: a script array of wide-text references.
i32 Mail_FriendGet2_C(u32* names, ONL_tt_MailId* ids, i32 max);
i32 Mail_Begin_C();
void Mail_End_C();
i32 Mail_MaxNbFriendsGet_C();
i32 Mail_Filter_C(ONL_tt_MailId* ids, i32 count);
// text: a script variable given the facade's text.
i32 Mail_SenderGet_C(i32 index, u32* text);
i32 Mail_SubjectGet_C(i32 index, u32* text);
i32 Mail_TextGet_C(i32 index, u32* text);
i32 Mail_Delete_C(i32 index);
i32 Mail_TypeSet_C(i32 type);
i32 Mail_IsReady_C();
i32 Mail_MyIdGet2_C(ONL_tt_MailId* id);
// 1 when the buffer holds no data.
i32 Mail_BufferAdd_C(SCR_tt_Buffer_* buffer);
i32 Mail_BufferGet_C(i32 index, SCR_tt_Buffer_* buffer);
// allowed: the variable's own storage, a wide text (read up to its
// terminator or VID_kMailAllowedMaxChars characters).
void Mail_CharactersAllowedSet_C(char16_t* allowed);
// The texture loaded under the key (none: a null texture).
void Mail_CharactersAllowedFontSet_C(u32 key);

// ---- Input (ids 100 to 178): each forwards to the input layer
// (input/io_input.h, input/io_joystick.h). Keys use their low 8 bits; a
// joystick outside 0 to 49, or one on no pad, reads 0 (a zero vector; -1
// for the type and the Wii-remote states) and takes no setting.

// 128 when down, else 0.
i32 IO_KeyboardKeyPressed_C(u32 key);
i32 IO_KeyboardKeyJustPressed_C(u32 key);
i32 IO_KeyboardKeyJustReleased_C(u32 key);
void IO_MouseMoveGet_C(MTH_tt_Vector3* out);
void IO_MousePosGet_C(MTH_tt_Vector3* out);
void IO_MousePosSet_C(MTH_tt_Vector3* position);
void IO_MouseSensitivitySet_C(f32 factor);
f32 IO_MouseSensitivityGet_C();
void IO_MouseButtonMaskSet_C(u32 mask);
u32 IO_MouseButtonMaskGet_C();
void IO_MouseEnable_C(u32 flag);
i32 IO_MouseButtonPressed_C(u32 mask);
i32 IO_MouseButtonJustPressed_C(u32 mask);
i32 IO_MouseButtonJustReleased_C(u32 mask);
i32 IO_JoystickHere_C(i32 joystick);
// The masked buttons that are down.
u32 IO_JoystickButtonPressed_C(i32 joystick, u32 mask);
u32 IO_JoystickAnyButtonPressed_C(i32 joystick);
i32 IO_JoystickButtonJustPressed_C(i32 joystick, u32 mask);
i32 IO_JoystickButtonJustReleased_C(i32 joystick, u32 mask);
// Also ids 114 (IO_JoystickSetButtonMask_C) and 113 (IO_JoystickMove_C), and
// likewise for the other pairs of names below.
void IO_JoystickButtonMaskSet_C(i32 joystick, u32 mask);
void IO_JoystickStickEnable_C(i32 joystick, u32 stick, u32 flag);
void IO_JoystickStickGet_C(i32 joystick, u32 stick, MTH_tt_Vector3* out);
i32 IO_JoystickIsAccelEnable_C(i32 joystick, u32 sensor);
void IO_JoystickAccelMaxGet_C(i32 joystick, u32 sensor, MTH_tt_Vector3* out);
void IO_JoystickAccelGet_C(i32 joystick, u32 sensor, MTH_tt_Vector3* out);
void IO_JoystickPointerGet_C(i32 joystick, MTH_tt_Vector3* out);
i32 IO_JoystickPointerStateGet_C(i32 joystick);
i32 IO_JoystickDPDValidGet_C(i32 joystick);
void IO_JoystickHorizonGet_C(i32 joystick, MTH_tt_Vector3* out);
u32 IO_JoystickBatteryStateGet_C(i32 joystick);
void IO_JoystickRumbleSet_C(i32 joystick, u32 motor, f32 strength, f32 duration);
void IO_JoystickWiimoteSensibilitySet_C(i32 joystick, u32 kind, f32 a, f32 b);
u32 IO_JoystickSampleNumberGet_C(i32 joystick);
void IO_JoystickStickSampleGet_C(i32 joystick, u32 stick, u32 sample, MTH_tt_Vector3* out);
void IO_JoystickAccelSampleGet_C(i32 joystick, u32 sensor, u32 sample, MTH_tt_Vector3* out);
void IO_JoystickPointerSampleGet_C(i32 joystick, u32 sample, MTH_tt_Vector3* out);
i32 IO_JoystickPointerStateSampleGet_C(i32 joystick, u32 sample);
// 1 DirectInput, 2 Wii remote, 3 XInput, -1 none.
i32 IO_JoystickTypeGet_C(i32 joystick);
void IO_JoystickTypeEnableSet_C(i32 kind, u32 flag);
u32 IO_JoystickExtensionGet_C(i32 joystick);
u32 IO_JoystickSensorBarPositionGet_C();
void IO_JoystickPointerShiftSet_C(i32 joystick, f32 shift);
// Console pad services: nothing on PC.
void IO_JoystickRequired_C(i32, i32);
void IO_JoystickExtensionRequired_C(i32, i32);
void IO_JoystickPointerStateSet_C(i32, i32);
void IO_JoystickEnableAimingMode_C(i32, i32);
void IO_JoystickDisconnectionAlert_C(i32, i32);
void IO_JoystickEnableHomeButton_C(i32);
void IO_Unnamed169_C();

// ---- Script files (ids 180 to 190): script/scr_files.h.

// ---- Video textures (ids 300 to 318), by texture key (visual/k3d_bink.h);
// a key that names no video texture does nothing.

void K3D_BinkPlay_C(u32 key);
void K3D_BinkForcePlay_C(u32 key);
void K3D_BinkPause_C(u32 key);
i32 K3D_BinkIsInPause_C(u32 key);
void K3D_BinkGoto_C(u32 key, i32 frame);
// Seconds; 0 for a key that names no video texture.
f32 K3D_BinkLengthGet_C(u32 key);
i32 K3D_BinkStopIfRunning_C(u32 key);
void K3D_BinkSwitchToKey_C(u32 key, u32 videoKey);
void K3D_BinkSwitch_C(u32 key, i32 entry);
// Nothing on PC: 0 (K3D_BinkIsPreloadFinished_C: 1).
i32 K3D_BinkIsRunning_C();
i32 K3D_BinkPauseCurrentVideo_C();
i32 K3D_BinkStopCurrentVideo_C();
i32 K3D_BinkIsPreloading_C();
i32 K3D_BinkGetPreloadedBinkKey_C();
i32 K3D_BinkGotoCurrentVideo_C(i32);
i32 K3D_BinkPreload_C(i32);
f32 K3D_BinkLengthGetCurrentVideo_C();
void K3D_BinkCancelPreload_C();
i32 K3D_BinkIsPreloadFinished_C();

// ---- Display (ids 500 to 509), on K3D_gpo_Display; nothing (0) without a
// display.

// Stores the ratio code; K3D_RatioGet_C gives the code back.
void K3D_RatioSet_C(u32 code);
u32 K3D_RatioGet_C();
u32 K3D_WidthGet_C();
u32 K3D_HeightGet_C();
// Asks for the colour of the pixel below (x, y) in 0 to 1 screen units,
// unless a pick is pending; the colour arrives in K3D_LastPickedColorGet_C.
void K3D_ColorPickRequest_C(MTH_tt_Vector3* position);
u32 K3D_LastPickedColorGet_C();
void K3D_ForceNoLod_C(u32 flag);
u32 K3D_Is3DRendered_C();
// Stores 1 for any non-zero flag.
void K3D_SetRender3D_C(i32 flag);
// Portal distance coefficient 1.0 for a non-zero flag, else 2.0.
void K3D_PortalDistCoeffSet_C(i32 flag);

// ---- UI library and menu cursor (ids 2050 to 2075): each forwards to
// VLM_Interface::GetManager() (ui/vlm_interface.h) with its arguments in
// order, flags as 0 or 1; queries give 0 without a manager.

void VLM_SetIntProperty_C(i32 object, i32 property, i32 field, i32 value, i32 mode);
void VLM_SetFloatProperty_C(i32 object, i32 property, i32 field, f32 value, i32 mode);
void VLM_SetStringProperty_C(i32 object, i32 property, i32 field, char* text, i32 mode);
void VLM_SetWStringProperty_C(i32 object, i32 property, i32 field, char16_t* text, i32 mode);
i32 VLM_GetIntProperty_C(i32 object, i32 property, i32 field);
f32 VLM_GetFloatProperty_C(i32 object, i32 property, i32 field);
i32 VLM_GetGenericObjectIDFromString_C(char* name);
i32 VLM_GetObjectIDFromString_C(char* name);
void VLM_PushPageFromID_C(i32 page, i32 flag, i32 layer);
void VLM_PushPageFromName_C(char* name, i32 flag, i32 layer);
void VLM_PopPage_C(i32 flag, i32 layer, i32 second);
void VLM_FindAndSetAreaVisibility_C(i32 area, i32 visible);
// pointerButton: 1, 2 or 4.
void VLM_BindVelumBoutonToJoystick_C(i32 pointerButton, i32 joystickButton);
void VLM_SetActiveController_C(i32 controller, i32 active);
void VLM_SetActive_C(i32 active);
void VLM_SetVisibility_C(i32 visible);
void VLM_PushMouseCursor_C(char* page, char* cursor);
void VLM_PopMouseCursor_C(char* page);
i32 VLM_GetViewportWidth_C();
i32 VLM_GetViewportHeight_C();
void VLM_SetTo30fps_C(i32 on);
i32 VLM_IsAt30fps_C();
i32 VLM_GetTopLevelPageID_C();
void ViD_MenuGameCursorMove_C(i32 controller, f32 x, f32 y);
void ViD_MenuGameCursorDown_C(i32 controller, i32 button);
void ViD_MenuGameCursorUp_C(i32 controller, i32 button);

// ---- Registration rows, in id order (one table per group).

const SCR_tt_NodeRow* ViD_pst_EngineNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_RayNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_MailNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_InputNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_VideoNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_DisplayNativeRows(u32* count);
const SCR_tt_NodeRow* ViD_pst_UiNativeRows(u32* count);
