// Zone sets, zone records, bind slots and box trees: stored forms, linking
// by UID, record insertion and deletion, duplication and transforms.

#include "sound/zon_zone.h"

#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "engine/core/vid_engine.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_decompositions.h"
#include "math/math_matrix44.h"
#include "math/math_transforms.h"
#include "math/stored/math_curves.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"

namespace {

// Loads, edits, copies and frees zone sets: per face, a list of area records and a list of bind
// records that link to each other by UID. Loading reads the lists first and leaves the links as
// bare UIDs; AfterLoading then binds them, turning UIDs into pointers into the opposite list of
// the same face. Since those pointers go stale when a list moves, insertion, deletion and
// duplication unbind first and bind again afterwards. Counts from the data are checked against the
// bytes left before memory is taken for them, and a refused load drops the file references it
// queued.
constexpr u8 kZonRead = LOA_kModeAlways;

// Smallest stored sizes, for checking counts against what the data holds
// (fields of read mode 3 may be absent from a load stream).
constexpr u64 kMinRecordBytes = 12;  // UID, slot word, link count
constexpr u64 kMinSlotBytes = 8;     // slot type, version
constexpr u64 kPointBytes = 12;

// Bytes the data being read holds after the cursor.
u64 u64_BytesLeft(const char* cursor) {
  // While streaming there is no buffer to measure against, so the stream reports what is left.
  if (LOA_b_IsStreaming()) return LOA_u32_StreamBytesLeft();
  const LOA_tt_ReadBounds bounds = LOA_GetReadBounds();
  // A cursor outside the bounds counts as no data left, which makes b_CountFits refuse any count
  // above 0.
  if (bounds.pc_End == nullptr || cursor == nullptr || cursor < bounds.pc_Begin || cursor > bounds.pc_End) return 0;
  return static_cast<u64>(bounds.pc_End - cursor);
}

// The reports name the entry whose load callback runs.
void ReportCut(const char* what) {
  CFG_Report("[ZON]ERR0001: Zone set in $k%x is cut short in %s\n", LOA_gh_CurFile, what);
}
void ReportCount(const char* what, u64 count) {
  CFG_Report("[ZON]ERR0002: Zone set in $k%x has a %s count (%llu) larger than its data\n", LOA_gh_CurFile, what,
             static_cast<unsigned long long>(count));
}
void ReportArena(const char* what) {
  CFG_Report("[ZON]ERR0009: Zone set in $k%x: no memory for %s\n", LOA_gh_CurFile, what);
}

// A count whose elements of `bytes` each must fit in the data left.
bool b_CountFits(u64 count, u64 bytes, const char* cursor, const char* what) {
  // The product is formed in 64 bits, so a large 32-bit count cannot wrap to a small size. With
  // 12-byte records and 100 bytes left, 8 records pass (96) and 9 are refused (108).
  if (count * bytes <= u64_BytesLeft(cursor)) return true;
  ReportCount(what, count);
  return false;
}

// Reads a node as box, edge list and child count, then its children depth first. On failure it
// returns null and the nodes read so far go with their unique_ptr.
std::unique_ptr<ZON_tt_BoxNode> pt_LoadTree(char** cursor, u32 depth) {
  // Callers start at depth 1. The limit bounds the recursion, which the data would otherwise
  // control.
  if (depth > ZON_kMaxTreeDepth) {
    CFG_Report("[ZON]ERR0005: Zone set in $k%x has a box tree deeper than %u levels\n", LOA_gh_CurFile,
               ZON_kMaxTreeDepth);
    return nullptr;
  }
  std::unique_ptr<ZON_tt_BoxNode> node(new ZON_tt_BoxNode);
  if (!node) {
    ReportArena("a box tree node");
    return nullptr;
  }
  *cursor = MTH_p_BoxLoad(&node->t_Box, *cursor);
  const u16 edges = LOA_u16_Read(cursor, kZonRead);
  // The failure flag is tested before the count is used, so a cut read never decides an allocation
  // size.
  if (LOA_b_ReadFailed()) {
    ReportCut("a box tree node");
    return nullptr;
  }
  if (edges != 0) {
    if (!b_CountFits(edges, 2, *cursor, "box tree edge")) return nullptr;
    // Word 0 holds the number of edges and the edges follow it, so 3 edges take 4 words. pt_Copy
    // relies on this layout to find the length.
    node->pu16_Edges = MEM_Owned<u16>::Alloc(edges + 1u);
    if (!node->pu16_Edges) {
      ReportArena("an edge list");
      return nullptr;
    }
    node->pu16_Edges[0] = edges;
    LOA_ReadU16Array(node->pu16_Edges.Get() + 1, cursor, edges, kZonRead);
  }
  const u16 children = LOA_u16_Read(cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("a box tree node");
    return nullptr;
  }
  // A node has room for two children only; a third would overwrite the second.
  if (children > 2) {
    CFG_Report("[ZON]ERR0006: Zone set in $k%x has a box tree node with %u children (at most 2)\n", LOA_gh_CurFile,
               children);
    return nullptr;
  }
  for (u32 i = 0; i < children; ++i) {
    std::unique_ptr<ZON_tt_BoxNode> child = pt_LoadTree(cursor, depth + 1);
    if (!child) return nullptr;
    (i == 0 ? node->pt_First : node->pt_Second) = std::move(child);
  }
  return node;
}

// Frees the records of a list and the list.
void ClearList(ZON_tt_Area** list, u32* count) {
  // The records are plain memory with no destructor of their own, so their slots and links must be
  // freed before the block that holds them.
  for (u32 i = 0; i < *count; ++i) ZON_Zon::Delete(&(*list)[i]);
  MEM_Owned<ZON_tt_Area> free(*list);
  *list = nullptr;
  *count = 0;
}

// Links of `record` to the records of `others` with their UIDs; links to
// missing UIDs are dropped.
void BindLinks(ZON_tt_Area* record, ZON_tt_Area* others, u32 otherCount) {
  // Compacts the links in place. The write index never passes the read index, so no unread link is
  // overwritten: with UIDs 5, 9, 7 and no record 9, links 5 and 7 stay and the count becomes 2.
  u32 kept = 0;
  for (u32 i = 0; i < record->u32_LinkCount; ++i) {
    const u32 uid = record->pt_Links[i].u32_UID;
    for (u32 k = 0; k < otherCount; ++k) {
      if (others[k].u32_UID != uid) continue;
      // The pointer goes straight into the other list's array and is good only as long as that
      // array does not move.
      record->pt_Links[kept++] = ZON_tt_Link{uid, &others[k]};
      break;
    }
  }
  record->u32_LinkCount = kept;
}

}  // namespace

