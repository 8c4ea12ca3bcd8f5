// Paint and brush items of the visual modifier: the templates found on its
// material, item definitions turned into placed items, a world point
// turned into texture coordinates and back, and the paint and brush
// natives (ids 200 to 220 of type 3).

#include <iterator>
#include <string_view>

#include "base/loader/loa_loader.h"
#include "math/math_geometric_queries.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "modifiers/scene/vis_modifier.h"
#include "modifiers/scene/vis_paint.h"
#include "script/scr_adapter.h"
#include "visual/gom_vgizmo.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_paint.h"
#include "visual/materials/k3d_texture.h"
#include "world/obj_object.h"

namespace {

// Anchors paint items to mesh triangles and draws items through the material's brush, on behalf of
// the script natives at the end. A native calls a VIS method, which looks up the paint or brush
// template on the current material and forwards to it, mostly with mo_Instance. No template is
// remembered between calls, so a changed material takes effect at the next one. An item's place is
// an element, a triangle and two edge weights: PaintGetUV derives the weights from a world point,
// and PaintComputePosition turns them back into one. Failures are mostly reported as the negative
// codes below.
constexpr i32 kPaintNoPaint = -1;
// Also what PaintAddItem and PaintUpdateItem answer for a key that finds no texture, so -2 alone
// does not prove that the brush is missing.
constexpr i32 kPaintNoBrush = -2;
constexpr i32 kPaintBadIndex = -3;
constexpr i32 kPaintNoTexture = -4;
constexpr i32 kPaintNoBackups = -5;

// Key 0 means no texture and is not searched. The address found is cast without a type check, so
// the key has to be that of a texture.
K3D_texture* po_PaintTexture(u32 key) {
  return key != 0 ? static_cast<K3D_texture*>(LOA_pt_KeySearchRealAddress(key, 0)) : nullptr;
}

// The mesh points the instance draws: the vertex gizmo's deformed points
// when it recorded some for the instance.
const MTH_tt_Vector3* pt_PaintPoints(K3D_geometric* mesh, const K3D_VisualInstance* instance) {
  // The triangles' point indices are applied to whichever array is returned, so the gizmo's points
  // have to be in the mesh's order. The matrix and the normals it hands out are not used here.
  if (auto* gizmo = static_cast<GOM_vgizmo*>(mesh->po_GetGOM(GOM_vgizmo::kType, 0))) {
    MTH_tt_Vector3* points = nullptr;
    MTH_tt_Vector3* normals = nullptr;
    MTH_tt_TrMatrix matrix;
    gizmo->GetInstancePoints(instance, &matrix, &points, &normals);
    if (points != nullptr) return points;
  }
  // An empty mesh answers null instead of the address of a first point that does not exist.
  return mesh->mo_Points.u32_GetCount() != 0 ? &mesh->mo_Points[0] : nullptr;
}

// The triangle a definition names, or null when it is outside the mesh.
const K3D_geometric_tt_IT_* pt_PaintTriangle(K3D_geometric* mesh, u32 element, u32 triangle) {
  // The natives cast signed indices to u32, so a script's -1 arrives as 4294967295 and fails these
  // range tests like an index past the end.
  if (mesh == nullptr || element >= mesh->mo_Elements.size()) return nullptr;
  const K3D_geometric_tt_ElementIT_& e = mesh->mo_Elements[element];
  if (triangle >= e.mo_Triangles.size()) return nullptr;
  const K3D_geometric_tt_IT_& t = e.mo_Triangles[triangle];
  // The corner indices are checked as well, so callers can index mo_Points and mo_UVs through the
  // returned triangle without testing again.
  for (const u16 p : t.au16_Points)
    if (p >= mesh->mo_Points.u32_GetCount()) return nullptr;
  for (const u16 uv : t.au16_UVs)
    if (uv >= mesh->mo_UVs.size()) return nullptr;
  return &t;
}

// Answers the first template whose class name matches, even one with kFlagOff set;
// PaintFindTemplate skips those. A null sub-material ends the loop before its first pass.
K3D_material_template* po_PaintInSub(const K3D_material_atomic* sub, const char* className) {
  for (u32 t = 0; sub != nullptr && t < sub->u32_GetTemplateCount(); ++t) {
    K3D_material_template* candidate = sub->po_GetTemplate(t);
    if (candidate != nullptr && std::string_view(candidate->pstr_GetClassName()) == className) return candidate;
  }
  return nullptr;
}

}  // namespace

