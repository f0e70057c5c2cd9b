// Restarts and interrupts: power-up and Break, interrupt entry with its cost,
// the NMI countdown, the IRQ line, the OS 1.20 skip point.
#include "core/interrupts.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "diag/crash.h"
#include "formats/config.h"
#include "input/keyboard.h"
#include "io/acia6850.h"
#include "io/via6522.h"
#include "machine_folder.h"
#include "session/commands.h"
#include "session/host.h"
#include "storage/fdc8271.h"

namespace {

// The tests rely on the fixture's operating-system image: reset enters at C000 and counts in &70,
// IRQ and BRK enter at C100, which counts in &71, and the NMI enters at C110, which counts in &72.
// Both handlers are an INC and an RTI, so a PC of C100 or C110 right after Iterate shows that an
// entry was made and that its handler has not yet run.
class InterruptsTest : public MachineFixture {
 protected:
  // S points at the next free slot, so offset 1 is the byte pushed last. After an interrupt entry
  // offset 1 is P, 2 the low and 3 the high byte of the return address. The mask keeps the sum in
  // page 1: S = 0xFE with offset 3 gives 0x0101.
  uint8_t StackByte(int offset) { return m.memory_map.ram[0x0100 + ((m.cpu.s + offset) & 0xFF)]; }
  // Raises user VIA T1's flag with its enable bit, so the IRQ line is held.
  void HoldIrq() {
    // The flag is put straight into the register image, since a processor write of 1 to a 6522's
    // IFR clears that flag instead of raising it. UpdateIrqLine must follow, as it works out
    // irq_pending from the two registers.
    ViaRegisters(m, m.user_via)[kViaIFR] = 0x40;
    ViaRegisters(m, m.user_via)[kViaIER] = 0x40;
    UpdateIrqLine(m);
  }
};

TEST_F(InterruptsTest, PowerUpLoadsTheResetVectorAndKeepsTheRegisters) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(m.cpu.pc, 0xC000);
  EXPECT_EQ(m.cpu.flags, 0x04);
  m.cpu.a = 0x11, m.cpu.x = 0x22, m.cpu.y = 0x33, m.cpu.s = 0x44, m.cpu.flags = 0xCB;
  m.memory_map.ram[0x1000] = 5;
  IoImage(m)[0xA0] = 0x12;
  ASSERT_TRUE(PowerUp(session));
  EXPECT_EQ(m.cpu.pc, 0xC000);
  EXPECT_EQ(m.cpu.flags, 0x04);
  EXPECT_EQ(m.cpu.a, 0x11);
  EXPECT_EQ(m.cpu.x, 0x22);
  EXPECT_EQ(m.cpu.y, 0x33);
  EXPECT_EQ(m.cpu.s, 0x44);
  EXPECT_EQ(m.memory_map.ram[0x1000], 0) << "power-up clears memory";
  EXPECT_EQ(IoImage(m)[0xA0], 0x80) << "the I/O page image is refilled";
  // The operating system sits in the same array as the RAM, so power-up has to load it after the
  // clearing. 0x78 is the SEI the image starts with.
  EXPECT_EQ(m.memory_map.ram[0xC000], 0x78) << "the operating system is loaded again";
  EXPECT_FALSE(session.first_read);
}

