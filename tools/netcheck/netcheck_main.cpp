// netcheck: tries the networking kit by hand over ENet.
//   netcheck host <name> [options]   create a session and serve it
//   netcheck list [options]          list the sessions that answer discovery
//   netcheck join <name> [options]   join a session by name and show its stations
//   netcheck ping [<name>] [options] join, then time remote-call round trips to the host
// Options: --listen a.b.c.d (127.0.0.1), --port N (9876), --probe a.b.c.d[:port]
// (repeatable; default the listen address), --seconds N (how long host and
// join stay; 0: until interrupted), --broadcast (also probe 255.255.255.255).

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "platform/netkit/netkit.h"

namespace {

// Set by the signal handler and polled by Stay and the ping loop, so an interrupt still leads to
// the normal shutdown at the end of main.
std::atomic<bool> g_Stop{false};
void OnSignal(int) { g_Stop = true; }

struct Options {
  std::string command;
  std::string name;
  netkit::Settings settings;
  int seconds = 0;
};

using Clock = std::chrono::steady_clock;

// Guards g_Samples, which the Echo handler appends to and main prints.
std::mutex g_Mutex;
// Round-trip times in milliseconds, one for each Pong received.
std::vector<double> g_Samples;
// The Echo handler is declared before the kit exists, so it reaches the kit through this pointer.
// It does not own the kit, which is a local of main.
netkit::Facade* g_Kit = nullptr;

// "Echo": Ping(t) on the host's object answers Pong(t) to the caller.
netkit::DeclarationSet EchoClasses() {
  netkit::ClassDecl echo;
  echo.name = "Echo";
  echo.methods = {"Ping", "Pong"};
  // One handler serves both directions: the host runs it for Ping, the pinging station for Pong.
  // Whatever is not Ping is taken as Pong.
  echo.dispatch = [](netkit::ServedCall& call) -> netkit::Result {
    // The order has to match the writers, which send the low half of the time stamp first.
    const u32 lo = call.u32_Read(), hi = call.u32_Read();
    // One test after both reads covers either of them failing.
    if (call.b_Failed()) return netkit::kBadArgument;
    if (call.u32_Method() == g_Kit->u32_MethodId("Echo::Ping")) {
      netkit::RMCContext context;
      context.SetFlag(netkit::kCallStation);
      // The answer goes to the calling station alone, on the same object, and carries the time
      // stamp back unchanged.
      context.SetTargetStation(call.CallingStation());
      netkit::RMCCall answer;
      if (!g_Kit->b_StartCall(&answer, &context, call.Object(), g_Kit->u32_MethodId("Echo::Pong")))
        return netkit::kBadArgument;
      answer.WriteU32(lo);
      answer.WriteU32(hi);
      g_Kit->b_SendCall(&answer);
      return netkit::kCallSuccess;
    }
    // Joins the halves again: lo 1 and hi 2 give 0x200000001.
    const u64 sent = lo | (static_cast<u64>(hi) << 32);
    // A steady clock's epoch means nothing on another machine. The difference is valid because the
    // station that sent the stamp also reads the clock here, and the host just echoes it.
    const u64 now = static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
    std::lock_guard<std::mutex> lock(g_Mutex);
    // Microseconds to milliseconds: a difference of 1500 is kept as 1.5.
    g_Samples.push_back(static_cast<double>(now - sent) / 1000.0);
    return netkit::kCallSuccess;
  };
  return netkit::DeclarationSet{{echo}};
}

void ShowStations(netkit::Facade& kit) {
  for (netkit::Handle h : kit.Select(netkit::kStationClass, netkit::Selection::All))
    std::printf("  station 0x%08x %-24s state %d rtt %d ms%s\n", h, kit.StationName(h).c_str(), kit.i32_StationState(h),
                kit.i32_RoundTrip(h), h == kit.SessionMaster() ? " (master)" : "");
}

// Sleeps in steps of 50 ms so that a stop request is noticed promptly. Zero seconds means no
// deadline, and a negative number returns at once.
bool Stay(int seconds) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (!g_Stop && (seconds == 0 || Clock::now() < until)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return true;
}

// Returns the exit status for bad usage, so main can end with "return Usage()".
int Usage() {
  std::fprintf(stderr,
               "usage: netcheck host <name> | list | join <name> | ping [<name>]\n"
               "       [--listen a.b.c.d] [--port N] [--probe a.b.c.d[:port]]... [--seconds N] [--broadcast]\n");
  return 2;
}

// Picks the first answering session whose name matches, ignoring case; an empty name matches any
// session, which lets ping run without one. On failure it prints the reason and leaves out
// untouched.
bool FindSession(netkit::Facade& kit, const std::string& name, netkit::SessionDescription* out) {
  std::vector<netkit::SessionDescription> list;
  kit.u32_DiscoverSessions(1000, &list);
  for (const auto& d : list) {
    if (name.empty() || strcasecmp(d.name.c_str(), name.c_str()) == 0) {
      *out = d;
      return true;
    }
  }
  std::fprintf(stderr, "netcheck: no session%s%s answered\n", name.empty() ? "" : " named ", name.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.settings.title = "netcheck";
  // The class declarations and the log function must be in the settings before the kit is built
  // from them below.
  o.settings.declarationSets = {EchoClasses()};
  o.settings.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches none of the value branches, falls through to the test
    // for a leading "--" and ends in the usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--listen" && hasValue) o.settings.listenAddress = argv[++i];
    else if (arg == "--port" && hasValue) o.settings.sessionPort = static_cast<u16>(std::atoi(argv[++i]));
    else if (arg == "--probe" && hasValue) o.settings.discoveryAddresses.push_back(argv[++i]);
    else if (arg == "--seconds" && hasValue) o.seconds = std::atoi(argv[++i]);
    else if (arg == "--broadcast") o.settings.broadcastDiscovery = true;
    else if (arg.rfind("--", 0) == 0) return Usage();
    else positional.push_back(arg);
  }
  if (positional.empty()) return Usage();
  o.command = positional[0];
  if (positional.size() > 1) o.name = positional[1];
  // For list and ping the name is optional.
  if ((o.command == "host" || o.command == "join") && o.name.empty()) return Usage();
  // Line buffering makes each line appear as it is finished, even when the output goes to a pipe
  // or a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  netkit::Facade kit(o.settings);
  // Set before a session is created or joined, since the Echo handler dereferences it.
  g_Kit = &kit;
  if (!kit.b_IsInitialized()) {
    std::fprintf(stderr, "netcheck: the kit did not start: %s\n", netkit::ErrorText(kit.LastError()).c_str());
    return 1;
  }
  // Reports stations coming and going while main sleeps in Stay or between pings; operations on
  // objects of other classes are skipped.
  kit.SetOperationCallback([&kit](const netkit::Operation& op) {
    if (netkit::ClassIdOf(op.object) != netkit::kStationClass) return;
    if (op.type == netkit::kOpAddToStore)
      std::printf("+ station 0x%08x %s\n", op.object, kit.StationName(op.object).c_str());
    else
      std::printf("- station 0x%08x\n", op.object);
  });
  char user[80];
  std::snprintf(user, sizeof user, "[user:%s]", o.command == "host" ? "host" : "netcheck");
  kit.SetStationName(user);
  int status = 0;
  if (o.command == "host") {
    if (!kit.b_CreateSession(o.name, true)) {
      std::fprintf(stderr, "netcheck: no session: %s\n", netkit::ErrorText(kit.LastError()).c_str());
      return 1;
    }
    // The object that ping looks up by class on the joining side and calls.
    const netkit::Handle echo = kit.CreateObject(kit.u32_ClassId("Echo"), 1);
    kit.b_Publish(echo);
    std::printf("hosting \"%s\" on %s\n", o.name.c_str(), netkit::FormatAddress(kit.BoundAddress()).c_str());
    // The station list is printed after the stay, so it shows who is connected at the end.
    Stay(o.seconds);
    ShowStations(kit);
  } else if (o.command == "list") {
    std::vector<netkit::SessionDescription> list;
    kit.u32_DiscoverSessions(1000, &list);
    for (const auto& d : list) {
      std::printf("%-24s id %08x version %u at %s\n", d.name.c_str(), d.sessionId, d.versionField,
                  netkit::FormatAddress(d.address).c_str());
      for (const auto& [k, v] : d.properties) std::printf("  %s = %s\n", k.c_str(), v.c_str());
    }
    if (list.empty()) std::printf("no session answered\n");
  } else if (o.command == "join" || o.command == "ping") {
    netkit::SessionDescription d;
    if (!FindSession(kit, o.name, &d)) return 1;
    if (!kit.b_JoinSession(d)) {
      std::fprintf(stderr, "netcheck: join refused: %s\n", netkit::ErrorText(kit.LastError()).c_str());
      return 1;
    }
    std::printf("joined \"%s\" as 0x%08x\n", d.name.c_str(), kit.LocalStation());
    if (o.command == "join") {
      Stay(o.seconds);
      ShowStations(kit);
    } else {
      const std::vector<netkit::Handle> echoes = kit.Select(kit.u32_ClassId("Echo"), netkit::Selection::All);
      if (echoes.empty()) {
        std::fprintf(stderr, "netcheck: the session has no echo object (not a netcheck host)\n");
        // Recorded rather than returned, so that the station list and the shutdown below still
        // run; the loop is skipped because echoes is empty.
        status = 1;
      }
      for (int i = 0; i < 10 && !echoes.empty() && !g_Stop; ++i) {
        netkit::RMCContext context;
        // Directs the call at the session master, where the handler answers it.
        context.SetFlag(netkit::kCallMaster);
        netkit::RMCCall call;
        if (!kit.b_StartCall(&call, &context, echoes[0], kit.u32_MethodId("Echo::Ping"))) break;
        // Read after the call has been set up, so that the preparation is not part of the measured
        // time.
        const u64 now = static_cast<u64>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
        call.WriteU32(static_cast<u32>(now));
        call.WriteU32(static_cast<u32>(now >> 32));
        kit.b_SendCall(&call);
        // Spaces the calls out and, after the last one, leaves time for its answer to arrive
        // before the samples are printed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      // A late Pong could still be adding a sample while the list is read.
      std::lock_guard<std::mutex> lock(g_Mutex);
      for (double ms : g_Samples) std::printf("call round trip %.3f ms\n", ms);
      std::printf("%zu of 10 answered\n", g_Samples.size());
      ShowStations(kit);
    }
  } else {
    return Usage();
  }
  netkit::RMCContext done;
  kit.Terminate(&done);
  // Waits on the context given to Terminate before kit goes out of scope; the outcome of the wait
  // does not alter the exit status.
  done.b_Wait(5000);
  return status;
}
