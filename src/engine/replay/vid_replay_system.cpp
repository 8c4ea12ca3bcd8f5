/*
 * Records pad 0 as a session of timed events, one per recorded frame, and plays a session back by
 * writing stored pad states into the pad slot. Update drives both modes and counts time from the
 * first frame it sees with a session, so event times are relative. SaveSession lays the session
 * out in a little-endian block; LoadSession parses that form into a fresh session and replaces the
 * current one only on success. The Start and Stop calls change the mode alone: the session to
 * record into comes from CreateRecordSession, which Reset calls while recording.
 */
#include "engine/replay/vid_replay_system.h"

#include <ctime>

#include "base/files/std_file.h"
#include "base/text/std_memory.h"
#include "base/text/std_print.h"
#include "base/timer/tim_frame_timer.h"
#include "input/io_joystick.h"
#include "platform/sys/file_system.h"

namespace {

VID_ReplaySystem* gpo_Replay = nullptr;
// Optional: while it is null, a new session keeps universe flag 0 and world key 0.
VID_tpfn_ReplayEngineState gpfn_EngineState = nullptr;

char gaz_RecordPath[VID_ReplaySystem::kRecordPathSize] = {};
const char kExtension[] = ".rec";

// The time of the last automatic save, set at the first recorded frame of
// the process.
f32 gf_LastSave = 0.0f;
// Never cleared, so the auto-save interval runs on across sessions; a separate flag is needed
// because 0.0 is also a possible time.
bool gb_LastSaveSet = false;

// Largest difference per component that CompareSessionEvent accepts for the motion vectors and the
// pointer; the sticks get ten times as much.
constexpr f32 kMotionTolerance = 0.005f;
constexpr f32 kStickTolerance = 0.05f;

// Copies a text into a fixed field, cut to fit and always terminated.
template <u32 N>
void SetText(char (&field)[N], const char* text) {
  STD_snprintf(field, static_cast<i32>(N), "%s", text != nullptr ? text : "");
}

// "<record folder>/<name><extension>"; false when it does not fit.
bool b_Path(char (&path)[STD_kPathSize], const char* name, const char* extension) {
  const i32 n = STD_snprintf(path, STD_kPathSize, "%s/%s%s", gaz_RecordPath, name, extension);
  // The comparison is strict because a text as long as the buffer would leave no room for its
  // terminator.
  return n > 0 && static_cast<u32>(n) < STD_kPathSize;
}

// A file name a script or a file gave: one component inside the record
// folder, not "." or "..".
bool b_IsPlainFileName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (*c == '/' || *c == '\\') return false;
  // Refuses exactly "." and "..": a name such as "..rec" passes, because its third character is
  // not the terminator.
  return !(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
}

// The file name a session name gives: spaces, separators and ':' become '_'
// and leading dots are dropped, so the file stays inside the record folder.
void MakeFileName(char (&out)[VID_kReplayFileNameSize], const char* sessionName) {
  while (*sessionName == '.') ++sessionName;
  u32 n = 0;
  // One cell is kept for the terminator and a longer name is cut. For example "..My run: 1" loses
  // its dots and becomes "My_run__1".
  for (; sessionName[n] != '\0' && n + 1 < VID_kReplayFileNameSize; ++n) {
    const char c = sessionName[n];
    out[n] = c == ' ' || c == '/' || c == '\\' || c == ':' ? '_' : c;
  }
  out[n] = '\0';
  // Reached by an empty name or one made of dots alone, which would otherwise give a file with
  // nothing before its extension.
  if (n == 0) SetText(out, "unnamed");
}

void FreePoints(VID_ReplaySessionEvent& event) {
  for (MTH_tt_Vector3*& block : event.apst_Points) {
    MEM_gpo_Main->Free(block);
    // Cleared so that a second call cannot free the same block again.
    block = nullptr;
  }
}

// Arena copies of the three point blocks (each null source read as zeros);
// false, with nothing allocated, when the arena is full.
bool b_CopyPoints(VID_ReplaySessionEvent& event, const MTH_tt_Vector3* const (&from)[VID_kReplayPointBlocks]) {
  for (u32 i = 0; i < VID_kReplayPointBlocks; ++i) {
    const u32 bytes = VID_kReplayPointVectors[i] * static_cast<u32>(sizeof(MTH_tt_Vector3));
    event.apst_Points[i] = static_cast<MTH_tt_Vector3*>(MEM_gpo_Main->p_Alloc(bytes));
    if (event.apst_Points[i] == nullptr) {
      // This also visits the blocks not reached yet, so the event must arrive with its three
      // pointers null; both callers start from a value-initialized event.
      FreePoints(event);
      return false;
    }
    if (from[i] != nullptr)
      STD_memcpy(event.apst_Points[i], from[i], bytes);
    else
      STD_memset(event.apst_Points[i], 0, bytes);
  }
  return true;
}

// ---- The stored form.

// Lays a file out in an arena block, written with one call (writes to the
// file go through to the disk).
class Writer {
 public:
  // The size must be the exact total of what will be laid out, since b_WriteTo refuses a block
  // that is not filled to its last byte.
  explicit Writer(u32 size) : mpu8_Data(static_cast<u8*>(MEM_gpo_Main->p_Alloc(size))), mu32_Size(size) {}
  ~Writer() { MEM_gpo_Main->Free(mpu8_Data); }
  // A copy would free the same block a second time in its destructor.
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void Bytes(const void* p, u32 n) {
    // mu32_At never passes mu32_Size, so the subtraction cannot wrap, while a sum of mu32_At and n
    // could. One refused write clears mb_Ok for good, which lets callers chain writes and check
    // once in b_WriteTo.
    if (mpu8_Data == nullptr || mu32_Size - mu32_At < n) {
      mb_Ok = false;
      return;
    }
    STD_memcpy(mpu8_Data + mu32_At, p, n);
    mu32_At += n;
  }
  // Lowest byte first whatever the machine's own order: 0x11223344 is stored as 44 33 22 11.
  void Word(u32 v) {
    u8 b[4] = {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)};
    Bytes(b, 4);
  }
  // Stores the bit pattern, not a converted number, so the value comes back exactly: 1.0 is
  // 0x3F800000 and goes out as 00 00 80 3F.
  void Float(f32 f) {
    u32 v;
    STD_memcpy(&v, &f, 4);
    Word(v);
  }
  // Written component by component, 12 bytes a vector, so the file does not depend on the struct's
  // layout.
  void Vectors(const MTH_tt_Vector3* v, u32 n) {
    for (u32 i = 0; i < n; ++i) {
      Float(v[i].x);
      Float(v[i].y);
      Float(v[i].z);
    }
  }
  // Writes what was laid out; false when anything failed.
  bool b_WriteTo(STD_tt_FileHandle h) const {
    return mb_Ok && mu32_At == mu32_Size && STD_b_IOWriteFile(h, mpu8_Data, mu32_Size);
  }