// ---- Box tree nodes

ZON_tt_BoxNode::ZON_tt_BoxNode() { MTH_BoxInit(&t_Box); }

// A deep copy: the box, the edge words and both subtrees. If an allocation fails anywhere below,
// the whole copy is given up and null comes back.
std::unique_ptr<ZON_tt_BoxNode> ZON_tt_BoxNode::pt_Copy() const {
  std::unique_ptr<ZON_tt_BoxNode> copy(new ZON_tt_BoxNode);
  if (!copy) return nullptr;
  copy->t_Box = t_Box;
  if (pu16_Edges) {
    const u32 words = pu16_Edges[0] + 1u;
    copy->pu16_Edges = MEM_Owned<u16>::Alloc(words);
    if (!copy->pu16_Edges) return nullptr;
    std::memcpy(copy->pu16_Edges.Get(), pu16_Edges.Get(), words * sizeof(u16));
  }
  if (pt_First && !(copy->pt_First = pt_First->pt_Copy())) return nullptr;
  if (pt_Second && !(copy->pt_Second = pt_Second->pt_Copy())) return nullptr;
  return copy;
}

// ---- Slots

ZON_ASlot* ZON_ASlot::po_Create(u32 type) {
  // The one slot type that can be built. For any other type the result is null, which
  // p_LoadFromBuffer tells apart from a lack of memory by looking at the type again.
  if (type == ASlot_e_SNDFxBind) return new ZON_ASlot_SNDFxBind;
  return nullptr;
}

ZON_ASlot_SNDFxBind::ZON_ASlot_SNDFxBind() : ZON_ASlot(ASlot_e_SNDFxBind) { MTH_BoxInit(&mt_Box); }

ZON_ASlot_SNDFxBind::~ZON_ASlot_SNDFxBind() { ReleaseCurves(); }

// The pointers are cleared as they are released, because b_Copy and the destructor both come
// through here and a curve must not be released twice.
void ZON_ASlot_SNDFxBind::ReleaseCurves() {
  for (MTH_tt_Curve*& curve : mapt_Curves) {
    MTH_CurveRelease(curve);
    curve = nullptr;
  }
}

// A polygon band counts its pairs, the other kinds count both points of a pair: 4 pairs give 4 for
// a band and 8 otherwise.
u32 ZON_ASlot_SNDFxBind::u_GetVectCount() const {
  return mu32_Kind == ZON_kBindPolygonBand ? mu32_PairCount : 2 * mu32_PairCount;
}

MTH_tt_Vector3 ZON_ASlot_SNDFxBind::t_Point(u32 i) const {
  // An index past the end, or a slot without points, gives the origin instead of reading outside
  // the array.
  return i < u32_PointCount() && mpst_Points ? mpst_Points[i] : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
}

u32 ZON_ASlot_SNDFxBind::b_SetPoints(const MTH_tt_Vector3* points, u32 pairCount) {
  // The copy is made before the old array is replaced, so the source may be the slot's own points,
  // and a failed allocation leaves the slot as it was.
  MEM_Owned<MTH_tt_Vector3> copy = MEM_Owned<MTH_tt_Vector3>::Alloc(2 * pairCount);
  if (pairCount != 0 && !copy) return 0;
  if (pairCount != 0) std::memcpy(copy.Get(), points, 2 * pairCount * sizeof(MTH_tt_Vector3));
  mpst_Points = std::move(copy);
  mu32_PairCount = pairCount;
  return 1;
}

namespace {

u32 b_SetFloats(MEM_Owned<f32>* into, const f32* values, u32 count) {
  // The array has kFloats entries whatever the count, so readers may index it without knowing how
  // many were given. Two values a, b are stored as a, b followed by zeros.
  MEM_Owned<f32> copy = MEM_Owned<f32>::Alloc(ZON_ASlot_SNDFxBind::kFloats);
  if (!copy) return 0;
  for (u32 i = 0; i < ZON_ASlot_SNDFxBind::kFloats; ++i) copy[i] = i < count ? values[i] : 0.0f;
  *into = std::move(copy);
  return 1;
}

}  // namespace

u32 ZON_ASlot_SNDFxBind::b_SetWidths(const f32* widths, u32 count) { return b_SetFloats(&mpf32_Widths, widths, count); }
u32 ZON_ASlot_SNDFxBind::b_SetAngles(const f32* angles, u32 count) { return b_SetFloats(&mpf32_Angles, angles, count); }

u32 ZON_ASlot_SNDFxBind::b_ReadPoints(u32 pairCount, char** cursor) {
  // The doubling is done in 64 bits; in 32 bits a pair count of 0x80000000 would become 0 and pass
  // the check.
  if (!b_CountFits(2ull * pairCount, kPointBytes, *cursor, "bind point pair")) return 0;
  MEM_Owned<MTH_tt_Vector3> points = MEM_Owned<MTH_tt_Vector3>::Alloc(2 * pairCount);
  if (pairCount != 0 && !points) {
    ReportArena("bind points");
    return 0;
  }
  if (pairCount != 0) LOA_ReadVector3Array(points.Get(), cursor, 2 * pairCount, kZonRead);
  mpst_Points = std::move(points);
  mu32_PairCount = pairCount;
  return 1;
}

