// The --wav capture of a headless run (WavAtExit is declared in headless.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes samples as a 48,000 Hz 16-bit mono WAV file; false on failure.
bool WriteWav(const std::string& file, const std::vector<int16_t>& samples);
