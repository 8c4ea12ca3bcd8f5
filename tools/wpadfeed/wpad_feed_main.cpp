// wpad-feed: plays one scripted remote (buttons cycling, the pointer going
// round, the extension stick turning) for a machine without the devices.
//
//   wpad-feed [feed|proxy] [--port N] [--seconds S] [--once]
//
// feed (the default): the companion process of the remote-pad feed, on
// 127.0.0.1 port N (default the feed's own port; 0 picks a free one). The
// engine connects once, at input start-up: start this first.
// proxy: the development proxy, on the local pipe the devkit manager looks
// for; the manager connects whenever it is there.
// The first line printed says where it listens. --seconds ends it after S
// seconds; --once ends it when its first peer goes away.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "wisp/input/wiimote_devkit_manager.h"
#include "wisp/net/wpad_tcp.h"
#include "wpadfeed/fake_feed_peer.h"
#include "wpadfeed/fake_proxy.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFrame = std::chrono::milliseconds(16);
// The remote's buttons in the feed's order, one pressed at a time.
constexpr u16 kFeedButtons[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0100, 0x0200,
                                0x0400, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
constexpr u32 kFramesPerButton = 30;

// A line on standard output, flushed at once (a test reads the first).
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::putchar('\n');
  std::fflush(stdout);
}

struct Options {
  bool b_Proxy = false;
  u32 u32_Port = kWPADTCP_Port;
  double d_Seconds = 0.0;  // 0: until stopped
  bool b_Once = false;
};

bool b_Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "feed") == 0) {
      o->b_Proxy = false;
    } else if (std::strcmp(a, "proxy") == 0) {
      o->b_Proxy = true;
    } else if (std::strcmp(a, "--once") == 0) {
      o->b_Once = true;
    } else if (std::strcmp(a, "--port") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long port = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || port > 65535) return false;
      o->u32_Port = static_cast<u32>(port);
    } else if (std::strcmp(a, "--seconds") == 0 && i + 1 < argc) {
      o->d_Seconds = std::atof(argv[++i]);
    } else {
      return false;
    }
  }
  return true;
}

class Script {
 public:
  explicit Script(const Options& o)
      : m_End(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.d_Seconds))),
        mb_Timed(o.d_Seconds > 0.0) {}
  bool b_Over() const { return mb_Timed && Clock::now() >= m_End; }
  // The pointer's angle and the pressed button's index at a frame.
  static double d_Angle(u32 frame) { return 0.05 * frame; }
  static u32 u32_Button(u32 frame, u32 buttons) { return frame / kFramesPerButton % buttons; }

 private:
  Clock::time_point m_End;
  bool mb_Timed;
};

feedtest::Sample FeedSample(u32 frame) {
  feedtest::Sample s;
  s.buttons = kFeedButtons[Script::u32_Button(frame, sizeof kFeedButtons / sizeof kFeedButtons[0])];
  s.acc = {100, 100, 200};
  const double a = Script::d_Angle(frame);
  const i16 x = static_cast<i16>(512 + 200 * std::cos(a));
  const i16 y = static_cast<i16>(384 + 150 * std::sin(a));
  s.pointer[0] = {static_cast<i16>(x - 100), y, 4};
  s.pointer[1] = {static_cast<i16>(x + 100), y, 4};
  s.pointerByte = {1, 1, 0, 0};
  s.nunchukAcc = {100, 100, 200};
  s.stickX = static_cast<u8>(128 + 100 * std::cos(a));
  s.stickY = static_cast<u8>(128 + 100 * std::sin(a));
  return s;
}

int RunFeed(const Options& o, const Script& script) {
  feedtest::FakeFeedPeer peer(static_cast<u16>(o.u32_Port));
  if (!peer.b_Listening()) {
    std::fprintf(stderr, "wpad-feed: cannot listen on 127.0.0.1:%u\n", o.u32_Port);
    return 1;
  }
  Say("wpad-feed: feed peer listening on 127.0.0.1 port %u", peer.u16_Port());
  while (!script.b_Over()) {
    if (!peer.b_Accept(200)) continue;
    Say("wpad-feed: feed connected");
    feedtest::Status status;
    status.channel = 0;
    status.deviceType = 1;  // with the extension: the stick moves too
    status.calibration = {100, 100, 100, 200, 200, 200, 100, 100, 100, 200, 200, 200};
    bool up = peer.b_Send(feedtest::Settings(1, 1)) && peer.b_Send(feedtest::StatusMessage(2, status));
    for (u32 frame = 0; up && !script.b_Over(); ++frame) {
      up = peer.b_Send(feedtest::SampleMessage(0, 1, FeedSample(frame)));
      std::array<u32, 3> command{};
      while (up && !peer.b_Quiet(0) && peer.b_ReadCommand(command, 100)) {
        if (command[0] == kWPADTCP_CommandMotor)
          Say("wpad-feed: motor %s on channel %u", command[2] ? "on" : "off", command[1]);
      }
      std::this_thread::sleep_for(kFrame);
    }
    Say("wpad-feed: feed gone");
    peer.Drop();
    if (o.b_Once) break;
  }
  return 0;
}

int RunProxy(const Options& o, const Script& script) {
  feedtest::FakeProxy proxy(Wisp::Input::WiimoteDevkitManager::kPipeName);
  Say("wpad-feed: proxy serving the pipe %s", Wisp::Input::WiimoteDevkitManager::kPipeName);
  while (!script.b_Over()) {
    if (!proxy.b_Serve(200)) continue;
    Say("wpad-feed: proxy connected");
    std::vector<u8> answer;
    for (u32 frame = 0; !script.b_Over(); ++frame) {
      feedtest::ProxyRemote remote;
      remote.au8_Buttons[Script::u32_Button(frame, 14)] = 255;
      const double a = Script::d_Angle(frame);
      remote.af32_Pointer[0] = static_cast<f32>(0.5 * std::cos(a));
      remote.af32_Pointer[1] = static_cast<f32>(0.5 * std::sin(a));
      remote.af32_Sticks[0] = static_cast<f32>(std::cos(a));
      remote.af32_Sticks[1] = static_cast<f32>(std::sin(a));
      remote.f32_Distance = 1.0f;
      remote.u8_PointerValid = 1;
      if (!proxy.b_Exchange(feedtest::ProxyInputHalf({remote}), &answer)) break;
      std::this_thread::sleep_for(kFrame);
    }
    Say("wpad-feed: proxy peer gone");
    proxy.Kill();
    if (o.b_Once) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!b_Parse(argc, argv, &o)) {
    std::fprintf(stderr, "usage: wpad-feed [feed|proxy] [--port N] [--seconds S] [--once]\n");
    return 2;
  }
  // A reader of the output that went away ends no session.
  std::signal(SIGPIPE, SIG_IGN);
  const Script script(o);
  return o.b_Proxy ? RunProxy(o, script) : RunFeed(o, script);
}
