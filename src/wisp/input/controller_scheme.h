// Controller schemes: how the raw state of a DirectInput-shaped game
// controller (a JoyState2 record) becomes the library's pad state.
//
// A scheme (`ConfigurableScheme`, also called `SchemeTable`) holds one
// element per raw input, 141 slots:
//   0..127  button n (0x80 = pressed)     129..134  X, Y, Z, Rx, Ry, Rz
//   128     never used                    135, 136  slider 0 and 1
//                                         137..140  hat 0..3 (hundredths of a
//                                                   degree, negative = centred)
// For a value slot i the value read is the (i - 129)-th 32-bit word of the
// record. Elements are shared between schemes and reference counted with
// atomic operations (clones on different pads share them); the last release
// destroys one.
//
// Element kinds and what they write (button writes store only when the
// value changes, with the pad state's flags):
//   ButtonElement        raw byte b -> 255 when b is 128, else 2b mod 256
//   AxisButtonsElement   two buttons: v > 0 -> positive gets min(v >> 7, 255),
//                        v < 0 -> negative gets min(-v >> 7, 255), the other
//                        one unchanged; v = 0 releases both. One button
//                        (negative 255): (v >> 8 within -128..127) + 128.
//   HatElement           four direction buttons; diagonals only at 4500,
//                        13500, 22500 and 31500
//   StickAxisElement     v * 2^-15 (negated when inverted) as one component
//                        of a stick, through the dead-zone filter
//   ButtonStickElement   (b * 2^-7) times a direction, added to a stick
// Each element also marks what it drives in the scheme's used map (a
// capability mask: buttons at their index, sticks at 22 + stick).
#pragma once

#include <atomic>

#include "platform/pad/pad_provider.h"
#include "platform/sys/types.h"
#include "wisp/container/delegate.h"
#include "wisp/container/sac_map.h"
#include "wisp/input/capability_mask.h"
#include "wisp/input/pad_state.h"
#include "wisp/memory/memory_manager.h"

namespace Wisp {
class Allocator;
namespace Input {
class SchemeRegistry;
}

using RawJoystickState = pad::JoyState2;

class SchemeElement {
 public:
  SchemeElement() = default;
  SchemeElement(const SchemeElement&) = delete;
  SchemeElement& operator=(const SchemeElement&) = delete;
  virtual ~SchemeElement() = default;
  // Called when the last reference goes: deletes the element.
  virtual void Destroy();
  virtual void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const = 0;
  virtual void Mark(Input::CapabilityMask* used) const = 0;
  // The other name of Apply.
  void Evaluate(u32 slot, const RawJoystickState& raw, Input::PadState* state) const { Apply(slot, raw, state); }

  void AddRef() { mi32_References.fetch_add(1, std::memory_order_relaxed); }
  // Decrements while above 1, else Destroy.
  void Release();
  i32 GetRefCount() const { return mi32_References.load(std::memory_order_relaxed); }

 private:
  std::atomic<i32> mi32_References{1};
};

// Makes an element with the tag "Wisp::ControllerScheme" (null when the
// allocation fails); it starts with one reference.
template <class Element, class... Args>
Element* NewSchemeElement(Allocator* heap, Args... args) {
  return NewObject<Element>(heap, "Wisp::ControllerScheme", args...);
}

class ButtonElement final : public SchemeElement {
 public:
  explicit ButtonElement(u8 button = 0, bool embedded = false) : mu8_Button(button), mb_Embedded(embedded) {}
  // Elements embedded in a registry are never deleted through references.
  void Destroy() override;
  void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const override;
  void Mark(Input::CapabilityMask* used) const override;
  u8 GetButton() const { return mu8_Button; }

 private:
  friend class Input::SchemeRegistry;
  u8 mu8_Button;
  bool mb_Embedded;
};

class AxisButtonsElement final : public SchemeElement {
 public:
  static constexpr u8 kNone = 255;
  AxisButtonsElement(u8 positive, u8 negative) : mu8_Positive(positive), mu8_Negative(negative) {}
  void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const override;
  void Mark(Input::CapabilityMask* used) const override;

 private:
  u8 mu8_Positive;
  u8 mu8_Negative;
};

class HatElement final : public SchemeElement {
 public:
  HatElement(u8 up, u8 right, u8 down, u8 left) : mau8_Buttons{up, right, down, left} {}
  void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const override;
  void Mark(Input::CapabilityMask* used) const override;

 private:
  u8 mau8_Buttons[4];
};

class StickAxisElement final : public SchemeElement {
 public:
  StickAxisElement(u8 stick, u8 component, bool invert)
      : mu8_Stick(stick), mu8_Component(component), mu8_Invert(invert) {}
  void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const override;
  void Mark(Input::CapabilityMask* used) const override;

 private:
  u8 mu8_Stick;
  u8 mu8_Component;
  u8 mu8_Invert;
};

class ButtonStickElement final : public SchemeElement {
 public:
  ButtonStickElement(u8 stick, f32 directionX, f32 directionY)
      : mu8_Stick(stick), mf32_X(directionX), mf32_Y(directionY) {}
  void Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const override;
  void Mark(Input::CapabilityMask* used) const override;

