// The I/O page 0xFE00-0xFEFF. One table, built at compile time, gives for
// each low byte the primary address (the VIA mirrors 0xFE50-0xFE5F and
// 0xFE70-0xFE7F folded down by 0x10) and the kind of handler; a switch over
// the dense kinds dispatches each access with one jump. Addresses without a
// device read back the last byte written to the page image.
#include "io/io_page.h"

#include <array>

#include "core/machine.h"

namespace {

enum class IoKind : uint8_t {
  kImage,           // plain byte of the image
  kCrtcAddress,     // 0xFE00: reads the status, writes the register number to the image
  kCrtcData,        // 0xFE01
  kAcia,            // 0xFE08 status/control, 0xFE09 data
  kSerialUla,       // 0xFE10
  kUlaControl,      // 0xFE20
  kUlaPalette,      // 0xFE21
  kPagedRom,        // 0xFE30
  kRomLatch,        // 0xFE32
  kImageReadOnly,   // 0xFE31, 0xFE33-0xFE3F: writes ignored
  kSystemVia,       // 0xFE40-0xFE4F
  kUserVia,         // 0xFE60-0xFE6F
  kFdc,             // 0xFE80, 0xFE81, 0xFE84
  kFdcReset,        // 0xFE82: reads 0x00, writes the 8271's reset line
  kZeroReadOnly,    // 0xFE83: read 0x00, writes ignored
  kHighReadOnly,    // 0xFEA0-0xFEA3: read 0x80, writes ignored
  kAdc,             // 0xFEC0-0xFEDF: the converter's four registers, repeating
  kZeroWriteImage,  // 0xFEE0-0xFEE7: read 0x00, writes kept in the image
};

struct IoEntry {
  IoKind kind;
  uint8_t folded;  // low byte of the primary address
};

constexpr std::array<IoEntry, 256> BuildIoTable() {
  std::array<IoEntry, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int folded = i;
    if (folded >= 0x50 && folded <= 0x5F) folded -= 0x10;
    if (folded >= 0x70 && folded <= 0x7F) folded -= 0x10;
    IoKind kind = IoKind::kImage;
    if (folded == 0x00)
      kind = IoKind::kCrtcAddress;
    else if (folded == 0x01)
      kind = IoKind::kCrtcData;
    else if (folded == 0x08 || folded == 0x09)
      kind = IoKind::kAcia;
    else if (folded == 0x10)
      kind = IoKind::kSerialUla;
    else if (folded == 0x20)
      kind = IoKind::kUlaControl;
    else if (folded == 0x21)
      kind = IoKind::kUlaPalette;
    else if (folded == 0x30)
      kind = IoKind::kPagedRom;
    else if (folded == 0x32)
      kind = IoKind::kRomLatch;
    else if (folded >= 0x31 && folded <= 0x3F)
      kind = IoKind::kImageReadOnly;
    else if (folded >= 0x40 && folded <= 0x4F)
      kind = IoKind::kSystemVia;
    else if (folded >= 0x60 && folded <= 0x6F)
      kind = IoKind::kUserVia;
    else if (folded == 0x80 || folded == 0x81 || folded == 0x84)
      kind = IoKind::kFdc;
    else if (folded == 0x82)
      kind = IoKind::kFdcReset;
    else if (folded == 0x83)
      kind = IoKind::kZeroReadOnly;
    else if (folded >= 0xA0 && folded <= 0xA3)
      kind = IoKind::kHighReadOnly;
    else if (folded >= 0xC0 && folded <= 0xDF)
      kind = IoKind::kAdc;
    else if (folded >= 0xE0 && folded <= 0xE7)
      kind = IoKind::kZeroWriteImage;
    t[i] = IoEntry{kind, static_cast<uint8_t>(folded)};
  }
  return t;
}

constexpr std::array<IoEntry, 256> kIoTable = BuildIoTable();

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

}  // namespace

