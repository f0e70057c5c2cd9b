// SHEILA, the I/O page 0xFE00-0xFEFF, decoded as the Model B's address
// logic does it: each device answers on its whole block, its registers
// repeating through it. One table, built at compile time, gives for each low
// byte the primary address and the kind of handler; a switch over the dense
// kinds dispatches each access with one jump.
//
// Write-only registers and unfitted devices (serial ULA, video ULA, ROM
// select, the network controller, the Tube) drive nothing onto the data bus
// when read: it keeps the last byte the processor fetched, for a read of
// SHEILA the address's high byte, 0xFE.
#include "io/io_page.h"

#include <array>

#include "core/machine.h"

namespace {

constexpr uint8_t kEmptyBus = 0xFE;

enum class IoKind : uint8_t {
  kEmpty,         // nothing answers: reads the empty bus, writes ignored
  kCrtcAddress,   // 0xFE00, even: the address register (write-only)
  kCrtcData,      // 0xFE01, odd: the register it selects
  kAcia,          // 0xFE08 status/control, 0xFE09 data
  kSerialUla,     // 0xFE10-0xFE1F: control (write-only)
  kUlaControl,    // 0xFE20, even (write-only)
  kUlaPalette,    // 0xFE21, odd (write-only)
  kPagedRom,      // 0xFE30-0xFE3F: ROM select (write-only)
  kSystemVia,     // 0xFE40-0xFE5F
  kUserVia,       // 0xFE60-0xFE7F
  kFdc,           // 0xFE80, 0xFE81, 0xFE84-0xFE87 and their repeats
  kFdcReset,      // 0xFE82: reads 0x00, writes the 8271's reset line
  kZeroReadOnly,  // 0xFE83: reads 0x00, writes ignored
  kAdc,           // 0xFEC0-0xFEDF: the converter's four registers, repeating
};

struct IoEntry {
  IoKind kind;
  uint8_t folded;  // low byte of the primary address
};

constexpr std::array<IoEntry, 256> BuildIoTable() {
  std::array<IoEntry, 256> t{};
  for (int i = 0; i < 256; ++i) {
    IoEntry e{IoKind::kEmpty, static_cast<uint8_t>(i)};
    if (i < 0x08) {
      e = (i & 1) ? IoEntry{IoKind::kCrtcData, 0x01} : IoEntry{IoKind::kCrtcAddress, 0x00};
    } else if (i < 0x10) {
      e = IoEntry{IoKind::kAcia, static_cast<uint8_t>(0x08 | (i & 1))};
    } else if (i < 0x20) {
      e = IoEntry{IoKind::kSerialUla, 0x10};
    } else if (i < 0x30) {
      e = (i & 1) ? IoEntry{IoKind::kUlaPalette, 0x21} : IoEntry{IoKind::kUlaControl, 0x20};
    } else if (i < 0x40) {
      e = IoEntry{IoKind::kPagedRom, 0x30};
    } else if (i < 0x60) {
      e = IoEntry{IoKind::kSystemVia, static_cast<uint8_t>(0x40 | (i & 0x0F))};
    } else if (i < 0x80) {
      e = IoEntry{IoKind::kUserVia, static_cast<uint8_t>(0x60 | (i & 0x0F))};
    } else if (i < 0xA0) {
      const int reg = i & 0x07;
      if (reg >= 4) {
        e = IoEntry{IoKind::kFdc, 0x84};  // A2 is the data register's select
      } else if (reg == 2) {
        e = IoEntry{IoKind::kFdcReset, 0x82};
      } else if (reg == 3) {
        e = IoEntry{IoKind::kZeroReadOnly, 0x83};
      } else {
        e = IoEntry{IoKind::kFdc, static_cast<uint8_t>(0x80 | reg)};
      }
    } else if (i >= 0xC0 && i < 0xE0) {
      e = IoEntry{IoKind::kAdc, static_cast<uint8_t>(0xC0 | (i & 0x03))};
    }
    t[i] = e;
  }
  return t;
}

constexpr std::array<IoEntry, 256> kIoTable = BuildIoTable();

// R0 (the line's length), R3 (the sync widths), R4, R5 (the vertical total
// and adjust), R7 (the sync position), R8 (interlace) and R9 (the lines a row).
constexpr uint32_t kCrtcLineTimingRegisters =
    (1u << kCrtcHorizontalTotal) | (1u << kCrtcSyncWidths) | (1u << kCrtcVerticalTotal) |
    (1u << kCrtcVerticalTotalAdjust) | (1u << kCrtcVerticalSyncPosition) |
    (1u << kCrtcInterlaceAndSkew) | (1u << kCrtcScanLinesPerRow);

// The CRTC registers a read returns (the Hitachi 6845's): R12-R17; the
// write-only R0-R11 and the registers that do not exist read 0.
uint8_t CrtcReadBack(const Crtc6845& crtc, uint8_t address) {
  const int reg = address & 0x1F;
  return (reg >= 12 && reg <= 17) ? CrtcRead(crtc, static_cast<uint8_t>(reg)) : 0x00;
}

bool TraceMappedIo(const Machine& m) {
  return m.trace.tracing && m.trace.options.mapped_io;
}

bool TraceCrtc(const Machine& m) {
  return m.trace.options.crtc && m.trace.tracing;
}

void RefreshViaIrqBits(Machine& m) {
  ViaRefreshIrqBit(m, m.system_via);
  ViaRefreshIrqBit(m, m.user_via);
  AttendIrqLine(m);
}

// ---- The 8271's lines: the drives, the clock and the NMI ----

FdcLines FdcLinesOf(Machine& m) {
  return FdcLines{m.drives, m.run_loop.cycles_total, m.options.instant_disc};
}

// What the access or tick did to the lines: the NMI request, the byte clock
// to attend to, the command for the disc trace.
void ServeFdcLines(Machine& m, const FdcLines& l) {
  if (l.nmi != kFdcLineKept) m.interrupts.nmi_requested = l.nmi != 0;
  if (l.nmi_countdown != kFdcLineKept) m.interrupts.nmi_countdown = l.nmi_countdown;
  if (l.started) WakeDeviceWork(m);
  if (l.executed && m.trace.options.disk && Tracing(m)) {
    const Fdc8271& fdc = m.fdc;
    TraceLinef(
        m,
        "8271 Disk Command: Disk Select: %1d Command: 0x%2x Num Params: %1d P1: 0x%2x P2: 0x%2x "
        "P3: 0x%2x P4: 0x%2x P5: 0x%2x 6502 SP: 0x%2x",
        fdc.select, fdc.command, fdc.param_count, fdc.params[0], fdc.params[1], fdc.params[2],
        fdc.params[3], fdc.params[4], m.cpu.s);
  }
}

}  // namespace

