/*
 * Presents a DirectInput joystick as a pad. Refresh polls the raw state and turns success or
 * failure into connecting and disconnecting; UpdateKind then maps the last raw state through an
 * owned copy of a scheme and adds the directly paired buttons.
 */
#include "wisp/input/game_pad_win.h"

#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/system_keyboard_mouse.h"

namespace Wisp::Input {
namespace {

// Runs during object enumeration, with the device itself as context. The axis is addressed by its
// offset in the data format, so the format must be set before enumerating. A failed call stops the
// enumeration, leaving later axes untouched.
i32 SetAxisRange(const pad::DeviceObjectInstance* object, void* context) {
  auto* device = static_cast<pad::DirectInputDevice*>(context);
  if ((object->u32_Type & pad::kDidftAxis) == 0) return pad::kDiEnumContinue;
  pad::DiPropRange range{};
  range.st_Header = {sizeof range, sizeof(pad::DiPropHeader), object->u32_Offset, pad::kDiphByOffset};
  range.i32_Min = -32768;
  range.i32_Max = 32768;
  return pad::b_DiSucceeded(device->i32_SetProperty(pad::kDiPropRange, &range.st_Header)) ? pad::kDiEnumContinue
                                                                                          : pad::kDiEnumStop;
}

}  // namespace

GamePadWin::GamePadWin(const pad::Guid& instance, pad::DirectInputDevice* device, const ConfigurableScheme* scheme)
    : mst_Instance(instance), mp_Device(device), m_Direct(nullptr, "Wisp::WispVectorItem") {
  SetDeadZones(Vector2{0.15f, 0.15f});
  SetSaturations(Vector2{0.95f, 0.95f});
  // A POV value of 0 means pushed up, not released, so zeroed hats would read as pressed.
  for (u32& pov : mst_Raw.au32_Pov) pov = pad::kPovCentred;
  if (mp_Device != nullptr) {
    mp_Device->i32_SetDataFormat(pad::DataFormat::kJoystick2);
    mp_Device->i32_SetCooperativeLevel(nullptr, pad::kDisclNonExclusive | pad::kDisclBackground);
    mp_Device->i32_EnumObjects(&SetAxisRange, mp_Device, pad::kDidftAxis);
  }
  SetMapper(scheme);
}

GamePadWin::~GamePadWin() {
  // Leaves the manager while the device and mapper still exist.
  if (InteractiveDeviceManager* manager = GetInteractiveDeviceManager()) manager->RemovePad(this);
  if (mp_Device != nullptr) {
    mp_Device->i32_Unacquire();
    mp_Device->u32_Release();
  }
  DeleteObject(mp_Mapper);
}

bool GamePadWin::b_Poll() { return PollDevice(mp_Device, &mst_Raw, sizeof mst_Raw); }

void GamePadWin::Refresh(u32 time) {
  (void)time;
  const bool read = b_Poll();
  if (read && mu8_Connected == 0)
    ConnectDevice();
  else if (!read && mu8_Connected != 0)
    DisconnectDevice();
}

void GamePadWin::UpdateKind(u32 time) {
  (void)time;
  mst_State.Reset();
  if (mp_Mapper != nullptr) mp_Mapper->Apply(mst_Raw, &mst_State);
  // Has to follow the reset and the mapper, since it adds to the state they produce.
  if (!m_Direct.IsEmpty()) mst_State.MergeButtons(mst_Raw.au8_Buttons, m_Direct.Data(), m_Direct.Count());
}

void GamePadWin::SetMapper(const ConfigurableScheme* scheme) {
  DeleteObject(mp_Mapper);
  // The pad owns the clone and deletes it on the next change or on destruction. A null scheme
  // leaves the earlier capabilities in place.
  mp_Mapper = scheme != nullptr ? scheme->Clone() : nullptr;
  if (mp_Mapper != nullptr) SetCapabilities(mp_Mapper->GetUsedMask());
}

void GamePadWin::AddDirectButton(u8 rawButton, u8 padButton) {
  // Pairs out of range are dropped silently; raw button 127 is the last one accepted.
  if (rawButton < 128 && padButton < PadState::kButtons) m_Direct.Append(PadState::ButtonPair{rawButton, padButton});
}

}  // namespace Wisp::Input
