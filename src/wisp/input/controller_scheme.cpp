/*
 * Translates raw joystick readings into pad state through a table of slots, each holding an
 * optional element that knows which pad button or stick it drives. A scheme's Apply hands each
 * element its slot number, and the element fetches its own reading from there; Mark reports the
 * same targets for the used mask. Elements are reference counted and shared between slots and
 * schemes. The registry owns the registered schemes by vendor and product, and falls back to
 * default schemes for controllers it does not know.
 */
#include "wisp/input/controller_scheme.h"

#include <cstring>

#include "wisp/memory/memory_manager.h"

namespace Wisp {
namespace {

constexpr const char* kKnownTag = "Wisp::Input::KnownControllerSchemes";

u8 u8_Clamp(i32 v, i32 lo, i32 hi) { return static_cast<u8>(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

i32 i32_RawValue(const RawJoystickState& raw, u32 slot) {
  i32 words[12];
  // Relies on the raw state beginning with its twelve 32-bit values. Slot 129 reads the first of
  // them; a slot outside the value range gives 0.
  std::memcpy(words, &raw, sizeof words);
  return slot >= ConfigurableScheme::kFirstValueSlot && slot < ConfigurableScheme::kSlots
             ? words[slot - ConfigurableScheme::kFirstValueSlot]
             : 0;
}

namespace {
u8 u8_RawButton(const RawJoystickState& raw, u32 slot) { return slot < 128 ? raw.au8_Buttons[slot] : 0; }
}  // namespace

void SchemeElement::Destroy() { DeleteObject(this); }

// The count is never taken below 1: whoever finds it at 1 goes straight to Destroy. A failed
// exchange reloads count, so the loop tests the fresh value.
void SchemeElement::Release() {
  // Decrement while others hold it; the last holder destroys it.
  i32 count = mi32_References.load(std::memory_order_acquire);
  while (count > 1)
    if (mi32_References.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
  Destroy();
}

// Embedded buttons are members of the registry, not heap objects, so the last release must leave
// them alone.
void ButtonElement::Destroy() {
  if (!mb_Embedded) SchemeElement::Destroy();
}

void ButtonElement::Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const {
  const u8 b = u8_RawButton(raw, slot);
  // Doubling stretches the reading to a byte: 0x40 gives 128. 0x80 is handled apart because 256
  // would wrap to 0.
  state->SetButton(mu8_Button, b == 0x80 ? 255 : static_cast<u8>(2 * b));
}

void ButtonElement::Mark(Input::CapabilityMask* used) const { used->SetButtonOffered(mu8_Button, true); }

// With two buttons, the sign of the axis picks the one that is written and the other keeps its
// value, except that 0 clears both. With one button, the whole axis range is spread over that
// button.
void AxisButtonsElement::Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const {
  const i32 v = i32_RawValue(raw, slot);
  if (v == 0) {
    state->SetButton(mu8_Positive, 0);
    if (mu8_Negative != kNone) state->SetButton(mu8_Negative, 0);
    return;
  }
  if (mu8_Negative != kNone) {
    if (v < 0) {
      // Widened before negating, since the lowest 32-bit value has no positive counterpart. -16384
      // gives 128, and -32768 gives 256, which is capped to 255.
      const i64 magnitude = -static_cast<i64>(v) >> 7;
      state->SetButton(mu8_Negative, static_cast<u8>(magnitude > 255 ? 255 : magnitude));
    } else {
      state->SetButton(mu8_Positive, v >= 32768 ? 255 : u8_Clamp(v >> 7, 0, 255));
    }
    return;
  }
  // Moves the signed range to 0..255: -32768 gives 0, 16384 gives 192 and 32767 gives 255. A
  // reading of exactly 0 was already stored as 0 above, while 1 gives 128.
  const i32 s = v < -32768 ? -128 : v >= 32768 ? 127 : (v >> 8);
  const u8 value = static_cast<u8>(s + 128);
  state->SetButton(mu8_Positive, value);
  // A centred axis (128) counts as a pressed button for the no-button flag.
  if (value != 0) state->mu32_Flags &= ~Input::PadState::kNoButton;
}

void AxisButtonsElement::Mark(Input::CapabilityMask* used) const {
  used->SetButtonOffered(mu8_Positive, true);
  if (mu8_Negative != kNone) used->SetButtonOffered(mu8_Negative, true);
}

// The reading is an angle in hundredths of a degree, clockwise from up; a negative one means
// centred. Two directions are on only at the exact diagonals: 4499 is up, 4500 is up and right,
// 4501 is right.
void HatElement::Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const {
  const i32 v = i32_RawValue(raw, slot);
  // up, right, down, left
  bool on[4] = {false, false, false, false};
  if (v >= 0) {
    if (v < 4500 || v > 31500)
      on[0] = true;
    else if (v == 4500)
      on[0] = on[1] = true;
    else if (v < 13500)
      on[1] = true;
    else if (v == 13500)
      on[1] = on[2] = true;
    else if (v < 22500)
      on[2] = true;
    else if (v == 22500)
      on[2] = on[3] = true;
    else if (v < 31500)
      on[3] = true;
    else
      on[0] = on[3] = true;  // 31500
  }
  // Writes all four, so directions left since the last reading are switched off.
  for (u32 i = 0; i < 4; ++i) state->SetButtonOn(mau8_Buttons[i], on[i]);
}

void HatElement::Mark(Input::CapabilityMask* used) const {
  for (u8 b : mau8_Buttons) used->SetButtonOffered(b, true);
}

void StickAxisElement::Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const {
  // Scales to -1 up to just under 1: 16384 gives 0.5.
  f32 x = static_cast<f32>(i32_RawValue(raw, slot)) * (1.0f / 32768.0f);
  if (mu8_Invert != 0) x = -x;
  const u32 stick = mu8_Stick & 1u;
  // Starts from the stick's current value, so the elements for x and y can sit in different slots
  // and each keeps the other's component.
  Input::Vector2 value = state->mast_Sticks[stick];
  (mu8_Component == 0 ? value.x : value.y) = x;
  state->SetStick(stick, 0, value.x);
  state->SetStick(stick, 1, value.y);
}

void StickAxisElement::Mark(Input::CapabilityMask* used) const {
  used->au8_Bytes[Input::CapabilityMask::kFirstPair + (mu8_Stick & 1u)] = 1;
}

// Adds a button's push to the stick instead of replacing it, so opposite buttons cancel out. A
// full press (0x80) adds the whole vector, 0x40 half of it. The result therefore depends on what
// the state held before the call.
void ButtonStickElement::Apply(u32 slot, const RawJoystickState& raw, Input::PadState* state) const {
  const f32 c = static_cast<f32>(u8_RawButton(raw, slot)) * (1.0f / 128.0f);
  const u32 stick = mu8_Stick & 1u;
  const Input::Vector2 value = state->mast_Sticks[stick];
  state->SetStick(stick, 0, value.x + mf32_X * c);
  state->SetStick(stick, 1, value.y + mf32_Y * c);
}

void ButtonStickElement::Mark(Input::CapabilityMask* used) const {
  used->au8_Bytes[Input::CapabilityMask::kFirstPair + (mu8_Stick & 1u)] = 1;
}

// ---- Schemes -------------------------------------------------------------------

ConfigurableScheme::ConfigurableScheme(Allocator* heap) : mp_Heap(heap) {}

ConfigurableScheme::ConfigurableScheme(const ConfigurableScheme& other) : mp_Heap(other.mp_Heap) { Assign(other); }

ConfigurableScheme::~ConfigurableScheme() {
  for (u32 i = kSlots; i > 0; --i)
    if (mapo_Elements[i - 1] != nullptr) mapo_Elements[i - 1]->Release();
}

// Shares the other scheme's elements by reference rather than copying them; this scheme's own heap
// stays as it is.
ConfigurableScheme& ConfigurableScheme::Assign(const ConfigurableScheme& other) {
  if (this == &other) return *this;
  for (u32 i = 0; i < kSlots; ++i) {
    SchemeElement* next = other.mapo_Elements[i];
    if (next == mapo_Elements[i]) continue;
    if (mapo_Elements[i] != nullptr) mapo_Elements[i]->Release();
    if (next != nullptr) next->AddRef();
    mapo_Elements[i] = next;
  }
  mst_Used = other.mst_Used;
  // Copied along with the mask, so a mask that was out of date is still rebuilt on the next
  // request.
  mu8_Dirty = other.mu8_Dirty;
  return *this;
}

ConfigurableScheme* ConfigurableScheme::Clone() const { return NewObject<ConfigurableScheme>(mp_Heap, kTag, *this); }

void ConfigurableScheme::SetElement(u32 index, SchemeElement* element) {
  if (index >= kSlots) return;
  // Taken before the old reference is dropped: storing the same element again could otherwise
  // destroy it when the slot held the last reference.
  if (element != nullptr) element->AddRef();
  if (mapo_Elements[index] != nullptr) mapo_Elements[index]->Release();
  mapo_Elements[index] = element;
  mu8_Dirty = 1;
}

// Rebuilds the mask only after a slot has changed. The reference is to the scheme's own member, so
// its contents can change with a later call.
const Input::CapabilityMask& ConfigurableScheme::GetUsedMask() {
  if (mu8_Dirty != 0) {
    mst_Used.Clear();
    for (SchemeElement* e : mapo_Elements)
      if (e != nullptr) e->Mark(&mst_Used);
    mu8_Dirty = 0;
  }
  return mst_Used;
}

// Runs in rising slot order, so buttons come before axes. Where two elements write the same
// target, the later slot has the last word: a stick axis replaces what a button added to that
// component.
void ConfigurableScheme::Apply(const RawJoystickState& raw, Input::PadState* state) const {
  for (u32 i = 0; i < kSlots; ++i)
    if (mapo_Elements[i] != nullptr) mapo_Elements[i]->Apply(i, raw, state);
}

}  // namespace Wisp

namespace Wisp::Input {

// Prepares one shared element per pad button. Schemes only point at them, so a scheme using one,
// clones included, must be gone before the registry is.
SchemeRegistry::SchemeRegistry(Allocator* heap) : mp_Heap(heap), vendors(heap) {
  for (u32 k = 0; k < PadState::kButtons; ++k) {
    mast_Buttons[k].mu8_Button = static_cast<u8>(k);
    mast_Buttons[k].mb_Embedded = true;
  }
}

SchemeRegistry::~SchemeRegistry() { ReleaseAll(); }

void SchemeRegistry::ReleaseAll() {
  for (auto it = vendors.begin(); it != vendors.end(); ++it) {
    VendorEntry& vendor = it->value;
    if (vendor.p_Products == nullptr) continue;
    for (auto p = vendor.p_Products->begin(); p != vendor.p_Products->end(); ++p) DeleteObject(p->value);
    DeleteObject(vendor.p_Products);
  }
  vendors.Clear();
  // It may point at one of the schemes just deleted. Pointers handed out by earlier lookups are
  // dead from here on too.
  defaultScheme = nullptr;
}

// Takes ownership of the scheme whatever happens. If the product is already registered, the
// earlier scheme stays and the new one is deleted, so the caller must not use its pointer
// afterwards.
void SchemeRegistry::RegisterScheme(u32 vendor, u32 product, ConfigurableScheme* scheme) {
  if (scheme == nullptr) return;
  auto found = vendors.Find(vendor);
  if (found == vendors.end()) {
    VendorEntry entry;
    entry.p_Heap = mp_Heap;
    entry.p_Products = NewObject<SacMap<u32, ConfigurableScheme*>>(mp_Heap, kKnownTag, mp_Heap);
    entry.p_Registry = this;
    entry.u32_Vendor = vendor;
    if (entry.p_Products == nullptr || !vendors.InsertUnique(vendor, entry).second) {
      DeleteObject(entry.p_Products);
      DeleteObject(scheme);
      return;
    }
    found = vendors.Find(vendor);
  }
  if (!found->value.p_Products->InsertUnique(product, scheme).second) DeleteObject(scheme);
}

// Looks up the exact pair, with no fallback and no callback.
ConfigurableScheme* SchemeRegistry::po_Registered(u32 vendor, u32 product) const {
  const auto found = vendors.Find(vendor);
  if (found == vendors.end()) return nullptr;
  const auto product_it = found->value.p_Products->Find(product);
  return product_it != found->value.p_Products->end() ? product_it->value : nullptr;
}

// Tries the product, then the vendor's default, then the general default, which may be null. The
// callback reports each miss, even when a default is returned.
ConfigurableScheme* SchemeRegistry::FindScheme(u32 vendor, u32 product) const {
  const auto found = vendors.Find(vendor);
  if (found == vendors.end()) {
    if (unknownControllerCallback.IsInUse()) unknownControllerCallback(vendor, product);
    return defaultScheme;
  }
  const VendorEntry& entry = found->value;
  const auto product_it = entry.p_Products->Find(product);
  if (product_it != entry.p_Products->end()) return product_it->value;
  // The entry is read again after this call, so the callback must not release the registry's
  // schemes.
  if (unknownControllerCallback.IsInUse()) unknownControllerCallback(vendor, product);
  return entry.vendorDefault != nullptr ? entry.vendorDefault : defaultScheme;
}

void SchemeRegistry::BuildKnownSchemes() {
  SchemeElement* e1 = NewSchemeElement<AxisButtonsElement>(mp_Heap, u8{13}, u8{15});
  SchemeElement* s0x = NewSchemeElement<StickAxisElement>(mp_Heap, u8{0}, u8{0}, false);
  SchemeElement* s0y = NewSchemeElement<StickAxisElement>(mp_Heap, u8{0}, u8{1}, true);
  SchemeElement* s1x = NewSchemeElement<StickAxisElement>(mp_Heap, u8{1}, u8{0}, false);
  SchemeElement* s1y = NewSchemeElement<StickAxisElement>(mp_Heap, u8{1}, u8{1}, true);
  SchemeElement* hat = NewSchemeElement<HatElement>(mp_Heap, u8{6}, u8{7}, u8{4}, u8{5});

  struct Known {
    u32 u32_Vendor;
    u32 u32_Product;
    u8 au8_Buttons[12];             // logical button of physical buttons 0..; 255 ends
    SchemeElement* apo_Values[12];  // slots 129..140
  };
  const Known known[] = {
      {0x045E,
       0x028E,
       {0, 1, 2, 3, 12, 14, 8, 11, 16, 17, 255, 255},
       {s0x, s0y, e1, s1x, s1y, nullptr, nullptr, nullptr, hat, nullptr, nullptr, nullptr}},
      {0x045E,
       0x0103,
       {0, 1, 2, 3, 255, 255, 255, 255, 255, 255, 255, 255},
       {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hat, nullptr, nullptr, nullptr}},
      {0x050D,
       0x0802,
       {0, 1, 2, 3, 12, 13, 14, 15, 8, 11, 255, 255},
       {s0x, s0y, e1, s1x, s1y, nullptr, nullptr, nullptr, hat, nullptr, nullptr, nullptr}},
      {0x046D,
       0xC216,
       {2, 0, 1, 3, 12, 14, 13, 15, 8, 11, 16, 17},
       {s0x, s0y, s1x, nullptr, nullptr, s1y, nullptr, nullptr, hat, nullptr, nullptr, nullptr}},
  };
  for (const Known& k : known) {
    ConfigurableScheme* scheme = NewObject<ConfigurableScheme>(mp_Heap, kKnownTag, mp_Heap);
    if (scheme == nullptr) continue;
    // Position is the physical button, value the pad button: in the first row physical button 4
    // drives pad button 12.
    for (u32 b = 0; b < 12 && k.au8_Buttons[b] != 255; ++b) scheme->SetElement(b, GetButtonElement(k.au8_Buttons[b]));
    // Entry 8, the hat in each row, lands in slot 137. An element that could not be created is
    // null and leaves its slot empty.
    for (u32 v = 0; v < 12; ++v)
      if (k.apo_Values[v] != nullptr) scheme->SetElement(ConfigurableScheme::kFirstValueSlot + v, k.apo_Values[v]);
    RegisterScheme(k.u32_Vendor, k.u32_Product, scheme);
    // Looked up again because registering may have deleted the scheme. The first pair found
    // becomes the default, unless one was set before.
    if (defaultScheme == nullptr) defaultScheme = po_Registered(k.u32_Vendor, k.u32_Product);
  }
  // Drops the creator's references; the schemes hold their own, and an element that no scheme took
  // is destroyed here.
  for (SchemeElement* e : {e1, s0x, s0y, s1x, s1y, hat})
    if (e != nullptr) e->Release();
}

}  // namespace Wisp::Input