// Walks the current mesh's elements in order, and the templates of each one's sub-material, up to
// the first enabled template of that class. The visual is thus served by a single paint and a
// single brush, even when several elements carry one. A non-null answer also proves that the
// visual, the material and the mesh exist, which callers rely on.
K3D_material_template* VIS::PaintFindTemplate(const char* className) {
  K3D_VisualInstance& in = mo_Instance;
  const K3D_material* material = in.mpo_Material;
  K3D_geometric* mesh = in.po_GetGeometric(-1);
  if (in.mpo_Visual == nullptr || material == nullptr || material->mu16_SubMaterialCount == 0 || mesh == nullptr)
    return nullptr;
  for (u32 i = 0; i < mesh->mo_Elements.size(); ++i) {
    const K3D_material_atomic* sub = material->po_GetElementSub(i, mesh->mo_Elements[i].u16_MaterialId, &in);
    for (u32 t = 0; sub != nullptr && t < sub->u32_GetTemplateCount(); ++t) {
      K3D_material_template* candidate = sub->po_GetTemplate(t);
      // The string_view comparison is on the characters; comparing the two pointers would fail for
      // equal names stored in different places.
      if (candidate != nullptr && (candidate->mu8_Flags & K3D_material_template::kFlagOff) == 0 &&
          std::string_view(candidate->pstr_GetClassName()) == className)
        return candidate;
    }
  }
  return nullptr;
}

// Looks only at the sub-material of the given element, where PaintFindTemplate searches the whole
// mesh. BrushAddItem uses it to refuse a definition whose element has no brush.
K3D_material_template* VIS::po_GetTemplateFromType(u32 element, const char* className) {
  K3D_geometric* mesh = mo_Instance.po_GetGeometric(-1);
  const K3D_material* material = mo_Instance.mpo_Material;
  if (mesh == nullptr || material == nullptr || element >= mesh->mo_Elements.size()) return nullptr;
  return po_PaintInSub(material->po_GetElementSub(element, mesh->mo_Elements[element].u16_MaterialId, &mo_Instance),
                       className);
}

namespace {

// The static_cast rests on the name match alone, so no other template class may answer
// K3D_material_WiiPaint::kClassName. The same holds for the brush below.
K3D_material_WiiPaint* po_PaintOf(VIS* vis) {
  return static_cast<K3D_material_WiiPaint*>(vis->PaintFindTemplate(K3D_material_WiiPaint::kClassName));
}
K3D_material_WiiBrush* po_BrushOf(VIS* vis) {
  return static_cast<K3D_material_WiiBrush*>(vis->PaintFindTemplate(K3D_material_WiiBrush::kClassName));
}

}  // namespace

// Answers whatever the paint's AddItem gives, or a negative code. The paint is looked up before
// the texture, so -1 wins when both are missing.
i32 VIS::PaintAddItem(u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  if (paint == nullptr) return kPaintNoPaint;
  K3D_texture* texture = po_PaintTexture(key);
  if (texture == nullptr) return kPaintNoBrush;
  return static_cast<i32>(paint->AddItem(&mo_Instance, texture, def, size, angle));
}

