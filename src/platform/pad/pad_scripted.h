// Scripted pad provider: devices and states that a test sets, and a record of
// the motor speeds the pad layer sends. Installed with pad::po_SetProvider.
#pragma once

#include <vector>

#include "platform/pad/pad_provider.h"

namespace pad {

class ScriptedProvider final : public Provider {
 public:
  ScriptedProvider();

  // Adds an attached joystick, listed after those added before; returns its
  // identity. Its state starts with axes and sliders at 32767, hats centred
  // and no button down. The USB ids are what the device reports of itself.
  Guid st_AddJoystick(const char* instanceName, const char* productName, u16 vendorId = 0, u16 productId = 0);
  // Unplugs or plugs back a joystick added before.
  void SetJoystickAttached(const Guid& instance, bool attached);
  // The state a joystick reads; null for an unknown identity.
  JoyState2* pst_Joystick(const Guid& instance);

  // Connects or disconnects controller `user` (0 to 3).
  void SetControllerConnected(u32 user, bool connected);
  // The state controller `user` reads (all zero at first).
  XInputGamepad* pst_Controller(u32 user);

  // The system keyboard and mouse: absent until set present. The mouse's
  // motion is handed out once (a read clears it).
  void SetSystemKeyboardPresent(bool present) { mb_Keyboard = present; }
  void SetSystemMousePresent(bool present) { mb_Mouse = present; }
  u8* pu8_SystemKeys() { return mau8_Keys; }
  MouseState2* pst_SystemMouse() { return &mst_Mouse; }

  struct MotorCall {
    u32 u32_User;
    u16 u16_Left;
    u16 u16_Right;
    bool operator==(const MotorCall& other) const = default;
  };
  // Motor speeds sent to connected controllers, oldest first.
  const std::vector<MotorCall>& MotorCalls() const { return m_MotorCalls; }
  void ClearMotorCalls() { m_MotorCalls.clear(); }

  u32 u32_JoystickCount() override;
  bool b_GetJoystick(u32 index, JoystickInfo* info) override;
  bool b_ReadJoystick(const Guid& instance, JoyState2* state) override;
  bool b_ReadController(u32 user, XInputGamepad* state) override;
  bool b_SetControllerMotors(u32 user, u16 left, u16 right) override;
  bool b_ReadSystemKeyboard(u8* keys) override;
  bool b_ReadSystemMouse(MouseState2* state) override;

 private:
  struct Joystick {
    JoystickInfo st_Info;
    JoyState2 st_State;
    bool b_Attached;
  };
  Joystick* po_Find(const Guid& instance);

  std::vector<Joystick> m_Joysticks;
  std::vector<const Joystick*> m_Listed;
  XInputGamepad mast_Controllers[kMaxControllers]{};
  bool mab_Connected[kMaxControllers]{};
  std::vector<MotorCall> m_MotorCalls;
  bool mb_Keyboard = false;
  bool mb_Mouse = false;
  u8 mau8_Keys[256] = {};
  MouseState2 mst_Mouse{};
};

}  // namespace pad