 private:
  u8 mu8_Stick;
  f32 mf32_X;
  f32 mf32_Y;
};

class ConfigurableScheme {
 public:
  static constexpr u32 kSlots = 141;
  static constexpr u32 kUnusedSlot = 128;
  static constexpr u32 kFirstValueSlot = 129;
  static constexpr const char* kTag = "Wisp::ConfigurableScheme";

  // Null heap: the library's default heap.
  explicit ConfigurableScheme(Allocator* heap = nullptr);
  ConfigurableScheme(const ConfigurableScheme& other);
  ConfigurableScheme& operator=(const ConfigurableScheme& other) { return Assign(other); }
  virtual ~ConfigurableScheme();

  // Takes the other's elements (with references), mask and dirty flag.
  ConfigurableScheme& Assign(const ConfigurableScheme& other);
  // A copy made in this scheme's heap with the tag "Wisp::ConfigurableScheme";
  // null when the allocation fails. Free it with DeleteObject.
  virtual ConfigurableScheme* Clone() const;
  // Replaces a slot's element (null: unmapped) and sets the dirty flag; an
  // index of 141 or more changes nothing.
  void SetElement(u32 index, SchemeElement* element);
  SchemeElement* GetElement(u32 index) const { return index < kSlots ? mapo_Elements[index] : nullptr; }
  // Rebuilt when dirty.
  const Input::CapabilityMask& GetUsedMask();
  // Each mapped slot's element, in slot order.
  virtual void Apply(const RawJoystickState& raw, Input::PadState* state) const;
  bool IsDirty() const { return mu8_Dirty != 0; }
  Allocator* GetHeap() const { return mp_Heap; }

  // The other names.
  void SetSlot(u32 index, SchemeElement* element) { SetElement(index, element); }
  void Evaluate(const RawJoystickState& raw, Input::PadState* state) const { Apply(raw, state); }
  const Input::CapabilityMask& GetUsedMap() { return GetUsedMask(); }
  ConfigurableScheme* CloneConfigurable() const { return Clone(); }

 private:
  Allocator* mp_Heap;
  SchemeElement* mapo_Elements[kSlots] = {};
  Input::CapabilityMask mst_Used;
  u8 mu8_Dirty = 0;
};
using SchemeTable = ConfigurableScheme;

// The 32-bit value of a value slot (129..140) of a raw state.
i32 i32_RawValue(const RawJoystickState& raw, u32 slot);

}  // namespace Wisp

namespace Wisp::Input {

// The known controller schemes, keyed by USB vendor and product id. A
// controller the registry does not hold is reported through the
// unknown-controller delegate (vendor, product) and gets the default scheme.
class SchemeRegistry {
 public:
  using UnknownControllerCallback = Delegate<void(u32 vendor, u32 product)>;
  struct VendorEntry {
    Allocator* p_Heap = nullptr;
    SacMap<u32, ConfigurableScheme*>* p_Products = nullptr;
    ConfigurableScheme* vendorDefault = nullptr;
    SchemeRegistry* p_Registry = nullptr;
    u32 u32_Vendor = 0;
  };

  explicit SchemeRegistry(Allocator* heap = nullptr);
  ~SchemeRegistry();
  SchemeRegistry(const SchemeRegistry&) = delete;
  SchemeRegistry& operator=(const SchemeRegistry&) = delete;

  // Adds product -> scheme under the vendor (the registry owns the scheme
  // from then on). A pair registered twice keeps the first scheme and the
  // second is deleted.
  void RegisterScheme(u32 vendor, u32 product, ConfigurableScheme* scheme);
  ConfigurableScheme* FindScheme(u32 vendor, u32 product) const;
  // The four known schemes; the first (0x045E / 0x028E) is the default.
  void BuildKnownSchemes();
  ConfigurableScheme* GetDefaultScheme() const { return defaultScheme; }
  // Schemes described in a text, one directive a line ('#' starts a comment):
  //   scheme <vendor> <product>                 (hexadecimal, "0x" optional)
  //   button <raw 0-127> <pad button 0-21>
  //   axis <x|y|z|rx|ry|rz|slider0|slider1> stick <0|1> <x|y> [invert]
  //   axis <name> buttons <positive> [<negative>]
  //   hat <0-3> <up> <right> <down> <left>
  //   stickbutton <raw 0-127> <stick 0|1> <direction x> <direction y>
  // Each scheme replaces the one registered for its ids. The whole text is
  // refused when any line names something unknown or holds a bad value: the
  // registry keeps what it had, `message` (when not null) tells the first
  // fault with its line, and the result is false.
  bool LoadSchemes(const char* text, char* message, u32 messageSize);
  // The same from a file (a file that cannot be read is refused too).
  bool LoadSchemeFile(const char* path, char* message, u32 messageSize);
  // The registry's button element for logical button k (0..21).
  ButtonElement* GetButtonElement(u32 k) { return &mast_Buttons[k % PadState::kButtons]; }

  UnknownControllerCallback unknownControllerCallback;

 private:
  void ReleaseAll();
  ConfigurableScheme* po_Registered(u32 vendor, u32 product) const;
  void ReplaceScheme(u32 vendor, u32 product, ConfigurableScheme* scheme);

  Allocator* mp_Heap;
  SacMap<u32, VendorEntry> vendors;
  ConfigurableScheme* defaultScheme = nullptr;
  ButtonElement mast_Buttons[PadState::kButtons];
};
using KnownControllerSchemes = SchemeRegistry;

}  // namespace Wisp::Input