// Entries past the fourth are read and dropped; missing ones are 0.
u32 ZON_ASlot_SNDFxBind::b_ReadFloats(MEM_Owned<f32>* into, u32 count, char** cursor) {
  f32 values[kFloats] = {};
  for (u32 i = 0; i < count; ++i) {
    // Surplus values are still read, because the cursor has to end up behind them for the next
    // field to be found.
    const f32 v = LOA_f32_Read(cursor, kZonRead);
    if (i < kFloats) values[i] = v;
  }
  if (!b_SetFloats(into, values, count)) {
    ReportArena("bind widths or angles");
    return 0;
  }
  return 1;
}

void ZON_ASlot_SNDFxBind::QueueCurve(u32 index, u32 key) {
  if (key == 0) return;  // none
  // The loader is given the address of the slot's own pointer. The slot must therefore stay where
  // it is, which it does: slots are allocated one by one and only the array of pointers to them is
  // resized.
  LOA_MakeFileRef(key, &mapt_Curves[index], MTH_p_Callback_LoadCurve, 0, 0);
}

// Reads versions above 5, which store a slot as tagged fields, and hands older ones to
// p_LoadFromBufferV5. Null means refused; slot, record and queued references are then cleaned up
// by the caller.
char* ZON_ASlot_SNDFxBind::p_LoadFromBuffer(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("a bind slot");
    return nullptr;
  }
  // The layout of a newer version is unknown, and without it the end of the slot, and so the next
  // record, could not be found.
  if (version > ZON_kSlotVersion) {
    CFG_Report("[ZON]ERR0004: Zone set in $k%x has a bind slot of version %u (newest %u)\n", LOA_gh_CurFile, version,
               ZON_kSlotVersion);
    return nullptr;
  }
  if (version <= 5) return p_LoadFromBufferV5(version, cursor);

  u32 storedWidths = 0;
  // Fields come in any order until tag 255. A field that is absent keeps the value the slot had
  // before loading.
  for (;;) {
    const u8 tag = LOA_u8_Read(&cursor, kZonRead);
    if (LOA_b_ReadFailed()) break;
    if (tag == 255) break;
    switch (tag) {
      case 1: {
        std::unique_ptr<ZON_tt_BoxNode> tree = pt_LoadTree(&cursor, 1);
        if (!tree) return nullptr;
        // The old tree is replaced only once the new one is complete.
        mpt_Tree = std::move(tree);
        break;
      }
      case 2: {
        const u32 pairs = LOA_u32_Read(&cursor, kZonRead);
        // This leaves the switch only; the check after the switch ends the loop.
        if (LOA_b_ReadFailed()) break;
        if (!b_ReadPoints(pairs, &cursor)) return nullptr;
        break;
      }
      case 3: mu32_Kind = LOA_u32_Read(&cursor, kZonRead); break;
      case 4:
        storedWidths = LOA_u8_Read(&cursor, kZonRead);
        if (!b_ReadFloats(&mpf32_Widths, storedWidths, &cursor)) return nullptr;
        break;
      case 5:
        if (!b_ReadFloats(&mpf32_Angles, LOA_u8_Read(&cursor, kZonRead), &cursor)) return nullptr;
        break;
      case 6: {
        const u8 count = LOA_u8_Read(&cursor, kZonRead);
        // The count is checked before the first curve is queued, since the index goes directly
        // into mapt_Curves.
        if (count > ZON_kCurveCount) {
          CFG_Report("[ZON]ERR0007: Zone set in $k%x has a bind slot with %u curves (at most %u)\n", LOA_gh_CurFile,
                     count, ZON_kCurveCount);
          return nullptr;
        }
        for (u32 i = 0; i < count; ++i) QueueCurve(i, LOA_u32_Read(&cursor, kZonRead));
        break;
      }
      case 7: cursor = MTH_p_BoxLoad(&mt_Box, cursor); break;
      case 8: mu32_Flags = LOA_u32_Read(&cursor, kZonRead); break;
      default: break;  // carries nothing
    }
    // Without this test a cut stream would go on being read as tags.
    if (LOA_b_ReadFailed()) break;
  }
  if (LOA_b_ReadFailed()) {
    ReportCut("a bind slot");
    return nullptr;
  }
  // Band slots before version 7 stored two widths that hold for both halves of the array: 2, 5
  // becomes 2, 5, 2, 5. It waits until the loop is over because the kind may be stored after the
  // widths.
  if (mu32_Kind == ZON_kBindPolygonBand && version < 7 && storedWidths == 2) {
    mpf32_Widths[2] = mpf32_Widths[0];
    mpf32_Widths[3] = mpf32_Widths[1];
  }
  return cursor;
}

