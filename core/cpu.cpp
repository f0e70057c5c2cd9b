// NMOS 6502 interpreter: one dispatch per step through a table of per-opcode
// handlers, the operand bytes read once before it; N and Z from nz_table.
// Quiet runs (RunQuietSteps) execute the same opcode bodies threaded one into
// the next, with the registers held locally, while nothing needs the routed
// path.
// Instruction fetch, zero page, stack and pointer bytes are plain ram
// accesses (nothing but memory can answer there). The data accesses that can
// reach a device (the I/O pages 0xFC00-0xFEFF) are made at their own cycle
// of the instruction, dummy reads and the unchanged-byte write of a
// read-modify-write included, and those to a 1 MHz device are stretched to
// the 1 MHz clock. Every undocumented opcode but the halting ones does what
// the NMOS chip does; the halting ones crash the machine.
#include "core/cpu.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/disassembler.h"
#include "core/machine.h"
#include "core/state_io.h"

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

// Decimal mode as the NMOS chip does it, for any operands (digits above 9
// included). ADC adjusts the low digit first; N and V come from the sum at
// that point, before the high digit is adjusted, and Z from the binary sum.
// SBC sets every flag as binary SBC does and adjusts only A.
// Both return N and Z as Cpu6502::nz holds them.
[[gnu::always_inline]] inline uint8_t AdcDecimal(uint8_t& a, uint8_t& flags, unsigned m,
                                                 unsigned c) {
  int lo = int(a & 0x0F) + int(m & 0x0F) + int(c);
  if (lo >= 0x0A) lo = ((lo + 0x06) & 0x0F) + 0x10;
  int sum = int(a & 0xF0) + int(m & 0xF0) + lo;
  const uint8_t v = (~(a ^ m) & (a ^ unsigned(sum)) & 0x80) ? kFlagV : 0;
  const uint8_t n = uint8_t(sum & 0x80);
  const bool zero = uint8_t(a + m + c) == 0;
  if (sum >= 0xA0) sum += 0x60;
  flags = uint8_t((flags & ~(kFlagC | kFlagV)) | (sum >= 0x100 ? kFlagC : 0) | v);
  a = uint8_t(sum);
  return uint8_t(n | (zero ? kFlagZ : 0));
}

[[gnu::always_inline]] inline uint8_t SbcDecimalA(uint8_t a, unsigned m, unsigned c) {
  int lo = int(a & 0x0F) - int(m & 0x0F) - int(1 - c);
  if (lo < 0) lo = ((lo - 0x06) & 0x0F) - 0x10;
  int difference = int(a & 0xF0) - int(m & 0xF0) + lo;
  if (difference < 0) difference -= 0x60;
  return uint8_t(difference);
}

