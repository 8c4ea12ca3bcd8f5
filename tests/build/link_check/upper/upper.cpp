#include <string>

int lower_value(const char* text);

int upper_value(const std::string& text) { return lower_value(text.c_str()) * 2; }

#ifdef UPPER_DEFINES_AGAIN
// A second definition of what the declared `lower` defines.
int lower_value(const char* text) { return text[0]; }
#endif
