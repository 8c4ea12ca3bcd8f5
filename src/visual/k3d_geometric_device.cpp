// How a mesh is drawn: the drawing state it publishes, its static and
// dynamic geometry, colour streams, per-instance streams, element draws
// and batching, the release of data it no longer needs, and the index-buffer
// set sorted back to front at every draw.

#include <algorithm>
#include <cstring>

#include "math/math_transforms.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/gom_registry.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_renderer.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Vertex-format bits of the drawing code.
constexpr u32 kDynamicBits = 0x2ff00000;
// UpdateVertexFormat gives the mesh's own format only these low 12 bits. The kDynamicBits all lie
// above them, so they reach a format only through the extra components Render adds or through a
// skin's own format.
constexpr u32 kLowFormatBits = 0xFFF;
constexpr u32 kBaseComponents = 0x801;
// Display draw-infos bits a mesh draw clears and sets.
constexpr u32 kInfosDrawClear = 0xF3F9F7E3;
// This bit and the three that follow are all zero in kInfosDrawClear, so ANDing with that mask
// resets them. InitRLI tests this one to run its work no more than once between two clears.
constexpr u32 kInfosRLIDone = 0x20000;
constexpr u32 kInfosRLIWithSets = 0x40000;
constexpr u32 kInfosCompactNormals = 0x4000000;
constexpr u32 kInfosSkinNormals = 0x8000000;
// The colour-set stream bits a skin's format keeps from the drawn format.
constexpr u32 kColourSetBits = 0x3000;
// Geometry-modifier kinds the cleaning looks for.
constexpr u32 kGomSinus = 0;
constexpr u32 kGomSkin = 2;
constexpr u32 kGomNormals = 4;
constexpr u32 kGomGizmo = 9;
// Frames without a draw after which device data is released.
constexpr u32 kCleanAge = 300;
constexpr u32 kNeverDrawn = 0xFFFFFFFF;
// Covers the low 30 bits of mu32_KindFrame; the top two bits are left out of frame comparisons and
// are preserved when the frame is overwritten.
constexpr u32 kFrameBits = 0x3FFFFFFF;
// Render-mask bits of sorted (blended) elements.
constexpr u32 kSortedElements = 0x1208;
// Top byte 255 and the other three zero. It stands in wherever a point or light point has no entry
// in a colour array, so short arrays never cause a read past their end.
constexpr u32 kNoColour = 0xFF000000;

// Can be null, so callers test the result before they use it.
K3D_VertexBufferManager_Base* Manager() { return K3D_gpo_VBManager; }

// Device vertices of a set: the vertex count of its first index buffer.
u32 u32_DeviceVertices(const K3D_IndexBufferSet* set) {
  if (set == nullptr || set->u32_GetIndexBufferCount() == 0 || set->pGetIndexBuffer(0) == nullptr) return 0;
  return set->pGetIndexBuffer(0)->mu32_VertexCount;
}

// The source-table entry of a device vertex (the vertex itself without a
// table).
u32 u32_Source(const std::vector<u16>& table, u32 vertex) { return vertex < table.size() ? table[vertex] : vertex; }

// A per-instance storage record is current when its user stamp is the
// display's level word and its frame is the manager's CPU frame.
bool b_StreamCurrent(const K3D_VertexBuffer* vb, u32 level) {
  // Both tests matter. The stamp stops a stream filled for one level of detail from being reused
  // at another within the same frame, and the frame test forces a refill once the CPU frame moves
  // on. A null buffer counts as not current, which is how a stream gets built the first time.
  const K3D_VertexBufferManager_Base* manager = Manager();
  return vb != nullptr && manager != nullptr && vb->mu32_UserStamp == level &&
         (vb->mu32_KindFrame & kFrameBits) == (manager->u32_GetCPUFrame() & K3D_kVB_FrameMask);
}

// Streams in binding order, since Bind passes the array on as it stands. Add ignores anything
// beyond K3D_kVertexFormatStreams, so the array cannot overflow but a surplus stream is dropped
// silently.
struct StreamList {
  K3D_VertexBuffer* apo[K3D_kVertexFormatStreams] = {};
  u32 count = 0;
  void Add(K3D_VertexBuffer* vb) {
    if (count < K3D_kVertexFormatStreams) apo[count++] = vb;
  }
};

}  // namespace

// ---- Vertex format

u32 K3D_geometric::UpdateVertexFormat() {
  // Builds the component word from what the mesh holds now: the two base bits, one bit per
  // non-empty UV or normal array, and whatever each modifier asks for. Call it again after an
  // array or a modifier changes, because Render calls it only while the mesh has no format.
  u32 components = kBaseComponents;
  if (!mo_UVs.empty()) components |= K3D_kVF_UV0;
  if (!mo_SecondUVs.empty()) components |= K3D_kVF_UV1;
  if (!mo_Normals.empty()) components |= K3D_kVF_Normal;
  for (GOM* m = mpo_FirstGOM; m != nullptr; m = m->mpo_Next) {
    // The owner is set before the modifier is asked for its components, so a modifier that looks
    // at its mesh finds this one.
    m->mpo_Owner = this;
    components |= m->GetVertexComponents();
  }
  // The full word is stored and returned, while the format below is compared and set with the low
  // 12 bits alone. A format that Render has widened with higher bits therefore differs here and is
  // set back to the plain one.
  mu32_VertexComponents = components;
  K3D_S* display = K3D_gpo_Display;
  if (display != nullptr && display->mpo_VertexFormats != nullptr &&
      (mpo_VertexFormat == nullptr || mpo_VertexFormat->mu32_Flags != (components & kLowFormatBits)))
    display->mpo_VertexFormats->SetVertexFormat(&mpo_VertexFormat, components & kLowFormatBits);
  // A mesh counts as static only if no dynamic component is present and its triangles are not
  // sorted at draw time.
  mu32_Static = (components & kDynamicBits) != 0 || (mu32_MeshFlags & kFlagTranspSorting) != 0 ? 0u : 1u;
  return components;
}

