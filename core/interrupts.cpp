// Restarts and interrupts. Power-up is a cold start (memory cleared, the
// configuration read again, the I/O page image refilled); Break is the warm
// reset every device shares. Both end with the program counter loaded from the
// reset vector. The two VIAs and the cassette ACIA drive IRQ; the 8271 drives
// NMI, which is taken a fixed number of iterations after it asks for it.
#include "core/interrupts.h"

#include <cstring>

#include "core/cpu.h"
#include "core/memory.h"
#include "core/run_loop.h"
#include "diag/trace_log.h"
#include "input/keyboard.h"
#include "io/system_via.h"
#include "io/via6522.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/messages.h"
#include "sound/sound_chip.h"
#include "sound/sound_output.h"
#include "storage/fdc8271.h"
#include "storage/tape_deck.h"
#include "video/crtc6845.h"
#include "video/presentation.h"
#include "video/video_ula.h"

InterruptState interrupts;

void InitInterrupts() {
  interrupts = InterruptState{};
  interrupts.first_read = true;
}

namespace {

uint16_t VectorAt(uint16_t address) {
  return static_cast<uint16_t>(memory_map.ram[address] | memory_map.ram[address + 1] << 8);
}

void SwitchOff(bool* option, int id) {
  *option = false;
  SetMenuCheck(id, false);
}

// The Break sequence; from_power_up skips its paging step (PowerUp has done it).
void Restart(bool from_power_up) {
  // Video: CRTC R0-R11, ULA control and palettes.
  ResetCrtcBreak();
  ResetVideoUlaBreak();
  // Sound: silence with no mute pending, the chip to its reset values, the
  // sample path restarted.
  ResetSoundOutput();
  ResetSoundChip();
  // Floppy controller and cassette.
  ResetFdc();
  interrupts.nmi_requested = false;
  ResetTapeDeck();
  // VIAs: user port B image, IFRs, user IER, system ACR and T2, timers disarmed.
  ResetViasBreak();
  // Options that must not survive a restart.
  SwitchOff(&system_via.t1_disabled, 995);
  SwitchOff(&system_via.t2_disabled, 999);
  SwitchOff(&user_via.t1_disabled, 996);
  SwitchOff(&user_via.t2_disabled, 1000);
  SwitchOff(&keyboard.emulate_joystick, 143);
  SwitchOff(&run_loop.bullet_time, 998);
  SwitchOff(&run_loop.paused, 3000);
  SwitchOff(&keyboard.zx_keys, 142);
  keyboard.shift_latch = false;
  keyboard.shift_latch_guard = 0;
  if (!from_power_up) ResetPaging(true);
  run_loop.power_up_requested = false;
  run_loop.break_requested = false;
  // Processor: I set, D clear; A, X, Y, S and nz keep their values.
  cpu.flags = kFlagI;
  cpu.pc = VectorAt(0xFFFC);
  // Run loop: a new frame begins.
  EndFrameEarly(false);
  run_loop.frame_cycles = 0;
  run_loop.scanline = 0;
  InvalidateLineWork();
  run_loop.display_countdown = 10;
  run_loop.poll_countdown = 100;
  presentation.last_picture_height = 0;
  interrupts.irq_pending = false;
  interrupts.interrupt_entered = false;
  interrupts.illegal_alert_shown = false;
  interrupts.crashed = false;
  run_loop.restarted = true;
}

}  // namespace

bool PowerUp() {
  run_loop.restarted = true;
  if (!run_loop.disable_clear_memory) std::memset(memory_map.ram, 0, sizeof memory_map.ram);
  if (!ReadConfiguration(interrupts.first_read)) {
    ShowMessage("Problems found with Corvale.config file.", kAbortCaption, HostIcon::kError);
    run_loop.config_failed = true;
    run_loop.ended = true;
    return false;
  }
  if (!settings.rom14_enabled) std::memset(memory_map.slots[14], 0, 100);
  SetMenuCheck(161, settings.sound_enabled);
  SetMenuCheck(133, false);
  SetMenuCheck(134, false);
  SetMenuCheck(131 + settings.display_size, true);
  SetMenuCheck(125, false);
  SetMenuCheck(126, false);
  SetMenuCheck(120 + settings.frame_rate_code, true);
  SetMenuCheck(141, settings.remap_colon);
  SetMenuCheck(147, settings.remap_colon_whole_key);
  SetMenuCheck(205, settings.drive0_autoboot);
  interrupts.first_read = false;
  std::memset(io_image, 0x80, 256);
  peripherals.addressable_latch = 0;
  ResetViasPowerUp();
  ResetPaging(false);
  Restart(true);
  return true;
}

void Break() {
  Restart(false);
}

void EnterInterrupt(uint16_t vector_address) {
  Push(static_cast<uint8_t>(cpu.pc >> 8));
  Push(static_cast<uint8_t>(cpu.pc));
  // B reads 0 and bit 5 reads 1 in the pushed status.
  Push(static_cast<uint8_t>((CpuStatus() & 0xEF) | 0x20));
  cpu.flags |= kFlagI;
  cpu.pc = VectorAt(vector_address);
  interrupts.interrupt_entered = true;
}

void UpdateIrqLine() {
  uint8_t* sys = ViaRegisters(system_via);
  uint8_t* usr = ViaRegisters(user_via);
  uint8_t sys_ifr = sys[kViaIFR];
  if (system_via.t1_event) sys_ifr |= 0x40;
  if (system_via.t2_event) sys_ifr |= 0x20;
  if (interrupts.event_key) sys_ifr |= 0x01;    // CA2
  if (interrupts.event_vsync) sys_ifr |= 0x02;  // CA1
  if (interrupts.event_adc) sys_ifr |= 0x10;    // CB1
  uint8_t usr_ifr = usr[kViaIFR];
  if (user_via.t1_event) usr_ifr |= 0x40;
  if (user_via.t2_event) usr_ifr |= 0x20;
  sys_ifr = (sys_ifr & sys[kViaIER] & 0x7F) ? sys_ifr | 0x80 : sys_ifr & 0x7F;
  usr_ifr = (usr_ifr & usr[kViaIER] & 0x7F) ? usr_ifr | 0x80 : usr_ifr & 0x7F;
  sys[kViaIFR] = sys_ifr;
  usr[kViaIFR] = usr_ifr;
  // The ACIA asserts IRQ only for the iteration after its event.
  interrupts.irq_pending = (sys_ifr & 0x80) || (usr_ifr & 0x80) || interrupts.acia_event;
}
