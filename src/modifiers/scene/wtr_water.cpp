// The water modifier: its ocean, its instance and its record.

#include "modifiers/scene/wtr_water.h"

#include <iterator>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_infinite.h"
#include "modifiers/scene/scn_instance.h"
#include "modifiers/scene/scn_record_load.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "visual/k3d_material.h"
#include "visual/k3d_ocean.h"
#include "visual/k3d_scene.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

WTR::WTR() {
  SetType(kEngineType);
  mu32_Control = MDF_kControlRenderInit | MDF_kControlRender;
}

WTR::~WTR() { DropOcean(); }

// The instance is taken out of the sectors and loses its pointers first, because it refers to the
// ocean, the volume and the material deleted after it. Everything ends up null, so running it from
// Destroy and again from the destructor does no harm.
void WTR::DropOcean() {
  K3D_Scene::RegisterInstanceVisibility(&mo_Instance, nullptr, 0);
  mo_Instance.mpo_Visual = mo_Instance.mpo_CurrentVisual = nullptr;
  mo_Instance.mpo_Material = nullptr;
  mo_Instance.SetBV(nullptr);
  // The volume is reached through the ocean, so its reference must be given back before the ocean
  // is deleted.
  if (mpo_Ocean != nullptr && mpo_Ocean->mpo_BoundingVolume != nullptr) mpo_Ocean->mpo_BoundingVolume->Release();
  delete mpo_Ocean;
  mpo_Ocean = nullptr;
  if (mpo_Material != nullptr) mpo_Material->Destroy();
  mpo_Material = nullptr;
}

void WTR::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  DropOcean();
  MDF::Destroy(1, 0);
  if (free != 0) delete this;
}

void WTR::Reinit() {
  MDF::Reinit();
  if (mpo_Ocean != nullptr) mpo_Ocean->ReInit();
}

void WTR::SetUp() {
  // SetUp runs when an instance is made and again after loading. This block runs for the first
  // alone, so the second does not put FirstInit's defaults over the settings read from the record.
  if (mpo_Ocean == nullptr) {
    mpo_Ocean = new K3D_Ocean;
    // The ocean's volume: this modifier holds its reference for the ocean.
    mpo_Ocean->mpo_BoundingVolume = new BV_Infinite;
    mo_Instance.SetBV(mpo_Ocean->mpo_BoundingVolume);
    mo_Instance.mu32_DrawMask = kInstanceWord;
    mo_Instance.mu32_InternalDrawMask = kInstanceWord;
    mpo_Material = new K3D_material;
    mo_Instance.mpo_Material = mpo_Material;
    mpo_Ocean->FirstInit();
  }
  mo_Instance.mpo_Visual = mo_Instance.mpo_CurrentVisual = mpo_Ocean;
  mo_Instance.mu32_RenderMask = mpo_Ocean->GetRenderMask(&mo_Instance, mpo_Material);
  // On the first call the texture slots of a new modifier are still null; the call from
  // AfterLoading passes the loaded ones. A slot whose key was 0 stays null.
  mpo_Ocean->SetTextureFoam(mapo_Textures[kFoam]);
  mpo_Ocean->SetTextureWaterNormals(mapo_Textures[kWaterNormals]);
  mpo_Ocean->SetTextureFlotte(mapo_Textures[kDebris]);
  mpo_Ocean->SetTextureMud(mapo_Textures[kMud]);
  mpo_Ocean->SetTextureCubeMap(mapo_Textures[kCubeMap]);
}

bool WTR::b_Shown() const { return SCN_b_InstanceShown(this); }

void WTR::UpdateDisplayMatrix() { SCN_PlaceInstance(this, &mo_Instance); }

void WTR::UpdateRenderState(u8) {
  UpdateDisplayMatrix();
  SCN_LinkInstance(this, &mo_Instance);
}

BV_BoundingVolume* WTR::po_UpdateBVChange(BV_BoundingVolume* volume) {
  mo_Instance.UpdateBVChange(volume);
  return mo_Instance.GetBV();
}

MDF* WTR::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  // The cast is unchecked, so a reused modifier must be a WTR. SetUp has to run here because
  // pc_LoadRecord uses the ocean without testing for it.
  auto* water = static_cast<WTR*>(reuse != nullptr ? reuse : new WTR);
  water->mpo_Owner = owner;
  water->SetUp();
  return water;
}

MDF* WTR::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  MDF* copy = po_GetNewInstance(owner, reuse);
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 WTR::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadWTR, sys::ToU32(owner), 0);
  return 1;
}

