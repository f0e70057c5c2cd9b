// 6845 CRTC: the register file and the vertical counters, as the Hitachi
// HD6845S counts them. Every comparison is an equality against the register's
// value at the moment it is made, so a total written below the count in
// progress lets the counter run on round its full width (32 scan lines, 128
// rows) before it meets the register again: the "vertical rupture" programs
// rely on. The horizontal count is the run loop's: it ends each line after
// R0 + 1 characters and calls CrtcEndLine. The address register is the last
// byte written to FE00, kept in the I/O page image.
#include "video/crtc6845.h"

namespace {

// Write masks per register number: the bits each register has. The light pen
// registers are read-only and R18-R31 do not exist: nothing is stored.
constexpr uint8_t kWriteMask[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F,  // R0-R7
    0xFF, 0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF,  // R8-R15
};

// Whether the row in progress ends with this line: its raster address meets
// R9. Interlace sync and video counts by two from the field's parity and
// compares all but the lowest bit.
inline bool RowEnds(const Crtc6845& crtc) {
  if (CrtcInterlaceVideo(crtc))
    return (crtc.scan_line & 0x1E) == (crtc.r[kCrtcScanLinesPerRow] & 0x1E);
  return crtc.scan_line == crtc.r[kCrtcScanLinesPerRow];
}

inline uint8_t NextScanLine(const Crtc6845& crtc) {
  return static_cast<uint8_t>((crtc.scan_line + (CrtcInterlaceVideo(crtc) ? 2 : 1)) & 0x1F);
}

inline uint8_t FirstScanLine(const Crtc6845& crtc) {
  return CrtcInterlaceVideo(crtc) ? crtc.odd_field : 0;
}

// The lines of total adjust this field: R5, and one more in the odd field of
// either interlace mode (the half line each field gains on average).
inline int AdjustLines(const Crtc6845& crtc) {
  return crtc.r[kCrtcVerticalTotalAdjust] + ((crtc.r[kCrtcInterlaceAndSkew] & 1) & crtc.odd_field);
}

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

void CrtcStartFrame(Crtc6845& crtc) {
  crtc.odd_field = (crtc.r[kCrtcInterlaceAndSkew] & 1) ? crtc.odd_field ^ 1 : 0;
  crtc.row = 0;
  crtc.scan_line = FirstScanLine(crtc);
  crtc.in_adjust = 0;
  crtc.adjust_lines = 0;
  crtc.line_in_frame = 0;
  CrtcLatchScreenStart(crtc);
  crtc.row_address = static_cast<uint16_t>(
      ((crtc.r[kCrtcStartAddressHigh] << 8) | crtc.r[kCrtcStartAddressLow]) & 0x3FFF);
  crtc.row_shown = crtc.r[kCrtcVerticalDisplayed] != 0;
  crtc.blink_fields = static_cast<uint8_t>(crtc.blink_fields + 1);
}

uint8_t CrtcEndLine(Crtc6845& crtc) {
  const uint8_t* r = crtc.r;
  if (crtc.line_in_frame < 0xFFFF) ++crtc.line_in_frame;
  if (crtc.vsync_lines > 0) --crtc.vsync_lines;
  uint8_t what = 0;
  bool new_row = false;
  if (crtc.in_adjust) {
    crtc.scan_line = NextScanLine(crtc);
    crtc.adjust_lines = static_cast<uint8_t>((crtc.adjust_lines + 1) & 0x3F);
    if (crtc.adjust_lines == AdjustLines(crtc)) {
      CrtcStartFrame(crtc);
      what |= kCrtcFrameStart;
      new_row = true;
    }
  } else if (RowEnds(crtc)) {
    crtc.row_address = static_cast<uint16_t>((crtc.row_address + r[kCrtcHorizontalDisplayed]) & 0x3FFF);
    if (crtc.row == r[kCrtcVerticalTotal] && AdjustLines(crtc) == 0) {
      CrtcStartFrame(crtc);
      what |= kCrtcFrameStart;
    } else {
      if (crtc.row == r[kCrtcVerticalTotal]) {
        crtc.in_adjust = 1;
        crtc.adjust_lines = 0;
      }
      crtc.row = static_cast<uint8_t>((crtc.row + 1) & 0x7F);
      crtc.scan_line = FirstScanLine(crtc);
    }
    new_row = true;
  } else {
    crtc.scan_line = NextScanLine(crtc);
  }
  if (new_row) {
    if (crtc.row == r[kCrtcVerticalDisplayed]) crtc.row_shown = 0;
    // Vertical sync from the first line of row R7, for R3's upper nibble of
    // lines (0 meaning 16); none starts while one is in progress.
    if (crtc.row == r[kCrtcVerticalSyncPosition] && crtc.vsync_lines == 0) {
      const int width = r[kCrtcSyncWidths] >> 4;
      crtc.vsync_lines = static_cast<uint8_t>(width == 0 ? 16 : width);
      what |= kCrtcVsyncStart;
      if ((r[kCrtcInterlaceAndSkew] & 1) && crtc.odd_field) what |= kCrtcVsyncHalfLine;
    }
  }
  return what;
}
