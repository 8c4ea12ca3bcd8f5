// The base nodes: the value types of the script language (owner 0, ids 0x01
// to 0x6A). In a stream a base node is a constant of its type, its value
// inline: running it reserves the type's size on the value stack and pushes
// the address of the inline value.

#include <cstring>

#include "script/scr_nodes.h"
#include "script/scr_stack.h"

namespace {

u32* NotExecutable(u32*) { return SCR_pu32_Code(SCR_kCodeEnd); }

// A constant of `Words` words.
template <u32 Words>
u32* Constant(u32* node) {
  if (SCR_PushValue(Words * 4) == nullptr || SCR_PushRef(node + 1) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  return node + 1 + Words;
}

// `Count` separate 4-byte constants: one operand each.
template <u32 Count>
u32* Separate(u32* node) {
  for (u32 i = 1; i <= Count; ++i)
    if (SCR_PushValue(4) == nullptr || SCR_PushRef(node + i) == 0) return SCR_pu32_Code(SCR_kCodeEnd);
  return node + 1 + Count;
}

// An inline block: a count word n, then n words. The operand is a 4-byte
// value holding the address of the first of the n words.
u32* Block(u32* node) {
  u8* value = SCR_PushResult(4);
  if (value == nullptr) return SCR_pu32_Code(SCR_kCodeEnd);
  sys::Ptr32<u32> first(node + 2);
  static_assert(sizeof first == 4);
  std::memcpy(value, &first, 4);
  return node + 2 + (node[1] & SCR_kLengthMask);
}

constexpr SCR_tt_NodeRow NoneRow(u32 id, const char* name, u32 info = 0) {
  return {SCR_u32_Key(id, 0), NotExecutable, info, name, SCR_Fixed(0), {}, {0, 0, 0, 0}};
}
#define None(id, ...) NoneRow(id, "type." #id __VA_OPT__(, ) __VA_ARGS__)

template <u32 Words>
constexpr SCR_tt_NodeRow Value(u32 id, u32 info, const char* name, SCR_RoleKind role = SCR_RoleKind::None) {
  SCR_tt_NodeRow row = {SCR_u32_Key(id, 0), Constant<Words>, info, name, SCR_Fixed(Words), {}, {0, 0, Words * 4, 1}};
  // A float role covers every word of the value.
  const u8 param = role == SCR_RoleKind::Float ? static_cast<u8>(Words) : u8{0};
  if (role != SCR_RoleKind::None) row.ast_Roles[0] = {1, role, param};
  return row;
}

template <u32 Count>
constexpr SCR_tt_NodeRow Several(u32 id, u32 info, const char* name) {
  return {SCR_u32_Key(id, 0), Separate<Count>, info, name, SCR_Fixed(Count), {}, {0, 0, Count * 4, Count}};
}

constexpr SCR_tt_NodeRow BlockRow(u32 id, const char* name) {
  return {SCR_u32_Key(id, 0), Block, 0, name, SCR_Block(), {{1, SCR_RoleKind::Count, 0}}, {0, 0, 4, 1}};
}

constexpr SCR_tt_NodeRow Stock() {
  SCR_tt_NodeRow row = Value<35>(0x1D, 0x10, "stock");
  row.ast_Roles[0] = {1, SCR_RoleKind::Stock, 0};
  return row;
}

constexpr SCR_tt_NodeRow Trigger() {
  SCR_tt_NodeRow row = Value<56>(0x31, 0x10, "trigger");
  row.ast_Roles[0] = {1, SCR_RoleKind::Signal, 0};
  row.ast_Roles[1] = {22, SCR_RoleKind::Stock, 0};
  return row;
}

using R = SCR_RoleKind;

// In ascending id order.
const SCR_tt_NodeRow kBaseNodes[] = {
    None(0x01), None(0x02, 4), None(0x03, 4), None(0x09),
    Value<1>(0x0A, 0, "const.0A"), None(0x0B),
    Value<1>(0x14, 4, "int"), Value<1>(0x15, 0, "float", R::Float), Value<3>(0x16, 0x10, "vec", R::Float),
    BlockRow(0x17, "block.17"), Value<1>(0x18, 2, "const.18", R::Key), Value<1>(0x19, 6, "obj", R::Designator1to5),
    Value<1>(0x1A, 7, "mdf", R::OddKept), Value<1>(0x1B, 0, "const.1B"), Value<1>(0x1C, 4, "const.1C"), Stock(),
    Value<1>(0x1E, 4, "const.1E"), Value<1>(0x1F, 2, "const.1F", R::Key), Value<1>(0x20, 0, "const.20"),
    Value<1>(0x21, 2, "curve", R::Key),
    None(0x28), None(0x29), None(0x2A), None(0x2B), None(0x2C), None(0x2D), None(0x2E), None(0x2F), None(0x30),
    Trigger(), None(0x33), Value<17>(0x34, 0x10, "typerule"), None(0x35), None(0x36),
    Value<1>(0x37, 2, "const.37", R::Key), Value<2>(0x3B, 0x10, "const.3B"), Value<21>(0x3C, 0x10, "signal"),
    Value<1>(0x3D, 4, "const.3D"), Value<16>(0x3E, 0x10, "m44", R::Float), None(0x3F), None(0x40), None(0x41),
    Several<2>(0x43, 0, "const.43"), Several<3>(0x44, 0, "const.44"), Several<4>(0x45, 0, "const.45"),
    Value<4>(0x46, 0x10, "const.46"), None(0x47), None(0x48), None(0x49), Value<1>(0x4A, 2, "const.4A", R::Key),
    None(0x4B), Value<1>(0x4C, 2, "const.4C", R::Key), Value<5>(0x4D, 0x10, "const.4D"),
    None(0x4E), None(0x4F), None(0x50), None(0x51), None(0x52), None(0x53), None(0x54),
    Value<16>(0x55, 0x10, "const.55"), Value<1>(0x56, 0, "const.56"), Value<1>(0x57, 0, "const.57"),
    Value<1>(0x58, 0, "const.58"), None(0x59), Value<1>(0x5A, 4, "const.5A"), Value<1>(0x5B, 4, "const.5B"),
    None(0x5C), None(0x5D), None(0x5E), BlockRow(0x5F, "block.5F"),
    None(0x60), None(0x61), None(0x62), None(0x63), Value<2>(0x64, 0x10, "const.64"),
    Several<2>(0x65, 0x10, "const.65"), None(0x66), None(0x67), Value<1>(0x68, 0, "const.68"),
    Value<1>(0x69, 2, "const.69", R::Key), Value<3>(0x6A, 0x10, "const.6A"),
};
static_assert(sizeof kBaseNodes / sizeof kBaseNodes[0] == 82);

#undef None

}  // namespace

const SCR_tt_NodeRow* SCR_pst_BaseRows(u32* count) {
  *count = static_cast<u32>(sizeof kBaseNodes / sizeof kBaseNodes[0]);
  return kBaseNodes;
}

u32 SCR_b_RegisterBaseNodes() {
  return SCR_RegisterRows(kBaseNodes);
}
