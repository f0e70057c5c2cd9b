// What the debugger's views show: disassembly with symbols, the call stack
// as the stack's return addresses tell it, and the chips' registers.
#include <algorithm>

#include "core/disassembler.h"
#include "core/format.h"
#include "core/machine.h"
#include "debugger/debugger.h"
#include "debugger/expressions.h"
#include "session/session.h"

namespace {

// The length includes the opcode byte, and the default covers modes with one operand byte,
// branches among them. InstructionsBefore steps by these lengths, so a change here also moves
// where it starts.
int LengthOf(uint8_t opcode) {
  switch (OpcodeMode(opcode)) {
    case kModeImplied:
    case kModeAccumulator:
    case kModeHalt: return 1;
    case kModeAbsolute:
    case kModeAbsoluteX:
    case kModeAbsoluteY:
    case kModeIndirect: return 3;
    default: return 2;
  }
}

// An operand address as a symbol where one names it exactly (an I/O
// register by its chip's name), else in hexadecimal.
std::string Operand(const Session& s, uint16_t address, bool zero_page) {
  // Labels are tried before constants, so an equate with the same value cannot hide a real place.
  // zero_page affects only the width of the hexadecimal form, &70 or &0070.
  if (const Symbol* sym = SymbolAt(s.debugger.symbols, address)) return sym->name;
  // A variable named by an equate ("ptr1 = $02").
  if (const Symbol* sym = SymbolAt(s.debugger.symbols, address, true)) return sym->name;
  const std::string io = IoRegisterName(address);
  if (!io.empty()) return io;
  return zero_page ? Format("&%02X", address) : Format("&%04X", address);
}

}  // namespace

DisassembledLine Disassemble(const Session& s, uint16_t address) {
  // Three bytes are fetched before the length is known. DisassembleBytes reads all three for op16
  // even when the instruction is shorter, so any caller must supply three.
  uint8_t b[3];
  PeekMemoryRange(*s.machine, address, 3, b);
  return DisassembleBytes(s, address, b);
}

DisassembledLine DisassembleBytes(const Session& s, uint16_t address, const uint8_t b[3]) {
  DisassembledLine line;
  line.address = address;
  line.length = LengthOf(b[0]);
  for (int i = 0; i < line.length; ++i) line.bytes += Format(i ? " %02X" : "%02X", b[i]);
  if (const Symbol* sym = SymbolAt(s.debugger.symbols, address)) line.label = sym->name;
  const char* mnemonic = OpcodeMnemonic(b[0]);
  // A mnemonic that starts with '_' loses its first two characters and gets a '*' in front.
  std::string name = mnemonic[0] == '_' ? std::string("*") + (mnemonic + 2) : mnemonic;
  const uint16_t op16 = static_cast<uint16_t>(b[1] | b[2] << 8);
  switch (OpcodeMode(b[0])) {
    case kModeImplied: line.text = name; break;
    case kModeAccumulator: line.text = name + " A"; break;
    case kModeImmediate: line.text = name + Format(" #&%02X", b[1]); break;
    case kModeZeroPage: line.text = name + " " + Operand(s, b[1], true); break;
    case kModeZeroPageX: line.text = name + " " + Operand(s, b[1], true) + ",X"; break;
    case kModeZeroPageY: line.text = name + " " + Operand(s, b[1], true) + ",Y"; break;
    case kModeAbsolute: line.text = name + " " + Operand(s, op16, false); break;
    case kModeAbsoluteX: line.text = name + " " + Operand(s, op16, false) + ",X"; break;
    case kModeAbsoluteY: line.text = name + " " + Operand(s, op16, false) + ",Y"; break;
    case kModeIndirectX: line.text = name + " (" + Operand(s, b[1], true) + ",X)"; break;
    case kModeIndirectY: line.text = name + " (" + Operand(s, b[1], true) + "),Y"; break;
    case kModeIndirect: line.text = name + " (" + Operand(s, op16, false) + ")"; break;
    case kModeRelative:
      // The offset is signed and counts from the byte after the two-byte branch: at &2000 an
      // operand of &FE is -2, giving &2000 + 2 - 2, a branch to itself. The cast wraps the target
      // within 64K.
      line.text = name + " " + Operand(s, static_cast<uint16_t>(address + 2 + int8_t(b[1])), false);
      break;
    case kModeHalt: line.text = "*HLT"; break;
  }
  return line;
}

