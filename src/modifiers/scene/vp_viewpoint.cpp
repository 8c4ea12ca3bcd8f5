// The viewpoint modifier: its record, its render target and requests, its
// list of objects and its conversions.

#include "modifiers/scene/vp_viewpoint.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "engine/core/vid_engine.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "modifiers/scene/scn_record_load.h"
#include "platform/sys/address32.h"
#include "script/scr_adapter.h"
#include "visual/k3d_display.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kVpListModeColour = 2;
constexpr u32 kVpListModeHide = 3;

// The list is live in these two modes alone: RenderVP hands it to the renderer, and i32_ListInsert
// and ListRemove refuse to work in any other mode.
bool VP_b_Listed(u32 mode) { return mode == kVpListModeColour || mode == kVpListModeHide; }

}  // namespace

VP::VP() {
  SetType(kEngineType);
  SetDefaults();
}

VP::~VP() { ReleaseTarget(); }

// The whole description is cleared first, so the writes after it are the values that stay. The
// object arrays, the texture and the render target are left as they are.
void VP::SetDefaults() {
  mt_ViewPoint = K3D_tt_ViewPoint{};
  mu32_RenderTargetTag = 1;
  mt_ViewPoint.u32_TargetWidth = mt_ViewPoint.u32_TargetHeight = 128;
  mt_ViewPoint.f32_FieldOfVision = 1.2f;
  mu32_ListValue = 0xFFFFFFFF;
}

// Safe to repeat, since the pointer is null after the first call. When the display or its pool is
// already gone there is nobody to give the target back to, and the pointer is just forgotten.
void VP::ReleaseTarget() {
  if (mpo_RenderTarget == nullptr) return;
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->mpo_RenderTargets != nullptr)
    K3D_gpo_Display->mpo_RenderTargets->ReleaseRenderTarget(&mpo_RenderTarget);
  mpo_RenderTarget = nullptr;
}

void VP::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  MDF::Destroy(1, 0);
  // The texture is unlinked before ReleaseTarget runs, so that it does not go on showing a target
  // the pool may hand to someone else.
  if (mpo_Texture != nullptr) {
    mpo_Texture->LinkToRenderTarget(nullptr);
    if (K3D_gpo_Display != nullptr) K3D_gpo_Display->o_GetTextureList().DelTex(mpo_Texture);
    mpo_Texture = nullptr;
  }
  ReleaseTarget();
  mt_ViewPoint.po_Target = nullptr;
  ResizeList(0);
  // With free at 0 the emptied object stays in memory; its destructor later finds no render target
  // and releases nothing twice.
  if (free != 0) delete this;
}

MDF* VP::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  MDF* vp = reuse != nullptr ? reuse : new VP;
  vp->mpo_Owner = owner;
  return vp;
}

MDF* VP::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<VP*>(po_GetNewInstance(owner, reuse));
  copy->mt_ViewPoint = mt_ViewPoint;
  // The struct copy also brought over the addresses of this modifier's arrays. They are cleared so
  // the copy does not point into vectors it doesn't own; its own RenderVP fills them in when a
  // list mode is on.
  copy->mt_ViewPoint.ppo_Objects = nullptr;
  copy->mt_ViewPoint.pu32_SavedControls = nullptr;
  copy->mu32_RenderTargetTag = mu32_RenderTargetTag;
  copy->mpo_Texture = mpo_Texture;
  if (mpo_Texture != nullptr) LOA_AddRefToAddress(mpo_Texture, 1);
  copy->mu32_ListValue = mu32_ListValue;
  copy->mu32_NbObjects = mu32_NbObjects;
  copy->mpp_Objects = mpp_Objects;
  copy->mpu32_ObjectData = mpu32_ObjectData;
  MDF::Duplicate(owner, copy, mode);
  return copy;
}

u32 VP::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadVP, sys::ToU32(owner), 0);
  return 1;
}

void* VP::p_Callback_LoadVP(LOA_tt_Ref* ref) { return SCN_p_LoadRecord(ref, new VP); }