TEST_F(InterruptsTest, BreakKeepsMemoryAndResetsTheLoop) {
  ASSERT_TRUE(Start());
  m.memory_map.ram[0x1000] = 5;
  IoImage(m)[0xA0] = 0x12;
  // Values a restart would not leave are planted first, so that a field Break misses shows up. The
  // two countdowns go back to their full periods, 10 and 100, and not to zero.
  m.run_loop.frame_cycles = 1234;
  m.run_loop.scanline = 9;
  m.run_loop.display_countdown = 3;
  m.run_loop.poll_countdown = 7;
  session.power_up_requested = session.break_requested = true;
  m.interrupts.irq_pending = m.interrupts.interrupt_entered = true;
  m.interrupts.illegal_alert_shown = m.interrupts.nmi_requested = true;
  m.cpu.pc = 0x1234;
  m.cpu.flags = 0x09;
  Break(session);
  EXPECT_EQ(m.cpu.pc, 0xC000);
  EXPECT_EQ(m.cpu.flags, 0x04);
  EXPECT_EQ(m.memory_map.ram[0x1000], 5);
  EXPECT_EQ(IoImage(m)[0xA0], 0x12);
  EXPECT_EQ(m.run_loop.frame_cycles, 0);
  EXPECT_EQ(m.run_loop.scanline, 0);
  EXPECT_EQ(m.run_loop.display_countdown, 10);
  EXPECT_EQ(m.run_loop.poll_countdown, 100);
  EXPECT_FALSE(session.power_up_requested);
  EXPECT_FALSE(session.break_requested);
  EXPECT_FALSE(m.interrupts.irq_pending);
  EXPECT_FALSE(m.interrupts.interrupt_entered);
  EXPECT_FALSE(m.interrupts.illegal_alert_shown);
  EXPECT_FALSE(m.interrupts.nmi_requested);
}

TEST_F(InterruptsTest, RestartsSwitchOffTheirOptionsAndCheckMarks) {
  struct Option {
    int id;
    bool* value;
  };
  // Pairs a menu command's number with the variable behind it. A restart has to clear both, or the
  // menu would go on showing an option that is off.
  const Option options[] = {
      {995, &m.system_via.t1_disabled},
      {999, &m.system_via.t2_disabled},
      {996, &m.user_via.t1_disabled},
      {1000, &m.user_via.t2_disabled},
      {143, &m.keyboard.emulate_joystick},
      {998, &session.bullet_time},
      {3000, &session.paused},
      {142, &m.keyboard.zx_keys},
  };
  ASSERT_TRUE(Start());
  // Break goes first and power-up second. The options are switched on again in each pass, so the
  // second pass does not merely find what the first one cleared.
  for (bool power_up : {false, true}) {
    for (const Option& o : options) *o.value = true;
    // The variables were written directly and not through their menu commands, so the marks have
    // to be brought up to date here. The assertion after it makes sure that a mark found off later
    // was really on before the restart.
    RefreshMenus(session);  // the check marks show the options on
    for (const Option& o : options) ASSERT_TRUE(HostMenuCheck(o.id)) << o.id;
    m.keyboard.shift_latch = true;
    m.keyboard.shift_latch_guard = 99;
    if (power_up)
      ASSERT_TRUE(PowerUp(session));
    else
      Break(session);
    for (const Option& o : options) {
      EXPECT_FALSE(*o.value) << o.id << (power_up ? " after power-up" : " after Break");
      EXPECT_FALSE(HostMenuCheck(o.id)) << o.id;
    }
    EXPECT_FALSE(m.keyboard.shift_latch);
    EXPECT_EQ(m.keyboard.shift_latch_guard, 0u);
  }
}

TEST_F(InterruptsTest, PowerUpClearsMemoryAndBreakDoesNot) {
  ASSERT_TRUE(Start());
  // Ten iterations are enough for the image to get from reset past its one INC &70. The byte
  // therefore counts the starts since memory was last cleared: 1, then 2 after Break, then 1 again
  // after power-up.
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 1);
  EXPECT_EQ(m.memory_map.ram[0x2000], 0x42);
  Break(session);
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 2) << "Break keeps memory";
  ASSERT_TRUE(PowerUp(session));
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 1) << "power-up clears it";
}

