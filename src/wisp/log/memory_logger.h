// The memory logger: a stream writer that records allocation events as
// delta-encoded records in a "MEMORYLOGGERFILE" file. Each optional field of
// a record is written only when it differs from the previous record's value
// and is then marked in the record's flags word.
#pragma once

#include "platform/sys/types.h"
#include "wisp/log/file_stream.h"
#include "wisp/log/stream.h"

namespace Wisp {

class DeviceManager;

// Record tags.
enum : u8 {
  kMemoryTagAllocation = 1,
  kMemoryTagName = 2,
  kMemoryTagBlock = 9,
  kMemoryTagFree = 10,
  kMemoryTagRange = 11,
  kMemoryTagMarkA = 12,
  kMemoryTagMarkB = 13,
  kMemoryTagPair = 14,
  kMemoryTagSequence = 15,
  kMemoryTagTriple = 16,
  kMemoryTagCachedName = 32,
  kMemoryTagPlain = 33,
  kMemoryTagEnd = 0xBB,
  // Tags 2 + code: the block writer's family (code 7 is tag 9).
  kMemoryTagFamilyBase = 2,
};

// Bits of a record's flags word.
enum : u16 {
  kMemoryFlagThread = 0x0001,
  kMemoryFlagContext = 0x0002,
  kMemoryFlagSize = 0x0004,
  kMemoryFlagExtraA = 0x0008,
  kMemoryFlagExtraB = 0x0010,
  kMemoryFlagKind = 0x0020,
  kMemoryFlagName = 0x0040,
  kMemoryFlagFileName = 0x0080,
  kMemoryFlagStackId = 0x0400,
  kMemoryFlagWord = 0x0800,
  kMemoryFlagSecondName = 0x1000,
  kMemoryFlagCachedName = 0x2000,
};

// Header feature bits.
enum : u16 {
  kMemoryFeatureThreads = 0x0001,
  kMemoryFeatureContext = 0x0002,
  kMemoryFeatureExtraA = 0x0004,
  kMemoryFeatureExtraB = 0x0008,
  kMemoryFeatureStacks = 0x0100,
  kMemoryFeatureExtraBlock = 0x0200,
  kMemoryFeatureNames = 0x0400,
  kMemoryFeatureWord = 0x0800,
  kMemoryFeatureSecondWord = 0x1000,
};

struct MemoryLoggerOptions {
  bool b_Compact = false;  // base-128 numbers
  bool b_ThreadIds = true;
  bool b_Context = false;     // the second context value
  bool b_Extras = false;      // the two 16-bit extra fields
  bool b_ExtraWord = false;   // the 32-bit extra word
  bool b_SecondWord = false;  // a second 32-bit extra word (allocation records)
  bool b_Names = false;       // names of both kinds
  bool b_ExtraBlock = false;  // the extra block (a length byte and its bytes)
  u8 u8_StackDepth = 0;       // call stacks when not 0
};

// One block event (tag 9).
struct MemoryBlockEvent {
  u32 u32_Sequence = 0;
  u32 u32_Context = 0;
  u32 u32_Value = 0;
  u32 u32_Size = 0;
  u16 u16_ExtraA = 0;
  u16 u16_ExtraB = 0;
  u8 u8_Kind = 0;
  u32 u32_Word = 0;
  const char* p_Name = nullptr;
  const char* p_FileName = nullptr;
  const u32* p_Stack = nullptr;  // frames, low 32 bits
  u32 u32_Frames = 0;
  u16 u16_StackId = 0;
  // The extra block (at most kMaxExtraBlock bytes are written).
  const void* p_Extra = nullptr;
  u32 u32_ExtraLength = 0;
  // Further values of the other record kinds: the closing value of a range
  // record, the second and third values of a triple record.
  u32 au32_More[2] = {};
};

// One allocation event (tag 1).
struct MemoryAllocationEvent {
  u32 u32_Sequence = 0;
  u32 u32_Context = 0;
  u8 u8_Kind = 0;
  const char* p_Name = nullptr;
  const char* p_SecondName = nullptr;  // written (0x1000) when names are on and it changed
  u32 u32_Word = 0;                    // written when the extra word is on
  u32 u32_SecondWord = 0;              // written when the second extra word is on
};

class MemoryLogger : public Stream {
 public:
  static constexpr u32 kHalfSize = 10240;
  static constexpr u32 kHeaderSize = 32;
  static constexpr u32 kGuard = 0x54FE54FE;
  static constexpr u32 kSequenceMark = 0x00BABE00;
  static constexpr u32 kMaxExtraBlock = 255;
  static constexpr u32 kNameCacheSize = 128;
  static constexpr u32 kFileNameCacheSize = 256;

