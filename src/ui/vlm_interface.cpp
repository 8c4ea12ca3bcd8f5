/*
 * Records the UI operations that scripts call instead of carrying them out. Each one goes through
 * st_Record, which resets mst_LastCall and stores the operation's name and integer arguments; the
 * caller then adds floats or texts to the same record, so only the latest call can be read back.
 * Getters answer with whatever mi32_Answer or mf32_Answer holds at that moment. The manager and
 * the package list are made on first request, and again on the next request after they were
 * destroyed.
 */
#include "ui/vlm_interface.h"

#include <iterator>

#include "base/text/std_print.h"
#include "engine/core/vid_hooks.h"

namespace {
VLM_Interface* gpo_Manager = nullptr;
VLM_PackageList* gpo_Packages = nullptr;
}  // namespace

VLM_Interface* VLM_Interface::GetManager() {
  if (gpo_Manager == nullptr) gpo_Manager = new VLM_Interface;
  return gpo_Manager;
}

void VLM_Interface::DestroyManager() {
  // Deleting null is harmless, so a call without a manager does nothing; clearing the pointer is
  // what lets GetManager make a fresh one.
  delete gpo_Manager;
  gpo_Manager = nullptr;
}

void VLM_Interface::Init() { mb_Initialised = 1; }
void VLM_Interface::Render() {}
void VLM_Interface::Reset() {}

void VLM_Interface::SetLanguages(const char* text) {
  // A null text counts as an empty one, so the copy gets a valid source in either case.
  STD_strncpy_s(maz_Languages, kImportSize, text != nullptr ? text : "", STD_TRUNCATE);
}

void VLM_Interface::SetPlatforms(const char* text) {
  STD_strncpy_s(maz_Platforms, kImportSize, text != nullptr ? text : "", STD_TRUNCATE);
}

VLM_PackageList* VLM_PackageList::GetInstance() {
  if (gpo_Packages == nullptr) gpo_Packages = new VLM_PackageList;
  return gpo_Packages;
}

void VLM_PackageList::DestroyInstance() {
  delete gpo_Packages;
  gpo_Packages = nullptr;
}

// ---- Operations of the scripts.

VLM_tt_Call& VLM_Interface::st_Record(const char* op, std::initializer_list<i32> args) {
  // Starting from an empty record keeps the floats and texts of the previous call from showing up
  // in this one.
  mst_LastCall = VLM_tt_Call{};
  mst_LastCall.pz_Op = op;
  for (i32 a : args) {
    // Arguments beyond the array's capacity are dropped, so u32_ArgCount never exceeds the array's
    // size.
    if (mst_LastCall.u32_ArgCount < std::size(mst_LastCall.ai32_Args))
      mst_LastCall.ai32_Args[mst_LastCall.u32_ArgCount++] = a;
  }
  // The reference leads to the one shared record: callers must fill in their extras before the
  // next operation resets it.
  return mst_LastCall;
}

