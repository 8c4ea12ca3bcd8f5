/*
 * Turns a script message's payload into a mask with words and back, decodes the message and
 * control calls that other stations make, and measures the bytes of calls sent. Outgoing values
 * pass through Fields, which flattens them into 30 words, and the packer keeps the nonzero ones.
 * Incoming calls are read field by field in the order they were written, checked to their last
 * byte, and then either returned as a record or pushed as an event on ONL_go_EventQueue. The two
 * byte samplers are shared state, filled after a successful send.
 */
#include "online/onl_rmc.h"

#include <cstring>
#include <memory>

#include "online/onl_events.h"
#include "online/onl_session.h"
#include "online/onl_world.h"

namespace {

// Copies the bits rather than converting the value, so 1.0f becomes 0x3F800000. memcpy avoids the
// undefined behaviour of reading a float through an integer pointer.
u32 Word(f32 f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}
f32 Real(u32 w) {
  f32 f;
  std::memcpy(&f, &w, 4);
  return f;
}

// The 30 fields in mask order, as words (read) or as slots (write).
void Fields(const ONL_tt_MessageValues& v, u32* out) {
  for (u32 i = 0; i < 5; ++i) out[i] = static_cast<u32>(v.ai32_Int[i]);
  // The comparison sends both 0.0 and -0.0 to the word 0. A NaN compares unequal to zero, so its
  // bits are kept.
  for (u32 i = 0; i < 5; ++i) out[5 + i] = v.af32_Float[i] != 0.0f ? Word(v.af32_Float[i]) : 0;
  for (u32 i = 0; i < 5; ++i) {
    const MTH_tt_Vector3& vec = v.ast_Vec[i];
    // Vector i takes words 10 + 3i to 12 + 3i: the Y of the third vector (i = 2) is word 17.
    out[10 + 3 * i] = vec.x != 0.0f ? Word(vec.x) : 0;
    out[11 + 3 * i] = vec.y != 0.0f ? Word(vec.y) : 0;
    out[12 + 3 * i] = vec.z != 0.0f ? Word(vec.z) : 0;
  }
  for (u32 i = 0; i < 5; ++i) out[25 + i] = v.au32_Obj[i];
}

}  // namespace

// With the first integer 7 and the second float 1.0, bits 0 and 6 are set: the mask is 0x41 and
// the words are 7 and 0x3F800000. The words carry no index of their own, so their order must stay
// that of the mask bits.
void ONL_PackMessageValues(const ONL_tt_MessageValues& values, u32* mask, std::vector<u32>* words) {
  u32 fields[ONL_kPackedFields];
  Fields(values, fields);
  *mask = 0;
  words->clear();
  for (u32 bit = 0; bit < ONL_kPackedFields; ++bit) {
    // -0.0 counts as empty (Fields turned it into 0).
    if (fields[bit] == 0) continue;
    *mask |= 1u << bit;
    words->push_back(fields[bit]);
  }
}

// Mask 0x41 with the words 7 and 0x3F800000 gives back the first integer 7 and the second float
// 1.0. With the word 7 alone, bit 6 finds nothing left and that float stays 0. Surplus words are
// ignored.
void ONL_UnpackMessageValues(u32 mask, const std::vector<u32>& words, ONL_tt_MessageValues* v) {
  u32 fields[ONL_kPackedFields] = {};
  std::size_t next = 0;
  for (u32 bit = 0; bit < ONL_kPackedFields; ++bit)
    if ((mask & (1u << bit)) != 0 && next < words.size()) fields[bit] = words[next++];
  std::memset(v, 0, sizeof *v);
  for (u32 i = 0; i < 5; ++i) v->ai32_Int[i] = static_cast<i32>(fields[i]);
  for (u32 i = 0; i < 5; ++i) v->af32_Float[i] = Real(fields[5 + i]);
  for (u32 i = 0; i < 5; ++i) v->ast_Vec[i] = {Real(fields[10 + 3 * i]), Real(fields[11 + 3 * i]), Real(fields[12 + 3 * i])};
  for (u32 i = 0; i < 5; ++i) v->au32_Obj[i] = fields[25 + i];
}

void ONL_FillMessage(u16 msgId, const ONL_tt_MessageValues& v, MSSG_tt_Struct_* m) {
  std::memset(m, 0, sizeof *m);
  m->Id = msgId;
  for (u32 i = 0; i < 5; ++i) {
    m->Int[i] = v.ai32_Int[i];
    // Turns -0.0 into 0.0, the same value a packed message would deliver. Vectors are copied
    // unchanged.
    m->Float[i] = v.af32_Float[i] == 0.0f ? 0.0f : v.af32_Float[i];
    m->Vec[i] = v.ast_Vec[i];
  }
}

void ONL_WriteValues(netkit::RMCCall* call, const std::vector<u32>& words) {
  call->WriteU8(1);
  call->WriteU32(static_cast<u32>(words.size()));
  for (u32 w : words) call->WriteU32(w);
}

