// The sound link graph: its stored resource, the merge with a base graph,
// the transition lookup and the curve levels.
//
// Stored graph (little-endian): u32 version v; u32 node count N; N nodes
// {u32 sound kind, u32 main key (0: a silent segment); from v 5 u32
// secondary key (a scene mix); from v 1 u32 id (below, the node index); N u32
// transition indices}; u32 transition count M; M transitions {u32 id; u16
// sync mode; u16 marker step; u32 marker label; u32 fade-out curve key; from
// v 4 f32 fade-out length; f32 fade-out start; f32 spare; from v 5 f32
// return length and f32 release length; u32 fade-in curve key; from v 4 f32
// fade-in length; f32 fade-in start; u32 send curve key; from v 4 f32 send
// length; f32 send start; u32 sound kind; u32 sound key; f32 sound start};
// from v 3 u32 base graph key, and with a base: u32 base node count B, B x N
// u32 of table A (own node x base node, own-node major), B x N u32 of table
// B (base node x own node, base-node major). Below v 2 the second transition
// is discarded (its slot stays empty).

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/config/cfg_text.h"
#include "base/containers/too_sarray.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "sound/modifiers/snl_modifier.h"
#include "sound/slib_files.h"
#include "sound/slib_mix.h"
#include "sound/slib_prefetch.h"
#include "sound/slib_sound.h"

namespace {

constexpr u8 kGraphMode = LOA_kModeAlways;
// A table entry that names no transition.
constexpr u32 kSnlNoTransition = 0xFFFFFFFFu;
// Priority of the prefetch of every main sound.
constexpr u32 kSnlPrefetchPriority = 255;

struct SnlSoundRef {
  u32 kind = 0;
  u32 key = 0;
};

// What the entry names, queued once the whole entry is accepted.
struct SnlPendingRefs {
  std::vector<std::pair<SLib_file**, SnlSoundRef>> files;
  std::vector<std::pair<MTH_tt_Curve**, u32>> curves;
};

u64 u64_SnlTransitionBytes(u32 v) { return 52 + (v >= 4 ? 12 : 0) + (v >= 5 ? 8 : 0); }

void SnlRefuse(u32 key, const char* fault) {
  CFG_Report("[SND]ERR0042: Sound link graph with key $k%x is refused: %s\n", key, fault);
}

}  // namespace

SNL_tt_Graph::SNL_tt_Graph() = default;

SNL_tt_Graph::~SNL_tt_Graph() {
  if (pt_Ids) pt_Ids->Destroy();
}

void SNL_tt_Graph::BuildIdTable() {
  if (pt_Ids) pt_Ids->Destroy();
  pt_Ids = std::make_unique<TOOsarray>();
  if (!pt_Ids->b_Create(4, 10, 0)) {
    pt_Ids.reset();
    return;
  }
  for (u32 i = 0; i < u32_NodeCount; ++i) pt_Ids->p_Add(apt_Nodes[i]->u32_Id, &i);
}

i32 SNL_tt_Graph::i32_NodeOfId(u32 id) const {
  const void* payload = pt_Ids ? pt_Ids->p_Find(id, nullptr) : nullptr;
  if (payload == nullptr) return -1;
  u32 index = 0;
  std::memcpy(&index, payload, 4);
  return index < u32_NodeCount ? static_cast<i32>(index) : -1;
}