void Fdc8271Write(Machine& m, uint16_t address, uint8_t value) {
  FdcLines l = FdcLinesOf(m);
  Fdc8271WriteRegister(m.fdc, l, address & 0x07, value);
  ServeFdcLines(m, l);
}

uint8_t Fdc8271Read(Machine& m, uint16_t address) {
  FdcLines l = FdcLinesOf(m);
  const uint8_t value = Fdc8271ReadRegister(m.fdc, l, address & 0x07);
  ServeFdcLines(m, l);
  return value;
}

void Fdc8271ByteClock(Machine& m) {
  FdcLines l = FdcLinesOf(m);
  Fdc8271Clock(m.fdc, l);
  ServeFdcLines(m, l);
}

void Fdc8271Step(Machine& m) {
  if (m.fdc.bytes_left > 0 && m.run_loop.cycles_total >= m.fdc.due_cycle) Fdc8271ByteClock(m);
}

void ResetFdc(Machine& m) {
  FdcLines l = FdcLinesOf(m);
  Fdc8271Reset(m.fdc, l);
  ServeFdcLines(m, l);
}

void Fdc8271DiscChanged(Machine& m, int drive) {
  FdcLines l = FdcLinesOf(m);
  Fdc8271DiscChanged(m.fdc, l, drive);
  ServeFdcLines(m, l);
}

uint8_t IoRead(Machine& m, uint16_t address) {
  uint8_t* const io_image = IoImage(m);
  const IoEntry e = kIoTable[address & 0xFF];
  const uint16_t folded = 0xFE00 | e.folded;
  uint8_t value;
  switch (e.kind) {
    case IoKind::kCrtcAddress: value = 0x00; break;
    case IoKind::kCrtcData: value = CrtcReadBack(m.crtc, io_image[0x00]); break;
    case IoKind::kAcia: value = AciaRead(m, folded); break;
    case IoKind::kSystemVia: value = ViaRead(m, m.system_via, e.folded & 15); break;
    case IoKind::kUserVia: value = ViaRead(m, m.user_via, e.folded & 15); break;
    case IoKind::kFdc: value = Fdc8271Read(m, folded); break;
    case IoKind::kFdcReset:
    case IoKind::kZeroReadOnly: value = 0x00; break;
    case IoKind::kAdc: value = AdcRead(m, e.folded & 3); break;
    default: value = kEmptyBus; break;  // write-only or nothing fitted
  }
  RefreshViaIrqBits(m);
  if (TraceMappedIo(m))
    TraceLinef(m, "Reading Mapped I/O address: 0x%4x byte: 0x%2x", unsigned(folded),
               unsigned(value));
  return value;
}

