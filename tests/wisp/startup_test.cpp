// The library's start-up and shutdown: the order of the steps and what each
// has published by then, the two markers, the reference count, per-thread
// error codes, the installed assertion handler, per-thread allocation
// counting and the current thread of library threads.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/debugger.h"
#include "platform/sys/locks.h"
#include "wisp/core/error.h"
#include "wisp/device/asynch_device.h"
#include "wisp/device/asynch_device_registry.h"
#include "wisp/device/device_manager.h"
#include "wisp/input/interactive_device_manager.h"
#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/log/generic_logger_writer.h"
#include "wisp/log/log_output_registry.h"
#include "wisp/log/log_print.h"
#include "wisp/log/log_sinks.h"
#include "wisp/memory/heap_registry.h"
#include "wisp/memory/memory_manager.h"
#include "wisp/memory/page_provider.h"
#include "wisp/net/network.h"
#include "wisp/net/remote_object.h"
#include "wisp/random/random.h"
#include "wisp/startup/startup.h"
#include "wisp/thread/thread.h"
#include "wisp/thread/tls.h"

namespace {

// Starts and stops the whole library and checks what exists at each moment. A start-up observer, a
// log sink and a memory manager on top of the chain all append to this one list, so the order
// between steps, markers and log lines can be compared as a whole. Each observed step carries the
// string from Published, a snapshot with one fixed position per service. The library's state is
// global to the process, so the fixture records what was there before, and its TearDown shuts down
// until the start-up count is zero.
std::vector<std::string> g_Events;

// What the library has published, one letter per service in the order of
// the steps ('.' when absent).
std::string Published(const Wisp::PageProvider* baseProvider, const Wisp::HeapRegistry* baseRegistry) {
  const Wisp::ErrorHook errorHook = Wisp::g_Hooks.pfn_Error;
  const Wisp::AssertHook assertHook = Wisp::g_Hooks.pfn_Assert;
  const Wisp::GenericLoggerWriter* logger = Wisp::GetGenericLoggerWriter();
  const Wisp::Network* network = Wisp::GetNetwork();
  const Wisp::Input::InteractiveDeviceManager* input = Wisp::Input::GetInteractiveDeviceManager();
  // A registry can be had even before start-up, so it counts as published only when it is another
  // object than the one recorded earlier. The page provider is judged in the same way.
  const bool ownRegistry = &Wisp::GetHeapRegistry() != baseRegistry;
  std::string s;
  s += Wisp::GetLogOutputRegistry() != nullptr ? 'O' : '.';
  s += Wisp::GetRandomService() != nullptr ? 'R' : '.';
  s += Wisp::GetPageProvider() != baseProvider ? 'P' : '.';
  s += Wisp::GetDeviceManager() != nullptr ? 'D' : '.';
  s += Wisp::GetTlsManager() != nullptr ? 'T' : '.';
  s += ownRegistry ? 'H' : '.';
  s += errorHook == &Wisp::ThreadErrorSlots::ErrorCodeHook ? 'E' : '.';
  s += Wisp::GetCountingMemoryManager() != nullptr ? 'C' : '.';
  // Tied to the library's own registry, so that a default heap in the earlier one is not mistaken
  // for the one start-up makes.
  s += ownRegistry && Wisp::GetHeapRegistry().GetDefaultHeap() != nullptr ? 'M' : '.';
  // Existing is not enough here: the logger's thread must be running. The network and the input
  // manager likewise count only once started or initialised.
  s += logger != nullptr && logger->GetState() == Wisp::Thread::kRunning ? 'L' : '.';
  s += network != nullptr && network->IsStarted() ? 'N' : '.';
  s += Wisp::GetRemoteObjectManager() != nullptr ? 'X' : '.';
  s += input != nullptr && input->IsInitialised() ? 'I' : '.';
  s += Wisp::GetAsynchDeviceRegistry() != nullptr ? 'A' : '.';
  s += assertHook == &Wisp::LoggerAssertHandler ? 'K' : '.';
  return s;
}

// The letters must stay in the order in which Published appends them, because First and Without
// blank them by position and the results are compared as whole strings.
constexpr char kAllServices[] = "ORPDTHECMLNXIAK";

// The first n services published, the others not.
std::string First(std::size_t n) {
  // First(3) gives "ORP" followed by twelve dots.
  std::string s = kAllServices;
  for (std::size_t i = n; i < s.size(); ++i) s[i] = '.';
  return s;
}

// Every service published but the ones named.
std::string Without(const char* gone) {
  // Blanked letters keep their place: Without("IA") gives "ORPDTHECMLNX..K".
  std::string s = kAllServices;
  for (char& c : s) {
    if (std::string(gone).find(c) != std::string::npos) c = '.';
  }
  return s;
}

// Borrowed pointers to what was in place before start-up, kept only for comparison.
struct Baseline {
  Wisp::PageProvider* p_Provider;
  Wisp::HeapRegistry* p_Registry;
};

void Observe(void* user, const char* step) {
  // The user pointer is the fixture's m_Baseline, which has to stay alive as long as the observer
  // is set.
  const auto* base = static_cast<const Baseline*>(user);
  g_Events.push_back(std::string(step) + " " + Published(base->p_Provider, base->p_Registry));
}

i32 CaptureLog(u32 channel, const char* text) {
  g_Events.push_back("log " + std::to_string(channel) + " " + text);
  return 0;
}

// Sits on top of the manager chain and notes the markers.
class MarkRecorder : public Wisp::ForwardingMemoryManager {
 public:
  // Notes the text and then passes it on, so the managers below still get the marker.
  void Mark(const char* text) override {
    g_Events.push_back(std::string("mark ") + text);
    ForwardingMemoryManager::Mark(text);
  }
};

// Index 1 counts calls with a nonzero phase, made at start-up, and index 0 those made at shutdown.
// SetUp doesn't reset them, so another test using Host would have to clear them first.
u32 g_HostCalls[2] = {};
void Host(i32 phase) { ++g_HostCalls[phase != 0 ? 1 : 0]; }

class WispLibraryStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Events.clear();
    // Must be taken before any start-up, or Published would compare the library's services with
    // themselves.
    m_Baseline = {Wisp::GetPageProvider(), &Wisp::GetHeapRegistry()};
    ASSERT_TRUE(Wisp::AddLogSink(m_Sink));
  }
  // A test that stopped at a failed assertion may leave the library running. The shutdowns come
  // first, while the sink and the observer's baseline are still valid, and the settings are put
  // back afterwards so that the next test begins clean.
  void TearDown() override {
    while (Wisp::GetStartUpCount() != 0) WispShutdown();
    Wisp::RemoveLogSink(m_Sink);
    Wisp::SetStartUpObserver(nullptr, nullptr);
    Wisp::SetAllocationCounting(false);
    Wisp::SetHostCallback(nullptr);
  }

  Baseline m_Baseline{};
  Wisp::LogSink m_Sink = Wisp::LogSink::FromFunction(&CaptureLog);
};