uint8_t IoRead(Machine& m, uint16_t address) {
  uint8_t* const io_image = IoImage(m);
  const IoEntry e = kIoTable[address & 0xFF];
  const uint16_t folded = 0xFE00 | e.folded;
  uint8_t value;
  switch (e.kind) {
    case IoKind::kCrtcAddress: value = m.run_loop.vsync_done ? 0x20 : 0x00; break;
    case IoKind::kCrtcData: value = CrtcRead(m.crtc, io_image[0x00]); break;
    case IoKind::kAcia: value = AciaRead(m, folded); break;
    case IoKind::kPagedRom: value = m.memory_map.paged_slot; break;
    case IoKind::kRomLatch: value = m.memory_map.rom_latch; break;
    case IoKind::kSystemVia: value = ViaRead(m, m.system_via, e.folded & 15); break;
    case IoKind::kUserVia: value = ViaRead(m, m.user_via, e.folded & 15); break;
    case IoKind::kFdc: value = Fdc8271Read(m, folded); break;
    case IoKind::kFdcReset:
    case IoKind::kZeroReadOnly:
    case IoKind::kZeroWriteImage: value = 0x00; break;
    case IoKind::kHighReadOnly: value = 0x80; break;
    case IoKind::kAdc: value = AdcRead(m, e.folded & 3); break;
    default: value = io_image[e.folded]; break;  // image, serial ULA, video ULA, 0xFE31...
  }
  RefreshViaIrqBits(m);
  if (TraceMappedIo(m))
    TraceLinef(m, "Reading Mapped I/O address: 0x%4x byte: 0x%2x", unsigned(folded),
               unsigned(value));
  return value;
}

void IoWrite(Machine& m, uint16_t address, uint8_t value) {
  uint8_t* const io_image = IoImage(m);
  if (TraceMappedIo(m))
    TraceLinef(m, "Writing Mapped I/O address: 0x%4x byte: 0x%2x", unsigned(address),
               unsigned(value));
  const IoEntry e = kIoTable[address & 0xFF];
  const uint16_t folded = 0xFE00 | e.folded;
  switch (e.kind) {
    case IoKind::kCrtcData: {
      const int reg = io_image[0x00] & 0x1F;
      const uint8_t stored = CrtcWrite(m.crtc, reg, value);
      if (TraceCrtc(m)) TraceLinef(m, "CRTC poked: Reg: %2x Value: %2x", reg, stored);
      InvalidateLineWork(m);  // R7, R8 and R9 decide the lines and the sync
      break;
    }
    case IoKind::kAcia:
      if (e.folded == 0x09) io_image[0x09] = value;  // the data register is kept in the image
      AciaWrite(m, folded, value);
      break;
    case IoKind::kSerialUla:
      io_image[e.folded] = value;
      SerialUlaWrite(m, value);
      break;
    case IoKind::kUlaControl:
      io_image[e.folded] = value;
      UlaWriteControl(m.video_ula, m.run_loop.scanline, value);
      InvalidateLineWork(m);  // the teletext bit changes the line height and drawing
      if (TraceCrtc(m)) TraceLinef(m, "ULA FE20 poked: Value: %2x", value);
      break;
    case IoKind::kUlaPalette:
      io_image[e.folded] = value;
      UlaWritePalette(m.video_ula, m.run_loop.scanline, value);
      if (TraceCrtc(m)) TraceLinef(m, "ULA FE21 poked: Value: %2x", value);
      break;
    case IoKind::kPagedRom: SelectPagedSlot(m.memory_map, value & 0x0F); break;
    case IoKind::kRomLatch: LatchSlot(m.memory_map, value & 0x0F); break;
    case IoKind::kSystemVia: ViaWrite(m, m.system_via, e.folded & 15, value); break;
    case IoKind::kUserVia: ViaWrite(m, m.user_via, e.folded & 15, value); break;
    case IoKind::kFdc:
    case IoKind::kFdcReset: Fdc8271Write(m, folded, value); break;
    case IoKind::kImageReadOnly:
    case IoKind::kZeroReadOnly:
    case IoKind::kHighReadOnly: break;
    case IoKind::kAdc:
      if ((e.folded & 3) == 0) AdcStart(m, value);
      break;
    default: io_image[e.folded] = value; break;  // image, CRTC address, 0xFEE0-0xFEE7
  }
  RefreshViaIrqBits(m);
}
