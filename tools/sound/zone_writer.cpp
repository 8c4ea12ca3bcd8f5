/*
 * Turns plain value structs into the stored bytes of zone sets and of the sound-area record around
 * them. Calls nest as the data does: record, zone set, faces, bind and area records, slots, then
 * boxes and trees. They all append to one rec::Writer, so the order of the calls is the stored
 * layout, and swapping two of them changes the format. Values go out unchecked; keeping them
 * consistent is up to the caller.
 */
#include "sound/zone_writer.h"

namespace zonetool {

void WriteBox(rec::Writer& w, const BoxValues& box) {
  w.Vector3(box.min).Vector3(box.max).Vector3(box.centre).U32(0, rec::kModeNotIn23);
}

// Stored depth first, a parent before its children. No end mark follows a node, so the nesting can
// only be rebuilt from the child counts.
void WriteTree(rec::Writer& w, const TreeNode& node) {
  WriteBox(w, node.box);
  w.U16(static_cast<uint16_t>(node.edges.size()));
  for (uint16_t e : node.edges) w.U16(e);
  w.U16(static_cast<uint16_t>(node.children.size()));
  for (const TreeNode& child : node.children) WriteTree(w, child);
}

// Depths 0 and 1 both give a lone root; depth 3 runs the loop twice and gives root, child and
// grandchild.
TreeNode Chain(uint32_t depth) {
  TreeNode root;
  TreeNode* node = &root;
  for (uint32_t i = 1; i < depth; ++i) {
    node->children.resize(1);
    // The pointer stays valid because later resizes touch only the vectors of deeper nodes, not
    // the one holding this node.
    node = &node->children[0];
  }
  return root;
}

namespace {

float At(const std::vector<float>& v, size_t i) { return i < v.size() ? v[i] : 0.0f; }
uint32_t KeyAt(const std::vector<uint32_t>& v, size_t i) { return i < v.size() ? v[i] : 0u; }

void WriteFixed(rec::Writer& w, const SlotValues& s) {
  // Points are stored in pairs, so 4 points give a count of 2. Version 0 stores no count at all.
  if (s.version >= 1) w.U32(static_cast<uint32_t>(s.points.size() / 2));
  for (const rec::Vec3& p : s.points) w.Vector3(p);
  if (s.version >= 2) {
    w.U32(s.kind);
    switch (s.kind) {
      case 1: w.U32(0).U32(0); break;
      case 2:
      case 3:
        // Kind 2 stores curve keys 0 and 1, kind 3 keys 0 and 2.
        w.U32(KeyAt(s.curveKeys, 0)).U32(KeyAt(s.curveKeys, s.kind == 2 ? 1 : 2));
        for (size_t i = 0; i < 4; ++i) w.F32(At(s.widths, i));
        for (size_t i = 0; i < 4; ++i) w.F32(At(s.angles, i));
        break;
      case 4:
        w.U32(KeyAt(s.curveKeys, 0)).U32(KeyAt(s.curveKeys, 1));
        w.F32(At(s.widths, 0)).F32(At(s.widths, 1));
        break;
      case 5: w.U32(KeyAt(s.curveKeys, 0)).F32(At(s.widths, 0)); break;
      default: break;
    }
  }
  if (s.version >= 3) WriteBox(w, s.box);
  if (s.version >= 4) {
    if (s.tree) {
      w.U8(1);
      WriteTree(w, *s.tree);
    }
    // Written with or without a tree: a slot without one stores just 255 here, otherwise 1, the
    // tree, then 255.
    w.U8(255);
  }
  if (s.version >= 5)
    for (int i = 0; i < 6; ++i) w.U32(0);
}

void WriteTagged(rec::Writer& w, const SlotValues& s) {
  for (uint8_t tag : s.unknownTags) w.U8(tag);
  w.U8(2).U32(static_cast<uint32_t>(s.points.size() / 2));
  for (const rec::Vec3& p : s.points) w.Vector3(p);
  w.U8(3).U32(s.kind);
  if (!s.widths.empty() || s.widthCountByte) {
    // An override changes only the count byte. Two widths with an override of 5 store a 5 followed
    // by two floats.
    w.U8(4).U8(static_cast<uint8_t>(s.widthCountByte.value_or(static_cast<uint32_t>(s.widths.size()))));
    for (float f : s.widths) w.F32(f);
  }
  if (!s.angles.empty()) {
    w.U8(5).U8(static_cast<uint8_t>(s.angles.size()));
    for (float f : s.angles) w.F32(f);
  }
  if (!s.curveKeys.empty() || s.curveCountByte) {
    w.U8(6).U8(static_cast<uint8_t>(s.curveCountByte.value_or(static_cast<uint32_t>(s.curveKeys.size()))));
    for (uint32_t k : s.curveKeys) w.U32(k);
  }
  if (s.hasBox) {
    w.U8(7);
    WriteBox(w, s.box);
  }
  w.U8(8).U32(s.flags);
  if (s.tree) {
    w.U8(1);
    WriteTree(w, *s.tree);
  }
  w.U8(255);
}

}  // namespace

void WriteSlot(rec::Writer& w, const SlotValues& slot) {
  w.U32(slot.type);
  w.U32(slot.version);
  if (slot.version <= 5)
    WriteFixed(w, slot);
  else
    WriteTagged(w, slot);
}

void WriteRecord(rec::Writer& w, const RecordValues& record) {
  w.U32(record.uid);
  w.U32(0, rec::kModeNotIn3);
  w.Chars(record.name, 64, rec::kModeNotIn3);
  // The slot count takes the low half and bit 16 announces the extra word after the links: 3 slots
  // with an extra give 0x10003.
  w.U32(static_cast<uint32_t>(record.slots.size()) | (record.extra ? 0x10000u : 0u));
  for (const SlotValues& s : record.slots) WriteSlot(w, s);
  w.U32(static_cast<uint32_t>(record.links.size()));
  for (uint32_t uid : record.links) w.U32(uid);
  if (record.extra) w.U32(*record.extra);
}

void WriteZoneSet(rec::Writer& w, const ZoneSetValues& zones) {
  w.U32(zones.faceFlag.value_or(zones.faces.size() > 1 ? 1u : 0u));
  for (const FaceValues& face : zones.faces) {
    w.U32(static_cast<uint32_t>(face.binds.size()));
    for (const RecordValues& r : face.binds) WriteRecord(w, r);
    w.U32(static_cast<uint32_t>(face.areas.size()));
    for (const RecordValues& r : face.areas) WriteRecord(w, r);
  }
  w.U32(zones.meshKey);
  w.Matrix44(zones.rotation);
  w.Vector3(zones.translation);
}

std::vector<uint8_t> ZoneSetBytes(const ZoneSetValues& zones) {
  rec::Writer w;
  WriteZoneSet(w, zones);
  return w.take();
}

void WriteSnf(rec::Writer& w, const SnfValues& snf) {
  w.U32(0).U16(snf.headerVersion).U16(23);
  // A non-zero header version decides which later fields are written, and the separate version
  // word is then left out.
  const uint32_t version = snf.headerVersion != 0 ? snf.headerVersion : snf.version;
  if (snf.headerVersion == 0) w.U32(snf.version);
  WriteZoneSet(w, snf.zones);
  w.U32(snf.listener);
  w.U32(snf.tableKeys[0]);
  if (version >= 2) w.U32(snf.tableKeys[1]);
  if (version >= 1) w.F32(snf.heightOffset);
  // No count precedes the bind orders, so their lengths must follow from other data.
  if (version >= 3)
    for (const std::vector<uint32_t>& order : snf.bindOrders)
      for (uint32_t index : order) w.U32(index);
  if (version >= 4) w.U32(snf.flags);
}

std::vector<uint8_t> SnfBytes(const SnfValues& snf) {
  rec::Writer w;
  WriteSnf(w, snf);
  return w.take();
}

}  // namespace zonetool