TEST_F(WispLibraryStartUp, StepsRunInOrderEachPublishingItsServiceMarkersLastAndFirst) {
  MarkRecorder recorder;
  recorder.InsertAbove(Wisp::GetMemoryManager());
  // The settings and the observer go in before the start, since the steps they affect run inside
  // WispStartUp.
  Wisp::SetAllocationCounting(true);
  Wisp::SetHostCallback(&Host);
  Wisp::SetStartUpObserver(&Observe, &m_Baseline);
  ASSERT_EQ(Published(m_Baseline.p_Provider, m_Baseline.p_Registry), First(0));

  WispStartUp();
  // The number given to First is how many services exist when the step is reported. HostCallback
  // and RegistryTotal publish nothing, so they repeat the number before them. The marker reaches
  // the memory managers first and the log after that.
  const std::vector<std::string> built = {
      "LogOutputRegistry " + First(1),
      "RandomService " + First(2),
      "PageProvider " + First(3),
      "TlsManager " + First(5),  // the device manager, then the TLS manager
      "HeapRegistry " + First(6),
      "ThreadErrorSlots " + First(7),
      "CountingMemoryManager " + First(8),
      "HostCallback " + First(8),
      "DefaultHeap " + First(9),
      "GenericLoggerWriter " + First(10),
      "Network " + First(11),
      "RemoteObjectServer " + First(12),
      "InteractiveDeviceManager " + First(13),
      "AsynchDeviceRegistry " + First(14),
      "AssertHandler " + First(15),
      "RegistryTotal " + First(15),
      "mark WispStartUp-End",
      "log 1 WispStartUp-End",
  };
  EXPECT_EQ(g_Events, built);
  EXPECT_EQ(g_HostCalls[1], 1u);
  EXPECT_TRUE(Wisp::IsStarted());
  // The mark holds this value while the library is started and goes back to 0 after the last
  // shutdown.
  EXPECT_EQ(Wisp::GetStartedMark(), 15046u);
  // The total is taken in the last observed step, so equality shows that nothing committed more
  // memory after it.
  EXPECT_EQ(Wisp::GetStartUpRegistryTotal(), Wisp::GetHeapRegistry().GetTotalCommitted());

  g_Events.clear();
  WispShutdown();
  // The markers come first, while all services are still up. Then the later services go before the
  // ones built earlier: input devices, remote objects, network and logger, default heap. The nine
  // letters still left, the assertion handler's among them, disappear together in the last step.
  const std::vector<std::string> tornDown = {
      "mark WispShutdown",
      "log 1 WispShutdown",
      "Marker " + First(15),
      "DetachOutputs " + First(15),
      "InputDevices " + Without("IA"),
      "RemoteObjectServer " + Without("XIA"),
      "NetworkAndLogger " + Without("LNXIA"),
      "DefaultHeap " + Without("MLNXIA"),
      "Services " + First(0),
  };
  EXPECT_EQ(g_Events, tornDown);
  EXPECT_EQ(g_HostCalls[0], 1u);
  EXPECT_FALSE(Wisp::IsStarted());
  EXPECT_EQ(Wisp::GetMemoryManager(), &recorder);  // the chain as it was
  // With the heap manager directly below the recorder, the counting manager that start-up inserted
  // is out of the chain again.
  EXPECT_EQ(recorder.GetBelow(), &Wisp::GetHeapMemoryManager());
  // The recorder lives on the stack, so it must leave the chain before this function returns.
  recorder.Remove();
}

