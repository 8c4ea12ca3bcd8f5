// The stored layout of a bigfile, the packed project data file (".bf").
//
// Every number is little-endian. A 64-bit file position is two u32 words,
// high word first (i64_, std_file.h); both words 0xFFFFFFFF mean "absent".
//
//   header            5336 bytes at offset 0 (BIG_tt_Header_)
//   file-table block  12-byte block header (slot count, next block position)
//                     followed by its 200-byte entries (BIG_tt_StoredFatEntry_)
//   stored file       32-byte file header (BIG_tt_FileHeader_), stored-size
//                     bytes of data, then the reference table (12-byte
//                     BIG_tt_Ref_ records)
//
// The data of a stored file takes one of four forms, tested in this order:
//   link     (flag bit 0) the path of the linked file; a stored size below
//            1024 is an LZO1X block expanding to the path and its zero
//   chunked  (flag bit 2) u32 N, N u32 chunk sizes, the chunks; chunk i
//            expands at output offset i * 262140; a chunk size of 0 is a raw
//            chunk of min(262140, bytes left) bytes
//   LZO1X    stored size below real size: one block expanding to real size
//   plain    otherwise: stored size equals real size
//
// This layout is shared with the content tools that write bigfiles.
#pragma once

#include <cstddef>

#include "base/files/std_file.h"
#include "platform/sys/types.h"

inline constexpr u32 BIG_kMagic = 0x00454241;  // "ABE" and a zero byte
inline constexpr u32 BIG_kHeaderSize = 5336;
inline constexpr u32 BIG_kBlockHeaderSize = 12;
inline constexpr u32 BIG_kFatEntrySize = 200;
inline constexpr u32 BIG_kFileHeaderSize = 32;
inline constexpr u32 BIG_kRefSize = 12;
inline constexpr u32 BIG_kNameSize = 64;
// Output bytes of one chunk of chunk-compressed data (0x3FFFC, not 0x40000).
inline constexpr u32 BIG_kChunkSize = 262140;
// Link paths: the readers' path buffer, terminator included; a stored link
// of this size or more is an uncompressed path, which is refused.
inline constexpr u32 BIG_kLinkSize = 1024;

// File-header flags.
inline constexpr u32 BIG_kFlagLink = 0x1;
inline constexpr u32 BIG_kFlagChunked = 0x4;

struct BIG_tt_Header_ {
  u32 u32_Magic;
  u8 au8_Reserved0[8];
  u32 u32_FatBlockCount;
  u32 u32_SecondBlockCount;  // only 12 bytes per block are reserved for it
  i64_ i64_FirstFatBlock;
  u8 au8_Reserved1[8];
  u32 u32_FatCapacity;  // entry slots in all blocks together
  u8 au8_Reserved2[4];
  u32 u32_EntryCount;  // slots to read, from the first slot of the first block
  u8 au8_Reserved3[20];
  u32 h_CfgKey;  // key of the configuration text entry
  u8 au8_Reserved4[5264];
};
static_assert(sizeof(BIG_tt_Header_) == BIG_kHeaderSize);
static_assert(offsetof(BIG_tt_Header_, u32_FatBlockCount) == 0x0C);
static_assert(offsetof(BIG_tt_Header_, i64_FirstFatBlock) == 0x14);
static_assert(offsetof(BIG_tt_Header_, u32_FatCapacity) == 0x24);
static_assert(offsetof(BIG_tt_Header_, u32_EntryCount) == 0x2C);
static_assert(offsetof(BIG_tt_Header_, h_CfgKey) == 0x44);

struct BIG_tt_FatBlockHeader_ {
  u32 u32_SlotCount;
  i64_ i64_NextBlock;
};
static_assert(sizeof(BIG_tt_FatBlockHeader_) == BIG_kBlockHeaderSize);

// One file-table entry as stored.
struct BIG_tt_StoredFatEntry_ {
  char az_Name[64];  // zero-padded; not always terminated
  u8 au8_Reserved0[24];
  u32 u32_Extra;  // copied, not interpreted
  u8 au8_Reserved1[8];
  u32 h_Key;
  i64_ i64_Pos;  // high word 0xFFFFFFFF: an empty slot
  u16 u16_Extra;  // copied, not interpreted
  u8 au8_Reserved2[86];
};
static_assert(sizeof(BIG_tt_StoredFatEntry_) == BIG_kFatEntrySize);
static_assert(offsetof(BIG_tt_StoredFatEntry_, u32_Extra) == 88);
static_assert(offsetof(BIG_tt_StoredFatEntry_, h_Key) == 100);
static_assert(offsetof(BIG_tt_StoredFatEntry_, u16_Extra) == 112);

struct BIG_tt_FileHeader_ {
  u32 u32_StoredSize;  // data bytes after this header
  u32 u32_RealSize;    // bytes once expanded (a link: of the linked data)
  u32 u32_RefSize;     // reference-table bytes, a multiple of 12
  u32 u32_Flags;       // BIG_kFlagLink, BIG_kFlagChunked; other bits free
  u32 au32_Reserved[4];
};
static_assert(sizeof(BIG_tt_FileHeader_) == BIG_kFileHeaderSize);

// A reference of a stored file to another entry; the kind chooses the load
// callback of the referenced entry, the second word is the reader's own.
struct BIG_tt_Ref_ {
  u32 h_Key;
  u32 u32_Flags;
  u32 u32_Kind;
};
static_assert(sizeof(BIG_tt_Ref_) == BIG_kRefSize);
