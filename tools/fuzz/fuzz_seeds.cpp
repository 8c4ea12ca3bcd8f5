// Writes seed inputs of the fuzz targets whose formats the tools' writers
// make, in the shape each target reads (its first byte picks the reader):
//   fuzz_seeds <target> <folder>
// Exit 0 also for a target without seeds here (nothing is written).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim/cam_order_writer.h"
#include "anim/trl_builder.h"
#include "effects/effect_writers.h"
#include "effects/particle_writers.h"
#include "effects/trail_writers.h"
#include "navigation/gri_writer.h"
#include "fuzz/entry_fuzz_driver.h"
#include "images/bhm_writer.h"
#include "shaders/fx_cache_writer.h"
#include "images/jpeg_writer.h"
#include "images/psd_writer.h"
#include "images/tga_writer.h"
#include "records/render_params_writer.h"
#include "records/lod_writer.h"
#include "records/material_kind_writer.h"
#include "records/material_paint_writer.h"
#include "records/material_writer.h"
#include "records/mesh_list_writer.h"
#include "records/gom_writer.h"
#include "records/mesh_writer.h"
#include "records/sharp_shadow_writer.h"
#include "records/symmetry_writer.h"
#include "records/texture_writer.h"
#include "records/vbib_writer.h"
#include "records/replay_writer.h"
#include "records/slot_file_writer.h"
#include "records/view_writer.h"
#include "scriptpkg/script_pkg.h"
#include "sound/snk_writer.h"
#include "tove/ffd_writer.h"
#include "collision/coi_writer.h"
#include "collision/nav_writer.h"
#include "collision/zde_writers.h"
#include "sound/sound_kinds_writer.h"
#include "sound/sound_records_writer.h"
#include "sound/zone_writer.h"
#include "texts/text_writers.h"
#include "uipkg/ui_descriptor_writer.h"
#include "vegetation/vegetation_writer.h"
#include "world/bvo_writer.h"
#include "world/cam_writer.h"
#include "world/gz_writer.h"
#include "world/occ_writer.h"
#include "world/scene_items_writer.h"
#include "world/sp_writer.h"
#include "world/vis_writer.h"
#include "world/vp_writer.h"
#include "world/wtr_writer.h"
#include "world/world_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Seeds = std::vector<Bytes>;

Bytes Chosen(uint8_t choice, const Bytes& data) {
  Bytes input{choice};
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

template <class Values, class Write>
Bytes Written(const Values& values, Write write) {
  rec::Writer w;
  write(w, values);
  return w.take();
}

Seeds ImageSeeds() {
  Seeds seeds;
  std::vector<uint8_t> pixels;
  for (uint32_t i = 0; i < 4 * 4 * 4; ++i) pixels.push_back(static_cast<uint8_t>(i * 37));
  for (const uint8_t type : {2, 10}) {
    tga::Image image;
    image.type = type;
    image.width = 4;
    image.height = 4;
    image.depth = 32;
    image.pixels = pixels;
    seeds.push_back(Chosen(0, tga::Write(image)));
    seeds.push_back(Chosen(1, tga::Write(image)));
  }
  tga::Image mapped;
  mapped.type = 9;
  mapped.width = 4;
  mapped.height = 2;
  mapped.depth = 8;
  mapped.pixels = {0, 1, 1, 2, 2, 2, 3, 0};
  mapped.mapEntryBits = 24;
  mapped.colourMap = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  seeds.push_back(Chosen(0, tga::Write(mapped)));
  std::vector<uint8_t> rgb;
  for (uint32_t i = 0; i < 16 * 8 * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 11));
  for (const int components : {1, 3}) {
    jpegw::Options options;
    options.components = components;
    const Bytes jpeg = jpegw::Write(rgb.data(), components == 1 ? 24 : 16, 8, options);
    seeds.push_back(Chosen(2, jpeg));
    seeds.push_back(Chosen(2 | 8, jpeg));
    seeds.push_back(Chosen(3, jpeg));
  }
  for (const uint16_t compression : {0, 1}) {
    psd::Image image;
    image.channels = 3;
    image.width = 4;
    image.height = 3;
    image.compression = compression;
    for (uint16_t c = 0; c < 3; ++c) image.planes.push_back(std::vector<uint16_t>(12, static_cast<uint16_t>(c * 60)));
    seeds.push_back(Chosen(4, psd::Write(image)));
  }
  seeds.push_back(Chosen(5, bhm::WriteFloat(3, 2, {0, 1, 2, 3, 4, 5})));
  seeds.push_back(Chosen(5, bhm::WriteInt16(2, 2, {-32768, 0, 7, 32767})));
  for (const uint8_t kind : {0, 1, 2}) {
    Bytes blocks{7, 3};  // 8 x 4 pixels
    for (uint32_t i = 0; i < 2u * (kind == 0 ? 8 : 16); ++i) blocks.push_back(static_cast<uint8_t>(i * 29 + kind));
    seeds.push_back(Chosen(static_cast<uint8_t>(6 | kind << 3), blocks));
  }
  return seeds;
}

Seeds RenderParamsSeeds() {
  Seeds seeds;
  for (const uint32_t main : {1u, 5u, 6u, 7u, 9u}) {
    rec::RenderParamsVersions versions;
    versions.main = main;
    seeds.push_back(Chosen(0, Written(rec::RenderParamsValues{}, [&](rec::Writer& w, const auto& v) {
                      rec::WriteRenderParams(w, v, versions);
                    })));
  }
  seeds.push_back(Chosen(0, Written(0, [](rec::Writer& w, int) { rec::WriteLegacyRenderParams(w, 0, 9, 2); })));
  for (uint32_t version = 1; version <= 5; ++version)
    seeds.push_back(Chosen(1, Written(rec::ViewValues{}, [&](rec::Writer& w, const auto& v) {
                      rec::WriteView(w, version, v);
                      rec::WriteView(w, version, v);
                    })));
  return seeds;
}

Seeds RecordingSeeds() {
  Seeds seeds;
  // A pad recording: the header, a connection record, buttons and sticks,
  // a pointer, then the disconnection.
  rec::Writer pad;
  pad.Chars("WISPPADR", 8).U8(2).U8(0).U16(0);
  pad.U32(10).U32(0x20000000).U8(1);
  pad.U32(20).U32(0x00000005).U8(255).U8(7);
  pad.U32(30).U32(0x84000000).F32(0.5f).F32(0.0f).F32(1.0f).F32(-2.0f);
  pad.U32(50).U32(0x42200000).U8(1).F32(1.0f).F32(2.0f).F32(3.0f).F32(0.25f);
  pad.U32(70).U32(0x20000000).U8(0);
  seeds.push_back(Chosen(0, pad.take()));
  rec::ReplayFile replay;
  replay.name = "seed";
  replay.worldKey = 0x3D000011;
  for (int i = 0; i < 3; ++i) {
    rec::ReplayEvent event;
    event.time = 0.125f * static_cast<float>(i);
    event.buttons = 1u << i;
    event.sticks[0] = 0.5f;
    if (i == 1) {
      event.pointCount = 2;
      event.points.assign(rec::kReplayPointFloats, 1.0f);
    }
    replay.events.push_back(event);
  }
  seeds.push_back(Chosen(1, rec::ReplayBytes(replay)));
  return seeds;
}

