// Video ULA: the control register and the 16-entry palette, with a copy of
// both for every scanline (for the debug overlay). The palette register holds
// each colour with its low three bits inverted; the stored form is the true
// colour number plus the flash bit. The serial shift-out itself is the
// scanline renderer's job.
#include "video/video_ula.h"

#include <cstring>

#include "core/state_io.h"

namespace {

// Bits per pixel by (control >> 2) & 7: clock bit and characters-per-line code.
// 0 = no valid graphics mode.
constexpr int kBitsPerPixel[8] = {4, 2, 1, 0, 0, 4, 2, 1};

inline bool ValidLine(int line) {
  return line >= 0 && line < 313;
}

}  // namespace

void InitVideoUla(VideoUla& ula) {
  std::memset(&ula, 0, sizeof ula);
}

void UlaWriteControl(VideoUla& ula, int scanline, uint8_t value) {
  ula.control = value;
  if (ValidLine(scanline)) ula.control_by_line[scanline] = value;
}

void UlaWritePalette(VideoUla& ula, int scanline, uint8_t value) {
  const int bpp = BitsPerPixel(ula);
  if (bpp != 0) {
    int logical;
    if (bpp == 1) {
      logical = value >> 7;
    } else if (bpp == 2) {
      logical = ((value >> 6) & 2) | ((value >> 5) & 1);
    } else {
      logical = value >> 4;
    }
    const uint8_t colour = (value ^ 7) & 0x0F;
    ula.palette[logical] = colour;
    if (ValidLine(scanline)) ula.palette_by_line[scanline][logical] = colour;
  }
}

void ResetVideoUlaBreak(VideoUla& ula) {
  ula.control = 0xD8;
  std::memset(ula.palette, 0, sizeof ula.palette);
  std::memset(ula.palette_by_line, 0, sizeof ula.palette_by_line);
}

int BitsPerPixel(const VideoUla& ula) {
  return kBitsPerPixel[(ula.control >> 2) & 7];
}

int NominalCharactersPerLine(const VideoUla& ula) {
  return (1 << ((ula.control >> 2) & 3)) * 10 * BitsPerPixel(ula);
}

void SaveVideoUla(const VideoUla& ula, StateWriter& w) {
  SaveRecordBytes(ula, w);
}

bool LoadVideoUla(VideoUla& ula, StateReader& r) {
  return LoadRecordBytes(ula, r);
}
