// The modifier base: the common record header, the modifier's own callback
// list, reinit, duplication, shared loader data and the visual's meshes.

#include "world/mdf_modifier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "platform/sys/address32.h"
#include "records/record_writer.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_visual.h"
#include "world/obj_object.h"
#include "world_test_support.h"

namespace {

using worldtest::Reports;
using worldtest::WorldTest;

// A modifier that records the change handlers the base calls.
class ProbeMdf : public MDF {
 public:
  void ChangeControlApply(u32 on, u32 fromSectors) override {
    ms_Log += "apply" + std::to_string(on) + std::to_string(fromSectors) + " ";
  }
  void ChangeControlRender(u32 on) override { ms_Log += "render" + std::to_string(on) + " "; }
  void UpdateDisplayMatrix() override { ms_Log += "matrix "; }
  K3D_VisualInstance* po_GetVisualInstance() override { return mpo_Instance; }

  std::string ms_Log;
  K3D_VisualInstance* mpo_Instance = nullptr;
};

// ---- The common record header.

// A stored header, then a word that belongs to the type's own record.
std::vector<uint8_t> Header(u32 control, u16 version, u16 type, bool longForm, u16 id = 0, u16 extra = 0) {
  rec::Writer w;
  w.U32(control).U16(version).U16(longForm ? 0xFFFF : type);
  if (longForm) {
    w.U16(type).U16(id).U16(extra);
    if (extra >= 1) w.U16(0xAAAA, rec::kModeNotIn23).U32(0xBBBBBBBB, rec::kModeNotIn23);
  }
  w.U32(0x600DF00D);
  return w.take();
}

struct Loaded {
  bool b_Accepted = false;
  std::ptrdiff_t length = 0;  // bytes the header took
  u32 u32_ReadFailed = 0;
};

// Reads the header of `bytes` (exactly those bytes are readable) into m.
Loaded BeginLoad(MDF* m, const std::vector<uint8_t>& bytes, u32 key = 0x1234) {
  std::vector<uint8_t> data(bytes);  // a block of exactly that size: a read past it is a memory error
  char* cursor = reinterpret_cast<char*>(data.data());
  Loaded r;
  {
    LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
    char* after = m->pu32_BeginLoad(cursor, key);
    r.b_Accepted = after != nullptr;
    if (after != nullptr) r.length = after - cursor;
    r.u32_ReadFailed = LOA_b_ReadFailed();
  }
  LOA_ClearReadFailed();
  return r;
}

TEST_F(WorldTest, HeadersOfEightFourteenAndTwentyBytes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::size_t length;
    u32 control;
    u16 id;
    u16 extra;
  };
  const Case cases[] = {
      {"short form", Header(0x25, 3, 3, false), 8, 0x0F, 0, 5},  // the extra word stays as it was
      {"long form, extra 0", Header(0x800, 3, 3, true, 7, 0), 14, 0x80A, 7, 0},
      {"long form, extra 1", Header(0x1, 3, 3, true, 0xFFFE, 1), 20, 0xB, 0xFFFE, 1},
      {"long form, extra 7", Header(0x20, 3, 3, true, 2, 7), 20, 0xA, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MDF m;
    m.SetType(3);
    m.SetID(9);
    m.mu16_HeaderExtra = 5;
    const Loaded r = BeginLoad(&m, c.bytes);
    ASSERT_TRUE(r.b_Accepted);
    EXPECT_EQ(r.length, static_cast<std::ptrdiff_t>(c.length));
    EXPECT_EQ(r.u32_ReadFailed, 0u);
    EXPECT_EQ(m.mu32_Control, c.control);
    EXPECT_EQ(m.mu16_Version, 3u);
    EXPECT_EQ(m.u16_GetType(), 3u);
    EXPECT_EQ(m.u16_GetID(), c.id);
    EXPECT_EQ(m.mu16_HeaderExtra, c.extra);
    u32 next = 0;
    std::memcpy(&next, c.bytes.data() + c.length, 4);
    EXPECT_EQ(next, 0x600DF00Du);  // the type's own record starts right after
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(WorldTest, TruncatedHeadersAndUnknownTypesAreRefusedWithoutReadingPastTheData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> header;  // the whole header (without the type's record)
    const char* report;
  };
  std::vector<Case> cases;
  for (bool longForm : {false, true})
    for (u16 extra : {u16{0}, u16{1}}) {
      if (!longForm && extra != 0) continue;
      std::vector<uint8_t> h = Header(0x3, 1, 3, longForm, 4, extra);
      h.resize(h.size() - 4);
      // Every cut-off point of the header.
      for (std::size_t n = 0; n < h.size(); ++n)
        cases.push_back({"truncated", std::vector<uint8_t>(h.begin(), h.begin() + static_cast<long>(n)),
                         "[MDF]ERR0001: Modifier with key $k1234 has a truncated header\n"});
    }
  for (bool longForm : {false, true})
    for (u16 type : {u16{25}, u16{0xFFFE}}) {
      std::vector<uint8_t> h = Header(0x3, 1, type, longForm, 4, 0);
      cases.push_back({"unknown type", h,
                       type == 25 ? "[MDF]ERR0002: Modifier with key $k1234 has an unknown engine type (25)\n"
                                  : "[MDF]ERR0002: Modifier with key $k1234 has an unknown engine type (65534)\n"});
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.header.size()) + " bytes");
    Reports().clear();
    MDF m;
    m.mu32_Control = 0x1234;
    m.SetID(9);
    const Loaded r = BeginLoad(&m, c.header);
    EXPECT_FALSE(r.b_Accepted);
    EXPECT_EQ(r.u32_ReadFailed, 1u);  // the caller's loader sees the failure too
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], c.report);
    // Nothing of the refused header reached the modifier.
    EXPECT_EQ(m.mu32_Control, 0x1234u);
    EXPECT_EQ(m.mu16_Version, 0u);
    EXPECT_EQ(m.u16_GetID(), 9u);
  }
}

