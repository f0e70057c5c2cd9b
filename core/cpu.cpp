// NMOS 6502 interpreter: one dispatch per step through a table of per-opcode
// handlers, the operand bytes read once before it; N and Z from nz_table.
// Quiet runs (RunQuietSteps) execute the same opcode bodies threaded one into
// the next, with the registers held locally, while nothing needs the routed
// path.
// Instruction fetch, zero page, stack and pointer bytes are plain ram
// accesses; other data accesses go through ReadMemory/WriteMemory. Every
// instruction takes its table cycles plus page-crossing and branch penalties,
// whatever it touches. Not modelled: the bus cycles inside an
// instruction (dummy reads, the write-twice of read-modify-write), and the
// true behaviour of the unstable undocumented opcodes, which are carried out
// as sequences of documented ones (core/undocumented.cpp) or treated as fatal.
#include "core/cpu.h"

#include <cstring>
#include <utility>

#include "core/disassembler.h"
#include "core/machine.h"
#include "core/undocumented.h"

// clang-format off
constexpr uint8_t kOpcodeLength[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    0, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 0
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 1
    0, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 2
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 3
    0, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 0, 3, 3, 3,  // 4
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 5
    0, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 0, 3, 3, 3,  // 6
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 7
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 8
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // A
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // C
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // E
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // F
};

// The halting opcodes (x2 column) have no cycle count of their own; they are
// given 2 so that a crashed step still moves the clock on.
constexpr uint8_t kOpcodeCycles[256] = {
//  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // A
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // B
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // C
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // D
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // E
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // F
};
// clang-format on

void InitCpu(Cpu6502& cpu) {
  cpu = Cpu6502{0, 0, 0, 0xFF, 0, 0, 0x04};
}

// Decimal-mode ADC and SBC, applied to any operands (digits above 9 included:
// the low digit is combined with OR, so a low digit of 16 or more sets bit 4).
// Both return the new A in bits 0-7 and the new C in bit 8.
static int AdcDecimal(int a, int m, int c) {
  int lo = (a & 0x0F) + (m & 0x0F) + c;
  int k = 0;
  if (lo > 9) {
    lo -= 10;
    k = 1;
  }
  const int hi = (a >> 4) + (m >> 4) + k;
  if (hi > 9) return 0x100 | ((((hi - 10) * 16) | lo) & 0xFF);
  return ((hi * 16) | lo) & 0xFF;
}

static int SbcDecimal(int a, int m, int c) {
  int lo = (a & 0x0F) - (m & 0x0F) + c - 1;
  int k = 0;
  if (lo < 0) {
    lo += 10;
    k = 1;
  }
  int hi = (a >> 4) - (m >> 4) - k;
  int carry = 1;
  if (hi < 0) {
    carry = 0;
    hi += 10;
  }
  return (carry << 8) | (((hi * 16) | lo) & 0xFF);
}