// Reads are not tested one by one. A group of fields is read through the moving cursor, then cut
// asks the loader whether any read failed and names the group in the report. Each refusal returns
// null.
char* VP::pc_LoadRecord(char* c, u32 key) {
  const auto u = [&c] { return LOA_u32_Read(&c, LOA_kModeAlways); };
  const auto cut = [&](const char* field) {
    if (!LOA_b_ReadFailed()) return false;
    CFG_Report("[VP]ERR0001: viewpoint $k%x is cut short at %s\n", key, field);
    return true;
  };
  K3D_tt_ViewPoint& v = mt_ViewPoint;
  // A load starts from zeros, not from the constructor's defaults: 128 x 128, focal 1.2 and tag 1
  // are gone unless the record gives them. A version above 8 therefore keeps an empty description,
  // yet its slot list is still read below.
  v = K3D_tt_ViewPoint{};
  mu32_RenderTargetTag = 0;
  const u32 version = mu16_Version != 0 ? mu16_Version : u();
  u32 textureKey = 0;
  if (version <= kNewestVersion) {
    if (version < 7) {
      v.u32_TargetWidth = u();
      v.u32_TargetHeight = u();
    }
    if (version >= 4 && version <= 6) LOA_SkipBytes(8, &c, LOA_kModeAlways);
    v.f32_FieldOfVision = LOA_f32_Read(&c, LOA_kModeAlways);
    mu32_RenderTargetTag = u();
    v.u32_Flags = u();
    textureKey = u();
    if (version == 1 || version == 5) LOA_SkipBytes(4, &c, LOA_kModeAlways);
    v.u32_Kind = u();
    if (version >= 3) v.u32_ObjectMode = u();
    for (u32& p : v.au32_Params1) p = u();
    if (version >= 7) LOA_SkipBytes(4, &c, LOA_kModeNotIn23);
  }
  // Tested before the texture key is used, so a record that ends early does not request a texture
  // from a key that was not really read.
  if (cut("its description")) return nullptr;
  if (textureKey != 0) LOA_MakeFileRef(textureKey, &mpo_Texture, K3D_texture::p_Callback_LoadTexture, 0, 0);
  const u32 slots = u();
  if (cut("its slot count")) return nullptr;
  // The keys take 4 bytes each and the list value 4 more, so 3 slots need 16 bytes. The sum is
  // made in 64 bits because 0x40000000 slots times 4 would wrap to 0 in 32 bits and pass. It
  // stands before ResizeList so that an absurd count allocates nothing.
  if (static_cast<u64>(slots) * 4 + 4 > SCN_u32_BytesLeft(c)) {
    CFG_Report("[VP]ERR0002: viewpoint $k%x: slot count %u does not fit in what is left\n", key, slots);
    return nullptr;
  }
  // The object slots start out null and the keys are kept beside them at the same indices, until
  // AfterLoading can turn them into objects.
  ResizeList(slots);
  mau32_ObjectKeys.resize(slots);
  for (u32& k : mau32_ObjectKeys) k = u();
  mu32_ListValue = u();
  if (cut("its object keys or list value")) return nullptr;
  return c;
}

void VP::AfterLoading() {
  if (mpo_Texture != nullptr && K3D_gpo_Display != nullptr) K3D_gpo_Display->o_GetTextureList().AddTex(mpo_Texture);
  // Both sizes bound the loop, because the list can have been resized since the keys were read.
  // Each object keeps the slot its key had, and a key without an object leaves that slot empty.
  for (size_t i = 0; i < mau32_ObjectKeys.size() && i < mpp_Objects.size(); ++i) {
    // An unknown key resolves to 0.
    u32 word = ViD_gpo_Engine != nullptr ? mau32_ObjectKeys[i] : 0u;
    // The word goes in as a key and comes back as the object's 32-bit address, which Ptr32 then
    // turns into a pointer.
    if (word != 0) ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &word, 0);
    sys::Ptr32<OBJ> o;
    o.SetRaw(word);
    mpp_Objects[i] = o.get();
  }
  // With the keys gone, a second call resolves nothing and cannot overwrite slots filled in the
  // meantime.
  mau32_ObjectKeys.clear();
}

// The one place that changes the list's length, which keeps both arrays and mu32_NbObjects equal.
// Entries below the new size survive and added slots are empty. A resize can move the storage,
// which is why RenderVP takes the array addresses afresh on each call.
void VP::ResizeList(u32 slots) {
  mpp_Objects.resize(slots, nullptr);
  mpu32_ObjectData.resize(slots, 0);
  // Resizing to 0 alone would keep the capacity; shrinking asks for the memory back.
  if (slots == 0) {
    mpp_Objects.shrink_to_fit();
    mpu32_ObjectData.shrink_to_fit();
  }
  mu32_NbObjects = slots;
}

