// SDL virtual joysticks for pad tests: game controllers and plain joysticks
// that exist only in SDL, set axis by axis and button by button, unplugged and
// plugged back in, with the motor speeds SDL sends them recorded. Needs SDL's
// joystick subsystem started (the pad layer's SDL provider starts it).
#pragma once

#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

namespace testpad {

// True when SDL sees a joystick that is not virtual: tests that count devices
// skip then.
inline bool b_RealPadPresent() {
  SDL_JoystickUpdate();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (!SDL_JoystickIsVirtual(i)) return true;
  }
  return false;
}

class VirtualPad {
 public:
  // A game controller with every standard button and axis
  // (SDL_GameControllerButton and SDL_GameControllerAxis numbering).
  static VirtualPad Controller(const char* name) {
    return VirtualPad(name, SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
  }
  // A plain joystick, which SDL does not take for a game controller.
  static VirtualPad Joystick(const char* name, int axes, int buttons, int hats) {
    return VirtualPad(name, SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats);
  }

  // SDL keeps the address of the motor record: a pad never moves (the
  // factories' results are built in place).
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad() { Unplug(); }

  bool b_Plugged() const { return m_Joystick != nullptr; }

  void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(m_Joystick, axis, value); }
  void Button(int button, bool down) { SDL_JoystickSetVirtualButton(m_Joystick, button, down ? 1 : 0); }
  void Hat(int hat, Uint8 value) { SDL_JoystickSetVirtualHat(m_Joystick, hat, value); }

  void Unplug() {
    if (m_Joystick == nullptr) return;
    SDL_JoystickClose(m_Joystick);
    m_Joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == m_Id) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_JoystickUpdate();
  }
  // Plugs the same model in again (a new device for SDL).
  void Plug() {
    if (m_Joystick != nullptr) return;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = static_cast<Uint16>(m_Type);
    desc.naxes = static_cast<Uint16>(m_Axes);
    desc.nbuttons = static_cast<Uint16>(m_Buttons);
    desc.nhats = static_cast<Uint16>(m_Hats);
    desc.name = m_Name.c_str();
    desc.userdata = &m_Motors;
    desc.Rumble = [](void* userdata, Uint16 low, Uint16 high) {
      static_cast<std::vector<std::pair<Uint16, Uint16>>*>(userdata)->emplace_back(low, high);
      return 0;
    };
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return;
    m_Id = SDL_JoystickGetDeviceInstanceID(index);
    m_Joystick = SDL_JoystickOpen(index);
    // A virtual controller's triggers run over the whole axis: -32768 at
    // rest, 0 half way, 32767 fully pressed.
    if (m_Type == SDL_JOYSTICK_TYPE_GAMECONTROLLER && m_Joystick != nullptr) {
      Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
      Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
  }

  // Motor speeds SDL sent (low-frequency, high-frequency), oldest first.
  const std::vector<std::pair<Uint16, Uint16>>& Motors() const { return m_Motors; }

 private:
  VirtualPad(const char* name, SDL_JoystickType type, int axes, int buttons, int hats)
      : m_Name(name), m_Type(type), m_Axes(axes), m_Buttons(buttons), m_Hats(hats) {
    Plug();
  }

  std::string m_Name;
  SDL_JoystickType m_Type = SDL_JOYSTICK_TYPE_UNKNOWN;
  int m_Axes = 0;
  int m_Buttons = 0;
  int m_Hats = 0;
  SDL_Joystick* m_Joystick = nullptr;
  SDL_JoystickID m_Id = -1;
  std::vector<std::pair<Uint16, Uint16>> m_Motors;
};

}  // namespace testpad
