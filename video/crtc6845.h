// 6845 CRTC: the register file and the chip's vertical counters, as the
// Hitachi HD6845S counts them. The run loop calls CrtcEndLine at the end of
// every scan line, (R0 + 1) characters after it began. Every comparison is an
// equality with the register's value at that moment, so a total written below
// the count in progress lets the counter run on round its full width (32 scan
// lines, 128 rows) before it meets the register again: the "vertical rupture"
// programs rely on.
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
  uint8_t row;             // character row counter, 7 bits
  uint8_t scan_line;       // raster address, 5 bits
  uint8_t adjust_lines;    // lines of vertical total adjust counted so far
  uint8_t in_adjust;       // the rows are done; the adjust lines run
  uint8_t row_shown;       // vertical display enable: on at the frame start, off at row R6
  uint8_t odd_field;       // the interlace field in progress
  uint8_t vsync_lines;     // lines of vertical sync still to come (0: none in progress)
  uint8_t blink_fields;    // frames counted for the cursor blink (the chip's /16 and /32)
  uint8_t vsync_delayed;   // the sync in progress began half a line in: so does its end
  uint16_t row_address;    // memory address at the start of the row, 14 bits
  uint16_t line_in_frame;  // scan lines since the frame start (saturates)
};

// What CrtcEndLine found at the start of the new line (bits).
enum : uint8_t {
  kCrtcFrameStart = 0x01,        // the new line is line 0 of a frame
  kCrtcVsyncStart = 0x02,        // vertical sync begins with the new line
  kCrtcVsyncHalfLine = 0x04,     // ... half a line later (the delayed interlace field)
  kCrtcVsyncEnd = 0x08,          // vertical sync ends with the new line, R3's width after its start
  kCrtcVsyncEndHalfLine = 0x10,  // ... half a line later, as its start was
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

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveCrtc(const Crtc6845& crtc, StateWriter& w);
bool LoadCrtc(Crtc6845& crtc, StateReader& r);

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

// ---- The counters ----
// Whether the row in progress ends with this line: its raster address meets
// R9. Interlace sync and video counts by two from the field's parity and
// compares all but the lowest bit.
inline bool CrtcRowEnds(const Crtc6845& crtc) {
  if (CrtcInterlaceVideo(crtc))
    return (crtc.scan_line & 0x1E) == (crtc.r[kCrtcScanLinesPerRow] & 0x1E);
  return crtc.scan_line == crtc.r[kCrtcScanLinesPerRow];
}

inline uint8_t CrtcNextScanLine(const Crtc6845& crtc) {
  return static_cast<uint8_t>((crtc.scan_line + (CrtcInterlaceVideo(crtc) ? 2 : 1)) & 0x1F);
}

inline uint8_t CrtcFirstScanLine(const Crtc6845& crtc) {
  return CrtcInterlaceVideo(crtc) ? crtc.odd_field : 0;
}

// The lines of total adjust this field: R5, and one more in the odd field of
// either interlace mode (the half line each field gains on average).
inline int CrtcAdjustLines(const Crtc6845& crtc) {
  return crtc.r[kCrtcVerticalTotalAdjust] + ((crtc.r[kCrtcInterlaceAndSkew] & 1) & crtc.odd_field);
}

// Starts a frame now (power-up, restart): line 0 of row 0, the start
// address loaded.
inline void CrtcStartFrame(Crtc6845& crtc) {
  crtc.odd_field = (crtc.r[kCrtcInterlaceAndSkew] & 1) ? crtc.odd_field ^ 1 : 0;
  crtc.row = 0;
  crtc.scan_line = CrtcFirstScanLine(crtc);
  crtc.in_adjust = 0;
  crtc.adjust_lines = 0;
  crtc.line_in_frame = 0;
  CrtcLatchScreenStart(crtc);
  crtc.row_address = static_cast<uint16_t>(
      ((crtc.r[kCrtcStartAddressHigh] << 8) | crtc.r[kCrtcStartAddressLow]) & 0x3FFF);
  crtc.row_shown = crtc.r[kCrtcVerticalDisplayed] != 0;
  crtc.blink_fields = static_cast<uint8_t>(crtc.blink_fields + 1);
}

// How many line ends from now are plain ones: the raster address steps on
// within the row (no adjust line, no row end) and no vertical sync ends, so
// CrtcEndLine changes only the raster address and the counts and finds
// nothing.
inline int CrtcPlainLines(const Crtc6845& crtc) {
  if (crtc.in_adjust) return 0;
  // The row ends at the line whose raster address meets R9 (all but the
  // lowest bit with interlace sync and video, counting by two).
  const bool by_two = CrtcInterlaceVideo(crtc);
  const int mask = by_two ? 0x1E : 0x1F;
  const int to_row_end = ((crtc.r[kCrtcScanLinesPerRow] & mask) - (crtc.scan_line & mask)) & 0x1F;
  int n = by_two ? to_row_end >> 1 : to_row_end;
  if (crtc.vsync_lines > 0 && n > crtc.vsync_lines - 1) n = crtc.vsync_lines - 1;
  return n;
}

// n plain line ends at once (n at most CrtcPlainLines): what n calls of
// CrtcEndLine would do.
inline void CrtcPlainLinesEnd(Crtc6845& crtc, int n) {
  const int line = crtc.line_in_frame + n;
  crtc.line_in_frame = static_cast<uint16_t>(line < 0xFFFF ? line : 0xFFFF);
  if (crtc.vsync_lines > 0) crtc.vsync_lines = static_cast<uint8_t>(crtc.vsync_lines - n);
  const int step = CrtcInterlaceVideo(crtc) ? 2 : 1;
  crtc.scan_line = static_cast<uint8_t>((crtc.scan_line + n * step) & 0x1F);
}

// The end of a scan line: the raster address, row counter, adjust lines,
// address counter, display enable and vertical sync move on to the next
// line. Inline: it runs at every line.
inline uint8_t CrtcEndLine(Crtc6845& crtc) {
  const uint8_t* r = crtc.r;
  if (crtc.line_in_frame < 0xFFFF) ++crtc.line_in_frame;
  uint8_t what = 0;
  if (crtc.vsync_lines > 0 && --crtc.vsync_lines == 0)
    what = crtc.vsync_delayed ? kCrtcVsyncEnd | kCrtcVsyncEndHalfLine : kCrtcVsyncEnd;
  bool new_row = false;
  if (crtc.in_adjust) {
    crtc.scan_line = CrtcNextScanLine(crtc);
    crtc.adjust_lines = static_cast<uint8_t>((crtc.adjust_lines + 1) & 0x3F);
    if (crtc.adjust_lines == CrtcAdjustLines(crtc)) {
      CrtcStartFrame(crtc);
      what |= kCrtcFrameStart;
      new_row = true;
    }
  } else if (CrtcRowEnds(crtc)) {
    crtc.row_address =
        static_cast<uint16_t>((crtc.row_address + r[kCrtcHorizontalDisplayed]) & 0x3FFF);
    if (crtc.row == r[kCrtcVerticalTotal] && CrtcAdjustLines(crtc) == 0) {
      CrtcStartFrame(crtc);
      what |= kCrtcFrameStart;
    } else {
      if (crtc.row == r[kCrtcVerticalTotal]) {
        crtc.in_adjust = 1;
        crtc.adjust_lines = 0;
      }
      crtc.row = static_cast<uint8_t>((crtc.row + 1) & 0x7F);
      crtc.scan_line = CrtcFirstScanLine(crtc);
    }
    new_row = true;
  } else {
    crtc.scan_line = CrtcNextScanLine(crtc);
  }
  if (new_row) {
    if (crtc.row == r[kCrtcVerticalDisplayed]) crtc.row_shown = 0;
    // Vertical sync from the first line of row R7, for R3's upper nibble of
    // lines (0 meaning 16); none starts while one is in progress.
    if (crtc.row == r[kCrtcVerticalSyncPosition] && crtc.vsync_lines == 0) {
      const int width = r[kCrtcSyncWidths] >> 4;
      crtc.vsync_lines = static_cast<uint8_t>(width == 0 ? 16 : width);
      what |= kCrtcVsyncStart;
      crtc.vsync_delayed = (r[kCrtcInterlaceAndSkew] & 1) && crtc.odd_field;
      if (crtc.vsync_delayed) what |= kCrtcVsyncHalfLine;
    }
  }
  return what;
}