// The paint answers non-zero for success, which is turned round here: non-zero becomes 0 and zero
// becomes -3. PaintUpdateTile and PaintUpdateColor do the same.
i32 VIS::PaintUpdateItem(u32 index, u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size,
                         f32 angle) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  if (paint == nullptr) return kPaintNoPaint;
  K3D_texture* texture = po_PaintTexture(key);
  if (texture == nullptr) return kPaintNoBrush;
  return paint->UpdateItem(&mo_Instance, index, texture, def, size, angle) != 0 ? 0 : kPaintBadIndex;
}

i32 VIS::PaintUpdateTile(u32 index, u32 a, u32 b) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  if (paint == nullptr) return kPaintNoPaint;
  return paint->UpdateTile(&mo_Instance, index, a, b) != 0 ? 0 : kPaintBadIndex;
}

i32 VIS::PaintUpdateColor(u32 index, u32 colour) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  if (paint == nullptr) return kPaintNoPaint;
  return paint->UpdateColor(&mo_Instance, index, colour) != 0 ? 0 : kPaintBadIndex;
}

void VIS::PaintRemoveAllItems() {
  if (K3D_material_WiiPaint* paint = po_PaintOf(this)) paint->RemoveAllItems(&mo_Instance);
}

// Without a paint the answer is 1, not one of the negative codes; otherwise it is RemoveItem's
// own.
u32 VIS::PaintRemoveItem(u32 index) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  return paint != nullptr ? paint->RemoveItem(&mo_Instance, index) : 1u;
}

// Solves point = p0 + s * edge1 + t * edge2 in world space, both edges leaving the triangle's
// first corner, then blends the corners' texture coordinates with the weights 1 - s - t, s and t.
// The caller must have filled in u32_Element and u32_Triangle. Only an invalid triangle answers 0;
// a degenerate one answers 1 with u, v and w left at zero. The weights are not clamped, so a point
// outside the triangle gets extrapolated coordinates.
u32 VIS::PaintGetUV(const MTH_tt_Vector3* point, K3D_material_template_PaintItemDef* def) {
  def->u = def->v = def->w = 0.0f;
  K3D_geometric* mesh = mo_Instance.po_GetGeometric(-1);
  const K3D_geometric_tt_IT_* tri = pt_PaintTriangle(mesh, def->u32_Element, def->u32_Triangle);
  if (tri == nullptr) return 0;
  // Needs no null test: a valid triangle has point indices below the mesh's point count, so there
  // are points.
  const MTH_tt_Vector3* points = pt_PaintPoints(mesh, &mo_Instance);
  const MTH_tt_TrMatrix m = t_PaintMatrix();
  MTH_tt_Vector3 p[3];
  // The corners are brought to world space because the point is given there.
  for (u32 i = 0; i < 3; ++i) MTH_TrMatrixVertex3Transform(&p[i], &m, &points[tri->au16_Points[i]]);
  const MTH_tt_Vector3 d1 = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
  const MTH_tt_Vector3 d2 = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
  MTH_tt_Vector3 e1, e2;
  const f32 l1 = MTH_f32_Vec3NormalizeTo(&e1, &d1);
  const f32 l2 = MTH_f32_Vec3NormalizeTo(&e2, &d2);
  // An edge of zero length has no direction, and its length is a divisor further down.
  if (l1 == 0.0f || l2 == 0.0f) return 1;
  const MTH_tt_Vector3 a1 = {p[0].x + e1.x, p[0].y + e1.y, p[0].z + e1.z};
  const MTH_tt_Vector3 a2 = {p[0].x + e2.x, p[0].y + e2.y, p[0].z + e2.z};
  // Each line through the point runs parallel to the other edge, so it crosses an edge's line at
  // the point's share along that edge: q1 serves for s, q2 for t.
  const MTH_tt_Vector3 q1 = {point->x + e2.x, point->y + e2.y, point->z + e2.z};
  const MTH_tt_Vector3 q2 = {point->x + e1.x, point->y + e1.y, point->z + e1.z};
  MTH_tt_Vector3 on1, on2;
  f32 s = 0.0f, t = 0.0f, other = 0.0f;
  if (MTH_u32_ClosestPointsOfLines(&p[0], &a1, point, &q1, &on1, &on2, &s, &other) == 0) return 1;
  if (MTH_u32_ClosestPointsOfLines(&p[0], &a2, point, &q2, &on1, &on2, &t, &other) == 0) return 1;
  // The directions were unit vectors, so s and t are lengths until they are divided by the edge
  // lengths. With l1 = 4 and s = 1 the weight is 0.25; with l2 = 2 and t = 1 it is 0.5.
  s /= l1;
  t /= l2;
  def->f32_B = s;
  def->f32_C = t;
  const K3D_geometric_tt_UV_* uv[3] = {&mesh->mo_UVs[tri->au16_UVs[0]], &mesh->mo_UVs[tri->au16_UVs[1]],
                                       &mesh->mo_UVs[tri->au16_UVs[2]]};
  // The first corner takes what the other two leave. With s = 0.25 and t = 0.5, r is 0.25, and
  // corner u values of 0, 1 and 0.5 give u = 0 + 0.25 + 0.25 = 0.5.
  const f32 r = 1.0f - s - t;
  def->u = uv[0]->f32_U * r + uv[1]->f32_U * s + uv[2]->f32_U * t;
  def->v = uv[0]->f32_V * r + uv[1]->f32_V * s + uv[2]->f32_V * t;
  return 1;
}