namespace {

// Optimised builds inline Execute into every opcode's handler, where the
// constant opcode folds the switch to one case. Unoptimised builds (the
// sanitizer tests) call the one shared copy instead, which compiles quickly.
#if defined(__OPTIMIZE__)
#define EXECUTE_INLINE [[gnu::always_inline]] inline
#else
#define EXECUTE_INLINE inline
#endif

// Executes one opcode on the registers c (the machine's cpu, or a quiet run's
// local copy). The step's result record is its working state: the effective
// address, the cycle count and the crash indication are kept there, and c.pc
// already holds the address after the instruction, so that little has to live
// across the calls into the I/O page. Inlined into the step, the quiet run and
// the sequence runner.
enum class Outcome : uint8_t {
  kDone,
  kExpand,  // an undocumented opcode that runs as a sequence
  kSlow,    // kFast only: the instruction reaches the I/O page or a write above
            // 0x7FFF; nothing has been changed but cpu.pc, run it again slowly
};

template <bool kFast>
EXECUTE_INLINE Outcome Execute(Machine& bus, Cpu6502& c, uint8_t op, uint16_t pc, uint8_t op1,
                               uint16_t op16, StepResult& r) {
  uint8_t* const ram = bus.memory_map.ram;
  uint8_t &a = c.a, &x = c.x, &y = c.y, &s = c.s, &nz = c.nz, &flags = c.flags;
  uint16_t& next_pc = c.pc;  // pc + length; jumps and taken branches replace it
  uint8_t& cycles = r.cycles;
  uint16_t& ea = r.effective_address;
  uint16_t base = 0;  // the pointer of (zp),Y

// ---- Addressing: each sets ea; R_ forms yield the operand byte. ----
#define POINTER(p) uint16_t(ram[uint8_t(p)] | ram[uint8_t((p) + 1)] << 8)
#define EA_ZP() (ea = op1)
#define EA_ZPX() (ea = uint8_t(op1 + x))
#define EA_ZPY() (ea = uint8_t(op1 + y))
#define EA_ABS() (ea = op16)
#define EA_ABX() (ea = uint16_t(op16 + x))
#define EA_ABY() (ea = uint16_t(op16 + y))
#define EA_IZX() (ea = POINTER(op1 + x))
#define EA_IZY() (base = POINTER(op1), ea = uint16_t(base + y))
// Read penalty: the indexed address left the page of its base.
#define PENALTY(base) (cycles += (ea ^ (base)) > 0xFF)
// Routed accesses. The fast form of a handler never calls out: an access that
// would need the I/O page or the slow write path abandons the fast form
// before anything has changed, and the step runs the slow form instead.
#define SLOW_IF(condition) \
  if (kFast && (condition)) return Outcome::kSlow
#define LOAD()                  \
  ({                            \
    SLOW_IF((ea >> 8) == 0xFE); \
    ReadMemory(bus, ea);        \
  })
#define STORE(v)             \
  do {                       \
    SLOW_IF(ea & 0x8000);    \
    WriteMemory(bus, ea, v); \
  } while (0)
#define R_IMM() (op1)
#define R_ZP() (EA_ZP(), ram[ea])
#define R_ZPX() (EA_ZPX(), ram[ea])
#define R_ZPY() (EA_ZPY(), ram[ea])
#define R_ABS() (EA_ABS(), LOAD())
#define R_ABX() (EA_ABX(), PENALTY(op16), LOAD())
#define R_ABY() (EA_ABY(), PENALTY(op16), LOAD())
#define R_IZX() (EA_IZX(), LOAD())
#define R_IZY() (EA_IZY(), PENALTY(base), LOAD())
#define PUSH(v) (ram[0x0100 + s--] = (v))
#define PULL() (ram[0x0100 + ++s])
#define SET_NZ(v) (nz = nz_table[v])

// ---- Operations on an operand m. ----
#define OP_ORA(m) (a |= (m), SET_NZ(a))
#define OP_AND(m) (a &= (m), SET_NZ(a))
#define OP_EOR(m) (a ^= (m), SET_NZ(a))
#define OP_LDA(m) (a = (m), SET_NZ(a))
#define OP_LDX(m) (x = (m), SET_NZ(x))
#define OP_LDY(m) (y = (m), SET_NZ(y))
#define OP_CMP(m) OP_COMPARE(a, m)
#define OP_CPX(m) OP_COMPARE(x, m)
#define OP_CPY(m) OP_COMPARE(y, m)
#define OP_COMPARE(r, m)                            \
  do {                                              \
    const uint8_t m_ = (m);                         \
    flags = uint8_t((flags & ~kFlagC) | (r >= m_)); \
    SET_NZ(uint8_t(r - m_));                        \
  } while (0)
#define OP_ADC(m)                                                     \
  do {                                                                \
    const unsigned m_ = (m), c_ = flags & kFlagC;                     \
    if (flags & kFlagD) {                                             \
      const int r_ = AdcDecimal(a, int(m_), int(c_));                 \
      flags = uint8_t((flags & ~kFlagC) | (r_ >> 8));                 \
      a = uint8_t(r_);                                                \
    } else {                                                          \
      const unsigned r_ = a + m_ + c_;                                \
      const uint8_t v_ = uint8_t((~(a ^ m_) & (a ^ r_) & 0x80) >> 1); \
      flags = uint8_t((flags & ~(kFlagC | kFlagV)) | (r_ >> 8) | v_); \
      a = uint8_t(r_);                                                \
    }                                                                 \
    SET_NZ(a);                                                        \
  } while (0)
#define OP_SBC(m)                                                          \
  do {                                                                     \
    const unsigned m_ = (m), c_ = flags & kFlagC;                          \
    if (flags & kFlagD) {                                                  \
      const int r_ = SbcDecimal(a, int(m_), int(c_));                      \
      flags = uint8_t((flags & ~kFlagC) | (r_ >> 8));                      \
      a = uint8_t(r_);                                                     \
    } else {                                                               \
      /* A - M - (1 - C) as A + ~M + C: bit 8 is the carry (no borrow). */ \
      const unsigned r_ = a + (m_ ^ 0xFF) + c_;                            \
      const uint8_t v_ = uint8_t(((a ^ m_) & (a ^ r_) & 0x80) >> 1);       \
      flags = uint8_t((flags & ~(kFlagC | kFlagV)) | (r_ >> 8) | v_);      \
      a = uint8_t(r_);                                                     \
    }                                                                      \
    SET_NZ(a);                                                             \
  } while (0)

// Read-modify-write: m in, r out, C and NZ set.
#define RMW_ASL(m, r) \
  (flags = uint8_t((flags & ~kFlagC) | (m >> 7)), r = uint8_t(m << 1), SET_NZ(r))
#define RMW_LSR(m, r) (flags = uint8_t((flags & ~kFlagC) | (m & 1)), r = uint8_t(m >> 1), SET_NZ(r))
#define RMW_ROL(m, r) \
  (r = uint8_t(m << 1 | (flags & kFlagC)), flags = uint8_t((flags & ~kFlagC) | (m >> 7)), SET_NZ(r))
#define RMW_ROR(m, r)                                                                         \
  (r = uint8_t(m >> 1 | (flags & kFlagC) << 7), flags = uint8_t((flags & ~kFlagC) | (m & 1)), \
   SET_NZ(r))
#define RMW_INC(m, r) (r = uint8_t(m + 1), SET_NZ(r))
#define RMW_DEC(m, r) (r = uint8_t(m - 1), SET_NZ(r))

// The eight forms of ORA, AND, EOR, ADC, LDA, CMP, SBC (base 0x00, 0x20, ...).
#define READ_GROUP(base, OP)   \
  AT(base + 0x01) OP(R_IZX()); \
  break;                       \
  AT(base + 0x05) OP(R_ZP());  \
  break;                       \
  AT(base + 0x09) OP(R_IMM()); \
  break;                       \
  AT(base + 0x0D) OP(R_ABS()); \
  break;                       \
  AT(base + 0x11) OP(R_IZY()); \
  break;                       \
  AT(base + 0x15) OP(R_ZPX()); \
  break;                       \
  AT(base + 0x19) OP(R_ABY()); \
  break;                       \
  AT(base + 0x1D) OP(R_ABX()); \
  break;
// zp, zp,X direct; abs, abs,X routed (one read, one write); no penalty.
#define RMW_GROUP(base, OP)                \
  AT(base + 0x06) {                        \
    EA_ZP();                               \
    const uint8_t m = ram[ea];             \
    uint8_t v;                             \
    OP(m, v);                              \
    ram[ea] = v;                           \
  }                                        \
  break;                                   \
  AT(base + 0x16) {                        \
    EA_ZPX();                              \
    const uint8_t m = ram[ea];             \
    uint8_t v;                             \
    OP(m, v);                              \
    ram[ea] = v;                           \
  }                                        \
  break;                                   \
  AT(base + 0x0E) {                        \
    EA_ABS();                              \
    SLOW_IF(ea & 0x8000);                  \
    const uint8_t m = ReadMemory(bus, ea); \
    uint8_t v;                             \
    OP(m, v);                              \
    WriteMemory(bus, ea, v);               \
  }                                        \
  break;                                   \
  AT(base + 0x1E) {                        \
    EA_ABX();                              \
    SLOW_IF(ea & 0x8000);                  \
    const uint8_t m = ReadMemory(bus, ea); \
    uint8_t v;                             \
    OP(m, v);                              \
    WriteMemory(bus, ea, v);               \
  }                                        \
  break;
#define ACC(OP)          \
  {                      \
    const uint8_t m = a; \
    OP(m, a);            \
  }                      \
  break;
// A case label that also sets the address after the instruction, with the
// opcode's length as a constant: pc then does not wait for the opcode load.
// The fast form sets the base cycles the same way (the sequences of the slow
// form add only their penalties to the count they start from).
#define AT(opc)                                  \
  case opc:                                      \
    next_pc = uint16_t(pc + kOpcodeLength[opc]); \
    if constexpr (kFast) cycles = kOpcodeCycles[opc];
#define OP_ANC() (a &= op1, SET_NZ(a), flags = uint8_t((flags & ~kFlagC) | (a >> 7)))
#define BIT(value)                                          \
  {                                                         \
    const uint8_t m = value;                                \
    nz = uint8_t((m & 0x80) | ((a & m) == 0 ? kFlagZ : 0)); \
    flags = uint8_t((flags & ~kFlagV) | (m & kFlagV));      \
  }
#define BRANCH(condition)                                      \
  {                                                            \
    if (condition) {                                           \
      const uint16_t target = uint16_t(next_pc + int8_t(op1)); \
      cycles += 1 + ((target ^ next_pc) > 0xFF);               \
      next_pc = target;                                        \
    }                                                          \
    ea = next_pc;                                              \
  }                                                            \
  break;

  switch (op) {
    // clang-format off
      READ_GROUP(0x00, OP_ORA)
      READ_GROUP(0x20, OP_AND)
      READ_GROUP(0x40, OP_EOR)
      READ_GROUP(0x60, OP_ADC)
      READ_GROUP(0xA0, OP_LDA)
      READ_GROUP(0xC0, OP_CMP)
      READ_GROUP(0xE0, OP_SBC)
      RMW_GROUP(0x00, RMW_ASL)
      RMW_GROUP(0x20, RMW_ROL)
      RMW_GROUP(0x40, RMW_LSR)
      RMW_GROUP(0x60, RMW_ROR)
      RMW_GROUP(0xC0, RMW_DEC)
      RMW_GROUP(0xE0, RMW_INC)
      AT(0x0A) ACC(RMW_ASL)
      AT(0x2A) ACC(RMW_ROL)
      AT(0x4A) ACC(RMW_LSR)
      AT(0x6A) ACC(RMW_ROR)

      // Stores: no penalty, no flags.
      AT(0x81) EA_IZX(); STORE(a); break;
      AT(0x85) EA_ZP(); ram[ea] = a; break;
      AT(0x8D) EA_ABS(); STORE(a); break;
      AT(0x91) EA_IZY(); STORE(a); break;
      AT(0x95) EA_ZPX(); ram[ea] = a; break;
      AT(0x99) EA_ABY(); STORE(a); break;
      AT(0x9D) EA_ABX(); STORE(a); break;
      AT(0x86) EA_ZP(); ram[ea] = x; break;
      AT(0x8E) EA_ABS(); STORE(x); break;
      AT(0x96) EA_ZPY(); ram[ea] = x; break;
      AT(0x84) EA_ZP(); ram[ea] = y; break;
      AT(0x8C) EA_ABS(); STORE(y); break;
      AT(0x94) EA_ZPX(); ram[ea] = y; break;

      AT(0xA2) OP_LDX(R_IMM()); break;
      AT(0xA6) OP_LDX(R_ZP()); break;
      AT(0xAE) OP_LDX(R_ABS()); break;
      AT(0xB6) OP_LDX(R_ZPY()); break;
      AT(0xBE) OP_LDX(R_ABY()); break;
      AT(0xA0) OP_LDY(R_IMM()); break;
      AT(0xA4) OP_LDY(R_ZP()); break;
      AT(0xAC) OP_LDY(R_ABS()); break;
      AT(0xB4) OP_LDY(R_ZPX()); break;
      AT(0xBC) OP_LDY(R_ABX()); break;
      AT(0xE0) OP_CPX(R_IMM()); break;
      AT(0xE4) OP_CPX(R_ZP()); break;
      AT(0xEC) OP_CPX(R_ABS()); break;
      AT(0xC0) OP_CPY(R_IMM()); break;
      AT(0xC4) OP_CPY(R_ZP()); break;
      AT(0xCC) OP_CPY(R_ABS()); break;
    // clang-format on

    AT(0x24) BIT(R_ZP()) break;
    AT(0x2C) BIT(R_ABS()) break;

    // clang-format off
      AT(0x10) BRANCH(!(nz & kFlagN))
      AT(0x30) BRANCH(nz & kFlagN)
      AT(0x50) BRANCH(!(flags & kFlagV))
      AT(0x70) BRANCH(flags & kFlagV)
      AT(0x90) BRANCH(!(flags & kFlagC))
      AT(0xB0) BRANCH(flags & kFlagC)
      AT(0xD0) BRANCH(!(nz & kFlagZ))
      AT(0xF0) BRANCH(nz & kFlagZ)

      AT(0xAA) x = a; SET_NZ(x); break;
      AT(0xA8) y = a; SET_NZ(y); break;
      AT(0x8A) a = x; SET_NZ(a); break;
      AT(0x98) a = y; SET_NZ(a); break;
      AT(0xBA) x = s; SET_NZ(x); break;
      AT(0x9A) s = x; break;
      AT(0xE8) ++x; SET_NZ(x); break;
      AT(0xC8) ++y; SET_NZ(y); break;
      AT(0xCA) --x; SET_NZ(x); break;
      AT(0x88) --y; SET_NZ(y); break;
      AT(0x18) flags &= uint8_t(~kFlagC); break;
      AT(0x38) flags |= kFlagC; break;
      AT(0x58) flags &= uint8_t(~kFlagI); break;
      AT(0x78) flags |= kFlagI; break;
      AT(0xD8) flags &= uint8_t(~kFlagD); break;
      AT(0xF8) flags |= kFlagD; break;
      AT(0xB8) flags &= uint8_t(~kFlagV); break;
      AT(0xEA) break;

      AT(0x48) PUSH(a); break;
      AT(0x68) a = PULL(); SET_NZ(a); break;
      AT(0x08) PUSH(nz | flags | 0x30); break;
      AT(0x28) { const uint8_t v = PULL(); nz = v & 0x82; flags = v & 0x7D; break; }
    // clang-format on

    AT(0x4C) {
      next_pc = ea = op16;
      break;
    }
    AT(0x6C) {
      // The pointer's high byte comes from the same page (the 6502's wrap).
      const uint16_t high = uint16_t((op16 & 0xFF00) | ((op16 + 1) & 0x00FF));
      next_pc = ea = uint16_t(ram[op16] | ram[high] << 8);
      break;
    }
    AT(0x20) {
      const uint16_t t = uint16_t(pc + 2);
      PUSH(uint8_t(t >> 8));
      PUSH(uint8_t(t));
      next_pc = ea = op16;
      break;
    }
    AT(0x60) {
      const uint8_t low = PULL();
      const uint8_t high = PULL();
      next_pc = ea = uint16_t((low | high << 8) + 1);
      break;
    }
    AT(0x00) {
      const uint16_t t = uint16_t(pc + 2);
      PUSH(uint8_t(t >> 8));
      PUSH(uint8_t(t));
      PUSH(nz | flags | 0x30);
      flags |= kFlagI;
      next_pc = ea = uint16_t(ram[0xFFFE] | ram[0xFFFF] << 8);
      break;
    }
    AT(0x40) {
      const uint8_t v = PULL();
      nz = v & 0x82;
      flags = v & 0x7D;
      const uint8_t low = PULL();
      const uint8_t high = PULL();
      next_pc = ea = uint16_t(low | high << 8);
      break;
    }

    // ---- Undocumented opcodes implemented directly. ----
    AT(0x0B) {  // ANC #imm
      OP_ANC();
      break;
    }
    AT(0x2B) {
      OP_ANC();
      break;
    }
    AT(0x83) {  // SAX (zp,X)
      EA_IZX();
      const uint8_t v = a & x;
      if (ea >= 0x8000) {
        STORE(v);
      } else {
        ram[ea] = v;
      }
      SET_NZ(v);
      break;
    }
    AT(0x97) {  // SAX zp,Y
      EA_ZPY();
      const uint8_t v = a & x;
      ram[ea] = v;
      SET_NZ(v);
      break;
    }
    AT(0x9C) {  // SHY abs,X: a zero at op16, X not added
      EA_ABS();
      // Above 0x7FFF the store is routed, so it cannot change the ROM
      // images or bypass the I/O page.
      if (ea >= 0x8000) {
        STORE(0);
      } else {
        ram[ea] = 0;
      }
      break;
    }
    // The NOP forms read nothing, so they have no I/O side effect.
    // clang-format off
      AT(0x04) break;
      AT(0x44) break;
      AT(0x64) break;
      AT(0x0C) break;
      AT(0x14) break;
      AT(0x34) break;
      AT(0x54) break;
      AT(0x74) break;
      AT(0xD4) break;
      AT(0xF4) break;
      AT(0x1A) break;
      AT(0x3A) break;
      AT(0x5A) break;
      AT(0x7A) break;
      AT(0xDA) break;
      AT(0xFA) break;
      AT(0x1C) break;
      AT(0x3C) break;
      AT(0x5C) break;
      AT(0x7C) break;
      AT(0xDC) break;
      AT(0xFC) break;
      AT(0x80) break;
      AT(0x82) break;
      AT(0x89) break;
      AT(0xC2) break;
      AT(0xE2) break;
    // clang-format on

    // ---- Fatal opcodes: the halting ones (length 0) leave pc. ----
    // clang-format off
      AT(0x02) r.crashed = true; break;
      AT(0x12) r.crashed = true; break;
      AT(0x22) r.crashed = true; break;
      AT(0x32) r.crashed = true; break;
      AT(0x42) r.crashed = true; break;
      AT(0x52) r.crashed = true; break;
      AT(0x62) r.crashed = true; break;
      AT(0x72) r.crashed = true; break;
      AT(0x92) r.crashed = true; break;
      AT(0xB2) r.crashed = true; break;
      AT(0xD2) r.crashed = true; break;
      AT(0xF2) r.crashed = true; break;
      AT(0x6B) r.crashed = true; break;
      AT(0x93) r.crashed = true; break;
      AT(0x9F) r.crashed = true; break;
      AT(0x9B) r.crashed = true; break;
      AT(0x9E) r.crashed = true; break;
      AT(0xBB) r.crashed = true; break;
      AT(0xCB) r.crashed = true; break;
      AT(0xEB) r.crashed = true; break;
    // clang-format on

    // ---- Undocumented opcodes run as sequences of documented ones. ----
    // clang-format off
      AT(0x03) return Outcome::kExpand;
      AT(0x07) return Outcome::kExpand;
      AT(0x0F) return Outcome::kExpand;
      AT(0x13) return Outcome::kExpand;
      AT(0x17) return Outcome::kExpand;
      AT(0x1B) return Outcome::kExpand;
      AT(0x1F) return Outcome::kExpand;
      AT(0x23) return Outcome::kExpand;
      AT(0x27) return Outcome::kExpand;
      AT(0x2F) return Outcome::kExpand;
      AT(0x33) return Outcome::kExpand;
      AT(0x37) return Outcome::kExpand;
      AT(0x3B) return Outcome::kExpand;
      AT(0x3F) return Outcome::kExpand;
      AT(0x43) return Outcome::kExpand;
      AT(0x47) return Outcome::kExpand;
      AT(0x4B) return Outcome::kExpand;
      AT(0x4F) return Outcome::kExpand;
      AT(0x53) return Outcome::kExpand;
      AT(0x57) return Outcome::kExpand;
      AT(0x5B) return Outcome::kExpand;
      AT(0x5F) return Outcome::kExpand;
      AT(0x63) return Outcome::kExpand;
      AT(0x67) return Outcome::kExpand;
      AT(0x6F) return Outcome::kExpand;
      AT(0x73) return Outcome::kExpand;
      AT(0x77) return Outcome::kExpand;
      AT(0x7B) return Outcome::kExpand;
      AT(0x7F) return Outcome::kExpand;
      AT(0x87) return Outcome::kExpand;
      AT(0x8B) return Outcome::kExpand;
      AT(0x8F) return Outcome::kExpand;
      AT(0xA3) return Outcome::kExpand;
      AT(0xA7) return Outcome::kExpand;
      AT(0xAB) return Outcome::kExpand;
      AT(0xAF) return Outcome::kExpand;
      AT(0xB3) return Outcome::kExpand;
      AT(0xB7) return Outcome::kExpand;
      AT(0xBF) return Outcome::kExpand;
      AT(0xC3) return Outcome::kExpand;
      AT(0xC7) return Outcome::kExpand;
      AT(0xCF) return Outcome::kExpand;
      AT(0xD3) return Outcome::kExpand;
      AT(0xD7) return Outcome::kExpand;
      AT(0xDB) return Outcome::kExpand;
      AT(0xDF) return Outcome::kExpand;
      AT(0xE3) return Outcome::kExpand;
      AT(0xE7) return Outcome::kExpand;
      AT(0xEF) return Outcome::kExpand;
      AT(0xF3) return Outcome::kExpand;
      AT(0xF7) return Outcome::kExpand;
      AT(0xFB) return Outcome::kExpand;
      AT(0xFF) return Outcome::kExpand;
    // clang-format on
  }
  return Outcome::kDone;
#undef POINTER
#undef EA_ZP
#undef EA_ZPX
#undef EA_ZPY
#undef EA_ABS
#undef EA_ABX
#undef EA_ABY
#undef EA_IZX
#undef EA_IZY
#undef PENALTY
#undef R_IMM
#undef R_ZP
#undef R_ZPX
#undef R_ZPY
#undef R_ABS
#undef R_ABX
#undef R_ABY
#undef R_IZX
#undef R_IZY
#undef PUSH
#undef PULL
#undef SET_NZ
#undef SLOW_IF
#undef LOAD
#undef STORE
#undef ACC
#undef AT
#undef BIT
#undef BRANCH
#undef OP_ADC
#undef OP_ANC
#undef OP_AND
#undef OP_CMP
#undef OP_COMPARE
#undef OP_CPX
#undef OP_CPY
#undef OP_EOR
#undef OP_LDA
#undef OP_LDX
#undef OP_LDY
#undef OP_ORA
#undef OP_SBC
#undef READ_GROUP
#undef RMW_ASL
#undef RMW_DEC
#undef RMW_GROUP
#undef RMW_INC
#undef RMW_LSR
#undef RMW_ROL
#undef RMW_ROR
}

// Runs an undocumented opcode's sequence: each opcode in turn with the same
// operand bytes, penalties added to the step's base count.
[[gnu::noinline]] void RunSequence(Machine& m, uint8_t opcode, uint16_t pc, uint8_t op1,
                                   uint16_t op16, StepResult& r) {
  const ExpansionSequence& sequence = kExpansionSequences[opcode];
  if (sequence.length == 0) {  // every expanded opcode has a sequence
    r.crashed = true;
    return;
  }
  // The queue is empty at the start of every step.
  uint8_t queue[kExpansionQueueSize];
  unsigned head = 0, tail = 0;
  for (unsigned i = 1; i < sequence.length; ++i) queue[tail++] = sequence.ops[i];
  uint8_t op = sequence.ops[0];
  for (;;) {
    if (Execute<false>(m, m.cpu, op, pc, op1, op16, r) !=
        Outcome::kDone) {  // documented opcodes only
      r.crashed = true;
      break;
    }
    if (head == tail || r.crashed) break;
    op = queue[head++];
  }
  // pc advances once, by the length of the opcode that started the step.
  m.cpu.pc = uint16_t(pc + kOpcodeLength[opcode]);
}

}  // namespace