TEST_F(WispLibraryStartUp, TwoStartUpsNeedTwoShutdowns) {
  WispStartUp();
  // The addresses are kept to show that the second start reuses the services: a rebuilt one would
  // probably be non-null too.
  Wisp::RandomService* random = Wisp::GetRandomService();
  Wisp::TlsManager* tls = Wisp::GetTlsManager();
  // The namespaced functions and WispStartUp and WispShutdown work on the same count, so the two
  // kinds can be mixed.
  Wisp::StartUp();  // counts up only
  EXPECT_EQ(Wisp::GetStartUpCount(), 2u);
  EXPECT_EQ(Wisp::GetRandomService(), random);
  EXPECT_EQ(Wisp::GetTlsManager(), tls);
  Wisp::Shutdown();
  EXPECT_EQ(Wisp::GetStartUpCount(), 1u);
  EXPECT_EQ(Wisp::GetRandomService(), random);  // every service alive
  EXPECT_EQ(Wisp::GetTlsManager(), tls);
  EXPECT_NE(Wisp::GetGenericLoggerWriter(), nullptr);
  EXPECT_EQ(Wisp::GetStartedMark(), 15046u);
  WispShutdown();
  EXPECT_EQ(Wisp::GetStartUpCount(), 0u);
  EXPECT_EQ(Wisp::GetRandomService(), nullptr);
  EXPECT_EQ(Wisp::GetTlsManager(), nullptr);
  EXPECT_EQ(Wisp::GetGenericLoggerWriter(), nullptr);
  EXPECT_EQ(Wisp::GetStartedMark(), 0u);
  // A surplus shutdown leaves the count at 0 and doesn't take it below, so it can't spoil the next
  // start.
  WispShutdown();  // nothing left to undo
  EXPECT_EQ(Wisp::GetStartUpCount(), 0u);
  // And the library starts again.
  WispStartUp();
  // The library is left running on purpose; TearDown brings the count back to zero.
  EXPECT_NE(Wisp::GetRandomService(), nullptr);
}

// The error code another thread sees after this one set 7, and the code
// this one sees after the other set 9.
std::pair<u32, u32> ErrorsAcrossThreads() {
  Wisp::SetError(7);
  // No thread sets 99, so seeing it in the result would mean the other thread never stored its
  // code.
  u32 seenThere = 99;
  std::thread other([&] {
    seenThere = Wisp::GetError();
    Wisp::SetError(9);
  });
  // The join must come before both reads: it makes seenThere safe to read and guarantees that the
  // 9 has been set.
  other.join();
  return {seenThere, Wisp::GetError()};
}

TEST_F(WispLibraryStartUp, ErrorCodesArePerThreadOnlyWhileTheLibraryRuns) {
  Wisp::SetError(0);
  EXPECT_EQ(ErrorsAcrossThreads(), (std::pair<u32, u32>{7, 9}));  // one code for all
  WispStartUp();
  EXPECT_EQ(Wisp::GetError(), 0u);
  // With a code per thread the new thread starts at 0 and this one keeps its 7; with a shared code
  // the pair is 7 and 9, as before the start and after the shutdown.
  EXPECT_EQ(ErrorsAcrossThreads(), (std::pair<u32, u32>{0, 7}));
  WispShutdown();
  Wisp::SetError(0);
  EXPECT_EQ(ErrorsAcrossThreads(), (std::pair<u32, u32>{7, 9}));
}