// The way back from PaintGetUV: applies the stored weights to the corners as they are now, so an
// item follows a mesh that moves or deforms. It reads f32_B and f32_C, not u and v. The output is
// written only when the answer is 1. Points and matrix come from the caller, so a loop over many
// items fetches them once.
u32 VIS::PaintComputePosition(MTH_tt_Vector3* out, const K3D_material_template_PaintItemDef* def, K3D_geometric* mesh,
                              const MTH_tt_Vector3* points, const MTH_tt_TrMatrix* matrix) {
  const K3D_geometric_tt_IT_* tri = pt_PaintTriangle(mesh, def->u32_Element, def->u32_Triangle);
  if (tri == nullptr || points == nullptr) return 0;
  MTH_tt_Vector3 p[3];
  for (u32 k = 0; k < 3; ++k) MTH_TrMatrixVertex3Transform(&p[k], matrix, &points[tri->au16_Points[k]]);
  const f32 r = 1.0f - def->f32_B - def->f32_C;
  *out = {p[0].x * r + p[1].x * def->f32_B + p[2].x * def->f32_C,
          p[0].y * r + p[1].y * def->f32_B + p[2].y * def->f32_C,
          p[0].z * r + p[1].z * def->f32_B + p[2].z * def->f32_C};
  return 1;
}

// Copies the owner's matrix, or leaves the identity when there is no owner or it gives none; mesh
// space then counts as world space. PaintGetUV and PaintGetClosestItem both use it, which keeps
// their positions comparable.
MTH_tt_TrMatrix VIS::t_PaintMatrix() {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  OBJ* owner = po_GetOwnerObject();
  if (const MTH_tt_TrMatrix* global = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr) m = *global;
  return m;
}