// ARR with D set: the AND and rotate of binary ARR, then each digit adjusted
// by the rule the NMOS chip's decimal logic applies.
[[gnu::always_inline]] inline uint8_t ArrDecimal(uint8_t& a, uint8_t& flags, uint8_t imm) {
  const uint8_t t = a & imm;
  const uint8_t carry = flags & kFlagC;
  uint8_t r = uint8_t((t >> 1) | (carry << 7));
  const uint8_t nz = uint8_t((carry ? kFlagN : 0) | (r == 0 ? kFlagZ : 0));
  uint8_t f = uint8_t(flags & ~(kFlagC | kFlagV));
  if ((t ^ r) & 0x40) f |= kFlagV;
  if ((t & 0x0F) + (t & 0x01) > 5) r = uint8_t((r & 0xF0) | ((r + 6) & 0x0F));
  if ((t & 0xF0) + (t & 0x10) > 0x50) {
    r = uint8_t(r + 0x60);
    f |= kFlagC;
  }
  flags = f;
  a = r;
  return nz;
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

// The I/O pages: FRED, JIM (0xFC00-0xFDFF) and SHEILA (0xFE00-0xFEFF).
constexpr bool OnIoPages(uint16_t address) {
  return uint16_t(address - 0xFC00) < 0x300;
}

// Whether an indexed read reaches the I/O pages: at its address, or with
// the index carrying into the high byte, at the uncorrected address its
// extra cycle reads (one page lower).
constexpr bool IndexedOnIoPages(uint16_t address, bool crossed) {
  return uint16_t(address - 0xFC00) < (crossed ? 0x400 : 0x300);
}

// A pointer in zero page, its high byte wrapping to 0x00.
[[gnu::always_inline]] inline uint16_t ZeroPagePointer(const uint8_t* ram, uint8_t p) {
  if (p != 0xFF) [[likely]] {
    uint16_t pointer;
    std::memcpy(&pointer, ram + p, sizeof pointer);
    return pointer;
  }
  return uint16_t(ram[0xFF] | ram[0x00] << 8);
}

// The 1 MHz devices: FRED, JIM, and in SHEILA all but the video ULA
// (0xFE20-0xFE2F), ROM select (0xFE30-0xFE3F), the 8271 (0xFE80-0xFE9F), the
// network controller (0xFEA0-0xFEBF) and the Tube (0xFEE0-0xFEFF): one bit
// per 32-byte block of the page.
constexpr bool OnOneMhzBus(uint16_t address) {
  return (address >> 8) != 0xFE || ((0x4D >> ((address >> 5) & 7)) & 1);
}

// The IRQ line at this moment: the VIA timers brought up to date if they
// may have timed out, the line worked out again if anything changed it.
bool IrqLineNow(Machine& m) {
  ViaClock& clock = m.via_clock;
  if (clock.pending >= clock.horizon) {
    ViaSync(m);
    m.run_loop.attention |= kAttendEvents;
  }
  if (m.run_loop.attention & (kAttendEvents | kAttendIrqLine)) UpdateIrqLine(m);
  return m.interrupts.irq_pending;
}

// The start of an access to the I/O pages in cycle k (from 1) of an
// instruction of `last` cycles (not counting the 1 MHz stretch): the cycles
// before it go on the clock, the poll of a last-cycle access is taken before
// it, and a 1 MHz access waits for the 1 MHz clock. The 1 MHz cycles begin
// on even counts of cycles_total, so an access that begins on an odd count
// waits one cycle; either way it then lasts two 2 MHz cycles.
[[gnu::always_inline]] inline bool BeginIoCycle(Machine& m, uint16_t address, int k, int last) {
  BusCursor& b = m.bus;
  const int start = k - 1 + b.stretch;
  CountCycles(m, start - b.counted);
  b.counted = uint8_t(start);
  if (k == last) {
    b.polled = true;
    b.irq_at_poll = IrqLineNow(m);
  }
  if (!OnOneMhzBus(address)) return false;
  const int wait = int(m.run_loop.cycles_total & 1);
  CountCycles(m, wait);
  b.counted = uint8_t(b.counted + wait);
  b.stretch = uint8_t(b.stretch + wait + 1);
  return true;
}

// The access's own cycle (two for a 1 MHz one) once the device has seen it.
[[gnu::always_inline]] inline void EndIoCycle(Machine& m, bool one_mhz) {
  const int n = one_mhz ? 2 : 1;
  CountCycles(m, n);
  m.bus.counted = uint8_t(m.bus.counted + n);
}

// A read of the I/O pages at cycle k. FRED and JIM have nothing fitted:
// the data bus keeps the last byte the processor fetched, the address's high
// byte.
[[gnu::noinline]] uint8_t IoCycleRead(Machine& m, uint16_t address, int k, int last) {
  const bool one_mhz = BeginIoCycle(m, address, k, last);
  const uint8_t value = (address >> 8) == 0xFE ? IoRead(m, address) : uint8_t(address >> 8);
  EndIoCycle(m, one_mhz);
  return value;
}

[[gnu::noinline]] void IoCycleWrite(Machine& m, uint16_t address, uint8_t value, int k, int last) {
  const bool one_mhz = BeginIoCycle(m, address, k, last);
  if ((address >> 8) == 0xFE) IoWrite(m, address, value);
  EndIoCycle(m, one_mhz);
}

// Executes one opcode on the registers c (the machine's cpu, or a quiet run's
// local copy). The step's result record is its working state: the effective
// address, the cycle count and the crash indication are kept there, and c.pc
// already holds the address after the instruction, so that little has to live
// across the calls into the I/O page. Inlined into the step and the quiet run.
enum class Outcome : uint8_t {
  kDone,
  kSlow,  // kFast only: the instruction reaches the I/O pages or a write above
          // 0x7FFF; nothing has been changed but cpu.pc, run it again slowly
};

// The registers a quiet run holds locally: Cpu6502's, with pc widened and N
// and Z kept as the result they come from. A quiet run dispatches only an
// instruction at pc <= 0xFFFC, so pc + length needs no wrap there and pc stays
// a plain index into ram. nz is the result byte (N its bit 7, Z when it is
// 0), or 0x100 for N and Z both (only PLP and RTI make that): setting N and Z
// from a result is then a copy.
struct QuietRegisters {
  uint8_t a, x, y, s;
  uintptr_t pc;
  uint32_t nz;
  uint8_t flags;
};

// N and Z in each form: set from a result, set from (and read as) Cpu6502::nz's
// bits, and tested.
[[gnu::always_inline]] inline void SetNz(Cpu6502& c, uint8_t v) {
  c.nz = nz_table[v];
}
[[gnu::always_inline]] inline void SetNz(QuietRegisters& c, uint8_t v) {
  c.nz = v;
}
[[gnu::always_inline]] inline void SetNzBits(Cpu6502& c, uint8_t bits) {
  c.nz = bits;
}
constexpr uint32_t QuietNz(uint8_t bits) {
  return (bits & kFlagZ) ? ((bits & kFlagN) ? 0x100 : 0) : ((bits & kFlagN) ? 0x80 : 1);
}
[[gnu::always_inline]] inline void SetNzBits(QuietRegisters& c, uint8_t bits) {
  c.nz = QuietNz(bits);
}
[[gnu::always_inline]] inline uint8_t NzBits(const Cpu6502& c) {
  return c.nz;
}
[[gnu::always_inline]] inline uint8_t NzBits(const QuietRegisters& c) {
  return uint8_t(((c.nz & 0x180) ? kFlagN : 0) | ((c.nz & 0xFF) ? 0 : kFlagZ));
}
[[gnu::always_inline]] inline bool FlagN(const Cpu6502& c) {
  return c.nz & kFlagN;
}
[[gnu::always_inline]] inline bool FlagN(const QuietRegisters& c) {
  return c.nz & 0x180;
}
[[gnu::always_inline]] inline bool FlagZ(const Cpu6502& c) {
  return c.nz & kFlagZ;
}
[[gnu::always_inline]] inline bool FlagZ(const QuietRegisters& c) {
  return uint8_t(c.nz) == 0;
}

// Whether the conditional branch opcode (0x10, 0x30, ... 0xF0) is taken: bit
// 5 says which way, bits 6-7 which flag (N, V, C, Z).
template <typename Registers>
[[gnu::always_inline]] inline bool BranchTaken(const Registers& c, uint8_t opcode) {
  bool set;
  switch (opcode >> 6) {
    case 0: set = FlagN(c); break;
    case 1: set = c.flags & kFlagV; break;
    case 2: set = c.flags & kFlagC; break;
    default: set = FlagZ(c); break;
  }
  return (opcode & 0x20) ? set : !set;
}

// A taken branch's target, and whether it leaves the page (a cycle more; one
// within the page polls a cycle early).
constexpr uint16_t BranchTarget(uint32_t next_pc, uint8_t offset) {
  return uint16_t(next_pc + int8_t(offset));
}
constexpr bool BranchCrosses(uint32_t next_pc, uint16_t target) {
  return (target ^ next_pc) > 0xFF;
}

template <bool kFast, typename Registers>
EXECUTE_INLINE Outcome Execute(Machine& bus, Registers& c, uint8_t op, decltype(c.pc) pc,
                               uint8_t op1, uint16_t op16, StepResult& r) {
  using Pc = decltype(c.pc);
  uint8_t* const ram = bus.memory_map.ram;
  uint8_t &a = c.a, &x = c.x, &y = c.y, &s = c.s, &flags = c.flags;
  Pc& next_pc = c.pc;  // pc + length; jumps and taken branches replace it
  uint8_t& cycles = r.cycles;
  uint16_t& ea = r.effective_address;
  uint16_t base = 0;  // the address before indexing

// ---- Addressing: each sets ea (and base for the indexed forms). ----
#define POINTER(p) ZeroPagePointer(ram, uint8_t(p))
#define EA_ZP() (ea = op1)
#define EA_ZPX() (ea = uint8_t(op1 + x))
#define EA_ZPY() (ea = uint8_t(op1 + y))
#define EA_ABS() (ea = op16)
#define EA_ABX() (base = op16, ea = uint16_t(op16 + x))
#define EA_ABY() (base = op16, ea = uint16_t(op16 + y))
#define EA_IZX() (ea = POINTER(op1 + x))
#define EA_IZY() (base = POINTER(op1), ea = uint16_t(base + y))
#define CROSSED() ((ea ^ base) > 0xFF)
// The indexed address before the carry into its high byte: read by the
// indexed forms' extra cycle.
#define UNCORRECTED() uint16_t((base & 0xFF00) | (ea & 0x00FF))
// Routed accesses, each at its cycle k of the instruction. The fast form of
// a handler never calls out: an access that would need the I/O pages or the
// slow write path abandons the fast form before anything has changed, and
// the step runs the slow form instead. The slow form puts an I/O access on
// the clock at its cycle.
#define SLOW_IF(condition) \
  if (kFast && (condition)) return Outcome::kSlow
#define BUS_READ(address, k) \
  (OnIoPages(address) ? IoCycleRead(bus, address, k, cycles) : ram[address])
#define BUS_WRITE(address, v, k)                \
  do {                                          \
    if (OnIoPages(address))                     \
      IoCycleWrite(bus, address, v, k, cycles); \
    else                                        \
      WriteMemory(bus, address, v);             \
  } while (0)
// A read whose byte is not used: only the I/O pages can tell it happened.
#define DUMMY_READ(address, k)                                              \
  do {                                                                      \
    if (!kFast && OnIoPages(address)) IoCycleRead(bus, address, k, cycles); \
  } while (0)
#define LOAD(k)                        \
  ({                                   \
    SLOW_IF(OnIoPages(ea));            \
    kFast ? ram[ea] : BUS_READ(ea, k); \
  })
#define STORE(v, k)          \
  do {                       \
    SLOW_IF(ea & 0x8000);    \
    if (kFast)               \
      ram[ea] = (v);         \
    else                     \
      BUS_WRITE(ea, (v), k); \
  } while (0)
// Indexed reads: the penalty cycle reads the uncorrected address first.
#define INDEXED_LOAD(k)                            \
  ({                                               \
    SLOW_IF(IndexedOnIoPages(ea, CROSSED()));      \
    if (CROSSED()) {                               \
      ++cycles;                                    \
      DUMMY_READ(UNCORRECTED(), k);                \
    }                                              \
    kFast ? ram[ea] : BUS_READ(ea, k + CROSSED()); \
  })
// Indexed writes always spend the extra cycle reading the uncorrected address.
#define INDEXED_STORE(v, k)       \
  do {                            \
    SLOW_IF(ea & 0x8000);         \
    DUMMY_READ(UNCORRECTED(), k); \
    STORE(v, k + 1);              \
  } while (0)
#define R_IMM() (op1)
#define R_ZP() (EA_ZP(), ram[ea])
#define R_ZPX() (EA_ZPX(), ram[ea])
#define R_ZPY() (EA_ZPY(), ram[ea])
#define R_ABS() (EA_ABS(), LOAD(4))
#define R_ABX() (EA_ABX(), INDEXED_LOAD(4))
#define R_ABY() (EA_ABY(), INDEXED_LOAD(4))
#define R_IZX() (EA_IZX(), LOAD(6))
#define R_IZY() (EA_IZY(), INDEXED_LOAD(5))
#define PUSH(v) (ram[0x0100 + s--] = (v))
#define PULL() (ram[0x0100 + ++s])
#define SET_NZ(v) SetNz(c, v)

// ---- Operations on an operand m. ----
#define OP_ORA(m) (a |= (m), SET_NZ(a))
#define OP_AND(m) (a &= (m), SET_NZ(a))
#define OP_EOR(m) (a ^= (m), SET_NZ(a))
#define OP_LDA(m) (a = (m), SET_NZ(a))
#define OP_LDX(m) (x = (m), SET_NZ(x))
#define OP_LDY(m) (y = (m), SET_NZ(y))
#define OP_LAX(m) (a = x = (m), SET_NZ(a))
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
    if (flags & kFlagD) [[unlikely]] {                                \
      SetNzBits(c, AdcDecimal(a, flags, m_, c_));                     \
    } else {                                                          \
      const unsigned r_ = a + m_ + c_;                                \
      const uint8_t v_ = uint8_t((~(a ^ m_) & (a ^ r_) & 0x80) >> 1); \
      flags = uint8_t((flags & ~(kFlagC | kFlagV)) | (r_ >> 8) | v_); \
      a = uint8_t(r_);                                                \
      SET_NZ(a);                                                      \
    }                                                                 \
  } while (0)
#define OP_SBC(m)                                                        \
  do {                                                                   \
    const unsigned m_ = (m), c_ = flags & kFlagC;                        \
    /* A - M - (1 - C) as A + ~M + C: bit 8 is the carry (no borrow). */ \
    const unsigned r_ = a + (m_ ^ 0xFF) + c_;                            \
    const uint8_t v_ = uint8_t(((a ^ m_) & (a ^ r_) & 0x80) >> 1);       \
    flags = uint8_t((flags & ~(kFlagC | kFlagV)) | (r_ >> 8) | v_);      \
    SET_NZ(uint8_t(r_));                                                 \
    if (flags & kFlagD) [[unlikely]]                                     \
      a = SbcDecimalA(a, m_, c_);                                        \
    else                                                                 \
      a = uint8_t(r_);                                                   \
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
// The undocumented combinations: the shift or step, then the operation on A.
#define RMW_SLO(m, r) (RMW_ASL(m, r), OP_ORA(r))
#define RMW_RLA(m, r) (RMW_ROL(m, r), OP_AND(r))
#define RMW_SRE(m, r) (RMW_LSR(m, r), OP_EOR(r))
#define RMW_RRA(m, r)                             \
  do {                                            \
    r = uint8_t(m >> 1 | (flags & kFlagC) << 7);  \
    flags = uint8_t((flags & ~kFlagC) | (m & 1)); \
    OP_ADC(r);                                    \
  } while (0)
#define RMW_DCP(m, r)   \
  do {                  \
    r = uint8_t(m - 1); \
    OP_CMP(r);          \
  } while (0)
#define RMW_ISC(m, r)   \
  do {                  \
    r = uint8_t(m + 1); \
    OP_SBC(r);          \
  } while (0)

// Read-modify-write at ea: zero page is plain ram; elsewhere the read, the
// write of the unchanged byte and the write of the new one are the last
// three cycles.
#define RMW_RAM(OP)            \
  {                            \
    const uint8_t m = ram[ea]; \
    uint8_t v;                 \
    OP(m, v);                  \
    ram[ea] = v;               \
  }
#define RMW_ROUTED(OP, k)                \
  {                                      \
    SLOW_IF(ea & 0x8000);                \
    if (kFast) {                         \
      RMW_RAM(OP)                        \
    } else {                             \
      const uint8_t m = BUS_READ(ea, k); \
      uint8_t v;                         \
      BUS_WRITE(ea, m, k + 1);           \
      OP(m, v);                          \
      BUS_WRITE(ea, v, k + 2);           \
    }                                    \
  }
// The indexed forms read the uncorrected address first, whether or not the
// index carries.
#define RMW_INDEXED(OP, k)        \
  {                               \
    SLOW_IF(ea & 0x8000);         \
    DUMMY_READ(UNCORRECTED(), k); \
    RMW_ROUTED(OP, k + 1)         \
  }
// The seven modes of the undocumented read-modify-write opcodes (base 0x03,
// 0x23, ...: (zp,X) +0, zp +4, abs +0xC, (zp),Y +0x10, zp,X +0x14, abs,Y +0x18,
// abs,X +0x1C).
#define RMW_FAMILY(code, OP) \
  AT(code + 0x00) EA_IZX();  \
  RMW_ROUTED(OP, 6) break;   \
  AT(code + 0x04) EA_ZP();   \
  RMW_RAM(OP) break;         \
  AT(code + 0x0C) EA_ABS();  \
  RMW_ROUTED(OP, 4) break;   \
  AT(code + 0x10) EA_IZY();  \
  RMW_INDEXED(OP, 5) break;  \
  AT(code + 0x14) EA_ZPX();  \
  RMW_RAM(OP) break;         \
  AT(code + 0x18) EA_ABY();  \
  RMW_INDEXED(OP, 4) break;  \
  AT(code + 0x1C) EA_ABX();  \
  RMW_INDEXED(OP, 4) break;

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
// zp, zp,X, abs, abs,X.
#define RMW_GROUP(code, OP) \
  AT(code + 0x06) EA_ZP();  \
  RMW_RAM(OP) break;        \
  AT(code + 0x16) EA_ZPX(); \
  RMW_RAM(OP) break;        \
  AT(code + 0x0E) EA_ABS(); \
  RMW_ROUTED(OP, 4) break;  \
  AT(code + 0x1E) EA_ABX(); \
  RMW_INDEXED(OP, 4) break;
#define ACC(OP)          \
  {                      \
    const uint8_t m = a; \
    OP(m, a);            \
  }                      \
  break;
// The stores of SHA, SHX, SHY and TAS: the value ANDed with the base's high
// byte + 1; when the index carries, that value also replaces the high byte
// of the address. The extra cycle reads the uncorrected address.
#define STORE_HIGH_AND(value, k)                             \
  {                                                          \
    const uint8_t v_ = uint8_t((value) & ((base >> 8) + 1)); \
    if (CROSSED()) ea = uint16_t((v_ << 8) | (ea & 0x00FF)); \
    SLOW_IF((ea & 0x8000) || OnIoPages(base));               \
    DUMMY_READ(UNCORRECTED(), k);                            \
    if (kFast)                                               \
      ram[ea] = v_;                                          \
    else                                                     \
      BUS_WRITE(ea, v_, k + 1);                              \
  }
// A case label that also sets the address after the instruction and the
// base cycles, with the opcode's length as a constant: pc then does not wait
// for the opcode load.
#define AT(opc)                            \
  case opc:                                \
    next_pc = Pc(pc + kOpcodeLength[opc]); \
    cycles = kOpcodeCycles[opc];
#define OP_ANC() (a &= op1, SET_NZ(a), flags = uint8_t((flags & ~kFlagC) | (a >> 7)))
#define BIT(value)                                                   \
  {                                                                  \
    const uint8_t m = value;                                         \
    SetNzBits(c, uint8_t((m & 0x80) | ((a & m) == 0 ? kFlagZ : 0))); \
    flags = uint8_t((flags & ~kFlagV) | (m & kFlagV));               \
  }
// A taken branch that stays in its page polls the interrupts a cycle early.
#define BRANCH(condition)                                 \
  {                                                       \
    if (condition) {                                      \
      const uint16_t target = BranchTarget(next_pc, op1); \
      const bool cross = BranchCrosses(next_pc, target);  \
      cycles += 1 + cross;                                \
      if (!cross) r.poll = kPollEarly;                    \
      next_pc = target;                                   \
    }                                                     \
    ea = next_pc;                                         \
  }                                                       \
  break;
// CLI, SEI and PLP change I after the poll.
#define POLL_OLD_I() (r.poll = uint8_t(kPollOldI | ((flags & kFlagI) ? kPollMasked : 0)))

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
      AT(0x81) EA_IZX(); STORE(a, 6); break;
      AT(0x85) EA_ZP(); ram[ea] = a; break;
      AT(0x8D) EA_ABS(); STORE(a, 4); break;
      AT(0x91) EA_IZY(); INDEXED_STORE(a, 5); break;
      AT(0x95) EA_ZPX(); ram[ea] = a; break;
      AT(0x99) EA_ABY(); INDEXED_STORE(a, 4); break;
      AT(0x9D) EA_ABX(); INDEXED_STORE(a, 4); break;
      AT(0x86) EA_ZP(); ram[ea] = x; break;
      AT(0x8E) EA_ABS(); STORE(x, 4); break;
      AT(0x96) EA_ZPY(); ram[ea] = x; break;
      AT(0x84) EA_ZP(); ram[ea] = y; break;
      AT(0x8C) EA_ABS(); STORE(y, 4); break;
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
      AT(0x10) BRANCH(BranchTaken(c, 0x10))
      AT(0x30) BRANCH(BranchTaken(c, 0x30))
      AT(0x50) BRANCH(BranchTaken(c, 0x50))
      AT(0x70) BRANCH(BranchTaken(c, 0x70))
      AT(0x90) BRANCH(BranchTaken(c, 0x90))
      AT(0xB0) BRANCH(BranchTaken(c, 0xB0))
      AT(0xD0) BRANCH(BranchTaken(c, 0xD0))
      AT(0xF0) BRANCH(BranchTaken(c, 0xF0))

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
      AT(0x58) POLL_OLD_I(); flags &= uint8_t(~kFlagI); break;
      AT(0x78) POLL_OLD_I(); flags |= kFlagI; break;
      AT(0xD8) flags &= uint8_t(~kFlagD); break;
      AT(0xF8) flags |= kFlagD; break;
      AT(0xB8) flags &= uint8_t(~kFlagV); break;
      AT(0xEA) break;

      AT(0x48) PUSH(a); break;
      AT(0x68) a = PULL(); SET_NZ(a); break;
      AT(0x08) PUSH(NzBits(c) | flags | 0x30); break;
      AT(0x28) { POLL_OLD_I(); const uint8_t v = PULL(); SetNzBits(c, v & 0x82); flags = v & 0x7D; break; }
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
    // JSR and RTS move the return address as one 16-bit access (low byte
    // first, as the host keeps it) unless it wraps round the stack's page.
    AT(0x20) {
      const uint16_t t = uint16_t(pc + 2);
      if (s != 0) [[likely]] {
        std::memcpy(ram + 0x100 + uint8_t(s - 1), &t, sizeof t);
        s = uint8_t(s - 2);
      } else {
        PUSH(uint8_t(t >> 8));
        PUSH(uint8_t(t));
      }
      next_pc = ea = op16;
      break;
    }
    AT(0x60) {
      uint16_t t;
      if (s < 0xFE) [[likely]] {
        std::memcpy(&t, ram + 0x101 + s, sizeof t);
        s = uint8_t(s + 2);
      } else {
        const uint8_t low = PULL();
        const uint8_t high = PULL();
        t = uint16_t(low | high << 8);
      }
      next_pc = ea = uint16_t(t + 1);
      break;
    }
    AT(0x00) {
      const uint16_t t = uint16_t(pc + 2);
      PUSH(uint8_t(t >> 8));
      PUSH(uint8_t(t));
      PUSH(NzBits(c) | flags | 0x30);
      flags |= kFlagI;
      next_pc = ea = uint16_t(ram[0xFFFE] | ram[0xFFFF] << 8);
      r.poll = kPollNone;
      break;
    }
    AT(0x40) {
      const uint8_t v = PULL();
      SetNzBits(c, v & 0x82);
      flags = v & 0x7D;
      const uint8_t low = PULL();
      const uint8_t high = PULL();
      next_pc = ea = uint16_t(low | high << 8);
      break;
    }

    // ---- The undocumented opcodes. ----
    // clang-format off
      RMW_FAMILY(0x03, RMW_SLO)
      RMW_FAMILY(0x23, RMW_RLA)
      RMW_FAMILY(0x43, RMW_SRE)
      RMW_FAMILY(0x63, RMW_RRA)
      RMW_FAMILY(0xC3, RMW_DCP)
      RMW_FAMILY(0xE3, RMW_ISC)

      // SAX: A AND X stored, no flags.
      AT(0x83) EA_IZX(); STORE(uint8_t(a & x), 6); break;
      AT(0x87) EA_ZP(); ram[ea] = a & x; break;
      AT(0x8F) EA_ABS(); STORE(uint8_t(a & x), 4); break;
      AT(0x97) EA_ZPY(); ram[ea] = a & x; break;

      AT(0xA3) OP_LAX(R_IZX()); break;
      AT(0xA7) OP_LAX(R_ZP()); break;
      AT(0xAF) OP_LAX(R_ABS()); break;
      AT(0xB3) OP_LAX(R_IZY()); break;
      AT(0xB7) OP_LAX(R_ZPY()); break;
      AT(0xBF) OP_LAX(R_ABY()); break;

      AT(0x0B) OP_ANC(); break;
      AT(0x2B) OP_ANC(); break;
      AT(0x4B) {  // ALR: AND, then LSR A
        const uint8_t t = a & op1;
        flags = uint8_t((flags & ~kFlagC) | (t & 1));
        a = uint8_t(t >> 1);
        SET_NZ(a);
        break;
      }
      AT(0x6B) {  // ARR: AND, then ROR A with C and V from bits 6 and 5
        if (flags & kFlagD) {
          SetNzBits(c, ArrDecimal(a, flags, op1));
        } else {
          a = uint8_t(((a & op1) >> 1) | ((flags & kFlagC) << 7));
          SET_NZ(a);
          flags = uint8_t((flags & ~(kFlagC | kFlagV)) | ((a >> 6) & 1) |
                          (((a >> 6) ^ (a >> 5)) & 1) << 6);
        }
        break;
      }
      AT(0xCB) {  // SBX: X = (A AND X) - imm, flags as CMP, D ignored
        const uint8_t t = a & x;
        flags = uint8_t((flags & ~kFlagC) | (t >= op1));
        x = uint8_t(t - op1);
        SET_NZ(x);
        break;
      }
      AT(0xEB) OP_SBC(R_IMM()); break;
      AT(0xBB) {  // LAS: A, X and S all take M AND S
        const uint8_t v = uint8_t(R_ABY() & s);
        a = x = s = v;
        SET_NZ(v);
        break;
      }
      // The unstable two: the constant the chip ORs into A is taken as 0xEE
      // for XAA (the value most often measured) and 0xFF for LXA (so LXA #imm
      // loads A and X with imm, which the programs that use it rely on).
      AT(0x8B) a = uint8_t((a | 0xEE) & x & op1); SET_NZ(a); break;
      AT(0xAB) a = x = uint8_t((a | 0xFF) & op1); SET_NZ(a); break;

      AT(0x9F) EA_ABY(); STORE_HIGH_AND(a & x, 4) break;   // SHA abs,Y
      AT(0x93) EA_IZY(); STORE_HIGH_AND(a & x, 5) break;   // SHA (zp),Y
      AT(0x9E) EA_ABY(); STORE_HIGH_AND(x, 4) break;       // SHX abs,Y
      AT(0x9C) EA_ABX(); STORE_HIGH_AND(y, 4) break;       // SHY abs,X
      AT(0x9B) {  // TAS abs,Y
        EA_ABY();
        const uint8_t t = a & x;
        STORE_HIGH_AND(t, 4)
        s = t;
        break;
      }

      // The NOP forms make the reads of their modes.
      AT(0x04) (void)R_ZP(); break;
      AT(0x44) (void)R_ZP(); break;
      AT(0x64) (void)R_ZP(); break;
      AT(0x14) (void)R_ZPX(); break;
      AT(0x34) (void)R_ZPX(); break;
      AT(0x54) (void)R_ZPX(); break;
      AT(0x74) (void)R_ZPX(); break;
      AT(0xD4) (void)R_ZPX(); break;
      AT(0xF4) (void)R_ZPX(); break;
      AT(0x0C) (void)R_ABS(); break;
      AT(0x1C) (void)R_ABX(); break;
      AT(0x3C) (void)R_ABX(); break;
      AT(0x5C) (void)R_ABX(); break;
      AT(0x7C) (void)R_ABX(); break;
      AT(0xDC) (void)R_ABX(); break;
      AT(0xFC) (void)R_ABX(); break;
      AT(0x1A) break;
      AT(0x3A) break;
      AT(0x5A) break;
      AT(0x7A) break;
      AT(0xDA) break;
      AT(0xFA) break;
      AT(0x80) break;
      AT(0x82) break;
      AT(0x89) break;
      AT(0xC2) break;
      AT(0xE2) break;

      // ---- The halting opcodes (length 0) leave pc. ----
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
#undef CROSSED
#undef UNCORRECTED
#undef SLOW_IF
#undef BUS_READ
#undef BUS_WRITE
#undef DUMMY_READ
#undef LOAD
#undef STORE
#undef INDEXED_LOAD
#undef INDEXED_STORE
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
#undef ACC
#undef AT
#undef BIT
#undef BRANCH
#undef POLL_OLD_I
#undef STORE_HIGH_AND
#undef OP_ADC
#undef OP_ANC
#undef OP_AND
#undef OP_CMP
#undef OP_COMPARE
#undef OP_CPX
#undef OP_CPY
#undef OP_EOR
#undef OP_LAX
#undef OP_LDA
#undef OP_LDX
#undef OP_LDY
#undef OP_ORA
#undef OP_SBC
#undef READ_GROUP
#undef RMW_GROUP
#undef RMW_FAMILY
#undef RMW_RAM
#undef RMW_ROUTED
#undef RMW_INDEXED
#undef RMW_ASL
#undef RMW_DEC
#undef RMW_INC
#undef RMW_LSR
#undef RMW_ROL
#undef RMW_ROR
#undef RMW_SLO
#undef RMW_RLA
#undef RMW_SRE
#undef RMW_RRA
#undef RMW_DCP
#undef RMW_ISC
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
  r.poll = 0;
  r.effective_address = 0;
  r.opcode = opcode;
  r.counted = 0;
  r.address = pc;
  r.text = text;
  return r;
}

// The slow form: the same instruction with its accesses routed in full, each
// access to the I/O pages at its cycle.
[[gnu::noinline]] StepResult SlowStep(Machine& m, uint8_t opcode, uint16_t pc, uint16_t op16,
                                      const char* text) {
  StepResult r = StartResult(opcode, pc, text);
  m.bus = BusCursor{};
  Execute<false>(m, m.cpu, opcode, pc, uint8_t(op16), op16, r);
  r.cycles = uint8_t(r.cycles + m.bus.stretch);
  r.counted = m.bus.counted;
  if (m.bus.polled) r.poll = uint8_t(r.poll | kPollDone);
  return r;
}

template <uint8_t kOpcode>
StepResult Handle(Machine& m, uint16_t pc, uint16_t op16, const char* text) {
  StepResult r = StartResult(kOpcode, pc, text);
  if (Execute<true>(m, m.cpu, kOpcode, pc, uint8_t(op16), op16, r) == Outcome::kDone) return r;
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

namespace {

// CLI, PLP and RTI.
constexpr bool ClearsI(uint8_t opcode) {
  return opcode == 0x58 || opcode == 0x28 || opcode == 0x40;
}
// The conditional branches (BPL, BMI, ... BEQ).
constexpr bool IsBranch(uint8_t opcode) {
  return (opcode & 0x1F) == 0x10;
}

// A quiet run goes in stretches, each with one count of its cycles and
// instructions: its room in cycles above bit 16, less each instruction's
// cycles there and 1 below, kept less one: the room is used up exactly when
// the whole falls below 0, which the subtraction's sign says without a
// compare. Every instruction takes at least 2 cycles, so a stretch whose
// room is at most twice the instructions left ends by the last of them: one
// compare per instruction covers both limits, and where a stretch ends short
// of both the next one goes on. A stretch is at most kQuietRunCycles, so at
// most 32,769 instructions: its count below bit 16 never carries. The
// stretches' account stays in memory, out of the way of the run's registers.
constexpr int kQuietRunCycles = 65536;
struct QuietStretches {
  int cycle_room, count_room;
  int cycles, count;   // of the stretches before this one
  int64_t whole_room;  // this one's room less one, counted as above
  bool last_stretch;   // its room is the run's cycles left: the run ends with it
  int last;            // the last instruction's cycles and poll, when it ends the run
  uint8_t last_poll;
};

void StartStretch(QuietStretches& q) {
  const int64_t cycles_left = int64_t{q.cycle_room} - q.cycles;
  const int64_t count_cycles = 2 * (int64_t{q.count_room} - q.count);
  q.last_stretch = cycles_left <= count_cycles && cycles_left <= kQuietRunCycles;
  q.whole_room = (std::min<int64_t>({cycles_left, count_cycles, kQuietRunCycles}) << 16) - 1;
}

// The stretch with room left at its end counted in; the next one's room, or
// -1 when the run has reached a limit.
[[gnu::noinline]] int64_t NextStretch(QuietStretches& q, int64_t room) {
  const int64_t used = q.whole_room - room;
  q.cycles += int(used >> 16);
  q.count += int(used & 0xFFFF);
  if (q.cycles < q.cycle_room && q.count < q.count_room) {
    StartStretch(q);
  } else {
    q.whole_room = -1;
  }
  return q.whole_room;
}

// The quiet run; with kBreaks it also stops before an instruction (after the
// first) whose address has a byte set in the debugger's break map.
// (Its table of label addresses keeps it from being inlined: each wrapper
// below calls its own copy.)
template <bool kBreaks>
StepRun QuietSteps(Machine& m, int cycle_room, int count_room) {
  // A local copy of the registers, so they live in host registers for the run.
  QuietRegisters c{m.cpu.a, m.cpu.x, m.cpu.y, m.cpu.s, m.cpu.pc, QuietNz(m.cpu.nz), m.cpu.flags};
  const uint8_t* const ram = m.memory_map.ram;
  QuietStretches stretches{cycle_room, count_room, 0, 0, 0, false, 0, 0};
  StartStretch(stretches);
  int64_t room = stretches.whole_room;
  // The break map is read at its place in the machine, a constant distance
  // from ram, so the check needs no register of its own.
  static_assert(!kBreaks || std::is_standard_layout_v<Machine>);
  const uint8_t* const machine_bytes = reinterpret_cast<const uint8_t*>(&m);
  constexpr size_t kBreakMap = offsetof(Machine, debug) + offsetof(DebugState, break_map);
  // Each opcode's handler ends with the fetch and dispatch of the next, so
  // every handler has its own indirect jump, which the host predicts from
  // what follows that opcode. Its operands are read where it uses them.
#define LABEL_ADDRESS(n) &&op_##n,
  static const void* const kLabels[256] = {HEX256(LABEL_ADDRESS)};
#undef LABEL_ADDRESS
  // An instruction at 0xFFFD-0xFFFF (its operands wrap to 0x0000) is left to
  // the step.
#define FETCH_AND_DISPATCH()                                 \
  if (c.pc > 0xFFFC) [[unlikely]]                            \
    goto done;                                               \
  if (kBreaks && machine_bytes[kBreakMap + c.pc]) goto done; \
  goto* kLabels[ram[c.pc]]
  // An instruction for the routed path or a halting opcode ends the run
  // before it: only pc has changed (to pc + length), and it is put back. So
  // does one that may clear I while an IRQ is pending (it may take it). The
  // branches count and dispatch each way on its own (BranchTaken and its
  // target are Execute's).
#define HANDLER(n)                                                                                 \
  op_##n : {                                                                                       \
    if (IsBranch(0x##n)) {                                                                         \
      const uint8_t offset = ram[c.pc + 1];                                                        \
      c.pc += 2;                                                                                   \
      if (BranchTaken(c, 0x##n)) {                                                                 \
        const uint16_t target = BranchTarget(uint32_t(c.pc), offset);                              \
        const bool cross = BranchCrosses(uint32_t(c.pc), target);                                  \
        c.pc = target;                                                                             \
        room -= cross ? 0x40001 : 0x30001;                                                         \
        if (room < 0) [[unlikely]] {                                                               \
          stretches.last = cross ? 4 : 3;                                                          \
          stretches.last_poll = cross ? 0 : kPollEarly;                                            \
          goto limit;                                                                              \
        }                                                                                          \
        FETCH_AND_DISPATCH();                                                                      \
      }                                                                                            \
      room -= 0x20001;                                                                             \
      if (room < 0) [[unlikely]] {                                                                 \
        stretches.last = 2;                                                                        \
        stretches.last_poll = 0;                                                                   \
        goto limit;                                                                                \
      }                                                                                            \
      FETCH_AND_DISPATCH();                                                                        \
    }                                                                                              \
    if (ClearsI(0x##n) && m.interrupts.irq_pending) goto done;                                     \
    StepResult r;                                                                                  \
    r.crashed = false;                                                                             \
    r.poll = 0;                                                                                    \
    uint16_t op16;                                                                                 \
    std::memcpy(&op16, ram + c.pc + 1, sizeof op16);                                               \
    if (Execute<true>(m, c, 0x##n, c.pc, ram[c.pc + 1], op16, r) != Outcome::kDone || r.crashed) { \
      c.pc -= kOpcodeLength[0x##n];                                                                \
      goto done;                                                                                   \
    }                                                                                              \
    room -= (int64_t{r.cycles} << 16) + 1;                                                         \
    if (room < 0) [[unlikely]] {                                                                   \
      stretches.last = r.cycles;                                                                   \
      stretches.last_poll = r.poll;                                                                \
      goto limit;                                                                                  \
    }                                                                                              \
    FETCH_AND_DISPATCH();                                                                          \
  }
  if (c.pc > 0xFFFC) goto done;
  goto* kLabels[ram[c.pc]];
  HEX256(HANDLER)
#undef HANDLER
limit:
  // A stretch has used its room: the next one goes on from the next
  // instruction, unless a limit is reached.
  if (stretches.last_stretch) goto done;
  room = NextStretch(stretches, room);
  if (room >= 0) {
    stretches.last = 0;
    FETCH_AND_DISPATCH();
  }
#undef FETCH_AND_DISPATCH
done:
  m.cpu = Cpu6502{c.a, c.x, c.y, c.s, uint16_t(c.pc), NzBits(c), c.flags};
  const int64_t used = stretches.whole_room - room;
  return StepRun{stretches.cycles + int(used >> 16), stretches.count + int(used & 0xFFFF),
                 stretches.last, stretches.last_poll};
}

}  // namespace

StepRun RunQuietSteps(Machine& m, int cycle_room, int count_room) {
  return QuietSteps<false>(m, cycle_room, count_room);
}

StepRun RunQuietStepsToBreak(Machine& m, int cycle_room, int count_room) {
  return QuietSteps<true>(m, cycle_room, count_room);
}
#undef HEX16
#undef HEX256

void SaveCpu(const Cpu6502& cpu, StateWriter& w) {
  SaveRecordBytes(cpu, w);
}

// Every value of the registers is one the processor can hold.
bool LoadCpu(Cpu6502& cpu, StateReader& r) {
  return LoadRecordBytes(cpu, r);
}