uint8_t IoPeek(const Machine& m, uint16_t address) {
  const uint8_t* const io_image = m.memory_map.ram + 0xFE00;
  const IoEntry e = kIoTable[address & 0xFF];
  switch (e.kind) {
    case IoKind::kCrtcAddress: return 0x00;
    case IoKind::kCrtcData: return CrtcReadBack(m.crtc, io_image[0x00]);
    case IoKind::kAcia: return AciaPeek(m.acia, e.folded & 1);
    case IoKind::kSystemVia: return ViaPeek(m, m.system_via, e.folded & 15);
    case IoKind::kUserVia: return ViaPeek(m, m.user_via, e.folded & 15);
    case IoKind::kFdc: return Fdc8271PeekRegister(m.fdc, e.folded & 7);
    case IoKind::kFdcReset:
    case IoKind::kZeroReadOnly: return 0x00;
    case IoKind::kAdc: return Upd7002Peek(m.adc, e.folded & 3);
    default: return kEmptyBus;
  }
}

uint16_t IoRegisterAddress(uint16_t address) {
  return static_cast<uint16_t>(0xFE00 | kIoTable[address & 0xFF].folded);
}

void IoWrite(Machine& m, uint16_t address, uint8_t value) {
  uint8_t* const io_image = IoImage(m);
  if (TraceMappedIo(m))
    TraceLinef(m, "Writing Mapped I/O address: 0x%4x byte: 0x%2x", unsigned(address),
               unsigned(value));
  const IoEntry e = kIoTable[address & 0xFF];
  const uint16_t folded = 0xFE00 | e.folded;
  switch (e.kind) {
    case IoKind::kCrtcAddress: io_image[0x00] = value; break;  // the register number
    case IoKind::kCrtcData: {
      const int reg = io_image[0x00] & 0x1F;
      const uint8_t stored = CrtcWrite(m.crtc, reg, value);
      if (TraceCrtc(m)) TraceLinef(m, "CRTC poked: Reg: %2x Value: %2x", reg, stored);
      // The line work is found again after a write to a register that decides
      // the lines' length, the vertical counts or the sync; the others (the
      // picture's width and place, the rows shown, the start address latched
      // for the next frame, the cursor) change only what a drawn line shows.
      if ((kCrtcLineTimingRegisters >> reg) & 1) InvalidateLineWork(m);
      break;
    }
    case IoKind::kAcia: AciaWrite(m, folded, value); break;
    case IoKind::kSerialUla: SerialUlaWrite(m, value); break;
    case IoKind::kUlaControl:
      io_image[0x20] = value;
      UlaWriteControl(m.video_ula, m.run_loop.scanline, value);
      InvalidateLineWork(m);  // the teletext bit changes the line height and drawing
      if (TraceCrtc(m)) TraceLinef(m, "ULA FE20 poked: Value: %2x", value);
      break;
    case IoKind::kUlaPalette:
      io_image[0x21] = value;
      UlaWritePalette(m.video_ula, m.run_loop.scanline, value);
      if (TraceCrtc(m)) TraceLinef(m, "ULA FE21 poked: Value: %2x", value);
      break;
    case IoKind::kPagedRom: SelectPagedSlot(m.memory_map, value & 0x0F); break;
    case IoKind::kSystemVia: ViaWrite(m, m.system_via, e.folded & 15, value); break;
    case IoKind::kUserVia: ViaWrite(m, m.user_via, e.folded & 15, value); break;
    case IoKind::kFdc:
    case IoKind::kFdcReset: Fdc8271Write(m, folded, value); break;
    case IoKind::kAdc:
      if ((e.folded & 3) == 0) AdcStart(m, value);
      break;
    default: break;  // kEmpty, kZeroReadOnly
  }
  RefreshViaIrqBits(m);
}
