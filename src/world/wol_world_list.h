// World lists (WOL) and world groups (WOG): bigfile entries that name sets of
// worlds. Both answer one service, an iterator over the world keys of the
// collection. A list's reference table names worlds directly (the kind is
// not looked at); a group's references are worlds (kind 1), world lists
// (kind 2) or further groups (kind 3), and its iterator walks them depth
// first and returns every world key once.
#pragma once

#include "base/bigfile/big_format.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"

struct LOA_tt_Ref;

// Reference kinds of a group.
inline constexpr u32 WOL_kKindWorld = 1;
inline constexpr u32 WOL_kKindList = 2;
inline constexpr u32 WOL_kKindGroup = 3;

class WOL_Base : public MEM_Allocator_S {
 public:
  class RefIterator : public MEM_Allocator_S {
   public:
    virtual ~RefIterator() = default;
    virtual const BIG_tt_Ref_* pt_GetRef() = 0;
    virtual void Next() = 0;
    virtual u32 b_IsValid() = 0;
  };

  WOL_Base() = default;
  virtual ~WOL_Base() = default;
  WOL_Base(const WOL_Base&) = delete;
  WOL_Base& operator=(const WOL_Base&) = delete;

  virtual u32 b_IsValid() = 0;
  // Releases one loader reference; the last frees the collection.
  virtual void Destroy() = 0;
  // A new iterator (deleted by the caller), or null when none can be made.
  virtual RefIterator* pt_CreateRefIterator() = 0;

  u32 mh_Key = 0;
};

class WOL : public WOL_Base {
 public:
  class RefIterator : public WOL_Base::RefIterator {
   public:
    explicit RefIterator(WOL* list) : mpo_List(list) {}
    const BIG_tt_Ref_* pt_GetRef() override { return &mpo_List->mpt_Refs[mu32_Index]; }
    void Next() override { ++mu32_Index; }
    u32 b_IsValid() override { return mu32_Index < mpo_List->mu32_NbRefs ? 1 : 0; }

   private:
    WOL* mpo_List;
    u32 mu32_Index = 0;
  };

  static void* p_Callback_LoadWorldList(LOA_tt_Ref* ref);
  u32 b_IsValid() override { return mpt_Refs != nullptr ? 1 : 0; }
  void Destroy() override;
  WOL_Base::RefIterator* pt_CreateRefIterator() override;

  u32 mu32_NbRefs = 0;
  BIG_tt_Ref_* mpt_Refs = nullptr;  // arena block
};

class WOG : public WOL_Base {
 public:
  class RefIterator : public WOL_Base::RefIterator {
   public:
    explicit RefIterator(WOG* group);
    ~RefIterator() override;
    RefIterator(const RefIterator&) = delete;
    RefIterator& operator=(const RefIterator&) = delete;
    const BIG_tt_Ref_* pt_GetRef() override;
    void Next() override;
    u32 b_IsValid() override { return mpo_Sub != nullptr || mu32_Index < mpo_Group->mu32_NbRefs ? 1 : 0; }

   private:
    // From the current index: stops on a world reference or a non-empty
    // sub-collection; past the end the iterator is exhausted.
    void Position();
    u32 b_Seen(u32 key) const;
    void Remember(u32 key);

    WOG* mpo_Group;
    u32 mu32_Depth;  // groups above this one in the walk
    u32 mu32_Index = 0;
    WOL_Base::RefIterator* mpo_Sub = nullptr;
    // The keys returned so far (arena block).
    u32* mpu32_Keys = nullptr;
    u32 mu32_KeyCount = 0;
    u32 mu32_KeyCapacity = 0;
  };

  static void* p_Callback_LoadWorldGroup(LOA_tt_Ref* ref);
  u32 b_IsValid() override { return mpt_Refs != nullptr ? 1 : 0; }
  void Destroy() override;
  WOL_Base::RefIterator* pt_CreateRefIterator() override;

  u32 mu32_NbRefs = 0;
  BIG_tt_Ref_* mpt_Refs = nullptr;     // arena block
  WOL_Base** mppo_SubLists = nullptr;  // one per reference (arena block)
};