// ---- Render

void K3D_geometric::Render(K3D_VisualInstance* instance) {
  // Draws one instance in a fixed order: publish the current state on the display, settle the
  // vertex format, bind geometry, let the pass draw, then undo the modifiers. Later steps read
  // their inputs from the display rather than from arguments, so the assignments have to come
  // before the calls that use them.
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr || instance == nullptr) return;
  // CleanIfOld measures the mesh's age from this frame number, so it is updated even if nothing
  // ends up being bound.
  mu32_LastRenderFrame = d->u32_GetFrameCounter();
  d->mpo_CurrentVisualInstance = instance;
  d->mu32_CurrentLevel = instance->mu8_LODLevel;
  d->SetDrawCurrentMaterial(instance->mpo_Material);
  d->mpo_CurrentGeometric = this;
  d->mpt_CurrentMatrix = &instance->mst_Matrix;
  d->SetDrawCurrentMatrix(&instance->mst_Matrix);
  d->SetDrawCurrentMask(instance->mu32_InternalDrawMask);
  K3D_renderer* pass = d->mpo_CurrentPass;
  if (pass != nullptr) pass->PrepareInstance();
  d->SetWorldTrMatrix(&instance->mst_Matrix);

  if (mpo_VertexFormat == nullptr) UpdateVertexFormat();
  // Without a format of its own the instance is absent for the rest of the
  // draw: no instance colour or geometry streams.
  K3D_VertexFormat** slot = instance->mpo_VertexFormat != nullptr ? &instance->mpo_VertexFormat : &mpo_VertexFormat;
  K3D_VisualInstance* owner = instance->mpo_VertexFormat != nullptr ? instance : nullptr;
  d->DrawInfosMaskAnd(kInfosDrawClear);
  // Components wanted by the instances are merged in only when some are missing. For example,
  // flags 0x801 with extra 0x1000 become 0x1801, and the next draw finds the bits present and
  // leaves the format alone. The slot may be the mesh's own, in which case the widened format also
  // serves later instances that have none.
  const u32 extra = GetVisualInstancesVertexComponents();
  if (*slot != nullptr && ((*slot)->mu32_Flags & extra) != extra && d->mpo_VertexFormats != nullptr)
    d->mpo_VertexFormats->SetVertexFormat(slot, (*slot)->mu32_Flags | extra);
  K3D_VertexFormat* format = *slot;
  d->mpo_CurrentVertexFormat = format;

  // Remembers how the modifiers were applied: 0 not at all, 1 with argument 0, 2 with argument 1.
  // The undo call further down must receive the same argument.
  u8 applied = 0;
  u32 bound = 0;
  // Any dynamic bit in the final format selects the per-instance path, so this choice has to
  // follow the merging of the extra components.
  if (format != nullptr && mpo_StaticVB != nullptr && mpo_IBSet != nullptr)
    bound = (format->mu32_Flags & kDynamicBits) != 0 ? b_SetDynamicGeometry(owner, format, applied)
                                                      : b_SetStaticGeometry(owner, format, applied);
  if (bound != 0 && pass != nullptr) {
    pass->BeginInstance();
    DrawElements(owner, d->mpo_DrawCurrentMaterial, pass);
    pass->EndInstance();
    if (Manager() != nullptr) Manager()->EndDraw();
  }
  // Stands outside the drawing block because the modifiers are undone according to what was
  // applied, whether or not a pass was there to draw.
  if (applied != 0) UnApplyGeometryModifiers(applied == 2 ? 1u : 0u);
  d->mpo_CurrentVisualInstance = nullptr;
}

namespace {

// Publishes the mesh's counts and arrays; no override arrays, no colours.
void PublishArrays(K3D_S* d, K3D_geometric* mesh) {
  // These pointers refer to the mesh's own arrays until something redirects them. The per-instance
  // stream writers read the published arrays, not the members, so modifiers have to run after this
  // call and before those writers.
  d->mu32_CurrentPointCount = mesh->mo_Points.u32_GetCount();
  d->mpt_CurrentPoints = mesh->mo_Points.u32_GetCount() != 0 ? &mesh->mo_Points[0] : nullptr;
  d->mu32_CurrentNormalCount = static_cast<u32>(mesh->mo_Normals.size());
  d->mpt_CurrentNormals = mesh->mo_Normals.empty() ? nullptr : mesh->mo_Normals.data();
  d->mu32_CurrentLightPointCount = static_cast<u32>(mesh->mo_LightPoints.size());
  d->mpt_CurrentLightPoints = mesh->mo_LightPoints.empty() ? nullptr : mesh->mo_LightPoints.data();
  d->mpu32_LightPointColors = d->mpu32_RLISourceColors = d->mpu32_CurrentColors = d->mpu32_OverrideColors = nullptr;
}

// The colour stream of one selection: a set index, -2 the instance's own
// set (or, with negativeDefault, the default stream), anything else the
// display's default colour stream, which also stands for a missing stream.
K3D_VertexBuffer* ColourStream(K3D_geometric* mesh, K3D_VisualInstance* instance, i32 selection, bool negativeDefault) {
  K3D_S* d = K3D_gpo_Display;
  K3D_VertexBuffer* vb = nullptr;
  // Without an instance there is no selection to honour, and every requested stream becomes the
  // default one.
  if (instance != nullptr) {
    if (selection >= 0)
      vb = mesh->po_GetColorVertexBuffer(selection, nullptr);
    else if (selection == K3D_kRLIInstanceSet && !negativeDefault)
      vb = mesh->po_GetColorVertexBuffer(K3D_kRLIInstanceSet, instance);
  }
  return vb != nullptr ? vb : d->mpo_DefaultColorStream;
}

void AddColourStreams(K3D_geometric* mesh, K3D_VisualInstance* instance, const K3D_VertexFormat* format,
                      StreamList& streams, bool negativeDefault) {
  // The format decides how many colour streams are added and the selection only decides what they
  // contain. A format with both bits gets two streams even when nothing is selected, which keeps
  // the later streams at the positions the format expects.
  const i32 first = instance != nullptr ? instance->mai32_RLISelected[0] : K3D_kRLINone;
  const i32 second = instance != nullptr ? instance->mai32_RLISelected[1] : K3D_kRLINone;
  if (format->mu32_Flags & K3D_kVF_RLI1) streams.Add(ColourStream(mesh, instance, first, negativeDefault));
  if (format->mu32_Flags & K3D_kVF_RLI2) streams.Add(ColourStream(mesh, instance, second, negativeDefault));
}

void Bind(K3D_S* d, K3D_VertexFormat* format, K3D_IndexBufferSet* set, StreamList& streams) {
  const K3D_renderer* pass = d->mpo_CurrentPass;
  d->mu32_VertexColorOptions = pass != nullptr ? pass->mu32_PassWord3 : 0u;
  d->SetGeometricStreams(format, set, streams.apo, streams.count, pass != nullptr ? pass->mu8_PassByte : 0u);
}

}  // namespace