// Reads versions 0 to 5, whose fields come in a fixed order, with each version adding some at the
// end. The stored kind decides which curves and widths follow it.
char* ZON_ASlot_SNDFxBind::p_LoadFromBufferV5(u32 version, char* cursor) {
  // Version 0 stores no count and has exactly one pair.
  const u32 pairs = version >= 1 ? LOA_u32_Read(&cursor, kZonRead) : 1u;
  if (LOA_b_ReadFailed()) {
    ReportCut("a bind slot");
    return nullptr;
  }
  if (!b_ReadPoints(pairs, &cursor)) return nullptr;
  u32 storedWidths = 0;
  if (version >= 2) {
    mu32_Kind = LOA_u32_Read(&cursor, kZonRead);
    switch (mu32_Kind) {
      case ZON_kBindNone:
        // Two words are stored for this kind but not used; they are read to move the cursor past
        // them.
        LOA_u32_Read(&cursor, kZonRead);
        LOA_u32_Read(&cursor, kZonRead);
        break;
      case ZON_kBindDoorway:
      case ZON_kBindEmitter:
        QueueCurve(ZON_kCurveVolumeFirst, LOA_u32_Read(&cursor, kZonRead));
        // The second key means a different curve per kind: the second volume for a doorway, the
        // first cut-off for an emitter.
        QueueCurve(mu32_Kind == ZON_kBindDoorway ? ZON_kCurveVolumeSecond : ZON_kCurveCutOffFirst,
                   LOA_u32_Read(&cursor, kZonRead));
        storedWidths = 4;
        if (!b_ReadFloats(&mpf32_Widths, 4, &cursor) || !b_ReadFloats(&mpf32_Angles, 4, &cursor)) return nullptr;
        break;
      case ZON_kBindPolygonBand:
        QueueCurve(ZON_kCurveVolumeFirst, LOA_u32_Read(&cursor, kZonRead));
        QueueCurve(ZON_kCurveVolumeSecond, LOA_u32_Read(&cursor, kZonRead));
        storedWidths = 2;
        if (!b_ReadFloats(&mpf32_Widths, 2, &cursor)) return nullptr;
        break;
      case ZON_kBindSegment:
        QueueCurve(ZON_kCurveVolumeFirst, LOA_u32_Read(&cursor, kZonRead));
        storedWidths = 1;
        if (!b_ReadFloats(&mpf32_Widths, 1, &cursor)) return nullptr;
        break;
      default: break;
    }
    if (mu32_Kind == ZON_kBindNone || mu32_Kind == ZON_kBindDoorway) {
      // Two pairs; points the data lacks are (0, 0, 0).
      if (mu32_PairCount < 2) {
        // With one stored pair p0, p1 the result is p0, p1 and two origins; the zeroed local array
        // supplies the missing points.
        MTH_tt_Vector3 points[4] = {};
        for (u32 i = 0; i < u32_PointCount(); ++i) points[i] = mpst_Points[i];
        if (!b_SetPoints(points, 2)) {
          ReportArena("bind points");
          return nullptr;
        }
      }
      // Where the data held more than two pairs, the count is cut to 2 and the array keeps its
      // size.
      mu32_PairCount = 2;
      // From version 2 on, an old slot without a kind is turned into rails, so later code meets
      // the current kind.
      if (mu32_Kind == ZON_kBindNone) mu32_Kind = ZON_kBindRails;
    }
  }
  if (version >= 3) cursor = MTH_p_BoxLoad(&mt_Box, cursor);
  if (version >= 4) {
    for (;;) {
      const u8 tag = LOA_u8_Read(&cursor, kZonRead);
      if (LOA_b_ReadFailed() || tag == 255) break;
      // Tags other than 1 and the end mark 255 are passed over without reading any data for them.
      if (tag != 1) continue;
      std::unique_ptr<ZON_tt_BoxNode> tree = pt_LoadTree(&cursor, 1);
      if (!tree) return nullptr;
      mpt_Tree = std::move(tree);
    }
  }
  // Version 5 ends with six 4-byte values that are not kept.
  if (version >= 5) LOA_SkipBytes(6 * 4, &cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("a bind slot");
    return nullptr;
  }
  // The same widening as in p_LoadFromBuffer; no version test is needed, as versions here are
  // below 7.
  if (mu32_Kind == ZON_kBindPolygonBand && storedWidths == 2) {
    mpf32_Widths[2] = mpf32_Widths[0];
    mpf32_Widths[3] = mpf32_Widths[1];
  }
  return cursor;
}

u32 ZON_ASlot_SNDFxBind::b_Copy(const ZON_ASlot_SNDFxBind& source) {
  // Copying onto itself would release the curves before reading them back from the same array.
  if (&source == this) return 1;
  mu32_Kind = source.mu32_Kind;
  mu32_Flags = source.mu32_Flags;
  mt_Box = source.mt_Box;
  ReleaseCurves();
  for (u32 i = 0; i < ZON_kCurveCount; ++i) {
    mapt_Curves[i] = source.mapt_Curves[i];
    // The curves are shared, not copied. The extra reference pairs with the release in
    // ReleaseCurves, so either slot can go first.
    if (mapt_Curves[i] != nullptr) LOA_AddRefToAddress(mapt_Curves[i], 1);
  }
  // From here on failures are collected in ok and the copying goes on; po_Duplicate destroys a
  // copy that is not complete.
  u32 ok = b_SetPoints(source.mpst_Points.Get(), source.mpst_Points ? source.mu32_PairCount : 0);
  mu32_PairCount = source.mu32_PairCount;
  if (!source.mpst_Points) mu32_PairCount = 0;
  if (source.mpf32_Widths)
    ok &= b_SetWidths(source.mpf32_Widths.Get(), kFloats);
  else
    mpf32_Widths.Reset();
  if (source.mpf32_Angles)
    ok &= b_SetAngles(source.mpf32_Angles.Get(), kFloats);
  else
    mpf32_Angles.Reset();
  mpt_Tree.reset();
  if (source.mpt_Tree) {
    mpt_Tree = source.mpt_Tree->pt_Copy();
    if (!mpt_Tree) ok = 0;
  }
  return ok;
}

ZON_ASlot* ZON_ASlot_SNDFxBind::po_Duplicate(u32 flags) {
  (void)flags;
  ZON_ASlot* copy = ZON_ASlot::po_Create(mu32_Type);
  if (copy == nullptr) return nullptr;
  // The cast holds because po_Create builds no other class than this one.
  if (!static_cast<ZON_ASlot_SNDFxBind*>(copy)->b_Copy(*this)) {
    copy->Destroy();
    return nullptr;
  }
  return copy;
}

// ---- Zone records

ZON_ASlot_SNDFxBind* ZON_tt_Area::po_BindSlot() const {
  // Only slot 0 is looked at; a bind slot further back is not found.
  if (u16_SlotCount == 0 || ppo_Slots == nullptr || ppo_Slots[0] == nullptr) return nullptr;
  if (ppo_Slots[0]->mu32_Type != ZON_ASlot::ASlot_e_SNDFxBind) return nullptr;
  return static_cast<ZON_ASlot_SNDFxBind*>(ppo_Slots[0]);
}

// Overwrites the record without freeing anything, so it is for fresh memory or a record that owns
// nothing. A record in use goes through Delete first.
void ZON_Zon::Init(ZON_tt_Area* record) {
  *record = ZON_tt_Area{};
  record->u16_SlotDefault = ZON_ASlot::ASlot_e_SNDFxBind;
}

