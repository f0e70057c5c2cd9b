// Video ULA: control register, 16-entry palette and their per-scanline history.
#pragma once
#include <cstdint>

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
void CarryLineHistory(int old_line, int new_line);
int LinesPerCharacterRow();
int BitsPerPixel();
int NominalCharactersPerLine();
inline bool TeletextSelected() {
  return video_ula.control & 0x02;
}
