// The video library behind the video textures: plays zvid containers
// (zvid.h) from an open file into frame buffers the caller registers, with
// two decode threads.
//
// A handle is used from one thread (the caller's); only the decode jobs run
// on the decode threads, and they touch nothing but the registered buffers
// and the handle's job state. A decode started with BinkDoFrameAsync writes
// the current frame into the current buffer set; the caller must leave the
// buffers alone until BinkDoFrameAsyncWait reports it done.
//
// Pacing: frame n is due (n - s) frame periods after the moment playing
// started at frame s (open, goto), paused time not counted. The clock is the
// platform's performance counter (sys::SetPerformanceCounterSource replaces
// it in tests).
#pragma once

#include "platform/sys/file.h"
#include "platform/sys/types.h"

struct BinkImpl;

struct BINK {
  u32 u32_Width = 0;
  u32 u32_Height = 0;
  u32 u32_Frames = 0;
  u32 u32_FrameNum = 0;                 // current frame, 1-based
  u32 u32_LastFrameNum = 0xFFFFFFFFu;   // last decoded frame; -1 before any
  u32 u32_FrameRate = 0;                // numerator
  u32 u32_FrameRateDiv = 0;
  u32 u32_Decoded = 0;                  // frames decoded since the open
  BinkImpl* p_Impl = nullptr;
};
using HBINK = BINK*;

// Open flags.
inline constexpr u32 BINK_OPEN_CALLER_BUFFERS = 0x400;  // always so here
inline constexpr u32 BINK_OPEN_ALPHA = 0x100000;        // decode the alpha plane
inline constexpr u32 BINK_OPEN_FILE_HANDLE = 0x800000;  // always so here

struct BinkPlane {
  u32 u32_Allocate = 0;  // the plane exists
  void* p_Buffer = nullptr;
  u32 u32_Pitch = 0;
};
// Planes of a set in the order Y, Cr, Cb, A.
struct BinkPlaneSet {
  BinkPlane at_Planes[4];
};
struct BinkFrameBuffers {
  u32 u32_TotalFrames = 0;  // buffer sets
  u32 u32_YABufferWidth = 0;
  u32 u32_YABufferHeight = 0;
  u32 u32_cRcBBufferWidth = 0;
  u32 u32_cRcBBufferHeight = 0;
  u32 u32_FrameNum = 0;  // current set
  BinkPlaneSet at_Frames[2];
};

struct BinkRealtime {
  u32 u32_FrameNum = 0;
  u32 u32_FrameRate = 0;
  u32 u32_FrameRateDiv = 0;
  u32 u32_Frames = 0;
};

using BinkAllocFn = void* (*)(u32 bytes);
using BinkFreeFn = void (*)(void* block);
// Allocation of the library's work buffers (null pair: the C heap).
void BinkSetMemory(BinkAllocFn alloc, BinkFreeFn free);

// Starts decode thread `index` (0 or 1); 1 on success or when it runs.
// A job given to a thread that does not run is done on the caller.
u32 BinkStartAsyncThread(u32 index, void* param);
// Asks the thread to stop once its queued jobs are done; the wait joins it.
u32 BinkRequestStopAsyncThread(u32 index);
u32 BinkWaitStopAsyncThread(u32 index);

// Sound: accepted and ignored (videos play without their sound tracks).
using BinkSoundOpenFn = u32 (*)(void* device);
u32 BinkOpenDirectSound(void* device);
u32 BinkSetSoundSystem(BinkSoundOpenFn open, void* device);
void BinkSetSoundTrack(u32 count, const u32* tracks);

// Opens the container at the file's current position (the handle stays the
// caller's and must stay open until BinkClose); null on failure, with the
// reason in BinkGetError. The container is at most `bytes` long (0: up to
// the file's end), so that reads never leave the entry that holds it. The
// frame rate set by BinkSetFrameRate, when one was, replaces the
// container's for this open.
HBINK BinkOpen(sys::FileHandle file, u32 flags, u64 bytes = 0);
void BinkClose(HBINK bink);
// Text of the last error of the calling thread's opens and decodes.
const char* BinkGetError();
void BinkSetFrameRate(u32 numerator, u32 divisor);

void BinkGetFrameBuffersInfo(HBINK bink, BinkFrameBuffers* out);
void BinkRegisterFrameBuffers(HBINK bink, const BinkFrameBuffers* buffers);

// Starts decoding the current frame on the two threads; 0 when a decode is
// pending already or no buffers are registered.
u32 BinkDoFrameAsync(HBINK bink, u32 thread0, u32 thread1);
// Waits up to `ms` for the pending decode (0xFFFFFFFF: "forever", bounded to
// 5 s); non-zero when it is done (or none was pending).
u32 BinkDoFrameAsyncWait(HBINK bink, i32 ms);

// Non-zero while the current frame is not due yet (always while paused).
u32 BinkWait(HBINK bink);
// Non-zero when playing is more than a frame behind: the frame after the
// current one is due already and a later one exists.
u32 BinkShouldSkip(HBINK bink);
// Moves to the next frame (after the last: frame 1).
void BinkNextFrame(HBINK bink);
// Decodes frame `frame` (clamped to 1..frames) into the current set at
// once, makes it current and restarts the pacing there.
void BinkGoto(HBINK bink, u32 frame, u32 flags);
// 1 pauses, 0 resumes; the paused state.
u32 BinkPause(HBINK bink, u32 pause);
void BinkGetRealtime(HBINK bink, BinkRealtime* out, u32 frames);
