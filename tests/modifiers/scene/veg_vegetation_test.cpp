// The vegetation modifier: records of versions 14 and 15 (a chunk laid down
// field by field, and the vegetation writer's), refusals, when the instance
// is shown, and the support kept from AfterLoading to Reinit.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modifiers/scene/scene_record_test.h"
#include "modifiers/scene/veg_vegetation.h"
#include "modifiers/scene/vis_modifier.h"
#include "records/record_writer.h"
#include "vegetation/vegetation_writer.h"
#include "visual/k3d_graphic_instances.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

class VegRecord : public scenetest::RecordTest {
 protected:
  static long Read(VEG& veg, u16 version, std::vector<uint8_t>& bytes) {
    return RecordTest::Read(veg, version, bytes, 0x0C003300);
  }
  static std::vector<uint8_t> Chunk(u32 owner) {
    rec::VegetationRecord r;
    r.units.resize(2);
    r.generators.resize(2);
    r.owner = owner;
    return rec::VegetationWriter::Write(r, 15);
  }
};

TEST_F(VegRecord, Version14HoldsNoDataAndVersion15TheChunk) {
  std::vector<uint8_t> chunk = Chunk(0);
  VEG old;
  EXPECT_EQ(Read(old, 14, chunk), 0) << "nothing read";
  EXPECT_EQ(old.mo_Veg.mu32_UnitCount, 0u);
  VEG veg;
  ASSERT_EQ(Read(veg, 15, chunk), static_cast<long>(chunk.size()));
  EXPECT_EQ(veg.mo_Veg.mu32_UnitCount, 2u);
  EXPECT_EQ(veg.mo_Veg.mi32_Owner, 0);
  EXPECT_EQ(veg.u32_GetAbleFlags(), 0x20u);
  // A chunk cut short is refused, with the key named.
  std::vector<uint8_t> cut(chunk.begin(), chunk.end() - 6);
  VEG refused;
  EXPECT_EQ(Read(refused, 15, cut), -1);
  EXPECT_NE(worldtest::Reports().back().find("c003300"), std::string::npos) << worldtest::Reports().back();
}

// A version-15 chunk laid down field by field: one unit of record version
// 9, its generator of version 2, every value distinct.
TEST_F(VegRecord, AChunkWrittenFieldByFieldLandsInTheVisual) {
  rec::Writer w;
  w.U32(1).U32(0);                                      // unit count, material key (none)
  w.U32(9).U32(0).U32(0x20 | 0x40 | 0x10000);           // unit version, geometry key, flags
  w.F32(0.25f).F32(0.5f).F32(0.75f);                    // size variation, rotation ranges
  w.F32(1.5f).F32(-0.125f);                             // size, base offset
  w.U16(0).U16(1).U16(2).U16(3).U32(0xFF336699);        // sub-materials, colour
  w.F32(1.0f).F32(0.9f).F32(0.8f).F32(0.7f);            // part heights
  w.U32(0);                                             // RLI key
  for (int i = 0; i < 10; ++i) w.F32(0.1f * i);         // part shapes
  w.F32(2.0f).F32(3.0f).F32(4.0f);                      // part-2 value, part-3 rotation and value
  w.U8(5).U32(0xC42F1).U8(3);                           // sort layer, draw mask, light channels
  w.F32(2.5f).F32(0.2f);                                // flutter frequency, amplitude
  w.F32(1.0f).F32(0.0f).F32(0.0f).F32(0.3f).F32(0.4f);  // wind direction, frequency, amplitude
  w.U32(7).U32(0xF0).U32(0x0F).U32(0);                  // zone group, include, exclude, root key
  w.U32(2).U32(1).U32(0x11).U8(1).U8(2).U8(3).U8(4).U32(0).F32(0.6f).U32(0).U32(0);  // generator
  w.F32(30.0f).F32(80.0f).F32(10.0f).F32(0.5f).F32(20.0f).F32(40.0f).U32(0);         // distances, owner word
  std::vector<uint8_t> bytes = w.take();
  VEG veg;
  ASSERT_EQ(Read(veg, 15, bytes), static_cast<long>(bytes.size()));
  const K3D_veg& v = veg.mo_Veg;
  ASSERT_EQ(v.mu32_UnitCount, 1u);
  const K3D_VegUnit& u = *v.mapo_Units[0];
  EXPECT_EQ(u.mu32_Flags, 0x20u | 0x40u | 0x10000u) << "version 9 adds no bands";
  EXPECT_EQ(u.mf32_RotationRange2, 0.75f);
  EXPECT_EQ(u.mf32_Size, 1.5f);
  EXPECT_EQ(u.mu32_Colour, 0xFF336699u);
  EXPECT_EQ(u.mo_Generator.mu32_Options, 0x11u);
  EXPECT_EQ(u.mo_Generator.mf32_Density, 0.6f);
  EXPECT_EQ(v.mo_Instance.mu8_SortLayer, 5u);
  EXPECT_EQ(v.mo_Instance.mu8_LightChannelMask, 3u);
  EXPECT_EQ(v.mf32_FlutterFrequency, 2.5f);
  EXPECT_EQ(v.mf32_WindAmplitude, 0.4f);
  EXPECT_EQ(v.mu32_ZoneGroup, 7u);
  EXPECT_EQ(v.mu32_ZoneExclude, 0x0Fu);
  EXPECT_EQ(v.mf32_WindDistance, 30.0f);
  EXPECT_EQ(v.mo_Instance.mf32_CullDistance, 80.0f);
  EXPECT_EQ(v.mf32_MiddleLimit, 40.0f);
  EXPECT_EQ(v.mi32_Owner, 0);
}