// Static path: the vertex data is bound as it is and only the colour streams depend on the
// instance. The arrays are published before the modifiers run so that these start from the mesh's
// own data.
u32 K3D_geometric::b_SetStaticGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format, u8& applied) {
  K3D_S* d = K3D_gpo_Display;
  PublishArrays(d, this);
  ApplyGeometryModifiers(1);
  applied = 2;
  StreamList streams;
  streams.Add(mpo_StaticVB);
  AddColourStreams(this, instance, format, streams, false);
  Bind(d, format, mpo_IBSet, streams);
  return 1;
}

// Dynamic path: finds out which per-instance streams are stale, runs the modifiers in the matching
// mode, refills the streams from the published arrays and binds everything. Returning 0 leaves
// applied untouched, so Render neither draws nor undoes modifiers.
u32 K3D_geometric::b_SetDynamicGeometry(K3D_VisualInstance* instance, K3D_VertexFormat* format, u8& applied) {
  K3D_S* d = K3D_gpo_Display;
  // The per-instance streams live on the instance: without one there is
  // nowhere to keep them, and nothing is drawn.
  if (instance == nullptr || Manager() == nullptr) return 0;
  d->mu32_CurrentLevel = instance->mu8_LODLevel;
  // A skin chooses its level of detail, and the draw takes the skin's own
  // format for the components that level asks for.
  auto* skin = static_cast<GOM_skin*>(po_GetGOM(kGomSkin, 0));
  if (skin != nullptr) {
    // Must come before UpdateVertexFormat, which asks the skin for its components and so has to
    // see the level just chosen.
    const u8 level = skin->ApplyLOD();
    const u32 components = UpdateVertexFormat();
    if (d->mpo_VertexFormats != nullptr) {
      d->mpo_VertexFormats->SetVertexFormat(&skin->mpo_SkinVertexFormat,
                                            components | (format->mu32_Flags & kColourSetBits));
      if (skin->mpo_SkinVertexFormat != nullptr) format = d->mpo_CurrentVertexFormat = skin->mpo_SkinVertexFormat;
    }
    // Packs the skin's level plus one into the second byte above the instance's level. Instance
    // level 1 with skin level 2 gives 0x0301, while skin level 0 gives 0x0101 and so still differs
    // from the plain word 1. Streams are stamped with this word, so it must be final before the
    // checks below.
    if (components & K3D_kVF_DynamicGeometry) d->mu32_CurrentLevel |= ((level + 1u) << 8) & 0xFF00u;
    if (skin->mu32_Flags & GOM_skin::kFlagNormals) d->DrawInfosMaskOr(kInfosSkinNormals);
  }
  // Read only here because a skin may have replaced the format above; the tests and the binding
  // must agree on the same format.
  const u32 flags = format->mu32_Flags;
  K3D_VertexBuffer** const slots[3] = {&instance->mapo_DynGeom[0], &instance->mapo_DynGeom[1],
                                       &instance->mapo_DynGeom[2]};
  constexpr u32 kSlotBits[3] = {K3D_kVF_DeformedPos, K3D_kVF_DeformedNormal, K3D_kVF_DynColor0};
  u32 rebuild = 0;
  // Collects the bits of the streams that the format needs and that are not current for this level
  // and frame. If none are, an instance drawn again in the same frame reuses what the earlier draw
  // filled.
  for (u32 i = 0; i < 3; ++i)
    if ((flags & kSlotBits[i]) && !b_StreamCurrent(*slots[i], d->mu32_CurrentLevel)) rebuild |= kSlotBits[i];
  // The first skin stream answers for the whole group; the others are not checked separately.
  if ((flags & K3D_kVF_DynamicGeometry) && !b_StreamCurrent(instance->mapo_SkinStreams[0], d->mu32_CurrentLevel))
    rebuild |= K3D_kVF_DynamicGeometry;

  d->DrawInfosMaskAnd(kInfosDrawClear);
  PublishArrays(d, this);
  // Comes after the clear above, which would otherwise wipe this bit.
  if (mu32_MeshFlags & kFlagCompactNormals) d->DrawInfosMaskOr(kInfosCompactNormals);
  d->mpt_PointOutput = d->mo_PointBlock.empty() ? nullptr : d->mo_PointBlock.data();
  d->mpt_NormalOutput = d->mo_NormalBlock.empty() ? nullptr : d->mo_NormalBlock.data();

  if (rebuild == 0) {
    // Nothing needs refilling, so the skin only applies its world matrix and the modifiers run
    // with argument 1, as on the static path.
    if (skin != nullptr && skin->b_Applyable()) skin->ApplyWorldMatrix();
    ApplyGeometryModifiers(1);
    applied = 2;
  } else {
    d->mpo_CurrentGeometric = this;
    // Argument 0 is used only if positions or normals must be rebuilt. When just the colours or
    // the skin streams are stale, the modifiers run with argument 1.
    if (rebuild & (K3D_kVF_DeformedPos | K3D_kVF_DeformedNormal)) {
      ApplyGeometryModifiers(0);
      applied = 1;
    } else {
      ApplyGeometryModifiers(1);
      applied = 2;
    }
    if (rebuild & K3D_kVF_DynColor0) {
      // If no modifier has prepared the light-point colours yet, the current source colours are
      // taken as they are. Setting the flag makes a later InitRLI in this draw return early, so it
      // cannot replace them.
      if ((instance->mu32_RenderMask & K3D_kRM_RLIBlend) && (d->u32_GetDrawInfosMask() & kInfosRLIDone) == 0) {
        d->DrawInfosMaskOr(kInfosRLIDone);
        d->mpu32_CurrentColors = d->mpu32_RLISourceColors;
      }
      // The lit colours of the light points, which the colour stream takes.
      d->LIG_InitColors(d->mu32_CurrentLightPointCount);
    }
  }

  // Binding order is static data, selected colour sets, deformed positions, deformed normals,
  // dynamic colours, then the skin's streams. Changing the order of these additions changes which
  // stream lands at which position.
  StreamList streams;
  streams.Add(mpo_StaticVB);
  AddColourStreams(this, instance, format, streams, true);
  for (u32 i = 0; i < 3; ++i) {
    if (!(flags & kSlotBits[i])) continue;
    // One stale stream sends all the flagged slots through their writers, but RefillStream returns
    // at once for those still current. Storage records are created on first need and stay on the
    // instance for later frames.
    if (rebuild != 0) {
      if (*slots[i] == nullptr) *slots[i] = Manager()->CreateStorage();
      if (i == 0) GetDynamicPointVertexBuffer(*slots[i], instance);
      if (i == 1) GetDynamicNormalVertexBuffer(*slots[i], instance);
      if (i == 2) GetDynamicColor1VertexBuffer(*slots[i], instance);
    }
    streams.Add(*slots[i]);
  }
  if (flags & K3D_kVF_DynamicGeometry)
    for (K3D_VertexBuffer* stream : instance->mapo_SkinStreams) streams.Add(stream);
  Bind(d, format, mpo_IBSet, streams);
  return 1;
}