 private:
  u8* mpu8_Data;
  u32 mu32_Size;
  u32 mu32_At = 0;
  bool mb_Ok = true;
};

// The counterpart of Writer over a block it does not own, which must outlive it. A refused b_Bytes
// consumes nothing, but b_Vectors can stop midway with some components already filled.
class Reader {
 public:
  Reader(const u8* data, u32 size) : mpu8_Data(data), mu32_Size(size) {}
  u32 u32_Left() const { return mu32_Size - mu32_At; }
  bool b_Bytes(void* out, u32 n) {
    if (u32_Left() < n) return false;
    STD_memcpy(out, mpu8_Data + mu32_At, n);
    mu32_At += n;
    return true;
  }
  bool b_Word(u32* v) {
    u8 b[4];
    if (!b_Bytes(b, 4)) return false;
    *v = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
         static_cast<u32>(b[3]) << 24;
    return true;
  }
  bool b_Float(f32* f) {
    u32 v;
    if (!b_Word(&v)) return false;
    STD_memcpy(f, &v, 4);
    return true;
  }
  bool b_Vectors(MTH_tt_Vector3* v, u32 n) {
    for (u32 i = 0; i < n; ++i)
      if (!b_Float(&v[i].x) || !b_Float(&v[i].y) || !b_Float(&v[i].z)) return false;
    return true;
  }

