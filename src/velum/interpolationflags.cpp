/*
 * Translates a property, or one component of it, into bits of a 32-bit mask and uses those bits to
 * set, clear or query overrides. The first query builds a FlagTable from kFlagList: a property's
 * node holds its whole-value flags and, if it has component rows, the start of a 17-slot block in
 * m_component. Get reads that table, and ApplyOverride and QueryOverride work on the caller's mask
 * through Get. As some properties share bits, changing one override can change what a query says
 * about another.
 */
#include "velum/interpolationflags.h"

namespace velum {
namespace {

struct FlagEntry {
  UInt32 property;
  Int32 componentType;
  UInt32 interpolationFlags;
};

// Where a property has both kinds of row, the whole value carries the bits of its components:
// POSITION's 0xF06 is 0x302 | 0xC04, and an edited row must keep this. TEXTURE_REGION has
// component rows only, so it has no whole-value flags. A pair of property and component may appear
// once; the constructor checks this.
const FlagEntry kFlagList[] = {
    {genericproperty::UNIFORM_COLOR, COMPONENT_NONE, 0x1},
    {genericproperty::POSITION, COMPONENT_NONE, 0xF06},
    {genericproperty::POSITION, COMPONENT_X, 0x302},
    {genericproperty::POSITION, COMPONENT_Y, 0xC04},
    {genericproperty::SCALE, COMPONENT_NONE, 0x18},
    {genericproperty::SCALE, COMPONENT_X, 0x8},
    {genericproperty::SCALE, COMPONENT_Y, 0x10},
    {genericproperty::ROTATION, COMPONENT_NONE, 0x20},
    {genericproperty::ORIGIN, COMPONENT_NONE, 0xC0},
    {genericproperty::ORIGIN, COMPONENT_X, 0x40},
    {genericproperty::ORIGIN, COMPONENT_Y, 0x80},
    {genericproperty::SIZE, COMPONENT_NONE, 0xA00},
    {genericproperty::SIZE, COMPONENT_X, 0x200},
    {genericproperty::SIZE, COMPONENT_Y, 0x800},
    {genericproperty::TEXTURE_REGION, COMPONENT_RIGHT, 0x1000},
    {genericproperty::TEXTURE_REGION, COMPONENT_BOTTOM, 0x2000},
    {genericproperty::TEXTURE_REGION, COMPONENT_LEFT, 0x4000},
    {genericproperty::TEXTURE_REGION, COMPONENT_TOP, 0x8000},
    {genericproperty::OUTLINE_WEIGHT, COMPONENT_NONE, 0x10000},
    {genericproperty::OUTLINE_COLOR, COMPONENT_NONE, 0x20000},
    {genericproperty::TEXT_ABSOLUTE_OFFSET_Y, COMPONENT_NONE, 0x40000},
    {genericproperty::TEXT_RELATIVE_OFFSET_Y, COMPONENT_NONE, 0x80000},
    {genericproperty::FONT_SIZE, COMPONENT_NONE, 0x100000},
    {genericproperty::TEXT_LEADING, COMPONENT_NONE, 0x200000},
    {genericproperty::TEXT_TRACKING, COMPONENT_NONE, 0x400000},
    {genericproperty::COLOR_0, COMPONENT_NONE, 0x800001},
    {genericproperty::COLOR_1, COMPONENT_NONE, 0x1000000},
    {genericproperty::COLOR_2, COMPONENT_NONE, 0x2000000},
    {genericproperty::COLOR_3, COMPONENT_NONE, 0x4000000},
    {genericproperty::SHADOW_COLOR, COMPONENT_NONE, 0x8000000},
    {genericproperty::SHADOW_OFFSET, COMPONENT_NONE, 0x30000000},
    {genericproperty::SHADOW_OFFSET, COMPONENT_X, 0x10000000},
    {genericproperty::SHADOW_OFFSET, COMPONENT_Y, 0x20000000},
    {genericproperty::TEXTURE_FLIP_X, COMPONENT_NONE, 0x40000000},
    {genericproperty::TEXTURE_FLIP_Y, COMPONENT_NONE, 0x80000000},
};

constexpr UInt32 kNoComponent = 0xFFFFFFFFu;  // COMPONENT_NONE as a block index

struct FlagNode {
  UInt32 interpolationFlags = 0;
  UInt32 componentIndex = kNoComponent;
};

struct FlagTable {
  FlagNode nodes[genericproperty::COUNT];
  UInt32 m_component[InterpolationFlags::MAX_COMPONENTS_ENTRIES] = {};
  UInt32 m_nextComponent = 0;

