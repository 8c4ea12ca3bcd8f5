/*
 * Polls the system keyboard and mouse through DirectInput devices held in shadow records, one
 * owned by each object. The constructor allocates and opens the shadow, Refresh reads it through
 * PollDevice, and the outcome of that read drives the connection state. The destructor closes the
 * shadow and then takes the object out of the device manager. A missing shadow and a shadow
 * without a device both count as a failed read, so Refresh treats them alike.
 */
#include "wisp/input/system_keyboard_mouse.h"

#include "platform/window/window.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp::Input {
namespace {

void CloseShadow(SystemInputShadow* shadow) {
  if (shadow == nullptr) return;
  // The device is unacquired and released before the DirectInput object that created it.
  if (shadow->p_Device != nullptr) {
    shadow->p_Device->i32_Unacquire();
    shadow->p_Device->u32_Release();
  }
  if (shadow->p_DirectInput != nullptr) shadow->p_DirectInput->u32_Release();
  DeleteObject(shadow);
}

void LeaveManager(InteractiveDevice* device) {
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->RemovePad(device);
}

}  // namespace

void OpenShadow(SystemInputShadow* shadow, const pad::Guid& device, pad::DataFormat format) {
  if (shadow == nullptr) return;
  if (!pad::b_DiSucceeded(pad::i32_DirectInput8Create(pad::kDirectInputVersion, &shadow->p_DirectInput))) {
    // CloseShadow releases whatever non-null pointer it finds, so a failed create must leave null
    // here.
    shadow->p_DirectInput = nullptr;
    return;
  }
  pad::DirectInputDevice* created = nullptr;
  if (!pad::b_DiSucceeded(shadow->p_DirectInput->i32_CreateDevice(device, &created))) return;
  if (!pad::b_DiSucceeded(created->i32_SetDataFormat(format))) {
    created->u32_Release();
    return;
  }
  // Background access lets reads go on while another window is active; non-exclusive access leaves
  // the device usable by other programs.
  created->i32_SetCooperativeLevel(nullptr, pad::kDisclNonExclusive | pad::kDisclBackground);
  // Stored only once the data format is set, which DirectInput requires before Acquire. On the
  // earlier exits p_Device stays null and HasDevice answers false.
  shadow->p_Device = created;
}

bool PollDevice(pad::DirectInputDevice* device, void* data, u32 size) {
  if (device == nullptr) return false;
  if (!pad::b_DiSucceeded(device->i32_Poll())) {
    // OpenShadow does not acquire the device, so the first poll of a new device also comes through
    // here. An answer other than input lost, good or bad, ends the loop, and the second Poll
    // decides.
    while (device->i32_Acquire() == pad::kDiErrInputLost) {
    }
    if (!pad::b_DiSucceeded(device->i32_Poll())) return false;
  }
  return pad::b_DiSucceeded(device->i32_GetDeviceState(size, data));
}

// ---- Keyboard ------------------------------------------------------------------

SystemKeyboard::SystemKeyboard() : mp_Shadow(NewObject<SystemInputShadow>(nullptr, "Wisp::Input::Keyboard::Shadow")) {
  if (mp_Shadow == nullptr) return;
  mp_Shadow->p_Owner = this;
  OpenShadow(mp_Shadow, pad::kGuidSysKeyboard, pad::DataFormat::kKeyboard);
}

SystemKeyboard::~SystemKeyboard() {
  CloseShadow(mp_Shadow);
  mp_Shadow = nullptr;
  LeaveManager(this);
}

void SystemKeyboard::Refresh(u32 time) {
  (void)time;
  const bool read = mp_Shadow != nullptr && PollDevice(mp_Shadow->p_Device, mau8_Keys, kKeys);
  if (read && mu8_Connected == 0)
    OnConnect();
  else if (!read && mu8_Connected != 0)
    OnDisconnect();
}

bool SystemKeyboard::OnConnect() { return HasDevice() && ConnectDevice(); }
bool SystemKeyboard::OnDisconnect() { return DisconnectDevice(); }

// ---- Mouse ---------------------------------------------------------------------

MouseWin::MouseWin() : mp_Shadow(NewObject<SystemInputShadow>(nullptr, "Wisp::Input::Mouse::Shadow")) {
  if (mp_Shadow == nullptr) return;
  mp_Shadow->p_Owner = this;
  OpenShadow(mp_Shadow, pad::kGuidSysMouse, pad::DataFormat::kMouse2);
}

MouseWin::~MouseWin() {
  CloseShadow(mp_Shadow);
  mp_Shadow = nullptr;
  LeaveManager(this);
}

void MouseWin::Refresh(u32 time) {
  (void)time;
  const bool read =
      mp_Shadow != nullptr && PollDevice(mp_Shadow->p_Device, &mp_Shadow->st_Mouse, sizeof mp_Shadow->st_Mouse);
  if (read) {
    // The buttons are copied from the shadow only after a good read.
    for (u32 b = 0; b < kButtons; ++b) mau8_Buttons[b] = mp_Shadow->st_Mouse.au8_Buttons[b];
    if (mu8_Connected == 0) OnConnect();
  } else if (mu8_Connected != 0) {
    OnDisconnect();
  }
}

bool MouseWin::OnConnect() { return HasDevice() && ConnectDevice(); }
bool MouseWin::OnDisconnect() { return DisconnectDevice(); }

void MouseWin::GetPosition(f32* x, f32* y) const {
  *x = mp_Shadow != nullptr ? static_cast<f32>(mp_Shadow->st_Mouse.i32_X) : 0.0f;
  *y = mp_Shadow != nullptr ? static_cast<f32>(mp_Shadow->st_Mouse.i32_Y) : 0.0f;
}

void MouseWin::GetCursorPosition(f32* x, f32* y) const {
  i32 cx = 0, cy = 0;
  if (!wnd::b_GetCursorPos(&cx, &cy)) {
    *x = *y = 0.0f;
    return;
  }
  if (const wnd::Window* focus = wnd::po_GetFocus()) {
    // A pointer at (500, 300) with client.left 100 and client.top 50 gives (400, 250).
    const wnd::Rect client = focus->GetClientRect();
    cx -= client.left;
    cy -= client.top;
  }
  *x = static_cast<f32>(cx);
  *y = static_cast<f32>(cy);
}

}  // namespace Wisp::Input
