// Skeleton models: lookups, the stored entry, after-loading with the
// hierarchy sort, and release.

#include <algorithm>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "math/math_matrix44.h"
#include "modifiers/anim/skl_skeleton.h"
#include "world/obj_object.h"

namespace {

// Loads, orders and releases the bone models that skeletons share. The load callback makes one
// record per table entry, requests the bone objects into those records, then reads flags, morph
// data and evaluator bytes from a second block. After-loading runs once per model: it drops
// records without a bone, moves channel 0 to the front and sorts so that a father stands before
// its children. Instances pair their bones with these records by rank, so the order must be final
// before an instance is made. A failed load drops its pending references before it frees the model
// they point into.
constexpr u32 kNone = 0xFFFFFFFFu;

// Smallest stored bone record of a version, in bytes (the mode-1 fields can
// be absent from streams).
u32 u32_MinBoneRecordBytes(u32 version) {
  // The sum is a lower bound used to reject absurd record counts before reading: version 3 gives 2
  // + 2 + 2 + 2 = 8 bytes, version 4 only 6 since the skipped word is gone again.
  u32 n = 2;                  // symmetric
  if (version >= 2) n += 2;   // flags
  if (version >= 3) n += 2;   // level of detail
  if (version == 3) n += 2;   // skipped word
  return n;
}

// Reads one bone record of the version into `bone` (null: read and dropped).
void ReadBoneRecord(SKL_tt_BoneModel* bone, char** cursor, u32 version) {
  u16 flags = SKL_kBoneDefault;
  // The stored order is flags, symmetric, level of detail. Versions 2 to 4 do store flags, so they
  // must be read to move the cursor, but the next line puts the default in their place.
  if (version >= 2) flags = LOA_u16_Read(cursor, LOA_kModeAlways);
  if (version <= 4) flags = SKL_kBoneDefault;
  const u16 symmetric = LOA_u16_Read(cursor, LOA_kModeAlways);
  u16 lod = 0;
  if (version >= 3) lod = LOA_u16_Read(cursor, LOA_kModeAlways);
  if (version == 3) LOA_u16_Read(cursor, LOA_kModeAlways);
  if (version >= 6) LOA_SkipBytes(12, cursor, LOA_kModeNotIn23);
  if (version >= 9) LOA_f32_Read(cursor, LOA_kModeNotIn23);
  // The return comes after all the reads, so a dropped record still moves the cursor by its full
  // length.
  if (bone == nullptr) return;
  bone->u16_Flags = flags;
  bone->u16_Symmetric = symmetric;
  bone->u16_LOD = lod;
}

// The bones of `in` whose father chain returns to `start` without meeting a
// bone outside `in`: the father cycle through start, or empty.
std::vector<OBJ*> FatherCycle(const std::vector<SKL_tt_BoneModel>& in, OBJ* start) {
  std::vector<OBJ*> chain;
  OBJ* o = start;
  // The bound is inclusive because the repeat shows one step after the last new bone: with two
  // records that are each other's father, steps 0 and 1 fill the chain and step 2 finds the first
  // bone again. If the fathers run x, y, z, y, the result is y and z, without the start x.
  for (size_t steps = 0; o != nullptr && steps <= in.size(); ++steps) {
    if (std::find(chain.begin(), chain.end(), o) != chain.end()) {
      // The cycle is the part of the chain from o on.
      return std::vector<OBJ*>(std::find(chain.begin(), chain.end(), o), chain.end());
    }
    chain.push_back(o);
    o = o->po_HieGetFather();
  }
  return {};
}

u32 u32_IndexOf(const std::vector<SKL_tt_BoneModel>& records, const OBJ* bone) {
  for (u32 i = 0; i < records.size(); ++i)
    if (records[i].po_Bone == bone) return i;
  return kNone;
}

// Removes record i (the last record takes its place) and destroys its bone.
void DestroyRecord(std::vector<SKL_tt_BoneModel>* in, u32 i) {
  // The pointer is saved first, since the record is overwritten on the next line. Ranks are not
  // stable across this call: whatever stood last now stands at i.
  OBJ* bone = (*in)[i].po_Bone;
  (*in)[i] = in->back();
  in->pop_back();
  if (bone != nullptr) bone->Destroy(0, 0);
}

}  // namespace

