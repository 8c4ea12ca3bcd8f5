// Pad recordings: a file that holds, frame by frame, what changed on one pad.
//
// File ("WISPPADR", all values little-endian): a 12-byte header (the eight
// characters "WISPPADR", version byte 2, a reserved byte and a reserved
// 16-bit word, written as 0 and ignored on reading), then records back to
// back: time (u32, the argument of the update that saw the change), change
// mask (u32), then the values the mask announces, in this order: one byte
// per announced button (bits 0-21, ascending), the sticks (bits 26 and 27:
// x and y as floats), the motion vectors (bits 24 and 25: x, y and z), the
// pointer (bit 31: x and y), the analog value (bit 30: one float) and the
// connection byte (bit 29: 1 connected, 0 not). Bits 22, 23 and 28 are never
// set; a connection record carries bit 29 alone.
//
// The recorder is a hook over a pad's time filter: its refresh writes a
// connection record when the pad's connection changed, its update writes
// what the filter reports as changed among the values the pad offers. The
// player is a hook over a pad that replays a recording into it.
#pragma once

#include "platform/sys/types.h"
#include "wisp/input/device_hooks.h"
#include "wisp/log/file_stream.h"
#include "wisp/log/stream.h"

namespace Wisp {
class DeviceManager;
}

namespace Wisp::Input {

namespace PadRecording {
inline constexpr char kMagic[8] = {'W', 'I', 'S', 'P', 'P', 'A', 'D', 'R'};
inline constexpr u8 kVersion = 2;
inline constexpr u32 kHeaderSize = 12;
inline constexpr u32 kButtons = 22;
inline constexpr u32 kStick0 = 0x04000000u;   // << stick
inline constexpr u32 kMotion0 = 0x01000000u;  // << vector
inline constexpr u32 kPointer = 0x80000000u;
inline constexpr u32 kAnalog = 0x40000000u;
inline constexpr u32 kConnection = 0x20000000u;
inline constexpr u32 kBufferSize = 512;
}  // namespace PadRecording

// Writes the 12-byte header (version 2) under the stream's lock, unless on
// the stream's owner thread.
bool WriteRecordingHeader(Stream* stream);

// The recorder: type "GamePadRecorder", stacked on the time filter of its
// source pad.
class PadRecorder : public GamePadRecorder {
 public:
  // Writes the header into the stream (512-byte buffer, flushed in halves
  // of 256 bytes). With a path, the stream goes to that file, opened
  // through the device manager (null: the library's); without one, to the
  // stream's write delegate, which the caller sets.
  PadRecorder(TimeFilteredGamePad* source, const char* path, DeviceManager* manager = nullptr);
  // Closes the stream writer, then unlinks.
  ~PadRecorder() override;

  // Per-frame operations: the update records the frame, the refresh the
  // connection.
  void Update(u32 time) override { RecordFrame(time); }
  void Refresh(u32 time) override { RecordConnection(time); }

  // The mask of offered values that changed this frame; with `write`, their
  // values go into the stream in record order.
  u32 CollectChanges(bool write);
  // Runs the source's update, then writes {time, mask, values} when the
  // mask is not 0.
  void RecordFrame(u32 time);
  // Runs the source's refresh, then writes {time, 0x20000000, connected}
  // when the connection differs from the last one recorded.
  void RecordConnection(u32 time);
  // Flushes what the stream holds and closes the file.
  void Close();

  Stream* GetStream() { return &m_Stream; }
  bool HasFile() const { return m_Output.Get() != nullptr; }

 private:
  u8 mau8_Buffer[PadRecording::kBufferSize] = {};
  Stream m_Stream;
  StreamFileOutput m_Output;
  TimeFilteredGamePad* mp_Source;
  GamePad* mp_Pad;  // the device under the filter: its offered values
  u8 mu8_LastConnected = 0;
  bool mb_Closed = false;
};

// The playback pad: a hook over a pad that replays a recording into it. It
// has no type name of its own (it answers "GamePadHook") and keeps its own
// connection, which connection records set.
class GamePadPlayer : public GamePadHook {
 public:
  // Opens the recording (OpenRecording); a failure leaves the player in
  // error: it never replays anything.
  GamePadPlayer(GamePad* wrapped, const char* path, DeviceManager* manager = nullptr);

  // Opens the path for reading with a 512-byte buffer, checks the magic and
  // the version (2) and reads the first record's time. False (and the error
  // flag) on any failure, a file shorter than 16 bytes included.
  bool OpenRecording(const char* path);
  // Applies every record whose time is not later than `time`. True when it
  // stops at a record in the future, and at once when in error or finished;
  // false when the data ends (a short read anywhere): playback is then
  // finished.
  bool PlayUntil(u32 time);

  void Update(u32 time) override { PlayUntil(time); }
  void Refresh(u32 time) override { PlayUntil(time); }
  bool IsConnected() const override { return mu8_Connected != 0; }

  bool IsInError() const { return mb_Error; }
  bool IsFinished() const { return mb_Finished; }
  u32 GetNextTime() const { return mu32_NextTime; }

 private:
  // Reads one record's values (after its mask) into the pad; false on a
  // short read.
  bool ApplyRecord(u32 mask);

  u8 mau8_Buffer[PadRecording::kBufferSize] = {};
  FileReadStream m_Stream;
  GamePad* mp_Pad;
  u32 mu32_NextTime = 0;
  bool mb_Error = false;
  bool mb_Finished = false;
};

}  // namespace Wisp::Input
