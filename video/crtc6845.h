// 6845 CRTC register file with the screen-start latches. Only R1, R6-R15 shape
// the picture; the frame is always 312.5 lines of 128 cycles.
#pragma once
#include <cstdint>

struct Crtc6845 {
  uint8_t r[32];             // R0-R17, R18-R31 plain storage
  uint8_t start_high_latch;  // R12 written, not yet in force
  uint8_t start_low_latch;   // R13 written, not yet in force
  bool clear_pending;
};

extern Crtc6845 crtc;

void InitCrtc();
void CrtcWriteData(uint8_t value);  // FE01
uint8_t CrtcReadStatus();           // FE00
uint8_t CrtcReadData();             // FE01
void CrtcLatchScreenStart();        // at each frame wrap: R12/R13 from the latches
void ResetCrtcBreak();              // R0-R11 to the Break values