// The order and widths here must match the reads in ONL_b_DecodeReplicatedCall and
// ONL_ServeWorldMethod. The caller writes the sender, and the key where the method has one, before
// calling this.
void ONL_WritePackedMessage(netkit::RMCCall* call, i8 mdfIdx, u16 msgId, u8 ctrlFlags,
                            const ONL_tt_MessageValues& values) {
  u32 mask = 0;
  std::vector<u32> words;
  ONL_PackMessageValues(values, &mask, &words);
  call->WriteU8(static_cast<u8>(mdfIdx));
  call->WriteU16(msgId);
  call->WriteU8(ctrlFlags);
  call->WriteU32(mask);
  ONL_WriteValues(call, words);
}

bool ONL_b_ReadValues(netkit::ServedCall& call, std::vector<u32>* words) {
  const u8 form = call.u8_Read();
  const u32 count = call.u32_Read();
  // The count is limited before it sizes the vector, and the bytes left must cover it: a count of
  // 3 needs 12 more bytes. On this return the caller's vector is untouched.
  if (call.b_Failed() || form != 1 || count > ONL_kMaxPackedWords || call.Left() < static_cast<std::size_t>(count) * 4)
    return false;
  words->resize(count);
  for (u32 i = 0; i < count; ++i) (*words)[i] = call.u32_Read();
  return !call.b_Failed();
}

// ---- Call contexts ----

void CountedRMCContext::SetMessageTarget(i32 target) {
  switch (target) {
    case -1:
      SetFlag(0x1000 | 0x2000);
      break;
    case -2:
      SetFlag(0x1000);
      break;
    case -3:
      SetFlag(0x400 | 0x40 | 0x100);
      break;
    case -4:
      SetFlag(0x200);
      break;
    default:
      SetTargetStation(static_cast<u32>(target));
      if (target != 0) SetFlag(0x800);
      else ClearFlag(0x800);
      break;
  }
}

void CountedRMCContext::SetReliability(i32 reliable) {
  if (reliable == 1) ClearFlag(0x8);
  else SetFlag(0x8);
}

netkit::BandwidthSampler ONL_go_ReliableCallBytes;
netkit::BandwidthSampler ONL_go_UnreliableCallBytes;

// Counts one entry per station the call goes to, not one per call. A call that could not be made
// adds nothing to the samplers.
bool ONL_b_SendCounted(netkit::Facade* facade, CountedRMCContext* context, netkit::RMCCall* call) {
  // The size before the send: the call's fields move into the kit.
  // Header (object, method, flags, target) and fields.
  const u32 bytes = static_cast<u32>(call->FieldBytes()) + 16;
  // Read before the send for the same reason as the size; the master test below still needs it.
  const netkit::Handle object = call->Object();
  if (!facade->b_SendCall(call)) return false;
  const u32 flags = context->u32_Flags();
  u32 times = 0;
  if ((flags & (0x1000 | 0x200)) != 0) {
    const std::vector<netkit::Handle> stations = facade->Select(netkit::kStationClass, netkit::Selection::All);
    // This station is in the selection but gets no copy over the network, so 4 stations make 3
    // entries.
    times = stations.empty() ? 0 : static_cast<u32>(stations.size() - 1);
  } else if ((flags & 0x400) != 0) {
    // A call to the object's master costs nothing when this station is that master.
    times = facade->b_IsMaster(object) ? 0 : 1;
  } else {
    times = context->TargetStation() != facade->LocalStation() ? 1 : 0;
  }
  netkit::BandwidthSampler& sampler = (flags & 0x8) != 0 ? ONL_go_UnreliableCallBytes : ONL_go_ReliableCallBytes;
  const i64 now = facade->i64_SessionTime();
  for (u32 i = 0; i < times; ++i) sampler.Add(bytes, now);
  return true;
}

// ---- Served calls of the session world ----

namespace {

// The common header of the message methods.
struct Header {
  u32 sender;
  u32 dstKey;
  i8 mdfIdx;
  u16 msgId;
  u8 ctrlFlags;
};

// Reads the payload that method `index` carries and leaves the other fields 0. It reports no
// failure itself: both callers test b_Failed after it, before they use the values.
void ReadPayload(u32 index, netkit::ServedCall& call, ONL_tt_MessageValues* v) {
  std::memset(v, 0, sizeof *v);
  auto vec = [&](MTH_tt_Vector3* out) {
    f32 xyz[3] = {};
    call.b_ReadFloats(xyz, 3);
    *out = {xyz[0], xyz[1], xyz[2]};
  };
  switch (index) {
    case 0:  // ProcessMsg: every field
      for (i32& i : v->ai32_Int) i = static_cast<i32>(call.u32_Read());
      call.b_ReadFloats(v->af32_Float, 5);
      for (MTH_tt_Vector3& vv : v->ast_Vec) vec(&vv);
      for (u32& o : v->au32_Obj) o = call.u32_Read();
      break;
    case 2:
      v->ai32_Int[0] = static_cast<i32>(call.u32_Read());
      break;
    case 3:
      call.b_ReadFloats(v->af32_Float, 1);
      break;
    case 4:
      vec(&v->ast_Vec[0]);
      break;
    case 5:
      v->au32_Obj[0] = call.u32_Read();
      break;
    default:  // ProcessMsg0
      break;
  }
}

}  // namespace

