// Load streams: one bigfile entry per loaded set of resources (a world load
// list, its textures, sounds or texts, a UI package) holding, in load order,
// what the loaders of the set read. While a stream is open the typed readers
// (loa_readers.h) take their bytes from it, so the set arrives in one
// sequential read.
//
// Stream entry: an ordinary entry at the stream key, plain or chunked
// (file-header flag 4, chunks of 262140 output bytes). Its content, in load
// order:
//   per resolved reference          u32 key, u32 body size, the body (what
//                                   the load callback reads)
//   per whole-data load             u32 data size, then the fields read
//   per reference-table load        u32 count, count 12-byte references
//   per dynamic access opened from  u32 flags, u32 real size, 32 bytes of
//   the stream                      shadow bigfile suffix
// Fields of read mode 1 are left out of variant-2 and variant-3 streams, and
// fields of mode 3 out of variant-3 streams.
//
// One stream exists at a time, and it serves the thread that opened it: the
// readers of other threads keep using their cursors.
#pragma once

#include "base/loader/loa_readers.h"
#include "platform/sys/types.h"

class BIG;

// The variant to use (0: streams off; 1, 2 or 3); start-up copies the
// command line's choice.
extern u32 LOA_gu32_StreamVariant;
// Size of the stream window in bytes (default 0x400000). A chunked stream
// uses at least one chunk and 4 KiB, a plain one at least 4 KiB.
extern u32 LOA_gu32_StreamBufferSize;

// Kinds of streamed sets.
enum : u32 {
  LOA_kStreamWorldList = 1,
  LOA_kStreamTextures = 2,
  LOA_kStreamSounds = 3,
  LOA_kStreamTexts = 4,
  LOA_kStreamUIPackage = 5,
  LOA_kStreamTextEntry = 6,  // a text entry streamed under its own key
};

// For kinds 1 to 5 and variants 1 to 3:
// ((0x100 - kind) << 24) | (n << 20) | (key & 0xFFFFF), n = 0xE, 0xD, 0xF for
// variants 1, 2, 3; kind 6: the key itself; anything else: 0.
u32 LOA_h_StreamKey(u32 key, u32 variant, u32 kind);

// Opens the stream of a resource's set: returns the stream key, or 0 when
// streams are off. When the bigfile has no stream entry (or it cannot be
// used: not plain or chunked, a bad chunk table, no memory for the window)
// nothing is opened and loading goes on entry by entry. A stream still open
// is closed first.
u32 LOA_h_BeginStream(BIG* bigfile, u32 key, u32 kind);
// Closes the stream; returns 0xFFFFFFFF.
u32 LOA_EndStream(BIG* bigfile);
// 1 while the calling thread has a stream open.
u32 LOA_b_IsStreaming();
// Bytes consumed by reads and skips since the stream opened.
u32 LOA_u32_GetStreamBytesRead();
// Makes n bytes readable at once in the window. 1, or 0 when the stream (or
// the record being resolved) holds fewer than n more bytes or the window is
// too small: the failure mark is then set.
u32 LOA_StreamEnsure(u32 n);
// Skips n bytes. A skip past the end of the stream exhausts it; past the end
// of the record being resolved or of the stream, the failure mark is set.
void LOA_StreamSkip(u32 n);

// ---- Used by the readers and the resolve pass

// Copies n bytes from the stream (across refills). 1, or 0 with the
// destination zeroed and the failure mark set when the stream (or the record
// being resolved) holds fewer.
u32 LOA_b_StreamRead(void* destination, u32 n);

// Reads a reference record header {key, body size}. 0 when the stream holds
// no further record (the failure mark is then set).
u32 LOA_b_StreamReadRecordHeader(u32* key, u32* bodySize);
// Reads of the body that follows stay inside its bodySize bytes (and the
// stream). Returns the consumed count where the body ends.
u32 LOA_u32_StreamBeginBody(u32 bodySize);
// Skips what the load callback left of the body and lifts the body limit.
void LOA_StreamEndBody(u32 bodyEnd);
// Bytes the stream holds after what was consumed (inside the current body).
u32 LOA_u32_StreamBytesLeft();

// ---- Recording: what the content tools use to build streams.

// Receives the bytes a load stream of a variant would hold while loaders read
// entries. Implemented by the stream builder.
class LOA_Recorder {
 public:
  virtual ~LOA_Recorder() = default;
  virtual void Append(const void* bytes, u32 n) = 0;
  // Overwrites 4 bytes already appended, at an offset from the start.
  virtual void PatchU32(u32 offset, u32 value) = 0;
  virtual u32 u32_Size() const = 0;
  virtual u32 u32_Variant() const = 0;
};
// Starts recording on the calling thread (null stops). The readers then read
// cursors as without a stream and append each field present in the
// recorder's variant; LOA_b_IsStreaming stays 0. Refused (0) while the
// thread has a stream open.
u32 LOA_b_SetRecorder(LOA_Recorder* recorder);
// The calling thread's recorder, or null.
LOA_Recorder* LOA_p_GetRecorder();
// Appends raw bytes to the calling thread's recorder, when there is one (the
// record headers and sizes the loader writes).
void LOA_Record(const void* bytes, u32 n);
// The record of a dynamic access opened while recording: flags, real size
// and the shadow suffix (at most 31 characters, zero-padded to 32 bytes).
void LOA_RecordDynAccess(u32 flags, u32 realSize, const char* shadowSuffix);
