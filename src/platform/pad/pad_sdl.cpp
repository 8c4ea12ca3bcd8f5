// SDL provider: SDL's game controllers as XInput-shaped controllers, its
// other joysticks as DirectInput-shaped ones, and the system keyboard and
// mouse as the window layer has seen them.
//
// SDL's state is brought up to date (SDL_GameControllerUpdate) at the start
// of every listing and read, so nothing depends on someone pumping SDL's
// events: the headless window never does, and joystick events are switched
// off so that they do not pile up in SDL's queue.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/pad/key_codes.h"
#include "platform/pad/pad_sdl.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"

namespace pad::detail {
namespace {

// How long a motor speed holds on SDL: its longest effect. The pad layer sends
// the speeds again at every poll while an effect runs.
constexpr Uint32 kRumbleHoldMs = 0xFFFF;

// The JoyState2 field each SDL axis lands in: the first four are the axes of
// a common two-stick joystick (X, Y of the left stick, Z and Z rotation of the
// right one), then the other two rotations and the sliders.
i32* pi32_AxisField(JoyState2* state, int axis) {
  switch (axis) {
    case 0: return &state->i32_X;
    case 1: return &state->i32_Y;
    case 2: return &state->i32_Z;
    case 3: return &state->i32_Rz;
    case 4: return &state->i32_Rx;
    case 5: return &state->i32_Ry;
    case 6: return &state->ai32_Slider[0];
    case 7: return &state->ai32_Slider[1];
    default: return nullptr;
  }
}

u32 u32_PovFromHat(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
  }
}

void CopyName(const char* name, char* out, std::size_t size) {
  std::snprintf(out, size, "%s", name != nullptr ? name : "");
}

class SdlProvider final : public Provider {
 public:
  SdlProvider() {
    // The engine reads pads whether or not its window has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    mb_Started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (mb_Started) {
      SDL_JoystickEventState(SDL_IGNORE);
      SDL_GameControllerEventState(SDL_IGNORE);
    }
  }
  SdlProvider(const SdlProvider&) = delete;
  SdlProvider& operator=(const SdlProvider&) = delete;
  // Lives as long as the process: SDL is shut down with it.
  ~SdlProvider() override = default;

  // The keys the window layer holds down (its messages so far), by
  // DirectInput key code. The system keyboard is always there.
  bool b_ReadSystemKeyboard(u8* keys) override {
    if (keys == nullptr) return true;
    u8 virtualKeys[256];
    wnd::GetKeyboardState(virtualKeys);
    std::memset(keys, 0, 256);
    for (u32 key = 0; key < 256; ++key) {
      const u8 code = u8_DirectInputKeyFromVirtualKey(key);
      if (code != 0 && (virtualKeys[key] & 0x80) != 0) keys[code] = 0x80;
    }
    return true;
  }

  // The pointer's motion and the wheel's turns since the last read, and the
  // left, right and middle buttons (0, 1, 2) as the window layer holds them.
  bool b_ReadSystemMouse(MouseState2* state) override {
    if (state == nullptr) return true;
    std::memset(state, 0, sizeof *state);
    i32 x = 0;
    i32 y = 0;
    if (wnd::b_GetCursorPos(&x, &y)) {
      if (mb_CursorRead) {
        state->i32_X = x - mi32_CursorX;
        state->i32_Y = y - mi32_CursorY;
      }
      mi32_CursorX = x;
      mi32_CursorY = y;
      mb_CursorRead = true;
    }
    const u32 wheel = static_cast<u32>(wnd::i32_WheelTotal());
    state->i32_Z = mb_WheelRead ? static_cast<i32>(wheel - mu32_Wheel) : 0;
    mu32_Wheel = wheel;
    mb_WheelRead = true;
    const u32 buttons[] = {wnd::kVkLButton, wnd::kVkRButton, wnd::kVkMButton};
    for (u32 b = 0; b < 3; ++b) state->au8_Buttons[b] = (wnd::u8_KeyState(buttons[b]) & 0x80) != 0 ? 0x80 : 0;
    return true;
  }