bool ONL_b_DecodeReplicatedCall(u32 index, netkit::ServedCall& call, ONL_tt_ReplicatedCall* out, const char** fault) {
  *out = ONL_tt_ReplicatedCall{};
  *fault = nullptr;
  switch (index) {
    case ONL_kRepActionSet:
      out->u16_MdfId = call.u16_Read();
      out->u16_Action = call.u16_Read();
      out->i32_Flags = static_cast<i32>(call.u32_Read());
      break;
    case ONL_kRepApplySet:
      // Any nonzero byte becomes 1.
      out->b_Apply = call.u8_Read() != 0 ? 1 : 0;
      break;
    case ONL_kRepAskMigration:
      break;
    case ONL_kRepMsg:
    case ONL_kRepMsgBw: {
      out->u32_Sender = call.u32_Read();
      out->i8_MdfIdx = static_cast<i8>(call.u8_Read());
      out->u16_MsgId = call.u16_Read();
      out->u8_CtrlFlags = call.u8_Read();
      if (index == ONL_kRepMsg) {
        ReadPayload(0, call, &out->st_Values);
        break;
      }
      const u32 mask = call.u32_Read();
      std::vector<u32> words;
      // If the mask itself was cut short, this test is skipped, and the b_Failed check after the
      // switch reports the fault as cut-short fields instead.
      if (!call.b_Failed() && !ONL_b_ReadValues(call, &words)) {
        *fault = "packed values not a whole vector of at most 30 words";
        return false;
      }
      ONL_UnpackMessageValues(mask & ((1u << ONL_kPackedFields) - 1), words, &out->st_Values);
      break;
    }
    default:
      *fault = "unknown method";
      return false;
  }
  if (call.b_Failed() || call.Left() != 0) {
    *fault = call.b_Failed() ? "fields cut short" : "bytes left over";
    return false;
  }
  // The rank travels as an unsigned byte, so 0x80 to 0xFF arrive here as -128 to -1.
  if ((index == ONL_kRepMsg || index == ONL_kRepMsgBw) && out->i8_MdfIdx < 0) {
    *fault = "negative queue rank";
    return false;
  }
  return true;
}

// Serves one call on the session world. Message methods end as an event on the queue, so no script
// runs here; ONL_FrameSteps processes the queue later.
netkit::Result ONL_ServeWorldMethod(u32 index, netkit::ServedCall& call, bool callerIsStation) {
  if (index == 7) {  // ProcessReady
    // The caller's handle is what gets recorded as ready, so the call makes sense only from a
    // station.
    if (!callerIsStation) return netkit::kBadRequest;
    NetZWorld* world = ONL_po_GetWorld();
    if (world != nullptr) world->b_AddReady(call.CallingStation());
    return netkit::kCallSuccess;
  }
  if (index == 8) return netkit::kCallSuccess;  // ProcessReset: accepted and ignored
  if (index > 8) return netkit::kUnknownMethod;
  Header h;
  // Unlike the ReplicatedOBJ messages, these carry a destination key between the sender and the
  // rank.
  h.sender = call.u32_Read();
  h.dstKey = call.u32_Read();
  h.mdfIdx = static_cast<i8>(call.u8_Read());
  h.msgId = call.u16_Read();
  h.ctrlFlags = call.u8_Read();
  ONL_tt_MessageValues values;
  if (index == 6) {
    const u32 mask = call.u32_Read();
    std::vector<u32> words;
    if (!ONL_b_ReadValues(call, &words)) return netkit::kBadRequest;
    ONL_UnpackMessageValues(mask & ((1u << ONL_kPackedFields) - 1), words, &values);
  } else {
    ReadPayload(index, call, &values);
  }
  // Checked before the event is built, so a malformed call leaves nothing on the queue.
  if (call.b_Failed() || call.Left() != 0 || h.mdfIdx < 0) return netkit::kBadRequest;
  auto event = std::make_unique<ONLEvents_MSG>();
  ONL_FillMessage(h.msgId, values, &event->mst_Message);
  event->mst_Message.IdStationSource = callerIsStation ? static_cast<i32>(call.CallingStation()) : 0;
  event->mu32_Sender = h.sender;
  // ONL_FillMessage does not copy the object references, so they are put on the event separately.
  for (u32 i = 0; i < 5; ++i) event->mau32_Obj[i] = values.au32_Obj[i];
  event->mu8_CtrlFlags = h.ctrlFlags;
  event->b_HasDstKey = 1;
  event->mu32_DstKey = h.dstKey;
  event->mi8_MdfIdx = h.mdfIdx;
  // release gives up ownership here; the event must not be touched after the push.
  ONL_go_EventQueue.Push(event.release());
  return netkit::kCallSuccess;
}