Seeds SaveSlotSeeds() {
  rec::Slot slot;
  slot.name = u"seed";
  slot.records = {{0xA, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, {0xB, 2, {9, 9, 9, 9}}};
  rec::Slot user = slot;
  user.userBlock = true;
  user.userData = {1, 2, 3};
  const uint8_t dataSize = 2;  // 128 bytes
  return {Chosen(dataSize << 2, rec::SlotFile(slot)), Chosen(dataSize << 2 | 2, rec::SlotFile(user)),
          Chosen(dataSize << 2 | 1, rec::MergedSlotFile({slot, slot}, 128)),
          Chosen(dataSize << 2 | 3, rec::MergedSlotFile({user, user, user}, 128 + 8224))};
}

Seeds ObjectSeeds() {
  Seeds seeds;
  for (const uint32_t version : {0u, 6u, 9u}) {
    wtool::ObjectValues v;
    v.version = version;
    v.exceptions = {3, 0xFFFD};
    v.hierarchy = version == 9;
    v.fatherKey = entryfuzz::kEntryKey;
    seeds.push_back(Chosen(0, entryfuzz::WithRefs({}, Written(v, wtool::WriteObject))));
  }
  return seeds;
}

Seeds ScriptResourceSeeds() {
  scrpkg::VarDesc var;
  var.name = "v";
  scrpkg::VarTable vars;
  vars.header = scrpkg::VarHeader::DF;
  vars.vars = {var};
  vars.blockSize = 4;
  vars.initial = {1, 0, 0, 0};
  scrpkg::Instance instance;
  instance.version = 1;
  instance.model = entryfuzz::kEntryKey;
  instance.vars = vars;
  instance.extra = {1, 2};
  scrpkg::Model model;
  model.vars = vars;
  model.defaults = {entryfuzz::kEntryKey};
  scrpkg::Function function;
  function.name = "f";
  function.locals = vars;
  function.stream = {0x14, 3, 0};
  scrpkg::ProcList procs;
  procs.procs = {{vars, "p", 1, {0x14, 3, 0}}};
  scrpkg::RuleList rules;
  rules.rules.resize(1);
  rules.rules[0].name = "r";
  rules.groupModes = {1};
  scrpkg::DataSetList sets;
  sets.flag = 1;
  sets.sets = {{"d", "e", vars}};
  const std::vector<uint32_t> noRefs;
  return {Chosen(0, entryfuzz::WithRefs(noRefs, Written(instance, scrpkg::WriteInstance))),
          Chosen(1, entryfuzz::WithRefs({entryfuzz::kEntryKey, 0, scrpkg::kRefRuleList}, Written(model, scrpkg::WriteModel))),
          Chosen(2, entryfuzz::WithRefs(noRefs, Written(function, scrpkg::WriteFunction))),
          Chosen(3, entryfuzz::WithRefs(noRefs, Written(procs, scrpkg::WriteProcList))),
          Chosen(4, entryfuzz::WithRefs(noRefs, Written(rules, scrpkg::WriteRuleList))),
          Chosen(5, entryfuzz::WithRefs(noRefs, Written(sets, scrpkg::WriteDataSetList)))};
}

// Sound areas (the first byte: 0 a zone set, 1 a whole record): zone sets
// of one face with a bind of each kind (fixed and tagged versions) linked to
// two areas and of two faces with a deeper box tree; records of every
// version holding them.
Seeds SoundZonesSeeds() {
  using zonetool::RecordValues;
  using zonetool::SlotValues;
  const std::vector<rec::Vec3> quad = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  zonetool::TreeNode tree;
  tree.box = {{-5, -5, -1}, {15, 15, 1}, {5, 5, 0}};
  tree.children.resize(2);
  tree.children[0] = {{{-5, -5, -1}, {5, 15, 1}, {0, 5, 0}}, {3, 0}, {}};
  tree.children[1] = {{{5, -5, -1}, {15, 15, 1}, {10, 5, 0}}, {1, 2}, {}};
  zonetool::BoxValues box{{-5, -5, -1}, {15, 15, 1}, {5, 5, 0}};
  zonetool::ZoneSetValues one;
  const uint32_t kinds[] = {0, 2, 3, 4, 5};
  for (uint32_t i = 0; i < 5; ++i) {
    SlotValues slot;
    slot.version = i % 2 ? 5 : 7;
    slot.kind = kinds[i];
    slot.points = quad;
    slot.widths = {1, 3, 1, 3};
    slot.angles = {0.5f, 0.5f, 0.5f, 0.5f};
    slot.box = box;
    if (kinds[i] == 4) slot.tree = tree;
    one.faces[0].binds.push_back(RecordValues{.uid = 10 + i, .slots = {slot}, .links = {1, 2}});
  }
  one.faces[0].areas = {RecordValues{.uid = 1, .links = {10, 11}}, RecordValues{.uid = 2, .links = {12}}};
  zonetool::ZoneSetValues two = one;
  two.faces.push_back(zonetool::FaceValues{.areas = {RecordValues{.uid = 30}}});
  two.faces[0].binds[3].slots[0].tree->children[0].children.resize(1);
  // Whole records: every version, with both faces' bind orders and the
  // occluder and silence flags.
  Seeds seeds = {Chosen(0, zonetool::ZoneSetBytes(one)), Chosen(0, zonetool::ZoneSetBytes(two))};
  for (uint32_t version = 0; version <= 4; ++version) {
    zonetool::SnfValues snf;
    snf.version = version;
    snf.zones = version % 2 ? two : one;
    snf.zones.meshKey = 0x0C0000F2;  // the target's ground mesh
    snf.zones.translation = {-5, -5, 0};  // the origin over the middle of the first quad
    snf.heightOffset = 1.5f;
    for (uint32_t i = 0; i < 5; ++i) snf.bindOrders[0].push_back(4 - i);
    snf.flags = version == 4 ? 0x6 : 0;
    seeds.push_back(Chosen(1, zonetool::SnfBytes(snf)));
  }
  return seeds;
}

// The sound file kinds (the first byte mod 5: 0 a scene mix, 1 a microphone
// configuration, 2 a group table, 3 a sample container and 4 a sound set
// after their references): a scene mix with every tag, an old one,
// microphone configurations of the current and older versions, group tables
// with and without children, sample containers of each kind, sets of both
// layouts.
// Sound bank records: both layouts, every condition kind, the array modes.
// navigation_fuzz: the first byte picks 0 a ".coi" record of a navigation
// map whose block holds sample navigation data, at every version gate, or 1
// a game-material library (versions 0, 1 and 1001).
Seeds NavigationSeeds() {
  Seeds seeds;
  if (entryfuzz::i_Start() != 0) return seeds;
  coltool::NavGrid grid;
  grid.nx = grid.ny = 2;
  COB map;
  map.mpo_Mesh = coltool::NewNavGridMesh(grid);
  coltool::FillNavSample(&map);
  for (uint16_t v : {4, 5, 6, 7, 8, 9, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24}) {
    coltool::CoiValues c;
    c.version = v;
    c.type = COB_kTypeNavigation;
    rec::Writer block;
    coltool::WriteNavBlock(block, map, v);
    c.navBlock = block.take();
    seeds.push_back(Chosen(0, Written(c, coltool::WriteCoi)));
  }
  delete map.mpo_Mesh;
  map.mpo_Mesh = nullptr;
  std::vector<coltool::GameMaterialValues> materials(3);
  for (uint32_t i = 0; i < 3; ++i) {
    materials[i].id = 2 * i + 1;
    materials[i].flags = 1u << i;
    materials[i].factorA = 0.5f;
    materials[i].name = "ground";
  }
  for (uint32_t version : {0u, 1u, 1001u}) {
    rec::Writer w;
    coltool::WriteGameMaterialLibrary(w, materials, version);
    seeds.push_back(Chosen(1, w.take()));
  }
  return seeds;
}

// zones_fuzz: the first byte picks the record (0 zone, 1 constraint, 2 rope).
Seeds ZonesSeeds() {
  Seeds seeds;
  auto add = [&](uint8_t pick, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), pick);
    seeds.push_back(std::move(bytes));
  };
  for (uint16_t version = 0; version <= 4; ++version)
    for (uint8_t shape = 0; shape <= 3; ++shape) {
      coltool::ZdeValues v;
      v.version = version;
      v.shape = shape;
      rec::Writer w;
      coltool::WriteZde(w, v);
      add(0, w.take());
    }
  for (uint32_t kind = 0; kind <= 10; ++kind)
    for (uint16_t version : {12, 13, 14}) {
      coltool::ConValues v;
      v.kind = kind;
      v.version = version;
      rec::Writer w;
      coltool::WriteCon(w, v);
      add(1, w.take());
    }
  for (uint32_t type = 0; type <= 2; ++type) {
    coltool::RopeValues v;
    v.connection = type;
    rec::Writer w;
    coltool::WriteRope(w, v);
    add(2, w.take());
  }
  return seeds;
}

Seeds SnkSeeds() {
  Seeds seeds;
  std::vector<sndw::SnkValues> records(6);
  records[0].version = 2;
  records[0].start.kind = 1;
  records[0].positionMode = 1;
  records[1].version = 4;
  records[1].start.kind = 7;
  records[1].stop.kind = 1;
  records[2].version = 8;
  records[2].start.kind = 2;
  records[2].start.hasTrigger = true;
  records[2].stop.kind = 5;
  records[3].start.kind = 4;
  records[3].positionMode = 4;
  records[3].sources = {100, 101};
  records[3].values = {0, static_cast<uint32_t>(-300)};
  records[4].start.kind = 3;
  records[4].positionMode = 6;
  records[4].groups = {{1, {100}, {0}}, {2, {101, 0}, {0, 0}}};
  records[5].start.kind = 0;
  for (const sndw::SnkValues& v : records) {
    rec::Writer w;
    sndw::WriteSnk(w, v);
    seeds.push_back(w.take());
  }
  return seeds;
}

Seeds SoundKindsSeeds() {
  using namespace sndw;
  Seeds seeds;
  Bytes scene;
  SceneMixHead(scene, 2, 4100);
  Words(scene, {6, 7, 9, FBits(2.0f), 7, 0});
  SceneMixFade(scene, true, 0, 4100, 1.0f);
  SceneMixFade(scene, false, 0, 4100, 0.5f);
  SceneMixOldEntry(scene, 1, 3, 5, -100);
  CategoryRecord category;
  category.id = 5;
  category.parent = 5;
  category.volume = -200;
  category.inserts.push_back({1, GInsertFilter(1, 800)});
  category.sendPresent[1] = 1;
  category.sends[1] = {2, 1, -300, 0};
  SceneMixEntry(scene, 0, category);
  Words(scene, {1, 0, 2});
  const Bytes modulator = Modulator(ModulatorRecord{});
  scene.insert(scene.end(), modulator.begin(), modulator.end());
  SceneMixEffect(scene, 1, 0);
  U32(scene, 0xFFFFFFFFu);  // the effect's empty chunk list
  Words(scene, {2, 0, 0, InsertTypeWord(7, 0)});
  const Bytes gain = GainInsert(-300);
  scene.insert(scene.end(), gain.begin(), gain.end());
  Words(scene, {10, 1, 4, 0, 11, 1, 0});
  SceneMixFlags(scene, 0x19C);
  SceneMixEnd(scene);
  seeds.push_back(Chosen(0, scene));
  Bytes old;
  SceneMixHead(old, 1, 4096);
  Words(old, {1, 0, 0, 1, 2});
  SceneMixFade(old, true, 0, 4096, 0.0f);
  SceneMixEnd(old);
  seeds.push_back(Chosen(5, old));
  for (uint16_t version : {0x1000, 0x1001, 0x1003, 0x1005}) {
    Bytes mic;
    MicHead(mic, version, 2);
    MicEntryRecord entry;
    entry.slot = 3;
    entry.level = -600;
    MicEntry(mic, version, entry);
    entry.index = 1;
    entry.slot = 0;
    entry.flags = 1;
    MicEntry(mic, version, entry);
    Words(mic, {0x10002, 0, 0x10003, 0, 0x10004, 9, 0x10006, 1, 4, 0, 0x10007, 1, 0});
    MicFlags(mic, 0x18);
    MicEnd(mic);
    seeds.push_back(Chosen(1, mic));
  }
  for (uint32_t hasChildren : {0u, 1u}) {
    Bytes table;
    Words(table, {hasChildren, 2});
    for (uint32_t group = 0; group < 2; ++group) {
      table.resize(table.size() + 64, 'g');
      Words(table, {4 + group, 30 + group});
      if (hasChildren == 0) continue;
      U32(table, 1);
      table.resize(table.size() + 64, 'c');
      Words(table, {1, 40 + group});
    }
    seeds.push_back(Chosen(2, table));
  }
  for (uint32_t kind : {0u, 1u, 2u, 3u}) {
    // Two references {key, flags, kind}: the second flagged, then the record.
    Bytes container{2};
    Words(container, {0x333, 0, 1, 0x334, 0x10000000, 1});
    Words(container, {5, 1});
    U16(container, 0x18);
    U32(container, kind);
    if (kind == 1) {
      U16(container, 3);
      U8(container, 2);
    }
    if (kind == 2) {
      U16(container, 4);
      U8(container, 1);
    }
    seeds.push_back(Chosen(3, container));
  }
  // Sets: two member references and a parent reference (kind 3), then the
  // record.
  const uint32_t setRefs[] = {0x333, 0, 1, 0x444, 0, 3, 0x334, 0, 2};
  for (uint32_t version : {1u, 5u, 7u}) {
    Bytes set{3};
    Words(set, {setRefs[0], setRefs[1], setRefs[2], setRefs[3], setRefs[4], setRefs[5], setRefs[6], setRefs[7],
                setRefs[8]});
    SetMemberRecord member;
    member.flags = 4;
    if (version < 2) {
      SetOld(set, version, SetOldHead{2, 3, 0, 1, 2, 0x10});
      Words(set, {InsertTypeWord(7, 0)});
      Append(set, GainInsert(-100));
      Words(set, {0, 1u << 16 | 1});
      Append(set, Modulator(ModulatorRecord{}));
      Words(set, {2, 0, 0});
      F32(set, 0.0f);
      Words(set, {0xFFFFFFFFu});
      SetOldMember(set, 1, member, true);
      Words(set, {2, 0});
      F32(set, 0.5f);
      F32(set, 1.0f);
      Words(set, {3});
      F32(set, 0.5f);
      U16(set, 100);
      U16(set, 2);
      Words(set, {1, 4, 3, 0, 0});
    } else {
      U32(set, version);
      SetWord(set, 5, 0x444);
      SetWord(set, 7, 7);
      SetWord(set, 6, 2);
      SetMember(set, 1, member);
      SetRandomVolume(set, true, version, 0.5f, -200);
      SetHalf(set, 15, 90);
      SetHalf(set, 16, 2);
      SetWord(set, 17, 1);
      SetInsert(set, 7, 0, GainInsert(-100));
      SetWord(set, 19, 1);
      SetModulator(set, 2, ModulatorRecord{});
      SetWord(set, 21, 1u << 16 | 3);
      SetFlags(set, 0x19C);
      SetLanguage(set, 0, member);
      SetWord(set, 24, 6);
      SetEnd(set, version);
    }
    seeds.push_back(Chosen(4, set));
  }
  return seeds;
}

