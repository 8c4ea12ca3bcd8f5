// The mail facade: here only the calls of the engine's frame and destruction,
// with the least behaviour they need (no request is ever pending yet).
#pragma once

class VID_MailManager {
 public:
  static void Destroy();
  // Per frame: the retry delay of a pending request.
  static void Tick();
};