TEST_F(InterruptsTest, PowerUpCheckMarksFollowTheSettings) {
  // The settings have to be in the file before Start, whose power-up reads them and sets the check
  // marks from them.
  folder_.Write("corvale.config",
                "SOCKET MOS OS\nDISPLAY SIZE 1\nDISPLAY FRAMES 0\nINPUT REMAPCOLON 1\n"
                "DRIVE0 AUTOBOOT 1\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(HostMenuCheck(134));
  EXPECT_FALSE(HostMenuCheck(133));
  EXPECT_TRUE(HostMenuCheck(125));
  EXPECT_FALSE(HostMenuCheck(126));
  EXPECT_TRUE(HostMenuCheck(141));
  EXPECT_FALSE(HostMenuCheck(147));
  EXPECT_TRUE(HostMenuCheck(205));
  EXPECT_FALSE(HostMenuCheck(161));
}

TEST_F(InterruptsTest, PowerUpClearsTheSlot14HeaderWhenTheOptionIsOff) {
  // A ROM filled with one non-zero value shows exactly how far the clearing goes: bytes 0 to 99
  // become zero and byte 100 keeps its 0x5A.
  std::vector<uint8_t> rom(16384, 0x5A);
  folder_.WriteBytes("Roms/DFS", rom);
  folder_.Write("corvale.config", "SOCKET MOS OS\nSOCKET 14 ROM DFS\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(session.settings.rom14_enabled);
  EXPECT_EQ(m.memory_map.slots[14][0], 0x5A);
  // Only the setting in memory changes; the file still names a ROM for slot 14. The power-up that
  // follows must go by the setting and not switch the slot on again from the file.
  session.settings.rom14_enabled = false;
  ASSERT_TRUE(PowerUp(session));
  EXPECT_EQ(m.memory_map.slots[14][0], 0);
  EXPECT_EQ(m.memory_map.slots[14][99], 0);
  EXPECT_EQ(m.memory_map.slots[14][100], 0x5A);
}

TEST_F(InterruptsTest, FailedConfigurationEndsTheLoop) {
  ASSERT_TRUE(Start());
  std::filesystem::remove(folder_.Sub("corvale.config"));
  // A directory under the file's name exists but cannot be opened as a file, which tells this
  // failure apart from a missing configuration. The file has to be removed first, as a directory
  // cannot be created over it.
  std::filesystem::create_directories(folder_.Sub("corvale.config"));  // there, but unreadable
  shown_boxes.clear();
  EXPECT_FALSE(PowerUp(session));
  ASSERT_EQ(shown_boxes.size(), 2u);
  EXPECT_EQ(shown_boxes[0].text,
            "File: corvale.config cannot be opened. File may be in use or read only.");
  EXPECT_EQ(shown_boxes[1].caption, "Corvale: Abort Message");
  EXPECT_EQ(shown_boxes[1].text, "Problems found with corvale.config file.");
  EXPECT_EQ(shown_boxes[1].icon, HostIcon::kError);
  EXPECT_TRUE(session.config_failed);
  // The failure lasts beyond the power-up that met it: a later step of the session also refuses to
  // run.
  EXPECT_FALSE(StepSession(session));
}

TEST_F(InterruptsTest, EnterInterruptPushesReturnStateWithBClearAndBit5Set) {
  ASSERT_TRUE(Start());
  m.cpu.pc = 0x1234;
  m.cpu.s = 0xF0;
  // N is kept in nz, apart from the other flags, and the entry must merge the two. The pushed byte
  // is N 0x80, bit 5 0x20 and C 0x01, which make 0xA1; the B bit in flags, 0x10, is left out.
  m.cpu.nz = 0x80;
  m.cpu.flags = 0x11;  // C and B
  EnterInterrupt(m, 0xFFFE);
  EXPECT_EQ(m.cpu.s, 0xED);
  EXPECT_EQ(StackByte(1), 0xA1) << "N C, bit 5 set, B clear";
  EXPECT_EQ(StackByte(2), 0x34);
  EXPECT_EQ(StackByte(3), 0x12);
  EXPECT_TRUE(m.cpu.flags & kFlagI);
  EXPECT_EQ(m.cpu.pc, 0xC100);
  EXPECT_TRUE(m.interrupts.interrupt_entered);
}

TEST_F(InterruptsTest, BrkPushesBSet) {
  ASSERT_TRUE(Start());
  m.memory_map.ram[0x1000] = 0x00;  // BRK
  m.cpu.pc = 0x1000;
  // With no flag set beforehand, bits 4 and 5 of the pushed byte can come only from the BRK
  // sequence. Its handler shares the vector with the IRQ and tells the two apart by B.
  m.cpu.flags = 0x00;
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0xC100);
  EXPECT_EQ(StackByte(1) & 0x30, 0x30);
}

TEST_F(InterruptsTest, AfterCliWithAnIrqPendingOneMoreInstructionRuns) {
  ASSERT_TRUE(Start());
  m.memory_map.ram[0x1000] = 0xEA;  // NOP
  m.memory_map.ram[0x1001] = 0x58;  // CLI
  m.memory_map.ram[0x1002] = 0xEA;
  m.cpu.pc = 0x1000;
  HoldIrq();
  ASSERT_TRUE(m.interrupts.irq_pending);
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0x1001) << "I is set: no entry";
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0x1002) << "CLI polls with I still set";
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0xC100) << "entered after the instruction that follows CLI";
  // The return address is 0x1003, after the NOP at 0x1002, which shows that this NOP ran before
  // the entry.
  EXPECT_EQ(StackByte(2), 0x03);
  EXPECT_EQ(StackByte(3), 0x10);
}