// The sound library's small records (the first byte picks the reader, the
// second the kind): an aux effect of each kind with its current, versioned,
// set-level and older chunks and a modulator; modulators of versions 1 and
// 2; the three global inserts; a variables file.
Seeds SoundRecordsSeeds() {
  using namespace sndw;
  Seeds seeds;
  ModulatorRecord legacy;
  legacy.version = 1;
  legacy.flags = (2u << 8) | 49u | (1u << 20) | (1u << 28);
  ModulatorRecord current;
  current.flags = 0x3100u | 17u | (1u << 30);
  current.destination = 4;
  current.glideTime = 1.0f;
  current.target = 2.0f;
  current.curveKey = entryfuzz::kEntryKey;  // the entry itself: the target drops it
  ModulatorRecord missing = current;
  missing.curveKey = 0x123;  // no such entry: the curve stays null
  for (int type = 0; type < 13; ++type) {
    std::vector<uint32_t> params(AuxParamCount(type), FBits(0.5f));
    AuxChunks list;
    list.Current(-100, params).Versioned(0, params, 0).SetLevel(AuxSetLevelTag(type), -200).Modulators({legacy, current, missing});
    for (const OldChunk& old : AuxOldChunks(type, -300, params, 1)) list.Chunk(old.tag, old.content);
    seeds.push_back(Chosen(0, Chosen(static_cast<uint8_t>(type), list.End())));
  }
  seeds.push_back(Chosen(1, Chosen(0, Modulator(legacy))));
  seeds.push_back(Chosen(1, Chosen(0, Modulator(current))));
  seeds.push_back(Chosen(2, Chosen(0, GInsertPan(1, {1, 1, -1, -1, 1, 1}))));
  seeds.push_back(Chosen(2, Chosen(1, GInsertFilter(0, static_cast<uint32_t>(-1500)))));
  seeds.push_back(Chosen(2, Chosen(2, GInsert3DVolume(1, {1, 0.5f, 2, 1}))));
  seeds.push_back(Chosen(3, Chosen(0, SoundVariablesFile(1, {{1, 10, 1, {4, 2, 9}}, {0, 11, 0, {7, 8}}}))));
  CategoryRecord category;
  category.hasFlags = 1;
  category.id = 3;
  category.parent = 1;
  category.volume = -300;
  category.inserts.push_back({1, GInsertFilter(1, 800)});
  category.sendPresent[0] = category.sendPresent[3] = 1;
  category.sends[0] = {0, 0x22, -200, 0};
  category.sends[3] = {2, 1, 100, 0};
  category.flags = 1;
  seeds.push_back(Chosen(4, Chosen(0, Category(category))));
  Bytes micro;
  const float values[4] = {0.04f, 0.04f, 0.99f, 0.99f};
  MicroEntry(micro, 0, 0, values, 0, 0);
  MicroEntry(micro, 5, -600, values, 1, 2);
  seeds.push_back(Chosen(5, Chosen(0, micro)));
  for (const auto& insert :
       {std::make_pair(InsertTypeWord(8, 0x1003), UserInsert(UserInsertRecord{})),
        std::make_pair(InsertTypeWord(7, 0), GainInsert(-300)),
        std::make_pair(InsertTypeWord(1, 0), PitchInsert(1.0f, 1.1f, 0.9f)),
        std::make_pair(InsertTypeWord(2, 1), DopplerInsert(1, 1.0f, 10.0f, 0.5f, 0, 0)),
        std::make_pair(InsertTypeWord(6, 3), Volume3DInsert({})),
        std::make_pair(InsertTypeWord(24, 2), FilterInsert(2, 5000, 0, 0x80000000u, 100)),
        std::make_pair(InsertTypeWord(3, 1), FadeInsert(1, 0, 1.0f)),
        std::make_pair(InsertTypeWord(4, 0), FadeInsert(0, 0, 0.0f)),
        std::make_pair(InsertTypeWord(25, 1), LfeInsert(1, -300, 1, 0)),
        std::make_pair(InsertTypeWord(26, 2), ConeInsert(ConeRecord{})), std::make_pair(InsertTypeWord(27, 0), Bytes{}),
        std::make_pair(InsertTypeWord(5, 0x1004), PanInsert(PanRecord{}))}) {
    Bytes word;
    U32(word, insert.first);
    Append(word, insert.second);
    seeds.push_back(Chosen(6, Chosen(0, word)));
  }
  UserInsertRecord old;
  old.version = 0x1001;
  old.flags = 0x0B01 | 0x800000;
  Bytes oldWord;
  U32(oldWord, InsertTypeWord(9, 0x1001));
  Append(oldWord, UserInsert(old));
  seeds.push_back(Chosen(6, Chosen(0, oldWord)));
  // Pan records of the older layouts: the channel count stored (more than
  // 8 here), the skipped words of 0x1002.
  PanRecord pan;
  pan.version = 0x1002;
  pan.flags = 0x30000;
  pan.channelFlags = {0x10000, 0x20000, 0x30000, 0x90000, 0, 0, 0, 0, 0, 0};
  pan.levels.assign(10, {-200, -10000, -10000, -10000, 0});
  for (uint16_t version : {uint16_t{0x0100}, uint16_t{0x1000}, uint16_t{0x1002}, uint16_t{0x1003}}) {
    pan.version = version;
    Bytes panWord;
    U32(panWord, InsertTypeWord(5, version));
    Append(panWord, PanInsert(pan));
    seeds.push_back(Chosen(6, Chosen(0, panWord)));
  }
  ConeRecord oldCone;
  oldCone.version = 1;
  oldCone.channel = 1;
  Bytes coneWord;
  U32(coneWord, InsertTypeWord(26, 1));
  Append(coneWord, ConeInsert(oldCone));
  seeds.push_back(Chosen(6, Chosen(0, coneWord)));
  return seeds;
}

// The shader caches: a description file of one effect, and a cache of a
// record with code, one without and one sharing it; each in both byte
// orders (the first byte: bit 0 the cache, bit 1 big-endian).
Seeds FxCacheSeeds() {
  Seeds seeds;
  for (const bool big : {false, true}) {
    fxcache::FxDescriptionWriter description;
    description.bigEndian = big;
    fxcache::Effect effect;
    effect.name = "Basic.fx";
    effect.stamp = 7;
    effect.boolMask = 1;
    fxcache::Technique technique;
    technique.name = "Lit";
    technique.vertexEntry = "VS";
    technique.pixelEntry = "PS";
    effect.techniques.push_back(technique);
    effect.defines.push_back({"FOG", 0});
    effect.bools.push_back({"bSkin", 0, 1, 0});
    description.effects.push_back(effect);
    seeds.push_back(Chosen(big ? 2 : 0, description.Build()));
    fxcache::FxListWriter list(big);
    fxcache::Key key;
    key.effect = 1;
    key.vertexMask = 3;
    list.Code(key, 7, {0x00, 0x02, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00});
    fxcache::Key other = key;
    other.pixelMask = 1;
    list.NoCode(other, 7);
    fxcache::Key shared = key;
    shared.technique = 1;
    list.Shared(shared, 7, key);
    seeds.push_back(Chosen(big ? 3 : 1, list.Build()));
  }
  return seeds;
}

}  // namespace

// Track lists of several version gates: shared flags, one-byte delays,
// byte frames, signal tracks of both forms, default objects, evaluator data.
static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

static std::vector<uint8_t> FloatBytes(std::initializer_list<float> fs) {
  std::vector<uint8_t> b;
  for (float f : fs) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return b;
}

static std::vector<uint8_t> QuatBytes(float x, float y, float z, float w) { return FloatBytes({x, y, z, w}); }

