/*
 * Turns allocation events into compact binary records and appends them to a double-buffered stream
 * that can feed a file. Start must run first, since it supplies the two halves and writes the
 * header whose option bits tell a reader which fields to expect. The Log methods go through Emit,
 * which takes the stream lock, lets a fill callback add the fields and writes the record. Several
 * Put helpers compare a field with the value cached in the logger, so a record can be read only
 * after those before it.
 */
#include "wisp/log/memory_logger.h"

#include <cstring>

#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/log/log_output_registry.h"
#include "wisp/system/path_macros.h"

namespace Wisp {

// A record being built: at most a few hundred bytes.
class MemoryLogger::Record {
 public:
  // Neither this nor Bytes checks the room left, so a record must stay bounded by the caps on
  // names, frames and the extra block: 255 frames, the largest depth a byte can hold, already take
  // 1020 of the 2048 bytes.
  void Byte(u8 v) { mau8_Data[mu32_Length++] = v; }
  void Bytes(const void* p, u32 n) {
    std::memcpy(mau8_Data + mu32_Length, p, n);
    mu32_Length += n;
  }
  void Word(u32 v) { Bytes(&v, 4); }
  void Half(u16 v) { Bytes(&v, 2); }
  // Compact form stores seven bits per byte, lowest group first, with the top bit set on all but
  // the last: 300 (0x12C) gives 0xAC, then 0x02. A value below 0x80 takes one byte, and the
  // largest values take five.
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
  u8 mau8_Data[2048];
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

// True (and the cache updated) when the name differs from the last one of
// its kind; names are compared up to the cache's size. A null name always
// counts as changed.
bool NameChanged(const char* name, char* cache, u32 size, bool* have) {
  if (name != nullptr && *have && std::strncmp(name, cache, size - 1) == 0) return false;
  // Clearing the whole cache first keeps it terminated, because strncpy copies at most size - 1
  // characters and adds no 0 when the name is longer.
  std::memset(cache, 0, size);
  if (name != nullptr) std::strncpy(cache, name, size - 1);
  *have = name != nullptr;
  return true;
}

}  // namespace

MemoryLogger::MemoryLogger(const MemoryLoggerOptions& options, DeviceManager* manager)
    : m_Options(options), m_Output(manager) {
  if (LogOutputRegistry* registry = GetLogOutputRegistry()) registry->Add(this);
}

MemoryLogger::~MemoryLogger() {
  if (IsRegistered()) {
    if (LogOutputRegistry* registry = GetLogOutputRegistry()) registry->Remove(this);
  }
  m_Output.Close();
}

void MemoryLogger::Close() {
  // Before Start there are no halves and so nothing to flush. The lock keeps other threads from
  // appending to the half while it is handed over.
  if (GetCurrentHalf() != nullptr) {
    StreamLockScope lock(this);
    FlushUsed();
  }
  m_Output.Close();
}

void MemoryLogger::Start(u32 a, u8 b, const char* pattern) {
  SetHalves(mau8_First, mau8_Second, kHalfSize);
  std::memset(mac_FileName, 0, sizeof mac_FileName);
  // A name that does not fit keeps what fits.
  ExpandPathMacros(pattern != nullptr ? pattern : "", mac_FileName, 256);
  mac_FileName[255] = 0;
  if (m_NameNotification) m_NameNotification(this, mac_FileName);
  if (mac_FileName[0] != 0 && m_Output.Open(mac_FileName)) m_Output.Feed(this);
  StreamLockScope lock(this);
  u8 header[kHeaderSize];
  std::memcpy(header, "MEMORYLOGGERFILE", 16);
  header[16] = 27;
  // Bit 0x08 is set in every header; a stack depth adds 0x02 and compact numbers add 0x04, so both
  // together give 0x0E.
  header[17] = static_cast<u8>(0x08 | (m_Options.u8_StackDepth != 0 ? 0x02 : 0) | (m_Options.b_Compact ? 0x04 : 0));
  header[18] = b;
  std::memcpy(header + 19, &a, 4);
  header[23] = m_Options.u8_StackDepth;
  header[24] = header[25] = 0;
  const MemoryLoggerOptions& o = m_Options;
  u16 features =
      static_cast<u16>((o.b_ThreadIds ? kMemoryFeatureThreads : 0) | (o.b_Context ? kMemoryFeatureContext : 0) |
                       (o.b_Extras ? kMemoryFeatureExtraA | kMemoryFeatureExtraB : 0) |
                       (o.u8_StackDepth != 0 ? kMemoryFeatureStacks : 0) |
                       (o.b_ExtraBlock ? kMemoryFeatureExtraBlock : 0) | (o.b_Names ? kMemoryFeatureNames : 0) |
                       (o.b_ExtraWord ? kMemoryFeatureWord : 0) | (o.b_SecondWord ? kMemoryFeatureSecondWord : 0));
  std::memcpy(header + 26, &features, 2);
  std::memset(header + 28, 0xFF, 4);
  Write(header, kHeaderSize);
  mu32_GuardA = mu32_GuardB = kGuard;
  mu32_StackFrames = 0;
  mu32_SequenceWord = kSequenceMark;
  mu32_Counter = 0;
}

// Frames one record: the tag, two bytes of flags, the thread and context if they changed, then
// whatever fill adds. The lock spans both the comparison with the cached values and the write;
// otherwise another thread's record could slip in between and the differences would refer to the
// wrong predecessor.
bool MemoryLogger::Emit(u32 sequence, u8 tag, u32 context, Fill fill, const void* arg) {
  if (IsOwnerThread()) return false;
  // Writing can flush and so run callbacks that set an error; the caller's error is put back at
  // the end.
  const ErrorCode saved = GetError();
  {
    StreamLockScope lock(this);
    // A sequence of 0 asks for no mark. With the counter at 8, sequence 8 adds nothing, while 10
    // first writes tag 15 and the value 10; the counter becomes 10 and, after the record, 11.
    if (sequence != 0 && sequence != mu32_Counter) {
      u8 mark[5] = {kMemoryTagSequence};
      std::memcpy(mark + 1, &sequence, 4);
      Write(mark, 5);
      mu32_Counter = sequence;
    }
    Record r;
    r.Byte(tag);
    // Holds the place of the flags, which are known only once fill has run and are then copied
    // over bytes 1 and 2.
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

void MemoryLogger::PutSize(Record& r, u32 size) {
  // Sizes are rounded up to a multiple of 4096 before the comparison, so 5000 and then 6000 both
  // become 8192 and the second adds no field.
  size = (size + 4095u) & ~4095u;
  if (size == mu32_Size) return;
  r.Number(size, m_Options.b_Compact);
  r.mu16_Flags |= kMemoryFlagSize;
  mu32_Size = size;
}

void MemoryLogger::PutExtras(Record& r, const MemoryBlockEvent& e) {
  if (!m_Options.b_Extras) return;
  if (e.u16_ExtraA != mu16_ExtraA) {
    r.Half(e.u16_ExtraA);
    r.mu16_Flags |= kMemoryFlagExtraA;
    mu16_ExtraA = e.u16_ExtraA;
  }
  if (e.u16_ExtraB != mu16_ExtraB) {
    r.Half(e.u16_ExtraB);
    r.mu16_Flags |= kMemoryFlagExtraB;
    mu16_ExtraB = e.u16_ExtraB;
  }
}

void MemoryLogger::PutKind(Record& r, u8 kind) {
  // The cached kind is a signed int that starts at -1, so the first kind differs from it whatever
  // byte it is.
  if (kind == mi32_Kind) return;
  r.Byte(kind);
  r.mu16_Flags |= kMemoryFlagKind;
  mi32_Kind = kind;
}

void MemoryLogger::PutWord(Record& r, u32 word) {
  if (!m_Options.b_ExtraWord || word == mu32_Word) return;
  r.Number(word, m_Options.b_Compact);
  r.mu16_Flags |= kMemoryFlagWord;
  mu32_Word = word;
}

void MemoryLogger::PutNames(Record& r, const MemoryBlockEvent& e) {
  if (!m_Options.b_Names) return;
  if (NameChanged(e.p_Name, mac_NameCache, kNameCacheSize, &mb_HaveName)) {
    r.Name(e.p_Name);
    r.mu16_Flags |= kMemoryFlagName;
  }
  const char* file = BaseName(e.p_FileName);
  if (NameChanged(file, mac_FileNameCache, kFileNameCacheSize, &mb_HaveFileName)) {
    r.Name(file);
    r.mu16_Flags |= kMemoryFlagFileName;
  }
}

// Stores the stack as a difference from the last one: the count of equal leading frames, the
// frames that follow, and a 0 word as the end. After A, B, C the stack A, B, D gives 2, D, 0, and
// an unchanged stack gives 3, 0. These bytes carry no flag, so a reader must learn from the header
// that stacks are on.
void MemoryLogger::PutStack(Record& r, const MemoryBlockEvent& e) {
  if (m_Options.u8_StackDepth == 0) return;
  const u32 frames = e.p_Stack == nullptr                     ? 0
                     : e.u32_Frames < m_Options.u8_StackDepth ? e.u32_Frames
                                                              : m_Options.u8_StackDepth;
  u32 shared = 0;
  while (shared < frames && shared < mu32_StackFrames && shared < 255 && e.p_Stack[shared] == mau32_Stack[shared])
    ++shared;
  r.Byte(static_cast<u8>(shared));
  for (u32 i = shared; i < frames; ++i) r.Word(e.p_Stack[i]);
  r.Word(0);
  if (frames != 0) std::memcpy(mau32_Stack, e.p_Stack, frames * 4);
  mu32_StackFrames = frames;
  if (e.u16_StackId != mu16_StackId) {
    r.Half(e.u16_StackId);
    r.mu16_Flags |= kMemoryFlagStackId;
    mu16_StackId = e.u16_StackId;
  }
}

void MemoryLogger::PutExtraBlock(Record& r, const MemoryBlockEvent& e) {
  if (!m_Options.b_ExtraBlock) return;
  // The cap lets the length fit its one byte: 300 bytes are cut to 255, and a null block is
  // written as length 0.
  const u32 n = e.p_Extra == nullptr ? 0 : e.u32_ExtraLength < kMaxExtraBlock ? e.u32_ExtraLength : kMaxExtraBlock;
  r.Byte(static_cast<u8>(n));
  if (n != 0) r.Bytes(e.p_Extra, n);
}

bool MemoryLogger::LogCoded(u8 code, const MemoryBlockEvent& event) {
  // The order of these calls is the order of the fields in the record. The flags say which
  // optional fields are present but not where, so moving a call changes the file format.
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const MemoryBlockEvent& e = *static_cast<const MemoryBlockEvent*>(arg);
    r.Word(e.u32_Value);
    self->PutSize(r, e.u32_Size);
    self->PutExtras(r, e);
    self->PutKind(r, e.u8_Kind);
    self->PutWord(r, e.u32_Word);
    self->PutNames(r, e);
    self->PutStack(r, e);
    self->PutExtraBlock(r, e);
  };
  return Emit(event.u32_Sequence, static_cast<u8>(kMemoryTagFamilyBase + code), event.u32_Context, fill, &event);
}

bool MemoryLogger::LogAllocation(const MemoryAllocationEvent& event) {
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const MemoryAllocationEvent& e = *static_cast<const MemoryAllocationEvent*>(arg);
    const MemoryLoggerOptions& o = self->m_Options;
    // The kind and first name are written each time, without a flag and even when b_Names is off;
    // only the second name goes through a cache. The two words below have no flag either and are
    // announced by the header's feature bits.
    r.Byte(e.u8_Kind);
    r.Name(e.p_Name);
    if (o.b_Names && NameChanged(e.p_SecondName, self->mac_SecondNameCache, kNameCacheSize, &self->mb_HaveSecondName)) {
      r.Name(e.p_SecondName);
      r.mu16_Flags |= kMemoryFlagSecondName;
    }
    if (o.b_ExtraWord) r.Word(e.u32_Word);
    if (o.b_SecondWord) r.Word(e.u32_SecondWord);
  };
  return Emit(event.u32_Sequence, kMemoryTagAllocation, event.u32_Context, fill, &event);
}

bool MemoryLogger::LogRange(const MemoryBlockEvent& event) {
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const MemoryBlockEvent& e = *static_cast<const MemoryBlockEvent*>(arg);
    r.Word(e.u32_Value);
    self->PutSize(r, e.u32_Size);
    self->PutExtras(r, e);
    self->PutKind(r, e.u8_Kind);
    self->PutStack(r, e);
    self->PutExtraBlock(r, e);
    r.Word(e.au32_More[0]);
  };
  return Emit(event.u32_Sequence, kMemoryTagRange, event.u32_Context, fill, &event);
}

