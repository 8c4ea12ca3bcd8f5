// A fixture for the object and world loaders: the world fixture with the
// loader's tables, a temporary folder for bigfiles, and a recording modifier
// type put in place of a registered type's prototype, whose Load queues the
// modifier's own entry (a modifier entry whose data starts with kFailWord
// does not load).
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"
#include "world/world_writers.h"
#include "world/wor_world.h"
#include "world_test_support.h"

namespace worldtest {

// The registered type whose prototype the fixture replaces.
constexpr u16 kLoadingType = 2;
// An engine type the registry does not hold (placeholder).
constexpr u16 kUnregisteredType = 25;
constexpr u32 kFailWord = 0xFA11FA11;

// A modifier that records its passes and can refuse to be freed.
class RecordingMdf : public MDF {
 public:
  RecordingMdf() { SetType(kLoadingType); }
  u32 Load(OBJ*, u32 key, void** slot) override {
    LOA_MakeFileRef(key, slot, &RecordingMdf::p_Callback_Load, 0, 0);
    return 1;
  }
  void AfterLoading() override { ++mu32_AfterLoading; }
  u32 CanBeReallyDestroyed() override { return mu32_Refuse == 0 ? 1 : 0; }
  void Destroy(u32 free, u32 dying) override {
    MDF::Destroy(free, dying);
    mu32_Dying += dying;
  }
  MDF* po_Duplicate(OBJ* owner, u32, MDF*) override {
    auto* copy = new RecordingMdf;
    copy->mpo_Owner = owner;
    copy->mu32_Key = mu32_Key;
    return copy;
  }
  static void* p_Callback_Load(LOA_tt_Ref* ref) {
    u32 size = 0;
    char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
    if (cursor == nullptr || LOA_u32_Read(&cursor, LOA_kModeAlways) == kFailWord) return nullptr;
    auto* m = new RecordingMdf;
    m->mu32_Key = ref->h_Key;
    return m;
  }
  u32 mu32_Key = 0;
  u32 mu32_AfterLoading = 0;
  u32 mu32_Refuse = 0;
  u32 mu32_Dying = 0;
};

class LoadTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_EQ(LOA_b_Init(), 1u);
    SwapPrototype(&mo_Prototype);
  }
  void TearDown() override {
    SwapPrototype(mpo_Saved);
    LOA_Reset();
    LOA_Destroy();
    LOA_ClearReadFailed();
    WorldTest::TearDown();
  }

  // Writes the bigfile of the entries and opens it.
  void Open(const std::vector<bfw::Entry>& entries) {
    bfw::Writer writer;
    for (const bfw::Entry& e : entries) ASSERT_TRUE(writer.Add(e));
    const std::string path = m_Folder.File("world.bf");
    bigtest::WriteOrFail(writer, path);
    m_Big = std::make_unique<bigtest::OpenBig>(path);
    ASSERT_TRUE(m_Big->Opened());
  }
  BIG* Big() const { return m_Big->get(); }

  // Loads one key through the loader queue with a callback.
  template <class T>
  T* Load(u32 key, LOA_tdpfn_LoadCallback callback, u32 param = 0) {
    T* out = nullptr;
    LOA_MakeFileRef(key, &out, callback, param, 0);
    LOA_Resolve(Big(), 0);
    return out;
  }

  static std::vector<uint8_t> Object(const wtool::ObjectValues& values, uint32_t variant = 0) {
    rec::Writer w(variant);
    wtool::WriteObject(w, values);
    return w.take();
  }
  static std::vector<uint8_t> Word(uint32_t value) {
    rec::Writer w;
    w.U32(value);
    return w.take();
  }

  RecordingMdf mo_Prototype;
  MDF* mpo_Saved = nullptr;
  bigtest::TempFolder m_Folder;
  bigtest::GlobalStateGuard m_Guard;
  std::unique_ptr<bigtest::OpenBig> m_Big;

 private:
  void SwapPrototype(MDF* prototype) {
    for (u32 i = 0; i < ViD_go_Modifiers.u32_GetCount(); ++i) {
      ViD_tt_EngineType entry;
      std::memcpy(&entry, ViD_go_Modifiers.p_GetValAt(i), sizeof entry);
      if (entry.u32_Type != kLoadingType) continue;
      if (mpo_Saved == nullptr) mpo_Saved = entry.po_Prototype;
      entry.po_Prototype = prototype;
      std::memcpy(ViD_go_Modifiers.p_GetValAt(i), &entry, sizeof entry);
    }
  }
};

}  // namespace worldtest