static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Camera tracks (kind 12): interpolation keys with and without format
// words, an extension (path mode, control points, reference with bone) and a
// time curve, order keys of the three order types, and the same list cut
// inside its last key; version 8 reads the older control points.
static void AppendCameraSeeds(std::vector<std::vector<uint8_t>>& seeds) {
  const auto head = [](uint16_t kind, uint8_t view, uint8_t flags, bool format) {
    std::vector<uint8_t> b;
    if (format) b = {0xFF, 0xFF, 1, 0, 0, 0};
    Append(b, {static_cast<uint8_t>(kind), static_cast<uint8_t>(kind >> 8), view, flags});
    return b;
  };
  const std::vector<uint8_t> curve = [] {
    std::vector<uint8_t> c = Words({3});
    Append(c, FloatBytes({0, 0, 1, 1}));
    Append(c, Words({10, 0, 0, 0}));
    Append(c, FloatBytes({0, 0, 0, 0}));
    Append(c, Words({1}));
    Append(c, FloatBytes({1, 1, 0, 0}));
    Append(c, Words({0}));
    return c;
  }();
  for (const uint32_t version : {8u, 25u}) {
    trlb::List list;
    list.version = version;
    trlb::Track camera;
    camera.kind = 12;
    std::vector<uint8_t> path = head(1, 1, 0x01, true);
    Append(path, Words({0xFFFFFFFFu, 1}));
    Append(path, QuatBytes(0, 0, 0, 1));
    Append(path, FloatBytes({1, 2, 3, 1.2f}));
    Append(path, Words({2, 1}));  // path mode; one control point (both versions)
    Append(path, FloatBytes({4, 5, 6}));
    Append(path, Words({1, 0x21, 3}));  // bone present, reference key, channel
    Append(path, curve);
    std::vector<uint8_t> legacy = head(1, 1, 0x06, false);
    Append(legacy, FloatBytes({0.5f, 0, 0, 0.5f, 7, 8, 9, 0.9f}));
    std::vector<uint8_t> orient = head(2, 0, 0, false);
    Append(orient, Words({1, 3, 0x22, 0x80000001u, 1}));
    Append(orient, FloatBytes({0, 0, 1}));
    orient.push_back(50);
    Append(orient, Words({1}));
    Append(orient, curve);
    Append(orient, Words({1}));
    std::vector<uint8_t> rumble = head(2, 2, 0, true);
    Append(rumble, Words({0xFFFFFFFFu, 1, 2, 2, 20, 20}));
    Append(rumble, FloatBytes({6, 3, 7, 0.15f, 0.2f, 0.25f}));
    Append(rumble, Words({15, 40, 1}));
    std::vector<uint8_t> shake = head(2, 0, 0x10, false);
    Append(shake, Words({3, 0, 15}));
    Append(shake, FloatBytes({0, 0, -1, 3, 2, 2, 2, 0.25f, 2.5f, 3, 2.5f}));
    Append(shake, Words({20}));
    camera.events = {{0x8120, 10, path}, {0x0010, 10, legacy}, {0, 10, orient},
                     {0, 10, rumble},    {0, 10, shake},        {0x0002, 0, head(1, 0, 0, false)}};
    list.tracks.push_back(camera);
    const std::vector<uint8_t> whole = trlb::Bytes(list);
    seeds.push_back(whole);
    // The same list ending inside the shake's axis.
    const std::vector<uint8_t> axis = FloatBytes({0, 0, -1, 3});
    const auto at = std::search(whole.begin(), whole.end(), axis.begin(), axis.end());
    if (version == 25 && at != whole.end()) seeds.emplace_back(whole.begin(), at + 6);
  }
}

// Events-modifier records: the common header (control word, data version,
// engine type 13), list key 0, labels (time, id, 32-byte name, word), then
// the default and extra object keys of the versions that have them.
static Seeds EveSeeds() {
  Seeds seeds;
  for (const uint16_t version : {1, 2, 3}) {
    std::vector<uint8_t> b = Words({0x10});
    b.push_back(static_cast<uint8_t>(version));
    b.push_back(0);
    b.push_back(13);
    b.push_back(0);
    Append(b, Words({0, 2}));
    for (uint32_t id : {7u, 9u}) {
      Append(b, FloatBytes({0.5f * id}));
      Append(b, Words({id}));
      Append(b, std::vector<uint8_t>(32, 0x41));
      Append(b, Words({0}));
    }
    if (version >= 3) Append(b, Words({1, 0x12}));
    if (version >= 2) Append(b, Words({2, 0x13, 0x14}));
    seeds.push_back(b);
  }
  return seeds;
}