// Recomputes the world position of each of the paint's items and answers the list index of the
// nearest within the radius, or -1. Items whose triangle is not in the current mesh are passed
// over.
i32 VIS::PaintGetClosestItem(const MTH_tt_Vector3* point, f32 radius) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  K3D_geometric* mesh = mo_Instance.po_GetGeometric(-1);
  if (paint == nullptr || mesh == nullptr) return -1;
  const MTH_tt_Vector3* points = pt_PaintPoints(mesh, &mo_Instance);
  const MTH_tt_TrMatrix m = t_PaintMatrix();
  u32 count = 0;
  // GetGroupItems is not told the size of this array, so it must not write more than kMaxItems
  // entries. The null start values let the loop skip a slot that was not filled.
  K3D_material_template_PaintItemDef* defs[K3D_material_WiiPaint::kMaxItems] = {};
  paint->GetGroupItems(&mo_Instance, &count, defs);
  // Distances are compared squared, which saves the square roots. With radius 2 the limit is 4.
  f32 best = radius * radius;
  i32 found = -1;
  for (u32 i = 0; i < count; ++i) {
    MTH_tt_Vector3 at;
    if (defs[i] == nullptr || PaintComputePosition(&at, defs[i], mesh, points, &m) == 0) continue;
    const f32 dx = at.x - point->x, dy = at.y - point->y, dz = at.z - point->z;
    const f32 dist = dx * dx + dy * dy + dz * dz;
    // An item exactly on the radius counts, and of two equally near items the later one wins. With
    // best at 4, distances of 1.5 and 1.5 (2.25 squared) leave the second as the answer.
    if (dist <= best) {
      best = dist;
      found = static_cast<i32>(i);
    }
  }
  return found;
}

i32 VIS::BrushDoDrawItem(K3D_material_template_PaintItemInfos* item) {
  K3D_material_WiiBrush* brush = po_BrushOf(this);
  if (brush == nullptr) return kPaintNoBrush;
  // The mesh is passed without a null test, since finding a brush already required one.
  brush->DoDrawItem(mo_Instance.po_GetGeometric(-1), item);
  return 0;
}

// Draws an item that the paint already holds, so it needs both templates. The tests run in the
// order paint (-1), index (-3), brush (-2).
i32 VIS::BrushDrawItem(u32 index) {
  K3D_material_WiiPaint* paint = po_PaintOf(this);
  if (paint == nullptr) return kPaintNoPaint;
  K3D_material_template_PaintItemInfos* item = paint->p_GetGroupItem(&mo_Instance, index);
  if (item == nullptr) return kPaintBadIndex;
  return BrushDoDrawItem(item);
}

i32 VIS::BrushDrawFullItem(u32 colour) {
  K3D_material_WiiBrush* brush = po_BrushOf(this);
  if (brush == nullptr) return kPaintNoBrush;
  brush->DrawFullItem(colour);
  return 0;
}

// Draws an item once from a definition, without adding it to the paint's items. The element's own
// brush is only tested for; the drawing goes through BrushDoDrawItem, which looks up the visual's
// first enabled brush.
i32 VIS::BrushAddItem(u32 key, const K3D_material_template_PaintItemDef* def, const MTH_tt_Vector3* size, f32 angle,
                      u32 colour, u32 extra) {
  if (po_GetTemplateFromType(def->u32_Element, K3D_material_WiiBrush::kClassName) == nullptr) return kPaintNoBrush;
  K3D_texture* texture = po_PaintTexture(key);
  if (texture == nullptr) return kPaintNoTexture;
  K3D_material_template_PaintItemInfos item;
  K3D_material_WiiPaint::BuildItemInfos(&item, texture, def, size, angle, colour, extra);
  // The code is held until after the release, so the item is released even when the draw finds no
  // brush.
  const i32 code = BrushDoDrawItem(&item);
  K3D_material_WiiPaint::ReleaseItemInfos(&item, 1);
  return code;
}

namespace {

// Shared guard of the brush methods: runs f on the brush, or answers -2 without calling it. f has
// to return an i32 code. Where the brush call itself reports nothing, the lambda ends in ", 0",
// which drops the call's value and answers success.
template <class F>
i32 i32_WithBrush(VIS* vis, F f) {
  K3D_material_WiiBrush* brush = po_BrushOf(vis);
  if (brush == nullptr) return kPaintNoBrush;
  return f(*brush);
}

}  // namespace

i32 VIS::BrushReset() {
  return i32_WithBrush(this, [](K3D_material_WiiBrush& b) { return b.Reset(), 0; });
}