// On false the output is not written, so callers must stop. Scale is taken out because View3Dto2D
// inverts the matrix with a method meant for orthonormal axes.
bool VP::b_Matrix(MTH_tt_Matrix44* out) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || owner->mpst_GlobalMatrix == nullptr) return false;
  MTH_Matrix44CopyNoScale(out, owner->pt_GetMatrix(0, 1));
  return true;
}

void VP::Request(u32 frame) {
  OBJ* owner = po_GetOwnerObject();
  if (owner == nullptr || owner->mpst_GlobalMatrix == nullptr || ViD_gpo_Engine == nullptr) return;
  mt_ViewPoint.u32_RenderEnable = 1;
  mt_ViewPoint.p_Owner = this;
  ViD_gpo_Engine->AddViewpoint(&mt_ViewPoint, owner->pt_GetMatrix(0, 1));
  // Noted only after the engine was asked. A call that returned early above leaves the old number,
  // so a later call in the same frame can still make the request.
  mu32_LastFrame = frame;
}

// 1. In list modes 2 and 3 the list goes with the description. 2. Kind 5:
// a cross-fade of the screen's size, once per frame and only the first of
// the frame, never with a fade factor of 0. 3. Other kinds need a viewpoint
// texture; kinds 0 and 4 take its size, 3 a cube of its width, others stop
// with the texture unlinked. 4. A target that no longer fits goes back to
// the pool and a new one is asked for. 5. The texture shows the target. 6.
// One request per displayed frame, except mirrors (kind 4).
void VP::RenderVP() {
  K3D_S* display = K3D_gpo_Display;
  if (display == nullptr || ViD_gpo_Engine == nullptr) return;
  K3D_tt_ViewPoint& v = mt_ViewPoint;
  const u32 frame = display->u32_GetFrameCounter();
  if (VP_b_Listed(v.u32_ObjectMode)) {
    v.ppo_Objects = mpp_Objects.empty() ? nullptr : mpp_Objects.data();
    v.pu32_SavedControls = mpu32_ObjectData.empty() ? nullptr : mpu32_ObjectData.data();
    v.u32_ObjectCount = mu32_NbObjects;
    v.au32_DrawWords[1] = mu32_ListValue;
  }
  if (v.u32_Kind == K3D_kViewPointAlways) {
    if (v.f32_CrossFade == 0.0f || ViD_gpo_Engine->mu32_ViewpointKind5Count != 0 || frame == mu32_LastFrame) return;
    // The size is taken from the screen at each request, so a change of resolution is followed.
    v.u32_TargetWidth = display->u32_GetScreenWidth();
    v.u32_TargetHeight = display->u32_GetScreenHeight();
    Request(frame);
    return;
  }
  K3D_texture* texture = mpo_Texture;
  // This test comes after the kind 5 branch, so the suspended flag does not stop a cross-fade.
  if ((v.u32_Flags & kFlagSuspended) != 0 || texture == nullptr) return;
  if ((texture->mu32_Flags & K3D_kTexFlag_NeverReleased) == 0 || texture->mu32_ProKind != K3D_kTexProViewPoint) return;
  // Unlinked on every call, before any of the returns below. Whichever of them is taken, the
  // texture does not keep a target that is about to be released or was not obtained.
  texture->LinkToRenderTarget(nullptr);
  u32 width = texture->mu16_Width, height = texture->mu16_Height, flags = kTargetFlags;
  if (v.u32_Kind == K3D_kViewPointCubeMap) {
    height = width;
    flags = kCubeTargetFlags;
  } else if (v.u32_Kind != 0 && v.u32_Kind != K3D_kViewPointMirror) {
    return;
  }
  K3D_texture* target = mpo_RenderTarget;
  // Size alone is not enough: after a change from a plain to a cube picture of the same size, the
  // old target has 0x800 where 0x200800 is wanted, and it is replaced.
  if (target != nullptr && (target->mu8_Format != 0 || target->mu16_Width != width || target->mu16_Height != height ||
                            (target->mu32_Flags & kTargetMatch) != flags))
    ReleaseTarget();
  if (mpo_RenderTarget == nullptr) {
    if (display->mpo_RenderTargets == nullptr) return;
    mpo_RenderTarget = display->mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_Viewpoint, mu32_RenderTargetTag, width,
                                                                      height, 0, flags, &mpo_RenderTarget);
    // Without a target there is no request this time and the texture stays unlinked. The pointer
    // is still null, so the next call asks the pool again.
    if (mpo_RenderTarget == nullptr) return;
  }
  texture->LinkToRenderTarget(mpo_RenderTarget);
  v.po_Target = texture;
  // The size is written back because f32_Aspect works from it, and records of version 7 and 8
  // bring none of their own.
  v.u32_TargetWidth = width;
  v.u32_TargetHeight = height;
  // The frame test has to follow the linking: each call unlinks the texture above, so a second
  // call in one frame must link it again even though it requests nothing.
  if (v.u32_Kind != K3D_kViewPointMirror && frame == mu32_LastFrame) return;
  Request(frame);
}

