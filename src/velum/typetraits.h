// The UI library's value types (colours, points, rectangles, regions,
// vectors, the enumerations, ids, keys, object and texture handles, strings)
// with their defaults, equality, addition and the entries of the enumerated
// ones (ValueTraits<T>, which SpecificType<T> uses), and TypeTraits lookups.
#pragma once

#include <bit>
#include <cstdint>

#include "velum/anonymoustype.h"
#include "velum/basicstring.h"

namespace velum {

class EngineObject;
class Texture;
class TimingStrategy;

// The "no object" marker of object-valued properties: all bits set, never
// dereferenced; setters read it as null.
inline EngineObject* const kInvalidObject = reinterpret_cast<EngineObject*>(~std::uintptr_t{0});
inline bool IsNullObject(const EngineObject* object) { return object == nullptr || object == kInvalidObject; }

// The library's default float: a quiet NaN (bits 0x7FE00000).
inline Float32 DefaultFloat() { return std::bit_cast<Float32>(0x7FE00000u); }

struct ScreenColor {
  UInt8 red = 255, green = 255, blue = 255, alpha = 255;
  static ScreenColor FromWord(UInt32 word) {
    return {static_cast<UInt8>(word), static_cast<UInt8>(word >> 8), static_cast<UInt8>(word >> 16),
            static_cast<UInt8>(word >> 24)};
  }
  UInt32 ToWord() const {
    return UInt32{red} | UInt32{green} << 8 | UInt32{blue} << 16 | UInt32{alpha} << 24;
  }
  bool operator==(const ScreenColor&) const = default;
};

// A float made a 16-bit coordinate: truncated towards zero and held to the
// 16-bit range, NaN giving 0 (values come from package files, and a
// conversion out of range would be undefined).
inline Int16 FloatToInt16(Float32 v) {
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32768.0f) return -32768;
  return static_cast<Int16>(v);
}

struct Point {
  Int16 x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Edges inclusive; y grows downwards.
struct Rect {
  Int16 left = 0, right = 0, top = 0, bottom = 0;
  bool Contains(Point p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
  Rect Union(const Rect& o) const {
    return {left < o.left ? left : o.left, right > o.right ? right : o.right, top < o.top ? top : o.top,
            bottom > o.bottom ? bottom : o.bottom};
  }
  void Move(Point p) {
    left = static_cast<Int16>(left + p.x);
    right = static_cast<Int16>(right + p.x);
    top = static_cast<Int16>(top + p.y);
    bottom = static_cast<Int16>(bottom + p.y);
  }
  bool operator==(const Rect&) const = default;
};

struct Region {
  Float32 left = 0, top = 0, right = 0, bottom = 0;
};

template <class T>
struct Vector2D {
  T x{}, y{};
};

// A controller (0 to 7) or any controller (255).
struct InputType {
  static constexpr UInt8 MAX_CONTROLLERS = 8;
  static constexpr UInt8 ANY_CONTROLLER = 255;
  UInt8 m_controller = MAX_CONTROLLERS;
  bool operator==(const InputType&) const = default;
};

// A binding key: controller x 5 + button or direction (controller 8 = any).
struct InputKey {
  UInt32 m_key = 44;
  bool operator==(const InputKey&) const = default;
};

// A texture held through the material manager's reference count. The
// material manager installs the two counting functions; without them the
// handle only carries the pointer.
class TextureHandle {
 public:
  using TextureFunction = void (*)(Texture* texture);
  static TextureFunction ms_addTextureRef;
  static TextureFunction ms_releaseTexture;

  TextureHandle() = default;
  explicit TextureHandle(Texture* texture) { SetTexture(texture); }
  TextureHandle(const TextureHandle& other) { SetTexture(other.m_texture); }
  TextureHandle& operator=(const TextureHandle& other) {
    SetTexture(other.m_texture);
    return *this;
  }
  ~TextureHandle() { SetTexture(nullptr); }
  Texture* GetTexture() const { return m_texture; }
  void SetTexture(Texture* texture) {
    if (texture == m_texture) return;
    if (m_texture != nullptr && ms_releaseTexture != nullptr) ms_releaseTexture(m_texture);
    m_texture = texture;
    if (m_texture != nullptr && ms_addTextureRef != nullptr) ms_addTextureRef(m_texture);
  }
  bool operator==(const TextureHandle& other) const { return m_texture == other.m_texture; }