// ---- Lookups.

void SKL::InitModel(SKL_tt_Model* model) {
  model->ast_Bones.clear();
  model->ast_Bones.reserve(30);
  model->pst_MorphData = nullptr;
  model->b_AfterLoadingDone = 0;
  model->pu8_Evaluator = nullptr;
  model->u32_EvaluatorSize = 0;
}

// With duplicate channels the lowest rank wins. A null model and an unknown channel both give
// kNone, which the lookups below turn into null or a neutral value.
u32 SKL::u32_GetRankByChannel(const SKL_tt_Model* model, u16 channel) {
  if (model == nullptr) return kNone;
  for (u32 r = 0; r < model->ast_Bones.size(); ++r)
    if (model->ast_Bones[r].u16_Channel == channel) return r;
  return kNone;
}

u32 SKL::u32_GetRankByModelBoneObj(const SKL_tt_Model* model, const OBJ* bone) {
  return model == nullptr ? kNone : u32_IndexOf(model->ast_Bones, bone);
}

SKL_tt_BoneModel* SKL::pt_GetModelBoneByChannel(SKL_tt_Model* model, u16 channel) {
  const u32 r = u32_GetRankByChannel(model, channel);
  return r == kNone ? nullptr : &model->ast_Bones[r];
}

OBJ* SKL::po_GetModelBoneObjByChannel(SKL_tt_Model* model, u16 channel) {
  const SKL_tt_BoneModel* b = pt_GetModelBoneByChannel(model, channel);
  return b != nullptr ? b->po_Bone : nullptr;
}

u16 SKL::u16_GetModelBoneFlagsByChannel(SKL_tt_Model* model, u16 channel) {
  const SKL_tt_BoneModel* b = pt_GetModelBoneByChannel(model, channel);
  return b != nullptr ? b->u16_Flags : 0;
}

// A missing bone gives the same answer as a bone that has no symmetric one, so callers cannot tell
// the two apart.
u16 SKL::u16_GetModelBoneSymmetricByChannel(SKL_tt_Model* model, u16 channel) {
  const SKL_tt_BoneModel* b = pt_GetModelBoneByChannel(model, channel);
  return b != nullptr ? b->u16_Symmetric : SKL_kNoSymmetric;
}

// ---- The stored entry.

char* SKL::pu32_LoadMorphDataSkn(SKL_tt_Model* model, char* cursor, u32 size, u32 key) {
  // A leading zero word means the model has no morph data; the cursor just past it is returned,
  // while null is kept for failure.
  if (LOA_u32_Read(&cursor, LOA_kModeAlways) == 0) return cursor;
  const u32 targets = LOA_u32_Read(&cursor, LOA_kModeAlways);
  // Each target starts with a four-byte count, so 400 bytes cannot hold more than 100 targets. The
  // test comes before the resize, which would otherwise allocate whatever a damaged count asks
  // for.
  if (LOA_b_ReadFailed() || targets > size / 4) {
    CFG_Report("[SKL]ERR0003: Skeleton model with key $k%x has a morph target count (%u) larger than its data\n", key,
               targets);
    return nullptr;
  }
  // Held locally until everything is read: an early return frees the partial data and the model
  // never sees it.
  auto data = std::make_unique<SKL_tt_MorphData>();
  data->ast_Targets.resize(targets);
  for (SKL_tt_MorphTarget& target : data->ast_Targets) {
    const u32 entries = LOA_u32_Read(&cursor, LOA_kModeAlways);
    // The same bound fits here, as an entry has at least its two 16-bit words.
    if (LOA_b_ReadFailed() || entries > size / 4) {
      CFG_Report("[SKL]ERR0004: Skeleton model with key $k%x has a morph entry count (%u) larger than its data\n", key,
                 entries);
      return nullptr;
    }
    target.ast_Entries.resize(entries);
    for (SKL_tt_MorphEntry& e : target.ast_Entries) {
      e.u16_Channel = LOA_u16_Read(&cursor, LOA_kModeAlways);
      e.u16_Flags = LOA_u16_Read(&cursor, LOA_kModeAlways);
      // Neutral values stand in for the parts an entry does not store, so an entry with only a
      // translation carries an identity rotation.
      e.st_Translation = {0, 0, 0};
      MTH_Matrix44SetIdentity(&e.st_Rotation);
      if ((e.u16_Flags & SKL_kMorphTranslation) != 0) LOA_ReadVector3(&e.st_Translation, &cursor, LOA_kModeAlways);
      if ((e.u16_Flags & SKL_kMorphRotation) != 0) LOA_ReadMatrix44(&e.st_Rotation, &cursor, LOA_kModeAlways);
      // Leaves only the entry loop; the check after the name bytes reports the fault and ends the
      // load.
      if (LOA_b_ReadFailed()) break;
    }
    LOA_SkipBytes(64, &cursor, LOA_kModeNotIn3);
    if (LOA_b_ReadFailed()) {
      CFG_Report("[SKL]ERR0005: Skeleton model with key $k%x has its morph data cut short\n", key);
      return nullptr;
    }
  }
  model->pst_MorphData = std::move(data);
  return cursor;
}

