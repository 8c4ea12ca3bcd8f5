// The vegetation modifier: records of versions 14 and 15 (the chunk from the
// vegetation writer), refusals, when the instance is shown, and the support
// kept from AfterLoading to Reinit.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/math_all.h"
#include "modifiers/scene/veg_vegetation.h"
#include "modifiers/scene/vis_modifier.h"
#include "scene_record_test.h"
#include "vegetation/vegetation_writer.h"
#include "visual/k3d_graphic_instances.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace {

class VegRecord : public scenetest::RecordTest {
 protected:
  static long Read(VEG& veg, u16 version, std::vector<uint8_t>& bytes) {
    return ReadRecord(veg, version, bytes, 0x0C003300);
  }
  // A version 15 chunk with two units and two generators. The owner is the rank of the visual
  // modifier that supports the vegetation.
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
  // Version 14 accepts the record without consuming any of the bytes offered: 0 is a success,
  // while a refusal gives -1.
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

TEST_F(VegRecord, ShownByItsRenderBitInAWorldOrARenderedObject) {
  // The object needs a matrix and a sector before the vegetation can be registered at the end of
  // the test.
  OBJ owner;
  owner.b_Create(0, nullptr);
  owner.AllocMatrix(nullptr);
  owner.mau16_Sectors[0] = 1;
  owner.mu8_SectorCount = 1;
  owner.mu32_Status &= ~OBJ_kStatusRendered;
  VEG veg;
  veg.mpo_Owner = &owner;
  // The render bit is required in every case. Vegetation owned by an object also needs that object
  // rendered, while the world-owned bit lifts this second condition but not the first.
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
  // The last row of the table left the owner rendered, so from here the render bit alone decides
  // whether the instance is registered.
  veg.UpdateRenderState(0);
  EXPECT_NE(veg.mo_Veg.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
  veg.mu32_Control = 0;
  veg.UpdateRenderState(0);
  EXPECT_EQ(veg.mo_Veg.mo_Instance.mu32_Flags & K3D_kInstFlag_Registered, 0u);
}

TEST_F(VegRecord, TheSupportLastsFromAfterLoadingToReinit) {
  std::unique_ptr<OBJ> owner(new OBJ);
  owner->b_Create(0, nullptr);
  // The temporary VIS serves only to create the real instance, which the test later destroys
  // itself.
  VIS* vis = static_cast<VIS*>(VIS().po_GetNewInstance(owner.get(), nullptr));
  ASSERT_EQ(owner->b_AddModifier(vis), 1u);
  std::vector<uint8_t> chunk = Chunk(0);
  VEG veg;
  veg.mpo_Owner = owner.get();
  ASSERT_GT(Read(veg, 15, chunk), 0);
  // The chunk's owner is 0 and vis is the object's only visual modifier, so rank 0 finds its
  // instance.
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, vis->po_GetVisualInstance());
  veg.Reinit();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, nullptr);
  // Reinit drops only the pointer and keeps the rank, so a second AfterLoading finds the same
  // support again.
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, vis->po_GetVisualInstance());
  // A rank naming no visual modifier leaves no support.
  veg.mo_Veg.mi32_Owner = 3;
  // Reinit first clears the support found above; otherwise a null result would not show that the
  // lookup of rank 3 failed.
  veg.Reinit();
  veg.AfterLoading();
  EXPECT_EQ(veg.mo_Veg.mpo_SupportInstance, nullptr);
  // vis leaves the owner's list before it is destroyed, so the list holds no dangling pointer when
  // the owner is deleted.
  owner->ModifierListRemove(vis);
  vis->Destroy(1, 0);
}

}  // namespace
