// Video ULA: the control register and the 16-entry palette, with a copy of
// both for every scanline (for the debug overlay). The palette register holds
// each colour with its low three bits inverted; the stored form is the true
// colour number plus the flash bit. The serial shift-out itself is the
// scanline renderer's job.
#include "video/video_ula.h"

#include <cstring>

#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"
#include "video/crtc6845.h"

VideoUla video_ula;

namespace {

// Bits per pixel by (control >> 2) & 7: clock bit and characters-per-line code.
// 0 = no valid graphics mode.
constexpr int kBitsPerPixel[8] = {4, 2, 1, 0, 0, 4, 2, 1};

inline bool ValidLine(int line) {
  return line >= 0 && line < 313;
}

}  // namespace

void InitVideoUla() {
  std::memset(&video_ula, 0, sizeof video_ula);
}

void UlaWriteControl(uint8_t value) {
  video_ula.control = value;
  InvalidateLineWork();  // the teletext bit changes the line height and drawing
  if (ValidLine(run_loop.scanline)) video_ula.control_by_line[run_loop.scanline] = value;
  io_image[0x20] = value;
  if (trace_log.options.crtc && Tracing()) TraceLinef("ULA FE20 poked: Value: %2x", value);
}

void UlaWritePalette(uint8_t value) {
  io_image[0x21] = value;
  const int bpp = BitsPerPixel();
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
    video_ula.palette[logical] = colour;
    if (ValidLine(run_loop.scanline))
      video_ula.palette_by_line[run_loop.scanline][logical] = colour;
  }
  if (trace_log.options.crtc && Tracing()) TraceLinef("ULA FE21 poked: Value: %2x", value);
}

void ResetVideoUlaBreak() {
  video_ula.control = 0xD8;
  std::memset(video_ula.palette, 0, sizeof video_ula.palette);
  std::memset(video_ula.palette_by_line, 0, sizeof video_ula.palette_by_line);
}

int BitsPerPixel() {
  return kBitsPerPixel[(video_ula.control >> 2) & 7];
}

int NominalCharactersPerLine() {
  return (1 << ((video_ula.control >> 2) & 3)) * 10 * BitsPerPixel();
}