void* SKL::p_Callback_LoadSkn(LOA_tt_Ref* ref) {
  const u32 key = ref->h_Key;
  u32 n = 0;
  auto* table = static_cast<BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &n, 1, 1, 0xFFFFFFFF));
  SKL_tt_Model* model = new SKL_tt_Model;
  if (model == nullptr) {
    if (table != nullptr) MEM_gpo_Main->Free(table);
    return nullptr;
  }
  InitModel(model);
  // An absent or empty table still gives a model, one without bones, rather than null.
  if (table == nullptr || n == 0) {
    if (table != nullptr) MEM_gpo_Main->Free(table);
    return model;
  }
  // Bone records first, so that the fields the loader fills do not move.
  const u32 pending = LOA_u32_PendingCount();
  model->ast_Bones.resize(n);
  for (u32 i = 0; i < n; ++i) {
    // The channel is the low half of the word: 0x00030005 gives channel 5.
    const u32 channel = table[i].u32_Kind & 0xFFFF;
    // These defaults remain for a bone that the second block has no record for, or when there is
    // no second block.
    model->ast_Bones[i] = {nullptr, SKL_kBoneDefault, 0, static_cast<u16>(channel), SKL_kNoSymmetric};
  }
  // Each reference holds the address of a po_Bone field, so ast_Bones must not grow, shrink or be
  // reordered while these references are pending. The sorting and removal therefore wait for
  // AfterLoadingSkn.
  for (u32 i = 0; i < n; ++i)
    LOA_MakeFileRef(table[i].h_Key, &model->ast_Bones[i].po_Bone, OBJ::p_Callback_LoadObject, ref->u32_Param, 0);
  MEM_gpo_Main->Free(table);

  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return model;

  // Pending references go first, because they point into the bone records that the delete frees.
  // Only those added since the count was taken are meant, so earlier requests of other loads stay.
  const auto refuse = [&](const char* fault, u32 value) -> void* {
    CFG_Report("[SKL]ERR0002: Skeleton model with key $k%x: %s (%u)\n", key, fault, value);
    LOA_DropPending(pending);
    delete model;
    return nullptr;
  };
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  const u32 records = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return refuse("data cut short before the bone records", size);
  if (version > SKL_kModelVersionMax) return refuse("data version newer than the reader", version);
  // Multiplied in 64 bits, since a large stored count times 8 could wrap in 32 bits and pass the
  // test.
  if (static_cast<u64>(records) * u32_MinBoneRecordBytes(version) > size)
    return refuse("bone record count larger than the data", records);
  // The two counts may differ: records past the table's n are read and dropped to keep the cursor
  // right, and bones past the stored count keep their defaults.
  for (u32 i = 0; i < records; ++i) ReadBoneRecord(i < n ? &model->ast_Bones[i] : nullptr, &cursor, version);
  if (LOA_b_ReadFailed()) return refuse("bone records cut short", records);
  if (version >= 4) {
    cursor = pu32_LoadMorphDataSkn(model, cursor, size, key);
    // The morph reader has already reported its fault, so this path cleans up without a second
    // report.
    if (cursor == nullptr) {
      LOA_DropPending(pending);
      delete model;
      return nullptr;
    }
  }
  if (version >= 7) {
    const u32 k = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || k > size / 4) return refuse("skipped block count larger than the data", k);
    // The blocks are not kept, but their lengths vary with j, so they have to be walked to reach
    // what follows.
    for (u32 b = 0; b < k && LOA_b_ReadFailed() == 0; ++b) {
      LOA_SkipBytes(64, &cursor, LOA_kModeNotIn23);
      LOA_u32_Read(&cursor, LOA_kModeNotIn23);
      const u32 j = LOA_u32_Read(&cursor, LOA_kModeAlways);
      if (j > size / 4) return refuse("skipped entry count larger than the data", j);
      for (u32 e = 0; e < j; ++e) LOA_SkipBytes(12, &cursor, LOA_kModeNotIn23);
    }
    if (LOA_b_ReadFailed()) return refuse("skipped blocks cut short", k);
  }
  if (version >= 8) {
    const u32 s = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed() || s > size) return refuse("evaluator block larger than the data", s);
    if (s != 0) {
      model->pu8_Evaluator.reset(static_cast<u8*>(::operator new[](s, std::align_val_t{16})));
      model->u32_EvaluatorSize = s;
      LOA_ReadU8Array(model->pu8_Evaluator.get(), &cursor, s, LOA_kModeAlways);
    }
    // The trailing block is skipped only outside streaming; a stream goes straight on to the final
    // check.
    if (LOA_b_IsStreaming() == 0) {
      const u32 t = LOA_u32_Read(&cursor, LOA_kModeNotIn23);
      if (t > size) return refuse("trailing block larger than the data", t);
      LOA_SkipBytes(t, &cursor, LOA_kModeNotIn23);
    }
    if (LOA_b_ReadFailed()) return refuse("evaluator data cut short", s);
  }
  // The loader refuses an entry whose reads went past its data, and could
  // not free the model: it is refused here.
  if (LOA_b_ReadFailed()) return refuse("data cut short", size);
  return model;
}