bool MemoryLogger::LogMark(bool second, const MemoryBlockEvent& event) {
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const MemoryBlockEvent& e = *static_cast<const MemoryBlockEvent*>(arg);
    r.Word(e.u32_Value);
    // The kind and stack caches are shared with the block records, so a mark after a block of the
    // same kind leaves the kind out.
    self->PutKind(r, e.u8_Kind);
    self->PutStack(r, e);
  };
  return Emit(event.u32_Sequence, second ? kMemoryTagMarkB : kMemoryTagMarkA, event.u32_Context, fill, &event);
}

bool MemoryLogger::LogTriple(const MemoryBlockEvent& event) {
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const MemoryBlockEvent& e = *static_cast<const MemoryBlockEvent*>(arg);
    r.Word(e.u32_Value);
    r.Word(e.au32_More[0]);
    r.Word(e.au32_More[1]);
    self->PutKind(r, e.u8_Kind);
    self->PutStack(r, e);
  };
  return Emit(event.u32_Sequence, kMemoryTagTriple, event.u32_Context, fill, &event);
}

bool MemoryLogger::LogPair(u32 sequence, u32 context, u32 first, u32 second, const char* name) {
  struct Pair {
    u32 first, second;
    const char* name;
  } pair{first, second, name};
  const Fill fill = [](MemoryLogger*, Record& r, const void* arg) {
    const Pair& p = *static_cast<const Pair*>(arg);
    r.Word(p.first);
    r.Word(p.second);
    r.Name(p.name);
  };
  // The pair lives on this stack frame, which is enough because Emit runs fill before it returns.
  return Emit(sequence, kMemoryTagPair, context, fill, &pair);
}

