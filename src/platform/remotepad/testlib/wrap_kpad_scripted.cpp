// A remote-pad driver library for tests whose answers a test scripts and
// whose calls it counts. Besides the driver entries it exports:
//   ScriptedRemote_Reset()                         forget the script and the counts
//   ScriptedRemote_SetSamples(channel, n, type, error, accX)
//                                                   every read of the channel gives n
//                                                   samples of that device type and
//                                                   error byte, acceleration x accX
//                                                   and a non-zero MotionPlus part
//   ScriptedRemote_SetEnabledAnswer(value)         what the five IsEnable queries say
//   ScriptedRemote_Calls(name)                     calls of an entry (name without "Wrap")
//   ScriptedRemote_LastPair(name, out a, out b)    the last pair a parameter entry took
#include <cstring>
#include <string>

#include "platform/remotepad/kpad_status.h"
#include "platform/remotepad/remote_pad_library.h"

namespace {

// What every read of one channel answers. The default count of 0 means the channel gives no
// samples.
struct Script {
  int i_Count = 0;
  unsigned char u8_Type = 0;
  signed char i8_Error = 0;
  float f_AccX = 0.0f;
};

constexpr int kChannels = 4;
constexpr int kMaxCalls = 64;

Script g_Scripts[kChannels];
float g_EnabledAnswer = 1.0f;
// One row per entry name. The name is kept as a pointer and not copied, so its text must stay
// valid until the next reset.
struct CallCount {
  const char* pz_Name;
  int i_Count;
  float f_A, f_B;
};
CallCount g_Calls[kMaxCalls];
int g_CallCount = 0;

// Finds the row by comparing the text, or adds a zeroed one. Asking about an entry that was never
// called therefore takes a row too, and reports 0.
CallCount& Count(const char* name) {
  for (int i = 0; i < g_CallCount; ++i)
    if (std::strcmp(g_Calls[i].pz_Name, name) == 0) return g_Calls[i];
  // Rows 0 to 62 are kept and searched. Once they are taken, further names share row 63, which is
  // wiped on each use, so their counts read back as 0.
  CallCount& c = g_Calls[g_CallCount < kMaxCalls - 1 ? g_CallCount++ : kMaxCalls - 1];
  c = CallCount{name, 0, 0.0f, 0.0f};
  return c;
}
// Each call overwrites the pair of the one before; entries without parameters store 0, 0.
void Called(const char* name, float a = 0.0f, float b = 0.0f) {
  CallCount& c = Count(name);
  ++c.i_Count;
  c.f_A = a;
  c.f_B = b;
}

int Fill(int channel, void* samples, unsigned int capacity) {
  if (channel < 0 || channel >= kChannels || samples == nullptr) return 0;
  const Script& s = g_Scripts[channel];
  // The smaller of the two wins: a script of 3 samples read with capacity 2 gives 2. Reading does
  // not use the script up, so the next read gives the same again.
  const int n = s.i_Count < static_cast<int>(capacity) ? s.i_Count : static_cast<int>(capacity);
  auto* out = static_cast<remotepad::KPADStatus*>(samples);
  for (int i = 0; i < n; ++i) {
    // Clears the buttons, the other two acceleration axes and every other field not set below.
    std::memset(&out[i], 0, sizeof out[i]);
    out[i].u8_DevType = s.u8_Type;
    out[i].i8_WpadErr = s.i8_Error;
    remotepad::kpad::PutF32(out[i], remotepad::kpad::kAcc, s.f_AccX);
    // Writes 1 to 15 into consecutive floats, so a reader can tell from the value which one it
    // got: the speed is 1, 2, 3 and the angle starts with 4. The last float starts at byte 176 +
    // 56 = 232 and stays inside the 240-byte record.
    for (int k = 0; k < 15; ++k) remotepad::kpad::PutF32(out[i], remotepad::kpad::kMplsSpeed + 4 * k, 1.0f + k);
  }
  return n;
}

}  // namespace

// C linkage keeps the names unmangled so that dlsym can find them, and the visibility attribute
// exports them even in a build that hides symbols by default.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void ScriptedRemote_Reset() {
  for (Script& s : g_Scripts) s = Script{};
  g_EnabledAnswer = 1.0f;
  // The old rows stay in the table but are no longer searched; each is overwritten when its slot
  // is taken again.
  g_CallCount = 0;
}
EXPORT void ScriptedRemote_SetSamples(int channel, int count, int type, int error, float accX) {
  if (channel < 0 || channel >= kChannels) return;
  // Type and error are narrowed to the record's byte fields: 0xFD and -1 arrive unchanged.
  g_Scripts[channel] = Script{count, static_cast<unsigned char>(type), static_cast<signed char>(error), accX};
}
EXPORT void ScriptedRemote_SetEnabledAnswer(float value) { g_EnabledAnswer = value; }
EXPORT int ScriptedRemote_Calls(const char* name) { return Count(name).i_Count; }
// Both output pointers must be valid. A name that was never called gives 0, 0.
EXPORT void ScriptedRemote_LastPair(const char* name, float* a, float* b) {
  const CallCount& c = Count(name);
  *a = c.f_A;
  *b = c.f_B;
}