  // Joins the log-output registry when start-up has built it.
  explicit MemoryLogger(const MemoryLoggerOptions& options, DeviceManager* manager = nullptr);
  // Leaves the registry; closes the file.
  ~MemoryLogger() override;

  // Takes the two halves, expands the file-name pattern's path macros into
  // the file name (at most 255 characters), raises the name notification,
  // opens the file when the name finds a writable device (the stream then
  // writes to it), and writes the 32-byte header under the lock.
  void Start(u32 a, u8 b, const char* pattern);
  // Flushes what the stream holds and closes the file.
  void Close() override;
  bool HasFile() const { return m_Output.Get() != nullptr; }

  // Event writers: false when the record was dropped (on the owner thread).
  // None of them changes the library's current error.
  bool LogAllocation(const MemoryAllocationEvent& event);
  // Tag 2 + code with the block fields; LogBlock is code 7 (tag 9).
  bool LogCoded(u8 code, const MemoryBlockEvent& event);
  bool LogBlock(const MemoryBlockEvent& event) { return LogCoded(kMemoryTagBlock - kMemoryTagFamilyBase, event); }
  bool LogFree(u32 sequence, u32 context, u32 value);
  bool LogName(u32 sequence, u32 context, const char* name);
  // Tag 11: value, size, extras, kind byte, call stack, extra block, then
  // the closing value (au32_More[0]).
  bool LogRange(const MemoryBlockEvent& event);
  // Tags 12 and 13 (`second` picks 13): value, kind byte, call stack.
  bool LogMark(bool second, const MemoryBlockEvent& event);
  // Tag 14: two values and a name.
  bool LogPair(u32 sequence, u32 context, u32 first, u32 second, const char* name);
  // Tag 16: value, au32_More[0], au32_More[1], kind byte, call stack.
  bool LogTriple(const MemoryBlockEvent& event);
  // Tag 32: the name, written (0x2000) only when it differs from the
  // cached one.
  bool LogCachedName(u32 sequence, u32 context, const char* name);
  // Tag 33: the framing alone.
  bool LogPlain(u32 sequence, u32 context);
  // The single byte that ends the log.
  bool LogEnd();

  const char* GetFileName() const { return mac_FileName; }
  u32 GetCounter() const { return mu32_Counter; }
  u32 GetSequenceWord() const { return mu32_SequenceWord; }

 private:
  class Record;
  using Fill = void (*)(MemoryLogger*, Record&, const void*);
  bool Emit(u32 sequence, u8 tag, u32 context, Fill fill, const void* arg);
  // The optional fields, each written when it changed (or is enabled).
  void PutSize(Record& r, u32 size);
  void PutExtras(Record& r, const MemoryBlockEvent& e);
  void PutKind(Record& r, u8 kind);
  void PutWord(Record& r, u32 word);
  void PutNames(Record& r, const MemoryBlockEvent& e);
  void PutStack(Record& r, const MemoryBlockEvent& e);
  void PutExtraBlock(Record& r, const MemoryBlockEvent& e);

  MemoryLoggerOptions m_Options;
  StreamFileOutput m_Output;
  u8 mau8_First[kHalfSize] = {};
  u8 mau8_Second[kHalfSize] = {};
  char mac_FileName[256] = {};
  // Values of the previous record.
  u32 mu32_Thread = 0xFFFFFFFF;
  u32 mu32_Context = 0xFFFFFFFF;
  u32 mu32_Size = 0xFFFFFFFF;
  u16 mu16_ExtraA = 0xFFFF;
  u16 mu16_ExtraB = 0xFFFF;
  u16 mu16_StackId = 0xFFFF;
  i32 mi32_Kind = -1;
  u32 mu32_Word = 0xFFFFFFFF;
  // The name caches: the last name of each kind, compared in full (up to
  // the cache's size) though at most 32 characters are written.
  char mac_NameCache[kNameCacheSize] = {};
  char mac_FileNameCache[kFileNameCacheSize] = {};
  char mac_SecondNameCache[kNameCacheSize] = {};
  char mac_CachedName[kFileNameCacheSize] = {};
  bool mb_HaveName = false;
  bool mb_HaveFileName = false;
  bool mb_HaveSecondName = false;
  bool mb_HaveCachedName = false;
  u32 mu32_GuardA = 0;
  u32 mu32_GuardB = 0;
  u32 mau32_Stack[255] = {};
  u32 mu32_StackFrames = 0;
  u32 mu32_SequenceWord = 0;
  u32 mu32_Counter = 0;
};

}  // namespace Wisp