// An instruction takes one to three bytes, so count of them fill between count and 3 * count
// bytes, the range back runs through. With count 2 and address &2000, starts at &1FFA, &1FFC and
// &1FFF that end on &2000 give &1FFC, the second from last.
uint16_t InstructionsBefore(const Session& s, uint16_t address, int count) {
  if (count <= 0) return address;
  // From the farthest start that decodes to a run of instructions ending
  // exactly at the address (such runs soon fall into step with the code).
  for (int back = 3 * count; back >= count; --back) {
    if (back > address) continue;
    std::vector<uint16_t> starts;
    // a is wider than an address, so a step past &FFFF shows as an overshoot instead of wrapping
    // to a small value and keeping the loop going.
    uint32_t a = static_cast<uint32_t>(address - back);
    while (a < address) {
      starts.push_back(static_cast<uint16_t>(a));
      a += static_cast<uint32_t>(LengthOf(PeekMemory(*s.machine, static_cast<uint16_t>(a))));
    }
    if (a == address && static_cast<int>(starts.size()) >= count)
      return starts[starts.size() - static_cast<size_t>(count)];
  }
  // No start lined up, so each instruction is taken as one byte, and the result stops at 0 instead
  // of wrapping.
  return static_cast<uint16_t>(address >= count ? address - count : 0);
}

std::vector<CallFrame> CallStack(const Session& s, int max_frames) {
  const Machine& m = *s.machine;
  auto name = [&](uint16_t pc) {
    const std::string label = NearestLabel(s.debugger.symbols, pc, 4096);
    return label.empty() ? Format("&%04X", pc) : label;
  };
  std::vector<CallFrame> frames{{m.cpu.pc, 0, name(m.cpu.pc)}};
  // Each pair of bytes from S+1 up that returns to just after a JSR is taken
  // for the return address that JSR pushed.
  for (int sp = m.cpu.s + 1; sp < 0xFF && static_cast<int>(frames.size()) < max_frames; ++sp) {
    const uint16_t at = static_cast<uint16_t>(0x0100 + sp);
    const uint16_t ret =
        static_cast<uint16_t>(m.memory_map.ram[at] | m.memory_map.ram[at + 1] << 8);
    // JSR pushes the address of its own last byte: from &2000 it pushes &2002, and taking 2 away
    // leads back to its opcode, &20. A pair that does not fit moves the scan on by one byte, so
    // other pushed data is stepped over.
    const uint16_t call = static_cast<uint16_t>(ret - 2);
    if (PeekMemory(m, call) != 0x20) continue;
    frames.push_back({call, at, name(call)});
    // A matched pair is used up whole; otherwise its high byte would be tried as the low byte of
    // another pair.
    ++sp;
  }
  return frames;
}

RegisterGroup CpuRegisterGroup(const Machine& m) {
  const Cpu6502& c = m.cpu;
  const uint8_t p = CpuStatus(c);
  RegisterGroup g{"Registers", {}};
  g.values = {{"A", Format("&%02X", c.a)},   {"X", Format("&%02X", c.x)},
              {"Y", Format("&%02X", c.y)},   {"S", Format("&%02X", c.s)},
              {"PC", Format("&%04X", c.pc)}, {"P", Format("&%02X", p)}};
  static constexpr const char* kFlags = "NV-BDIZC";
  std::string flags;
  // Bit 7 matches the first character of kFlags, hence 7 - b. A status of &A5 (1010 0101) comes
  // out as "N.-..I.C".
  for (int b = 7; b >= 0; --b) flags += (p >> b) & 1 ? kFlags[7 - b] : '.';
  g.values.emplace_back("Flags", flags);
  for (int b = 7; b >= 0; --b)
    if (kFlags[7 - b] != '-')
      g.values.emplace_back(std::string(1, kFlags[7 - b]), (p >> b) & 1 ? "1" : "0");
  g.values.emplace_back("Cycles",
                        Format("%llu", static_cast<unsigned long long>(m.run_loop.cycles_total)));
  // Two cycles make a microsecond, as at 2 MHz: 5 cycles show as 2.5 us.
  g.values.emplace_back("Stopwatch", Format("%llu cycles (%.1f us)",
                                            static_cast<unsigned long long>(StopwatchCycles(m)),
                                            static_cast<double>(StopwatchCycles(m)) / 2.0));
  return g;
}