EXPORT int WrapKPADRead(int channel, void* samples, unsigned int capacity) {
  // Counted before Fill checks its arguments, so reads that give no sample count as well.
  Called("KPADRead");
  return Fill(channel, samples, capacity);
}
// Counted apart from KPADRead, though both answer from the same script.
EXPORT int WrapKPADReadEx(int channel, void* samples, unsigned int capacity, int* error) {
  Called("KPADReadEx");
  if (error != nullptr) *error = 0;
  return Fill(channel, samples, capacity);
}
EXPORT unsigned char WrapWPADGetSensorBarPosition() {
  Called("WPADGetSensorBarPosition");
  return 1;
}
EXPORT int WrapKPADEnableMpls(int, unsigned char mode) {
  // The mode is kept as the first value of the pair: mode 2 reads back as 2, 0.
  Called("KPADEnableMpls", mode);
  return 0;
}
EXPORT int WrapKPADDisableMpls(int) {
  Called("KPADDisableMpls");
  return 0;
}

// The name serves twice: joined to "Wrap" it forms the exported symbol, and as a string it is the
// key for the counts. KPADSetPosParam exports WrapKPADSetPosParam and is counted as
// "KPADSetPosParam".
#define PAIR_ENTRY(name)                   \
  EXPORT int Wrap##name(int, float a, float b) { \
    Called(#name, a, b);                   \
    return 0;                              \
  }
PAIR_ENTRY(KPADSetPosParam)
PAIR_ENTRY(KPADSetDistParam)
PAIR_ENTRY(KPADSetAccParam)
PAIR_ENTRY(KPADSetHoriParam)
PAIR_ENTRY(KMPLSSetAccReviseParam)

#define QUERY_ENTRY(name)           \
  EXPORT float Wrap##name(int) {    \
    Called(#name);                  \
    return g_EnabledAnswer;         \
  }
QUERY_ENTRY(KMPLSIsEnableZeroPlay)
QUERY_ENTRY(KMPLSIsEnableZeroDrift)
QUERY_ENTRY(KMPLSIsEnableDirRevise)
QUERY_ENTRY(KMPLSIsEnableAccRevise)
QUERY_ENTRY(KMPLSIsEnableDpdRevise)

// Parameters read back: 0.5, 0.25, 0.125 as far as the entry gives values.
#define GET_ENTRY(name, count)                             \
  EXPORT int Wrap##name(int, float* values) {              \
    Called(#name);                                         \
    for (int i = 0; i < (count); ++i) values[i] = 0.5f / static_cast<float>(1 << i); \
    return 0;                                              \
  }
GET_ENTRY(KMPLSGetZeroPlayParam, 1)
GET_ENTRY(KMPLSGetZeroDriftParam, 3)
GET_ENTRY(KMPLSGetDirReviseParam, 1)
GET_ENTRY(KMPLSGetAccReviseParam, 2)
GET_ENTRY(KMPLSGetDpdReviseParam, 1)

#define CHANNEL_ENTRY(name)      \
  EXPORT int Wrap##name(int) {   \
    Called(#name);               \
    return 0;                    \
  }
CHANNEL_ENTRY(KMPLSEnableZeroPlay)
CHANNEL_ENTRY(KMPLSDisableZeroPlay)
CHANNEL_ENTRY(KMPLSInitZeroPlayParam)
CHANNEL_ENTRY(KMPLSEnableZeroDrift)
CHANNEL_ENTRY(KMPLSDisableZeroDrift)
CHANNEL_ENTRY(KMPLSInitZeroDriftParam)
CHANNEL_ENTRY(KMPLSEnableDirRevise)
CHANNEL_ENTRY(KMPLSDisableDirRevise)
CHANNEL_ENTRY(KMPLSInitDirReviseParam)
CHANNEL_ENTRY(KMPLSEnableAccRevise)
CHANNEL_ENTRY(KMPLSDisableAccRevise)
CHANNEL_ENTRY(KMPLSInitAccReviseParam)

EXPORT int WrapKMPLSSetZeroPlayParam(int, float a) {
  Called("KMPLSSetZeroPlayParam", a);
  return 0;
}
EXPORT int WrapKMPLSSetZeroDriftParam(int, float a, int count, float b) {
  // Only the two floats are recorded; the count between them is ignored.
  Called("KMPLSSetZeroDriftParam", a, b);
  (void)count;
  return 0;
}
EXPORT int WrapKMPLSSetDirReviseParam(int, float a) {
  Called("KMPLSSetDirReviseParam", a);
  return 0;
}