// ---- After loading.

void SKL::SortModelByHie(std::vector<SKL_tt_BoneModel>* out, std::vector<SKL_tt_BoneModel>* in) {
  // Takes records from `in` and inserts them into `out`, climbing to an unplaced father before
  // placing a child. Records whose father is outside the model are destroyed, which shrinks `in`,
  // so the loop ends when both lists have the same size.
  out->clear();
  out->reserve(in->size());
  u32 a = 0;
  // Every step places a record, removes one, or follows a father; a walk of
  // more father steps than records without placing anything is a cycle.
  u32 jumps = 0;
  while (out->size() < in->size()) {
    if (a >= in->size()) a = 0;
    SKL_tt_BoneModel q = (*in)[a];
    // Climbing to fathers places records out of turn, so the scan meets some of them a second
    // time.
    if (u32_IndexOf(*out, q.po_Bone) != kNone) {
      ++a;
      continue;
    }
    OBJ* father = q.po_Bone != nullptr ? q.po_Bone->po_HieGetFather() : nullptr;
    // Rank 0 is never offered to a later record: the first one placed, normally the root, stays in
    // front.
    u32 from = 1;
    if (father != nullptr) {
      const u32 inFather = u32_IndexOf(*in, father);
      if (inFather == kNone) {
        DestroyRecord(in, a);
        a = a == 0 ? 0 : a - 1;
        jumps = 0;
        continue;
      }
      // The channel 0 bone is to be the root. Its link is removed and the same record is tried
      // again, now without a father.
      if (q.u16_Channel == 0) {
        q.po_Bone->HieDestroy(1, 1);
        continue;
      }
      const u32 placed = u32_IndexOf(*out, father);
      if (placed == kNone) {
        // With three records the fourth climb in a row proves a cycle, since a chain without one
        // would have reached a placed or fatherless bone by then.
        if (++jumps > in->size()) {
          // A father cycle: its bones are taken out of the hierarchy and
          // destroyed like bones without a father in the skeleton.
          // The links are cut first: no walk up a father chain may run
          // round the cycle.
          std::vector<OBJ*> cycle = FatherCycle(*in, q.po_Bone);
          if (cycle.empty()) cycle.push_back(q.po_Bone);
          for (OBJ* bone : cycle) {
            if (bone->mpst_Hierarchy == nullptr) continue;
            if (OBJ* f = bone->po_HieGetFather()) f->ChildDel(bone);
            bone->mpst_Hierarchy->po_Father = nullptr;
            bone->mpst_Hierarchy->po_FatherInit = nullptr;
          }
          for (OBJ* bone : cycle) bone->HieDestroy(0, 1);
          for (OBJ* bone : cycle) {
            const u32 i = u32_IndexOf(*in, bone);
            if (i != kNone) DestroyRecord(in, i);
          }
          a = 0;
          jumps = 0;
          continue;
        }
        // Goes on with the father; the child is met again later, when the scan comes round.
        a = inFather;
        continue;
      }
      from = placed + 1;
    }
    jumps = 0;
    // Looks behind the father for the first higher channel. With channels 0, 2, 5 placed and
    // channel 3 a child of 0, the search starts at rank 1 and stops at 5, giving 0, 2, 3, 5. No
    // child can already stand ahead of the new record, because a child waits for its father.
    u32 at = static_cast<u32>(out->size());
    for (u32 i = from; i < out->size(); ++i)
      if ((*out)[i].u16_Channel > q.u16_Channel) {
        at = i;
        break;
      }
    out->insert(out->begin() + std::min<u32>(at, static_cast<u32>(out->size())), q);
    ++a;
  }
  out->shrink_to_fit();
}