// Frees what the record owns but leaves its UID and other fields. With the pointers and counts
// zeroed, a second call does nothing.
void ZON_Zon::Delete(ZON_tt_Area* record) {
  for (u32 i = 0; i < record->u16_SlotCount; ++i)
    if (record->ppo_Slots[i] != nullptr) record->ppo_Slots[i]->Destroy();
  MEM_Owned<ZON_ASlot*> slots(record->ppo_Slots);
  MEM_Owned<ZON_tt_Link> links(record->pt_Links);
  record->ppo_Slots = nullptr;
  record->u16_SlotCount = 0;
  record->pt_Links = nullptr;
  record->u32_LinkCount = 0;
}

ZON_ASlot* ZON_Zon::po_CreateASlot(ZON_tt_Area* record, u32 type) {
  // The count is kept in 16 bits; one more than 65535 would wrap it to 0 and lose the array.
  if (record->u16_SlotCount == 0xFFFF) return nullptr;
  ZON_ASlot* slot = ZON_ASlot::po_Create(type);
  if (slot == nullptr) return nullptr;
  MEM_Owned<ZON_ASlot*> slots(record->ppo_Slots);
  if (!slots.b_Resize(record->u16_SlotCount + 1u)) {
    // The owner is made to let go of the old array and the record takes it back, otherwise it
    // would be freed on return while the record still points to it.
    record->ppo_Slots = slots.p_Release();
    slot->Destroy();
    return nullptr;
  }
  slots[record->u16_SlotCount] = slot;
  record->ppo_Slots = slots.p_Release();
  ++record->u16_SlotCount;
  return slot;
}

// Adds the link in one direction only; the other record needs its own call. Returns 1 when the
// link is there afterwards, also if it was there before, and 0 when memory runs out.
u32 ZON_Zon::AddBind(ZON_tt_Area* record, ZON_tt_Area* other) {
  for (u32 i = 0; i < record->u32_LinkCount; ++i)
    if (record->pt_Links[i].pt_Record == other) return 1;
  MEM_Owned<ZON_tt_Link> links(record->pt_Links);
  const bool grown = links.b_Resize(record->u32_LinkCount + 1);
  if (grown) links[record->u32_LinkCount++] = ZON_tt_Link{other != nullptr ? other->u32_UID : 0xFFFFFFFFu, other};
  record->pt_Links = links.p_Release();
  return grown ? 1u : 0u;
}

void ZON_Zon::DelBind(ZON_tt_Area* record, ZON_tt_Area* other) {
  for (u32 i = 0; i < record->u32_LinkCount; ++i) {
    if (record->pt_Links[i].pt_Record != other) continue;
    // The last link fills the gap, so the order is not kept: removing A from A, B, C leaves C, B.
    record->pt_Links[i] = record->pt_Links[--record->u32_LinkCount];
    return;
  }
}

char* ZON_Zon::p_LoadFromBuffer(ZON_tt_Area* record, char* cursor) {
  // Marks how many file references are pending, so that a refusal drops only those queued by this
  // record.
  const u32 pending = LOA_u32_PendingCount();
  MEM_Owned<ZON_ASlot*> slots;
  u32 slotCount = 0;
  auto fail = [&]() -> char* {
    // slotCount covers exactly the slots created so far; the rest of the array is not touched.
    for (u32 i = 0; i < slotCount; ++i) slots[i]->Destroy();
    LOA_DropPending(pending);
    return nullptr;
  };

  record->u32_UID = LOA_u32_Read(&cursor, kZonRead);
  // These two fields are read without a destination and are absent in read mode 3, which is why
  // kMinRecordBytes leaves them out.
  LOA_ReadCharArray(nullptr, &cursor, 4, LOA_kModeNotIn3);
  LOA_ReadCharArray(nullptr, &cursor, 64, LOA_kModeNotIn3);
  const u32 slotWord = LOA_u32_Read(&cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("a zone record");
    return fail();
  }
  // The low half is the slot count, and a high half other than 0 says that one more word follows
  // the links. So 0x00010002 means 2 slots and an extra word.
  const u32 count = slotWord & 0xFFFF;
  if (!b_CountFits(count, kMinSlotBytes, cursor, "slot")) return fail();
  if (count != 0) {
    slots = MEM_Owned<ZON_ASlot*>::Alloc(count);
    if (!slots) {
      ReportArena("a slot array");
      return fail();
    }
  }
  for (; slotCount < count;) {
    const u32 type = LOA_u32_Read(&cursor, kZonRead);
    if (LOA_b_ReadFailed()) {
      ReportCut("a zone record");
      return fail();
    }
    ZON_ASlot* slot = ZON_ASlot::po_Create(type);
    if (slot == nullptr) {
      if (type == ZON_ASlot::ASlot_e_SNDFxBind)
        ReportArena("a slot");
      else
        CFG_Report("[ZON]ERR0003: Zone set in $k%x: record %u has a slot of type %u, which has no reader\n",
                   LOA_gh_CurFile, record->u32_UID, type);
      return fail();
    }
    // The slot is counted before it loads, so that fail also destroys a slot whose own loading is
    // refused.
    slots[slotCount++] = slot;
    cursor = slot->p_LoadFromBuffer(cursor);
    if (cursor == nullptr) return fail();
  }
  const u32 linkCount = LOA_u32_Read(&cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("a zone record");
    return fail();
  }
  if (!b_CountFits(linkCount, 4, cursor, "link")) return fail();
  MEM_Owned<ZON_tt_Link> links = MEM_Owned<ZON_tt_Link>::Alloc(linkCount);
  if (linkCount != 0 && !links) {
    ReportArena("a link array");
    return fail();
  }
  // The links hold only UIDs at this point, because the records they name may not have been read
  // yet. BindFace fills in the pointers.
  for (u32 i = 0; i < linkCount; ++i) links[i] = ZON_tt_Link{LOA_u32_Read(&cursor, kZonRead), nullptr};
  const u32 extra = (slotWord >> 16) != 0 ? LOA_u32_Read(&cursor, kZonRead) : 0u;
  if (LOA_b_ReadFailed()) {
    ReportCut("a zone record");
    return fail();
  }
  // The old slots and links go only after the whole record has been read; until then only the UID
  // has changed.
  Delete(record);
  record->u16_SlotCount = static_cast<u16>(count);
  record->ppo_Slots = slots.p_Release();
  record->u32_LinkCount = linkCount;
  record->pt_Links = links.p_Release();
  record->u32_Extra = extra;
  return cursor;
}

