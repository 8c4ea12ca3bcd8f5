// Writer of zone sets, the geometry stored inside sound-area records: faces,
// area and bind records, bind slots of every version (0 to 5 in the fixed
// layout, 6 and 7 tagged), box trees and links. Each field is written in its
// stored order with its read mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace zonetool {

// A stored box: min, max, centre, then a word of read mode 1.
struct BoxValues {
  rec::Vec3 min = {-1, -1, -1};
  rec::Vec3 max = {1, 1, 1};
  rec::Vec3 centre = {0, 0, 0};
};
void WriteBox(rec::Writer& w, const BoxValues& box);

// A box tree node: its box, its edge indices and at most two children (more
// are written as given, for refusal tests).
struct TreeNode {
  BoxValues box{};
  std::vector<uint16_t> edges{};
  std::vector<TreeNode> children{};
};
void WriteTree(rec::Writer& w, const TreeNode& node);
// A chain of `depth` nodes, each the only child of the one before.
TreeNode Chain(uint32_t depth);

struct SlotValues {
  uint32_t type = 2;  // written before the slot's stored form
  uint32_t version = 7;
  uint32_t kind = 0;                // versions >= 2
  std::vector<rec::Vec3> points{};    // 2n points (n pairs); version 0 holds exactly one pair
  std::vector<float> widths{};        // versions 2-5: as many as the kind stores (missing ones 0)
  std::vector<float> angles{};        // likewise
  // Curve keys by curve number (0 none). Versions 2-5 store the ones of the
  // kind; versions 6-7 store keys 0 to size - 1 (tag 6, omitted when empty).
  std::vector<uint32_t> curveKeys{};
  uint32_t flags = 0;               // versions 6-7 (tag 8)
  bool hasBox = true;               // versions >= 3 always; 6-7 tag 7 when true
  BoxValues box{};
  std::optional<TreeNode> tree{};   // versions >= 4 (tag 1)
  std::vector<uint8_t> unknownTags{};  // versions >= 6: written first, without payload
  // Versions 6-7: the width and angle counts written (default: the sizes).
  std::optional<uint32_t> widthCountByte{};
  std::optional<uint32_t> curveCountByte{};
};
void WriteSlot(rec::Writer& w, const SlotValues& slot);

struct RecordValues {
  uint32_t uid = 0;
  std::string name{};  // the 64 characters not kept
  std::vector<SlotValues> slots{};
  std::vector<uint32_t> links{};
  std::optional<uint32_t> extra{};  // sets the slot word's high half
};
void WriteRecord(rec::Writer& w, const RecordValues& record);

struct FaceValues {
  std::vector<RecordValues> binds{};
  std::vector<RecordValues> areas{};
};

struct ZoneSetValues {
  // One face: face flag 0; two: face flag 1 (faceFlag overrides).
  std::vector<FaceValues> faces = {FaceValues{}};
  std::optional<uint32_t> faceFlag{};
  uint32_t meshKey = 0;
  rec::Mat44 rotation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  rec::Vec3 translation = {0, 0, 0};
};
void WriteZoneSet(rec::Writer& w, const ZoneSetValues& zones);
std::vector<uint8_t> ZoneSetBytes(const ZoneSetValues& zones);

// A sound-area record (".snf", engine type 23): the short modifier header
// (control word, data version, type 23), then, in stored order, the version
// word (only when the header's version is 0), the zone set, the listener,
// the face 0 table key, the face 1 table key (version >= 2), the height
// offset (>= 1), the bind orders of face 0 then face 1 (>= 3) and the flags
// (>= 4).
struct SnfValues {
  uint16_t headerVersion = 0;  // 0: the version word follows
  uint32_t version = 4;
  ZoneSetValues zones{};
  uint32_t listener = 0xFFFFFFFFu;
  uint32_t tableKeys[2] = {0, 0};
  float heightOffset = 1.0f;
  std::vector<uint32_t> bindOrders[2] = {};  // written as given
  uint32_t flags = 0;
};
void WriteSnf(rec::Writer& w, const SnfValues& snf);
std::vector<uint8_t> SnfBytes(const SnfValues& snf);

}  // namespace zonetool
