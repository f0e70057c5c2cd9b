// 6845 CRTC as a register file. Only the registers that shape the picture are
// acted on (R1, R6-R15); the frame is always 312.5 lines of 128 cycles, so the
// totals, the horizontal sync and the sync widths are stored and read back
// only. No light pen: R16/R17 hold whatever was last written.
#include "video/crtc6845.h"

#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"

Crtc6845 crtc;

namespace {

// Write masks per register number; 0xFF where the register keeps all 8 bits.
constexpr uint8_t kWriteMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,  // R0-R7
    0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF,  // R8-R15
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // R16-R23
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // R24-R31
};

// The address register is the last byte written to FE00 (kept in the I/O image).
inline int SelectedRegister() {
  return io_image[0x00] & 0x1F;
}

}  // namespace

void InitCrtc() {
  crtc = Crtc6845{};
}

void CrtcWriteData(uint8_t value) {
  const int n = SelectedRegister();
  value &= kWriteMask[n];
  if (n <= 9) crtc.clear_pending = true;
  if (trace_log.options.crtc && Tracing()) {
    TraceLinef("CRTC poked: Reg: %2x Value: %2x", n, value);
  }
  InvalidateLineWork();  // R7, R8 and R9 decide the lines and the sync
  if (n == 12) {
    crtc.start_high_latch = value;
  } else if (n == 13) {
    crtc.start_low_latch = value;
  } else {
    crtc.r[n] = value;
  }
}

uint8_t CrtcReadStatus() {
  return run_loop.vsync_done ? 0x20 : 0x00;
}

uint8_t CrtcReadData() {
  return crtc.r[SelectedRegister()];
}

void CrtcLatchScreenStart() {
  crtc.r[12] = crtc.start_high_latch;
  crtc.r[13] = crtc.start_low_latch;
}

void ResetCrtcBreak() {
  static constexpr uint8_t kBreakValues[12] = {0x7F, 0x50, 0x62, 0x28, 0x26, 0x00,
                                               0x20, 0x22, 0x01, 0x07, 0x67, 0x08};
  for (int i = 0; i < 12; ++i) crtc.r[i] = kBreakValues[i];
}