TEST_F(WorldTest, AHeaderKeepsAnEarlierReadFailureOfItsLoader) {
  MDF m;
  const std::vector<uint8_t> bytes = Header(0x3, 1, 3, false);
  std::vector<uint8_t> data(bytes);
  LOA_ReadBufferScope scope(data.data(), static_cast<u32>(data.size()));
  LOA_SetReadFailed();
  EXPECT_NE(m.pu32_BeginLoad(reinterpret_cast<char*>(data.data()), 1), nullptr);
  EXPECT_EQ(LOA_b_ReadFailed(), 1u);
  LOA_ClearReadFailed();
}

// ---- Callbacks.

std::vector<std::string> g_Calls;

void Record(ViD_tt_EngCallback_* record, void*) { g_Calls.push_back(std::to_string(record->au32_Params[0])); }

u32 Count(const MDF& m) {
  u32 n = 0;
  for (const ViD_tt_EngCallback_* r = m.mpt_CallbackList; r != nullptr; r = r->pst_Next) ++n;
  return n;
}

TEST_F(WorldTest, DelayedAndInitialCallCallbacksAreFreedAtTheNextWalk) {
  g_Calls.clear();
  MDF m;
  const u32 delayed = m.u32_AddCallback(Record, 5, 1, 0, 0, 0, 0);
  m.u32_AddCallback(Record, MDF_kCallbackInitCallA, 2, 0, 0, 0, 0);
  m.u32_AddCallback(Record, MDF_kCallbackInitCallB, 3, 0, 0, 0, 0);
  ASSERT_NE(delayed, 0u);
  EXPECT_EQ(Count(m), 3u);

  m.DelCallbackDelayed(delayed);
  EXPECT_EQ(Count(m), 3u);      // only marked
  m.CallCallback(99, nullptr);  // any key frees it
  EXPECT_EQ(Count(m), 2u);
  EXPECT_TRUE(g_Calls.empty());

  m.CallCallback(MDF_kCallbackInitCallA, nullptr);
  m.CallCallback(MDF_kCallbackInitCallB, nullptr);  // frees A's record on its way
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Count(m), 1u);
  m.CallCallback(MDF_kCallbackInitCallB, nullptr);  // B ran once: freed, not called again
  m.CallCallback(MDF_kCallbackInitCallA, nullptr);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Count(m), 0u);
}

// Adds a record from inside a callback, and marks the record itself.
void AddAndMarkSelf(ViD_tt_EngCallback_* record, void* data) {
  MDF* m = static_cast<MDF*>(data);
  g_Calls.push_back("self");
  m->u32_AddCallback(Record, 5, 8, 0, 0, 0, 0);
  m->DelCallbackDelayed(sys::ToU32(record));
}

TEST_F(WorldTest, CallbacksAreDeletedByHandleAndByKeyAndFreeWhatTheyOwn) {
  g_Calls.clear();
  MDF m;
  void* owned = MEM_gpo_Main->p_Alloc(24);
  const u32 a = m.u32_AddCallback(Record, 5, sys::ToU32(owned), 0, 0, 0, ViD_kCallbackOwnsParam1);
  m.u32_AddCallback(Record, 6, 2, 0, 0, 0, 0);
  m.u32_AddCallback(Record, 6, 3, 0, 0, 0, 0);
  m.DelCallback(a + 16);  // not a handle of the list: nothing
  m.DelCallbackByType(7);
  EXPECT_EQ(Count(m), 3u);
  m.DelCallback(a);
  EXPECT_EQ(MEM_gpo_Main->u32_BlockSizeOf(owned), 0u);  // parameter 1 went with it
  m.DelCallbackByType(6);                               // the first from the head: the newest
  m.CallCallback(6, nullptr);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"2"}));

  // A record added during a walk goes to the head, behind the walk; a record
  // marking itself is freed by the next walk.
  g_Calls.clear();
  m.u32_AddCallback(AddAndMarkSelf, 5, 0, 0, 0, 0, 0);
  m.CallCallback(5, &m);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"self"}));
  m.CallCallback(5, &m);
  EXPECT_EQ(g_Calls, (std::vector<std::string>{"self", "8"}));
  m.DelAllCallback();
  EXPECT_EQ(Count(m), 0u);
}

