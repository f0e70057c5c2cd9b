// The --wav capture of a headless run (WavAdvanceTo, WavAtExit and ResetWav
// are declared in headless.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The samples captured so far (48,000 Hz, 16-bit mono).
const std::vector<int16_t>& WavSamples();
// Writes samples as a 48,000 Hz 16-bit mono WAV file; false on failure.
bool WriteWav(const std::string& file, const std::vector<int16_t>& samples);
