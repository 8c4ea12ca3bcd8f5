// Zone sets: the geometry a sound-area modifier evaluates to find where the
// listener stands among the sound areas of a level.
//
// A zone set (ZON_Zon) has two independent faces. Each face holds two lists
// of zone records (ZON_tt_Area): areas, identified on the ground by the
// game-material ids of the zone mesh's triangles, and binds, the transitions
// between areas (doorways, corridors, bands along walls, passages). A bind
// carries its shape and sound parameters in its first slot
// (ZON_ASlot_SNDFxBind) and links to the areas it joins; areas link back to
// the binds that touch them. Links are kept as {UID, record} pairs: while a
// face is unbound only the UIDs count, while it is bound the records too.
//
// Stored form of a zone set (little-endian, typed readers, read mode 2
// unless said):
//   u32 face flag (0: face 0 only; else faces 0 and 1)
//   per stored face: u32 bind count, the bind records, u32 area count, the
//     area records
//   u32 mesh key (0 none), loaded with K3D_visual::p_Callback_LoadVisual
//   16 f32 rotation (rows: X, Y, Z axes), 3 f32 translation
// Zone record:
//   u32 UID; 4 bytes and 64 characters (read mode 3, not kept);
//   u32 slot word (low half: slot count S; high half: extra flag);
//   S x (u32 slot type, the slot's stored form); u32 link count L;
//   L x u32 link UIDs; u32 extra word when the extra flag is not 0.
// Bind slot: u32 version (above 7 refused), then for versions 0 to 5:
//   u32 pair count n (v >= 1; else 1); 2n points;
//   u32 kind (v >= 2) with the kind's fields:
//     1: two u32 not kept (the kind becomes 0)
//     2: curve keys 0 and 1, 4 widths, 4 angles
//     3: curve keys 0 and 2, 4 widths, 4 angles
//     4: curve keys 0 and 1, 2 widths
//     5: curve key 0, 1 width
//   box (v >= 3: min, max, centre, u32 in read mode 1);
//   byte tags until 255 (v >= 4): tag 1 a box tree, others nothing;
//   6 u32 not kept (v >= 5).
// Versions 6 and 7: byte tags, each with its payload, until 255:
//   1 box tree; 2 u32 n, 2n points; 3 u32 kind; 4 u8 c, c widths;
//   5 u8 c, c angles; 6 u8 c (at most 7), c curve keys; 7 box;
//   8 u32 slot flags; other tags carry nothing.
// Box tree node: box, u16 edge count c, c x u16 edge indices, u16 child
//   count (at most 2), the children.
//
// The loaders refuse what cannot be kept safely and report it
// ("[ZON]ERR....", naming the entry being loaded): data cut short, counts
// larger than the data, a slot type without reader (only 2 has one), a slot
// version above 7, a box tree deeper than 64 levels or with more than two
// children, more than 7 curve keys, a UID used twice.
#pragma once

#include <memory>

#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class K3D_geometric;
class OBJ;
struct MTH_tt_Curve;
struct ZON_tt_Area;

// A node of a kind-4 slot's edge box tree. The edge list is a u16 count
// followed by that many edge indices; edge i of the polygon joins point i
// and point (i + 1) mod n.
struct ZON_tt_BoxNode : public MEM_Allocator_S {
  ZON_tt_BoxNode();
  MTH_tt_Box t_Box;
  std::unique_ptr<ZON_tt_BoxNode> pt_First;
  std::unique_ptr<ZON_tt_BoxNode> pt_Second;
  MEM_Owned<u16> pu16_Edges;  // null when the node lists no edges

  u16 u16_EdgeCount() const { return pu16_Edges ? pu16_Edges[0] : u16{0}; }
  const u16* pu16_EdgeList() const { return pu16_Edges ? pu16_Edges.Get() + 1 : nullptr; }
  // A deep copy (box, edge list, children); null when the arena refuses.
  std::unique_ptr<ZON_tt_BoxNode> pt_Copy() const;
};

// Deepest box tree a slot may hold (the root is level 1).
constexpr u32 ZON_kMaxTreeDepth = 64;

// The abstract slot of a zone record.
class ZON_ASlot : public MEM_Allocator_S {
 public:
  // Slot types. The only one is the bind slot.
  enum : u32 { ASlot_e_SNDFxBind = 2 };

  explicit ZON_ASlot(u32 type) : mu32_Type(type) {}
  ZON_ASlot(const ZON_ASlot&) = delete;
  ZON_ASlot& operator=(const ZON_ASlot&) = delete;
  // 0. Frees what the slot owns.
  virtual ~ZON_ASlot() = default;
  // 1. Frees the slot.
  virtual void Destroy() { delete this; }
  // 2. Reads the slot's stored form; the advanced cursor, or null when the
  // data is refused (reported).
  virtual char* p_LoadFromBuffer(char* cursor) = 0;
  // 3. A new slot of the same type with the same contents.
  virtual ZON_ASlot* po_Duplicate(u32 flags) = 0;