 private:
  const u8* mpu8_Data;
  u32 mu32_Size;
  u32 mu32_At = 0;
};

// Reads a whole file into an arena block; null when it cannot be read.
u8* pu8_ReadFile(const char* path, u32* size) {
  const STD_tt_FileHandle h = STD_h_IOOpenReadFile(path, 0);
  if (h == STD_kInvalidFileHandle) return nullptr;
  const i64_ fileSize = STD_i64_IOGetFileSize(h);
  u8* data = nullptr;
  // The upper bound keeps the size within 31 bits, so the cast to u32 loses nothing.
  if (!fileSize.b_IsAbsent() && fileSize.Get() >= 0 && fileSize.Get() < 0x7FFFFFFF) {
    *size = static_cast<u32>(fileSize.Get());
    // An empty file still gets a one-byte block, so a null result means failure and nothing else.
    // The caller frees the block.
    data = static_cast<u8*>(MEM_gpo_Main->p_Alloc(*size > 0 ? *size : 1));
    if (data != nullptr && *size > 0 && !STD_b_IOReadFile(h, data, *size)) {
      MEM_gpo_Main->Free(data);
      data = nullptr;
    }
  }
  STD_IOCloseFile(h);
  return data;
}

// Fills a session from a file's bytes; false when the bytes do not hold
// the header and every event the count announces.
bool b_ParseSession(VID_ReplaySession* s, const u8* data, u32 size) {
  Reader r(data, size);
  u32 version = 0, count = 0;
  char name[VID_kReplaySessionNameSize];
  // The fields are read in the order SaveSession writes them, and the first failure stops the
  // chain. Another version is refused at once, because the rest of the layout is tied to it. A
  // refused session may be partly filled; LoadSession deletes it.
  if (!r.b_Word(&version) || version != VID_kReplayVersion || !r.b_Bytes(name, sizeof name) ||
      !r.b_Word(&s->mu32_UniverseFlag) || !r.b_Word(&s->mu32_WorldKey) || !r.b_Word(&count))
    return false;
  // The file's bytes may hold no terminator, and SetText reads the field as a string.
  name[sizeof name - 1] = '\0';
  SetText(s->maz_SessionName, name);
  // Every event takes at least 84 bytes: a count past the file is refused
  // before anything is reserved for it.
  if (count > r.u32_Left() / VID_kReplayEventSize) return false;
  if (count > 0 && !s->mo_Events.b_Create(sizeof(VID_ReplaySessionEvent), count, 1)) return false;
  for (u32 i = 0; i < count; ++i) {
    VID_ReplaySessionEvent e{};
    u32 buttons = 0, points = 0;
    if (!r.b_Float(&e.f_Time) || !r.b_Word(&buttons) || !r.b_Vectors(e.ast_Motion, 3) || !r.b_Vectors(e.ast_Stick, 2) ||
        !r.b_Vectors(&e.st_Pointer, 1) || !r.b_Word(&points))
      return false;
    e.u32_Buttons = buttons;
    e.i32_PointCount = static_cast<i32>(points);
    // The count is tested as a signed number, so a stored word with its top bit set announces no
    // blocks.
    if (e.i32_PointCount > 0) {
      // The room for all the point blocks is checked here, which is why the reads below ignore
      // their results.
      if (r.u32_Left() < VID_kReplayPointBytes) return false;
      // With null sources b_CopyPoints serves as the allocator: it makes zeroed blocks that the
      // reads then fill.
      const MTH_tt_Vector3* none[VID_kReplayPointBlocks] = {};
      if (!b_CopyPoints(e, none)) return false;
      for (u32 b = 0; b < VID_kReplayPointBlocks; ++b) r.b_Vectors(e.apst_Points[b], VID_kReplayPointVectors[b]);
    }
    if (!s->b_AddEvent(e)) {
      FreePoints(e);
      return false;
    }
  }
  return true;
}

