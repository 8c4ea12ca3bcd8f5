#include "wisp/log/memory_logger.h"

#include <cstring>

#include "platform/sys/locks.h"
#include "wisp/core/error.h"

namespace Wisp {

// A record being built: at most a few hundred bytes.
class MemoryLogger::Record {
 public:
  void Byte(u8 v) { mau8_Data[mu32_Length++] = v; }
  void Bytes(const void* p, u32 n) {
    std::memcpy(mau8_Data + mu32_Length, p, n);
    mu32_Length += n;
  }
  void Word(u32 v) { Bytes(&v, 4); }
  void Half(u16 v) { Bytes(&v, 2); }
  void Number(u32 v, bool compact) {
    if (!compact) return Word(v);
    while (v >= 0x80) {
      Byte(static_cast<u8>(v | 0x80));
      v >>= 7;
    }
    Byte(static_cast<u8>(v));
  }
  // A length byte (at most 32) and the characters; a null name is one 0.
  void Name(const char* name) {
    u32 n = name == nullptr ? 0 : static_cast<u32>(std::strlen(name));
    if (n > 32) n = 32;
    Byte(static_cast<u8>(n));
    if (n != 0) Bytes(name, n);
  }
  u8 mau8_Data[1536];
  u32 mu32_Length = 0;
  u16 mu16_Flags = 0;
};

namespace {

// The part after the last '/' or '\'.
const char* BaseName(const char* path) {
  if (path == nullptr) return nullptr;
  const char* base = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

// True (and the cache updated) when the name differs from the last one.
bool NameChanged(const char* name, char* last, bool* have) {
  char cut[33] = {};
  if (name != nullptr) std::strncpy(cut, name, 32);
  if (*have && std::strcmp(cut, last) == 0 && name != nullptr) return false;
  std::memcpy(last, cut, sizeof(cut));
  *have = name != nullptr;
  return true;
}

}  // namespace

void MemoryLogger::Start(u32 a, u8 b, const char* pattern) {
  SetHalves(mau8_First, mau8_Second, kHalfSize);
  std::strncpy(mac_FileName, pattern != nullptr ? pattern : "", 255);
  mac_FileName[255] = 0;
  if (m_NameNotification) m_NameNotification(this, mac_FileName);
  StreamLockScope lock(this);
  u8 header[kHeaderSize];
  std::memcpy(header, "MEMORYLOGGERFILE", 16);
  header[16] = 27;
  header[17] = static_cast<u8>(0x08 | (m_Options.u8_StackDepth != 0 ? 0x02 : 0) | (m_Options.b_Compact ? 0x04 : 0));
  header[18] = b;
  std::memcpy(header + 19, &a, 4);
  header[23] = m_Options.u8_StackDepth;
  header[24] = header[25] = 0;
  u16 features = static_cast<u16>((m_Options.b_ThreadIds ? 0x0001 : 0) | (m_Options.b_Context ? 0x0002 : 0) |
                                  (m_Options.b_Extras ? 0x000C : 0) | (m_Options.u8_StackDepth != 0 ? 0x0100 : 0) |
                                  (m_Options.b_Names ? 0x0400 : 0) | (m_Options.b_ExtraWord ? 0x0800 : 0));
  std::memcpy(header + 26, &features, 2);
  std::memset(header + 28, 0xFF, 4);
  Write(header, kHeaderSize);
  mu32_GuardA = mu32_GuardB = kGuard;
  mu32_StackFrames = 0;
  mu32_SequenceWord = kSequenceMark;
  mu32_Counter = 0;
}

bool MemoryLogger::Emit(u32 sequence, u8 tag, u32 context, void (*fill)(MemoryLogger*, Record&, const void*),
                        const void* arg) {
  if (IsOwnerThread()) return false;
  const ErrorCode saved = GetError();
  {
    StreamLockScope lock(this);
    if (sequence != 0 && sequence != mu32_Counter) {
      u8 mark[5] = {kMemoryTagSequence};
      std::memcpy(mark + 1, &sequence, 4);
      Write(mark, 5);
      mu32_Counter = sequence;
    }
    Record r;
    r.Byte(tag);
    r.Half(0);
    if (tag != kMemoryTagEnd) {
      if (m_Options.b_ThreadIds) {
        u32 thread = sys::u32_CurrentThreadId();
        if (thread != mu32_Thread) {
          r.Number(thread, m_Options.b_Compact);
          r.mu16_Flags |= kMemoryFlagThread;
          mu32_Thread = thread;
        }
      }
      if (m_Options.b_Context && context != mu32_Context) {
        r.Number(context, m_Options.b_Compact);
        r.mu16_Flags |= kMemoryFlagContext;
        mu32_Context = context;
      }
      if (fill != nullptr) fill(this, r, arg);
      std::memcpy(r.mau8_Data + 1, &r.mu16_Flags, 2);
      Write(r.mau8_Data, r.mu32_Length);
    } else {
      Write(r.mau8_Data, 1);
    }
    ++mu32_Counter;
  }
  SetError(saved);
  return true;
}

void MemoryLogger::FillBlock(MemoryLogger* self, Record& r, const void* arg) {
  const MemoryBlockEvent& e = *static_cast<const MemoryBlockEvent*>(arg);
  const MemoryLoggerOptions& o = self->m_Options;
  r.Word(e.u32_Value);
  u32 size = (e.u32_Size + 4095u) & ~4095u;
  if (size != self->mu32_Size) {
    r.Number(size, o.b_Compact);
    r.mu16_Flags |= kMemoryFlagSize;
    self->mu32_Size = size;
  }
  if (o.b_Extras) {
    if (e.u16_ExtraA != self->mu16_ExtraA) {
      r.Half(e.u16_ExtraA);
      r.mu16_Flags |= kMemoryFlagExtraA;
      self->mu16_ExtraA = e.u16_ExtraA;
    }
    if (e.u16_ExtraB != self->mu16_ExtraB) {
      r.Half(e.u16_ExtraB);
      r.mu16_Flags |= kMemoryFlagExtraB;
      self->mu16_ExtraB = e.u16_ExtraB;
    }
  }
  if (e.u8_Kind != self->mi32_Kind) {
    r.Byte(e.u8_Kind);
    r.mu16_Flags |= kMemoryFlagKind;
    self->mi32_Kind = e.u8_Kind;
  }
  if (o.b_ExtraWord && e.u32_Word != self->mu32_Word) {
    r.Number(e.u32_Word, o.b_Compact);
    r.mu16_Flags |= kMemoryFlagWord;
    self->mu32_Word = e.u32_Word;
  }
  if (o.b_Names) {
    if (NameChanged(e.p_Name, self->mac_LastName, &self->mb_HaveName)) {
      r.Name(e.p_Name);
      r.mu16_Flags |= kMemoryFlagName;
    }
    const char* file = BaseName(e.p_FileName);
    if (NameChanged(file, self->mac_LastFileName, &self->mb_HaveFileName)) {
      r.Name(file);
      r.mu16_Flags |= kMemoryFlagFileName;
    }
  }
  if (o.u8_StackDepth != 0) {
    u32 frames = e.u32_Frames < o.u8_StackDepth ? e.u32_Frames : o.u8_StackDepth;
    u32 shared = 0;
    while (shared < frames && shared < self->mu32_StackFrames && shared < 255 &&
           e.p_Stack[shared] == self->mau32_Stack[shared])
      ++shared;
    r.Byte(static_cast<u8>(shared));
    for (u32 i = shared; i < frames; ++i) r.Word(e.p_Stack[i]);
    r.Word(0);
    if (frames != 0) std::memcpy(self->mau32_Stack, e.p_Stack, frames * 4);
    self->mu32_StackFrames = frames;
    if (e.u16_StackId != self->mu16_StackId) {
      r.Half(e.u16_StackId);
      r.mu16_Flags |= kMemoryFlagStackId;
      self->mu16_StackId = e.u16_StackId;
    }
  }
}

void MemoryLogger::FillFree(MemoryLogger*, Record& r, const void* arg) { r.Word(*static_cast<const u32*>(arg)); }

void MemoryLogger::FillName(MemoryLogger*, Record& r, const void* arg) { r.Name(static_cast<const char*>(arg)); }

bool MemoryLogger::LogBlock(const MemoryBlockEvent& event) {
  return Emit(event.u32_Sequence, kMemoryTagBlock, event.u32_Context, FillBlock, &event);
}

bool MemoryLogger::LogFree(u32 sequence, u32 context, u32 value) {
  return Emit(sequence, kMemoryTagFree, context, FillFree, &value);
}

bool MemoryLogger::LogName(u32 sequence, u32 context, const char* name) {
  return Emit(sequence, kMemoryTagName, context, FillName, name);
}

bool MemoryLogger::LogEnd() { return Emit(0, kMemoryTagEnd, 0, nullptr, nullptr); }

}  // namespace Wisp