// ---- Per-instance streams

namespace {

// Refills a per-instance stream unless it is current: `bytes` per device
// vertex, written by `write(out, vertex)` into a storage-ring lock stamped
// with the display's level word.
template <class Write>
void RefillStream(K3D_VertexBuffer* vb, const K3D_IndexBufferSet* set, u32 bytes, Write write) {
  // The lock is taken for all vertices at once and receives the level word that b_StreamCurrent
  // later compares. If there are no vertices or the lock fails, nothing is written and no unlock
  // is made.
  K3D_S* d = K3D_gpo_Display;
  const u32 vertices = u32_DeviceVertices(set);
  if (vb == nullptr || Manager() == nullptr || vertices == 0 || b_StreamCurrent(vb, d->mu32_CurrentLevel)) return;
  void* out = nullptr;
  if (Manager()->LockStorage(vertices * bytes, d->mu32_CurrentLevel, vb, &out) == 0 || out == nullptr) return;
  for (u32 i = 0; i < vertices; ++i) write(static_cast<u8*>(out) + i * bytes, i);
  Manager()->UnlockStorage(vb);
}

}  // namespace

void K3D_geometric::GetDynamicPointVertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance*) {
  const K3D_S* d = K3D_gpo_Display;
  RefillStream(buffer, mpo_IBSet, 12, [&](u8* out, u32 i) {
    // Source table 0 maps a device vertex to its point, table 1 to its light point and table 2 to
    // its normal. Several device vertices may share one point. A point outside the published range
    // is written as the origin.
    const u32 p = u32_Source(mao_VertexSources[0], i);
    const MTH_tt_Vector3 v =
        p < d->mu32_CurrentPointCount && d->mpt_CurrentPoints != nullptr ? d->mpt_CurrentPoints[p] : MTH_tt_Vector3{};
    std::memcpy(out, &v, 12);
  });
}

void K3D_geometric::GetDynamicNormalVertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance*) {
  const K3D_S* d = K3D_gpo_Display;
  RefillStream(buffer, mpo_IBSet, 12, [&](u8* out, u32 i) {
    const u32 n = u32_Source(mao_VertexSources[2], i);
    MTH_tt_Vector3 v{};
    if (n < d->mu32_CurrentNormalCount && d->mpt_CurrentNormals != nullptr) v = d->mpt_CurrentNormals[n];
    // Moves each component from -1..1 to 0..1, so -1 becomes 0, 0 becomes 0.5 and 1 stays 1. A
    // missing normal is a zero vector and is therefore written as 0.5 in all three components.
    const f32 packed[3] = {v.x * 0.5f + 0.5f, v.y * 0.5f + 0.5f, v.z * 0.5f + 0.5f};
    std::memcpy(out, packed, 12);
  });
}