// ---- Reinit, dying, destruction, duplication.

TEST_F(WorldTest, ReinitRestoresTheStoredStateAndTellsAnActiveOwner) {
  struct Case {
    const char* what;
    u32 control;        // before the reinit
    u32 owner;          // 0 none, 1 object, 2 world
    u32 objectControl;  // of the owner object
    u32 after;
    const char* calls;
  };
  const Case cases[] = {
      {"switched on by a script, stored off", 0x4 | 0x2 | 0x8 | 0x400, 1, OBJ_kControlApplyEnabled | 0x40, 0x4 | 0x8,
       "apply00 "},
      {"switched off, stored on", 0x1 | 0x4, 1, OBJ_kControlApplyEnabled | 0x40, 0xF, "apply10 render1 "},
      {"owner object not effective", 0x1 | 0x4, 1, 0, 0xF, ""},
      {"owner object renders only", 0x1 | 0x4, 1, 0x40, 0xF, "render1 "},
      {"world-owned", 0x1 | 0x40, 2, 0, 0x43, "apply10 "},
      {"no owner", 0x1, 0, 0, 0x3, ""},
      {"unchanged", 0xF, 1, OBJ_kControlApplyEnabled | 0x40, 0xF, ""},
  };
  OBJ* object = new OBJ;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object->mu32_Control = c.objectControl;
    ProbeMdf m;
    m.mu32_Control = c.control;
    m.mpo_Owner = c.owner == 1 ? static_cast<void*>(object) : c.owner == 2 ? static_cast<void*>(&m) : nullptr;
    m.mu16_ApplyDistMin = 10;
    m.mu16_ApplyDistMax = 20;
    m.u32_AddCallback(Record, 5, 0, 0, 0, 0, 0);
    m.Reinit();
    EXPECT_EQ(m.mu32_Control, c.after);
    EXPECT_EQ(m.mu16_ApplyDistMin, 0u);
    EXPECT_EQ(m.mu16_ApplyDistMax, 0u);
    EXPECT_EQ(m.mpt_CallbackList, nullptr);
    EXPECT_EQ(m.ms_Log, c.calls);
  }
  delete object;
}

TEST_F(WorldTest, DyingFollowsTheOwnerObjectOnly) {
  OBJ* object = new OBJ;
  object->mu32_Status = OBJ_kStatusDying;
  MDF m;
  EXPECT_EQ(m.IsDying(), 0u);  // no owner
  m.mpo_Owner = object;
  EXPECT_EQ(m.IsDying(), 1u);
  m.mu32_Control |= MDF_kControlWorldOwned;  // the same address taken as a world
  EXPECT_EQ(m.IsDying(), 0u);
  object->mu32_Status = 0;
  m.mu32_Control &= ~MDF_kControlWorldOwned;
  EXPECT_EQ(m.IsDying(), 0u);
  delete object;
}

TEST_F(WorldTest, DestroyReleasesTheHandleTheWatchesAndTheCallbacks) {
  MDF* m = new MDF;
  mpo_Engine->RegRefAdd(m);
  const u32 handle = m->mu32_RefHandle;
  ASSERT_EQ(mpo_Engine->RegRefGetMdf(handle), m);
  auto* watched = static_cast<u32*>(MEM_gpo_Main->p_Alloc(4));
  *watched = 7;
  ASSERT_TRUE(mpo_Engine->b_RegVariableAdd(0, sys::ToU32(watched), ViD_kWatchDies, sys::ToU32(m)));
  m->u32_AddCallback(Record, 5, 0, 0, 0, 0, 0);
  m->Destroy(1, 0);
  EXPECT_EQ(mpo_Engine->RegRefGetMdf(handle), nullptr);
  EXPECT_EQ(*watched, 0u);
  EXPECT_EQ(mpo_Engine->u32_GetRegVariableCount(), 0u);
  EXPECT_EQ(m->mpt_CallbackList, nullptr);
  MEM_gpo_Main->Free(watched);
  delete m;  // the base leaves deleting to the type
}