// ---- Pad 0.

IO_tt_PadSlot* pst_Pad0() { return IO_pst_JoystickSlotGet(0); }

// The names cross over: the event's motion vectors come from the pad's ast_Stick and its stick
// vectors from ast_Accel. WritePad0 crosses them the same way, so each value returns to the field
// it came from. The samples themselves are copied by UpdateRecordSession.
void ReadPad0(VID_ReplaySessionEvent& e) {
  const IO_tt_PadSlot* pad = pst_Pad0();
  if (pad == nullptr) return;
  e.u32_Buttons = pad->st_Pad.u32_ButtonsNow;
  for (u32 i = 0; i < 3; ++i) e.ast_Motion[i] = pad->ast_Stick[i];
  for (u32 i = 0; i < 2; ++i) e.ast_Stick[i] = pad->ast_Accel[i];
  e.st_Pointer = pad->st_Pointer;
  e.i32_PointCount = static_cast<i32>(pad->u32_SampleCount);
}

void WritePad0(const VID_ReplaySessionEvent& e) {
  IO_tt_PadSlot* pad = pst_Pad0();
  if (pad == nullptr) return;
  pad->st_Pad.u32_ButtonsNow = e.u32_Buttons;
  for (u32 i = 0; i < 3; ++i) pad->ast_Stick[i] = e.ast_Motion[i];
  for (u32 i = 0; i < 2; ++i) pad->ast_Accel[i] = e.ast_Stick[i];
  pad->st_Pointer = e.st_Pointer;
  pad->u32_SampleCount = static_cast<u32>(e.i32_PointCount);
  // Testing the first block is enough, since b_CopyPoints allocates all three or none.
  if (e.i32_PointCount > 0 && e.apst_Points[0] != nullptr) {
    STD_memcpy(pad->ast_StickSample, e.apst_Points[0], sizeof pad->ast_StickSample);
    STD_memcpy(pad->ast_AccelSample, e.apst_Points[1], sizeof pad->ast_AccelSample);
    STD_memcpy(pad->ast_PointerSample, e.apst_Points[2], sizeof pad->ast_PointerSample);
  }
}

// WritePad0 copies 576, 384 and 192 bytes, the sizes of these arrays, out of blocks sized by
// VID_kReplayPointVectors. If a pad array grows without that table, the copy reads past its block.
static_assert(sizeof(IO_tt_PadSlot::ast_StickSample) == 48 * 12);
static_assert(sizeof(IO_tt_PadSlot::ast_AccelSample) == 32 * 12);
static_assert(sizeof(IO_tt_PadSlot::ast_PointerSample) == 16 * 12);

bool b_Within(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b, f32 tolerance) {
  // The limit itself still counts as near. A NaN component fails the comparison, so it makes the
  // vectors differ.
  auto near = [tolerance](f32 x, f32 y) { return (x > y ? x - y : y - x) <= tolerance; };
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

}  // namespace

// ---- VID_ReplaySession

VID_ReplaySession::VID_ReplaySession() : maz_FileName{}, maz_SessionName{}, mu32_UniverseFlag(0), mu32_WorldKey(0) {
  SetText(maz_SessionName, "unnamed");
  mo_Events.b_Create(sizeof(VID_ReplaySessionEvent), 10, 0);
}

// Events are removed one at a time because RemoveLastEvent is what frees their point blocks; the
// array knows only the size of its elements.
VID_ReplaySession::~VID_ReplaySession() {
  while (u32_GetEventCount() > 0) RemoveLastEvent();
  mo_Events.Destroy();
}

// On 1 the event's point blocks belong to the session; on 0 they are still the caller's to free.
u32 VID_ReplaySession::b_AddEvent(const VID_ReplaySessionEvent& event) {
  return mo_Events.x_Add(&event) != kTOO_BadIndex ? 1 : 0;
}

void VID_ReplaySession::RemoveLastEvent() {
  if (u32_GetEventCount() == 0) return;
  FreePoints(*pst_GetEvent(u32_GetEventCount() - 1));
  mo_Events.RemoveLast();
}