void K3D_geometric::GetDynamicColor1VertexBuffer(K3D_VertexBuffer* buffer, K3D_VisualInstance*) {
  const K3D_S* d = K3D_gpo_Display;
  RefillStream(buffer, mpo_IBSet, 4, [&](u8* out, u32 i) {
    const u32 l = u32_Source(mao_VertexSources[1], i);
    // With no colours published at all, every vertex gets all bits set. If colours exist but this
    // vertex's light point lies outside them, it gets kNoColour instead.
    const u32 c = d->mpu32_CurrentColors == nullptr
                      ? 0xFFFFFFFFu
                      : (l < d->mu32_CurrentLightPointCount ? d->mpu32_CurrentColors[l] : kNoColour);
    std::memcpy(out, &c, 4);
  });
}

// Writes one colour per triangle corner in element and triangle order, without shared vertices. It
// looks colours up by point, so it does not apply the light-point matching that
// po_GetColorVertexBuffer does.
void K3D_geometric::GetExpandedColorVertexBuffer(i32 rli, K3D_VertexBuffer* buffer, K3D_VisualInstance* instance) {
  const std::vector<u32>* colours = nullptr;
  if (rli == K3D_kRLIInstanceSet) {
    if (instance != nullptr && instance->mpst_InstanceColors != nullptr) colours = &instance->mpst_InstanceColors->mo_Colors;
  } else if (rli >= 0 && static_cast<u32>(rli) < mo_RLI.size()) {
    colours = &mo_RLI[static_cast<u32>(rli)].mo_Colours;
  }
  if (colours == nullptr || buffer == nullptr || Manager() == nullptr) return;
  // Twelve bytes per triangle are three 4-byte colours, so 10 triangles lock 120 bytes. The loops
  // below walk mo_Elements and write without a bound, so this count has to equal the triangles
  // held there.
  const u32 triangles = u32_GetNumberOfTriangles();
  void* out = nullptr;
  if (triangles == 0 || Manager()->LockDiscardable(triangles * 12, buffer, &out) == 0 || out == nullptr) return;
  u32* c = static_cast<u32*>(out);
  for (const K3D_geometric_tt_ElementIT_& e : mo_Elements)
    for (const K3D_geometric_tt_IT_& t : e.mo_Triangles)
      for (const u16 p : t.au16_Points) *c++ = p < colours->size() ? (*colours)[p] : kNoColour;
  Manager()->UnlockDiscardable(buffer);
}

// ---- Colour streams of the colour sets

K3D_VertexBuffer* K3D_geometric::po_GetColorVertexBuffer(i32 rli, K3D_VisualInstance* instance) {
  // Finds the colour array and the slot that caches its buffer, then builds the buffer on first
  // request. The result belongs to the slot; callers must not destroy it.
  const std::vector<u32>* colours = nullptr;
  K3D_VertexBuffer** slot = nullptr;
  bool perLightPoint = false;
  if (rli == K3D_kRLIInstanceSet) {
    if (instance == nullptr || instance->mpst_InstanceColors == nullptr) return nullptr;
    colours = &instance->mpst_InstanceColors->mo_Colors;
    slot = &instance->mpst_InstanceColors->po_VertexBuffer;
    // An instance's own set follows the points of the mesh it colours.
  } else {
    if (rli < 0 || static_cast<u32>(rli) >= mo_RLI.size()) return nullptr;
    K3D_geometric_tt_RLI_& set = mo_RLI[static_cast<u32>(rli)];
    colours = &set.mo_Colours;
    slot = &set.mpo_ColourVB;
    perLightPoint = set.b_PerLightPoint != 0;
  }
  if (mpo_IBSet == nullptr || colours->empty()) return nullptr;
  // A cached buffer is returned without comparing it with the colours. After a mesh set's colours
  // change, InvalidateAllColorVertexBuffer has to run before the new values can show.
  if (*slot != nullptr) return *slot;
  K3D_VertexBufferManager_Base* manager = Manager();
  const u32 vertices = u32_DeviceVertices(mpo_IBSet);
  if (manager == nullptr || vertices == 0) return nullptr;
  K3D_VertexBuffer* vb = manager->CreateStatic(vertices * 4, 0);
  void* out = nullptr;
  // On failure the new buffer is destroyed and the slot stays null, so the next request tries
  // again and ColourStream falls back to the default stream meanwhile.
  if (vb == nullptr || manager->LockStatic(vb, &out, 0) == 0 || out == nullptr) {
    manager->DestroyVertexBuffer(vb);
    return nullptr;
  }
  u32* c = static_cast<u32*>(out);
  for (u32 i = 0; i < vertices; ++i) {
    const u32 point = u32_Source(mao_VertexSources[0], i);
    if (!perLightPoint) {
      c[i] = point < colours->size() ? (*colours)[point] : kNoColour;
      continue;
    }
    const u32 normal = u32_Source(mao_VertexSources[2], i);
    c[i] = kNoColour;
    // A light point is a pair of point and normal, so both must match, and the first match wins.
    // Two vertices at the same point with different normals can get different colours. The search
    // is linear for every vertex, which is why the finished buffer is cached.
    for (size_t l = 0; l < mo_LightPoints.size() && l < colours->size(); ++l) {
      if (mo_LightPoints[l].u16_Point == point && mo_LightPoints[l].u16_Normal == normal) {
        c[i] = (*colours)[l];
        break;
      }
    }
  }
  manager->UnlockStatic(vb);
  *slot = vb;
  return vb;
}

