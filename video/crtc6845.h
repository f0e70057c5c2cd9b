// 6845 CRTC register file with the screen-start latches. Only R1, R6-R15 shape
// the picture; the frame is always 312.5 lines of 128 cycles.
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
  uint8_t r[32];             // R0-R17, R18-R31 plain storage
  uint8_t start_high_latch;  // R12 written, not yet in force
  uint8_t start_low_latch;   // R13 written, not yet in force
  bool clear_pending;
};

void InitCrtc(Crtc6845& crtc);
// FE01 with the address register's register selected: stores the value
// through the register's write mask and returns what was stored.
uint8_t CrtcWrite(Crtc6845& crtc, int reg, uint8_t value);
// FE01 read; address is the address register (FE00) as last written.
inline uint8_t CrtcRead(const Crtc6845& crtc, uint8_t address) {
  return crtc.r[address & 0x1F];
}
void CrtcLatchScreenStart(Crtc6845& crtc);  // at each frame wrap: R12/R13 from the latches
void ResetCrtcBreak(Crtc6845& crtc);        // R0-R11 to the Break values