void* SNL_p_Callback_LoadGraph(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFFu));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  auto left = [&]() -> u64 { return cursor < end ? static_cast<u64>(end - cursor) : 0; };
  if (left() < 8) {
    SnlRefuse(ref->h_Key, "the head is cut short");
    return nullptr;
  }
  auto graph = std::make_unique<SNL_tt_Graph>();
  graph->u32_Key = ref->h_Key;
  SnlPendingRefs refs;
  const u32 v = LOA_u32_Read(&cursor, kGraphMode);
  const u32 n = LOA_u32_Read(&cursor, kGraphMode);
  const u64 nodeBytes = 8 + (v >= 5 ? 4 : 0) + (v >= 1 ? 4 : 0) + 4ull * n;
  if (static_cast<u64>(n) * nodeBytes > left()) {
    SnlRefuse(ref->h_Key, "its node count runs past the end");
    return nullptr;
  }
  graph->u32_NodeCount = n;
  graph->apt_Nodes.reserve(n);
  for (u32 i = 0; i < n; ++i) {
    auto node = std::make_unique<SNL_tt_Node>();
    SnlSoundRef main;
    main.kind = LOA_u32_Read(&cursor, kGraphMode);
    main.key = LOA_u32_Read(&cursor, kGraphMode);
    const u32 secondary = v >= 5 ? LOA_u32_Read(&cursor, kGraphMode) : 0;
    node->u32_Id = v >= 1 ? LOA_u32_Read(&cursor, kGraphMode) : i;
    node->au32_Row.resize(n);
    for (u32 j = 0; j < n; ++j) node->au32_Row[j] = LOA_u32_Read(&cursor, kGraphMode);
    if (main.key != 0) refs.files.push_back({&node->po_Main, main});
    if (secondary != 0) refs.files.push_back({&node->po_Secondary, SnlSoundRef{SLib_kFileSceneMix, secondary}});
    graph->apt_Nodes.push_back(std::move(node));
  }
  if (left() < 4) {
    SnlRefuse(ref->h_Key, "the transition count is cut short");
    return nullptr;
  }
  const u32 m = LOA_u32_Read(&cursor, kGraphMode);
  if (static_cast<u64>(m) * u64_SnlTransitionBytes(v) > left()) {
    SnlRefuse(ref->h_Key, "its transition count runs past the end");
    return nullptr;
  }
  graph->u32_TransitionCount = m;
  graph->apt_Transitions.resize(m);
  for (u32 i = 0; i < m; ++i) {
    auto t = std::make_unique<SNL_tt_Transition>();
    t->u32_Id = LOA_u32_Read(&cursor, kGraphMode);
    t->u16_SyncMode = LOA_u16_Read(&cursor, kGraphMode);
    t->u16_MarkerStep = LOA_u16_Read(&cursor, kGraphMode);
    t->u32_MarkerLabel = LOA_u32_Read(&cursor, kGraphMode);
    const u32 fadeOut = LOA_u32_Read(&cursor, kGraphMode);
    if (v >= 4) t->f32_FadeOutLength = LOA_f32_Read(&cursor, kGraphMode);
    t->f32_FadeOutStart = LOA_f32_Read(&cursor, kGraphMode);
    (void)LOA_f32_Read(&cursor, kGraphMode);  // spare
    if (v >= 5) {
      t->f32_ReturnLength = LOA_f32_Read(&cursor, kGraphMode);
      t->f32_ReleaseLength = LOA_f32_Read(&cursor, kGraphMode);
    }
    const u32 fadeIn = LOA_u32_Read(&cursor, kGraphMode);
    if (v >= 4) t->f32_FadeInLength = LOA_f32_Read(&cursor, kGraphMode);
    t->f32_FadeInStart = LOA_f32_Read(&cursor, kGraphMode);
    const u32 send = LOA_u32_Read(&cursor, kGraphMode);
    if (v >= 4) t->f32_SendLength = LOA_f32_Read(&cursor, kGraphMode);
    t->f32_SendStart = LOA_f32_Read(&cursor, kGraphMode);
    SnlSoundRef sound;
    sound.kind = LOA_u32_Read(&cursor, kGraphMode);
    sound.key = LOA_u32_Read(&cursor, kGraphMode);
    t->f32_SoundStart = LOA_f32_Read(&cursor, kGraphMode);
    if (v < 2 && i == 1) continue;  // discarded: the slot stays empty
    if (fadeOut != 0) refs.curves.push_back({&t->pt_FadeOut, fadeOut});
    if (fadeIn != 0) refs.curves.push_back({&t->pt_FadeIn, fadeIn});
    if (send != 0) refs.curves.push_back({&t->pt_Send, send});
    if (sound.key != 0) refs.files.push_back({&t->po_Sound, sound});
    graph->apt_Transitions[i] = std::move(t);
  }
  u32 baseKey = 0;
  if (v >= 3) {
    if (left() < 4) {
      SnlRefuse(ref->h_Key, "the base graph key is cut short");
      return nullptr;
    }
    baseKey = LOA_u32_Read(&cursor, kGraphMode);
    if (baseKey != 0) {
      if (left() < 4) {
        SnlRefuse(ref->h_Key, "the base node count is cut short");
        return nullptr;
      }
      const u32 b = LOA_u32_Read(&cursor, kGraphMode);
      if (static_cast<u64>(b) * n * 8 > left()) {
        SnlRefuse(ref->h_Key, "its base node count runs past the end");
        return nullptr;
      }
      graph->u32_BaseCount = b;
      graph->au32_TableA.resize(static_cast<size_t>(b) * n);
      graph->au32_TableB.resize(static_cast<size_t>(b) * n);
      for (u32& x : graph->au32_TableA) x = LOA_u32_Read(&cursor, kGraphMode);
      for (u32& x : graph->au32_TableB) x = LOA_u32_Read(&cursor, kGraphMode);
    }
  }
  if (LOA_b_ReadFailed()) {
    SnlRefuse(ref->h_Key, "the entry is cut short");
    return nullptr;
  }
  for (auto& [field, sound] : refs.files) LOA_MakeFileRef(sound.key, field, &SLib_p_Callback_LoadFile, sound.kind, 0);
  for (auto& [field, key] : refs.curves) LOA_MakeFileRef(key, field, &MTH_p_Callback_LoadCurve, 0, 0);
  if (baseKey != 0) LOA_MakeFileRef(baseKey, &graph->pt_Base, &SNL_p_Callback_LoadGraph, 0, 0);
  graph->BuildIdTable();
  return graph.release();
}