// ---- VID_ReplaySystem: the singleton and its settings

void VID_ReplaySystem::SetRecordPath(const char* folder) {
  // Folder "game" gives "game/Records". A null folder is read as an empty one.
  STD_snprintf(gaz_RecordPath, static_cast<i32>(sizeof gaz_RecordPath), "%s/Records", folder != nullptr ? folder : "");
}

const char* VID_ReplaySystem::pz_GetRecordPath() { return gaz_RecordPath; }

void VID_ReplaySystem::SetEngineStateQuery(VID_tpfn_ReplayEngineState query) { gpfn_EngineState = query; }

VID_ReplaySystem* VID_ReplaySystem::Get() {
  if (gpo_Replay == nullptr) gpo_Replay = new VID_ReplaySystem;
  return gpo_Replay;
}

// A later Get builds a new system. The record path, the engine-state query and the auto-save time
// are file-level and survive.
void VID_ReplaySystem::DestroyInstance() {
  delete gpo_Replay;
  gpo_Replay = nullptr;
}

VID_ReplaySystem::~VID_ReplaySystem() { FreeSession(); }

void VID_ReplaySystem::FreeSession() {
  delete mpo_Session;
  mpo_Session = nullptr;
}

// The mode is kept; without a session Update does nothing.
void VID_ReplaySystem::Destroy() { FreeSession(); }

// ---- Modes

void VID_ReplaySystem::Initialize(u32 saveRecord, const char* loadRecord) {
  // Recording wins when both arguments are given. It sets the mode only, so frames are stored once
  // a session exists.
  if (saveRecord != 0) {
    StartRecordSession();
  } else if (loadRecord != nullptr && loadRecord[0] != '\0') {
    LoadSession(loadRecord);
    StartPlaySession();
  }
}

void VID_ReplaySystem::Reset() {
  if (mu32_Type == VID_kReplayRecording) {
    // Starts an empty session; events of the old one that were not saved are lost.
    CreateRecordSession();
  } else if (mu32_Type == VID_kReplayPlaying && mpo_Session != nullptr) {
    // Zero marks the clock as not started. The next Update takes the current time, so playback
    // begins again from the first events.
    mf_StartTime = 0.0f;
  }
}

// A mode can be entered only from none: starting one while the other runs is ignored until that
// one is stopped.
void VID_ReplaySystem::StartRecordSession() {
  if (mu32_Type == VID_kReplayNone) mu32_Type = VID_kReplayRecording;
}
void VID_ReplaySystem::StartPlaySession() {
  if (mu32_Type == VID_kReplayNone) mu32_Type = VID_kReplayPlaying;
}
// The session stays, so it can still be saved or played after the stop.
void VID_ReplaySystem::StopRecordSession() {
  if (mu32_Type == VID_kReplayRecording) mu32_Type = VID_kReplayNone;
}
void VID_ReplaySystem::StopPlaySession() {
  if (mu32_Type == VID_kReplayPlaying) mu32_Type = VID_kReplayNone;
}

void VID_ReplaySystem::ResumeRecordSession() {
  if (mu32_Type != VID_kReplayPlaying || mpo_Session == nullptr) return;
  mu32_Type = VID_kReplayNone;
  // Turns playback into recording at the present position by cutting the events still to come.
  // With events at 1.0, 2.0 and 3.0 and t = 2.5, only the last goes. The start time is kept, so
  // new events continue the same time scale and the times stay in ascending order.
  const f32 t = TIM_gf_Time - mf_StartTime;
  while (mpo_Session->u32_GetEventCount() > 0 &&
         mpo_Session->pst_GetEvent(mpo_Session->u32_GetEventCount() - 1)->f_Time > t)
    mpo_Session->RemoveLastEvent();
  mu32_Type = VID_kReplayRecording;
}