// ---- Zone sets

ZON_Zon::ZON_Zon(u32 a, u32 b, OBJ* owner, void* user) : mu32_WordB(b), mu32_WordA(a) {
  (void)owner;
  (void)user;
  MTH_TrMatrixSetIdentity(&mt_Matrix);
}

ZON_Zon::~ZON_Zon() {
  for (ZON_tt_Face& face : mat_Faces) {
    ClearList(&face.pt_Areas, &face.u32_AreaCount);
    ClearList(&face.pt_Binds, &face.u32_BindCount);
  }
  if (mpo_Mesh != nullptr) mpo_Mesh->Destroy();
}

char* ZON_Zon::p_LoadList(char* cursor, u32 face, bool bind) {
  ZON_tt_Face& f = mat_Faces[face];
  ZON_tt_Area** list = bind ? &f.pt_Binds : &f.pt_Areas;
  u32* count = bind ? &f.u32_BindCount : &f.u32_AreaCount;
  ClearList(list, count);
  const u32 n = LOA_u32_Read(&cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut(bind ? "a bind count" : "an area count");
    return nullptr;
  }
  // The smallest stored size of a record is used, so the check limits the allocation but does not
  // prove that the records are complete.
  if (!b_CountFits(n, kMinRecordBytes, cursor, bind ? "bind" : "area")) return nullptr;
  if (n == 0) return cursor;
  MEM_Owned<ZON_tt_Area> records = MEM_Owned<ZON_tt_Area>::Alloc(n);
  if (!records) {
    ReportArena("zone records");
    return nullptr;
  }
  // The records are initialised before the list takes them, because a refusal midway makes
  // ClearList walk through all n of them, read or not.
  for (u32 i = 0; i < n; ++i) Init(&records[i]);
  // The zone set holds the records from now on, so that a refusal frees
  // those read so far with it.
  *list = records.p_Release();
  *count = n;
  for (u32 i = 0; i < n && cursor != nullptr; ++i) cursor = p_LoadFromBuffer(&(*list)[i], cursor);
  return cursor;
}

// Reads the face flag, the binds and then the areas of each stored face, and last the mesh key and
// the matrix. The links are not usable until AfterLoading has run.
char* ZON_Zon::p_LoadFromBuffer(char* cursor) {
  const u32 pending = LOA_u32_PendingCount();
  auto fail = [&]() -> char* {
    // Records already read stay in the zone set and are freed by its destructor, but their curve
    // references have to be dropped here.
    LOA_DropPending(pending);
    return nullptr;
  };
  const u32 faceFlag = LOA_u32_Read(&cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("the face flag");
    return fail();
  }
  // The first face is present in any case; the flag only says whether a second one follows.
  const u32 faces = faceFlag != 0 ? 2u : 1u;
  for (u32 face = 0; face < faces; ++face) {
    cursor = p_LoadList(cursor, face, true);
    if (cursor == nullptr) return fail();
    cursor = p_LoadList(cursor, face, false);
    if (cursor == nullptr) return fail();
  }
  const u32 meshKey = LOA_u32_Read(&cursor, kZonRead);
  MTH_tt_Matrix44 rotation;
  MTH_tt_Vector3 translation;
  LOA_ReadMatrix44(&rotation, &cursor, kZonRead);
  LOA_ReadVector3(&translation, &cursor, kZonRead);
  if (LOA_b_ReadFailed()) {
    ReportCut("the mesh and matrix");
    return fail();
  }
  // Every UID names one record of the zone set.
  for (u32 fa = 0; fa < ZON_kFaces; ++fa) {
    for (u32 la = 0; la < 2; ++la) {
      const ZON_tt_Face& a = mat_Faces[fa];
      const ZON_tt_Area* listA = la == 0 ? a.pt_Binds : a.pt_Areas;
      const u32 countA = la == 0 ? a.u32_BindCount : a.u32_AreaCount;
      for (u32 i = 0; i < countA; ++i) {
        const u32 uid = listA[i].u32_UID;
        // Starting at the current face, list and following record compares each pair of records
        // once. The check spans both faces and both lists, since GetFaceID finds a record by its
        // UID alone.
        for (u32 fb = fa; fb < ZON_kFaces; ++fb) {
          for (u32 lb = (fb == fa ? la : 0); lb < 2; ++lb) {
            const ZON_tt_Face& b = mat_Faces[fb];
            const ZON_tt_Area* listB = lb == 0 ? b.pt_Binds : b.pt_Areas;
            const u32 countB = lb == 0 ? b.u32_BindCount : b.u32_AreaCount;
            for (u32 k = (fb == fa && lb == la) ? i + 1 : 0; k < countB; ++k) {
              if (listB[k].u32_UID != uid) continue;
              CFG_Report("[ZON]ERR0008: Zone set in $k%x uses the UID %u for two records\n", LOA_gh_CurFile, uid);
              return fail();
            }
          }
        }
      }
    }
  }
  // The mesh is requested after the last check that can refuse the set.
  LOA_MakeFileRef(meshKey, &mpo_Mesh, K3D_visual::p_Callback_LoadVisual, 0, 0);
  MTH_TrMatrixSetIdentity(&mt_Matrix);
  mt_Matrix.t_Rotation = rotation;
  mt_Matrix.t_Translation = translation;
  // Any scale in the stored rotation is removed, so the scaled matrix is the same as the rotation
  // and the scale flag is cleared to match.
  MTH_Matrix44Orthonormalize(&mt_Matrix.t_Rotation);
  mt_Matrix.t_Scaled = mt_Matrix.t_Rotation;
  mt_Matrix.u32_Flags &= ~MTH_kTrMatrixHasScale;
  return cursor;
}

