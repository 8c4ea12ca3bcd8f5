// libFuzzer target: replicated script variables and replication records as
// peers and the bigfile hand them over. The first byte picks: 0 one element
// (the reader, then, when it is an object list, its decoding into four
// object slots), 1 an update of a variable dataset (either vector form,
// onto a vector of two elements), 2 a ".rep" record. A refused update must
// leave the vector as it was; an element read must use only its own bytes.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vid_engine.h"
#include "fuzz/entry_fuzz_driver.h"
#include "online/onl_vars.h"
#include "online/rep_replication.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (entryfuzz::i_Start() != 0) return 1;
  ONL_RegisterEngineTypes();
  if (ViD::RegisterModifiers() == 0) return 1;
  std::atexit([] { ViD::DestroyModifiers(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const u8* in = data + 1;
  const std::size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      netkit::wire::Reader r(in, n);
      Quazal::_Type_NetZZemAIVar e;
      if (!ONL_ReadAIVar(r, &e)) break;
      if (e.m_Buffer.size() != (in[0] & 0x7Fu) || e.m_Buffer.size() > n - 1) __builtin_trap();
      if (e.m_uiKind == 1) {
        u8 slots[16] = {};
        ONL_b_DecodeObjectList(e.m_Buffer.data(), static_cast<u32>(e.m_Buffer.size()), slots, sizeof slots);
      }
      break;
    }
    case 1: {
      ONL_tt_VarDataset ds;
      Quazal::_Type_NetZZemAIVar a;
      a.m_uiWireByteSize = 1;
      a.m_Buffer = {7};
      ds.Vector().Append(a);
      ds.Vector().Append(a);
      std::string fault;
      if (!ds.b_Read(in, n, 0, &fault)) {
        if (fault.empty() || ds.Vector().size() != 2 || ds.Vector()[1].m_Buffer != a.m_Buffer) __builtin_trap();
      } else if (ds.Vector().size() > netkit::kMaxVectorElements) {
        __builtin_trap();
      }
      break;
    }
    default: {
      std::vector<char> record(in, in + n);
      std::unique_ptr<REP> rep(REP::po_ReadRecord(record.data(), static_cast<u32>(record.size()), 0x45000001));
      break;
    }
  }
  return 0;
}