TEST_F(InterruptsTest, TheInterruptSequenceTakesSevenCycles) {
  ASSERT_TRUE(Start());
  m.memory_map.ram[0x1000] = 0x58;  // CLI
  m.memory_map.ram[0x1001] = 0xEA;  // NOP
  m.cpu.pc = 0x1000;
  HoldIrq();
  ASSERT_TRUE(Iterate(1));
  int before = m.run_loop.frame_cycles;
  ASSERT_TRUE(Iterate(1));  // NOP: 2 cycles, then the entry's 7
  ASSERT_EQ(m.cpu.pc, 0xC100);
  EXPECT_EQ(m.run_loop.frame_cycles - before, 2 + 7);
  ViaRegisters(m, m.user_via)[kViaIFR] = 0;  // the handler's source goes away
  before = m.run_loop.frame_cycles;
  ASSERT_TRUE(Iterate(1));  // INC &71: 5 cycles
  EXPECT_EQ(m.run_loop.frame_cycles - before, 5);
  before = m.run_loop.frame_cycles;
  ASSERT_TRUE(Iterate(1));  // RTI: 6 cycles
  EXPECT_EQ(m.run_loop.frame_cycles - before, 6);
  EXPECT_EQ(m.cpu.pc, 0x1002);
  EXPECT_EQ(m.memory_map.ram[0x71], 1);
}

// The IRQ poll at the end of each instruction's second-to-last cycle: a
// user VIA T1 time-out k cycles into the instruction is taken after it only
// if k is at most the poll point (a taken branch within its page polls a
// cycle earlier); otherwise after the next instruction.
struct LatencyCase {
  const char* name;
  uint16_t at;
  std::vector<uint8_t> code;
  uint8_t flags;
  // The cycle of the instruction in which T1 times out, counted from 1.
  int k;
  // True if the entry comes straight after the instruction under test, false if one more
  // instruction runs first.
  bool after_first;
  uint16_t return_address;  // pushed by the entry
};