Seeds TrackListSeeds() {
  Seeds seeds;
  for (const uint32_t version : {0u, 4u, 16u, 20u, 21u, 25u}) {
    trlb::List list = trlb::OneTrack(7, {5, 0, 10}, 30, 0x200);
    list.version = version;
    list.flags = 0x22;
    list.objectKeys = {0x11};
    list.defaultObjects = {0x12, 0x13};
    list.tracks[0].events[1].flags = 0x1000;
    trlb::Track shared = list.tracks[0];
    shared.flags = 0x4000;
    shared.events[0].flags = 0x1008;
    list.tracks.push_back(shared);
    trlb::Track bytes;
    bytes.kind = 3;
    bytes.keyFlags = 0x80020000u;
    bytes.flags = 0x4000;
    // Each byte-frame key but the last carries a plain quaternion.
    const std::vector<uint8_t> identity = QuatBytes(0, 0, 0, 1);
    bytes.events = {{0, 200, identity}, {0, 100, identity}, {0, 0, {}}};
    if (version >= 17) list.tracks.push_back(bytes);
    // A translation track whose keys carry the extension: path mode, one
    // control point, a split key's incoming value and a parent channel.
    trlb::Track keys;
    keys.kind = 2;
    std::vector<uint8_t> extended = Words({version > 4 ? 1u : 0u});
    if (version <= 4) extended.clear();
    Append(extended, Words({1}));
    Append(extended, FloatBytes({1, 2, 3}));
    Append(extended, FloatBytes({4, 5, 6}));
    Append(extended, Words({255}));
    Append(extended, FloatBytes({7, 8, 9}));
    keys.events = {{0x80A0, 10, version >= 9 ? extended : std::vector<uint8_t>{}},
                   {0x0010, 10, FloatBytes({1, 1, 1})},
                   {0x0800, 0, {}}};
    if (version >= 9) list.tracks.push_back(keys);
    list.signals.push_back({1, 0, {{10, 3, 1, 0}, {20, 3, 1, 1}, {30, 5, 1, 0}}, {}, 0});
    list.signals.push_back({2, 1002, {{10, 7, 5, 0}, {40, 8, 2, 0}}, {}, 9});
    if (version >= 20) list.evaluator = std::vector<uint8_t>(32, 0x5A);
    seeds.push_back(trlb::Bytes(list));
  }
  trlb::List list;
  list.version = 25;
  // Sound keys (sound key, load parameter), dialogue keys (text group,
  // text id, speaker) with a track block naming no trigger and a font
  // material, and post-effect keys (mode, viewport mask, effect instance
  // chunk: effect key, saved block, an item list, a value, end).
  trlb::Track sound;
  sound.kind = 10;
  sound.events = {{0, 10, Words({0x51, 0})}, {0, 0, Words({0, 2})}};
  list.tracks.push_back(sound);
  trlb::Track dialog;
  dialog.kind = 21;
  dialog.events = {{0, 10, Words({0x7001, 5, 1})}, {0, 0, Words({0x7001, 6, 0x12345})}};
  dialog.dialogBlock = Words({1, 0, 0, 0x88});
  list.tracks.push_back(dialog);
  trlb::Track afx;
  afx.kind = 22;
  std::vector<uint8_t> effect = {0x02, 0x01, 0x0F};
  Append(effect, Words({0xC0DE0005, 0xC0DE0007, 0, 0x8800, 1, 0, 0xC0DE0009, 2}));
  Append(effect, {7, 7});
  Append(effect, Words({0, 0xC0DE000B, 0, 1, 0xC0DE000D, 13}));
  Append(effect, {1, 2, 1, 0});
  Append(effect, Words({0}));
  effect.push_back(9);
  Append(effect, Words({0, 0xC0DE000C, 0xC0DE0016, 3, 0xC0DE0006}));
  afx.events = {{0, 10, effect}, {0, 0, {0x01, 0x00, 0x01, 0, 0, 0, 0}}};
  list.tracks.push_back(afx);
  // Float value keys (12 value bytes) and a comment key (128 text bytes, two
  // words).
  trlb::Track value;
  value.kind = 7;
  value.events = {{0, 10, FloatBytes({1, 0, 0})}, {0, 0, FloatBytes({2, 0, 0})}};
  list.tracks.push_back(value);
  trlb::Track comment;
  comment.kind = 11;
  std::vector<uint8_t> text(128, 'c');
  Append(text, Words({1, 2}));
  comment.events = {{0, 0, text}};
  list.tracks.push_back(comment);
  seeds.push_back(trlb::Bytes(list));
  // Morphing keys (six ids, six weights, amount, start ratio, curve word),
  // sub-animation and morph sub-list keys (flags, frame mode or the old
  // flags word, list key, length, start frame, speed, start matrix with
  // 0x10) and action keys of formats 0, 1 and 3 (four mask words before
  // list version 6).
  for (const uint32_t version : {5u, 22u, 25u}) {
    trlb::List anim;
    anim.version = version;
    trlb::Track morph;
    morph.kind = 5;
    std::vector<uint8_t> weights = Words({1, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF});
    Append(weights, FloatBytes({0.5f, 1, 0, 0, 0, 0, 1, 0.5f}));
    Append(weights, Words({0}));
    morph.events = {{0, 10, weights}, {0, 0, weights}};
    anim.tracks.push_back(morph);
    for (const uint8_t kind : {17, 19}) {
      trlb::Track ani;
      ani.kind = kind;
      std::vector<uint8_t> head = version > 22 ? std::vector<uint8_t>{0x16, 0x00, 0x01} : Words({0x16});
      Append(head, Words({0}));
      Append(head, {10, 0, 2, 0});
      Append(head, FloatBytes({1}));
      std::vector<uint8_t> matrix = head;
      Append(matrix, FloatBytes({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
      Append(matrix, FloatBytes({4, 5, 6}));
      Append(matrix, std::vector<uint8_t>(144 - 76, 0));
      std::vector<uint8_t> plain = version > 22 ? std::vector<uint8_t>{0x02, 0x00, 0x00} : Words({0x02});
      Append(plain, Words({0}));
      Append(plain, {10, 0, 0, 0});
      Append(plain, FloatBytes({1}));
      ani.events = {{0, 10, matrix}, {0, 0, plain}};
      anim.tracks.push_back(ani);
    }
    trlb::Track action;
    action.kind = 13;
    std::vector<uint8_t> mask = Words({1, 2, 3, 4});
    if (version >= 6) Append(mask, Words({5, 6, 7, 8}));
    std::vector<uint8_t> f0 = {0, 4, 0, 0x04, 50, 3, 4};
    Append(f0, mask);
    std::vector<uint8_t> f1 = {255};
    Append(f1, Words({1}));
    Append(f1, {2, 9, 0, 0x01});
    Append(f1, FloatBytes({0.75f}));
    Append(f1, {6, 8});
    Append(f1, mask);
    std::vector<uint8_t> f3 = {255};
    Append(f3, Words({3}));
    Append(f3, {0, 4, 0});
    Append(f3, Words({0xABCD}));
    Append(f3, FloatBytes({-2}));
    Append(f3, {7, 0, 0});
    Append(f3, FloatBytes({1}));
    Append(f3, {0, 0});
    Append(f3, mask);
    action.events = {{0, 10, f0}, {0, 10, f1}, {0, 0, f3}};
    anim.tracks.push_back(action);
    seeds.push_back(trlb::Bytes(anim));
  }
  AppendCameraSeeds(seeds);
  return seeds;
}

// Static vertex buffers of each version, an index buffer, index-buffer sets
// of both kinds and every version.
Seeds VBIBSeeds() {
  Seeds seeds;
  auto chosen = [](uint8_t reader, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), reader);
    return bytes;
  };
  for (const int32_t version : {-1, 0, 1, 2}) {
    rec::StaticVBRecord vb;
    vb.version = version;
    vb.data = {1, 2, 3, 4, 5, 6, 7, 8};
    seeds.push_back(chosen(0, rec::WriteStaticVB(vb)));
  }
  const rec::IndexBufferRecord ib{1, 2, 0, 4, {0, 1, 2, 2, 1, 3}};
  std::vector<uint8_t> ibBytes;
  rec::AppendIndexBuffer(ibBytes, ib);
  seeds.push_back(chosen(1, ibBytes));
  for (uint32_t version = 0; version <= 5; ++version) {
    rec::IndexBufferSetRecord set;
    set.version = version;
    set.elements = {{3, 0, 0, 1, {1, 2}}, {3, 3, 0, 2, {}}};
    set.buffers = {ib};
    seeds.push_back(chosen(2, rec::WriteIndexBufferSet(set)));
    set.kind = 1;
    set.vertexCount = 4;
    set.sortedIndices = {0, 1, 2, 2, 1, 3};
    seeds.push_back(chosen(2, rec::WriteIndexBufferSet(set)));
  }
  return seeds;
}

// Visual entries of a mesh (form byte: variant - 1): the quad in each form
// and at versions 27, 31 and 32, the quad with a stored octree, with
// placeholder modifier records, and with a stored index-buffer set; level-of-detail resources (form
// byte 0x40) of versions 0 and 1; a group-selection block (form byte 0x60); sharp-shadow records (form
// byte 0x80) of versions 0 to 5.
Seeds MeshSeeds() {
  Seeds seeds;
  auto entry = [](const rec::MeshRecord& mesh) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(mesh.variant - 1)};
    rec::AppendU32(bytes, 1);         // kind: mesh
    bytes.insert(bytes.end(), 2, 0);  // load flags
    bytes.insert(bytes.end(), mesh.variant < 2 ? 40 : 36, 0);  // box (and box word)
    const std::vector<uint8_t> chunk = rec::WriteMesh(mesh);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return bytes;
  };
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  for (const uint32_t variant : {2u, 3u}) {
    quad.variant = variant;
    seeds.push_back(entry(quad));
  }
  quad.variant = 1;
  for (const uint32_t version : {27u, 31u, 32u}) {
    quad.version = version;
    seeds.push_back(entry(quad));
  }
  quad.version = 37;
  // An octree of a root with two leaf sons, one naming triangle 1.
  quad.octreeNodes = 3;
  for (int i = 0; i < 6; ++i) rec::AppendU32(quad.octree, 0);
  const uint8_t nodes[] = {0, 0, 0, 255, 255, 255, 5, 0,   // root: two sons from 1
                           0, 0, 0, 255, 255, 255, 4, 0,   // leaf of one entry:
                           0, 0, 1, 0, 1, 0,               // element 0, 1 triangle, triangle 1
                           0, 0, 0, 255, 255, 255, 0, 0};  // empty leaf
  quad.octree.insert(quad.octree.end(), nodes, nodes + sizeof(nodes));
  seeds.push_back(entry(quad));
  // Geometry-modifier records: the placeholders, a morph with a
  // combination and a skin of two stitched levels.
  rec::MeshRecord rigged = rec::MeshRecord::Quad();
  for (const uint32_t id : {1u, 7u, 11u}) rec::AppendModifier(rigged, rec::WritePlaceholderModifier(id));
  rec::MorphRecord morph;
  morph.pointCount = 4;
  morph.targets.resize(2);
  morph.targets[0].indices = {1, 3};
  morph.targets[0].offsets = {{0, 1, 0}, {0, 0, 1}};
  morph.targets[1].kind = 1;
  morph.targets[1].factors[0] = 0.5f;
  rec::AppendModifier(rigged, rec::WriteMorphModifier(morph));
  rec::SkinRecord skin;
  skin.lists = {{0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{1.0f, 0}, {0.5f, 1}}},
                {1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{0.5f, 1}, {1.0f, 2}, {1.0f, 3}}}};
  skin.levelCount = 2;
  skin.levels = {{0.25f, 0.0f, 0.0f, 0x10002, 10.0f}, {0.25f, 0.1f, 0.1f, 0x710002, 20.0f}};
  rec::AppendModifier(rigged, rec::WriteSkinModifier(skin));
  seeds.push_back(entry(rigged));
  // The other kinds: a sinus with a curve key, a spring, a lattice, fur,
  // and the kinds stored without a body.
  rec::MeshRecord deformed = rec::MeshRecord::Quad();
  rec::SinusRecord sinus;
  sinus.flags = 0x170000;
  sinus.curves[1][3] = 0x2200;
  rec::AppendModifier(deformed, rec::WriteSinusModifier(sinus));
  rec::SpringRecord spring;
  spring.weights = {0, 1, 1, 0.5f};
  spring.springs = {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}};
  rec::AppendModifier(deformed, rec::WriteSpringModifier(spring));
  rec::LatticeRecord lattice;
  lattice.size[2] = 2;
  for (int i = 0; i < 18; ++i) lattice.points.push_back({i * 0.25f, 1.0f, 0.5f});
  rec::AppendModifier(deformed, rec::WriteLatticeModifier(lattice));
  rec::FurRecord fur;
  fur.nearDistance = 10;
  fur.farDistance = 20;
  rec::AppendModifier(deformed, rec::WriteFurModifier(fur));
  for (const uint32_t id : {4u, 8u, 9u}) rec::AppendModifier(deformed, rec::WriteBodilessModifier(id));
  seeds.push_back(entry(deformed));
  quad.octreeNodes = 0;
  quad.octree.clear();
  // Placeholder modifier records: kind 1 (nothing stored), kind 11 (25 bytes).
  rec::AppendU32(quad.modifierRecords, 1);
  rec::AppendU32(quad.modifierRecords, 11);
  quad.modifierRecords.insert(quad.modifierRecords.end(), 25, 0);
  seeds.push_back(entry(quad));
  quad.modifierRecords.clear();
  seeds.push_back(entry(quad));
  rec::IndexBufferSetRecord set;
  set.elements = {{6, 0, 0, -1, {}}};
  set.buffers = {rec::IndexBufferRecord{1, 2, 0, 4, {0, 1, 2, 0, 2, 3}}};
  quad.indexBufferSet = set;
  seeds.push_back(entry(quad));
  // Level-of-detail resources (form byte 0x40): empty, and three levels.
  rec::LodRecord lod;
  for (const uint8_t version : {0, 1}) {
    lod.version = version;
    lod.distances[1] = 10.0f;
    lod.distances[2] = 20.0f;
    lod.keys[0] = 0x600;
    lod.keys[1] = 0x601;
    lod.keys[2] = 0x602;
    std::vector<uint8_t> bytes = {0x40};
    const std::vector<uint8_t> record = rec::WriteLod(lod);
    bytes.insert(bytes.end(), record.begin(), record.end());
    seeds.push_back(bytes);
  }
  // A group-selection block (form byte 0x60: the entry form): one
  // selection of two members.
  {
    std::vector<uint8_t> bytes = {0x60};
    rec::AppendU32(bytes, 1);
    rec::AppendU32(bytes, 0);
    rec::AppendU32(bytes, 2);
    bytes.insert(bytes.end(), 64, 'g');
    rec::AppendU32(bytes, 0);
    rec::AppendU32(bytes, 1);
    seeds.push_back(bytes);
  }
  for (uint32_t version = 0; version <= 5; ++version) {
    rec::SharpShadowRecord shadow;
    shadow.version = version;
    std::vector<uint8_t> bytes = {0x80};
    const std::vector<uint8_t> record = rec::WriteSharpShadow(shadow);
    bytes.insert(bytes.end(), record.begin(), record.end());
    seeds.push_back(bytes);
  }
  // A symmetry record (form byte 0xA0): on, the plane at height 2.5.
  {
    std::vector<uint8_t> bytes = {0xA0};
    const std::vector<uint8_t> record = rec::WriteSymmetry({1, 2.5f});
    bytes.insert(bytes.end(), record.begin(), record.end());
    seeds.push_back(bytes);
  }
  return seeds;
}

