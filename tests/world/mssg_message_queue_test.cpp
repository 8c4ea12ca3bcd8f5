// The message-queue modifier's life: its record (the common header only),
// sharing through the loader, reinit and duplication starting empty.

#include <gtest/gtest.h>

#include <cstring>

#include "world/mssg_message_queue.h"
#include "world_load_support.h"

namespace {

using worldtest::LoadTest;

// Follows a message queue from its stored header to its release. The loading test passes good and
// broken headers through LoadQueue, which hands the owner to the load callback as a 32-bit value.
// The other two push messages as markers and watch when they disappear: with the last loader
// reference, on a reinit, or by never reaching a duplicate.
constexpr u32 kKey = 0x5D000001;
constexpr u32 kKeyCut = 0x5D000002;
constexpr u32 kKeyBadType = 0x5D000003;

std::vector<uint8_t> Header(uint16_t type, bool cutShort = false) {
  rec::Writer w;
  w.U32(0xF);
  // Cutting here leaves 4 of the 8 header bytes, so neither the version nor the type is stored and
  // the type argument has no effect.
  if (!cutShort) w.U16(1).U16(type);
  return w.take();
}

MSSG_tt_Struct_ Msg(i32 id) {
  MSSG_tt_Struct_ m;
  // Clears the fields the tests do not set, so none holds an indeterminate value when the message
  // is pushed.
  std::memset(&m, 0, sizeof m);
  m.Id = id;
  return m;
}

class MessageQueue : public LoadTest {
 protected:
  MSSG* LoadQueue(u32 key, OBJ* owner) { return Load<MSSG>(key, MSSG::p_Callback_LoadMSSG, sys::ToU32(owner)); }
};

TEST_F(MessageQueue, RecordIsTheHeaderAlone) {
  Open({wtool::MakeEntry("q.msg", kKey, Header(MSSG::kEngineType)),
        wtool::MakeEntry("cut.msg", kKeyCut, Header(2, true)),
        wtool::MakeEntry("bad.msg", kKeyBadType, Header(0x7777))});
  OBJ* owner = NewObject("o", 1);
  MSSG* q = LoadQueue(kKey, owner);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->po_GetOwnerObject(), owner);
  EXPECT_EQ(q->mu16_Version, 1u);
  EXPECT_EQ(q->u16_GetType(), MSSG::kEngineType);
  EXPECT_EQ(q->u32_GetCount(), 0u);
  EXPECT_EQ(q->u32_GetAbleFlags(), MDF_kAbleApply);
  EXPECT_EQ(LoadQueue(kKeyCut, owner), nullptr) << "a header cut short";
  EXPECT_EQ(LoadQueue(kKeyBadType, owner), nullptr) << "a header naming no registered type";
  EXPECT_EQ(LoadQueue(0x5D0000FF, owner), nullptr) << "a missing entry";
}

TEST_F(MessageQueue, SharedQueueFreedWithTheLastReference) {
  Open({wtool::MakeEntry("q.msg", kKey, Header(MSSG::kEngineType))});
  MSSG* a = LoadQueue(kKey, nullptr);
  ASSERT_EQ(LoadQueue(kKey, nullptr), a);
  // The message shows whether the queue was emptied: it has to survive the dying owner's call and
  // the first released reference.
  const MSSG_tt_Struct_ m = Msg(1);
  a->Push(&m, 0);
  a->Destroy(1, 1);
  EXPECT_EQ(a->u32_GetCount(), 1u) << "a dying owner leaves the queue";
  a->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(a), 1u);
  EXPECT_EQ(a->u32_GetCount(), 1u) << "still shared";
  a->Destroy(1, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(a), 0u);
}

TEST_F(MessageQueue, ReinitAndDuplicateStartEmpty) {
  OBJ* owner = NewObject("o", 1);
  OBJ* other = NewObject("p", 1);
  // The temporary serves only as a factory and is gone after this statement; the new queue belongs
  // to the test.
  auto* q = static_cast<MSSG*>(MSSG().po_GetNewInstance(owner, nullptr));
  ASSERT_NE(q, nullptr);
  q->SetID(7);
  const MSSG_tt_Struct_ m = Msg(1);
  q->Push(&m, 0);
  // The two pushes differ in their second argument. Summing the count and that of mst_Next below
  // proves both lists empty, wherever each message went.
  q->Push(&m, 1);
  auto* copy = static_cast<MSSG*>(q->po_Duplicate(other, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->po_GetOwnerObject(), other);
  EXPECT_EQ(copy->u16_GetID(), 7u) << "the base fields are copied";
  EXPECT_EQ(copy->u32_GetCount() + copy->mst_Next.u32_GetCount(), 0u);
  q->Reinit();
  EXPECT_EQ(q->u32_GetCount() + q->mst_Next.u32_GetCount(), 0u);
  q->Destroy(1, 0);
  copy->Destroy(1, 0);
}

}  // namespace
