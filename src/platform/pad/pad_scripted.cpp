/*
 * Plays back pad, keyboard and mouse states held in memory, which a test changes through the
 * returned pointers between reads. Joysticks stay stored when unplugged, so an identity finds the
 * same entry and state after replugging. Listing takes two steps: u32_JoystickCount builds the
 * list of attached joysticks, and b_GetJoystick indexes that list.
 */
#include "platform/pad/pad_scripted.h"

#include <cstdio>
#include <cstring>

namespace pad {

ScriptedProvider::ScriptedProvider() = default;

Guid ScriptedProvider::st_AddJoystick(const char* instanceName, const char* productName, u16 vendorId,
                                      u16 productId) {
  Joystick joystick;
  std::memset(&joystick, 0, sizeof joystick);
  // Entries are never removed, so size plus one is unique: the first joystick gets 1 in bytes 0-3,
  // then the text in bytes 4-11, and zeros from the memset in the rest.
  const u32 number = static_cast<u32>(m_Joysticks.size()) + 1;
  std::memcpy(joystick.st_Info.st_Instance.au8_Bytes, &number, sizeof number);
  std::memcpy(joystick.st_Info.st_Instance.au8_Bytes + 4, "scripted", 8);
  joystick.st_Info.st_Product = joystick.st_Info.st_Instance;
  std::snprintf(joystick.st_Info.az_InstanceName, sizeof joystick.st_Info.az_InstanceName, "%s",
                instanceName != nullptr ? instanceName : "");
  std::snprintf(joystick.st_Info.az_ProductName, sizeof joystick.st_Info.az_ProductName, "%s",
                productName != nullptr ? productName : "");
  joystick.st_Info.u16_VendorId = vendorId;
  joystick.st_Info.u16_ProductId = productId;
  JoyState2& state = joystick.st_State;
  state.i32_X = state.i32_Y = state.i32_Z = state.i32_Rx = state.i32_Ry = state.i32_Rz = 32767;
  state.ai32_Slider[0] = state.ai32_Slider[1] = 32767;
  // The zero left by the memset would read as a hat held north.
  for (u32& pov : state.au32_Pov) pov = kPovCentred;
  joystick.b_Attached = true;
  m_Joysticks.push_back(joystick);
  // Until u32_JoystickCount runs again, b_GetJoystick returns false for every index. Pointers from
  // pst_Joystick may dangle after an add too, so fetch them again.
  m_Listed.clear();  // the addresses may have moved
  return joystick.st_Info.st_Instance;
}

ScriptedProvider::Joystick* ScriptedProvider::po_Find(const Guid& instance) {
  for (Joystick& joystick : m_Joysticks) {
    if (joystick.st_Info.st_Instance == instance) return &joystick;
  }
  return nullptr;
}

void ScriptedProvider::SetJoystickAttached(const Guid& instance, bool attached) {
  if (Joystick* joystick = po_Find(instance)) joystick->b_Attached = attached;
}

JoyState2* ScriptedProvider::pst_Joystick(const Guid& instance) {
  Joystick* joystick = po_Find(instance);
  return joystick != nullptr ? &joystick->st_State : nullptr;
}

void ScriptedProvider::SetControllerConnected(u32 user, bool connected) {
  // The controller's state is kept while it is disconnected and reads the same once it is
  // connected again.
  if (user < kMaxControllers) mab_Connected[user] = connected;
}

XInputGamepad* ScriptedProvider::pst_Controller(u32 user) {
  return user < kMaxControllers ? &mast_Controllers[user] : nullptr;
}

u32 ScriptedProvider::u32_JoystickCount() {
  m_Listed.clear();
  for (const Joystick& joystick : m_Joysticks) {
    if (joystick.b_Attached) m_Listed.push_back(&joystick);
  }
  return static_cast<u32>(m_Listed.size());
}

bool ScriptedProvider::b_GetJoystick(u32 index, JoystickInfo* info) {
  // The index counts attached joysticks as of the last u32_JoystickCount; one unplugged since then
  // is still described here, though b_ReadJoystick refuses it.
  if (index >= m_Listed.size() || info == nullptr) return false;
  *info = m_Listed[index]->st_Info;
  return true;
}

bool ScriptedProvider::b_ReadJoystick(const Guid& instance, JoyState2* state) {
  const Joystick* joystick = po_Find(instance);
  if (joystick == nullptr || !joystick->b_Attached) return false;
  if (state != nullptr) *state = joystick->st_State;
  return true;
}

bool ScriptedProvider::b_ReadController(u32 user, XInputGamepad* state) {
  if (user >= kMaxControllers || !mab_Connected[user]) return false;
  if (state != nullptr) *state = mast_Controllers[user];
  return true;
}

bool ScriptedProvider::b_SetControllerMotors(u32 user, u16 left, u16 right) {
  if (user >= kMaxControllers || !mab_Connected[user]) return false;
  // Only accepted calls are recorded, repeats of the same speeds included.
  m_MotorCalls.push_back({user, left, right});
  return true;
}

bool ScriptedProvider::b_ReadSystemKeyboard(u8* keys) {
  if (!mb_Keyboard) return false;
  if (keys != nullptr) std::memcpy(keys, mau8_Keys, sizeof mau8_Keys);
  return true;
}

bool ScriptedProvider::b_ReadSystemMouse(MouseState2* state) {
  if (!mb_Mouse) return false;
  if (state != nullptr) {
    *state = mst_Mouse;
    // Only the motion is cleared; buttons stay down until the test changes them. A presence check
    // with null leaves the motion for the next real read.
    mst_Mouse.i32_X = mst_Mouse.i32_Y = mst_Mouse.i32_Z = 0;
  }
  return true;
}

}  // namespace pad