bool MemoryLogger::LogCachedName(u32 sequence, u32 context, const char* name) {
  const Fill fill = [](MemoryLogger* self, Record& r, const void* arg) {
    const char* n = static_cast<const char*>(arg);
    // A repeated name still gives a record, only with the flag clear and no name bytes.
    if (!NameChanged(n, self->mac_CachedName, kFileNameCacheSize, &self->mb_HaveCachedName)) return;
    r.Name(n);
    r.mu16_Flags |= kMemoryFlagCachedName;
  };
  return Emit(sequence, kMemoryTagCachedName, context, fill, name);
}

bool MemoryLogger::LogPlain(u32 sequence, u32 context) {
  return Emit(sequence, kMemoryTagPlain, context, nullptr, nullptr);
}

bool MemoryLogger::LogFree(u32 sequence, u32 context, u32 value) {
  const Fill fill = [](MemoryLogger*, Record& r, const void* arg) { r.Word(*static_cast<const u32*>(arg)); };
  return Emit(sequence, kMemoryTagFree, context, fill, &value);
}

bool MemoryLogger::LogName(u32 sequence, u32 context, const char* name) {
  const Fill fill = [](MemoryLogger*, Record& r, const void* arg) { r.Name(static_cast<const char*>(arg)); };
  return Emit(sequence, kMemoryTagName, context, fill, name);
}

// Passing sequence 0 keeps a sequence mark from coming before the end byte, and Emit writes this
// tag without flags or fields.
bool MemoryLogger::LogEnd() { return Emit(0, kMemoryTagEnd, 0, nullptr, nullptr); }

}  // namespace Wisp
