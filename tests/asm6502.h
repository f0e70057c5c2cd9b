// A small 6502 assembler for the tests' operating systems: bytes, labels,
// branches and absolute references resolved when the image is finished.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/machine_folder.h"

// Collects machine code by address, so a jump or branch can name a label placed later. Its operand
// goes out as zero and is noted as a fixup. Into, called once the labels are placed, patches those
// operands and copies the bytes to the image.
class Asm {
 public:
  explicit Asm(uint16_t origin) : pc_(origin) {}
  Asm& Op(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) Emit(b);
    return *this;
  }
  Asm& Label(const std::string& name) {
    labels_[name] = pc_;
    return *this;
  }
  Asm& Branch(uint8_t opcode, const std::string& label) {  // BEQ BNE ...
    Emit(opcode);
    fixups_.push_back({pc_, label, true});
    Emit(0);
    return *this;
  }
  Asm& Jmp(const std::string& label) {
    Emit(0x4C);
    fixups_.push_back({pc_, label, false});
    Emit(0);
    Emit(0);
    return *this;
  }
  // Where a label is (known once it has been placed).
  uint16_t At(const std::string& label) const { return labels_.at(label); }
  // The argument's type picks immediate or absolute; a plain int literal is ambiguous, so callers
  // cast.
  Asm& Lda(uint8_t v) { return Op({0xA9, v}); }
  Asm& Sta(uint16_t a) { return Op({0x8D, uint8_t(a), uint8_t(a >> 8)}); }
  Asm& Lda(uint16_t a) { return Op({0xAD, uint8_t(a), uint8_t(a >> 8)}); }
  // A branch out of range returns before any byte is copied.
  void Into(OsImage* os) {
    for (const Fixup& f : fixups_) {
      uint16_t target = labels_.at(f.label);
      if (f.relative) {
        // Counted from the byte after the operand: an operand at 0xC011 aimed at 0xC005 gives -13,
        // stored as 0xF3.
        int offset = target - (f.at + 1);
        ASSERT_TRUE(offset >= -128 && offset <= 127) << f.label;
        code_[f.at] = static_cast<uint8_t>(offset);
      } else {
        code_[f.at] = static_cast<uint8_t>(target);
        code_[f.at + 1] = static_cast<uint8_t>(target >> 8);
      }
    }
    // Image byte 0 is address 0xC000, so the origin must not lie below it.
    for (const auto& [address, byte] : code_) os->bytes[address - 0xC000] = byte;
  }

 private:
  struct Fixup {
    uint16_t at;
    std::string label;
    bool relative;
  };
  void Emit(uint8_t b) { code_[pc_++] = b; }
  uint16_t pc_;
  std::map<uint16_t, uint8_t> code_;
  std::map<std::string, uint16_t> labels_;
  std::vector<Fixup> fixups_;
};

constexpr uint8_t BEQ = 0xF0, BNE = 0xD0, BPL = 0x10, BMI = 0x30, BCC = 0x90, BCS = 0xB0;