// ---- After loading: the base graph's nodes in front.

void SNL_tt_Graph::AfterLoading() {
  if (b_Merged) return;
  b_Merged = 1;
  // A base chain that returns to this graph (or never ends) is cut here.
  u32 depth = 0;
  for (const SNL_tt_Graph* g = pt_Base; g != nullptr; g = g->pt_Base) {
    if (g == this || ++depth > SNL_kMaxBaseDepth) {
      CFG_Report("[SND]ERR0042: Sound link graph with key $k%x: its base chain returns to it; the base is dropped\n",
                 u32_Key);
      SNL_tt_Graph* base = pt_Base;
      pt_Base = nullptr;
      SNL_DestroyGraph(base);
      u32_BaseCount = 0;
      au32_TableA.clear();
      au32_TableB.clear();
      break;
    }
  }
  if (pt_Base != nullptr && u32_BaseCount != 0) {
    pt_Base->AfterLoading();
    const u32 n = u32_NodeCount;
    const u32 stored = u32_BaseCount;
    const u32 b = pt_Base->u32_NodeCount;
    std::vector<std::unique_ptr<SNL_tt_Node>> nodes;
    nodes.reserve(static_cast<size_t>(b) + n);
    // A base node the stored tables did not know has no transition to
    // the own nodes' side (table A) and transition 0 from it (table B).
    auto tableA = [&](u32 own, u32 base) { return base < stored ? au32_TableA[own * stored + base] : kSnlNoTransition; };
    auto tableB = [&](u32 base, u32 own) { return base < stored ? au32_TableB[base * n + own] : 0u; };
    for (u32 j = 0; j < b; ++j) {
      const SNL_tt_Node* from = pt_Base->apt_Nodes[j].get();
      auto node = std::make_unique<SNL_tt_Node>();
      node->po_Main = from->po_Main;
      node->po_Secondary = from->po_Secondary;
      if (node->po_Main != nullptr) SLib_FileAddRef(node->po_Main);
      if (node->po_Secondary != nullptr) SLib_FileAddRef(node->po_Secondary);
      node->u32_Id = from->u32_Id;
      node->au32_Row.assign(from->au32_Row.begin(), from->au32_Row.end());
      node->au32_Row.resize(b, kSnlNoTransition);
      for (u32 i = 0; i < n; ++i) node->au32_Row.push_back(tableB(j, i));
      nodes.push_back(std::move(node));
    }
    for (u32 i = 0; i < n; ++i) {
      std::unique_ptr<SNL_tt_Node>& own = apt_Nodes[i];
      std::vector<u32> row;
      row.reserve(static_cast<size_t>(b) + n);
      for (u32 j = 0; j < b; ++j) row.push_back(tableA(i, j));
      row.insert(row.end(), own->au32_Row.begin(), own->au32_Row.end());
      own->au32_Row = std::move(row);
      nodes.push_back(std::move(own));
    }
    apt_Nodes = std::move(nodes);
    u32_NodeCount = b + n;
    au32_TableA.clear();
    au32_TableB.clear();
    u32_BaseCount = 0;
    BuildIdTable();
  }
  SLib_prefetch* prefetch = SLib_gpo_Main != nullptr ? SLib_gpo_Main->mpo_Prefetcher : nullptr;
  if (prefetch != nullptr)
    for (const auto& node : apt_Nodes)
      if (node->po_Main != nullptr) prefetch->Request(node->po_Main, kSnlPrefetchPriority, 0, 0);
}

