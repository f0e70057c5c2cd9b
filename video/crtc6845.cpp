// 6845 CRTC as a register file. Only the registers that shape the picture are
// acted on (R1, R6-R15); the frame is always 312.5 lines of 128 cycles, so the
// totals, the horizontal sync and the sync widths are stored and read back
// only. No light pen: R16/R17 hold whatever was last written. The address
// register is the last byte written to FE00, kept in the I/O page image.
#include "video/crtc6845.h"

namespace {

// Write masks per register number; 0xFF where the register keeps all 8 bits.
constexpr uint8_t kWriteMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,  // R0-R7
    0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF,  // R8-R15
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // R16-R23
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // R24-R31
};

}  // namespace

void InitCrtc(Crtc6845& crtc) {
  crtc = Crtc6845{};
}

uint8_t CrtcWrite(Crtc6845& crtc, int reg, uint8_t value) {
  const int n = reg & 0x1F;
  value &= kWriteMask[n];
  if (n <= kCrtcScanLinesPerRow) crtc.clear_pending = true;
  if (n == kCrtcStartAddressHigh) {
    crtc.start_high_latch = value;
  } else if (n == kCrtcStartAddressLow) {
    crtc.start_low_latch = value;
  } else {
    crtc.r[n] = value;
  }
  return value;
}

void CrtcLatchScreenStart(Crtc6845& crtc) {
  crtc.r[kCrtcStartAddressHigh] = crtc.start_high_latch;
  crtc.r[kCrtcStartAddressLow] = crtc.start_low_latch;
}

void ResetCrtcBreak(Crtc6845& crtc) {
  static constexpr uint8_t kBreakValues[12] = {0x7F, 0x50, 0x62, 0x28, 0x26, 0x00,
                                               0x20, 0x22, 0x01, 0x07, 0x67, 0x08};
  for (int i = 0; i < 12; ++i) crtc.r[i] = kBreakValues[i];
}