void VID_ReplaySystem::CreateRecordSession() {
  // The current session is deleted here, which is why LoadSession detaches its own before calling.
  FreeSession();
  mpo_Session = new VID_ReplaySession;
  if (mpo_Session == nullptr) return;
  // The date and time, month first, as "MM_DD_YY-HH_MM_SS".
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // These stand when the local time cannot be had; the file name is then "00_00_00-00_00_00".
  char az_Date[16] = "00/00/00", az_Clock[16] = "00:00:00";
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(az_Date, sizeof az_Date, "%m/%d/%y", &local);
    std::strftime(az_Clock, sizeof az_Clock, "%H:%M:%S", &local);
  }
  STD_snprintf(mpo_Session->maz_FileName, static_cast<i32>(VID_kReplayFileNameSize), "%s-%s", az_Date, az_Clock);
  for (char* c = mpo_Session->maz_FileName; *c != '\0'; ++c)
    if (*c == '/' || *c == ':') *c = '_';
  if (gpfn_EngineState != nullptr) gpfn_EngineState(&mpo_Session->mu32_UniverseFlag, &mpo_Session->mu32_WorldKey);
  mf_StartTime = 0.0f;
}

// ---- Frames

void VID_ReplaySystem::Update() {
  if (mpo_Session == nullptr || mu32_Type == VID_kReplayNone) return;
  // Zero doubles as the mark for not started, so while the frame clock itself reads 0 the start is
  // taken again on the next frame.
  if (mf_StartTime == 0.0f) mf_StartTime = TIM_gf_Time;
  if (mu32_Type == VID_kReplayRecording)
    UpdateRecordSession();
  else if (mu32_Type == VID_kReplayPlaying)
    UpdatePlaySession();
}

void VID_ReplaySystem::UpdateRecordSession() {
  if (!gb_LastSaveSet) {
    gb_LastSaveSet = true;
    gf_LastSave = TIM_gf_Time;
  }
  VID_ReplaySessionEvent e{};
  e.f_Time = TIM_gf_Time - mf_StartTime;
  ReadPad0(e);
  const IO_tt_PadSlot* pad = pst_Pad0();
  if (e.i32_PointCount > 0 && pad != nullptr) {
    const MTH_tt_Vector3* from[VID_kReplayPointBlocks] = {pad->ast_StickSample[0], pad->ast_AccelSample[0],
                                                          pad->ast_PointerSample};
    // Without its blocks the event must not announce samples, so the count goes back to 0 and the
    // rest of the pad state is still recorded.
    if (!b_CopyPoints(e, from)) e.i32_PointCount = 0;
  }
  if (!mpo_Session->b_AddEvent(e)) FreePoints(e);
  if (TIM_gf_Time - gf_LastSave > VID_kReplayAutoSaveSeconds) {
    // Set before the save, so a save that fails is tried again after a full interval and not on
    // the next frame.
    gf_LastSave = TIM_gf_Time;
    // SaveSession formats its argument into maz_SessionName; passing that field itself would make
    // source and destination overlap.
    char name[VID_kReplaySessionNameSize];
    SetText(name, mpo_Session->maz_SessionName);
    SaveSession(name);
  }
}

void VID_ReplaySystem::UpdatePlaySession() {
  const f32 t = TIM_gf_Time - mf_StartTime;
  for (u32 i = 0; i < mpo_Session->u32_GetEventCount(); ++i) {
    const VID_ReplaySessionEvent* e = mpo_Session->pst_GetEvent(i);
    // Takes the first event strictly later than t, which relies on ascending times. With events at
    // 0.0, 0.5 and 1.0, t = 0.5 writes the one at 1.0. When none is later, or the session is
    // empty, playback ends.
    if (e->f_Time > t) {
      WritePad0(*e);
      return;
    }
  }
  mu32_Type = VID_kReplayNone;  // played to the end
}

// ---- Files