i32 VIS::BrushGenerateMipMapLevels() {
  return i32_WithBrush(this, [](K3D_material_WiiBrush& b) { return b.GenerateMipMapLevels(), 0; });
}

i32 VIS::BrushCreateBackups(u32 count) {
  return i32_WithBrush(this, [count](K3D_material_WiiBrush& b) { return b.CreateBackups(count), 0; });
}

i32 VIS::BrushDeleteBackups() {
  return i32_WithBrush(this, [](K3D_material_WiiBrush& b) {
    // Having nothing to delete is reported as -5, not as success.
    if (b.u32_GetBackupCount() == 0) return kPaintNoBackups;
    b.DeleteBackups();
    return 0;
  });
}

i32 VIS::BrushRestoreBackup(u32 backup) {
  return i32_WithBrush(this, [backup](K3D_material_WiiBrush& b) {
    // With 2 backups, 0 and 1 pass. A script's -1 has become a huge unsigned value by now and is
    // refused by the same test, as is any index while there are no backups.
    if (backup >= b.u32_GetBackupCount()) return kPaintBadIndex;
    b.RestoreBackup(backup);
    return 0;
  });
}

i32 VIS::BrushBackupBaseTexture(u32 backup) {
  return i32_WithBrush(this, [backup](K3D_material_WiiBrush& b) {
    if (backup >= b.u32_GetBackupCount()) return kPaintBadIndex;
    b.BackupBaseTexture(backup);
    return 0;
  });
}

i32 VIS::BrushCopyBackup(u32 from, u32 to) {
  return i32_WithBrush(this, [from, to](K3D_material_WiiBrush& b) {
    // Both ends must already exist: copying does not create the destination.
    if (from >= b.u32_GetBackupCount() || to >= b.u32_GetBackupCount()) return kPaintBadIndex;
    b.CopyBackup(from, to);
    return 0;
  });
}

i32 VIS::BrushEraserSet(u32 keyA, u32 keyB) {
  return i32_WithBrush(this, [keyA, keyB](K3D_material_WiiBrush&) {
    // The brush kind keeps no eraser textures: both keys are checked.
    return po_PaintTexture(keyA) != nullptr && po_PaintTexture(keyB) != nullptr ? 0 : kPaintNoTexture;
  });
}

// 0 is the answer without a brush, which a caller cannot tell from a level colour of 0.
u32 VIS::BrushGetLevelColor(const MTH_tt_Vector3* uv) {
  K3D_material_WiiBrush* brush = po_BrushOf(this);
  return brush != nullptr ? brush->u32_GetLevelColor(uv) : 0u;
}

// ---- Script natives. `def` stands for element, triangle, uv, s, t.

namespace {

// Only x and y of uv are read, and uv must not be null. Negative indices turn into large unsigned
// ones, which the range tests refuse later.
K3D_material_template_PaintItemDef t_PaintDef(i32 element, i32 triangle, const MTH_tt_Vector3* uv, f32 s, f32 t) {
  K3D_material_template_PaintItemDef d;
  d.u = uv->x;
  d.v = uv->y;
  d.u32_Element = static_cast<u32>(element);
  d.u32_Triangle = static_cast<u32>(triangle);
  d.f32_B = s;
  d.f32_C = t;
  return d;
}

}  // namespace

// PaintGetUV's answer is dropped, so for an invalid triangle a script sees a zero uv and no error
// code.
void PAINT_GetUV_C(VIS* vis, MTH_tt_Vector3* point, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32* s, f32* t) {
  K3D_material_template_PaintItemDef d;
  d.u32_Element = static_cast<u32>(element);
  d.u32_Triangle = static_cast<u32>(triangle);
  vis->PaintGetUV(point, &d);
  *uv = {d.u, d.v, 0.0f};
  *s = d.f32_B;
  *t = d.f32_C;
}