TEST_F(VegRecord, ShownByItsRenderBitInAWorldOrARenderedObject) {
  OBJ owner;
  owner.b_Create(0, nullptr);
  owner.AllocMatrix(nullptr);
  owner.mau16_Sectors[0] = 1;
  owner.mu8_SectorCount = 1;
  owner.mu32_Status &= ~OBJ_kStatusRendered;
  VEG veg;
  veg.mpo_Owner = &owner;
  const struct {
    u32 control;
    bool rendered, shown;
  } cases[] = {{MDF_kControlRender, false, false},
               {MDF_kControlRender | MDF_kControlWorldOwned, false, true},  // a world's: its own bit 0x8
               {MDF_kControlWorldOwned, true, false},
               {MDF_kControlRender, true, true},
               {0, true, false}};
  for (const auto& c : cases) {
    veg.mu32_Control = c.control;
    owner.mu32_Status = c.rendered ? owner.mu32_Status | OBJ_kStatusRendered : owner.mu32_Status & ~OBJ_kStatusRendered;
    EXPECT_EQ(veg.b_Shown(), c.shown) << std::hex << c.control << " " << c.rendered;
  }
  // An object's vegetation, shown, joins its sectors; hidden, it leaves them.
  veg.mu32_Control = MDF_kControlRender;
  veg.UpdateRenderState(0);
  EXPECT_NE(veg.mo_Veg.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  veg.mu32_Control = 0;
  veg.UpdateRenderState(0);
  EXPECT_EQ(veg.mo_Veg.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
}

TEST_F(VegRecord, TheSupportLastsFromAfterLoadingToReinit) {
  std::unique_ptr<OBJ> owner(new OBJ);
  owner->b_Create(0, nullptr);
  VIS* vis = static_cast<VIS*>(VIS().po_GetNewInstance(owner.get(), nullptr));
  ASSERT_EQ(owner->b_AddModifier(vis), 1u);
  std::vector<uint8_t> chunk = Chunk(0);
  VEG veg;
  veg.mpo_Owner = owner.get();
  ASSERT_GT(Read(veg, 15, chunk), 0);
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, vis->po_GetVisualInstance());
  veg.Reinit();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, nullptr);
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, vis->po_GetVisualInstance());
  // A rank naming no visual modifier leaves no support.
  veg.mo_Veg.mi32_Owner = 3;
  veg.Reinit();
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, nullptr);
  owner->ModifierListRemove(vis);
  vis->Destroy(1, 0);
}

}  // namespace
