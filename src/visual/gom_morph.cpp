/*
 * Deforms a mesh by adding weighted point offsets, with separate weights for each visual instance
 * that draws it. b_Read loads the shared targets, UseIt adds and removes the per-instance records,
 * and SetInstanceChannels fills a record's channels. Apply then finds the record of the instance
 * being drawn, flattens its channels into a list of plain targets, and adds their offsets to the
 * display's writable copy of the points. The mesh's own points stay as they are, so nothing
 * accumulates from one draw to the next.
 */
#include "visual/gom_morph.h"

#include <algorithm>
#include <cstdio>

#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {
constexpr u32 kNewestMorphVersion = 3;
// Tested with > on signed values, so negative weights and NaN are dropped along with tiny ones.
constexpr f32 kMorphNegligible = 0.001f;
constexpr u32 kMorphNameBytes = 64;

u32 u32_MorphMeshPoints(const K3D_geometric* mesh) { return mesh != nullptr ? mesh->mo_Points.u32_GetCount() : 0; }

// Removes the target's entries naming points at or past `count` (each
// removed entry replaced by the last); the number removed.
u32 u32_MorphDropEntriesPast(MORPH_tt_Target& t, u32 count) {
  u32 removed = 0;
  for (u32 j = 0; j < t.au32_Indices.size();) {
    // The position advances only past a kept entry, because the entry moved in from the end still
    // has to be tested. With count 6, indices {2, 9, 5} become {2, 5} and the result is 1.
    if (t.au32_Indices[j] < count) {
      ++j;
      continue;
    }
    t.au32_Indices[j] = t.au32_Indices.back();
    t.ast_Offsets[j] = t.ast_Offsets.back();
    t.au32_Indices.pop_back();
    t.ast_Offsets.pop_back();
    ++removed;
  }
  return removed;
}
}  // namespace

GOM* GOM_morph::po_GetNewInstance(K3D_geometric* owner) const {
  auto* morph = new GOM_morph;
  morph->mpo_Owner = owner;
  // A point count of 0, as for a null owner, makes b_Applyable refuse the modifier.
  morph->mu32_PointCount = u32_MorphMeshPoints(owner);
  return morph;
}

GOM* GOM_morph::po_Duplicate() const {
  auto* copy = new GOM_morph;
  copy->mpo_Owner = mpo_Owner;
  copy->mu32_Flags = mu32_Flags;
  copy->mu32_PointCount = mu32_PointCount;
  // Targets and instance records are copied by value, so the two modifiers can change
  // independently. The active selection is left out because Apply rebuilds it.
  copy->mast_Targets = mast_Targets;
  copy->mast_Instances = mast_Instances;
  return copy;
}

// ---- Instance records

MORPH_tt_Instance* GOM_morph::pt_GetInstance(const K3D_VisualInstance* instance, u32* position) {
  for (u32 i = 0; i < mast_Instances.size(); ++i)
    if (mast_Instances[i].po_Instance == instance) {
      if (position != nullptr) *position = i;
      // This points into the vector: a later UseIt may move or replace the record, so callers must
      // not keep the pointer across one.
      return &mast_Instances[i];
    }
  if (position != nullptr) *position = 0xFFFFFFFF;
  return nullptr;
}

void GOM_morph::UseIt(K3D_VisualInstance* instance, u32 use) {
  u32 position = 0;
  MORPH_tt_Instance* record = pt_GetInstance(instance, &position);
  if (use != 0) {
    // A repeated start keeps the existing record, including the weights already set.
    if (record != nullptr) return;
    mast_Instances.emplace_back();
    mast_Instances.back().po_Instance = instance;
    return;
  }
  if (record == nullptr) return;
  // The last record takes the removed one's place.
  if (position + 1 != mast_Instances.size()) mast_Instances[position] = mast_Instances.back();
  mast_Instances.pop_back();
}

void GOM_morph::Reinit(K3D_VisualInstance* instance) {
  // Clear leaves po_Instance alone, so the record stays bound to its instance.
  if (MORPH_tt_Instance* record = pt_GetInstance(instance)) record->Clear();
}