i32 PAINT_AddItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                    MTH_tt_Vector3* size, f32 angle) {
  const K3D_material_template_PaintItemDef d = t_PaintDef(element, triangle, uv, s, t);
  return vis->PaintAddItem(key, &d, size, angle);
}

// The result code is dropped and the row below is declared None, so a script is not told of a bad
// index or a missing texture. The tile, colour and removal natives drop theirs as well.
void PAINT_UpdateItem_C(VIS* vis, i32 index, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                        MTH_tt_Vector3* size, f32 angle) {
  const K3D_material_template_PaintItemDef d = t_PaintDef(element, triangle, uv, s, t);
  vis->PaintUpdateItem(static_cast<u32>(index), key, &d, size, angle);
}

void PAINT_UpdateTile_C(VIS* vis, i32 index, i32 a, i32 b) {
  vis->PaintUpdateTile(static_cast<u32>(index), static_cast<u32>(a), static_cast<u32>(b));
}

void PAINT_UpdateColor_C(VIS* vis, i32 index, u32 colour) { vis->PaintUpdateColor(static_cast<u32>(index), colour); }
void PAINT_RemoveAllItems_C(VIS* vis) { vis->PaintRemoveAllItems(); }
void PAINT_RemoveItem_C(VIS* vis, i32 index) { vis->PaintRemoveItem(static_cast<u32>(index)); }
i32 PAINT_GetClosestItem_C(VIS* vis, MTH_tt_Vector3* point, f32 radius) {
  return vis->PaintGetClosestItem(point, radius);
}
i32 BRUSH_DrawItem_C(VIS* vis, i32 index) { return vis->BrushDrawItem(static_cast<u32>(index)); }

i32 BRUSH_AddItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                    MTH_tt_Vector3* size, f32 angle, u32 colour) {
  const K3D_material_template_PaintItemDef d = t_PaintDef(element, triangle, uv, s, t);
  // kNoBackup marks a plain draw; BRUSH_EraseItem_C puts a backup index in the same argument.
  return vis->BrushAddItem(key, &d, size, angle, colour, K3D_material_WiiBrush::kNoBackup);
}

i32 BRUSH_Reset_C(VIS* vis) { return vis->BrushReset(); }
i32 BRUSH_GenerateMipMapLevels_C(VIS* vis) { return vis->BrushGenerateMipMapLevels(); }
// A negative count makes no backups.
i32 BRUSH_CreateBackups_C(VIS* vis, i32 count) {
  // The sign has to be tested before the cast: -1 would otherwise ask for 4294967295 backups.
  return vis->BrushCreateBackups(count > 0 ? static_cast<u32>(count) : 0u);
}
i32 BRUSH_DeleteBackups_C(VIS* vis) { return vis->BrushDeleteBackups(); }
i32 BRUSH_RestoreBackup_C(VIS* vis, i32 backup) { return vis->BrushRestoreBackup(static_cast<u32>(backup)); }
i32 BRUSH_BackupBaseTexture_C(VIS* vis, i32 backup) { return vis->BrushBackupBaseTexture(static_cast<u32>(backup)); }
i32 BRUSH_EraserSet_C(VIS* vis, u32 keyA, u32 keyB) { return vis->BrushEraserSet(keyA, keyB); }
u32 BRUSH_GetLevelColor_C(VIS* vis, MTH_tt_Vector3* uv) { return vis->BrushGetLevelColor(uv); }

i32 BRUSH_EraseItem_C(VIS* vis, u32 key, i32 element, i32 triangle, MTH_tt_Vector3* uv, f32 s, f32 t,
                      MTH_tt_Vector3* size, f32 angle, i32 backup) {
  const K3D_material_template_PaintItemDef d = t_PaintDef(element, triangle, uv, s, t);
  // Erasing takes the same path as BRUSH_AddItem_C, with colour 0 and the backup index in place of
  // kNoBackup.
  return vis->BrushAddItem(key, &d, size, angle, 0, static_cast<u32>(backup));
}