  FlagTable() {
    for (const FlagEntry& entry : kFlagList) {
      const FlagEntry* list = &entry;
      const UInt32 i = 0;
      FlagNode& currentNode = nodes[entry.property];
      VELUM_ASSERT(list[i].interpolationFlags != 0);
      if (entry.componentType == COMPONENT_NONE) {
        VELUM_ASSERT(currentNode.interpolationFlags == 0);
        currentNode.interpolationFlags = entry.interpolationFlags;
        continue;
      }
      // A block is handed out at a property's first component row: POSITION starts at 0, SCALE at
      // 17, ORIGIN at 34. As 272 is 16 * 17, a start that passes the check has room for a whole
      // block.
      if (currentNode.componentIndex == kNoComponent) {
        if (!VELUM_CHECK(m_nextComponent < InterpolationFlags::MAX_COMPONENTS_ENTRIES)) continue;
        currentNode.componentIndex = m_nextComponent;
        m_nextComponent += InterpolationFlags::kComponentBlock;
      }
      UInt32& slot = m_component[currentNode.componentIndex + static_cast<UInt32>(list[i].componentType)];
      VELUM_CHECK_AS(slot == 0, "m_component[currentNode.componentIndex + list[i].componentType] == 0");
      slot = entry.interpolationFlags;
    }
  }
};

const FlagTable& Table() {
  static const FlagTable table;  // built on the first query
  return table;
}

}  // namespace

UInt32 InterpolationFlags::Get(UInt32 propertyId, Int32 componentType) {
  if (!VELUM_CHECK_AS(propertyId < genericproperty::COUNT, "genericproperty::IsValid(propertyId)")) return 0;
  const FlagTable& table = Table();
  const FlagNode& currentNode = table.nodes[propertyId];
  if (componentType == COMPONENT_NONE) {
    VELUM_ASSERT(currentNode.interpolationFlags != 0);
    return currentNode.interpolationFlags;
  }
  // A property without component rows keeps 0xFFFFFFFF here, which would index far outside
  // m_component.
  if (!VELUM_CHECK_AS(currentNode.componentIndex != kNoComponent, "currentNode.componentIndex != COMPONENT_NONE"))
    return 0;
  // An index past the block would read the flags of the next property's components.
  if (componentType < 0 || componentType >= static_cast<Int32>(kComponentBlock)) {
    VELUM_ASSERT(false);
    return 0;
  }
  const UInt32* m_component = table.m_component;
  VELUM_ASSERT(m_component[currentNode.componentIndex + componentType] != 0);
  return m_component[currentNode.componentIndex + static_cast<UInt32>(componentType)];
}

bool InterpolationFlags::ApplyOverride(UInt32& overrideBits, const GenericProperty& property, UInt32 override) {
  const UInt32 flag = Get(property.m_propertyId, property.m_component);
  if (!VELUM_CHECK(flag != 0)) return false;
  switch (override) {
    case StateOverride::SET: overrideBits |= flag; return true;
    case StateOverride::CLEAR: overrideBits &= ~flag; return true;
    case StateOverride::RELEASE:
      // Releasing bits that are not set is reported but still goes through; CLEAR differs only in
      // skipping the report.
      VELUM_CHECK_AS((overrideBits & flag) != 0, "widget->GetOverrideFlags() & flag");
      // Shared bits go too: releasing POSITION, 0xF06, also clears SIZE, 0xA00.
      overrideBits &= ~flag;
      return true;
    default: VELUM_ASSERT(false); return false;
  }
}

UInt32 InterpolationFlags::QueryOverride(UInt32 overrideBits, const GenericProperty& property) {
  const UInt32 flag = Get(property.m_propertyId, property.m_component);
  if (flag == 0) return StateOverride::NONE;
  // One common bit is enough: with only SIZE's X bit 0x200 set, POSITION also answers SET, since
  // 0xF06 contains it.
  return (overrideBits & flag) != 0 ? StateOverride::SET : StateOverride::NOT_SET;
}

}  // namespace velum
