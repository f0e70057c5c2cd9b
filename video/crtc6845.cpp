// 6845 CRTC register file: the write masks, the start address latches and
// the light pen. The counters, which run at every scan line, are inline in the
// header.
#include "video/crtc6845.h"

#include "core/state_io.h"

namespace {

// Write masks per register number: the bits each register has. The light pen
// registers are read-only and R18-R31 do not exist: nothing is stored.
constexpr uint8_t kWriteMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,  // R0-R7
    0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF,  // R8-R15
};

}  // namespace

void InitCrtc(Crtc6845& crtc) {
  crtc = Crtc6845{};
  crtc.row_shown = 1;
}

uint8_t CrtcWrite(Crtc6845& crtc, int reg, uint8_t value) {
  const int n = reg & 0x1F;
  value &= kWriteMask[n];
  if (n <= kCrtcScanLinesPerRow) crtc.clear_pending = true;
  if (n == kCrtcStartAddressHigh) {
    crtc.start_high_latch = value;
  } else if (n == kCrtcStartAddressLow) {
    crtc.start_low_latch = value;
  } else if (n < kCrtcLightPenHigh) {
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

void CrtcStrobeLightPen(Crtc6845& crtc, uint16_t address) {
  crtc.r[kCrtcLightPenHigh] = static_cast<uint8_t>((address >> 8) & 0x3F);
  crtc.r[kCrtcLightPenLow] = static_cast<uint8_t>(address);
}

void SaveCrtc(const Crtc6845& crtc, StateWriter& w) {
  SaveRecordBytes(crtc, w);
}

// The counters within their widths, the flags 0 or 1.
bool LoadCrtc(Crtc6845& crtc, StateReader& r) {
  const Crtc6845& c = crtc;
  return LoadRecordBytes(crtc, r) && StateBoolOk(c.clear_pending) && c.in_adjust <= 1 &&
         c.row_shown <= 1 && c.odd_field <= 1 && c.row <= 0x7F && c.scan_line <= 0x1F &&
         c.row_address <= 0x3FFF && c.vsync_lines <= 16 && c.vsync_delayed <= 1 &&
         c.adjust_lines <= 0x3F;
}