Seeds TextureSeeds() {
  Seeds seeds;
  auto chosen = [](uint8_t reader, uint8_t extra, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), {reader, extra});
    return bytes;
  };
  rec::TextureRecord plain;
  plain.width = 4;
  plain.height = 4;
  plain.dataKey = 2;
  seeds.push_back(chosen(0, 0, rec::WriteTexture(plain)));
  rec::TextureRecord cube = plain;
  cube.flags |= 0x200000;
  cube.format = 9;
  seeds.push_back(chosen(0, 0, rec::WriteTexture(cube)));
  rec::TextureRecord perlin;
  perlin.flags = 0x8;
  perlin.proceduralKind = 3;
  perlin.proceduralParams = rec::WritePerlinParams({});
  seeds.push_back(chosen(0, 0, rec::WriteTexture(perlin)));
  rec::TextureRecord photo = perlin;
  photo.proceduralKind = 5;
  photo.proceduralParams = rec::WritePhotoParams();
  seeds.push_back(chosen(0, 0, rec::WriteTexture(photo)));
  rec::TexDataRecord texdata;
  texdata.levelCount = 3;
  for (const uint16_t side : {4, 2, 1})
    texdata.levels.push_back({side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side * 4, 0x5A)});
  seeds.push_back(chosen(1, 1, rec::WriteTexData(texdata)));
  seeds.push_back(chosen(2, 1, rec::WriteTexDataStream({{0x100, rec::WriteTexData(texdata)}, {0x999, rec::WriteTexData(texdata)},
                                                       {0x103, rec::WriteTexData(texdata)}})));
  rec::FontRecord font;
  font.glyphCount = 2;
  font.charMap = {{65, 1}};
  font.glyphs = {{1, {0, 0.5f, 0, 0.5f, 1, 1, 1, 1}}};
  seeds.push_back(chosen(3, 0, rec::WriteFont(font)));
  return seeds;
}

// Visual-modifier records of several versions, the newer with a basic
// shadow (even first byte), and a material with a BasicTex template (odd
// first byte).
Seeds VisualModifierSeeds() {
  Seeds seeds;
  for (uint16_t version = 18; version <= 31; ++version) {
    wtool::VisValues v;
    v.hasLightmap = version % 2 == 0;
    v.sharpShadowVersion = version % 6;
    v.version = version;
    v.colourId = version >= 23 ? 4u : 0xFFFFFFFFu;
    v.colours = {0xFF00FF00u, 0xFFFF0000u};
    v.hasPlane = version == 31;
    v.shadow = version >= 27;  // with a basic shadow's chunk
    v.shadowValues.flags = 0x0204100C;
    rec::Writer w;
    wtool::WriteVis(w, v);
    std::vector<uint8_t> bytes = {0};
    const std::vector<uint8_t> record = w.take();
    bytes.insert(bytes.end(), record.begin(), record.end());
    seeds.push_back(bytes);
  }
  rec::MaterialRecord m;
  m.subs.push_back({0, 0x80, 1.0f, 4, {{"K3D_material_BasicTex", 1, 0, 0x80FF00FFu}}});
  m.subs.push_back({0, 0x8000, 1.0f, 0, {}});
  rec::Writer w;
  rec::WriteMaterial(w, m);
  std::vector<uint8_t> bytes = {1};
  const std::vector<uint8_t> record = w.take();
  bytes.insert(bytes.end(), record.begin(), record.end());
  seeds.push_back(bytes);
  // Occluder records (first byte 2): a version-1 box and a version-2 square.
  for (const uint16_t version : {1, 2}) {
    wtool::OccValues o;
    o.version = version;
    o.boxMin = {-1, -1, -1};
    o.boxMax = {1, 1, 1};
    o.corners = {{0, -2, 0}, {0, 2, 0}, {0, 2, 3}, {0, -2, 3}};
    rec::Writer ow;
    wtool::WriteOcc(ow, o);
    std::vector<uint8_t> occ = {2};
    const std::vector<uint8_t> body = ow.take();
    occ.insert(occ.end(), body.begin(), body.end());
    seeds.push_back(occ);
  }
  return seeds;
}

// A seed of a target whose first byte picks the kind: the selector, then
// the writer's bytes.
void AddSelectedSeed(Seeds& seeds, uint8_t selector, rec::Writer& w) {
  std::vector<uint8_t> bytes = {selector};
  const std::vector<uint8_t> body = w.take();
  bytes.insert(bytes.end(), body.begin(), body.end());
  seeds.push_back(bytes);
}

// Scene camera and view records (scene_views_fuzz): a ".cam" record
// (selector 0), an orient-to order of each version, a rumble of each and a
// shake (selectors 1 to 3), ".sp" records of versions 0 to 2 (4), ".veg"
// records of versions 14 and 15 (5), ".wtr" records of versions 9 and 10
// (6), ".vp" records of every version row (7) and ".bvo" records of versions
// 0 to 4 (8).
Seeds SceneViewSeeds() {
  Seeds seeds;
  const auto add = [&](uint8_t selector, rec::Writer& w) { AddSelectedSeed(seeds, selector, w); };
  rec::Writer cam;
  wtool::WriteCam(cam, wtool::CamValues{});
  add(0, cam);
  for (const uint32_t version : {1u, 2u, 3u}) {
    animtool::OrientOrderValues o;
    o.version = version;
    o.frame = version == 2 ? 0 : 1;
    o.offset = {1, 2, 3};
    rec::Writer w;
    animtool::WriteOrientOrder(w, o);
    add(1, w);
  }
  for (const uint32_t version : {1u, 2u}) {
    animtool::RumbleOrderValues r;
    r.version = version;
    rec::Writer w;
    animtool::WriteRumbleOrder(w, r);
    add(2, w);
  }
  rec::Writer shake;
  animtool::WriteShakeOrder(shake, animtool::ShakeOrderValues{});
  add(3, shake);
  for (const uint32_t version : {0u, 1u, 2u}) {
    wtool::SpValues sp;
    sp.headerVersion = version == 0 ? 0 : static_cast<uint16_t>(version);
    sp.version = version;
    sp.objects = {0, 1};
    sp.lists = {{"Doors", {{1, {1, 2, 3}}, {0, {4, 5, 6}}}}, {"Empty", {}}};
    rec::Writer w;
    wtool::WriteSp(w, sp);
    add(4, w);
  }
  for (const uint16_t version : {uint16_t{14}, uint16_t{15}}) {
    rec::Writer w;
    w.U32(0xF).U16(version).U16(33);
    if (version >= 15) {
      rec::VegetationRecord r;
      r.units.resize(2);
      r.generators.resize(1);
      w.Bytes(rec::VegetationWriter::Write(r, version));
    }
    add(5, w);
  }
  for (const uint16_t version : {uint16_t{9}, uint16_t{10}}) {
    wtool::WtrValues wtr;
    wtr.version = version;
    rec::Writer w;
    wtool::WriteWtr(w, wtr);
    add(6, w);
  }
  for (uint32_t version = 0; version <= 9; ++version) {
    wtool::VpValues vp;
    vp.headerVersion = version == 0 || version == 9 ? 0 : static_cast<uint16_t>(version);
    vp.version = version;
    vp.kind = version % 6;
    vp.listMode = 3;
    vp.objects = {0, 0};
    rec::Writer w;
    wtool::WriteVp(w, vp);
    add(7, w);
  }
  for (uint16_t version = 0; version <= 4; ++version) {
    wtool::BvoValues bvo;
    bvo.version = version;
    bvo.generatorKeys = {0x0B000001};
    bvo.syncObject = 0x02000077;
    bvo.videos = {0x0B000001, 0, 0x0B000002};
    rec::Writer w;
    wtool::WriteBvo(w, bvo);
    add(8, w);
  }
  return seeds;
}