TEST_F(WispLibraryStartUp, TheInstalledAssertionHandlerLogsAndReturns) {
  // Fixes the answer of the debugger check, so the result doesn't depend on how the tests are run.
  // The previous setting is returned and put back at the end.
  const i32 forced = sys::i32_ForceDebuggerAttached(0);
  WispStartUp();
  g_Events.clear();
  // Called through the hook, as a failing assertion would reach it. The result is 0 and the text
  // arrives as a single log event on channel 16.
  EXPECT_EQ(Wisp::g_Hooks.pfn_Assert("count < 8", "full", "list.cpp", 12, 0), 0);
  ASSERT_EQ(g_Events.size(), 1u);
  EXPECT_EQ(g_Events[0], "log 16 \n\nlist.cpp(12) : ASSERT FAILURE: count < 8(full)\n");
  WispShutdown();
  EXPECT_NE(static_cast<Wisp::AssertHook>(Wisp::g_Hooks.pfn_Assert), &Wisp::LoggerAssertHandler);
  sys::i32_ForceDebuggerAttached(forced);
}

TEST_F(WispLibraryStartUp, AllocationsAreCountedPerThread) {
  Wisp::SetAllocationCounting(true);
  WispStartUp();
  Wisp::CountingMemoryManager* counting = Wisp::GetCountingMemoryManager();
  ASSERT_NE(counting, nullptr);
  // Start-up may have left allocations on the books, so the checks work with differences from
  // these two readings.
  const i64 mine = counting->GetThreadBytes();
  const i64 total = counting->GetTotalBytes();
  void* block = Wisp::MemoryFacade::Allocate(Wisp::kAllocateRaw, 100);
  ASSERT_NE(block, nullptr);
  // The counted size may be larger than the 100 bytes asked for, so the measured figure is used in
  // the later checks.
  const i64 size = counting->GetThreadBytes() - mine;
  EXPECT_GE(size, 100);
  u32 otherId = 0;
  i64 otherBytes = 0;
  std::thread other([&] {
    otherId = sys::u32_CurrentThreadId();
    void* p = Wisp::MemoryFacade::Allocate(Wisp::kAllocateRaw, 200);
    // Read before the block is freed, while this thread's own count still includes it.
    otherBytes = counting->GetThreadBytes();
    Wisp::MemoryFacade::Free(Wisp::kFreeRaw, p);
  });
  other.join();
  EXPECT_GE(otherBytes, 200);
  EXPECT_EQ(counting->GetThreadBytes(), mine + size);  // not this thread's
  // The total covers all threads, and the other one freed its block before the join, so only this
  // thread's block remains in it.
  EXPECT_EQ(counting->GetTotalBytes(), total + size);
  Wisp::MemoryFacade::Free(Wisp::kFreeRaw, block);
  EXPECT_EQ(counting->GetThreadBytes(), mine);
  (void)otherId;
}

// A library thread finds itself as the current thread; its record goes when
// it ends.
class SelfFinder : public Wisp::Thread {
 public:
  void Run() override { found = Wisp::GetCurrentThread() == this; }
  // Written on the new thread and read by the test's thread, hence atomic.
  std::atomic<bool> found{false};
};

TEST_F(WispLibraryStartUp, LibraryThreadsAreTheirOwnCurrentThread) {
  WispStartUp();
  EXPECT_EQ(Wisp::GetCurrentThread(), nullptr);  // this thread was not adopted
  Wisp::TlsManager* tls = Wisp::GetTlsManager();
  // Every library thread has its record in: the logger's, the generic
  // device's worker and the devkit manager's pipe thread.
  ASSERT_TRUE(Wisp::GetGenericLoggerWriter()->WaitStarted(10000));
  ASSERT_TRUE(Wisp::GetAsynchDeviceRegistry()->GetGeneric()->WaitWorkerStarted(10000));
  ASSERT_TRUE(Wisp::Input::GetDevkitManager()->WaitStarted(10000));
  // Taken only after the waits above, because a library thread that registered late would raise
  // the count between the two readings.
  const u32 recordsBefore = tls->GetRecordCount();
  SelfFinder finder;
  ASSERT_TRUE(finder.Start());
  ASSERT_TRUE(finder.Join(0));
  EXPECT_TRUE(finder.found.load());
  // The count is read only after this event, since the thread's record goes while it is ending; a
  // record left behind would make the count one higher.
  EXPECT_TRUE(finder.GetFinishedEvent().WaitFor(10000));
  EXPECT_EQ(tls->GetRecordCount(), recordsBefore);
  {
    // The adoption lasts as long as this object, so the block's end returns the thread to having
    // no current thread, well before TearDown stops the library.
    Wisp::LeechThread leech;  // adopts this thread
    EXPECT_EQ(Wisp::GetCurrentThread(), &leech);
  }
  EXPECT_EQ(Wisp::GetCurrentThread(), nullptr);
}

}  // namespace