namespace {

// Shows two views of the chip: r holds its stored registers, while peek goes through PeekMemory at
// base + reg. For the ports these can differ, since an input pin does not follow the output
// register. IER is shown with bit 7 set, as a 6522 returns it when read.
RegisterGroup ViaGroup(const Machine& m, const Via6522& via, const char* name) {
  const uint8_t* r = ViaRegisters(m, via);
  const uint16_t base = via.base;
  auto peek = [&](int reg) { return PeekMemory(m, static_cast<uint16_t>(base + reg)); };
  RegisterGroup g{name, {}};
  g.values = {
      {"ORB", Format("&%02X (pins read &%02X)", r[kViaORB], peek(kViaORB))},
      {"ORA", Format("&%02X (pins read &%02X)", r[kViaORA], peek(kViaORAnh))},
      {"DDRB", Format("&%02X", r[kViaDDRB])},
      {"DDRA", Format("&%02X", r[kViaDDRA])},
      {"T1",
       Format("&%04X (latch &%04X)", ViaShowTimer(m, via, 1), r[kViaT1LH] << 8 | r[kViaT1LL])},
      {"T2", Format("&%04X", ViaShowTimer(m, via, 2))},
      {"SR", Format("&%02X", peek(kViaSR))},
      {"ACR", Format("&%02X", r[kViaACR])},
      {"PCR", Format("&%02X", r[kViaPCR])},
      {"IFR", Format("&%02X", peek(kViaIFR))},
      {"IER", Format("&%02X", r[kViaIER] | 0x80)},
  };
  return g;
}

}  // namespace