// Scene-item records (scene_records_fuzz): graphic volumes of kinds 0, 1
// and 7 (selector 0), a global gizmo (1), gizmo records of every version
// with inline and shared models (2), a gizmo model (3), visual farms of
// versions 1 to 4 (4) and prefab parameters of versions 0 and 1 (5).
Seeds SceneRecordSeeds() {
  Seeds seeds;
  const auto add = [&](uint8_t selector, rec::Writer& w) { AddSelectedSeed(seeds, selector, w); };
  for (const uint32_t kind : {0u, 1u, 7u}) {
    wtool::GbvValues g;
    g.kind = kind;
    rec::Writer w;
    wtool::WriteGbv(w, g);
    add(0, w);
  }
  rec::Writer gg;
  wtool::WriteGg(gg, 3);
  add(1, gg);
  const std::vector<wtool::LgEntry> entries = {{0, 0x0C000001}, {300, 0x0C000002}};
  for (const uint32_t version : {0u, 1u, 2u, 3u, 4u, 5u}) {
    wtool::LgValues l;
    l.version = version;
    l.marked = version != 0;
    l.entries = entries;
    rec::Writer w;
    wtool::WriteLg(w, l);
    add(2, w);
  }
  wtool::LgValues shared;
  shared.headerVersion = 4;
  shared.modelKey = 0x0C000003;
  rec::Writer sw;
  wtool::WriteLg(sw, shared);
  add(2, sw);
  rec::Writer model;
  wtool::WriteLgModel(model, entries);
  add(3, model);
  for (const uint16_t version : {1, 2, 3, 4}) {
    wtool::VifValues v;
    v.version = version;
    v.visuals.resize(2);
    v.visuals[0].positions = {{0, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    v.visuals[1].positions = {{0, 3, 0}};
    rec::Writer w;
    wtool::WriteVif(w, v);
    add(4, w);
  }
  for (const uint16_t version : {0, 1}) {
    wtool::PnpValues p;
    p.version = version;
    p.tint = 0x80FF0000u;
    rec::Writer w;
    wtool::WritePnp(w, p);
    add(5, w);
  }
  return seeds;
}

// Stored materials (selector 0: inline and keyed) and sub-material entries
// (selector 1: versions 4 and 1), the material list (selector 2) and UV
// blocks (selector 3).
Seeds MaterialSeeds() {
  Seeds seeds;
  auto add = [&seeds](uint8_t selector, std::vector<uint8_t> record) {
    record.insert(record.begin(), selector);
    seeds.push_back(std::move(record));
  };
  rec::MaterialRecord inlineForm;
  inlineForm.subs.push_back({0, 0x80, 1.0f, 4, {{"K3D_material_BasicTex", 0, 0, 0xFFFFFFFFu}, {"K3D_material_BasicTex", 1, 0, 0x80FF00FFu}}});
  inlineForm.subs.push_back({0, 0x8000, 1.0f, 0, {}});
  rec::Writer w3;
  rec::WriteMaterial(w3, inlineForm);
  add(0, w3.take());
  rec::MaterialRecord keyed;
  keyed.version = 4;
  keyed.keys = {0x0D000010, 0, 0x0D000011};
  rec::Writer w4;
  rec::WriteMaterial(w4, keyed);
  add(0, w4.take());
  for (const uint32_t version : {4u, 1u}) {
    rec::MaterialAtomicRecord a;
    a.version = version;
    a.flags = 0x8000;
    a.templates.resize(2);
    a.templateFlags = {0, 1};
    a.templates[1].mode = 1;
    rec::Writer w;
    rec::WriteMaterialAtomic(w, a);
    add(1, w.take());
  }
  rec::MaterialListRecord list;
  list.first = {{"stone", 3}, {"wood", 5}};
  list.second = {{"other", 9}};
  rec::Writer wl;
  rec::WriteMaterialList(wl, list);
  add(2, wl.take());
  // Kind data (selector 4, then the kind: 0 multi-texture, 1 single
  // texture, 2 chrome, 3 glow, 4 and 5 cartoon, 6 subsurface, 7 paint, 8
  // brush, 9 refraction, 10 water, 11 sprite).
  rec::MultiTexRecord body;
  body.version = 9;
  body.layers.resize(2);
  body.layers[0].flags = 0x2000 | 0x9 | 0x2 | 0x400;
  body.layers[0].baseKey = 0x0D000020;
  body.layers[0].secondKey = 0x0D000021;
  body.layers[1].blend = 8;
  body.layers[1].uv.sourceMode = 2;
  body.layers[1].uv.modifiers = {{"K3D_UVModifier_Rotation", 3, 1, 2, {90.0f, 0.5f, 0.5f}, 1}};
  auto kind = [&add](uint8_t which, std::vector<uint8_t> data) {
    data.insert(data.begin(), which);
    add(4, std::move(data));
  };
  rec::Writer mt;
  rec::WriteMultiTex(mt, body);
  kind(0, mt.take());
  rec::MultiTexRecord one = body;
  one.version = 6;
  one.layers.resize(1);
  for (const uint8_t k : {1, 2, 4, 5}) {
    rec::Writer simple;
    rec::WriteSimpleKind(simple, 3, k == 2 || k == 5 ? body : one);
    kind(k, simple.take());
  }
  for (const uint32_t version : {0u, 2u, 4u}) {
    rec::GlowRecord glow;
    glow.version = version;
    glow.body = one;
    glow.oldValues.assign(version == 0 ? 2 : 1, 0.5f);
    rec::Writer wg;
    rec::WriteGlow(wg, glow);
    kind(3, wg.take());
  }
  for (const uint32_t version : {3u, 5u, 7u}) {
    rec::SubsurfaceRecord sub;
    sub.version = version;
    sub.body = body;
    rec::Writer ws;
    rec::WriteSubsurface(ws, sub);
    kind(6, ws.take());
  }
  // Paint (kind 7) and brush (kind 8, versions 1 and 2).
  rec::Writer wp;
  rec::WritePaint(wp, rec::PaintRecord{});
  kind(7, wp.take());
  for (const uint32_t version : {1u, 2u}) {
    rec::BrushRecord brush;
    brush.version = version;
    brush.body = body;
    rec::Writer wb;
    rec::WriteBrush(wb, brush);
    kind(8, wb.take());
  }
  // Refraction (9) versions 2 to 5, water (10) versions 3 to 5 and sprites
  // (11) versions 6 to 9, with texture keys and an animated UV block.
  rec::UVBlockRecord moving;
  moving.modifiers = {{"K3D_UVModifier_Translation", 1, 1, 1, {0.5f, 0.25f}, 1}};
  for (const uint32_t version : {2u, 3u, 4u, 5u}) {
    rec::RefractionRecord r;
    r.version = version;
    r.textureKey = 0x0D000030;
    r.uv = moving;
    r.alphaMode = 1;
    r.alphaRef = 128.0f;
    rec::Writer wr;
    rec::WriteRefraction(wr, r);
    kind(9, wr.take());
  }
  for (const uint32_t version : {3u, 4u, 5u}) {
    rec::WaterRecord r;
    r.version = version;
    r.textureAKey = 0x0D000031;
    r.textureBKey = 0x0D000032;
    r.uvA = moving;
    r.layer.flags = 0x9 | 0x2 | 0x400;
    r.layer.baseKey = 0x0D000033;
    r.layer.secondKey = 0x0D000034;
    rec::Writer ww;
    rec::WriteWater(ww, r);
    kind(10, ww.take());
  }
  for (const uint32_t version : {6u, 7u, 9u}) {
    rec::SpriteRecord r;
    r.version = version;
    r.textureKey = 0x0D000035;
    r.secondKey = 0x0D000036;
    r.secondEnabled = 1;
    r.uv = moving;
    rec::Writer wsp;
    rec::WriteSprite(wsp, r);
    kind(11, wsp.take());
  }
  // UV blocks (selector 3): every modifier kind in a version-9 block, and a
  // version-6 block generating its coordinates.
  rec::UVBlockRecord uv;
  uv.sourceMode = 1;
  uv.subMode = 0x31;
  uv.modifiers = {{"K3D_UVModifier_Translation", 1, 1, 1, {0.5f, 0.25f}, 1},
                  {"K3D_UVModifier_Rotation", 3, 1, 2, {90.0f, 0.5f, 0.5f}, 1},
                  {"K3D_UVModifier_Scale", 2, 1, 1, {2.0f, 2.0f}},
                  {"K3D_UVModifier_TileAnimation", 4, 1, 1, {0.5f}},
                  {"K3D_UVModifier_TileAnimationFixedDT", 8, 1, 1, {}},
                  {"K3D_UVModifier_Sinus", 5, 1, 1, {1, 1, 1, 1}},
                  {"K3D_UVModifier_SinusRotation", 6, 1, 1, {1, 1, 0.5f, 0.5f}},
                  {"K3D_UVModifier_SinusScale", 7, 1, 1, {1, 1, 1, 1, 0, 0}}};
  rec::Writer wu;
  rec::WriteUVBlock(wu, uv);
  add(3, wu.take());
  uv.version = 6;
  uv.modifiers.resize(1);
  rec::Writer wu6;
  rec::WriteUVBlock(wu6, uv);
  add(3, wu6.take());
  return seeds;
}

// Stored mesh lists: two instances, and an active count above the capacity.
Seeds MeshListSeeds() {
  Seeds seeds;
  rec::MeshListRecord r;
  r.capacity = 4;
  r.activeCount = 2;
  r.instances.resize(2);
  r.instances[1].rows[0][3] = 5.0f;
  r.instances[1].colour = 0x80FF0000u;
  seeds.push_back(rec::MeshListWriter::Write(r));
  r.capacity = 1;
  seeds.push_back(rec::MeshListWriter::Write(r));
  return seeds;
}

// The first byte picks the record version (10 + byte % 8).
Seeds VegetationSeeds() {
  Seeds seeds;
  rec::VegetationRecord r;
  r.units.resize(2);
  r.units[0].flags = 0x20 | 0x40 | 0x400 | 0x70000;
  r.units[1].version = 0;
  r.generators.resize(2);
  r.generators[1].version = 0;
  r.generators[1].mode = 2;
  for (const uint32_t V : {16u, 13u, 11u}) {
    std::vector<uint8_t> seed{static_cast<uint8_t>(V - 10)};
    const std::vector<uint8_t> chunk = rec::VegetationWriter::Write(r, V);
    seed.insert(seed.end(), chunk.begin(), chunk.end());
    seeds.push_back(seed);
  }
  return seeds;
}

// The stored-effect readers of effect_fuzz (first byte 1 body, 2 instance
// chunk, 3 shadow chunk): a body of each version, an instance by key with a
// saved block and items, one by name, shadow chunks of versions 3, 5 and 11.
Seeds EffectSeeds() {
  Seeds seeds;
  auto add = [&](uint8_t which, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), which);
    seeds.push_back(std::move(bytes));
  };
  const std::vector<uint8_t> list = {0, 0, 1, 0, 1, 0, 'T', 0, 0, 0, 0, 0};
  for (uint16_t version = 1; version <= 4; ++version) {
    effects::EffectResource r;
    r.version = version;
    r.sourceKey = 0x100;
    r.compiledKey = 0x101;
    r.shaderList = list;
    r.inputs[2] = 1;
    r.texCoordMask = 3;
    add(1, effects::EffectResourceWriter::Write(r));
  }
  effects::EffectInstance i;
  i.effectKey = 0x500;
  i.technique = 1;
  i.saved = {0, 0, 128, 63, 0, 0, 0, 0, 1, 2, 0, 0};
  i.items[0].push_back({1, 2, {3, 4}, {5}});
  i.items[1].push_back({6, 7, {}, {8, 9}});
  i.hasValue = true;
  add(2, effects::EffectInstanceWriter::Write(i));
  effects::EffectInstance named;
  named.name = "core/Post.fxm";
  add(2, effects::EffectInstanceWriter::Write(named));
  for (uint32_t version : {3u, 5u, 11u}) {
    effects::ShadowChunk c;
    c.version = version;
    c.textureKey = 0x77;
    c.version3Word = 1;
    add(3, effects::ShadowChunkWriter::Write(c));
  }
  return seeds;
}

