// Video ULA: control register, 16-entry palette and their per-scanline history.
#pragma once
#include <cstdint>
#include <cstring>

#include "video/crtc6845.h"

struct VideoUla {
  uint8_t control;
  uint8_t palette[16];  // bit 3 flashing, bits 2-0 colour number
  uint8_t control_by_line[313];
  uint8_t palette_by_line[313][16];
};

void InitVideoUla(VideoUla& ula);
// FE20 and FE21; scanline is the line in progress, whose history they change.
void UlaWriteControl(VideoUla& ula, int scanline, uint8_t value);
void UlaWritePalette(VideoUla& ula, int scanline, uint8_t value);
void ResetVideoUlaBreak(VideoUla& ula);  // control 0xD8, palettes cleared
int BitsPerPixel(const VideoUla& ula);
int NominalCharactersPerLine(const VideoUla& ula);
// Control register bit 1: the picture comes from the teletext chip.
constexpr uint8_t kUlaTeletext = 0x02;
inline bool TeletextSelected(const VideoUla& ula) {
  return ula.control & kUlaTeletext;
}

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveVideoUla(const VideoUla& ula, StateWriter& w);
bool LoadVideoUla(VideoUla& ula, StateReader& r);

// The new scanline starts with the control and palette the old one ended with.
inline void CarryLineHistory(VideoUla& ula, int old_line, int new_line) {
  if (old_line < 0 || old_line >= 313 || new_line < 0 || new_line >= 313 || old_line == new_line)
    return;
  ula.control_by_line[new_line] = ula.control_by_line[old_line];
  std::memcpy(ula.palette_by_line[new_line], ula.palette_by_line[old_line], 16);
}
