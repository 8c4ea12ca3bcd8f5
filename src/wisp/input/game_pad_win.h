// A game controller read through the DirectInput-shaped joystick interface
// (platform/pad), its raw state turned into the pad state by the pad's own
// copy of a controller scheme.
#pragma once

#include "platform/pad/direct_input.h"
#include "wisp/container/sac_vector.h"
#include "wisp/input/controller_scheme.h"
#include "wisp/input/interactive_device.h"

namespace Wisp::Input {

class GamePadWin : public HardwareGamePad {
 public:
  WISP_TYPE_NAME(GamePadWin, HardwareGamePad, "GamePadWin")

  // Takes over one reference of `device` (null: a pad that never reads);
  // sets the joystick format, background non-exclusive access and the range
  // -32768..32768 of every axis, and keeps a clone of `scheme`. Dead zones
  // 0.15 and saturations 0.95.
  GamePadWin(const pad::Guid& instance, pad::DirectInputDevice* device, const ConfigurableScheme* scheme);
  // Releases the device and the scheme and leaves the manager's tables.
  ~GamePadWin() override;

  // Polls the device; connects on the first good read and disconnects when
  // a read fails.
  void Refresh(u32 time) override;
  // Reset, the scheme over the last raw state, then the directly mapped
  // buttons.
  void UpdateKind(u32 time) override;
  void* GetPlatformState() override { return &mst_Raw; }
  void* GetPlatformData() override { return &mst_Raw; }

  ConfigurableScheme* GetMapper() override { return mp_Mapper; }
  // Replaces the pad's scheme by a clone of `scheme`; the pad's mask becomes
  // the scheme's used map.
  void SetMapper(const ConfigurableScheme* scheme) override;
  void SetScheme(const ConfigurableScheme* scheme) { SetMapper(scheme); }
  // Raw buttons merged into the state after the scheme (MergeButtons).
  void AddDirectButton(u8 rawButton, u8 padButton);

  // The poll: Poll, re-acquiring while input is lost, then the state.
  bool b_Poll();

  void SetIds(u16 vendor, u16 product) {
    mu16_Vendor = vendor;
    mu16_Product = product;
  }
  u16 GetVendorId() const { return mu16_Vendor; }
  u16 GetProductId() const { return mu16_Product; }
  const pad::Guid& GetInstance() const { return mst_Instance; }
  void MarkConnected() { mu8_Connected = 1; }

 private:
  pad::Guid mst_Instance;
  pad::DirectInputDevice* mp_Device;
  ConfigurableScheme* mp_Mapper = nullptr;
  RawJoystickState mst_Raw{};
  SacVector<PadState::ButtonPair> m_Direct;
  u16 mu16_Vendor = 0;
  u16 mu16_Product = 0;
};

}  // namespace Wisp::Input
