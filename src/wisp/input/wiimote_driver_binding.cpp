/*
 * Loads the remote-pad library at run time and forwards calls to the functions found in it. The
 * constructor fills a table of entry addresses by name, and each function generated in the Devkit
 * namespace fetches its address by slot from the current binding. Without a binding or an entry,
 * the function returns its fallback value. A binding serves these calls only after
 * SetWiimoteDriverBinding has installed it, and its destructor shuts the driver down and withdraws
 * it.
 */
#include "wisp/input/wiimote_driver_binding.h"

#include <atomic>
#include <cstring>

#include "platform/remotepad/remote_pad_library.h"

namespace Wisp::Input {
namespace {
std::atomic<WiimoteDriverBinding*> g_pBinding{nullptr};
}  // namespace

// The position in this list is the slot number, counted from zero: "WrapKPADRead" is 0 and
// "WrapWPADShutdown" is 10. The slots in WISP_WIIMOTE_ENTRIES and kShutdownSlot must agree with
// it, or a call would go through the wrong signature.
const char* const WiimoteDriverBinding::kEntryNames[kEntries] = {
    "WrapKPADRead",
    "WrapKPADReadEx",
    "WrapKPADInit",
    "WrapKPADEnableAimingMode",
    "WrapKPADSetPosParam",
    "WrapKPADSetDistParam",
    "WrapKPADSetAccParam",
    "WrapKPADSetHoriParam",
    "WrapWPADRegisterAllocator",
    "WrapWPADControlMotor",
    "WrapWPADShutdown",
    "WrapWPADGetSensorBarPosition",
    "WrapKMPLSRead",
    "WrapKPADGetUnifiedWpadStatus",
    "WrapKPADEnableMpls",
    "WrapKPADDisableMpls",
    "WrapKMPLSIsEnableZeroPlay",
    "WrapKMPLSIsEnableZeroDrift",
    "WrapKMPLSIsEnableDirRevise",
    "WrapKMPLSIsEnableAccRevise",
    "WrapKMPLSIsEnableDpdRevise",
    "WrapKMPLSGetZeroPlayParam",
    "WrapKMPLSGetZeroDriftParam",
    "WrapKMPLSGetDirReviseParam",
    "WrapKMPLSGetAccReviseParam",
    "WrapKMPLSGetDpdReviseParam",
    "WrapKMPLSEnableZeroPlay",
    "WrapKMPLSDisableZeroPlay",
    "WrapKMPLSSetZeroPlayParam",
    "WrapKMPLSInitZeroPlayParam",
    "WrapKMPLSEnableZeroDrift",
    "WrapKMPLSDisableZeroDrift",
    "WrapKMPLSSetZeroDriftParam",
    "WrapKMPLSInitZeroDriftParam",
    "WrapKMPLSEnableDirRevise",
    "WrapKMPLSDisableDirRevise",
    "WrapKMPLSSetDirReviseParam",
    "WrapKMPLSInitDirReviseParam",
    "WrapKMPLSEnableAccRevise",
    "WrapKMPLSDisableAccRevise",
    "WrapKMPLSSetAccReviseParam",
    "WrapKMPLSInitAccReviseParam",
    "WrapKMPLSEnableDpdRevise",
    "WrapKMPLSDisableDpdRevise",
    "WrapKMPLSSetDpdReviseParam",
    "WrapKMPLSInitDpdReviseParam",
};

WiimoteDriverBinding::WiimoteDriverBinding() {
  mp_Module = remotepad::p_OpenLibrary();
  if (mp_Module == nullptr) return;
  for (u32 i = 0; i < kEntries; ++i) mapv_Entries[i] = remotepad::p_FindEntry(mp_Module, kEntryNames[i]);
}

WiimoteDriverBinding::~WiimoteDriverBinding() {
  // The shutdown entry lives in the library, so it has to be called before the library is closed.
  if (void* shutdown = GetEntry(kShutdownSlot)) {
    using Shutdown = void (*)();
    Shutdown call;
    // Copies the address bits, since a direct conversion from an object pointer to a function
    // pointer is only conditionally supported in C++.
    std::memcpy(&call, &shutdown, sizeof call);
    call();
  }
  remotepad::CloseLibrary(mp_Module);
  mp_Module = nullptr;
  std::memset(mapv_Entries, 0, sizeof mapv_Entries);
  WiimoteDriverBinding* self = this;
  // Withdraws the binding only if it is still the current one, so a newer binding stays installed.
  // The local copy is needed because a failed exchange overwrites its first argument.
  g_pBinding.compare_exchange_strong(self, nullptr);
}

// Stores the pointer without deleting the previous binding; ownership stays with the caller.
void SetWiimoteDriverBinding(WiimoteDriverBinding* binding) { g_pBinding.store(binding); }
WiimoteDriverBinding* GetWiimoteDriverBinding() { return g_pBinding.load(); }

namespace Devkit {
// The parameters and arguments carry their own parentheses, so they serve as the signature and as
// the call. The binding is read once per call and not kept alive by it, so it must outlive calls
// in progress.
#define WISP_WIIMOTE_DEFINE(slot, name, result, fallback, parameters, arguments) \
  result name parameters {                                                       \
    WiimoteDriverBinding* binding = GetWiimoteDriverBinding();                   \
    void* entry = binding != nullptr ? binding->GetEntry(slot) : nullptr;        \
    if (entry == nullptr) return fallback;                                       \
    using Entry = result(*) parameters;                                          \
    Entry call;                                                                  \
    std::memcpy(&call, &entry, sizeof call);                                     \
    return call arguments;                                                       \
  }
WISP_WIIMOTE_ENTRIES(WISP_WIIMOTE_DEFINE)
#undef WISP_WIIMOTE_DEFINE
}  // namespace Devkit

}  // namespace Wisp::Input