void* WTR::p_Callback_LoadWTR(LOA_tt_Ref* ref) {
  // The temporary is there only to call the factory method and dies without an ocean of its own.
  // The parameter is the owner's address, as Load put it into the reference.
  return SCN_p_LoadRecord(ref, static_cast<WTR*>(WTR().po_GetNewInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr)));
}

// Values go straight into the ocean as they are read, so a record refused halfway leaves some of
// its settings changed. The null result tells the caller not to use it.
char* WTR::pc_LoadRecord(char* c, u32 key) {
  const auto f = [&c] { return LOA_f32_Read(&c, LOA_kModeAlways); };
  const auto cut = [&](const char* field) {
    if (!LOA_b_ReadFailed()) return false;
    CFG_Report("[WTR]ERR0001: water $k%x is cut short at %s\n", key, field);
    return true;
  };
  K3D_Ocean* ocean = mpo_Ocean;
  OCN_Export_Struct* exp = ocean->pt_GetExport();
  // Read even when there is no export record to store it in, because the cursor has to move past
  // it.
  const f32 level = f();
  if (exp != nullptr) exp->f_WaterLevel = level;
  ocean->f_HeightScale = f();
  ocean->f_DisplacementScale = f();
  ocean->f_TileFactor = f();
  ocean->f_TimeScale = f();
  ocean->f_OctaveScale = f();
  ocean->f_OctaveAmp = f();
  // A version 9 record goes directly from the octave amplitude to the foam gain, and these two
  // constants keep the values they had.
  if (mu16_Version >= kPairVersion) {
    ocean->ast_ConstantsA[13].x = f();
    ocean->ast_ConstantsA[13].y = f();
  }
  ocean->f_FoamGain = f();
  ocean->st_FoamDir.x = f();
  ocean->st_FoamDir.y = f();
  if (cut("its wave settings")) return nullptr;
  const u32 simExponent = LOA_u32_Read(&c, LOA_kModeAlways);
  const u32 gridExponent = LOA_u32_Read(&c, LOA_kModeAlways);
  if (cut("its size exponents")) return nullptr;
  // Tested before the shifts below, since shifting a 32-bit value by 32 or more is undefined. The
  // limits allow a simulation of 2^9 = 512 and a grid of 256 x 256 = 65536 vertices, the most that
  // 16-bit indices can tell apart.
  if (simExponent > kMaxSimExponent || gridExponent > kMaxGridExponent) {
    CFG_Report("[WTR]ERR0002: water $k%x: size exponents %u and %u (at most %u and %u)\n", key, simExponent,
               gridExponent, kMaxSimExponent, kMaxGridExponent);
    return nullptr;
  }
  // The export record takes the exponent itself, whereas mu32_GridSize below holds the power: an
  // exponent of 7 is stored as 7 here and as 128 there.
  if (exp != nullptr) exp->u32_N = exp->u32_M = simExponent;
  ocean->u32_GridExponent = gridExponent;
  ocean->u32_GridRes = 1u << gridExponent;
  for (u32 i = 0; i < 8; ++i) {
    MTH_tt_Vector4& v = ocean->ast_ConstantsB[i];
    v.x = f();
    v.y = f();
    v.z = f();
    v.w = f();
  }
  ocean->f_FarFactor = f();
  u32 keys[kTextureCount];
  for (u32& k : keys) k = LOA_u32_Read(&c, LOA_kModeAlways);
  // All keys are read and checked before the first reference is made, so a record that ends early
  // requests no textures.
  if (cut("its colours or texture keys")) return nullptr;
  mu32_GridSize = 1u << simExponent;
  for (u32 i = 0; i < kTextureCount; ++i)
    if (keys[i] != 0) LOA_MakeFileRef(keys[i], &mapo_Textures[i], K3D_texture::p_Callback_LoadTexture, 0, 0);
  // The export settings are handed back before ReInit, so that the simulation is rebuilt from the
  // loaded values and not from the defaults.
  if (exp != nullptr) ocean->SetExportParams(exp);
  ocean->ReInit();
  return c;
}

i32 WTR_Unused_C(WTR*, i32) { return -1; }

namespace {
// clang-format off
const SCR_tt_NodeRow kWaterRows[] = {
    SCR_NATIVE(0x01, WTR::kEngineType, Mdf, WTR_Unused_C, I32, I32),
};
// clang-format on
}  // namespace

void WTR::RegisterScript() { SCR_RegisterRows(kWaterRows, static_cast<u32>(std::size(kWaterRows))); }