void GOM_morph::SetInstanceChannels(MORPH_tt_Instance* record, const u32* ids, const f32* weights, u32 n) {
  if (record == nullptr) return;
  // The cap keeps the copies inside the record's fixed arrays. Channels from n on keep their
  // earlier target and weight, and Apply scans all 128 whatever the count says.
  n = std::min(n, MORPH_kMaxChannels);
  std::copy(ids, ids + n, record->au32_Targets);
  std::copy(weights, weights + n, record->af32_Weights);
  record->u32_Count = n;
}

void GOM_morph::AfterLoading() {
  const u32 count = u32_MorphMeshPoints(mpo_Owner);
  if (mpo_Owner == nullptr || count == mu32_PointCount) return;
  const u32 before = mu32_PointCount;
  mu32_PointCount = count;
  // Only a smaller mesh can leave entries out of range. Going from 100 points to 80 drops the
  // entries for points 80 to 99, while growth keeps every entry valid.
  if (count < before)
    for (MORPH_tt_Target& t : mast_Targets)
      if (t.b_IsPlain()) u32_MorphDropEntriesPast(t, count);
}

// ---- The stored record

GOM* GOM_morph::po_CreateFromBuffer(GOM_Reader& reader) const { return GOM_po_ReadNew<GOM_morph>(reader); }

// Reads the record in stored order, with the version deciding which fields exist: the retired
// count up to version 1, a target's kind from 1, its extra word from 3. Returns 0 when the reader
// has failed, upon which GOM_po_ReadNew destroys the modifier.
u32 GOM_morph::b_Read(GOM_Reader& r) {
  const u32 version = r.u32_Version("morph record version", kNewestMorphVersion);
  if (!r.b_Ok()) return 0;
  mu32_Flags = r.U32("morph flag word");
  mu32_PointCount = r.U32("morph point count");
  const u32 targets = r.U32("morph target count");
  const u32 retired = version <= 1 ? r.U32("morph retired combination count") : 0;
  // Each target stores at least its entry count.
  if (!r.b_Fits(targets, 4, "morph target count")) return 0;
  mast_Targets.resize(targets);
  const u32 points = r.u32_GetPointCount();
  u32 dropped = 0;
  for (MORPH_tt_Target& t : mast_Targets) {
    if (version >= 3) r.b_Skip(3, 4, "morph target word");
    t.u32_Kind = version >= 1 ? r.U32("morph target kind") : 0;
    if (!t.b_IsPlain()) {
      for (u32& s : t.au32_SubTargets) s = r.U32("morph sub-target");
      for (f32& f : t.af32_Factors) f = r.F32("morph sub-target factor");
      r.b_Skip(3, kMorphNameBytes, "morph target name");
      continue;
    }
    const u32 n = r.U32("morph entry count");
    r.b_Skip(3, kMorphNameBytes, "morph target name");
    if (n == 0) continue;
    // An entry takes 16 bytes, a 4-byte index and three 4-byte floats. Checking before the resize
    // stops a corrupt count from causing a huge allocation.
    if (!r.b_Fits(n, 16, "morph entry count")) return 0;
    t.au32_Indices.resize(n);
    t.ast_Offsets.resize(n);
    // All indices are stored before all offsets, so the two loops cannot be merged.
    for (u32& index : t.au32_Indices) index = r.U32("morph entry point");
    for (MTH_tt_Vector3& o : t.ast_Offsets) {
      o.x = r.F32("morph entry offset");
      o.y = r.F32("morph entry offset");
      o.z = r.F32("morph entry offset");
    }
    // Entries are checked against the mesh at load: none names a point
    // the mesh lacks.
    dropped += u32_MorphDropEntriesPast(t, points);
  }
  // Retired combination records: read and dropped.
  const u64 retiredBytes =
      4 + (r.b_HasMode(3) ? kMorphNameBytes : 0) + 4 * (6 * 4 + 6 * 4 + 4 + (r.b_HasMode(1) ? 4 : 0));
  // The size depends on the variant: 292 bytes in variant 1, 276 in variant 2 and 212 in variant
  // 3.
  if (!r.b_Fits(retired, retiredBytes, "morph retired combination count")) return 0;
  r.b_Skip(retired * retiredBytes, "morph retired combinations");
  // Failed reads answer 0 and later ones do nothing, so this one test covers every read since the
  // last check.
  if (!r.b_Ok()) return 0;
  if (dropped != 0) {
    char fault[96];
    std::snprintf(fault, sizeof(fault), "%u name a point past the point count %u (dropped)", dropped, points);
    r.Report("morph entries", fault);
  }
  // A combination's sub-targets are plain targets: one naming a
  // combination names nothing.
  u32 nested = 0;
  // This needs its own pass, since a combination may name a target stored after it, whose kind is
  // not known during the first loop.
  for (MORPH_tt_Target& t : mast_Targets) {
    if (t.b_IsPlain()) continue;
    for (u32& s : t.au32_SubTargets)
      if (s < targets && !mast_Targets[s].b_IsPlain()) {
        // MORPH_kNoTarget fails the range test in Apply, just as sub-targets that were out of
        // range from the start do.
        s = MORPH_kNoTarget;
        ++nested;
      }
  }
  if (nested != 0) {
    char fault[64];
    std::snprintf(fault, sizeof(fault), "%u name a combination (ignored)", nested);
    r.Report("morph sub-targets", fault);
  }
  return 1;
}