void VLM_Interface::SetIntProperty(i32 object, i32 property, i32 field, i32 value, i32 mode) {
  st_Record("SetIntProperty", {object, property, field, value, mode});
}
void VLM_Interface::SetFloatProperty(i32 object, i32 property, i32 field, f32 value, i32 mode) {
  // The value goes to f32_Value, so mode is the fourth integer here, while SetIntProperty records
  // it as the fifth.
  st_Record("SetFloatProperty", {object, property, field, mode}).f32_Value = value;
}
void VLM_Interface::SetStringProperty(i32 object, i32 property, i32 field, const char* text, i32 mode) {
  st_Record("SetStringProperty", {object, property, field, mode}).pz_Text = text;
}
void VLM_Interface::SetWStringProperty(i32 object, i32 property, i32 field, const char16_t* text, i32 mode) {
  st_Record("SetWStringProperty", {object, property, field, mode}).pw_Text = text;
}
i32 VLM_Interface::GetIntProperty(i32 object, i32 property, i32 field) {
  st_Record("GetIntProperty", {object, property, field});
  return mi32_Answer;
}
f32 VLM_Interface::GetFloatProperty(i32 object, i32 property, i32 field) {
  st_Record("GetFloatProperty", {object, property, field});
  return mf32_Answer;
}
i32 VLM_Interface::GetGenericObjectIDFromString(const char* name) {
  st_Record("GetGenericObjectIDFromString", {}).pz_Text = name;
  return mi32_Answer;
}
i32 VLM_Interface::GetObjectIDFromString(const char* name) {
  st_Record("GetObjectIDFromString", {}).pz_Text = name;
  return mi32_Answer;
}
void VLM_Interface::PushPageFromID(i32 page, u32 flag, i32 layer) {
  st_Record("PushPageFromID", {page, static_cast<i32>(flag), layer});
}
void VLM_Interface::PushPageFromName(const char* name, u32 flag, i32 layer) {
  // With the name kept as text, the flag is integer 0 and the layer integer 1; PushPageFromID has
  // them at 1 and 2.
  st_Record("PushPageFromName", {static_cast<i32>(flag), layer}).pz_Text = name;
}
void VLM_Interface::PopPage(u32 flag, i32 layer, u32 second) {
  st_Record("PopPage", {static_cast<i32>(flag), layer, static_cast<i32>(second)});
}
void VLM_Interface::FindAndSetAreaVisibility(i32 area, i32 visible) {
  st_Record("FindAndSetAreaVisibility", {area, visible});
}
void VLM_Interface::BindButtonToJoystick(i32 pointerButton, i32 joystickButton) {
  st_Record("BindButtonToJoystick", {pointerButton, joystickButton});
}
void VLM_Interface::SetActiveController(i32 controller, u32 active) {
  st_Record("SetActiveController", {controller, static_cast<i32>(active)});
}
void VLM_Interface::SetActive(u32 active) {
  st_Record("SetActive", {static_cast<i32>(active)});
  // The state is kept besides the record, so it outlasts the next recorded call.
  mb_Active = active;
}
void VLM_Interface::SetVisibility(u32 visible) {
  st_Record("SetVisibility", {static_cast<i32>(visible)});
  mb_Visible = visible;
}
void VLM_Interface::PushMouseCursor(const char* page, const char* cursor) {
  VLM_tt_Call& call = st_Record("PushMouseCursor", {});
  call.pz_Text = page;
  call.pz_Text2 = cursor;
}
void VLM_Interface::PopMouseCursor(const char* page) { st_Record("PopMouseCursor", {}).pz_Text = page; }
i32 VLM_Interface::GetViewportWidth() {
  st_Record("GetViewportWidth", {});
  return mi32_Answer;
}
i32 VLM_Interface::GetViewportHeight() {
  st_Record("GetViewportHeight", {});
  return mi32_Answer;
}
void VLM_Interface::SetTo30fps(u32 on) {
  st_Record("SetTo30fps", {static_cast<i32>(on)});
  mb_30fps = on;
}
i32 VLM_Interface::GetTopLevelPageID() {
  st_Record("GetTopLevelPageID", {});
  return mi32_Answer;
}
void VLM_Interface::MouseMove(i32 controller, f32 x, f32 y) {
  VLM_tt_Call& call = st_Record("MouseMove", {controller});
  // The position is recorded as given, without limiting it to a range.
  call.f32_Value = x;
  call.f32_Value2 = y;
}
void VLM_Interface::MouseDown(i32 controller, i32 button) { st_Record("MouseDown", {controller, button}); }
void VLM_Interface::MouseUp(i32 controller, i32 button) { st_Record("MouseUp", {controller, button}); }

void VLM_InstallHooks() {
  // The manager is looked up when the teardown runs, not when the hook is installed, so one that
  // was replaced in between is still the right one.
  ViD_go_WorldTeardownBeginHooks.b_Add([] {
    if (VLM_Interface* manager = VLM_Interface::GetManager()) manager->PopAllPages();
  });
}