i32 BRUSH_CopyBackup_C(VIS* vis, i32 from, i32 to) {
  return vis->BrushCopyBackup(static_cast<u32>(from), static_cast<u32>(to));
}

i32 BRUSH_DrawFullItem_C(VIS* vis, u32 colour) { return vis->BrushDrawFullItem(colour); }

namespace {
// In the rows below, the type after the native's name is its result and the rest are its
// parameters after vis, in order. A changed native signature needs its row changed with it.
constexpr u16 kPaintOwner = VIS::kEngineType;
// clang-format off
const SCR_tt_NodeRow kPaintRows[] = {
    SCR_NATIVE(200, kPaintOwner, Mdf, PAINT_GetUV_C,                None, Vec, I32, I32, Out<MTH_tt_Vector3>, Out<f32>, Out<f32>),
    SCR_NATIVE(201, kPaintOwner, Mdf, PAINT_AddItem_C,              I32,  U32, I32, I32, Vec, F32, F32, Vec, F32),
    SCR_NATIVE(202, kPaintOwner, Mdf, PAINT_UpdateItem_C,           None, I32, U32, I32, I32, Vec, F32, F32, Vec, F32),
    SCR_NATIVE(203, kPaintOwner, Mdf, PAINT_UpdateTile_C,           None, I32, I32, I32),
    SCR_NATIVE(204, kPaintOwner, Mdf, PAINT_UpdateColor_C,          None, I32, U32),
    SCR_NATIVE(205, kPaintOwner, Mdf, PAINT_RemoveAllItems_C,       None),
    SCR_NATIVE(206, kPaintOwner, Mdf, PAINT_RemoveItem_C,           None, I32),
    SCR_NATIVE(207, kPaintOwner, Mdf, PAINT_GetClosestItem_C,       I32,  Vec, F32),
    SCR_NATIVE(208, kPaintOwner, Mdf, BRUSH_DrawItem_C,             I32,  I32),
    SCR_NATIVE(209, kPaintOwner, Mdf, BRUSH_AddItem_C,              I32,  U32, I32, I32, Vec, F32, F32, Vec, F32, U32),
    SCR_NATIVE(210, kPaintOwner, Mdf, BRUSH_Reset_C,                I32),
    SCR_NATIVE(211, kPaintOwner, Mdf, BRUSH_GenerateMipMapLevels_C, I32),
    SCR_NATIVE(212, kPaintOwner, Mdf, BRUSH_CreateBackups_C,        I32,  I32),
    SCR_NATIVE(213, kPaintOwner, Mdf, BRUSH_DeleteBackups_C,        I32),
    SCR_NATIVE(214, kPaintOwner, Mdf, BRUSH_RestoreBackup_C,        I32,  I32),
    SCR_NATIVE(215, kPaintOwner, Mdf, BRUSH_BackupBaseTexture_C,    I32,  I32),
    SCR_NATIVE(216, kPaintOwner, Mdf, BRUSH_EraserSet_C,            I32,  U32, U32),
    SCR_NATIVE(217, kPaintOwner, Mdf, BRUSH_GetLevelColor_C,        U32,  Vec),
    SCR_NATIVE(218, kPaintOwner, Mdf, BRUSH_EraseItem_C,            I32,  U32, I32, I32, Vec, F32, F32, Vec, F32, I32),
    SCR_NATIVE(219, kPaintOwner, Mdf, BRUSH_CopyBackup_C,           I32,  I32, I32),
    SCR_NATIVE(220, kPaintOwner, Mdf, BRUSH_DrawFullItem_C,         I32,  U32),
};
// clang-format on
}  // namespace

// The count is taken from the array itself, so an added row is counted without further edits. The
// rows are static, and the caller must not free them.
const SCR_tt_NodeRow* SCR_pst_PaintRows(u32* count) {
  *count = static_cast<u32>(std::size(kPaintRows));
  return kPaintRows;
}
