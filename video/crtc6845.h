// 6845 CRTC: the register file and the chip's vertical counters. The run loop
// calls CrtcEndLine at the end of every scan line, (R0 + 1) characters after
// it began; the counters compare against the registers' values at that
// moment, as the chip does, so programs that rewrite the totals mid-frame get
// the chip's frame.
#pragma once
#include <cstdint>

// Data-sheet register numbers.
enum CrtcRegister : uint8_t {
  kCrtcHorizontalTotal = 0,
  kCrtcHorizontalDisplayed = 1,
  kCrtcHorizontalSyncPosition = 2,
  kCrtcSyncWidths = 3,
  kCrtcVerticalTotal = 4,
  kCrtcVerticalTotalAdjust = 5,
  kCrtcVerticalDisplayed = 6,
  kCrtcVerticalSyncPosition = 7,
  kCrtcInterlaceAndSkew = 8,
  kCrtcScanLinesPerRow = 9,  // maximum raster address
  kCrtcCursorStart = 10,
  kCrtcCursorEnd = 11,
  kCrtcStartAddressHigh = 12,
  kCrtcStartAddressLow = 13,
  kCrtcCursorHigh = 14,
  kCrtcCursorLow = 15,
  kCrtcLightPenHigh = 16,
  kCrtcLightPenLow = 17,
};

struct Crtc6845 {
  // R0-R17. R12/R13 here are the start address of the frame in progress (the
  // chip loads its address counter from them at the frame start); what the
  // program wrote last is in the latches. R18-R31 do not exist.
  uint8_t r[32];
  uint8_t start_high_latch;  // R12 as written
  uint8_t start_low_latch;   // R13 as written
  bool clear_pending;
  // The vertical counters (flags are bytes holding 0 or 1).
  uint8_t row;           // character row counter, 7 bits
  uint8_t scan_line;     // raster address, 5 bits
  uint8_t adjust_lines;  // lines of vertical total adjust counted so far
  uint8_t in_adjust;     // the rows are done; the adjust lines run
  uint8_t row_shown;     // vertical display enable: on at the frame start, off at row R6
  uint8_t odd_field;     // the interlace field in progress
  uint8_t vsync_lines;   // lines of vertical sync still to come (0: none in progress)
  uint8_t blink_fields;  // frames counted for the cursor blink (the chip's /16 and /32)
  uint16_t row_address;  // memory address at the start of the row, 14 bits
  uint16_t line_in_frame;  // scan lines since the frame start (saturates)
};

// What CrtcEndLine found at the start of the new line (bits).
enum : uint8_t {
  kCrtcFrameStart = 0x01,    // the new line is line 0 of a frame
  kCrtcVsyncStart = 0x02,    // vertical sync begins with the new line
  kCrtcVsyncHalfLine = 0x04, // ... half a line later (the delayed interlace field)
};

void InitCrtc(Crtc6845& crtc);
// FE01 with the address register's register selected: stores the value
// through the register's write mask and returns what was stored (the light
// pen registers and R18-R31 take nothing).
uint8_t CrtcWrite(Crtc6845& crtc, int reg, uint8_t value);
// FE01 read; address is the address register (FE00) as last written. The
// register's content: R12/R13 as written, R16/R17 the light pen latch.
inline uint8_t CrtcRead(const Crtc6845& crtc, uint8_t address) {
  const int n = address & 0x1F;
  if (n == kCrtcStartAddressHigh) return crtc.start_high_latch;
  if (n == kCrtcStartAddressLow) return crtc.start_low_latch;
  return crtc.r[n];
}
void CrtcLatchScreenStart(Crtc6845& crtc);  // R12/R13 in force from the latches
void ResetCrtcBreak(Crtc6845& crtc);        // R0-R11 to the Break values
// Light pen strobe: R16/R17 take the address being fetched.
void CrtcStrobeLightPen(Crtc6845& crtc, uint16_t address);

// The end of a scan line: the raster address, row counter, adjust lines,
// address counter, display enable and vertical sync move on to the next line.
uint8_t CrtcEndLine(Crtc6845& crtc);
// Starts a frame now (power-up, restart): line 0 of row 0.
void CrtcStartFrame(Crtc6845& crtc);

// The raster address a field's rows start from and step by: interlace sync and
// video scans the odd lines of each row in the odd field.
inline bool CrtcInterlaceVideo(const Crtc6845& crtc) {
  return (crtc.r[kCrtcInterlaceAndSkew] & 3) == 3;
}
// Scan lines a character row has in a field with the registers as they are:
// R9 + 1, or half of R9 + 2 with interlace sync and video.
inline int CrtcLinesPerRow(const Crtc6845& crtc) {
  const int r9 = crtc.r[kCrtcScanLinesPerRow];
  return CrtcInterlaceVideo(crtc) ? (r9 >> 1) + 1 : r9 + 1;
}
// Character delays of R8: display enable (bits 4-5) and cursor (bits 6-7);
// 3 turns the output off.
inline int CrtcDisplaySkew(const Crtc6845& crtc) {
  return (crtc.r[kCrtcInterlaceAndSkew] >> 4) & 3;
}
inline int CrtcCursorSkew(const Crtc6845& crtc) {
  return (crtc.r[kCrtcInterlaceAndSkew] >> 6) & 3;
}
// Whether the blink leaves the cursor on in this field (R10 bits 5-6: 00
// steady, 01 off, 10 every 16 fields, 11 every 32; on for half the period).
inline bool CrtcCursorBlinkOn(const Crtc6845& crtc) {
  switch ((crtc.r[kCrtcCursorStart] >> 5) & 3) {
    case 0: return true;
    case 1: return false;
    case 2: return (crtc.blink_fields & 8) == 0;
    default: return (crtc.blink_fields & 16) == 0;
  }
}
// Whether the cursor covers raster address ra: from R10 to R11 inclusive.
inline bool CrtcCursorOnLine(const Crtc6845& crtc, int ra) {
  return ra >= (crtc.r[kCrtcCursorStart] & 0x1F) && ra <= (crtc.r[kCrtcCursorEnd] & 0x1F);
}