  u32 u32_JoystickCount() override {
    m_Listed.clear();
    if (!mb_Started) return 0;
    SDL_GameControllerUpdate();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_IsGameController(i)) continue;
      Listed listed;
      listed.u32_Identity = u32_IdentityOf(i);
      listed.u16_VendorId = SDL_JoystickGetDeviceVendor(i);
      listed.u16_ProductId = SDL_JoystickGetDeviceProduct(i);
      CopyName(SDL_JoystickNameForIndex(i), listed.az_Name, sizeof listed.az_Name);
      m_Listed.push_back(listed);
    }
    return static_cast<u32>(m_Listed.size());
  }

  bool b_GetJoystick(u32 index, JoystickInfo* info) override {
    if (index >= m_Listed.size() || info == nullptr) return false;
    const Listed& listed = m_Listed[index];
    const Identity& identity = m_Identities[listed.u32_Identity];
    std::memset(info, 0, sizeof *info);
    info->st_Instance = GuidOf(listed.u32_Identity);
    std::memcpy(info->st_Product.au8_Bytes, identity.st_Guid.data, 16);
    CopyName(listed.az_Name, info->az_InstanceName, sizeof info->az_InstanceName);
    CopyName(listed.az_Name, info->az_ProductName, sizeof info->az_ProductName);
    info->u16_VendorId = listed.u16_VendorId;
    info->u16_ProductId = listed.u16_ProductId;
    return true;
  }

  bool b_ReadJoystick(const Guid& instance, JoyState2* state) override {
    if (!mb_Started) return false;
    u32 identity = 0;
    std::memcpy(&identity, instance.au8_Bytes, sizeof identity);
    if (identity >= m_Identities.size() || !(GuidOf(identity) == instance)) return false;
    SDL_GameControllerUpdate();
    SDL_Joystick* joystick = po_OpenJoystick(identity);
    if (joystick == nullptr) return false;
    if (state != nullptr) ReadJoystick(joystick, state);
    return true;
  }

  bool b_ReadController(u32 user, XInputGamepad* state) override {
    if (!mb_Started || user >= kMaxControllers) return false;
    SDL_GameControllerUpdate();
    SDL_GameController* controller = po_OpenController(user);
    if (controller == nullptr) return false;
    if (state != nullptr) ReadController(controller, state);
    return true;
  }

  bool b_SetControllerMotors(u32 user, u16 left, u16 right) override {
    if (!mb_Started || user >= kMaxControllers) return false;
    SDL_GameControllerUpdate();
    SDL_GameController* controller = po_OpenController(user);
    if (controller == nullptr) return false;
    // A controller without motors ignores the speeds, as a pad without them
    // would.
    static_cast<void>(SDL_GameControllerRumble(controller, left, right, kRumbleHoldMs));
    return true;
  }

 private:
  // A joystick model and which of the attached joysticks of that model it is.
  struct Identity {
    SDL_JoystickGUID st_Guid;
    u32 u32_Occurrence;
  };
  struct Listed {
    u32 u32_Identity;
    u16 u16_VendorId;
    u16 u16_ProductId;
    char az_Name[260];
  };
  struct OpenJoystick {
    u32 u32_Identity;
    SDL_Joystick* po_Joystick;
  };
  struct OpenController {
    SDL_JoystickID i32_Id = -1;
    SDL_GameController* po_Controller = nullptr;
  };

  // The instance identity: the identity's number in bytes 0-3, the first
  // twelve bytes of the model's GUID after it.
  Guid GuidOf(u32 identity) const {
    Guid guid;
    std::memcpy(guid.au8_Bytes, &identity, sizeof identity);
    std::memcpy(guid.au8_Bytes + 4, m_Identities[identity].st_Guid.data, 12);
    return guid;
  }

  // The identity of joystick device `index` (not a game controller), made on
  // first sight.
  u32 u32_IdentityOf(int index) {
    const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
    u32 occurrence = 0;
    for (int i = 0; i < index; ++i) {
      if (!SDL_IsGameController(i) && b_SameGuid(SDL_JoystickGetDeviceGUID(i), guid)) ++occurrence;
    }
    for (u32 n = 0; n < m_Identities.size(); ++n) {
      if (b_SameGuid(m_Identities[n].st_Guid, guid) && m_Identities[n].u32_Occurrence == occurrence) return n;
    }
    m_Identities.push_back({guid, occurrence});
    return static_cast<u32>(m_Identities.size() - 1);
  }

  static bool b_SameGuid(const SDL_JoystickGUID& a, const SDL_JoystickGUID& b) {
    return std::memcmp(a.data, b.data, sizeof a.data) == 0;
  }

  // The open joystick of an identity, opening the attached device that has
  // it; null when none is attached.
  SDL_Joystick* po_OpenJoystick(u32 identity) {
    auto open = std::find_if(m_OpenJoysticks.begin(), m_OpenJoysticks.end(),
                             [identity](const OpenJoystick& o) { return o.u32_Identity == identity; });
    if (open != m_OpenJoysticks.end()) {
      if (SDL_JoystickGetAttached(open->po_Joystick)) return open->po_Joystick;
      SDL_JoystickClose(open->po_Joystick);
      m_OpenJoysticks.erase(open);
    }
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_IsGameController(i) || u32_IdentityOf(i) != identity) continue;
      SDL_Joystick* joystick = SDL_JoystickOpen(i);
      if (joystick == nullptr) return nullptr;
      m_OpenJoysticks.push_back({identity, joystick});
      return joystick;
    }
    return nullptr;
  }

  // Controller `user`: the user-th attached game controller in SDL's device
  // order (so the others move up when one leaves).
  SDL_GameController* po_OpenController(u32 user) {
    SDL_JoystickID wanted = -1;
    int wantedIndex = -1;
    const int count = SDL_NumJoysticks();
    for (int i = 0, seen = 0; i < count; ++i) {
      if (!SDL_IsGameController(i)) continue;
      if (static_cast<u32>(seen++) == user) {
        wanted = SDL_JoystickGetDeviceInstanceID(i);
        wantedIndex = i;
        break;
      }
    }
    OpenController& open = m_Controllers[user];
    if (open.po_Controller != nullptr &&
        (open.i32_Id != wanted || !SDL_GameControllerGetAttached(open.po_Controller))) {
      SDL_GameControllerClose(open.po_Controller);
      open = OpenController();
    }
    if (open.po_Controller == nullptr && wantedIndex >= 0) {
      open.po_Controller = SDL_GameControllerOpen(wantedIndex);
      open.i32_Id = open.po_Controller != nullptr ? wanted : -1;
      // Opening sets the triggers to rest until the device reports again.
      SDL_GameControllerUpdate();
    }
    return open.po_Controller;
  }

  static void ReadJoystick(SDL_Joystick* joystick, JoyState2* state) {
    std::memset(state, 0, sizeof *state);
    // Axes the joystick lacks rest at the centre.
    for (int axis = 0; axis < 8; ++axis) *pi32_AxisField(state, axis) = 32767;
    const int axes = std::min(SDL_JoystickNumAxes(joystick), 8);
    for (int axis = 0; axis < axes; ++axis) {
      *pi32_AxisField(state, axis) = static_cast<i32>(SDL_JoystickGetAxis(joystick, axis)) + 32768;
    }
    for (u32& pov : state->au32_Pov) pov = kPovCentred;
    const int hats = std::min(SDL_JoystickNumHats(joystick), 4);
    for (int hat = 0; hat < hats; ++hat) state->au32_Pov[hat] = u32_PovFromHat(SDL_JoystickGetHat(joystick, hat));
    const int buttons = std::min(SDL_JoystickNumButtons(joystick), 128);
    for (int button = 0; button < buttons; ++button) {
      state->au8_Buttons[button] = SDL_JoystickGetButton(joystick, button) != 0 ? 0x80 : 0;
    }
  }

  static void ReadController(SDL_GameController* controller, XInputGamepad* state) {
    static constexpr struct {
      SDL_GameControllerButton e_Button;
      u16 u16_Bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, kXInputDpadUp},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kXInputDpadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kXInputDpadLeft},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kXInputDpadRight},
        {SDL_CONTROLLER_BUTTON_START, kXInputStart},
        {SDL_CONTROLLER_BUTTON_BACK, kXInputBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, kXInputLeftThumb},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kXInputRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kXInputLeftShoulder},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kXInputRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, kXInputA},
        {SDL_CONTROLLER_BUTTON_B, kXInputB},
        {SDL_CONTROLLER_BUTTON_X, kXInputX},
        {SDL_CONTROLLER_BUTTON_Y, kXInputY},
    };
    std::memset(state, 0, sizeof *state);
    for (const auto& b : kButtons) {
      if (SDL_GameControllerGetButton(controller, b.e_Button) != 0) state->u16_Buttons |= b.u16_Bit;
    }
    state->u8_LeftTrigger = u8_Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state->u8_RightTrigger = u8_Trigger(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state->i16_ThumbLX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    state->i16_ThumbLY = i16_Upward(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    state->i16_ThumbRX = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
    state->i16_ThumbRY = i16_Upward(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
  }

  // SDL's triggers run from 0 to 32767.
  static u8 u8_Trigger(Sint16 value) { return value <= 0 ? 0 : static_cast<u8>(static_cast<i32>(value) * 255 / 32767); }

  // SDL's stick y grows downward; -32768 (fully up) becomes 32767.
  static i16 i16_Upward(Sint16 value) { return value == -32768 ? 32767 : static_cast<i16>(-value); }

  bool mb_Started = false;
  // The pointer and the wheel sum at the last mouse read.
  bool mb_CursorRead = false;
  i32 mi32_CursorX = 0;
  i32 mi32_CursorY = 0;
  bool mb_WheelRead = false;
  u32 mu32_Wheel = 0;
  std::vector<Identity> m_Identities;
  std::vector<Listed> m_Listed;
  std::vector<OpenJoystick> m_OpenJoysticks;
  OpenController m_Controllers[kMaxControllers];
};

}  // namespace

Provider* po_SdlProvider() {
  static SdlProvider* provider = new SdlProvider();
  return provider;
}

}  // namespace pad::detail
