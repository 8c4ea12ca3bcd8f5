/*
 * Serialises value structs straight into a rec::Writer, field by field, with the record's version
 * choosing which fields are present. WriteWorld covers a whole world entry and calls WriteSecto
 * for the sectorisation block, which in turn uses the list, shape and portal helpers; WriteObject
 * stands apart. Nothing is patched afterwards, so the order of the calls is the stored layout and
 * a count has to go out before its items.
 */
#include "world/world_writers.h"

#include "records/render_params_writer.h"
#include "records/view_writer.h"

namespace wtool {

namespace {

constexpr rec::Mat44 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void WritePortal(rec::Writer& w, const PortalValues& p, uint32_t version) {
  w.Chars(p.name, 64);
  // An exact match: version 14 takes the version 12 layout and so must not carry the id.
  if (version == 13) w.U32(p.nameId);
  w.U32(p.sectorA).U32(p.sectorB).U32(p.flags);
  for (const rec::Vec3& c : p.corners) w.Vector3(c);
}

void WriteBox(rec::Writer& w, const SectorValues& s) {
  w.Vector3(s.min).Vector3(s.max);
  // The midpoint is derived from the corners: min 0 and max 1 store 0.5 on each axis.
  w.Vector3({(s.min[0] + s.max[0]) / 2, (s.min[1] + s.max[1]) / 2, (s.min[2] + s.max[2]) / 2});
  w.U32(0, rec::kModeNotIn23);
}

// A kind above 2 writes no shape bytes at all.
void WriteShape(rec::Writer& w, const SectorValues& s, uint8_t kind) {
  if (kind == 0) {
    WriteBox(w, s);
  } else if (kind == 1) {
    // Eight distinct points from (0,0,0) to (7,0,0); the sector's min and max play no part in this
    // kind.
    for (int i = 0; i < 8; ++i) w.Vector3({float(i), 0, 0});
  } else if (kind == 2) {
    WriteBox(w, s);
    w.Matrix44(kIdentity);
  }
}

void WriteList(rec::Writer& w, const std::vector<uint32_t>& list) {
  w.U32(static_cast<uint32_t>(list.size()));
  w.U32Array(list);
}

}  // namespace

void WriteObject(rec::Writer& w, const ObjectValues& o) {
  const uint32_t v = o.version;
  w.U32(v).U32(0).U32(o.control).U32(o.customBits);
  w.U32(0, rec::kModeNotIn3).U8(0, rec::kModeNotIn3);
  if (v >= 6)
    w.U8(o.visual);
  else
    w.U32(0);
  if (v >= 7) w.U8(o.sectorMask);
  if (v >= 8) {
    // The count is a single byte, so the list may hold at most 255 entries.
    w.U8(static_cast<uint8_t>(o.exceptions.size()));
    w.U16Array(o.exceptions);
  }
  if (v >= 9) w.U16(o.scriptLists);
  w.U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  if (v >= 1) w.U32(0, rec::kModeNotIn23);
  w.U8(o.applyRank).U8(o.applyAlwaysRank).U8(o.spare).U8(o.blend);
  if (v >= 3) w.U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  if (v >= 4) w.F32(0, rec::kModeNotIn23);
  if (v >= 2)
    for (uint16_t s : o.sectors) w.U16(s);
  const std::vector<uint8_t> zeros(64, 0);
  w.Bytes(zeros, rec::kModeNotIn3);
  w.TrMatrix(kIdentity, kIdentity, o.translation, 0);
  if (o.hierarchy)
    w.U32(1).U32(o.fatherKey).U32(o.linkFlags);
  else
    w.U32(0);
  w.U32(o.modifierCount);
}

void WriteSecto(rec::Writer& w, const SectoValues& s) {
  const uint32_t v = s.version;
  w.U32(v);
  const auto count = static_cast<uint32_t>(s.sectors.size());
  // Versions 1 to 11 go on below; 0 and everything from 12 up share this layout, where the portals
  // form one list after the sectors.
  if (v >= 12 || v == 0 || v > 13) {
    // An override changes only the stored number: 5 with two sectors stores 5, then two sectors.
    w.U32(s.countOverride != 0 ? s.countOverride : count);
    for (const SectorValues& sec : s.sectors) {
      w.U16(static_cast<uint16_t>(sec.number));
      w.Chars(sec.name, 64).U32(sec.flags).U8(sec.layer).U8(sec.type).U8(sec.shapeKind).F32(sec.distance);
      if (sec.type == 1) w.F32(sec.grid[0]).F32(sec.grid[1]).U32(sec.gridWord);
      if (sec.type == 2) w.F32(sec.kd);
      WriteList(w, sec.visible);
      WriteList(w, sec.linked);
      WriteShape(w, sec, sec.shapeKind);
    }
    w.U32(s.portalCountOverride != 0 ? s.portalCountOverride : static_cast<uint32_t>(s.portals.size()));
    for (const PortalValues& p : s.portals) WritePortal(w, p, v);
    return;
  }
  if (v == 3) w.U32(0);
  w.U32(s.countOverride != 0 ? s.countOverride : count);
  for (const SectorValues& sec : s.sectors) {
    w.Chars(sec.name, 64).U32(sec.flags);
    if (v >= 7) w.U8(sec.layer).U8(sec.type);
    if (v >= 8) w.U8(sec.shapeKind);
    if (v >= 11) w.F32(sec.distance);
    if (v >= 9 && sec.type == 1) w.F32(sec.grid[0]).F32(sec.grid[1]).U32(sec.gridWord);
    if (v >= 10 && sec.type == 2) w.F32(sec.kd);
    WriteList(w, sec.visible);
    WriteList(w, sec.linked);
    if (v >= 2) w.U32(0);
    w.U32(0);
    // Versions 5 to 7 store a shape but no kind byte, so it has to be a box whatever shapeKind
    // says.
    if (v >= 5) WriteShape(w, sec, v >= 8 ? sec.shapeKind : 0);
    if (v >= 6) {
      // From version 6 to 11 portals nest in their sector; the block's own portal list goes
      // unused.
      w.U32(static_cast<uint32_t>(sec.portals.size()));
      for (const PortalValues& p : sec.portals) WritePortal(w, p, v);
    }
  }
}

void WriteWorld(rec::Writer& w, const WorldValues& v) {
  if (v.magic)
    w.U32(kWorldMagic).U32(v.version).U32(0);
  else
    w.U32(v.firstWord);
  for (int i = 0; i < 4; ++i) rec::WriteView(w, v.viewVersion, v.view);
  const bool legacy = v.renderParamsMain == 0 || v.renderParamsMain >= 100;
  if (legacy) {
    rec::WriteLegacyRenderParams(w, v.renderParamsMain, v.legacyVersion, 0);
  } else {
    rec::RenderParamsVersions versions;
    versions.main = v.renderParamsMain;
    rec::WriteRenderParams(w, rec::RenderParamsValues{}, versions);
  }
  if (!legacy || v.legacyVersion != 0) WriteSecto(w, v.sectorisation);
  // Without the magic no version is stored, so the default version 2 counts as 0 here and no
  // skipped records follow.
  const uint32_t version = v.magic ? v.version : 0;
  if (version == 1 || version == 2) {
    w.U32(v.skippedRecords);
    const std::vector<uint8_t> record(version == 1 ? 28 : 32, 0xAB);
    for (uint32_t i = 0; i < v.skippedRecords; ++i) w.Bytes(record, rec::kModeNotIn23);
  }
  w.U32(v.modifierListKey);
}

bfw::Entry MakeEntry(const std::string& name, uint32_t key, std::vector<uint8_t> data, std::vector<bfw::Ref> refs) {
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = std::move(data);
  e.refs = std::move(refs);
  return e;
}

}  // namespace wtool
