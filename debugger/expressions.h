// The debugger's expressions, wherever an address or a value is typed (the
// command line, the debugger window, a DAP client):
//   numbers       hexadecimal: 1900, &1900, $1900, 0x1900; decimal with a #: #6400
//   symbols       any name the symbol files gave, with an offset: table+3
//   registers     A X Y S P PC, the flags C Z I D V N
//   memory        ?ADDR a byte, !ADDR a word (low byte first); [ADDR] is ?ADDR
//   I/O registers SHEILA &40, FRED &xx, JIM &xx, and the chips' register
//                 names: SYSVIA_IFR, USRVIA_T1CL, CRTC_DATA, ACIA_STATUS, FDC_RESULT...
// Terms are joined with + and -. Conditions compare one value with another:
// "A == &41", "?&70 & &80 != 0", "C" (the flag is set), "X >= 10".
#pragma once
#include <cstdint>
#include <string>

#include "core/debug.h"

struct Machine;
struct SymbolTable;

struct Evaluated {
  uint32_t value = 0;
  // What it is: an address (a number, a symbol, an I/O register) or a value
  // read (a register, a byte or word of memory).
  enum Kind { kAddress, kRegister, kByte, kWord } kind = kAddress;
  uint16_t address = 0;  // kByte, kWord: where it was read
  int bits = 16;         // 8 for A, X, Y, S, P and bytes; 1 for a flag
};

// m may be null where no machine is to hand (a command-line option): then
// registers and memory are refused.
bool Evaluate(const Machine* m, const SymbolTable& symbols, const std::string& text, Evaluated* out,
              std::string* error);
// An address: any expression whose value fits 16 bits.
bool ParseAddress(const Machine* m, const SymbolTable& symbols, const std::string& text,
                  uint16_t* address, std::string* error);
// "ADDR" or "ADDR:LEN" (LEN a number like ADDR, 1 to &10000): a range of
// addresses for a watchpoint.
bool ParseRange(const SymbolTable& symbols, const std::string& text, uint16_t* first,
                uint16_t* last, std::string* error);
// An I/O register by name (SHEILA &40, SYSVIA_IFR, ...): its address.
bool ParseIoRegister(const std::string& text, uint16_t* address);
// The chip register name of an I/O page address ("SYSVIA_IFR"), or "".
std::string IoRegisterName(uint16_t address);
// An empty condition always holds.
bool ParseCondition(const SymbolTable& symbols, const std::string& text, DebugCondition* out,
                    std::string* error);
// A hit count: "N" or ">= N" (from the Nth hit on), "> N", "== N" (only the
// Nth), "% N" (every Nth); decimal. An empty one stops at every hit.
bool ParseHitCondition(const std::string& text, uint8_t* rule, uint32_t* target,
                       std::string* error);
// The text in double quotes, for messages.
std::string Quote(const std::string& text);
