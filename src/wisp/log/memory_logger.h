// The memory logger: a stream writer that records allocation events as
// delta-encoded records in a "MEMORYLOGGERFILE" file. Each optional field of
// a record is written only when it differs from the previous record's value
// and is then marked in the record's flags word.
#pragma once

#include "platform/sys/types.h"
#include "wisp/log/stream.h"

namespace Wisp {

// Record tags.
enum : u8 {
  kMemoryTagAllocation = 1,
  kMemoryTagName = 2,
  kMemoryTagBlock = 9,
  kMemoryTagFree = 10,
  kMemoryTagSequence = 15,
  kMemoryTagEnd = 0xBB,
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
};

struct MemoryLoggerOptions {
  bool b_Compact = false;       // base-128 numbers
  bool b_ThreadIds = true;
  bool b_Context = false;       // the second context value
  bool b_Extras = false;        // the two 16-bit extra fields
  bool b_ExtraWord = false;     // the 32-bit extra word
  bool b_Names = false;         // names of both kinds
  u8 u8_StackDepth = 0;         // call stacks when not 0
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
};

class MemoryLogger : public Stream {
 public:
  static constexpr u32 kHalfSize = 10240;
  static constexpr u32 kHeaderSize = 32;
  static constexpr u32 kGuard = 0x54FE54FE;
  static constexpr u32 kSequenceMark = 0x00BABE00;

  explicit MemoryLogger(const MemoryLoggerOptions& options) : m_Options(options) {}

  // Takes the two halves, names the file after the pattern (raising the
  // name notification) and writes the 32-byte header under the lock.
  void Start(u32 a, u8 b, const char* pattern);

  // Event writers: false when the record was dropped (on the owner thread).
  // None of them changes the library's current error.
  bool LogBlock(const MemoryBlockEvent& event);
  bool LogFree(u32 sequence, u32 context, u32 value);
  bool LogName(u32 sequence, u32 context, const char* name);
  // The single byte that ends the log.
  bool LogEnd();

  const char* GetFileName() const { return mac_FileName; }
  u32 GetCounter() const { return mu32_Counter; }
  u32 GetSequenceWord() const { return mu32_SequenceWord; }

 private:
  class Record;
  bool Emit(u32 sequence, u8 tag, u32 context, void (*fill)(MemoryLogger*, Record&, const void*), const void* arg);
  static void FillBlock(MemoryLogger* self, Record& r, const void* arg);
  static void FillFree(MemoryLogger* self, Record& r, const void* arg);
  static void FillName(MemoryLogger* self, Record& r, const void* arg);

  MemoryLoggerOptions m_Options;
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
  char mac_LastName[33] = {};
  char mac_LastFileName[33] = {};
  bool mb_HaveName = false;
  bool mb_HaveFileName = false;
  u32 mu32_GuardA = 0;
  u32 mu32_GuardB = 0;
  u32 mau32_Stack[255] = {};
  u32 mu32_StackFrames = 0;
  u32 mu32_SequenceWord = 0;
  u32 mu32_Counter = 0;
};

}  // namespace Wisp
