#include <cstring>

// Uses the compiler's run-time libraries only, which every link has.
int lower_value(const char* text) { return static_cast<int>(std::strlen(text)) + 1; }
