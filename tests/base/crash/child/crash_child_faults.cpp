#include "crash_child_faults.h"

#include <cstdlib>

namespace {

struct Probe {
  int a;
  float b;
};

enum Colour { kRed, kGreen, kBlue, kFour };

int Twice(int value) { return 2 * value; }

}  // namespace

int CrashTest_NullRead(int depth, const char* label) {
  const char* text = "abc";
  short small = -2;
  int eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int three[3] = {7, 8, 9};
  char letters[4] = {'a', 'b', 'c', 'd'};
  Colour colour = kFour;
  Probe* nothing = nullptr;
  const char* wild = reinterpret_cast<const char*>(0x10);
  int (*function)(int) = &Twice;
  volatile int* bad = nullptr;
  return *bad + depth + label[0] + text[0] + small + eight[0] + three[0] + letters[0] + colour +  // FAULT: null read
         (nothing != nullptr) + (wild != nullptr) + function(1);
}

int CrashTest_Divide(int numerator, int denominator) {
  return numerator / denominator;  // FAULT: divide
}

void CrashTest_Abort() {
  std::abort();  // FAULT: abort
}

// The recursion only ends when the counter wraps, long after the stack did.
int CrashTest_Recurse(int depth) {
  volatile char buffer[512];
  buffer[0] = static_cast<char>(depth);
  if (depth == -1) return buffer[0];
  return CrashTest_Recurse(depth + 1) + buffer[0];  // FAULT: recurse
}