// Each case places a time-out at an exact cycle and reads from the return address when it was
// noticed. LDA abs takes 4 cycles and polls in cycle 3: a time-out in cycle 3 returns to 0x1003,
// one in cycle 4 lets the NOP run and returns to 0x1004. A taken branch in its page takes 3 cycles
// but polls in cycle 1, so cycle 2 is already too late.
TEST_F(InterruptsTest, IrqLatencyFollowsThePollPoint) {
  const LatencyCase cases[] = {
      {"NOP, time-out in cycle 1", 0x1000, {0xEA, 0xEA, 0xEA}, 0x00, 1, true, 0x1001},
      {"NOP, time-out in its last cycle", 0x1000, {0xEA, 0xEA, 0xEA}, 0x00, 2, false, 0x1002},
      {"LDA abs, cycle 3", 0x1000, {0xAD, 0x00, 0x20, 0xEA}, 0x00, 3, true, 0x1003},
      {"LDA abs, cycle 4", 0x1000, {0xAD, 0x00, 0x20, 0xEA}, 0x00, 4, false, 0x1004},
      {"taken branch in page, cycle 1",
       0x1000,
       {0xD0, 0x02, 0xEA, 0xEA, 0xEA, 0xEA},
       0x00,
       1,
       true,
       0x1004},
      {"taken branch in page, cycle 2",
       0x1000,
       {0xD0, 0x02, 0xEA, 0xEA, 0xEA, 0xEA},
       0x00,
       2,
       false,
       0x1005},
      {"branch not taken, cycle 1", 0x1000, {0xF0, 0x02, 0xEA, 0xEA}, 0x00, 1, true, 0x1002},
      {"taken branch across a page, cycle 3", 0x10FA, {0xD0, 0x10}, 0x00, 3, true, 0x110C},
      {"taken branch across a page, cycle 4", 0x10FA, {0xD0, 0x10}, 0x00, 4, false, 0x110D},
      {"CLI: polls with I still set", 0x1000, {0x58, 0xEA, 0xEA}, kFlagI, 1, false, 0x1002},
      {"SEI: polls with I still clear", 0x1000, {0x78, 0xEA, 0xEA}, 0x00, 1, true, 0x1001},
      {"PLP setting I: polls with I clear", 0x1000, {0x28, 0xEA}, 0x00, 1, true, 0x1001},
  };
  for (const LatencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    // NOPs on both sides of the page boundary give the crossing branch a harmless target: 0x10FA +
    // 2 + 0x10 = 0x110C. In the late case the NOP there runs and the return address is 0x110D.
    for (uint16_t a = 0x10F0; a < 0x1120; ++a) m.memory_map.ram[a] = 0xEA;
    for (size_t i = 0; i < c.code.size(); ++i) m.memory_map.ram[c.at + i] = c.code[i];
    m.memory_map.ram[0x01FF] = kFlagI;  // what PLP pulls
    // A pull raises S before it reads, so with S at 0xFE the PLP takes its byte from 0x01FF.
    m.cpu.s = 0xFE;
    m.cpu.pc = c.at;
    m.cpu.flags = c.flags;
    m.cpu.nz = 0;  // Z clear: BNE taken, BEQ not
    uint8_t* const user = ViaRegisters(m, m.user_via);
    user[kViaIFR] = 0;
    user[kViaIER] = kViaT1;
    user[kViaACR] = 0;
    UpdateIrqLine(m);
    // T1 raises the line in the middle of a VIA cycle, at an odd count of
    // the 2 MHz clock: the instruction starts at a count t with t + k odd,
    // and T1 was loaded 100 cycles before so that it times out there.
    const uint64_t t = 10000 + ((c.k & 1) ? 0 : 1);
    // The VIAs are brought up to the old time before the clock is moved. The cycle total and the
    // VIA clock must then agree, and the next event is scheduled afresh, because what was
    // scheduled before belongs to the old time.
    ViaSync(m);
    m.run_loop.cycles_total = t - 100;
    m.via_clock.now = t - 100;
    m.via_clock.pending = 0;
    ViaSchedule(m);
    // A VIA cycle is two counts of the 2 MHz clock, hence the halving. For k = 1, t is 10000 and d
    // is 5000; for k = 2, t is 10001 and d is 5001. With w at 4950, the first of these gives n =
    // 48.
    const uint64_t w = ViaCycleNow(m.via_clock), d = (t + c.k - 1) / 2;
    const uint64_t n = d - w - 2;  // due in VIA cycle w + n + 2
    // The low byte goes first, into the latch. The write of the high byte loads the counter from
    // the latch and starts it, so the other order would start the timer with a stale low byte.
    ViaWrite(m, m.user_via, kViaT1CL, static_cast<uint8_t>(n));
    ViaWrite(m, m.user_via, kViaT1CH, static_cast<uint8_t>(n >> 8));
    // Uses up the 100 cycles of lead, so the instruction starts exactly at count t with the timer
    // already running.
    CountCycles(m, 100);
    ViaSync(m);
    ASSERT_TRUE(Iterate(1));
    EXPECT_EQ(m.cpu.pc == 0xC100, c.after_first);
    if (!c.after_first) {
      ASSERT_TRUE(Iterate(1));
    }
    ASSERT_EQ(m.cpu.pc, 0xC100);
    EXPECT_EQ(StackByte(2) | StackByte(3) << 8, c.return_address);
    const bool sets_i = c.code[0] == 0x78 || c.code[0] == 0x28;  // SEI, PLP
    EXPECT_EQ((StackByte(1) & kFlagI) != 0, sets_i) << "the pushed P: I after the instruction";
    EXPECT_EQ(StackByte(1) & 0x30, 0x20) << "B clear, bit 5 set";
  }
}

