// ROM images recognised from their contents. A sideways ROM's header is what
// the operating system itself checks at power-up; an operating-system image
// has no header of its own, so it is known by its size and by a reset vector
// that points at an instruction inside the image (not the I/O page, not BRK,
// not an undocumented opcode), which a data file or a blank EPROM almost never
// has.
#include "formats/rom_header.h"

#include <algorithm>
#include <cstring>

#include "core/disassembler.h"

namespace {

bool Printable(uint8_t c) {
  return c >= 0x20 && c < 0x7F;
}

// The text from 'from' up to the zero byte at or before 'end'; false unless it
// is printable and ends there.
bool ReadText(const uint8_t* bytes, size_t from, size_t end, std::string* text, size_t* zero) {
  text->clear();
  for (size_t i = from; i <= end; ++i) {
    if (bytes[i] == 0) {
      *zero = i;
      return true;
    }
    if (!Printable(bytes[i])) return false;
    *text += static_cast<char>(bytes[i]);
  }
  return false;
}

bool SidewaysHeader(const uint8_t* bytes, size_t size, RomImageInfo* info) {
  if (size < 16 || size > kRomImageSize) return false;
  const uint8_t type = bytes[6];
  const size_t copyright = bytes[7];
  if ((type & 0xC0) == 0) return false;  // no entry the operating system could use
  if (copyright < 10 || copyright + 3 >= size) return false;
  if (std::memcmp(bytes + copyright, "\0(C)", 4) != 0) return false;
  std::string title, version_text;
  size_t zero = 0;
  if (!ReadText(bytes, 9, copyright, &title, &zero) || title.empty()) return false;
  if (zero < copyright) {
    size_t second = 0;
    if (!ReadText(bytes, zero + 1, copyright, &version_text, &second) || second != copyright)
      return false;
  }
  info->type = type;
  info->version = bytes[8];
  info->title = title;
  info->version_text = version_text;
  info->kind = (type & 0x40) ? RomImageKind::kLanguage : RomImageKind::kService;
  return true;
}

bool InsideImage(uint16_t address) {
  // C000-FBFF and FF00-FFF9: FC00-FEFF is the I/O page, FFFA- the vectors.
  return (address >= 0xC000 && address < 0xFC00) || (address >= 0xFF00 && address < 0xFFFA);
}

bool OperatingSystemImage(const uint8_t* bytes, size_t size) {
  if (size != kRomImageSize) return false;
  // A blank or filled EPROM is no image at all.
  if (std::all_of(bytes, bytes + size, [&](uint8_t b) { return b == bytes[0]; })) return false;
  const uint16_t reset = static_cast<uint16_t>(bytes[0x3FFC] | bytes[0x3FFD] << 8);
  if (!InsideImage(reset)) return false;
  const size_t at = reset - 0xC000u;
  const uint8_t opcode = bytes[at];
  if (opcode == 0x00) return false;  // BRK
  char text[kDisassemblyTextSize];
  DisassembleInstruction(opcode, at + 1 < size ? bytes[at + 1] : 0,
                         at + 2 < size ? bytes[at + 2] : 0, reset, text);
  return !IsUndocumented(text);
}

}  // namespace

bool IsMonitorImage(const uint8_t* bytes, size_t size) {
  static constexpr char kBanner[] = "CORVALE MONITOR";
  return size == kRomImageSize &&
         std::search(bytes, bytes + size, kBanner, kBanner + sizeof kBanner - 1) != bytes + size;
}

RomImageInfo ExamineRomImage(const uint8_t* bytes, size_t size) {
  RomImageInfo info;
  if (SidewaysHeader(bytes, size, &info)) return info;
  if (OperatingSystemImage(bytes, size)) {
    info.kind = RomImageKind::kOperatingSystem;
    info.monitor = IsMonitorImage(bytes, size);
  }
  return info;
}

std::string RomImageDescription(const RomImageInfo& info) {
  switch (info.kind) {
    case RomImageKind::kNone: return "not a ROM image";
    case RomImageKind::kOperatingSystem:
      return info.monitor ? "Corvale monitor (built in)" : "Operating system";
    default: break;
  }
  if (!info.version_text.empty()) return info.title + " " + info.version_text;
  return info.title + " (version " + std::to_string(info.version) + ")";
}
