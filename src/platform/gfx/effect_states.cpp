// The states an effect pass or sampler_state block may assign, and the
// values they take: numbers, TRUE/FALSE, enumeration names without their
// prefix, and masks joined by '|'. Names compare without case.

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/gfx/effect_impl.h"

namespace gfx::x::detail {

namespace {

constexpr u32 R(RS s) { return static_cast<u32>(s); }
constexpr u32 S(SS s) { return static_cast<u32>(s); }

// Find walks this table from the top, and a name that has no row gives null. The kind in the third
// column decides which spellings PartValue accepts for the state and which name table EnumOf
// searches, so a wrong kind here rejects good effect text.
constexpr StateName kRenderStates[] = {
    {"ZEnable", R(RS::ZEnable), StateValue::Bool},
    {"ZWriteEnable", R(RS::ZWriteEnable), StateValue::Bool},
    {"ZFunc", R(RS::ZFunc), StateValue::Cmp},
    {"CullMode", R(RS::CullMode), StateValue::Cull},
    {"FillMode", R(RS::FillMode), StateValue::Fill},
    {"AlphaBlendEnable", R(RS::AlphaBlendEnable), StateValue::Bool},
    {"SrcBlend", R(RS::SrcBlend), StateValue::Blend},
    {"DestBlend", R(RS::DestBlend), StateValue::Blend},
    {"BlendOp", R(RS::BlendOp), StateValue::BlendOp},
    {"SeparateAlphaBlendEnable", R(RS::SeparateAlphaBlendEnable), StateValue::Bool},
    {"SrcBlendAlpha", R(RS::SrcBlendAlpha), StateValue::Blend},
    {"DestBlendAlpha", R(RS::DestBlendAlpha), StateValue::Blend},
    {"BlendOpAlpha", R(RS::BlendOpAlpha), StateValue::BlendOp},
    {"BlendFactor", R(RS::BlendFactor), StateValue::Color},
    {"AlphaTestEnable", R(RS::AlphaTestEnable), StateValue::Bool},
    {"AlphaRef", R(RS::AlphaRef), StateValue::UInt},
    {"AlphaFunc", R(RS::AlphaFunc), StateValue::Cmp},
    {"ColorWriteEnable", R(RS::ColorWriteEnable), StateValue::Mask},
    {"ColorWriteEnable1", R(RS::ColorWriteEnable1), StateValue::Mask},
    {"ColorWriteEnable2", R(RS::ColorWriteEnable2), StateValue::Mask},
    {"ColorWriteEnable3", R(RS::ColorWriteEnable3), StateValue::Mask},
    {"StencilEnable", R(RS::StencilEnable), StateValue::Bool},
    {"StencilFunc", R(RS::StencilFunc), StateValue::Cmp},
    {"StencilRef", R(RS::StencilRef), StateValue::UInt},
    {"StencilMask", R(RS::StencilMask), StateValue::UInt},
    {"StencilWriteMask", R(RS::StencilWriteMask), StateValue::UInt},
    {"StencilPass", R(RS::StencilPass), StateValue::StencilOp},
    {"StencilFail", R(RS::StencilFail), StateValue::StencilOp},
    {"StencilZFail", R(RS::StencilZFail), StateValue::StencilOp},
    {"TwoSidedStencilMode", R(RS::TwoSidedStencilMode), StateValue::Bool},
    {"CCW_StencilFunc", R(RS::CCW_StencilFunc), StateValue::Cmp},
    {"CCW_StencilPass", R(RS::CCW_StencilPass), StateValue::StencilOp},
    {"CCW_StencilFail", R(RS::CCW_StencilFail), StateValue::StencilOp},
    {"CCW_StencilZFail", R(RS::CCW_StencilZFail), StateValue::StencilOp},
    {"ScissorTestEnable", R(RS::ScissorTestEnable), StateValue::Bool},
    {"DepthBias", R(RS::DepthBias), StateValue::Float},
    {"SlopeScaleDepthBias", R(RS::SlopeScaleDepthBias), StateValue::Float},
    {"ClipPlaneEnable", R(RS::ClipPlaneEnable), StateValue::UInt},
};

// Texture has no row, so FindSamplerState gives null for it and a caller has to treat that state
// apart.
constexpr StateName kSamplerStates[] = {
    {"MinFilter", S(SS::MinFilter), StateValue::Filter},
    {"MagFilter", S(SS::MagFilter), StateValue::Filter},
    {"MipFilter", S(SS::MipFilter), StateValue::Filter},
    {"AddressU", S(SS::AddressU), StateValue::Address},
    {"AddressV", S(SS::AddressV), StateValue::Address},
    {"AddressW", S(SS::AddressW), StateValue::Address},
    {"BorderColor", S(SS::BorderColor), StateValue::Color},
    {"MaxAnisotropy", S(SS::MaxAnisotropy), StateValue::UInt},
    {"MipMapLodBias", S(SS::MipMapLodBias), StateValue::Float},
    {"MaxMipLevel", S(SS::MaxMipLevel), StateValue::UInt},
};

// Pairs a spelling from the effect text with the 32-bit number that the state takes.
struct EnumName {
  const char* name;
  u32 value;
};

// The same word may stand in several tables with its own number, as ZERO does here and among the
// stencil operations. EnumOf keeps them apart by searching just the table of the state's kind.
constexpr EnumName kBlendNames[] = {
    {"ZERO", Blend::Zero},
    {"ONE", Blend::One},
    {"SRCCOLOR", Blend::SrcColor},
    {"INVSRCCOLOR", Blend::InvSrcColor},
    {"SRCALPHA", Blend::SrcAlpha},
    {"INVSRCALPHA", Blend::InvSrcAlpha},
    {"DESTALPHA", Blend::DestAlpha},
    {"INVDESTALPHA", Blend::InvDestAlpha},
    {"DESTCOLOR", Blend::DestColor},
    {"INVDESTCOLOR", Blend::InvDestColor},
    {"SRCALPHASAT", Blend::SrcAlphaSat},
    {"BLENDFACTOR", Blend::BlendFactor},
    {"INVBLENDFACTOR", Blend::InvBlendFactor},
};
constexpr EnumName kBlendOpNames[] = {{"ADD", BlendOp::Add},
                                      {"SUBTRACT", BlendOp::Subtract},
                                      {"REVSUBTRACT", BlendOp::RevSubtract},
                                      {"MIN", BlendOp::Min},
                                      {"MAX", BlendOp::Max}};
constexpr EnumName kCmpNames[] = {{"NEVER", Cmp::Never},
                                  {"LESS", Cmp::Less},
                                  {"EQUAL", Cmp::Equal},
                                  {"LESSEQUAL", Cmp::LessEqual},
                                  {"GREATER", Cmp::Greater},
                                  {"NOTEQUAL", Cmp::NotEqual},
                                  {"GREATEREQUAL", Cmp::GreaterEqual},
                                  {"ALWAYS", Cmp::Always}};
constexpr EnumName kStencilOpNames[] = {{"KEEP", StencilOp::Keep},       {"ZERO", StencilOp::Zero},
                                        {"REPLACE", StencilOp::Replace}, {"INCRSAT", StencilOp::IncrSat},
                                        {"DECRSAT", StencilOp::DecrSat}, {"INVERT", StencilOp::Invert},
                                        {"INCR", StencilOp::Incr},       {"DECR", StencilOp::Decr}};
constexpr EnumName kCullNames[] = {{"NONE", Cull::None}, {"CW", Cull::CW}, {"CCW", Cull::CCW}};
constexpr EnumName kFillNames[] = {{"POINT", Fill::Point}, {"WIREFRAME", Fill::Wireframe}, {"SOLID", Fill::Solid}};
// Each channel has its own bit, so StateValueOf can join parts with OR: RED | ALPHA gives 1 | 8 =
// 9.
constexpr EnumName kMaskNames[] = {{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}};
constexpr EnumName kAddressNames[] = {{"WRAP", TexAddress::Wrap},
                                      {"MIRROR", TexAddress::Mirror},
                                      {"CLAMP", TexAddress::Clamp},
                                      {"BORDER", TexAddress::Border},
                                      {"MIRRORONCE", TexAddress::MirrorOnce}};
constexpr EnumName kFilterNames[] = {{"NONE", TexFilter::None},
                                     {"POINT", TexFilter::Point},
                                     {"LINEAR", TexFilter::Linear},
                                     {"ANISOTROPIC", TexFilter::Anisotropic}};

// Taking the array by reference lets one body serve both state tables and know their length. The
// result points into a constant table, so it stays valid for the whole run and must not be freed.
template <size_t N>
const StateName* Find(const StateName (&table)[N], std::string_view name) {
  for (const StateName& s : table)
    if (EqualNoCase(s.name, name)) return &s;
  return nullptr;
}

// On a miss `*value` keeps what it held, so callers must look at the result before they use it.
template <size_t N>
bool FindEnum(const EnumName (&table)[N], std::string_view name, u32* value) {
  for (const EnumName& e : table) {
    if (EqualNoCase(e.name, name)) {
      *value = e.value;
      return true;
    }
  }
  return false;
}

// Bool, UInt, Float and Color have no names of their own and end in the default branch, where
// false lets PartValue report the name. A new kind with names needs both a table and a case here.
bool EnumOf(StateValue kind, std::string_view name, u32* value) {
  switch (kind) {
    case StateValue::Blend: return FindEnum(kBlendNames, name, value);
    case StateValue::BlendOp: return FindEnum(kBlendOpNames, name, value);
    case StateValue::Cmp: return FindEnum(kCmpNames, name, value);
    case StateValue::StencilOp: return FindEnum(kStencilOpNames, name, value);
    case StateValue::Cull: return FindEnum(kCullNames, name, value);
    case StateValue::Fill: return FindEnum(kFillNames, name, value);
    case StateValue::Mask: return FindEnum(kMaskNames, name, value);
    case StateValue::Address: return FindEnum(kAddressNames, name, value);
    case StateValue::Filter: return FindEnum(kFilterNames, name, value);
    default: return false;
  }
}

// An integer spelling (decimal, 0x hexadecimal, u/l suffixes) as 32 bits.
bool IntegerOf(std::string_view text, bool negative, u32* value) {
  // strtoull needs a terminated string, which a string_view does not promise, and the suffixes
  // have to come off as well, hence the copy.
  std::string digits(text);
  // Neither u nor l is a hexadecimal digit, so this cannot eat part of the number: 0xFFul becomes
  // 0xFF.
  while (!digits.empty() &&
         (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L'))
    digits.pop_back();
  // Without this test a text of suffixes alone would reach strtoull as an empty string, which
  // stops at once on the terminator and would pass as 0.
  if (digits.empty()) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an older error would
  // otherwise reject a good number.
  errno = 0;
  // Base 0 takes the base from the prefix: 0x10 is 16, and a leading 0 means octal, so 010 is 8.
  const unsigned long long v = std::strtoull(digits.c_str(), &end, 0);
  // The whole text must be used up and fit 32 bits. What passes is negated modulo 2^32, so 1 with
  // `negative` set becomes 0xFFFFFFFF.
  if (errno != 0 || end == nullptr || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = negative ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
  return true;
}

// One part of a value: a literal, a negated literal or a name.
bool PartValue(const StateName& state, hlsl::Expr* part, hlsl::Diagnostics& diags, u32* value) {
  // One leading sign is peeled off here, and `e` then stands for what follows it. A second sign
  // leaves a Unary node in `e`, which neither branch below takes, so it ends in the error at the
  // bottom.
  bool negative = false;
  hlsl::Expr* e = part;
  if (e->kind == hlsl::ExprKind::Unary) {
    auto* u = static_cast<hlsl::UnaryExpr*>(e);
    // Clearing `e` for other operators makes both branches below skip, so they share the final
    // error.
    if (u->op != hlsl::UnaryOp::Negate && u->op != hlsl::UnaryOp::Plus)
      e = nullptr;
    else {
      negative = u->op == hlsl::UnaryOp::Negate;
      e = u->operand;
    }
  }
  const std::string shown = "state '" + std::string(state.name) + "'";
  if (e != nullptr && e->kind == hlsl::ExprKind::Name) {
    const std::string_view name = static_cast<hlsl::NameExpr*>(e)->name;
    // A minus before a name has no meaning, so such a part goes straight to the error. A plus
    // leaves `negative` false and the name is looked up as usual.
    if (!negative) {
      // These two words are tried before the enumeration names and are taken for every kind of
      // state.
      if (EqualNoCase(name, "TRUE") || EqualNoCase(name, "FALSE")) {
        *value = EqualNoCase(name, "TRUE") ? 1u : 0u;
        return true;
      }
      if (EnumOf(state.kind, name, value)) return true;
    }
    // The location is that of `part`, not `e`, so the message covers the sign as well.
    diags.Error(hlsl::Code::Undeclared, part->where, "'" + std::string(name) + "' is not a value of " + shown);
    return false;
  }
  if (e != nullptr && e->kind == hlsl::ExprKind::Literal) {
    auto* l = static_cast<hlsl::LiteralExpr*>(e);
    if (l->literal == hlsl::LiteralKind::Bool && !negative) {
      *value = l->number != 0 ? 1u : 0u;
      return true;
    }
    // Float states travel as the bits of an f32, and integer literals are converted too: both 1
    // and 1.0 give 0x3F800000. This must come before the integer branch, which would store 1 as
    // 0x00000001.
    if (state.kind == StateValue::Float &&
        (l->literal == hlsl::LiteralKind::Int || l->literal == hlsl::LiteralKind::Float)) {
      const f32 f = negative ? -l->number : l->number;
      *value = std::bit_cast<u32>(f);
      return true;
    }
    // The remaining kinds take an integer literal as it stands, enumerations included, with no
    // check against their name table. It is read from the spelling, so a colour such as 0x80FF0001
    // keeps all 32 bits. A float literal falls through to the error.
    if (l->literal == hlsl::LiteralKind::Int && IntegerOf(l->text, negative, value)) return true;
  }
  // Reached by other expressions, wrong operators, literals of the wrong type and integers that
  // IntegerOf refuses.
  diags.Error(hlsl::Code::CannotConvert, part->where, "not a value of " + shown);
  return false;
}

}  // namespace

const StateName* FindRenderState(std::string_view name) { return Find(kRenderStates, name); }
const StateName* FindSamplerState(std::string_view name) { return Find(kSamplerStates, name); }

bool StateValueOf(const StateName& state, const hlsl::StateAssignment& assignment, hlsl::Diagnostics& diags,
                  u32* value) {
  // An empty list has to fail here, since the loop below would run zero times and report success
  // with 0.
  if (assignment.kind != hlsl::StateAssignment::Kind::Value || assignment.parts.empty()) {
    diags.Error(hlsl::Code::CannotConvert, assignment.where, "state '" + std::string(state.name) + "' takes a value");
    return false;
  }
  // OR has no meaning on float bits: 1.0 | 2.0 would be 0x3F800000 | 0x40000000 = 0x7F800000,
  // which is infinity.
  if (assignment.parts.size() > 1 && state.kind == StateValue::Float) {
    diags.Error(hlsl::Code::CannotConvert, assignment.where, "state '" + std::string(state.name) + "' takes one value");
    return false;
  }
  // Zero is neutral for OR, so a single part comes out unchanged. The sum is kept in a local so
  // that `*value` is written only when every part was good.
  u32 result = 0;
  for (hlsl::Expr* part : assignment.parts) {
    u32 v = 0;
    // PartValue has already reported the problem, so the first bad part ends the work with one
    // diagnostic.
    if (!PartValue(state, part, diags, &v)) return false;
    // For RED | GREEN | BLUE the result grows from 1 to 3 to 7.
    result |= v;
  }
  *value = result;
  return true;
}

}  // namespace gfx::x::detail
