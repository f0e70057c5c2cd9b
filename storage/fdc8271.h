// Intel 8271 floppy disc controller: commands, parameters, one data byte per
// NMI. No rotation or head timing: 40 steps per byte.
#pragma once
#include <cstdint>

struct Fdc8271 {
  uint8_t status;
  uint8_t result;
  uint8_t command;
  uint8_t select;
  uint8_t params[5];
  int param_count;
  int params_received;
  bool nmi_after_command;
  int32_t bytes_left;
  int transfer_drive;
  int32_t data_offset;
  int32_t byte_timer;
  bool drive_status_read;
  uint8_t drive_control;
};

extern Fdc8271 fdc;

void InitFdc();
void Fdc8271Write(uint16_t address, uint8_t value);
uint8_t Fdc8271Read(uint16_t address);
void Fdc8271Step();
void ResetFdc();  // power-up and Break