u32 VID_ReplaySystem::SaveSession(const char* name) {
  if (mpo_Session == nullptr) return 0;
  SetText(mpo_Session->maz_SessionName, name);
  // A file name from anywhere (a loaded file's, a caller's) is made safe.
  char file[VID_kReplayFileNameSize];
  MakeFileName(file, mpo_Session->maz_FileName[0] != '\0' ? mpo_Session->maz_FileName : mpo_Session->maz_SessionName);
  // Stored back so that later saves of this session, the automatic ones included, go to the same
  // path.
  SetText(mpo_Session->maz_FileName, file);
  char path[STD_kPathSize];
  if (!b_Path(path, file, kExtension)) return 0;
  sys::b_CreateFolder(gaz_RecordPath);
  // Summed in 64 bits so that the total cannot wrap before it is tested against the limit.
  u64 size = VID_kReplayHeaderSize;
  for (u32 i = 0; i < mpo_Session->u32_GetEventCount(); ++i) {
    const VID_ReplaySessionEvent& e = *mpo_Session->pst_GetEvent(i);
    // This condition must match the one used when the events are laid out; otherwise the byte
    // count differs from the size and b_WriteTo refuses the file.
    size += VID_kReplayEventSize + (e.i32_PointCount > 0 && e.apst_Points[0] != nullptr ? VID_kReplayPointBytes : 0);
  }
  if (size > 0x7FFFFFFFu) return 0;
  Writer w(static_cast<u32>(size));
  w.Word(VID_kReplayVersion);
  // The whole fixed field goes out, whatever the name's length, so the fields after it keep their
  // offsets. GetSavedSessionNames relies on the name following the version directly.
  w.Bytes(mpo_Session->maz_SessionName, VID_kReplaySessionNameSize);
  w.Word(mpo_Session->mu32_UniverseFlag);
  w.Word(mpo_Session->mu32_WorldKey);
  w.Word(mpo_Session->u32_GetEventCount());
  for (u32 i = 0; i < mpo_Session->u32_GetEventCount(); ++i) {
    const VID_ReplaySessionEvent& e = *mpo_Session->pst_GetEvent(i);
    const bool points = e.i32_PointCount > 0 && e.apst_Points[0] != nullptr;
    // An event's fixed part is 84 bytes: time 4, buttons 4, motion 36, sticks 24, pointer 12 and
    // point count 4.
    w.Float(e.f_Time);
    w.Word(e.u32_Buttons);
    w.Vectors(e.ast_Motion, 3);
    w.Vectors(e.ast_Stick, 2);
    w.Vectors(&e.st_Pointer, 1);
    // Zero when the blocks are absent, so that the parser does not expect point data after this
    // word.
    w.Word(points ? static_cast<u32>(e.i32_PointCount) : 0);
    if (points)
      for (u32 b = 0; b < VID_kReplayPointBlocks; ++b) w.Vectors(e.apst_Points[b], VID_kReplayPointVectors[b]);
  }
  const STD_tt_FileHandle h = STD_h_IOOpenWriteFile(path, 0);
  if (h == STD_kInvalidFileHandle) return 0;
  const bool ok = w.b_WriteTo(h);
  STD_IOCloseFile(h);
  return ok ? 1 : 0;
}

u32 VID_ReplaySystem::LoadSession(const char* fileName) {
  char path[STD_kPathSize];
  // The name carries its extension already, as GetSavedSessionFileNames lists it, so none is
  // added.
  if (!b_IsPlainFileName(fileName) || !b_Path(path, fileName, "")) return 0;
  u32 size = 0;
  u8* data = pu8_ReadFile(path, &size);
  if (data == nullptr) return 0;
  // The file is read into a session of its own; the current one stays when
  // the file is refused.
  VID_ReplaySession* current = mpo_Session;
  mpo_Session = nullptr;
  // Gives the loaded session a file name made from the present time, so saving it later does not
  // aim at the file it was read from. The clock is reset as well, and the parser then overwrites
  // the universe flag and world key.
  CreateRecordSession();
  VID_ReplaySession* loaded = mpo_Session;
  const bool ok = loaded != nullptr && b_ParseSession(loaded, data, size);
  MEM_gpo_Main->Free(data);
  if (!ok) {
    delete loaded;
    mpo_Session = current;
    return 0;
  }
  delete current;
  return 1;
}

