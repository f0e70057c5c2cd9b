// Restarts and interrupts. Power-up is a cold start (the I/O page image
// refilled, the VIAs' power-up values); Break is the warm reset every device
// shares. Both end with the program counter loaded from the reset vector. The
// two VIAs and the cassette ACIA drive IRQ, each holding it until served; the 8271 drives NMI,
// which is taken a fixed number of iterations after it asks for it. The run loop polls both where
// the processor does (core/run_loop.cpp, StepTail).
#include "core/interrupts.h"

#include <cstddef>
#include <cstring>

#include "core/machine.h"
#include "core/state_io.h"
#include "io/io_page.h"

void InitInterrupts(InterruptState& i) {
  i = InterruptState{};
}

namespace {

uint16_t VectorAt(const Machine& m, uint16_t address) {
  return static_cast<uint16_t>(m.memory_map.ram[address] | m.memory_map.ram[address + 1] << 8);
}

// The Break sequence; from_power_up skips its paging step (power-up has done it).
void Restart(Machine& m, bool from_power_up) {
  // Video: CRTC R0-R11, ULA control and palettes.
  ResetCrtcBreak(m.crtc);
  ResetVideoUlaBreak(m.video_ula);
  // Sound: the chip silent from here.
  ResetSoundChip(m);
  // Floppy controller and cassette.
  ResetFdc(m);
  m.interrupts.nmi_requested = false;
  ResetAcia(m.acia);
  ResetTapeDeck(m.tape_deck);
  // VIAs: user port B image, IFRs, user IER, system ACR and T2, timers
  // disarmed, the debug options that stop their time-outs off.
  ResetViasBreak(m);
  // Keyboard: the SHIFT latch, "Use ZX as Caps Lock/Ctrl" and "Emulate Joystick".
  ResetKeyboardBreak(m.keyboard);
  if (!from_power_up) ResetPaging(m.memory_map, true);
  // Processor: I set, D clear; A, X, Y, S and nz keep their values.
  m.cpu.flags = kFlagI;
  m.cpu.pc = VectorAt(m, 0xFFFC);
  // Run loop: a new frame begins.
  EndFrameEarly(m, false);
  m.run_loop.frame_cycles = 0;
  m.run_loop.scanline = 0;
  InvalidateLineWork(m);
  m.run_loop.display_countdown = 10;
  m.run_loop.poll_countdown = 100;
  m.renderer.layout_reset = true;
  m.interrupts.irq_pending = false;
  m.interrupts.interrupt_entered = false;
  m.interrupts.illegal_alert_shown = false;
  m.interrupts.crashed = false;
  m.run_loop.restarted = true;
  AttendAll(m);
}

}  // namespace

void PowerUpMachine(Machine& m) {
  MemoryChanged(m.memory_map);  // the owner has loaded the ROMs
  std::memset(IoImage(m), 0x80, 256);
  // The ACIA's receive data register and the serial ULA's control register (the
  // motor relay on) hold what the rest of the page image does.
  m.acia.receive_data = 0x80;
  m.serial_ula.control = 0x80;
  m.peripherals.addressable_latch = 0;
  ResetViasPowerUp(m);
  ResetPaging(m.memory_map, false);
  Restart(m, true);
}

void BreakMachine(Machine& m) {
  Restart(m, false);
}

// The 7-cycle interrupt sequence, its cycles put on the clock at once.
void EnterInterrupt(Machine& m, uint16_t vector_address) {
  Cpu6502& cpu = m.cpu;
  Push(m, static_cast<uint8_t>(cpu.pc >> 8));
  Push(m, static_cast<uint8_t>(cpu.pc));
  // B reads 0 and bit 5 reads 1 in the pushed status.
  Push(m, static_cast<uint8_t>((CpuStatus(cpu) & 0xEF) | 0x20));
  cpu.flags |= kFlagI;
  cpu.pc = VectorAt(m, vector_address);
  m.interrupts.interrupt_entered = true;
  CountCycles(m, kInterruptCycles);
}

void UpdateIrqLine(Machine& m) {
  // The VIAs set their flags in the IFR at the cycle they happen; bit 7
  // follows the enabled ones.
  uint8_t* sys = ViaRegisters(m, m.system_via);
  uint8_t* usr = ViaRegisters(m, m.user_via);
  uint8_t sys_ifr = sys[kViaIFR];
  uint8_t usr_ifr = usr[kViaIFR];
  sys_ifr = (sys_ifr & sys[kViaIER] & 0x7F) ? sys_ifr | 0x80 : sys_ifr & 0x7F;
  usr_ifr = (usr_ifr & usr[kViaIER] & 0x7F) ? usr_ifr | 0x80 : usr_ifr & 0x7F;
  sys[kViaIFR] = sys_ifr;
  usr[kViaIFR] = usr_ifr;
  // The ACIA's status bit 7 is its IRQ output, as IFR bit 7 is a VIA's.
  m.interrupts.irq_pending = (sys_ifr & 0x80) || (usr_ifr & 0x80) || AciaIrq(m.acia);
}

void SaveInterrupts(const InterruptState& i, StateWriter& w) {
  SaveRecordBytes(i, w);
}

// A version 1 record had the ACIA's event byte where the illegal-opcode flag
// is now, the two flags after it one byte on.
static_assert(offsetof(InterruptState, illegal_alert_shown) == 8 &&
              offsetof(InterruptState, crashed) == 9 && sizeof(InterruptState) == 12);

bool LoadInterrupts(InterruptState& i, StateReader& r) {
  if (!LoadRecordBytes(i, r)) return false;
  if (r.version == 1) {
    uint8_t* b = reinterpret_cast<uint8_t*>(&i);
    std::memmove(b + 8, b + 9, 2);
    b[10] = 0;
  }
  // An NMI is requested 2 or 10 steps ahead and taken at the first poll
  // after its count runs out.
  return StateBoolsOk({&i.irq_pending, &i.interrupt_entered, &i.nmi_requested,
                       &i.illegal_alert_shown, &i.crashed}) &&
         i.nmi_countdown >= -64 && i.nmi_countdown <= 10;
}