// ---- Drawing

void GOM_morph::Apply() {
  if (!b_Applyable()) return;
  K3D_S* d = K3D_gpo_Display;
  if (d == nullptr) return;
  MORPH_tt_Instance* record =
      d->mpo_CurrentVisualInstance != nullptr ? pt_GetInstance(d->mpo_CurrentVisualInstance) : nullptr;
  // The selection is emptied before the next return, so an instance without a record does not show
  // the previous one's targets.
  mu32_ActiveCount = 0;
  std::fill(std::begin(mau32_ActiveTargets), std::end(mau32_ActiveTargets), MORPH_kNoTarget);
  if (record == nullptr || !(record->f32_Factor > kMorphNegligible)) return;
  const u32 targets = u32_GetTargetCount();
  bool full = false;
  auto add = [&](u32 t, f32 v) {
    // The flag is raised only when an entry beyond the 128th is offered. It then stops both loops,
    // and the remaining channels are ignored. A target reached twice takes two entries, whose
    // effects add up.
    if (mu32_ActiveCount == MORPH_kMaxChannels) {
      full = true;
      return;
    }
    mau32_ActiveTargets[mu32_ActiveCount] = t;
    maf32_ActiveWeights[mu32_ActiveCount] = v;
    ++mu32_ActiveCount;
  };
  for (u32 c = 0; c < MORPH_kMaxChannels && !full; ++c) {
    const u32 t = record->au32_Targets[c];
    if (t >= targets) continue;
    // A weight of 0.5 with a global factor of 0.8 gives 0.4, and a sub-target with factor 0.5 then
    // enters at 0.2.
    const f32 v = record->af32_Weights[c] * record->f32_Factor;
    if (!(v > kMorphNegligible)) continue;
    const MORPH_tt_Target& target = mast_Targets[t];
    if (target.b_IsPlain()) {
      add(t, v);
      continue;
    }
    for (u32 k = 0; k < MORPH_kCombinationSize && !full; ++k) {
      const u32 s = target.au32_SubTargets[k];
      if (s < targets && mast_Targets[s].b_IsPlain() && target.af32_Factors[k] > kMorphNegligible)
        add(s, target.af32_Factors[k] * v);
    }
  }
  if (mu32_ActiveCount == 0) return;
  // Called only once something is active, so an undeformed mesh is not copied. It must come before
  // the pointer is read, because it redirects mpt_CurrentPoints to the writable array that the
  // cast relies on.
  UseCBVertex();
  MTH_tt_Vector3* points = const_cast<MTH_tt_Vector3*>(d->mpt_CurrentPoints);
  const u32 count = d->mu32_CurrentPointCount;
  if (points == nullptr) return;
  for (u32 a = 0; a < mu32_ActiveCount; ++a) {
    const MORPH_tt_Target& target = mast_Targets[mau32_ActiveTargets[a]];
    const f32 v = maf32_ActiveWeights[a];
    for (u32 j = 0; j < target.au32_Indices.size(); ++j) {
      const u32 p = target.au32_Indices[j];
      if (p >= count) continue;  // the drawn mesh has fewer points
      points[p].x += v * target.ast_Offsets[j].x;
      points[p].y += v * target.ast_Offsets[j].y;
      points[p].z += v * target.ast_Offsets[j].z;
    }
  }
}
