// printf into a std::string, for texts built off the hot paths (overlay
// lines, tape information). Longer results are cut at 255 characters.
#pragma once
#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
