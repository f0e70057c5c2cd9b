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

extern VideoUla video_ula;

void InitVideoUla();
void UlaWriteControl(uint8_t value);  // FE20
void UlaWritePalette(uint8_t value);  // FE21
void ResetVideoUlaBreak();            // control 0xD8, palettes cleared
int BitsPerPixel();
int NominalCharactersPerLine();
inline bool TeletextSelected() {
  return video_ula.control & 0x02;
}

// Both run at every scanline, so they are inline.
// The new scanline starts with the control and palette the old one ended with.
inline void CarryLineHistory(int old_line, int new_line) {
  if (old_line < 0 || old_line >= 313 || new_line < 0 || new_line >= 313 || old_line == new_line)
    return;
  video_ula.control_by_line[new_line] = video_ula.control_by_line[old_line];
  std::memcpy(video_ula.palette_by_line[new_line], video_ula.palette_by_line[old_line], 16);
}
inline int LinesPerCharacterRow() {
  const int r9 = crtc.r[9];
  if (TeletextSelected()) return (r9 >> 1) + 1;
  if ((crtc.r[8] & 3) == 3) return (r9 >> 1) - 1;  // interlace sync and video
  return r9 + 1;
}