// The particle data (first byte odd: a particle model, 2: a ".gzn" record,
// 0: a ".par" record): models of versions 0, 3, 9 and 16 with phases and every spawn
// kind, and records of every layout (legacy with and without the phase
// header's magic, single emitter, emitter tables with absent entries).
Seeds ParticleSeeds() {
  Seeds seeds;
  const auto add = [&seeds](uint8_t kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes = {kind};
    bytes.insert(bytes.end(), body.begin(), body.end());
    seeds.push_back(std::move(bytes));
  };
  const uint8_t codes[4] = {0, 1, 5, 9};
  const uint32_t versions[4] = {0, 3, 9, 16};
  for (int i = 0; i < 4; ++i) {
    effects::Model m;
    m.version = versions[i];
    m.spawnShapeCode = codes[i];
    m.phases.resize(2);
    m.curveKeys[3] = entryfuzz::kEntryKey;
    rec::Writer w;
    effects::WriteModel(w, m);
    add(1, w.take());
  }
  for (const uint16_t version : {41, 42, 45, 49, 50, 51, 56}) {
    effects::Par par;
    par.version = version;
    par.legacy.phases.resize(2);
    par.legacyHeaders = {{true, 1}, {false, 0}};
    effects::Emitter e;
    e.version = version == 51 ? 0 : 3;
    par.emitters = {{e}, {}, {e}};
    rec::Writer w;
    effects::WritePar(w, par);
    add(0, w.take());
  }
  // Global-zone records of every version and zone type.
  for (uint16_t version = 1; version <= 6; ++version) {
    wtool::GzValues v;
    v.version = version;
    v.zoneType = version % 4;
    v.group = version == 6 ? 40 : version;
    v.forceFlags = 1;
    v.points = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}}};
    rec::Writer w;
    wtool::WriteGz(w, v);
    add(2, w.take());
  }
  return seeds;
}

// ".gri" grid records: one tile, a grid of 3 x 2 tiles with static cells,
// level-link marks and a window of 2 x 1, and a record without grid flags.
Seeds GridSeeds() {
  Seeds seeds;
  navtool::Grid one;
  one.Clear();
  one.At(3, 4) = 0x84;
  seeds.push_back(navtool::GriBytes(one));
  navtool::Grid wide;
  wide.gridWidth = 3;
  wide.gridHeight = 2;
  wide.windowWidth = 2;
  wide.tileWidth = 8;
  wide.tileHeight = 6;
  wide.Clear();
  for (uint32_t i = 0; i < wide.RowCells(); i += 3) wide.At(i, i % wide.Rows()) = static_cast<uint8_t>(0x81 + i % 7);
  wide.At(2, 2) = 0x82;
  seeds.push_back(navtool::GriBytes(wide));
  wide.version = 0;
  seeds.push_back(navtool::GriBytes(wide));
  return seeds;
}

// The UI descriptors (first byte odd) of versions 1 to 4, with textures,
// alpha textures, fonts and a dependent descriptor naming keys the input does
// not hold, and UI modifier records (first byte even) naming the entry.
Seeds UiDescriptorSeeds() {
  Seeds seeds;
  for (uint16_t version = 1; version <= 4; ++version) {
    uidesc::DescriptorValues d;
    d.version = version;
    d.name = "menu.vlb";
    d.platforms = {{0, 0}, {1, 1}};
    d.languages = {{0, 1}, {1, 0}};
    d.table = {0x10, 0x11, 0x12, 0x13};
    d.textures = {{0x20, "atlas.tga"}, {0x21, "icons.tga"}};
    d.alphaTextures = {{0x22, "atlas_a.tga"}};
    d.fonts = {{0x30, "big.vft"}};
    d.packages = {{0x40, "common"}};
    seeds.push_back(Chosen(1, uidesc::WriteDescriptor(d)));
  }
  uidesc::VlmValues v;
  v.keys = {entryfuzz::kEntryKey, 0x40};
  seeds.push_back(Chosen(0, uidesc::WriteVlmRecord(v)));
  return seeds;
}

// Text entries: a modifier record with its group and descriptor keys, groups
// of versions 1 and 5 with a language table, lists of versions 1, 3 and 4,
// and descriptors of versions 3, 6 and 8 with their triggers.
Seeds TextResourcesSeeds() {
  using namespace txttool;
  Seeds seeds;
  TxtRecordValues record;
  record.groups = {0x0C00A001, 0};
  record.descriptors = {0x0C00C001};
  std::vector<uint32_t> refWords;
  for (const bfw::Ref& r : TxtRecordWriter::Refs(record)) refWords.insert(refWords.end(), {r.key, r.second, r.kind});
  seeds.push_back(Chosen(0, entryfuzz::WithRefs(refWords, TxtRecordWriter::Bytes(record))));
  for (uint32_t version : {1u, 5u}) {
    TextGroupValues group;
    group.version = version;
    group.records.resize(2);
    group.records[0].id = 1;
    group.records[0].strings = {"a", "bc"};
    group.records[1].id = 2;
    seeds.push_back(Chosen(1, entryfuzz::WithRefs({0x0C00B001, 0, 0, 0x0C00B002, kLangUnused, 1},
                                                  TextGroupWriter::Bytes(group))));
  }
  for (uint32_t version : {1u, 3u, 4u}) {
    TextListValues list;
    list.version = version;
    TextLineValues line;
    line.id = 1;
    line.offset = TextListWriter::AddText(list, u"hello");
    list.lines = {line};
    line.id = 2;
    line.offset = kNone;
    list.lines.push_back(line);
    seeds.push_back(Chosen(2, entryfuzz::WithRefs({}, TextListWriter::Bytes(list))));
  }
  for (uint32_t version : {3u, 6u, 8u}) {
    DialogueValues dialogue;
    dialogue.version = version;
    DialogItemValues item;
    item.id = 1;
    item.flags = 0x2000;
    item.enable = {2};
    item.links = {3, 4};
    item.variants = {5};
    item.referencedId = 6;
    item.action.procName = "act";
    dialogue.items = {item, item};
    dialogue.groups = {0x0C00A001};
    seeds.push_back(Chosen(3, entryfuzz::WithRefs({}, DialogueWriter::Bytes(dialogue))));
  }
  return seeds;
}

// Movie data: a complete "LEK" movie of version 8, one still arriving, one
// of version 7 and an "FWS" movie (field by field: signature, version,
// little-endian total length, a body of zeros).
Seeds ToveMovieSeeds() {
  Seeds seeds;
  const auto movie = [](const char* signature, uint8_t version, uint32_t size, uint32_t length) {
    std::vector<uint8_t> bytes(size, 0);
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<uint8_t>(signature[i]);
    bytes[3] = version;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(length >> (8 * i));
    return bytes;
  };
  seeds.push_back(movie("LEK", 8, 64, 64));
  seeds.push_back(movie("LEK", 8, 32, 4096));
  seeds.push_back(movie("LEK", 7, 64, 64));
  seeds.push_back(movie("FWS", 8, 40, 40));
  return seeds;
}

// Trail records: every mode at versions 2, 6, 9 and 12, with a profile of
// three points and two segments and two ribbons.
Seeds TrailSeeds() {
  Seeds seeds;
  for (const uint16_t version : {2, 6, 9, 12})
    for (uint32_t mode = 1; mode <= 4; ++mode) {
      effects::Trail t;
      t.version = version;
      t.mode = mode;
      t.rectCapacity = t.skidCapacity = 8;
      t.points.resize(3);
      for (uint32_t i = 0; i < 3; ++i) t.points[i].position = {static_cast<float>(i), 0, 0};
      t.segments = {{0, 1, 0.0f, 0.5f}, {1, 2, 0.5f, 1.0f}};
      t.slices = 6;
      t.ribbons.resize(2);
      t.ribbonFlags = mode == 4 && version == 12 ? 1 : 0;
      rec::Writer w;
      effects::WriteTrail(w, t);
      seeds.push_back(w.take());
    }
  return seeds;
}

// Font descriptors of two glyphs over two textures: at the writer's
// version, at version 1 and at version 3 with extra bytes.
Seeds ToveFfdSeeds() {
  ffdwriter::File file;
  file.fontTag = {1, 0, 0, 0};
  file.textures = {"glyphs", "more"};
  ffdwriter::Glyph a;
  a.code = 65;
  a.width = 10;
  a.height = 12;
  ffdwriter::Glyph b = a;
  b.code = 66;
  b.texture = 1;
  b.uA = 1;
  b.uB = 0;
  file.glyphs = {a, b};
  Seeds seeds{ffdwriter::Write(file)};
  file.version = 1;
  seeds.push_back(ffdwriter::Write(file));
  file.version = 3;
  file.extra = {9, 9, 9};
  seeds.push_back(ffdwriter::Write(file));
  return seeds;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds <target> <folder>\n");
    return 2;
  }
  const std::map<std::string, Seeds (*)()> makers = {
      {"image_fuzz", ImageSeeds},         {"render_params_fuzz", RenderParamsSeeds},
      {"recording_fuzz", RecordingSeeds}, {"save_slot_fuzz", SaveSlotSeeds},
      {"object_fuzz", ObjectSeeds},       {"script_resource_fuzz", ScriptResourceSeeds},
      {"sound_zones_fuzz", SoundZonesSeeds},   {"fxcache_fuzz", FxCacheSeeds},
      {"sound_records_fuzz", SoundRecordsSeeds},
      {"sound_kinds_fuzz", SoundKindsSeeds},
      {"snk_fuzz", SnkSeeds},
      {"zones_fuzz", ZonesSeeds},
      {"navigation_fuzz", NavigationSeeds},
      {"tracklist_fuzz", TrackListSeeds},
      {"eve_fuzz", EveSeeds},
      {"vbib_fuzz", VBIBSeeds},
      {"mesh_fuzz", MeshSeeds},
      {"meshlist_fuzz", MeshListSeeds},
      {"vegetation_fuzz", VegetationSeeds},
      {"texture_fuzz", TextureSeeds},
      {"visual_modifier_fuzz", VisualModifierSeeds},
      {"scene_views_fuzz", SceneViewSeeds},
      {"scene_records_fuzz", SceneRecordSeeds},
      {"material_fuzz", MaterialSeeds},
      {"effect_fuzz", EffectSeeds},
      {"particle_fuzz", ParticleSeeds},
      {"trail_fuzz", TrailSeeds},
      {"grid_fuzz", GridSeeds},
      {"ui_descriptor_fuzz", UiDescriptorSeeds},
      {"text_resources_fuzz", TextResourcesSeeds},
      {"tove_movie_fuzz", ToveMovieSeeds},
      {"tove_ffd_fuzz", ToveFfdSeeds},
  };
  const auto maker = makers.find(argv[1]);
  if (maker == makers.end()) return 0;
  const Seeds seeds = maker->second();
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[2]) + "/seed" + std::to_string(i);
    if (!rec::WriteBytes(path, seeds[i])) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
