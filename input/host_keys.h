// The host keys, numbered like the Win32 virtual keys so one set of names
// serves every host: the host keyboard state the machine reads is indexed
// by them.
#pragma once
#include <cstdint>

enum HostKey : uint8_t {
  kHostKeyBackspace = 0x08,
  kHostKeyTab = 0x09,
  kHostKeyReturn = 0x0D,
  kHostKeyShift = 0x10,
  kHostKeyCtrl = 0x11,
  kHostKeyAlt = 0x12,
  kHostKeyCapsLock = 0x14,
  kHostKeyEscape = 0x1B,
  kHostKeySpace = 0x20,
  kHostKeyPageUp = 0x21,
  kHostKeyPageDown = 0x22,
  kHostKeyEnd = 0x23,
  kHostKeyHome = 0x24,
  kHostKeyLeft = 0x25,
  kHostKeyUp = 0x26,
  kHostKeyRight = 0x27,
  kHostKeyDown = 0x28,
  kHostKeyInsert = 0x2D,
  kHostKeyDelete = 0x2E,
  kHostKey0 = 0x30,  // '0'-'9' are 0x30-0x39, 'A'-'Z' are 0x41-0x5A
  kHostKeyA = 0x41,
  kHostKeyNumpad0 = 0x60,  // keypad 0-9 are 0x60-0x69
  kHostKeyF1 = 0x70,       // F1-F12 are 0x70-0x7B
  kHostKeyF10 = 0x79,
  kHostKeyF12 = 0x7B,
  kHostKeyOem1 = 0xBA,
  kHostKeyOemPlus = 0xBB,
  kHostKeyOemComma = 0xBC,
  kHostKeyOemMinus = 0xBD,
  kHostKeyOemPeriod = 0xBE,
  kHostKeyOem2 = 0xBF,
  kHostKeyOem3 = 0xC0,
  kHostKeyOem4 = 0xDB,
  kHostKeyOem5 = 0xDC,
  kHostKeyOem6 = 0xDD,
  kHostKeyOem7 = 0xDE,
  kHostKeyOem8 = 0xDF,
  kHostKeyOem102 = 0xE2,
};