 private:
  Texture* m_texture = nullptr;
};

// The enumerations: the library names their entries where it uses them.
enum AddressingMode : Int32 { ADDRESSING_WRAP = 0, ADDRESSING_MIRROR, ADDRESSING_CLAMP, ADDRESSING_BORDER };
enum BlendingMode : Int32 { BLENDING_NORMAL = 0, BLENDING_ONLY_ALPHA = 22, BLENDING_CUSTOM4 = 26 };
enum MaskMode : Int32 { NOMASK = 0, SETMASK, USEMASK, USEMASK_INVERTED, NB_MASKMODE };
namespace Order {
enum Type : Int32 {};
}
namespace Orientation {
enum Type : Int32 {};
}
namespace Interpolation {
// The blend curves: none (the from value holds), linear, then the easing
// tables of the interpolator.
enum TType : Int32 { E_NONE = 0, E_LINEAR, E_SQUARE, E_ROOT, E_SIN, E_CIRCLE, E_CIRCLE_DECEL, NB_TYPES };
}
namespace text {
enum AlignmentX : Int32 {};
enum AlignmentY : Int32 {};
}  // namespace text
namespace HeaderFooterPosition {
enum Type : Int32 {};
}
namespace StretchMode {
enum Type : Int32 {};
}
namespace focusableState {
enum Type : Int32 { E_ENABLED = 0, NB_STATES = 6 };
}
namespace checkableState {
enum Type : Int32 { E_CHECKED_ENABLED = 6, NB_STATES = 12 };
}

// The timing-strategy value: the descriptor of a strategy class.
using TimingStrategyType = ObjectTypeInfo*;

// ---- Traits.

template <class T>
struct PlainValueTraits {
  static constexpr const char* kTypeName = "SpecificType<ClassType>";
  static constexpr const char* kPoolLabel = "SpecificType<ClassType> recurrent AllocateChunk";
  static constexpr UInt32 kEnumeratedEntries = 0;
  static bool Equal(const T& a, const T& b) { return a == b; }
  static void Add(T&, const AnonymousType&) {}
  static T GetEntry(UInt32) { return T{}; }
};

// The other operand of an addition: reports "other != 0" when it does not
// hold the expected type.
template <class Other>
const Other* AddOperand(const AnonymousType& value) {
  const Other* other = value.As<Other>();
  VELUM_ASSERT(other != 0);
  return other;
}

template <>
struct ValueTraits<Int32> : PlainValueTraits<Int32> {
  static Int32 Default() { return INT32_MIN; }
  static void Add(Int32& v, const AnonymousType& o) {
    if (const Int32* other = AddOperand<Int32>(o)) v = static_cast<Int32>(static_cast<UInt32>(v) + static_cast<UInt32>(*other));
  }
};
template <>
struct ValueTraits<bool> : PlainValueTraits<bool> {
  static bool Default() { return false; }
};
template <>
struct ValueTraits<ScreenColor> : PlainValueTraits<ScreenColor> {
  static ScreenColor Default() { return ScreenColor{}; }
};
template <>
struct ValueTraits<Float32> : PlainValueTraits<Float32> {
  static Float32 Default() { return DefaultFloat(); }
  static void Add(Float32& v, const AnonymousType& o) {
    if (const Float32* other = AddOperand<Float32>(o)) v += *other;
  }
};

// An enumeration of n entries 0..n-1 whose default is the entry count.
template <class E, UInt32 n>
struct EnumValueTraits : PlainValueTraits<E> {
  static constexpr UInt32 kEnumeratedEntries = n;
  static E Default() { return static_cast<E>(n); }
  static E GetEntry(UInt32 i) { return static_cast<E>(i); }
};
template <>
struct ValueTraits<AddressingMode> : EnumValueTraits<AddressingMode, 4> {};
template <>
struct ValueTraits<BlendingMode> : EnumValueTraits<BlendingMode, 27> {};
template <>
struct ValueTraits<Order::Type> : EnumValueTraits<Order::Type, 2> {};
template <>
struct ValueTraits<Orientation::Type> : EnumValueTraits<Orientation::Type, 2> {};
template <>
struct ValueTraits<Interpolation::TType> : EnumValueTraits<Interpolation::TType, 7> {};
template <>
struct ValueTraits<text::AlignmentX> : EnumValueTraits<text::AlignmentX, 4> {};
template <>
struct ValueTraits<text::AlignmentY> : EnumValueTraits<text::AlignmentY, 3> {};
template <>
struct ValueTraits<HeaderFooterPosition::Type> : EnumValueTraits<HeaderFooterPosition::Type, 2> {};
template <>
struct ValueTraits<MaskMode> : EnumValueTraits<MaskMode, 4> {};
template <>
struct ValueTraits<StretchMode::Type> : EnumValueTraits<StretchMode::Type, 2> {};
template <>
struct ValueTraits<focusableState::Type> : EnumValueTraits<focusableState::Type, 6> {};
template <>
struct ValueTraits<checkableState::Type> : EnumValueTraits<checkableState::Type, 12> {};

// The explicit lookups: InputType entries are any controller, then 0 to 7;
// timing strategies are the four strategy descriptors.
template <class T>
struct TypeTraits;
template <>
struct TypeTraits<InputType> {
  static constexpr UInt32 EnumeratedEntries = 9;
  static InputType GetEntry(UInt32 index);
};
template <>
struct TypeTraits<TimingStrategy> {
  static constexpr UInt32 EnumeratedEntries = 4;
  static TimingStrategyType GetEntry(UInt32 index);
};

template <>
struct ValueTraits<InputType> : PlainValueTraits<InputType> {
  static constexpr UInt32 kEnumeratedEntries = TypeTraits<InputType>::EnumeratedEntries;
  static InputType Default() { return InputType{}; }
  static InputType GetEntry(UInt32 i) { return TypeTraits<InputType>::GetEntry(i); }
};
template <>
struct ValueTraits<TimingStrategyType> : PlainValueTraits<TimingStrategyType> {
  static constexpr UInt32 kEnumeratedEntries = TypeTraits<TimingStrategy>::EnumeratedEntries;
  static TimingStrategyType Default() { return nullptr; }
  static TimingStrategyType GetEntry(UInt32 i) { return TypeTraits<TimingStrategy>::GetEntry(i); }
};
template <>
struct ValueTraits<EngineObject*> : PlainValueTraits<EngineObject*> {
  static EngineObject* Default() { return kInvalidObject; }
};
template <>
struct ValueTraits<WString> : PlainValueTraits<WString> {
  static WString Default() { return WString(); }
};
template <>
struct ValueTraits<String> : PlainValueTraits<String> {
  static String Default() { return String(); }
};
template <>
struct ValueTraits<Rect> : PlainValueTraits<Rect> {
  static Rect Default() { return {-32768, -32768, -32768, -32768}; }
  static void Add(Rect& v, const AnonymousType& o) {
    if (const Point* other = AddOperand<Point>(o)) v.Move(*other);
  }
};
template <>
struct ValueTraits<Point> : PlainValueTraits<Point> {
  static Point Default() { return {-32768, -32768}; }
  static void Add(Point& v, const AnonymousType& o) {
    if (const Point* other = AddOperand<Point>(o)) {
      v.x = static_cast<Int16>(v.x + other->x);
      v.y = static_cast<Int16>(v.y + other->y);
    }
  }
};
template <>
struct ValueTraits<Id> : PlainValueTraits<Id> {
  static Id Default() { return Id(0xFFFFFFFFu); }
  static bool Equal(const Id& a, const Id& b) { return a.GetValue() == b.GetValue(); }
};
template <>
struct ValueTraits<Region> : PlainValueTraits<Region> {
  static Region Default() { return {DefaultFloat(), DefaultFloat(), DefaultFloat(), DefaultFloat()}; }
  static bool Equal(const Region& a, const Region& b);
  static void Add(Region& v, const AnonymousType& o);
};
template <>
struct ValueTraits<WChar> : PlainValueTraits<WChar> {
  static WChar Default() { return 0; }
};
template <>
struct ValueTraits<Vector2D<Float32>> : PlainValueTraits<Vector2D<Float32>> {
  static Vector2D<Float32> Default() { return {DefaultFloat(), DefaultFloat()}; }
  static bool Equal(const Vector2D<Float32>& a, const Vector2D<Float32>& b) { return a.x == b.x && a.y == b.y; }
  static void Add(Vector2D<Float32>& v, const AnonymousType& o) {
    if (const Float32* other = AddOperand<Float32>(o)) {
      v.x += *other;
      v.y += *other;
    }
  }
};
template <>
struct ValueTraits<InputKey> : PlainValueTraits<InputKey> {
  static InputKey Default() { return InputKey{}; }
};
template <>
struct ValueTraits<TextureHandle> : PlainValueTraits<TextureHandle> {
  static TextureHandle Default() { return TextureHandle(); }
};
template <>
struct ValueTraits<Vector2D<Int32>> : PlainValueTraits<Vector2D<Int32>> {
  static Vector2D<Int32> Default() { return {INT32_MIN, INT32_MIN}; }
  static bool Equal(const Vector2D<Int32>& a, const Vector2D<Int32>& b) { return a.x == b.x && a.y == b.y; }
  static void Add(Vector2D<Int32>& v, const AnonymousType& o) {
    if (const Int32* other = AddOperand<Int32>(o)) {
      v.x = static_cast<Int32>(static_cast<UInt32>(v.x) + static_cast<UInt32>(*other));
      v.y = static_cast<Int32>(static_cast<UInt32>(v.y) + static_cast<UInt32>(*other));
    }
  }
};

// Registers the value types' descriptors in the library's fixed order
// (int, bool, ScreenColor, float, the enumerations, the timing strategy,
// object pointers and the two string kinds first; then the others). The
// class registration calls the two groups at their places.
void RegisterValueTypesFirstGroup();
void RegisterPropertyValueTypes();

}  // namespace velum