// ---- Release.

void SNL_DestroyGraph(SNL_tt_Graph* graph) {
  if (graph == nullptr || LOA_b_DeleteAddress(graph) == 0) return;
  SNL_tt_Graph* base = graph->pt_Base;
  graph->pt_Base = nullptr;
  SNL_DestroyGraph(base);
  SLib* library = SLib_gpo_Main;
  auto release = [&](SLib_file* file) {
    if (file == nullptr) return;
    if (library != nullptr)
      library->ReleaseFile(file);
    else if (SLib_b_FileDropRef(file))
      file->Destroy();
  };
  for (const auto& node : graph->apt_Nodes) {
    release(node->po_Main);
    release(node->po_Secondary);
  }
  for (const auto& t : graph->apt_Transitions) {
    if (t == nullptr) continue;
    release(t->po_Sound);
    for (MTH_tt_Curve* curve : {t->pt_FadeOut, t->pt_FadeIn, t->pt_Send})
      if (curve != nullptr) MTH_CurveRelease(curve);
  }
  delete graph;
}

// ---- Lookups.

const SNL_tt_Transition* SNL_pt_FindTransition(const SNL_tt_Graph* graph, i32 from, i32 to) {
  if (graph == nullptr) return nullptr;
  for (u32 depth = 0; graph->pt_Base != nullptr && depth < SNL_kMaxBaseDepth; ++depth) {
    const SNL_tt_Graph* base = graph->pt_Base;
    if (from < 0 || to < 0 || static_cast<u32>(from) >= base->u32_NodeCount ||
        static_cast<u32>(to) >= base->u32_NodeCount)
      break;
    graph = base;
  }
  if (from < 0 || to < 0 || from == to) return nullptr;
  if (static_cast<u32>(from) >= graph->u32_NodeCount || static_cast<u32>(to) >= graph->u32_NodeCount) return nullptr;
  const std::vector<u32>& row = graph->apt_Nodes[from]->au32_Row;
  if (static_cast<u32>(to) >= row.size()) return nullptr;
  const u32 index = row[to];
  if (index >= graph->u32_TransitionCount) return nullptr;
  return graph->apt_Transitions[index].get();
}

i32 SNL_i32_CurveLevel(f32 x, f32 length, const MTH_tt_Curve* curve, u32* past) {
  if (curve == nullptr) {
    *past = 1;
    return 0;
  }
  u32 bits = 0;
  std::memcpy(&bits, &length, 4);
  if (bits != 0) x /= length;
  *past = 0;
  if (x < curve->f32_MinX) x = curve->f32_MinX;
  if (x > curve->f32_MaxX) {
    x = curve->f32_MaxX;
    *past = 1;
  }
  return SLib_i32_Saturate(static_cast<f64>(MTH_f32_CurveGetValue(curve, x)) * 100.0 + 0.5);
}