// The NMI is an edge: one request gives one entry, whatever I, and the BRK
// sequence does not poll: its handler's first instruction runs first.
TEST_F(InterruptsTest, NmiIsTakenOncePerRequest) {
  ASSERT_TRUE(Start());
  for (uint16_t a = 0x1000; a < 0x1010; ++a) m.memory_map.ram[a] = 0xEA;
  m.cpu.pc = 0x1000;
  m.cpu.flags = kFlagI;
  m.interrupts.nmi_requested = true;
  // A countdown of 1 runs out in the next iteration, so the entry follows that iteration's
  // instruction.
  m.interrupts.nmi_countdown = 1;
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0xC110);
  ASSERT_TRUE(Iterate(2));  // INC &72: RTI
  EXPECT_EQ(m.cpu.pc, 0x1001);
  ASSERT_TRUE(Iterate(3));
  EXPECT_EQ(m.cpu.pc, 0x1004) << "no second entry";
  EXPECT_EQ(m.memory_map.ram[0x72], 1);

  m.memory_map.ram[0x1004] = 0x00;  // BRK
  m.interrupts.nmi_requested = true;
  m.interrupts.nmi_countdown = 1;
  ASSERT_TRUE(Iterate(1));
  // The request stays waiting through the BRK sequence. The IRQ handler is entered first, and the
  // NMI then interrupts it after one instruction.
  EXPECT_EQ(m.cpu.pc, 0xC100) << "BRK's sequence, not yet the NMI";
  ASSERT_TRUE(Iterate(1));  // INC &71, the handler's first instruction
  EXPECT_EQ(m.memory_map.ram[0x71], 1);
  EXPECT_EQ(m.cpu.pc, 0xC110);
}

TEST_F(InterruptsTest, NmiCountdownSetsTheStatusBitThenEntersWhateverI) {
  ASSERT_TRUE(Start());
  m.cpu.pc = 0x1000;
  m.memory_map.ram[0x1000] = 0xEA;
  m.memory_map.ram[0x1001] = 0xEA;
  ASSERT_TRUE(m.cpu.flags & kFlagI);
  m.interrupts.nmi_requested = true;
  // With 2 the countdown takes two iterations: the first raises bit 3 of the controller's status,
  // the second enters the handler. Clearing the status first shows that the bit comes from the
  // countdown.
  m.interrupts.nmi_countdown = 2;
  m.fdc.status = 0;
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.fdc.status & 0x08, 0x08);
  EXPECT_EQ(m.cpu.pc, 0x1001);
  EXPECT_TRUE(m.interrupts.nmi_requested);
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0xC110);
  EXPECT_FALSE(m.interrupts.nmi_requested);
  EXPECT_EQ(StackByte(2), 0x02);
  EXPECT_EQ(StackByte(3), 0x10);
}

TEST_F(InterruptsTest, NmiWinsOverIrqInOneIteration) {
  ASSERT_TRUE(Start());
  m.cpu.pc = 0x1000;
  m.memory_map.ram[0x1000] = 0x58;  // CLI
  HoldIrq();
  m.interrupts.nmi_requested = true;
  m.interrupts.nmi_countdown = 1;
  ASSERT_TRUE(Iterate(1));
  EXPECT_EQ(m.cpu.pc, 0xC110);
  ASSERT_TRUE(Iterate(1));  // the NMI handler's INC; I is set by the entry
  EXPECT_EQ(m.cpu.pc, 0xC112);
}