void SKL::SetSortedByHieModel(SKL_tt_Model* model) {
  // The sort destroys records of its input, so it works on a copy and the model then takes only
  // the survivors.
  std::vector<SKL_tt_BoneModel> in = model->ast_Bones;
  std::vector<SKL_tt_BoneModel> out;
  SortModelByHie(&out, &in);
  model->ast_Bones = std::move(out);
}

void SKL::AfterLoadingSkn(SKL_tt_Model* model) {
  // Several skeletons can share a model and each calls this; only the first call does the work. A
  // second sort would change ranks that instances already rely on.
  if (model == nullptr || model->b_AfterLoadingDone != 0) return;
  model->b_AfterLoadingDone = 1;
  auto& bones = model->ast_Bones;
  for (u32 i = 0; i < bones.size();) {
    if (bones[i].po_Bone == nullptr) {
      // The last record fills the hole and i stays put, so the moved record is tested too: A,
      // null, C becomes A, C.
      bones[i] = bones.back();
      bones.pop_back();
    } else {
      bones[i].po_Bone->mu32_Status |= OBJ_kStatusModelBone;
      ++i;
    }
  }
  const u32 root = u32_GetRankByChannel(model, 0);
  // Put in front so that the sort places it first and keeps it at rank 0, where the skeleton code
  // looks for the root.
  if (root != kNone && root != 0) std::swap(bones[0], bones[root]);
  for (SKL_tt_BoneModel& b : bones) {
    b.po_Bone->AfterLoading();
    b.po_Bone->mu8_Visual = 3;
  }
  SetSortedByHieModel(model);
}

// ---- Release.

void SKL::DestroyContentModel(SKL_tt_Model* model, u32 keep) {
  for (SKL_tt_BoneModel& b : model->ast_Bones) {
    // keep goes through to the bones; when it is set, morph and evaluator data also stay with the
    // model.
    if (b.po_Bone != nullptr) b.po_Bone->Destroy(keep, 0);
    b.po_Bone = nullptr;
  }
  model->ast_Bones.clear();
  if (keep == 0) {
    model->pst_MorphData = nullptr;
    model->pu8_Evaluator = nullptr;
    model->u32_EvaluatorSize = 0;
  }
}

void SKL::DestroyModel(SKL_tt_Model*& model, u32 keep, SKL* owner) {
  if (model == nullptr) return;
  // A skeleton that owns the model asks through its own reference check, which takes keep into
  // account; without an owner the loader's count decides.
  const u32 last = owner != nullptr ? owner->b_CheckLastReference(model, keep) : LOA_b_DeleteAddress(model);
  if (last != 0) {
    DestroyContentModel(model, keep);
    if (keep == 0) delete model;
  } else {
    // The model lives on for other users, but its bones must not keep pointing to a world that has
    // no references left.
    for (SKL_tt_BoneModel& b : model->ast_Bones)
      if (b.po_Bone != nullptr && b.po_Bone->mpo_World != nullptr && LOA_u32_GetRefCount(b.po_Bone->mpo_World) == 0)
        b.po_Bone->mpo_World = nullptr;
  }
  // Cleared in both branches, as the caller has given up its reference either way.
  model = nullptr;
}