u32 VID_ReplaySystem::LoadSession(u32 index) {
  TOOarray names;
  GetSavedSessionFileNames(&names);
  u32 ok = 0;
  // The index refers to the listing made by this call, so it can name another file once the folder
  // has changed. The load comes before names is destroyed because the file name points into it.
  if (index < names.u32_GetCount()) ok = LoadSession(static_cast<const char*>(names.p_GetValAt(index)));
  names.Destroy();
  return ok;
}

void VID_ReplaySystem::GetSavedSessionFileNames(TOOarray* names) {
  if (names == nullptr) return;
  char pattern[STD_kPathSize];
  if (!b_Path(pattern, "*", kExtension)) return;
  STD_tt_FindData data{};
  const STD_tt_FindHandle h = STD_h_IOFindFirstFile(pattern, &data);
  // When nothing matches, names is left untouched, not even created.
  if (h == STD_kInvalidFindHandle) return;
  names->b_Create(VID_kReplayFileNameSize, 10, 0);
  do {
    if ((data.u32_Attributes & sys::kAttributeFolder) != 0) continue;
    char entry[VID_kReplayFileNameSize];
    // Elements have a fixed size, so the name goes through a buffer of that size; a longer one is
    // cut.
    SetText(entry, data.az_Name);
    names->x_Add(entry);
  } while (STD_b_IOFindNextFile(h, &data));
  STD_IOFindClose(h);
}

void VID_ReplaySystem::GetSavedSessionNames(TOOarray* names) {
  if (names == nullptr) return;
  TOOarray files;
  GetSavedSessionFileNames(&files);
  names->b_Create(VID_kReplaySessionNameSize, 10, 0);
  // Adds one name per file in listing order, so a position here is also the index for LoadSession.
  // A file that cannot be read gives an empty name and keeps its place.
  for (u32 i = 0; i < files.u32_GetCount(); ++i) {
    char name[VID_kReplaySessionNameSize] = {};
    char path[STD_kPathSize];
    if (b_Path(path, static_cast<const char*>(files.p_GetValAt(i)), "")) {
      const STD_tt_FileHandle h = STD_h_IOOpenReadFile(path, 0);
      if (h != STD_kInvalidFileHandle) {
        u32 version = 0;
        // The version is read just to step over it and is not compared, so a name listed here may
        // belong to a file that LoadSession refuses.
        if (!STD_b_IOReadFile(h, &version, 4) || !STD_b_IOReadFile(h, name, sizeof name)) name[0] = '\0';
        STD_IOCloseFile(h);
      }
    }
    name[sizeof name - 1] = '\0';
    names->x_Add(name);
  }
  files.Destroy();
}

// The caller's buffer must hold VID_kReplaySessionNameSize bytes; without a session it receives an
// empty text.
void VID_ReplaySystem::GetReplaySessionName(char* out) const {
  if (out == nullptr) return;
  STD_snprintf(out, static_cast<i32>(VID_kReplaySessionNameSize), "%s",
               mpo_Session != nullptr ? mpo_Session->maz_SessionName : "");
}

u32 VID_ReplaySystem::HasReplaySession() const {
  return mpo_Session != nullptr && mpo_Session->u32_GetEventCount() > 0 ? 1 : 0;
}

// Buttons must match exactly and vectors within their tolerance; times and point samples are not
// compared. A difference of 0.02 fails in a motion vector but passes in a stick vector.
u32 VID_ReplaySystem::CompareSessionEvent(const VID_ReplaySessionEvent& a, const VID_ReplaySessionEvent& b) {
  if (a.u32_Buttons != b.u32_Buttons) return 0;
  for (u32 i = 0; i < 3; ++i)
    if (!b_Within(a.ast_Motion[i], b.ast_Motion[i], kMotionTolerance)) return 0;
  for (u32 i = 0; i < 2; ++i)
    if (!b_Within(a.ast_Stick[i], b.ast_Stick[i], kStickTolerance)) return 0;
  return b_Within(a.st_Pointer, b.st_Pointer, kMotionTolerance) ? 1 : 0;
}