// Bit 7 of each IFR, and the IRQ line, follow the flags the IER enables.
TEST_F(InterruptsTest, UpdateIrqLineFollowsTheEnabledFlags) {
  struct Case {
    const char* name;
    Via6522* via;
    uint8_t bit;
  };
  const Case cases[] = {
      {"system CA2 (keyboard)", &m.system_via, 0x01},
      {"system CA1 (vsync)", &m.system_via, 0x02},
      {"system SR", &m.system_via, 0x04},
      {"system CB1 (converter)", &m.system_via, 0x10},
      {"system T2", &m.system_via, 0x20},
      {"system T1", &m.system_via, 0x40},
      {"user CB2", &m.user_via, 0x08},
      {"user T1", &m.user_via, 0x40},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    for (bool enabled : {false, true}) {
      uint8_t* regs = ViaRegisters(m, *c.via);
      // Both VIAs start with bit 7 set and no flag under it, a state UpdateIrqLine has to correct.
      // The VIA not under test keeps this value up to the call.
      ViaRegisters(m, m.system_via)[kViaIFR] = ViaRegisters(m, m.user_via)[kViaIFR] = 0x80;
      ViaRegisters(m, m.system_via)[kViaIER] = ViaRegisters(m, m.user_via)[kViaIER] = 0;
      // In the disabled pass the other six sources are enabled and only this one is not: for T1,
      // 0x40, the IER is 0x3F. The line must therefore depend on the matching bit and not on the
      // IER being non-zero.
      regs[kViaIER] = enabled ? c.bit : 0x7F & ~c.bit;
      regs[kViaIFR] = c.bit;
      UpdateIrqLine(m);
      EXPECT_EQ(regs[kViaIFR], enabled ? (c.bit | 0x80) : c.bit) << c.name;
      EXPECT_EQ(m.interrupts.irq_pending, enabled) << c.name;
      const uint8_t* other = ViaRegisters(m, c.via == &m.system_via ? m.user_via : m.system_via);
      EXPECT_EQ(other[kViaIFR], 0) << c.name << ": a stale bit 7 with no flag is dropped";
    }
  }
}

// The ACIA holds IRQ while a condition it has enabled waits, however many
// iterations go by under SEI, and lets it go when the processor serves it
// the chip's way.
TEST_F(InterruptsTest, TheAciaHoldsIrqUntilServed) {
  struct Case {
    const char* name;
    uint8_t control;
    std::function<void(Acia6850&)> raise;
    // A value of -1 stands for a read, whose result is dropped because only its effect on the chip
    // matters. A value from 0 up is the byte to write.
    std::vector<std::pair<uint16_t, int>> serve;  // accesses in order: read (-1) or write
    size_t clearing;                              // the access that lets IRQ go
  };
  const Case cases[] = {
      {"byte received", 0xD5, [](Acia6850& a) { AciaReceive(a, 0x2A); }, {{0xFE09, -1}}, 0},
      {"transmit register empty",
       0x35,
       [](Acia6850& a) { AciaTransmitReady(a); },
       {{0xFE08, -1}, {0xFE09, 0x55}},
       1},
      {"carrier detect: status, then data",
       0xD5,
       [](Acia6850& a) {
         // Losing the carrier and getting it back leaves the condition latched in the chip. It
         // goes only when a status read is followed by a data read, so the lone data read at the
         // start of this case's list must not release IRQ.
         AciaSetCarrierLost(a, true);
         AciaSetCarrierLost(a, false);
       },
       {{0xFE09, -1}, {0xFE08, -1}, {0xFE09, -1}},
       2},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViaRegisters(m, m.system_via)[kViaIER] = ViaRegisters(m, m.user_via)[kViaIER] = 0x7F;
    ViaRegisters(m, m.system_via)[kViaIFR] = ViaRegisters(m, m.user_via)[kViaIFR] = 0;
    ResetAcia(m.acia);
    AciaSetCarrierLost(m.acia, false);
    AciaWriteControl(m.acia, c.control);  // the chip's register alone: no tape process
    m.cpu.flags |= kFlagI;
    m.cpu.pc = 0x1000;
    m.memory_map.ram[0x1000] = 0xEA;  // NOP: JMP &1000
    m.memory_map.ram[0x1001] = 0x4C;
    m.memory_map.ram[0x1002] = 0x00;
    m.memory_map.ram[0x1003] = 0x10;
    AttendAll(m);
    ASSERT_TRUE(Iterate(2));
    EXPECT_FALSE(m.interrupts.irq_pending);
    c.raise(m.acia);
    // The condition was raised on the chip directly and not through a processor access, so the
    // machine is made to look at its devices again.
    AttendAll(m);
    ASSERT_TRUE(Iterate(50));
    EXPECT_TRUE(m.interrupts.irq_pending) << "held under SEI";
    for (size_t k = 0; k < c.serve.size(); ++k) {
      auto [address, value] = c.serve[k];
      if (value < 0)
        IoRead(m, address);
      else
        IoWrite(m, address, static_cast<uint8_t>(value));
      ASSERT_TRUE(Iterate(2));
      // IRQ must hold through the accesses before the clearing one and drop right after that. For
      // the carrier case, where clearing is 2, it is held after accesses 0 and 1 and gone after
      // access 2.
      EXPECT_EQ(m.interrupts.irq_pending, k < c.clearing) << "after access " << k;
    }
  }
}