std::vector<RegisterGroup> ChipRegisterGroups(const Machine& m) {
  std::vector<RegisterGroup> groups;
  groups.push_back(ViaGroup(m, m.system_via, "System VIA"));
  groups.push_back(ViaGroup(m, m.user_via, "User VIA"));

  // The position in this table is the register number the loop below passes to CrtcRead, so the
  // order matters.
  static constexpr const char* kCrtcNames[18] = {
      "R0 horizontal total",    "R1 horizontal displayed", "R2 horizontal sync",
      "R3 sync widths",         "R4 vertical total",       "R5 vertical adjust",
      "R6 vertical displayed",  "R7 vertical sync",        "R8 interlace and skew",
      "R9 scan lines per row",  "R10 cursor start",        "R11 cursor end",
      "R12 start address high", "R13 start address low",   "R14 cursor high",
      "R15 cursor low",         "R16 light pen high",      "R17 light pen low"};
  RegisterGroup crtc{"CRTC", {}};
  for (int r = 0; r < 18; ++r)
    crtc.values.emplace_back(kCrtcNames[r],
                             Format("&%02X", CrtcRead(m.crtc, static_cast<uint8_t>(r))));
  // The selected register comes from the byte at &FE00 in the ram array, not from m.crtc. The mask
  // keeps its low five bits, 0 to 31.
  crtc.values.emplace_back("Address register", Format("&%02X", m.memory_map.ram[0xFE00] & 0x1F));
  crtc.values.emplace_back("Row, scan line", Format("%d, %d", m.crtc.row, m.crtc.scan_line));
  crtc.values.emplace_back("Line of the frame", Format("%d", m.crtc.line_in_frame));
  crtc.values.emplace_back("Row address", Format("&%04X", m.crtc.row_address));
  crtc.values.emplace_back("Vertical sync", m.crtc.vsync_lines ? "on" : "off");
  groups.push_back(std::move(crtc));

  const VideoUla& ula = m.video_ula;
  RegisterGroup video{"Video ULA", {}};
  // Bit 4 of the control byte picks the clock shown and bit 0 adds the flash note, so &11 gives "2
  // MHz" and ", flash".
  video.values.emplace_back(
      "Control",
      Format("&%02X (%s, %d characters a line%s%s)", ula.control,
             (ula.control & 0x10) ? "2 MHz" : "1 MHz", NominalCharactersPerLine(ula),
             TeletextSelected(ula) ? ", teletext" : "", (ula.control & 1) ? ", flash" : ""));
  std::string palette;
  for (int i = 0; i < 16; ++i) palette += Format(i ? " %X" : "%X", ula.palette[i] & 0x0F);
  video.values.emplace_back("Palette (logical 0-F)", palette);
  groups.push_back(std::move(video));

  const Sn76489& sn = m.sound;
  RegisterGroup sound{"Sound", {}};
  for (int t = 0; t < 3; ++t) {
    // The pitch is 4 MHz / 32 / period: a period of 250 gives 125000 / 250 = 500 Hz. A period of 0
    // counts as 1024, which gives 122 Hz and also avoids a division by zero.
    const uint16_t period = sn.tone_period[t];
    sound.values.emplace_back(Format("Tone %d", t + 1),
                              Format("period &%03X (%d Hz), attenuation %d", period,
                                     4000000 / 32 / (period ? period : 1024), sn.attenuation[t]));
  }
  // Bit 2 of the control tells white noise from periodic. The noise channel's attenuation follows
  // those of the three tones.
  sound.values.emplace_back(
      "Noise", Format("control %d (%s), attenuation %d", sn.noise_control & 7,
                      (sn.noise_control & 4) ? "white" : "periodic", sn.attenuation[3]));
  groups.push_back(std::move(sound));

  const Fdc8271& fdc = m.fdc;
  RegisterGroup disc{"8271", {}};
  // Five parameter bytes are printed however many have arrived; the counts after them, such as "(2
  // of 5)", tell how far the command has got.
  disc.values = {
      {"Status", Format("&%02X", fdc.status)},
      {"Result", Format("&%02X", fdc.result)},
      {"Command", Format("&%02X (drive select %d)", fdc.command, fdc.select)},
      {"Parameters",
       Format("%02X %02X %02X %02X %02X (%d of %d)", fdc.params[0], fdc.params[1], fdc.params[2],
              fdc.params[3], fdc.params[4], fdc.params_received, fdc.param_count)},
      {"Data", Format("&%02X", fdc.data)},
      {"Track, sector", Format("%d, %d", fdc.track, fdc.sector)},
      {"Heads", Format("drive 0 track %d, drive 1 track %d", fdc.head_track[0], fdc.head_track[1])},
      {"Bytes to come", Format("%d", fdc.bytes_left)},
      {"Drive output", Format("&%02X", fdc.special[0x23])},
  };
  groups.push_back(std::move(disc));

  const TapeDeck& t = m.tape_deck;
  RegisterGroup tape{"Tape", {}};
  // tape_playback is looked at only while tape_active is set, so an idle deck shows "none"
  // whatever its direction flag holds.
  tape.values = {
      {"ACIA status", Format("&%02X", m.acia.status)},
      {"ACIA control", Format("&%02X", m.acia.control)},
      {"ACIA data",
       Format("&%02X received, &%02X sent", m.acia.receive_data, m.acia.transmit_data)},
      {"Serial ULA", Format("&%02X (motor %s)", m.serial_ula.control,
                            SerialUlaMotorOn(m.serial_ula) ? "on" : "off")},
      {"Baud", Format("%d", t.baud)},
      {"Process", t.tape_active ? (t.tape_playback ? "playing" : "recording") : "none"},
      {"Byte, block", Format("%d, %d", t.byte_index, t.block_index)},
  };
  groups.push_back(std::move(tape));

  const SystemPeripherals& p = m.peripherals;
  RegisterGroup system{"System", {}};
  // paged_slot may hold the marker kNoSlot, which is shown as "none" and not as a slot number. The
  // converter's two bytes are printed as one value: high &7F and low &C0 show as &7FC0.
  system.values = {
      {"ROM select",
       m.memory_map.paged_slot == kNoSlot ? "none" : Format("%d", m.memory_map.paged_slot)},
      {"Addressable latch", Format("&%02X", p.addressable_latch)},
      {"Screen size", Format("&%04X", ScreenWrapSize(p))},
      {"Converter", Format("status &%02X, value &%02X%02X", m.adc.status, m.adc.high, m.adc.low)},
  };
  groups.push_back(std::move(system));
  return groups;
}