// Drops the buffers of the mesh's own colour sets and clears the slots, so that the next request
// rebuilds them. Colour sets held by instances are not touched.
void K3D_geometric::InvalidateAllColorVertexBuffer() {
  for (K3D_geometric_tt_RLI_& set : mo_RLI) {
    if (set.mpo_ColourVB != nullptr && Manager() != nullptr) Manager()->DestroyVertexBuffer(set.mpo_ColourVB);
    set.mpo_ColourVB = nullptr;
  }
}

// ---- Per-light-point colours

void K3D_geometric::InitRLI(u32 withRLI) {
  // Prepares one source colour per light point for the current draw. With withRLI zero it only
  // records the current colours as the source; otherwise it mixes the instance's selected sets per
  // point and spreads the result over the light points.
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  const u32 infos = d->u32_GetDrawInfosMask();
  if ((withRLI != 0 && (infos & kInfosRLIWithSets)) || (infos & kInfosRLIDone)) return;
  d->DrawInfosMaskOr(kInfosRLIDone);
  if (withRLI == 0) {
    d->mpu32_RLISourceColors = d->mpu32_CurrentColors;
    return;
  }
  d->DrawInfosMaskOr(kInfosRLIWithSets);
  const u32 lightPoints = static_cast<u32>(mo_LightPoints.size());
  const u32 points = mo_Points.u32_GetCount();
  // One size serves two scratch arrays: mo_ColorScratch is indexed by point and mo_RLIScratch by
  // light point. The data pointers are taken after this call because a vector that grows can move
  // its storage.
  d->NeedScratch(std::max(points, lightPoints));
  u32* lit = d->mo_RLIScratch.data();
  const K3D_VisualInstance* instance = d->mpo_CurrentVisualInstance;
  if (!mo_RLI.empty() && instance != nullptr && (instance->mu32_InternalDrawMask & K3D_kIDM_UseRLI) &&
      instance->mai32_RLISelected[0] != K3D_kRLINone) {
    // Per-point source colours of the instance's selection.
    u32* source = d->mo_ColorScratch.data();
    const auto at = [&](u32 set, u32 p) -> u32 {
      const std::vector<u32>& c = mo_RLI[set].mo_Colours;
      return p < c.size() ? c[p] : kNoColour;
    };
    // Multiplies the low three bytes by the weight and leaves the top byte alone. Results are cut
    // down to whole numbers and capped: 200 at weight 0.5 gives 100, and at weight 1.5 gives 255
    // instead of 300. Weights must not be negative, since the result is converted to unsigned.
    const auto scale = [](u32 colour, f32 w) {
      u32 out = colour & 0xFF000000u;
      for (u32 shift = 0; shift < 24; shift += 8) {
        const f32 v = std::min(255.0f, static_cast<f32>((colour >> shift) & 0xFFu) * w);
        out |= static_cast<u32>(v) << shift;
      }
      return out;
    };
    // A selection that is negative or beyond the last set falls back to set 0. This branch runs
    // only when mo_RLI is not empty, so set 0 exists.
    const u32 first = static_cast<u32>(std::max(0, instance->mai32_RLISelected[0])) < mo_RLI.size()
                          ? static_cast<u32>(std::max(0, instance->mai32_RLISelected[0]))
                          : 0u;
    const i32 second = instance->mai32_RLISelected[1];
    for (u32 p = 0; p < points; ++p) {
      u32 c = at(first, p);
      // With a single set, weights of 0.9999 and above leave the colour unchanged. If a second set
      // is named but its index is not valid, the first set's colour is also used without its
      // weight.
      if (second == K3D_kRLINone) {
        if (instance->maf32_RLIWeight[0] < 0.9999f) c = scale(c, instance->maf32_RLIWeight[0]);
      } else if (second >= 0 && static_cast<u32>(second) < mo_RLI.size()) {
        const u32 a = scale(c, instance->maf32_RLIWeight[0]);
        const u32 b = scale(at(static_cast<u32>(second), p), instance->maf32_RLIWeight[1]);
        u32 sum = 0;
        for (u32 shift = 0; shift < 24; shift += 8)
          sum |= std::min(255u, ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu)) << shift;
        const f32 w = instance->mf32_RLIBlendWeight;
        // The low bytes are added and capped, but the top byte is interpolated between the two
        // unscaled colours. Top bytes 200 and 100 with a blend weight of 0.25 give 150 + 25 = 175.
        const f32 alpha = static_cast<f32>(c >> 24) * (1.0f - w) + static_cast<f32>(at(static_cast<u32>(second), p) >> 24) * w;
        c = sum | static_cast<u32>(alpha) << 24;
      }
      source[p] = c;
    }
    for (u32 l = 0; l < lightPoints; ++l) {
      const u32 p = mo_LightPoints[l].u16_Point;
      lit[l] = p < points ? source[p] : kNoColour;
    }
  } else {
    for (u32 l = 0; l < lightPoints; ++l) lit[l] = kNoColour;
  }
  // All three pointers share the display's scratch array, so they hold only until the next InitRLI
  // that fills it, possibly for another mesh.
  d->mpu32_LightPointColors = lit;
  d->mpu32_RLISourceColors = d->mpu32_CurrentColors = lit;
}

// ---- Elements and batches

u32 K3D_geometric::u32_ComputeBatchKey(K3D_material* material) const {
  if (material == nullptr) return 0;
  // Element i sets bit i modulo 32, so element 33 shares bit 1 with element 1. For meshes with
  // more than 32 elements a set bit means that at least one of the elements sharing it can be
  // batched.
  u32 key = 0;
  for (u32 i = 0; i < mo_Elements.size(); ++i)
    if (K3D_material::sb_CanBatchSub(material->po_GetElementSub(i, mo_Elements[i].u16_MaterialId, nullptr)))
      key |= 1u << (i % 32);
  return key;
}

