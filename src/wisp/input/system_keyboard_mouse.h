// The system keyboard and mouse as library devices, read through the
// DirectInput-shaped system devices of platform/pad (kGuidSysKeyboard,
// kGuidSysMouse) by small shadow records. Without such a device (the pad
// provider offers none) the shadow keeps no device and the keyboard or
// mouse never connects.
//
// Refresh polls: the first good read connects the device (and gives it a
// slot), a failed read of a connected device disconnects it.
#pragma once

#include "platform/pad/direct_input.h"
#include "wisp/input/interactive_device.h"

namespace Wisp::Input {

// The platform part of a system keyboard or mouse.
struct SystemInputShadow {
  InteractiveDevice* p_Owner = nullptr;
  pad::DirectInput* p_DirectInput = nullptr;
  pad::DirectInputDevice* p_Device = nullptr;
  u32 u32_Spare = 0;
  pad::MouseState2 st_Mouse{};  // the mouse's last state
};

// The keyboard of the system; it answers the class name "Keyboard".
class SystemKeyboard : public Keyboard {
 public:
  SystemKeyboard();
  // Releases the device and leaves the manager's tables.
  ~SystemKeyboard() override;

  void Refresh(u32 time) override;
  // Connects (false without a device) or disconnects (false when not
  // connected).
  bool OnConnect();
  bool OnDisconnect();
  bool HasDevice() const { return mp_Shadow != nullptr && mp_Shadow->p_Device != nullptr; }

 private:
  SystemInputShadow* mp_Shadow;
};

class MouseWin : public Mouse {
 public:
  WISP_TYPE_NAME(MouseWin, Mouse, "MouseWin")
  MouseWin();
  ~MouseWin() override;

  void Refresh(u32 time) override;
  bool OnConnect();
  bool OnDisconnect();
  bool HasDevice() const { return mp_Shadow != nullptr && mp_Shadow->p_Device != nullptr; }

  // The motion of the last state.
  void GetPosition(f32* x, f32* y) const override;
  // The pointer relative to the client area of the window with the focus,
  // else in screen coordinates; (0, 0) when it cannot be read.
  void GetCursorPosition(f32* x, f32* y) const override;
  i32 GetWheel() const override { return mp_Shadow != nullptr ? mp_Shadow->st_Mouse.i32_Z : 0; }

 private:
  SystemInputShadow* mp_Shadow;
};

// Opens a shadow's device (format, background non-exclusive access); a
// shadow without one stays usable and never polls.
void OpenShadow(SystemInputShadow* shadow, const pad::Guid& device, pad::DataFormat format);
// The poll of every DirectInput-shaped device of the library: Poll; when
// that fails, Acquire for as long as it answers input lost and Poll once
// more; then the state into `data`. False without a device.
bool PollDevice(pad::DirectInputDevice* device, void* data, u32 size);

}  // namespace Wisp::Input