  // A new slot of that type, null for any type but ASlot_e_SNDFxBind.
  static ZON_ASlot* po_Create(u32 type);

  u32 mu32_Type;
};

// Bind kinds.
enum : u32 {
  ZON_kBindRails = 0,
  ZON_kBindNone = 1,  // only in stored data of versions 2 to 5; read as rails
  ZON_kBindDoorway = 2,
  ZON_kBindEmitter = 3,
  ZON_kBindPolygonBand = 4,
  ZON_kBindSegment = 5,
};
// Slot flag bit 0: the bind pans between speakers instead of placing its
// sounds in 3D.
constexpr u32 ZON_kBindPanning = 0x1;
// Curves of a bind slot.
enum : u32 {
  ZON_kCurveVolumeFirst = 0,
  ZON_kCurveVolumeSecond = 1,
  ZON_kCurveCutOffFirst = 2,
  ZON_kCurveCutOffSecond = 3,
  ZON_kCurvePanFirst = 4,
  ZON_kCurvePanSecond = 5,
  ZON_kCurveLevelByAngle = 6,
  ZON_kCurveCount = 7,
};
// Newest stored slot version.
constexpr u32 ZON_kSlotVersion = 7;

// The bind slot: a shape in zone-local coordinates with its curves.
class ZON_ASlot_SNDFxBind : public ZON_ASlot {
 public:
  // Widths and angles kept per slot (the kinds read at most four).
  static constexpr u32 kFloats = 4;

  ZON_ASlot_SNDFxBind();
  ~ZON_ASlot_SNDFxBind() override;

  char* p_LoadFromBuffer(char* cursor) override;
  ZON_ASlot* po_Duplicate(u32 flags) override;
  // The fixed layout of versions 0 to 5.
  char* p_LoadFromBufferV5(u32 version, char* cursor);

  // n for kind 4, else 2n.
  u32 u_GetVectCount() const;
  f32 f32_GetZMin() const { return mt_Box.t_Min.z; }
  f32 f32_GetZMax() const { return mt_Box.t_Max.z; }
  // Takes the source's contents: kind, flags, points, curves (one more
  // reference each, its own released), widths, angles, box and tree.
  // 0 when the arena refuses (the slot then holds what it could copy).
  u32 b_Copy(const ZON_ASlot_SNDFxBind& source);
  void Copy(const ZON_ASlot_SNDFxBind& source) { (void)b_Copy(source); }

  // Width or angle i; 0 for an entry the slot does not hold.
  f32 f32_Width(u32 i) const { return i < kFloats && mpf32_Widths ? mpf32_Widths[i] : 0.0f; }
  f32 f32_Angle(u32 i) const { return i < kFloats && mpf32_Angles ? mpf32_Angles[i] : 0.0f; }
  // Point i; (0, 0, 0) past the points held.
  MTH_tt_Vector3 t_Point(u32 i) const;
  u32 u32_PointCount() const { return 2 * mu32_PairCount; }

  // Builders for code and tests (0 when the arena refuses): n pairs of
  // points, up to four widths and angles (the rest 0).
  u32 b_SetPoints(const MTH_tt_Vector3* points, u32 pairCount);
  u32 b_SetWidths(const f32* widths, u32 count);
  u32 b_SetAngles(const f32* angles, u32 count);

  u32 mu32_Kind = ZON_kBindRails;
  u32 mu32_Flags = 0;
  u32 mu32_PairCount = 0;
  MEM_Owned<MTH_tt_Vector3> mpst_Points;
  // Loaded curve resources (one reference each), null when absent.
  MTH_tt_Curve* mapt_Curves[ZON_kCurveCount] = {};
  MEM_Owned<f32> mpf32_Widths;  // kFloats entries when present
  MEM_Owned<f32> mpf32_Angles;  // kFloats entries when present
  MTH_tt_Box mt_Box;
  std::unique_ptr<ZON_tt_BoxNode> mpt_Tree;

 private:
  void ReleaseCurves();
  // Reads a stored float array of `count` entries, keeping the first four.
  u32 b_ReadFloats(MEM_Owned<f32>* into, u32 count, char** cursor);
  u32 b_ReadPoints(u32 pairCount, char** cursor);
  void QueueCurve(u32 index, u32 key);
};

// A link of a zone record to a record of the other list of its face.
struct ZON_tt_Link {
  u32 u32_UID;
  ZON_tt_Area* pt_Record;  // set while the face is bound (null: none)
};