const char* FormatStepText(Machine& m) {
  static_assert(sizeof m.step_text >= kDisassemblyTextSize);
  const uint16_t pc = m.cpu.pc;
  const uint8_t* ram = m.memory_map.ram;
  DisassembleInstruction(ram[pc], ram[uint16_t(pc + 1)], ram[uint16_t(pc + 2)], pc, m.step_text);
  return m.step_text;
}

namespace {

// One handler per opcode: Execute with a constant opcode folds to that
// opcode's case, so the step is one indexed call with nothing else to decide,
// and the handler fills the result with its own constants.
StepResult StartResult(uint8_t opcode, uint16_t pc, const char* text) {
  StepResult r;
  r.cycles = kOpcodeCycles[opcode];
  r.crashed = false;
  r.effective_address = 0;
  r.opcode = opcode;
  r.address = pc;
  r.text = text;
  return r;
}

// The slow form: the same instruction with its accesses routed in full.
[[gnu::noinline]] StepResult SlowStep(Machine& m, uint8_t opcode, uint16_t pc, uint16_t op16,
                                      const char* text) {
  StepResult r = StartResult(opcode, pc, text);
  if (Execute<false>(m, m.cpu, opcode, pc, uint8_t(op16), op16, r) == Outcome::kExpand) {
    RunSequence(m, opcode, pc, uint8_t(op16), op16, r);
  }
  return r;
}

template <uint8_t kOpcode>
StepResult Handle(Machine& m, uint16_t pc, uint16_t op16, const char* text) {
  StepResult r = StartResult(kOpcode, pc, text);
  switch (Execute<true>(m, m.cpu, kOpcode, pc, uint8_t(op16), op16, r)) {
    case Outcome::kDone: return r;
    case Outcome::kExpand: RunSequence(m, kOpcode, pc, uint8_t(op16), op16, r); return r;
    case Outcome::kSlow: break;
  }
  return SlowStep(m, kOpcode, pc, op16, text);
}

template <size_t... kOpcodes>
constexpr std::array<StepHandler, 256> MakeHandlers(std::index_sequence<kOpcodes...>) {
  return {&Handle<uint8_t(kOpcodes)>...};
}

}  // namespace