i32 VP::i32_ListInsert(OBJ* object) {
  if (!VP_b_Listed(mt_ViewPoint.u32_ObjectMode)) return -1;
  // The whole list is searched for the object before an empty slot is taken, which keeps it from
  // being entered twice. With slots (empty, A), inserting A answers 1, not 0.
  for (u32 i = 0; i < mu32_NbObjects; ++i)
    if (mpp_Objects[i] == object) return static_cast<i32>(i);
  for (u32 i = 0; i < mu32_NbObjects; ++i)
    if (mpp_Objects[i] == nullptr) {
      mpp_Objects[i] = object;
      return static_cast<i32>(i);
    }
  return -1;
}

void VP::ListRemove(OBJ* object) {
  if (!VP_b_Listed(mt_ViewPoint.u32_ObjectMode)) return;
  // The slot is emptied, not erased, so the indices handed out by i32_ListInsert for other objects
  // stay valid. Repeated entries, which a record can contain, all go at once.
  std::replace(mpp_Objects.begin(), mpp_Objects.end(), object, static_cast<OBJ*>(nullptr));
}

u32 VP::b_SetMode(i32 mode, i32 slots) {
  if (mode != 0 && mode != static_cast<i32>(kVpListModeColour) && mode != static_cast<i32>(kVpListModeHide)) return 0;
  mt_ViewPoint.u32_ObjectMode = static_cast<u32>(mode);
  // A request for 250 slots gives 100, and 0 or a negative count empties the list while the mode
  // still changes. Going from mode 2 to 3 with the same count keeps the objects. The cap applies
  // to this call, not to loaded records.
  if (mode != 0 && slots > 0)
    ResizeList(std::min(static_cast<u32>(slots), kMaxScriptSlots));
  else
    ResizeList(0);
  return 1;
}

// The quotient of the viewpoint's sides (unsigned, so 640 x 480 gives 1):
// width / height on x when the display corrects x, else height / width on
// the depth axis; 0, no correction, without a size or when the larger side
// is the divisor.
f32 VP::f32_Aspect(bool* onX) const {
  const u32 w = mt_ViewPoint.u32_TargetWidth, h = mt_ViewPoint.u32_TargetHeight;
  *onX = K3D_gpo_Display != nullptr && K3D_gpo_Display->mb_VerticalCentering != 0;
  // For 512 x 256 the result is 2 on x, or 256 / 512 = 0 on the depth axis, which callers take as
  // no correction.
  if (w == 0 || h == 0) return 0.0f;
  return static_cast<f32>(*onX ? w / h : h / w);
}

void VP::View2Dto3D(const MTH_tt_Vector3* in, MTH_tt_Vector3* out) {
  MTH_tt_Matrix44 m;
  if (!b_Matrix(&m)) return;
  // Half the field of vision, in radians, gives the picture's half extent at depth 1, and the
  // minus sign flips both screen axes. With 1.2, t is about -0.684, so the input (1, 0, 10) on a
  // square picture becomes (-6.84, 10, 0) in the viewpoint's space, where y is the viewing
  // direction.
  const f32 t = -std::tan(mt_ViewPoint.f32_FieldOfVision * 0.5f);
  f32 x = in->x * t, z = in->y * t;
  bool onX = false;
  const f32 q = f32_Aspect(&onX);
  if (q != 0.0f) (onX ? x : z) *= q;
  const MTH_tt_Vector3 local{x * in->z, in->z, z * in->z};
  MTH_Matrix44Vertex3Transform(out, &m, &local);
}

