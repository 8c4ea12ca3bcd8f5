/*
 * Builds the library's services in a fixed order and takes them down again, counted so that only
 * the outermost start-up and shutdown do the work. The environment is constructed in raw static
 * storage; Build fills its optionals one by one and hands out pointers to them, and TearDown
 * withdraws those pointers and empties the optionals. An observer, if set, hears the name of each
 * finished step. The switches for counting and the host callback live outside the environment, so
 * they can be set before it exists.
 */
#include "wisp/startup/startup.h"

#include <new>
#include <optional>

#include "wisp/container/sac_list.h"
#include "wisp/core/error.h"
#include "wisp/device/asynch_device_registry.h"
#include "wisp/device/device_manager.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/log/generic_logger_writer.h"
#include "wisp/log/log_output_registry.h"
#include "wisp/log/log_print.h"
#include "wisp/log/log_sinks.h"
#include "wisp/memory/dl_heap.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/memory/page_provider.h"
#include "wisp/net/network.h"
#include "wisp/net/remote_object.h"
#include "wisp/random/random.h"
#include "wisp/thread/sync.h"
#include "wisp/thread/tls.h"

namespace Wisp {
namespace {

// The services, in the order they are built.
struct Environment {
  InstanceHead t_Head{};
  std::optional<LogOutputRegistry> o_LogOutputs;
  std::optional<RandomService> o_Random;
  std::optional<Win32PageProvider> o_PageProvider;
  std::optional<DeviceManager> o_Devices;
  std::optional<TlsManager> o_Tls;
  std::optional<HeapRegistry> o_Registry;
  std::optional<ThreadErrorSlots> o_ErrorSlots;
  std::optional<CountingMemoryManager> o_Counting;
  std::optional<DLMallocAllocator> o_Heap;
  std::optional<GenericLoggerWriter> o_Logger;
  std::optional<Network> o_Network;
  std::optional<Lock> o_RemoteLock;
  std::optional<RemoteObjectManager> o_RemoteObjects;
  std::optional<RemoteObjectThread> o_RemoteThread;
  std::optional<Input::InteractiveDeviceManager> o_Input;
  std::optional<AsynchDeviceRegistry> o_AsynchDevices;
  std::optional<SacList<void*>> o_List;
  // Snapshot taken near the end of Build; it does not follow later changes of the registry.
  std::size_t u_RegistryTotal = 0;
  AssertHook pfn_PreviousAssert = nullptr;
};

// Raw bytes, so no constructor or destructor runs at program load or exit; WispStartUp and
// WispShutdown do both explicitly.
alignas(Environment) unsigned char g_EnvironmentStorage[sizeof(Environment)];
Environment* g_pEnvironment = nullptr;
u32 g_u32StartUpCount = 0;

bool g_bCounting = false;
HostCallback g_pfnHost = nullptr;
StartUpObserver g_pfnObserver = nullptr;
void* g_pObserverUser = nullptr;

void Step(const char* name) {
  if (g_pfnObserver != nullptr) g_pfnObserver(g_pObserverUser, name);
}

void SendMarker(const char* text) {
  MemoryFacade::Mark(text);
  LogOutput(1, text);
}

void Build(Environment& e) {
  // Set before the first service is built and cleared after the last one is gone.
  SetInstance(&e.t_Head);
  e.o_LogOutputs.emplace();
  Step("LogOutputRegistry");
  e.o_Random.emplace();
  Step("RandomService");
  GetHeapMemoryManager();  // the allocation front end's chain
  e.o_PageProvider.emplace();
  SetPageProvider(&*e.o_PageProvider);
  Step("PageProvider");
  e.o_Devices.emplace();
  e.o_Tls.emplace();
  SetTlsManager(&*e.o_Tls);
  Step("TlsManager");
  e.o_Registry.emplace();
  SetHeapRegistry(&*e.o_Registry);
  Step("HeapRegistry");
  // Takes the TLS manager by reference, so it is built after it and destroyed before it.
  e.o_ErrorSlots.emplace(*e.o_Tls);
  Step("ThreadErrorSlots");
  if (g_bCounting) {
    e.o_Counting.emplace();
    e.o_Counting->InsertAbove(&GetHeapMemoryManager());
  }
  // Reported even with counting off, so an observer sees the same sequence of steps either way.
  Step("CountingMemoryManager");
  if (g_pfnHost != nullptr) g_pfnHost(1);
  Step("HostCallback");
  e.o_Heap.emplace();
  e.o_Registry->RegisterDefault(&*e.o_Heap);
  Step("DefaultHeap");
  e.o_Logger.emplace();
  e.o_Logger->Start();
  Step("GenericLoggerWriter");
  e.o_Network.emplace();
  e.o_Network->Start();
  Step("Network");
  e.o_RemoteLock.emplace();
  e.o_RemoteObjects.emplace();
  e.o_RemoteThread.emplace();
  Step("RemoteObjectServer");
  e.o_Input.emplace();
  e.o_Input->Init();
  // The devkit pipe thread runs from here on, waiting for a proxy.
  Input::CreateDevkitManager();
  Step("InteractiveDeviceManager");
  e.o_AsynchDevices.emplace();
  e.o_List.emplace(nullptr, SacList<void*>::kPublicTag);
  Step("AsynchDeviceRegistry");
  // The hook found here is kept so that TearDown can put it back.
  e.pfn_PreviousAssert = SetAssertHook(&LoggerAssertHandler);
  Step("AssertHandler");
  e.u_RegistryTotal = e.o_Registry->GetTotalCommitted();
  Step("RegistryTotal");
  SendMarker("WispStartUp-End");
}

void TearDown(Environment& e) {
  // Sent before DetachAll, while the log outputs are still attached.
  SendMarker("WispShutdown");
  Step("Marker");
  e.o_LogOutputs->DetachAll();
  Step("DetachOutputs");
  e.o_List.reset();
  e.o_AsynchDevices.reset();
  Input::DestroyDevkitManager();
  e.o_Input.reset();
  Step("InputDevices");
  // The manager is stopped before the thread object and the manager go; the lock, built first,
  // goes last.
  e.o_RemoteObjects->Stop();
  e.o_RemoteThread.reset();
  e.o_RemoteObjects.reset();
  e.o_RemoteLock.reset();
  Step("RemoteObjectServer");
  e.o_Network->Stop();
  e.o_Network.reset();
  e.o_Logger->Stop();
  e.o_Logger.reset();
  Step("NetworkAndLogger");
  e.o_Heap.reset();
  // Mirrors start-up: the host hears 1 before the default heap is built and 0 after it is gone.
  if (g_pfnHost != nullptr) g_pfnHost(0);
  Step("DefaultHeap");
  // Tests the optional and not g_bCounting, since the switch may have changed while the library
  // ran. The manager is taken out of the chain before it is destroyed.
  if (e.o_Counting) e.o_Counting->Remove();
  e.o_Counting.reset();
  e.o_ErrorSlots.reset();
  SetAssertHook(e.pfn_PreviousAssert);
  // Here and below, the published pointer is cleared before its object dies, so a getter cannot
  // hand out a destroyed service. RandomService clears its own in its destructor.
  SetHeapRegistry(nullptr);
  e.o_Registry.reset();
  SetTlsManager(nullptr);
  e.o_Tls.reset();
  e.o_Devices.reset();
  SetPageProvider(nullptr);
  e.o_PageProvider.reset();
  e.o_Random.reset();
  e.o_LogOutputs.reset();
  SetInstance(nullptr);
  Step("Services");
}

}  // namespace

u32 GetStartUpCount() { return g_u32StartUpCount; }

std::size_t GetStartUpRegistryTotal() { return g_pEnvironment != nullptr ? g_pEnvironment->u_RegistryTotal : 0; }

void SetAllocationCounting(bool on) { g_bCounting = on; }

CountingMemoryManager* GetCountingMemoryManager() {
  return g_pEnvironment != nullptr && g_pEnvironment->o_Counting ? &*g_pEnvironment->o_Counting : nullptr;
}

void SetHostCallback(HostCallback callback) { g_pfnHost = callback; }

void SetStartUpObserver(StartUpObserver observer, void* user) {
  g_pfnObserver = observer;
  g_pObserverUser = user;
}

}  // namespace Wisp

void WispStartUp() {
  using namespace Wisp;
  if (g_u32StartUpCount++ != 0) return;
  // The pointer is set before Build, so GetCountingMemoryManager already works for an observer
  // during start-up.
  g_pEnvironment = new (g_EnvironmentStorage) Environment;
  Build(*g_pEnvironment);
}

void WispShutdown() {
  using namespace Wisp;
  // A shutdown without a start-up has nothing to undo.
  if (g_u32StartUpCount == 0 || --g_u32StartUpCount != 0) return;
  TearDown(*g_pEnvironment);
  // The optionals are empty by now; ending the object's lifetime lets a later start-up construct a
  // new one in the same storage.
  g_pEnvironment->~Environment();
  g_pEnvironment = nullptr;
}