const std::array<StepHandler, 256> kStepHandlers = MakeHandlers(std::make_index_sequence<256>());

// The 256 opcodes as two hexadecimal digits, for the quiet run's table of
// handler labels.
// clang-format off
#define HEX16(M, h) \
  M(h##0) M(h##1) M(h##2) M(h##3) M(h##4) M(h##5) M(h##6) M(h##7) \
  M(h##8) M(h##9) M(h##A) M(h##B) M(h##C) M(h##D) M(h##E) M(h##F)
#define HEX256(M) \
  HEX16(M, 0) HEX16(M, 1) HEX16(M, 2) HEX16(M, 3) HEX16(M, 4) HEX16(M, 5) HEX16(M, 6) HEX16(M, 7) \
  HEX16(M, 8) HEX16(M, 9) HEX16(M, A) HEX16(M, B) HEX16(M, C) HEX16(M, D) HEX16(M, E) HEX16(M, F)
// clang-format on

StepRun RunQuietSteps(Machine& m, int cycle_room, int count_room) {
  // Every instruction takes at least 2 cycles, so a run that stops once its
  // cycles reach 2 x count_room has stopped by the count_room-th instruction:
  // one compare per instruction covers both limits (stopping sooner is allowed).
  if (count_room < cycle_room && 2 * count_room < cycle_room) cycle_room = 2 * count_room;
  // A local copy of the registers, so they live in host registers for the run.
  Cpu6502 c = m.cpu;
  const uint8_t* const ram = m.memory_map.ram;
  int cycles = 0, count = 0, last = 0;
  uint16_t pc;
  uint8_t opcode;
  uint16_t op16;
  // Each opcode's handler ends with the fetch and dispatch of the next, so
  // every handler has its own indirect jump, which the host predicts from
  // what follows that opcode.
#define LABEL_ADDRESS(n) &&op_##n,
  static const void* const kLabels[256] = {HEX256(LABEL_ADDRESS)};
#undef LABEL_ADDRESS
#define FETCH_AND_DISPATCH()                 \
  pc = c.pc;                                 \
  opcode = FetchInstruction(ram, pc, &op16); \
  goto* kLabels[opcode]
  // An instruction for the routed path, a sequence or a fatal opcode ends the
  // run before it: only pc has changed, and it is put back.
#define HANDLER(n)                                                                               \
  op_##n : {                                                                                     \
    StepResult r;                                                                                \
    r.crashed = false;                                                                           \
    if (Execute<true>(m, c, 0x##n, pc, uint8_t(op16), op16, r) != Outcome::kDone || r.crashed) { \
      c.pc = pc;                                                                                 \
      goto done;                                                                                 \
    }                                                                                            \
    last = r.cycles;                                                                             \
    cycles += last;                                                                              \
    ++count;                                                                                     \
    if (cycles >= cycle_room) goto done;                                                         \
    FETCH_AND_DISPATCH();                                                                        \
  }
  FETCH_AND_DISPATCH();
  HEX256(HANDLER)
#undef HANDLER
#undef FETCH_AND_DISPATCH
done:
  m.cpu = c;
  return StepRun{cycles, count, last};
}
#undef HEX16
#undef HEX256