// With the memory-clear option the instruction at 0xD9EE is stepped over.
TEST_F(InterruptsTest, SkipPointStepsOverD9EEAndMemorySurvivesPowerUp) {
  OsImage os = CountingOs();
  // The image's SEI, LDX and TXS fill C000 to C003, so the jump goes in right behind them.
  os.Put(0xC004, {0x4C, 0xEE, 0xD9});              // JMP &D9EE
  os.Put(0xD9EE, {0x02, 0xEA});                    // a halting opcode the skip must avoid
  os.Put(0xD9F0, {0xE6, 0x70, 0x4C, 0xF0, 0xD9});  // INC &70: JMP &D9F0 (spins counting)
  folder_.WriteBytes("Roms/OS", os.bytes);
  ASSERT_TRUE(Start());
  session.settings.disable_clear_memory = true;
  // The option is changed in the session's settings, and the machine acts on its own options, so
  // they have to be passed on before it runs.
  SyncMachineOptions(session);
  m.memory_map.ram[0x70] = 0;
  ASSERT_TRUE(Iterate(6));  // SEI, LDX, TXS, JMP, (skip), INC
  EXPECT_EQ(m.memory_map.ram[0x70], 1);
  EXPECT_FALSE(m.interrupts.crashed);
  uint64_t instructions = m.run_loop.instructions;
  ASSERT_TRUE(PowerUp(session));
  ASSERT_TRUE(Iterate(6));
  EXPECT_EQ(m.memory_map.ram[0x70], 2) << "memory survived power-up";
  // The skip uses up one of the six iterations without counting as an instruction, which leaves
  // SEI, LDX, TXS, JMP and INC.
  EXPECT_EQ(m.run_loop.instructions - instructions, 5u) << "the skip is not an instruction";
  Break(session);
  ASSERT_TRUE(Iterate(6));
  EXPECT_EQ(m.memory_map.ram[0x70], 3);
  EXPECT_TRUE(shown_boxes.empty()) << "no crash";
}

TEST_F(InterruptsTest, WithoutTheOptionD9EEIsExecuted) {
  OsImage os = CountingOs();
  os.Put(0xC004, {0x4C, 0xEE, 0xD9});
  os.Put(0xD9EE, {0x02});
  folder_.WriteBytes("Roms/OS", os.bytes);
  ASSERT_TRUE(Start());
  headless_options.answer = "yes";
  EXPECT_FALSE(Iterate(6));
  // The halting opcode is the fifth instruction, so Iterate fails before its six are done. The
  // address recorded is that of the opcode itself.
  EXPECT_EQ(m.run_loop.crash_address, 0xD9EE);
}

}  // namespace