void ZON_Zon::AfterLoading() {
  // Binding has to wait for this point, when the lists are complete and no longer move.
  Bind();
  if (mpo_Mesh != nullptr) mpo_Mesh->AfterLoading(ViD_gpo_Project);
}

// Areas link to binds and binds to areas, on the same face only; a link to the other face counts
// as missing and is dropped for good.
void ZON_Zon::BindFace(u32 face) {
  ZON_tt_Face& f = mat_Faces[face];
  // Inserting and deleting clear this flag through UnbindFace; otherwise their later BindFace
  // would stop here.
  if (f.b_Bound) return;
  for (u32 i = 0; i < f.u32_AreaCount; ++i) BindLinks(&f.pt_Areas[i], f.pt_Binds, f.u32_BindCount);
  for (u32 i = 0; i < f.u32_BindCount; ++i) BindLinks(&f.pt_Binds[i], f.pt_Areas, f.u32_AreaCount);
  f.b_Bound = 1;
}

// Turns the pointers back into UIDs so that the lists can move. The records linked to must still
// be in place, as their UIDs are read through the links.
void ZON_Zon::UnbindFace(u32 face) {
  ZON_tt_Face& f = mat_Faces[face];
  if (!f.b_Bound) return;
  auto unbind = [](ZON_tt_Area* list, u32 count) {
    for (u32 i = 0; i < count; ++i) {
      for (u32 k = 0; k < list[i].u32_LinkCount; ++k) {
        ZON_tt_Link& link = list[i].pt_Links[k];
        // The UID is taken afresh from the record, so a UID changed while bound is followed. A
        // link without a record gets 0xFFFFFFFF.
        link.u32_UID = link.pt_Record != nullptr ? link.pt_Record->u32_UID : 0xFFFFFFFFu;
        link.pt_Record = nullptr;
      }
    }
  };
  unbind(f.pt_Areas, f.u32_AreaCount);
  unbind(f.pt_Binds, f.u32_BindCount);
  f.b_Bound = 0;
}

void ZON_Zon::Bind() {
  for (u32 face = 0; face < ZON_kFaces; ++face) BindFace(face);
}

void ZON_Zon::Unbind() {
  for (u32 face = 0; face < ZON_kFaces; ++face) UnbindFace(face);
}

namespace {

ZON_tt_Area* pt_FindUID(ZON_tt_Area* list, u32 count, u32 uid) {
  for (u32 i = 0; i < count; ++i)
    if (list[i].u32_UID == uid) return &list[i];
  return nullptr;
}

}  // namespace

ZON_tt_Area* ZON_Zon::pt_GetArea(u32 uid, u32 face) const {
  if (face >= ZON_kFaces) return nullptr;
  return pt_FindUID(mat_Faces[face].pt_Areas, mat_Faces[face].u32_AreaCount, uid);
}

ZON_tt_Area* ZON_Zon::pt_GetBind(u32 uid, u32 face) const {
  if (face >= ZON_kFaces) return nullptr;
  return pt_FindUID(mat_Faces[face].pt_Binds, mat_Faces[face].u32_BindCount, uid);
}

// The search goes by UID, not by address, so the record itself need not belong to this zone set.
// Returns -1 for null or an unknown UID.
i32 ZON_Zon::GetFaceID(const ZON_tt_Area* record) const {
  if (record == nullptr) return -1;
  for (u32 face = 0; face < ZON_kFaces; ++face)
    if (pt_GetBind(record->u32_UID, face) != nullptr) return static_cast<i32>(face);
  for (u32 face = 0; face < ZON_kFaces; ++face)
    if (pt_GetArea(record->u32_UID, face) != nullptr) return static_cast<i32>(face);
  return -1;
}

// One above the largest UID in both lists of both faces: 3 and 8 in use give 9, an empty set gives
// 1. After the record with the largest UID is deleted, its number is given out again.
u32 ZON_Zon::GetNewUID() const {
  u32 largest = 0;
  for (const ZON_tt_Face& f : mat_Faces) {
    for (u32 i = 0; i < f.u32_AreaCount; ++i)
      if (f.pt_Areas[i].u32_UID > largest) largest = f.pt_Areas[i].u32_UID;
    for (u32 i = 0; i < f.u32_BindCount; ++i)
      if (f.pt_Binds[i].u32_UID > largest) largest = f.pt_Binds[i].u32_UID;
  }
  return largest + 1;
}

// The lists grow and shrink by reallocation, which moves their records: a
// bound face is unbound around the change and bound again, so that its
// links follow the records (links to a deleted record are dropped).
ZON_tt_Area* ZON_Zon::pt_Insert(u32 face, bool bind) {
  if (face >= ZON_kFaces) return nullptr;
  ZON_tt_Face& f = mat_Faces[face];
  const u32 uid = GetNewUID();
  // Remembered so that a face that was not bound is left that way.
  const u32 wasBound = f.b_Bound;
  UnbindFace(face);
  ZON_tt_Area** list = bind ? &f.pt_Binds : &f.pt_Areas;
  u32* count = bind ? &f.u32_BindCount : &f.u32_AreaCount;
  MEM_Owned<ZON_tt_Area> records(*list);
  ZON_tt_Area* inserted = nullptr;
  // If the list cannot grow, the old block goes back to the face, the count stays and null is
  // returned.
  if (records.b_Resize(*count + 1)) {
    inserted = &records[*count];
    Init(inserted);
    inserted->u32_UID = uid;
    ++*count;
  }
  *list = records.p_Release();
  if (wasBound) BindFace(face);
  // The pointer is good until the next insertion into or deletion from this list, which may move
  // the records.
  return inserted;
}

ZON_tt_Area* ZON_Zon::pt_InsertNewArea(u32 face) { return pt_Insert(face, false); }
ZON_tt_Area* ZON_Zon::pt_InsertNewBind(u32 face) { return pt_Insert(face, true); }