void VP::View3Dto2D(const MTH_tt_Vector3* in, MTH_tt_Vector3* out) {
  MTH_tt_Matrix44 m, inverse;
  if (!b_Matrix(&m)) return;
  MTH_Matrix44InvertOrtho(&inverse, &m);
  MTH_tt_Vector3 local;
  MTH_Matrix44Vertex3Transform(&local, &inverse, in);
  // A point level with the viewpoint is treated like one behind it, which also keeps the division
  // below from dividing by 0. Only x and y are written here; z keeps what the caller had in it.
  if (local.y <= 0.0f) {
    out->x = out->y = kBehind;
    return;
  }
  // The steps of View2Dto3D in reverse, with the same quotient and tangent: (-6.84, 10, 0) gives
  // -0.684 / -0.684 = 1 on x. The depth is not returned, so a caller who wants to convert back
  // must keep it.
  f32 x = local.x / local.y, z = local.z / local.y;
  bool onX = false;
  const f32 q = f32_Aspect(&onX);
  if (q != 0.0f) (onX ? x : z) /= q;
  const f32 t = -std::tan(mt_ViewPoint.f32_FieldOfVision * 0.5f);
  *out = MTH_tt_Vector3{x / t, z / t, 1.0f};
}

f32 VP_FocalGet_C(VP* vp) { return vp->mt_ViewPoint.f32_FieldOfVision; }
// The value is an angle in radians and is stored unchecked; 1.2 is about 69 degrees. The
// conversions use it from their next call.
void VP_FocalSet_C(VP* vp, f32 focal) { vp->mt_ViewPoint.f32_FieldOfVision = focal; }
i32 VP_ListObjectInsert_C(VP* vp, OBJ* object) { return vp->i32_ListInsert(object); }
void VP_ListObjectRemove_C(VP* vp, OBJ* object) { vp->ListRemove(object); }
i32 VP_ModeSet_C(VP* vp, i32 mode, i32 slots) { return static_cast<i32>(vp->b_SetMode(mode, slots)); }
void VP_FlagsSet_C(VP* vp, i32 set, i32 clear) {
  u32& flags = vp->mt_ViewPoint.u32_Flags;
  // Both masks are cut down to the script bit, so a set of 0x20001 changes 0x20000 and leaves the
  // suspended bit alone. Clearing comes first, so a bit given in both ends up set.
  flags = (flags & ~(static_cast<u32>(clear) & VP::kFlagScript)) | (static_cast<u32>(set) & VP::kFlagScript);
}
// In kind 5 a factor of 0 stops the requests. RenderVP does not look at it for other kinds.
void VP_FadeFactorSet_C(VP* vp, f32 factor) { vp->mt_ViewPoint.f32_CrossFade = factor; }
f32 VP_FadeFactorGet_C(VP* vp) { return vp->mt_ViewPoint.f32_CrossFade; }
void VP_View2Dto3D_C(VP* vp, MTH_tt_Vector3* in, MTH_tt_Vector3* out) { vp->View2Dto3D(in, out); }
void VP_View3Dto2D_C(VP* vp, MTH_tt_Vector3* in, MTH_tt_Vector3* out) { vp->View3Dto2D(in, out); }

namespace {
// clang-format off
const SCR_tt_NodeRow kViewpointRows[] = {
    SCR_NATIVE(100, VP::kEngineType, Mdf, VP_FocalGet_C,          F32),
    SCR_NATIVE(101, VP::kEngineType, Mdf, VP_FocalSet_C,          None, F32),
    SCR_NATIVE(102, VP::kEngineType, Mdf, VP_ListObjectInsert_C,  I32,  Ref<OBJ>),
    SCR_NATIVE(103, VP::kEngineType, Mdf, VP_ListObjectRemove_C,  None, Ref<OBJ>),
    SCR_NATIVE(104, VP::kEngineType, Mdf, VP_ModeSet_C,           I32,  I32, I32),
    SCR_NATIVE(105, VP::kEngineType, Mdf, VP_FlagsSet_C,          None, I32, I32),
    SCR_NATIVE(106, VP::kEngineType, Mdf, VP_FadeFactorSet_C,     None, F32),
    SCR_NATIVE(107, VP::kEngineType, Mdf, VP_FadeFactorGet_C,     F32),
    SCR_NATIVE(108, VP::kEngineType, Mdf, VP_View2Dto3D_C,        Vec,  Vec),
    SCR_NATIVE(109, VP::kEngineType, Mdf, VP_View3Dto2D_C,        Vec,  Vec),
};
// clang-format on
}  // namespace

void VP::RegisterScript() { SCR_RegisterRows(kViewpointRows, static_cast<u32>(std::size(kViewpointRows))); }