u32 K3D_geometric::b_CanDrawBatch(K3D_material_atomic** out) const {
  const K3D_S* d = K3D_gpo_Display;
  if (out != nullptr) *out = nullptr;
  if (d == nullptr || d->mpo_CurrentPass == nullptr || d->mpo_CurrentPass->mu32_PassWord2 == 0 || mu8_BatchFlag == 0)
    return 0;
  const K3D_material* material = d->mpo_DrawCurrentMaterial;
  if (material == nullptr || K3D_BatchKey::b_Compatible(mo_BatchKey, material->mo_BatchKey.mo_Words) == 0) return 0;
  // The sub-material of the first batched element stands for the whole batch. The caller's pointer
  // was cleared on entry, so it stays null on every path that returns 0.
  const u32 first = mu8_FirstBatchedElement;
  const u16 id = first < mo_Elements.size() ? mo_Elements[first].u16_MaterialId : u16{0};
  K3D_material_atomic* sub = material->po_GetElementSub(first, id, d->mpo_CurrentVisualInstance);
  if (sub == nullptr) return 0;
  if (out != nullptr) *out = sub;
  return 1;
}

void K3D_geometric::DrawElements(K3D_VisualInstance* instance, K3D_material* material, K3D_renderer* pass) {
  const K3D_IndexBufferSet* set = mpo_IBSet;
  if (set == nullptr || pass == nullptr || material == nullptr) return;
  const u32 n = set->u32_GetElementCount();
  const u32 mask = pass->mu32_ElementMask;
  u32 start = 0;
  K3D_material_atomic* batch = nullptr;
  // When the batch is usable, the loop starts behind its members: first element 0 with 3 batched
  // elements gives a start of 3. They are passed over even if the batch's material does not match
  // the pass mask, since they share that material.
  if (b_CanDrawBatch(&batch) != 0) {
    if (batch->mu32_RenderMask & mask) pass->DrawElement(mu8_BatchDrawElement, batch);
    start = static_cast<u32>(mu8_FirstBatchedElement) + mu8_BatchedElementCount;
  }
  // The set's last element holds the batch.
  const u32 end = mu8_BatchFlag != 0 && n != 0 ? n - 1 : n;
  for (u32 i = start; i < end; ++i) {
    const u16 id = static_cast<u16>(set->t_GetElement(i).mi32_ElementWord);
    K3D_material_atomic* sub = material->po_GetElementSub(i, id, instance);
    if (sub != nullptr && (sub->mu32_RenderMask & mask)) pass->DrawElement(i, sub);
  }
}

// ---- Releasing data

void K3D_geometric::CleanGeometricData() {
  if (mu32_MeshFlags & kFlagCleaned) return;
  GOM* skin = po_GetGOM(kGomSkin, 0);
  // A skin that may not use the global normals still needs the mesh's normals and light points, so
  // this one test protects both arrays.
  const bool skinLocalNormals = skin != nullptr && b_AreGlobalNormalsAllowed4Skin() == 0;
  const bool keepNormals = skinLocalNormals || po_GetGOM(kGomGizmo, 0) != nullptr || (mu32_MeshFlags & kFlagKeepNormals);
  const K3D_S* d = K3D_gpo_Display;
  const bool keepLightPoints = po_GetGOM(kGomSinus, 0) != nullptr || skinLocalNormals ||
                               po_GetGOM(kGomNormals, 0) != nullptr || (d != nullptr && d->mb_RLIPerPointNormal != 0);
  if ((mu32_MeshFlags & kFlagNoSourceArrays) == 0) {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity allocated.
    if (!keepNormals) std::vector<MTH_tt_Vector3>().swap(mo_Normals);
    // The UV counts stay with the device data; only the arrays go.
    std::vector<K3D_geometric_tt_UV_>().swap(mo_UVs);
    std::vector<K3D_geometric_tt_UV_>().swap(mo_SecondUVs);
  }
  if (!keepLightPoints) std::vector<K3D_geometric_tt_LightPoint_>().swap(mo_LightPoints);
  for (K3D_geometric_tt_ElementIT_& e : mo_Elements) std::vector<u16>().swap(e.mo_SecondUVs);
  // Makes later calls return at once. RemoveVertexBuffers clears the flag again, so newly built
  // data can be cleaned in its turn.
  mu32_MeshFlags |= kFlagCleaned;
}

u32 K3D_geometric::CleanIfOld() {
  const K3D_S* d = K3D_gpo_Display;
  // An age of exactly 300 frames is still kept and 301 is released. The subtraction is unsigned:
  // at frame 1000 the kNeverDrawn mark gives an age of 1001, so the mesh stays over the limit
  // until Render stores a real frame number.
  if (d == nullptr || d->u32_GetFrameCounter() - mu32_LastRenderFrame <= kCleanAge) return 0;
  mu32_LastRenderFrame = kNeverDrawn;
  InvalidateAllColorVertexBuffer();
  // Sets the frame part to all ones and keeps the top two bits; the buffer itself is not destroyed
  // here.
  if (mpo_StaticVB != nullptr) mpo_StaticVB->mu32_KindFrame |= kFrameBits;
  return 1;
}

void K3D_geometric::RemoveVertexBuffers() {
  mu32_MeshFlags &= ~kFlagCleaned;
  mu32_StaticBufferWord = 0;
  if (mpo_StaticVB != nullptr && Manager() != nullptr) Manager()->DestroyVertexBuffer(mpo_StaticVB);
  mpo_StaticVB = nullptr;
  delete mpo_IBSet;
  mpo_IBSet = nullptr;
  // The tables describe the vertices of the buffers just removed, so they go too. Until they are
  // rebuilt, u32_Source maps each vertex to itself.
  for (std::vector<u16>& table : mao_VertexSources) std::vector<u16>().swap(table);
}

