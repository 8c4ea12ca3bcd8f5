#include <string>

int lower_value(const char* text);

int upper_value(const std::string& text) { return lower_value(text.c_str()) * 2; }