TEST_F(WorldTest, DuplicateCopiesControlIDAndDistancesAndSetsTheOwner) {
  OBJ* object = new OBJ;
  MDF source;
  source.mu32_Control = 0x8F;
  source.SetID(12);
  source.mu16_Version = 4;
  source.SetType(3);
  source.mu16_ApplyDistMin = 5;
  source.mu16_ApplyDistMax = 6;
  source.mu32_RefHandle = 99;
  source.u32_AddCallback(Record, 5, 0, 0, 0, 0, 0);
  MDF copy;
  source.Duplicate(object, &copy, 1);
  EXPECT_EQ(copy.mu32_Control, 0x8Fu);
  EXPECT_EQ(copy.u16_GetID(), 12u);
  EXPECT_EQ(copy.mu16_ApplyDistMin, 5u);
  EXPECT_EQ(copy.mu16_ApplyDistMax, 6u);
  EXPECT_EQ(copy.mpo_Owner, object);
  EXPECT_EQ(copy.mu16_Version, 0u);
  EXPECT_EQ(copy.u16_GetType(), 0u);
  EXPECT_EQ(copy.mu32_RefHandle, 0u);
  EXPECT_EQ(copy.mpt_CallbackList, nullptr);
  // The base can neither duplicate nor make an instance.
  EXPECT_EQ(source.po_Duplicate(object, 1, nullptr), nullptr);
  EXPECT_EQ(copy.po_GetNewInstance(nullptr, &source), nullptr);
  EXPECT_EQ(copy.mpo_Owner, nullptr);
  source.DelAllCallback();
  delete object;
}

TEST_F(WorldTest, SharedLoaderDataGoesWithItsLastReferenceUnlessTheOwnerIsDying) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  OBJ* object = new OBJ;
  void* shared = MEM_gpo_Main->p_Alloc(16);
  LOA_AddAddress(0x77, shared);
  LOA_AddRefToAddress(shared, 1);  // two users
  MDF m;
  m.mpo_Owner = object;
  EXPECT_EQ(m.b_CheckLastReference(shared, 0x77), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(shared), 1u);
  object->mu32_Status = OBJ_kStatusDying;  // dying: only asks, releases nothing
  EXPECT_EQ(m.b_CheckLastReference(shared, 0x77), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(shared), 1u);
  object->mu32_Status = 0;
  EXPECT_EQ(m.b_CheckLastReference(shared, 0x77), 1u);  // the last one: the caller frees it
  EXPECT_EQ(LOA_u32_GetRefCount(shared), 0u);
  object->mu32_Status = OBJ_kStatusDying;
  EXPECT_EQ(m.b_CheckLastReference(shared, 0x77), 1u);  // already released
  MEM_gpo_Main->Free(shared);
  delete object;
  LOA_Destroy();
}

// ---- The visual's meshes.

class TwoMeshVisual : public K3D_visual {
 public:
  K3D_geometric* GetGeometric(i32 index) override { return index == 0 ? &mo_Meshes[0] : nullptr; }
  K3D_geometric* GetCurGeometric(K3D_VisualInstance*) override { return &mo_Meshes[1]; }
  void CleanGeometricData() override { ++mu32_Cleaned; }
  K3D_geometric mo_Meshes[2];
  u32 mu32_Cleaned = 0;
};

TEST_F(WorldTest, TheCurrentMeshAndTheMeshOfAnIndexDiffer) {
  MEM_PoolAllocator_S<K3D_VisualInstance>::InitPool(4);
  auto* instance = new K3D_VisualInstance;
  ASSERT_NE(instance, nullptr);
  TwoMeshVisual visual;
  ProbeMdf m;
  EXPECT_EQ(m.po_GetGeometric(-1), nullptr);  // no instance
  m.CleanGeometricData();
  m.mpo_Instance = instance;
  EXPECT_EQ(m.po_GetGeometric(0), nullptr);  // an instance without a visual
  instance->mpo_Visual = &visual;
  EXPECT_EQ(m.po_GetGeometric(-1), &visual.mo_Meshes[1]);
  EXPECT_EQ(m.po_GetGeometric(0), &visual.mo_Meshes[0]);
  EXPECT_EQ(m.po_GetGeometric(1), nullptr);
  m.CleanGeometricData();
  EXPECT_EQ(visual.mu32_Cleaned, 1u);
  delete instance;
  MEM_PoolAllocator_S<K3D_VisualInstance>::ReleasePool();
}

TEST_F(WorldTest, RenderChangesUpdateTheDisplayMatrix) {
  ProbeMdf m;
  m.MDF::ChangeControlRender(1);
  m.FullUpdateGraphicInstances();  // no owner: no volume to update
  EXPECT_EQ(m.ms_Log, "matrix matrix matrix ");
}

TEST_F(WorldTest, TheTestsRunOnALowStack) {
  u32 local = 0;
  EXPECT_EQ(sys::FromU32<u32>(sys::ToU32(&local)), &local);
}

}  // namespace