// ---- The sorted index-buffer set

// The display's sort of a sorted set for the current draw (installed as
// K3D_gpfn_SortIndexBufferSet by the display).
void K3D_SortIndexBufferSetForTheDraw(K3D_SortedIndexBufferSet& set) {
  const K3D_S* d = K3D_gpo_Display;
  K3D_VertexBufferManager_Base* manager = Manager();
  if (d == nullptr || manager == nullptr || set.u32_GetIndexBufferCount() == 0 ||
      set.pGetIndexBuffer(0) == nullptr || set.u32_GetIndexCount() == 0)
    return;
  const u32 indexCount = set.u32_GetIndexCount();
  const std::vector<u32>& starts = set.o_GetElementStarts();
  const K3D_VisualInstance* instance = d->mpo_CurrentVisualInstance;
  const K3D_geometric* mesh = d->mpo_CurrentGeometric;
  const K3D_renderer* pass = d->mpo_CurrentPass;
  const K3D_material* material = d->mpo_DrawCurrentMaterial;

  // The camera in mesh space.
  MTH_tt_Vector3 camera = *d->mo_Camera.pt_GetTranslation();
  if (instance != nullptr) {
    const MTH_tt_TrMatrix inverse = MTH_TrMatrixInverse(&instance->mst_Matrix);
    MTH_tt_Vector3 local;
    MTH_TrMatrixVertex3Transform(&local, &inverse, &camera);
    camera = local;
  }

  void* locked = nullptr;
  // The whole set is locked in the shared buffer, and base is where its indices begin there. Every
  // element must be written below, sorted or not, because this region is what will be drawn.
  const u32 base = manager->u_LockIndexBufferShared(indexCount, 2, set.pGetIndexBuffer(0), &locked);
  if (locked == nullptr) return;
  u16* out = static_cast<u16*>(locked);

  struct Key {
    f32 key;
    u16 indices[3];
  };
  // Indices name device vertices, so they go through the point table first. An index outside the
  // table or the points yields the origin, which affects the sorting order but never reads out of
  // range.
  const auto pointOf = [&](u16 index) -> MTH_tt_Vector3 {
    u32 p = index;
    if (mesh != nullptr && !mesh->mao_VertexSources[0].empty())
      p = index < mesh->mao_VertexSources[0].size() ? mesh->mao_VertexSources[0][index] : 0xFFFFFFFFu;
    return mesh != nullptr && p < mesh->mo_Points.u32_GetCount() ? mesh->mo_Points[p] : MTH_tt_Vector3{};
  };

  for (u32 i = 0; i < set.u32_GetElementCount(); ++i) {
    K3D_IndexBufferElementParam& e = set.t_GetElement(i);
    const u32 start = i < starts.size() ? starts[i] : 0u;
    // Limits the element to the indices that remain after its start. With 90 indices, a start of
    // 84 and a count of 12, only 6 are used.
    const u32 count = std::min<u32>(e.mu16_IndexCount, start < indexCount ? indexCount - start : 0u);
    const K3D_material_atomic* sub =
        material != nullptr ? material->po_GetElementSub(i, static_cast<u16>(e.mi32_ElementWord), nullptr) : nullptr;
    const u32 common = sub != nullptr && pass != nullptr ? sub->mu32_RenderMask & pass->mu32_ElementMask : 0u;
    const u16* source = set.o_GetIndices().data() + start;
    if ((common & kSortedElements) != 0 && count >= 3) {
      const u32 triangles = count / 3;
      // One key record per triangle of the whole set, taken once.
      std::vector<u8>& block = set.o_SortBlock();
      if (block.size() < (indexCount / 3) * sizeof(Key)) block.resize((indexCount / 3) * sizeof(Key));
      Key* keys = reinterpret_cast<Key*>(block.data());
      for (u32 t = 0; t < triangles; ++t) {
        const u16* tri = source + 3 * t;
        const MTH_tt_Vector3 a = pointOf(tri[0]), b = pointOf(tri[1]), c = pointOf(tri[2]);
        // The corner sum minus three times the camera is three times the vector from the camera to
        // the triangle's centre. The squared length is thus nine times the real one, which leaves
        // the order unchanged and saves a division and a root: distances 2 and 5 give keys 36 and
        // 225.
        const MTH_tt_Vector3 s{a.x + b.x + c.x - 3.0f * camera.x, a.y + b.y + c.y - 3.0f * camera.y,
                               a.z + b.z + c.z - 3.0f * camera.z};
        keys[t].key = s.x * s.x + s.y * s.y + s.z * s.z;
        // The indices are copied into the record so that they move with their key, and the set's
        // stored order stays unchanged for the next draw.
        std::memcpy(keys[t].indices, tri, 6);
      }
      // Farthest first; equal keys keep their stored order.
      std::stable_sort(keys, keys + triangles, [](const Key& x, const Key& y) { return x.key > y.key; });
      for (u32 t = 0; t < triangles; ++t) std::memcpy(out + start + 3 * t, keys[t].indices, 6);
      // One or two indices left over after the last full triangle are copied unsorted, so the
      // element keeps its full count.
      if (count > triangles * 3) std::memcpy(out + start + triangles * 3, source + triangles * 3, (count - triangles * 3) * 2);
    } else if (count != 0) {
      std::memcpy(out + start, source, count * 2);
    }
    // The start is rewritten at each draw because base depends on where the lock landed. The field
    // has 16 bits, so start plus base has to fit in them.
    e.mu16_FirstIndex = static_cast<u16>(start + base);
  }
  manager->UnlockIndexBufferShared(set.pGetIndexBuffer(0));
}