// Deletes the record with this UID, if there is one, and closes the gap, so the other records keep
// their order but change address.
void ZON_Zon::DeleteRecord(u32 uid, u32 face, bool bind) {
  ZON_tt_Area* record = bind ? pt_GetBind(uid, face) : pt_GetArea(uid, face);
  if (record == nullptr) return;
  ZON_tt_Face& f = mat_Faces[face];
  const u32 wasBound = f.b_Bound;
  // This must come before Delete and the move, because unbinding reads UIDs through pointers into
  // the list. Links to the deleted record then keep its UID, and BindFace drops them when it finds
  // no match.
  UnbindFace(face);
  ZON_tt_Area** list = bind ? &f.pt_Binds : &f.pt_Areas;
  u32* count = bind ? &f.u32_BindCount : &f.u32_AreaCount;
  const u32 index = static_cast<u32>(record - *list);
  Delete(record);
  // Moves the records behind the deleted one down by one: with 5 records and index 1, three are
  // moved. The last place is then zeroed, so that no two records own the same slots and links.
  std::memmove(static_cast<void*>(record), record + 1, (*count - index - 1) * sizeof(ZON_tt_Area));
  --*count;
  (*list)[*count] = ZON_tt_Area{};
  MEM_Owned<ZON_tt_Area> records(*list);
  if (!records.b_Resize(*count)) {
    // The larger block stays; its last record is zero.
  }
  *list = records.p_Release();
  if (wasBound) BindFace(face);
}

void ZON_Zon::DeleteArea(u32 uid, u32 face) { DeleteRecord(uid, face, false); }
void ZON_Zon::DeleteBind(u32 uid, u32 face) { DeleteRecord(uid, face, true); }

void ZON_Zon::LocalToGlobal(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const {
  MTH_TrMatrixVertex3Transform(out, &mt_Matrix, in);
}

void ZON_Zon::GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const {
  MTH_tt_TrMatrix inverse;
  // The inverse is worked out anew on every call, so it follows changes to mt_Matrix.
  MTH_TrMatrixInvert(&inverse, &mt_Matrix);
  MTH_TrMatrixVertex3Transform(out, &inverse, in);
}

// Copies a list of records with their slots and with links as bare UIDs. The target must be empty,
// since its pointer is overwritten. On failure it returns 0 and leaves a partial list there, which
// the destructor of the new set frees.
u32 ZON_Zon::b_CopyList(const ZON_tt_Area* from, u32 count, ZON_tt_Area** to, u32* toCount, u32 flags) {
  if (count == 0) return 1;
  MEM_Owned<ZON_tt_Area> records = MEM_Owned<ZON_tt_Area>::Alloc(count);
  if (!records) return 0;
  for (u32 i = 0; i < count; ++i) Init(&records[i]);
  *to = records.p_Release();
  *toCount = count;
  for (u32 i = 0; i < count; ++i) {
    const ZON_tt_Area& source = from[i];
    ZON_tt_Area& copy = (*to)[i];
    copy.u32_UID = source.u32_UID;
    copy.u16_SlotDefault = source.u16_SlotDefault;
    copy.u32_Extra = source.u32_Extra;
    if (source.u16_SlotCount != 0) {
      MEM_Owned<ZON_ASlot*> slots = MEM_Owned<ZON_ASlot*>::Alloc(source.u16_SlotCount);
      if (!slots) return 0;
      for (u32 s = 0; s < source.u16_SlotCount; ++s) {
        slots[s] = source.ppo_Slots[s]->po_Duplicate(flags);
        if (slots[s] == nullptr) {
          // The record does not own these slots yet, so the ones already duplicated must be
          // destroyed here.
          for (u32 k = 0; k < s; ++k) slots[k]->Destroy();
          return 0;
        }
      }
      copy.ppo_Slots = slots.p_Release();
      copy.u16_SlotCount = source.u16_SlotCount;
    }
    if (source.u32_LinkCount != 0) {
      MEM_Owned<ZON_tt_Link> links = MEM_Owned<ZON_tt_Link>::Alloc(source.u32_LinkCount);
      if (!links) return 0;
      // The source's pointers lead into its own lists and would be wrong in the copy, which binds
      // by UID to its own records.
      for (u32 k = 0; k < source.u32_LinkCount; ++k) links[k] = ZON_tt_Link{source.pt_Links[k].u32_UID, nullptr};
      copy.pt_Links = links.p_Release();
      copy.u32_LinkCount = source.u32_LinkCount;
    }
  }
  return 1;
}

// Returns a set with its own records and slots that shares the mesh with this one, or null if
// memory runs out. This set is unbound and bound again on the way, so it is left bound even if it
// was not before.
ZON_Zon* ZON_Zon::po_Duplicate(u32 flags, OBJ* owner, void* user) {
  std::unique_ptr<ZON_Zon> copy(new ZON_Zon(mu32_WordA, mu32_WordB, owner, user));
  if (!copy) return nullptr;
  copy->mpo_Mesh = mpo_Mesh;
  // The copy destroys its mesh in its own destructor and so needs a reference of its own.
  if (mpo_Mesh != nullptr) LOA_AddRefToAddress(mpo_Mesh, 1);
  copy->mt_Matrix = mt_Matrix;
  // Unbinding brings the UIDs in the links up to date with the records before b_CopyList reads
  // them.
  Unbind();
  u32 ok = 1;
  for (u32 face = 0; face < ZON_kFaces && ok; ++face) {
    const ZON_tt_Face& f = mat_Faces[face];
    ZON_tt_Face& c = copy->mat_Faces[face];
    ok = b_CopyList(f.pt_Areas, f.u32_AreaCount, &c.pt_Areas, &c.u32_AreaCount, flags) &&
         b_CopyList(f.pt_Binds, f.u32_BindCount, &c.pt_Binds, &c.u32_BindCount, flags);
  }
  // This stands before the test of ok, so that a failed copy does not leave the source without its
  // links.
  Bind();
  if (!ok) return nullptr;
  copy->Bind();
  return copy.release();
}