// A zone record (an area or a bind). Plain data owned through the zone
// set's record operations (ZON_Zon::Init, ZON_Zon::Delete).
struct ZON_tt_Area {
  u32 u32_UID;
  u16 u16_SlotDefault;  // ZON_ASlot::ASlot_e_SNDFxBind once initialised
  u16 u16_SlotCount;
  ZON_ASlot** ppo_Slots;  // arena block of u16_SlotCount slots
  u32 u32_LinkCount;
  ZON_tt_Link* pt_Links;  // arena block of u32_LinkCount links
  u32 u32_Extra;

  // The first slot as a bind slot; null without slots or when the first
  // slot has another type.
  ZON_ASlot_SNDFxBind* po_BindSlot() const;
};

// The two lists of one face.
struct ZON_tt_Face {
  u32 u32_AreaCount;
  ZON_tt_Area* pt_Areas;
  u32 u32_BindCount;
  ZON_tt_Area* pt_Binds;
  u32 b_Bound;  // 1 while the links hold their records
};

constexpr u32 ZON_kFaces = 2;

class ZON_Zon : public MEM_Allocator_S {
 public:
  // The owner and user pointer are not kept.
  ZON_Zon(u32 a, u32 b, OBJ* owner, void* user);
  ZON_Zon(const ZON_Zon&) = delete;
  ZON_Zon& operator=(const ZON_Zon&) = delete;
  // Deletes every record, frees the arrays and gives back the mesh.
  ~ZON_Zon();
  void Destroy() { delete this; }

  // Reads the stored zone set; the advanced cursor, or null (reported) when
  // it is refused. Records read so far stay until the zone set goes; the
  // references queued into it are taken back.
  char* p_LoadFromBuffer(char* cursor);
  // Bind, then the mesh's after-loading step.
  void AfterLoading();
  // Links of unbound faces to records: a UID that names no record of the
  // other list is dropped.
  void Bind();
  // Links of bound faces back to UIDs (a null record gives -1).
  void Unbind();

  ZON_tt_Area* pt_GetArea(u32 uid, u32 face) const;
  ZON_tt_Area* pt_GetBind(u32 uid, u32 face) const;
  // The face whose lists hold a record with that record's UID; -1 for null
  // or none.
  i32 GetFaceID(const ZON_tt_Area* record) const;
  // 1 + the largest UID of all records (1 for an empty set).
  u32 GetNewUID() const;
  // An initialised record with a new UID appended to the list; null when
  // the arena refuses or the face is not 0 or 1.
  ZON_tt_Area* pt_InsertNewArea(u32 face);
  ZON_tt_Area* pt_InsertNewBind(u32 face);
  // Deletes the record with that UID keeping the order of the others;
  // nothing when absent.
  void DeleteArea(u32 uid, u32 face);
  void DeleteBind(u32 uid, u32 face);

  MTH_tt_TrMatrix* pt_GetMatrix() { return &mt_Matrix; }
  void LocalToGlobal(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const;
  void GlobalToLocal(MTH_tt_Vector3* out, const MTH_tt_Vector3* in) const;

  // A copy sharing the mesh, with every record and slot copied; both this
  // zone set and the copy end bound. Null when the arena refuses.
  ZON_Zon* po_Duplicate(u32 flags, OBJ* owner, void* user);

  // ---- Record operations
  static void Init(ZON_tt_Area* record);
  // Destroys the slots, frees the slot and link arrays.
  static void Delete(ZON_tt_Area* record);
  // Appends a new slot of that type; null when the type has none or the
  // arena refuses.
  static ZON_ASlot* po_CreateASlot(ZON_tt_Area* record, u32 type);
  // Appends a link to `other` unless present; 0 when the arena refuses.
  static u32 AddBind(ZON_tt_Area* record, ZON_tt_Area* other);
  // Removes the link to `other`, moving the last link into its place.
  static void DelBind(ZON_tt_Area* record, ZON_tt_Area* other);
  // Reads one stored zone record into an initialised record; the advanced
  // cursor, or null (reported) with the record's slots freed.
  static char* p_LoadFromBuffer(ZON_tt_Area* record, char* cursor);

  ZON_tt_Face mat_Faces[ZON_kFaces] = {};
  u32 mu32_WordB;
  u32 mu32_WordA;
  K3D_geometric* mpo_Mesh = nullptr;  // one loader reference
  MTH_tt_TrMatrix mt_Matrix;

 private:
  ZON_tt_Area* pt_Insert(u32 face, bool bind);
  void DeleteRecord(u32 uid, u32 face, bool bind);
  void BindFace(u32 face);
  void UnbindFace(u32 face);
  char* p_LoadList(char* cursor, u32 face, bool bind);
  u32 b_CopyList(const ZON_tt_Area* from, u32 count, ZON_tt_Area** to, u32* toCount, u32 flags);
};
