// Save states: the file around the machine's records. Each record is saved
// and loaded beside its device (core/state_io.h); here are the magic, the
// sections in their order with their tags and versions, the media paths and
// the closing CRC, and the compression of everything after the format. Not
// saved: the trace batch, the event queue and the host input the session
// feeds in again (transient), the frame buffer and the renderers' records of
// what they drew (drawn again at the next frame), the debugger's tables.
#include "media/save_state.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/machine.h"
#include "core/state_io.h"
#include "files/folders.h"
#include "files/safe_file.h"
#include "media/disks.h"
#include "media/tape_image.h"
#include "output/sound_output.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

constexpr char kMagic[16] = "CORVALE STATE\x1A\n";
// The media paths' section: 2, the tape image after the tape folder; 3, each
// disk's file layout after them, and relative paths taken from the program
// folder instead of the directory the program started in.
constexpr uint32_t kPathVersion = 3;
constexpr size_t kMaxStateBytes = 64u << 20;
constexpr size_t kHeaderSize = sizeof kMagic + 4;  // the magic and the format
// The format word's top bit: the rest of the file is compressed.
constexpr uint32_t kCompressedFormat = 0x80000000u;
// The oldest format this one reads: 3, whose records the Loads convert.
constexpr uint32_t kOldestStateFormat = 3;

// The CRC-32 of zlib, eight bytes a round (a state is megabytes long).
struct CrcTables {
  uint32_t t[8][256];
  constexpr CrcTables() : t{} {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      t[0][i] = c;
    }
    for (int j = 1; j < 8; ++j)
      for (uint32_t i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
  }
};
constexpr CrcTables kCrc;

uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t lo = crc ^ (uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 |
                               uint32_t(data[i + 2]) << 16 | uint32_t(data[i + 3]) << 24);
    crc = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
          kCrc.t[4][lo >> 24] ^ kCrc.t[3][data[i + 4]] ^ kCrc.t[2][data[i + 5]] ^
          kCrc.t[1][data[i + 6]] ^ kCrc.t[0][data[i + 7]];
  }
  for (; i < n; ++i) crc = (crc >> 8) ^ kCrc.t[0][(crc ^ data[i]) & 0xFF];
  return ~crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A section's header: its tag, version and length, the length put in once
// the body is written.
size_t BeginSection(std::vector<uint8_t>& out, const char tag[5], uint32_t version) {
  out.insert(out.end(), tag, tag + 4);
  Put32(out, version);
  Put32(out, 0);
  return out.size();
}
void EndSection(std::vector<uint8_t>& out, size_t body) {
  const uint32_t length = static_cast<uint32_t>(out.size() - body);
  for (int i = 0; i < 4; ++i) out[body - 4 + i] = static_cast<uint8_t>(length >> (8 * i));
}

// The records of the machine a state holds, in the file's order: each
// section's tag, the newest version of its record, and the record's Save
// and Load.
// (A section no longer saved, read from older files, has no save.)
struct Section {
  char tag[5];
  uint32_t version;
  void (*save)(const Machine& m, StateWriter& w);
  bool (*load)(Machine& m, StateReader& r);
};

#define SECTION(tag, version, save, load)                         \
  Section {                                                       \
    tag, version, [](const Machine& m, StateWriter& w) { save; }, \
        [](Machine& m, StateReader& r) -> bool { return load; }   \
  }
#define READ_ONLY_SECTION(tag, version, load)                                      \
  Section {                                                                        \
    tag, version, nullptr, [](Machine& m, StateReader& r) -> bool { return load; } \
  }
constexpr uint32_t kV1 = kStateRecordVersion;
const Section kSections[] = {
    SECTION("CPU ", kV1, SaveCpu(m.cpu, w), LoadCpu(m.cpu, r)),
    SECTION("MEM ", kMemoryMapStateVersion, SaveMemoryMap(m.memory_map, w),
            LoadMemoryMap(m.memory_map, r)),
    SECTION("INT ", kInterruptsStateVersion, SaveInterrupts(m.interrupts, w),
            LoadInterrupts(m.interrupts, r)),
    SECTION("RUN ", kV1, SaveRunLoop(m.run_loop, w), LoadRunLoop(m.run_loop, r)),
    SECTION("SVIA", kV1, SaveVia(m.system_via, w), LoadVia(m.system_via, r, kSystemViaBase)),
    SECTION("UVIA", kV1, SaveVia(m.user_via, w), LoadVia(m.user_via, r, kUserViaBase)),
    SECTION("VCLK", kV1, SaveViaClock(m.via_clock, w), LoadViaClock(m.via_clock, r)),
    SECTION("PERI", kV1, SavePeripherals(m.peripherals, m.adc, w),
            LoadPeripherals(m.peripherals, m.adc, r)),
    SECTION("CRTC", kV1, SaveCrtc(m.crtc, w), LoadCrtc(m.crtc, r)),
    SECTION("VULA", kV1, SaveVideoUla(m.video_ula, w), LoadVideoUla(m.video_ula, r)),
    READ_ONLY_SECTION("FBUF", kV1, LoadFrameBuffer(m.frame_buffer, r)),
    SECTION("REND", kRendererStateVersion, SaveRenderer(m.renderer, w),
            LoadRenderer(m.renderer, r)),
    SECTION("TTXT", kTeletextStateVersion, SaveTeletext(m.teletext, w),
            LoadTeletext(m.teletext, r)),
    SECTION("SNDW", kV1, SaveSoundWrites(m.sound_writes, w), LoadSoundWrites(m.sound_writes, r)),
    SECTION("SN76", kV1, SaveSn76489(m.sound, w), LoadSn76489(m.sound, r)),
    SECTION("FDC ", kV1, SaveFdc(m.fdc, w), LoadFdc(m.fdc, r)),
    SECTION("DRVS", kDiskDrivesStateVersion, SaveDiskDrives(m.drives, w),
            LoadDiskDrives(m.drives, r)),
    SECTION("TAPE", kTapeDeckStateVersion, SaveTapeDeck(m.tape_deck, w),
            LoadTapeDeck(m.tape_deck, m.acia, r)),
    SECTION("KMAT", kV1, SaveKeyMatrix(m.key_matrix, w), LoadKeyMatrix(m.key_matrix, r)),
    SECTION("KEYB", kV1, SaveKeyboard(m.keyboard, w), LoadKeyboard(m.keyboard, r)),
    SECTION("JOYS", kV1, SaveJoysticks(m.joystick_state, w), LoadJoysticks(m.joystick_state, r)),
    SECTION("ACIA", kV1, SaveAcia(m.acia, w), LoadAcia(m.acia, r)),
    SECTION("SULA", kV1, SaveSerialUla(m.serial_ula, w), LoadSerialUla(m.serial_ula, r)),
};
#undef SECTION
#undef READ_ONLY_SECTION
constexpr size_t kSectionCount = sizeof kSections / sizeof kSections[0];

// A state from before the ACIA and the serial ULA had records of their own
// (its tape record older than version 3), loaded over today's records. Its
// tape record began with the ACIA's status and control bytes, which its Load
// gave the ACIA's record; the ACIA's data register and the serial ULA's
// control register were kept in the I/O page image, and the system VIA's
// CA1 held the vertical sync inverted.
void ConvertStateBeforeAciaRecord(Machine& m) {
  const uint8_t status = m.acia.status, control = m.acia.control;
  m.serial_ula.control = IoImage(m)[0x10];
  m.acia = Acia6850{};
  m.acia.status = status;
  m.acia.control = control;
  m.acia.receive_data = m.acia.transmit_data = IoImage(m)[0x09];
  // Each carrier detect it had was an interrupt to serve; the motor off is
  // no carrier on DCD.
  m.acia.carrier_irq = (status & kAciaCarrierLost) != 0;
  m.acia.carrier_lost = !SerialUlaMotorOn(m.serial_ula);
  AciaRefresh(m.acia);
  const uint8_t ca1 = 1u << kViaLineCA1;
  m.system_via.line_in = static_cast<uint8_t>(m.crtc.vsync_lines > 0 ? m.system_via.line_in | ca1
                                                                     : m.system_via.line_in & ~ca1);
}

void PutString(std::vector<uint8_t>& out, const std::string& text) {
  Put32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

bool GetString(const uint8_t*& p, const uint8_t* end, std::string* text) {
  if (end - p < 4) return false;
  const uint32_t n = Get32(p);
  p += 4;
  if (n > static_cast<uint32_t>(end - p) || n > 65536) return false;
  text->assign(reinterpret_cast<const char*>(p), n);
  p += n;
  return true;
}

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

}  // namespace

std::vector<uint8_t> SaveMachine(const Machine& m, const StateMedia& media) {
  // The file as it is read: the magic, the format, the sections, the paths
  // and the CRC of all before it.
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  out.reserve(1u << 20);
  Put32(out, kStateFormatVersion);
  StateWriter w{&out};
  for (const Section& section : kSections) {
    if (!section.save) continue;
    const size_t body = BeginSection(out, section.tag, section.version);
    section.save(m, w);
    EndSection(out, body);
  }
  const size_t body = BeginSection(out, "PATH", kPathVersion);
  for (int d = 0; d < 2; ++d) {
    PutString(out, media.disk_paths[d]);
    PutString(out, media.disk_names[d]);
  }
  PutString(out, media.tape_folder);
  PutString(out, media.tape_image);
  for (uint32_t tracks : media.side_sequential_tracks) Put32(out, tracks);
  EndSection(out, body);
  const uint32_t crc = Crc32(out.data(), out.size());
  BeginSection(out, "END ", kStateRecordVersion);
  Put32(out, crc);
  EndSection(out, out.size() - 4);
  return out;
}

std::vector<uint8_t> CompressState(const std::vector<uint8_t>& plain) {
  if (plain.size() < kHeaderSize) return {};
  const size_t rest = plain.size() - kHeaderSize;
  uLongf packed_size = compressBound(static_cast<uLong>(rest));
  std::vector<uint8_t> file(kHeaderSize + 4 + packed_size);
  std::memcpy(file.data(), plain.data(), kHeaderSize);
  const uint32_t format = Get32(plain.data() + sizeof kMagic) | kCompressedFormat;
  for (int i = 0; i < 4; ++i) {
    file[sizeof kMagic + i] = static_cast<uint8_t>(format >> (8 * i));
    file[kHeaderSize + i] = static_cast<uint8_t>(rest >> (8 * i));
  }
  if (compress2(file.data() + kHeaderSize + 4, &packed_size, plain.data() + kHeaderSize,
                static_cast<uLong>(rest), Z_BEST_SPEED) != Z_OK)
    return {};
  file.resize(kHeaderSize + 4 + packed_size);
  return file;
}

bool LoadMachine(const std::vector<uint8_t>& file, Machine* out, StateMedia* media,
                 std::string* error) {
  if (file.size() < kHeaderSize || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0)
    return Fail(error, "it is not a Corvale state file.");
  const uint32_t word = Get32(file.data() + sizeof kMagic);
  const bool compressed = (word & kCompressedFormat) != 0;
  const uint32_t format = word & ~kCompressedFormat;
  if (format > kStateFormatVersion)
    return Fail(error, "it was saved by a newer version of Corvale (format " +
                           std::to_string(format) + ").");
  if (format == 0) return Fail(error, "it is damaged (format 0).");
  if (format < kOldestStateFormat)
    return Fail(error, "it was saved by an older version of Corvale (format " +
                           std::to_string(format) + "), whose records this one cannot read.");
  // A compressed file from format 4 on; the plain form as it is.
  std::vector<uint8_t> inflated;
  if (compressed) {
    if (format < 4) return Fail(error, "it is damaged (format " + std::to_string(word) + ").");
    if (file.size() < kHeaderSize + 4) return Fail(error, "it is cut short.");
    const uint32_t plain = Get32(file.data() + kHeaderSize);
    if (plain > kMaxStateBytes) return Fail(error, "it is damaged (its length).");
    inflated.resize(kHeaderSize + plain);
    std::memcpy(inflated.data(), file.data(), kHeaderSize);
    for (int i = 0; i < 4; ++i)
      inflated[sizeof kMagic + i] = static_cast<uint8_t>(format >> (8 * i));
    uLongf got = plain;
    if (uncompress(inflated.data() + kHeaderSize, &got, file.data() + kHeaderSize + 4,
                   static_cast<uLong>(file.size() - kHeaderSize - 4)) != Z_OK ||
        got != plain)
      return Fail(error, "it is damaged (its compression).");
  }
  const std::vector<uint8_t>& bytes = compressed ? inflated : file;
  const size_t n = bytes.size();
  auto loaded = std::make_unique<Machine>();
  std::memset(static_cast<void*>(loaded.get()), 0, sizeof *loaded);
  bool seen[kSectionCount] = {};
  bool paths_seen = false, end_seen = false;
  // A record holding a value no machine has is reported once the file is
  // known to be whole (damage is the likelier reason).
  bool implausible = false;
  uint32_t tape_version = 0;
  StateMedia paths;
  size_t at = sizeof kMagic + 4;
  while (at < n) {
    if (n - at < 12) return Fail(error, "it is cut short.");
    const uint8_t* h = bytes.data() + at;
    const std::string tag(reinterpret_cast<const char*>(h), 4);
    const uint32_t version = Get32(h + 4), length = Get32(h + 8);
    if (length > n - at - 12) return Fail(error, "it is cut short (section " + tag + ").");
    const uint8_t* body = h + 12;
    size_t i = 0;
    while (i < kSectionCount && tag != kSections[i].tag) ++i;
    const uint32_t newest = tag == "PATH"       ? kPathVersion
                            : i < kSectionCount ? kSections[i].version
                                                : kStateRecordVersion;
    if (version > newest)
      return Fail(error, "it was saved by a newer version of Corvale (section " + tag + ").");
    if (version == 0) return Fail(error, "it is damaged (section " + tag + ").");
    if (tag == "END ") {
      if (length != 4) return Fail(error, "it is damaged (section END).");
      if (Get32(body) != Crc32(bytes.data(), at)) return Fail(error, "it is damaged (CRC).");
      end_seen = true;
      at += 12 + length;
      if (at != n) return Fail(error, "it has bytes after its end.");
      break;
    }
    if (tag == "PATH") {
      const uint8_t* p = body;
      const uint8_t* e = body + length;
      for (int d = 0; d < 2; ++d) {
        if (!GetString(p, e, &paths.disk_paths[d]) || !GetString(p, e, &paths.disk_names[d]))
          return Fail(error, "it is damaged (section PATH).");
      }
      if (!GetString(p, e, &paths.tape_folder) ||
          (version >= 2 && !GetString(p, e, &paths.tape_image)))
        return Fail(error, "it is damaged (section PATH).");
      if (version >= 3) {
        for (uint32_t& tracks : paths.side_sequential_tracks) {
          if (e - p < 4) return Fail(error, "it is damaged (section PATH).");
          tracks = Get32(p);
          p += 4;
          if (tracks != 0 && tracks != 40 && tracks != 80)
            return Fail(error, "it is damaged (section PATH).");
        }
      }
      if (p != e) return Fail(error, "it is damaged (section PATH).");
      paths.relative_to_program_folder = version >= 3;
      paths_seen = true;
    } else {
      if (i == kSectionCount) return Fail(error, "it is damaged (unknown section " + tag + ").");
      if (seen[i]) return Fail(error, "it is damaged (section " + tag + ").");
      StateReader reader{body, length, version};
      const bool plausible = kSections[i].load(*loaded, reader);
      if (!StateSectionWhole(reader)) return Fail(error, "it is damaged (section " + tag + ").");
      if (!plausible) implausible = true;
      if (tag == "TAPE") tape_version = version;
      seen[i] = true;
    }
    at += 12 + length;
  }
  if (!end_seen) return Fail(error, "it is cut short.");
  // A state from before the ACIA and the serial ULA had records of their own.
  if (tape_version != 0 && tape_version < 3) {
    for (const char* tag : {"ACIA", "SULA"}) {
      size_t i = 0;
      while (std::string(kSections[i].tag) != tag) ++i;
      if (seen[i]) return Fail(error, "it is damaged (section " + std::string(tag) + ").");
      seen[i] = true;
    }
    ConvertStateBeforeAciaRecord(*loaded);
  }
  for (size_t i = 0; i < kSectionCount; ++i)
    if (!seen[i] && kSections[i].save) return Fail(error, "it is damaged (a section is missing).");
  if (!paths_seen) return Fail(error, "it is damaged (section PATH is missing).");
  if (implausible) return Fail(error, "it holds values no machine can have.");
  // The transient parts stay those of the machine it goes into, the
  // debugger's breakpoints and watchpoints among them (the session's list
  // of them goes on, so the machine's must too).
  loaded->input = out->input;
  loaded->options = out->options;
  loaded->trace = out->trace;
  loaded->debug = out->debug;
  loaded->events = EventQueue{};
  *out = *loaded;
  // When the VIAs next have something due follows from their registers; a
  // horizon taken from the file could leave a timer that never flags.
  ViaSchedule(*out);
  *media = paths;
  return true;
}

namespace {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  return ReadRegularFile(path, kMaxStateBytes, bytes) == FileReadStatus::kOk;
}

std::vector<HostFileFilter> StateFilters() {
  return {{"Corvale states (*.state)", "*.state"}, {"All files", "*"}};
}

// The program folder's States/, made when it is not there, so the dialogs
// and the quick slot can open it.
std::string StatesFolder(const Session& s) {
  std::error_code ec;
  std::filesystem::create_directories(ProgramPath(s, "States"), ec);
  return ProgramPath(s, "States");
}

}  // namespace

namespace {

std::string StoredPath(const Session& s, const std::string& path) {
  return path.empty() ? path : PathForState(path, s.program_folder);
}

std::string RestoredPath(const Session& s, const std::string& stored, bool from_program_folder) {
  if (stored.empty() || stored[0] == '/' || !from_program_folder) return stored;
  return JoinPath(AbsolutePath(s.program_folder), stored);
}

}  // namespace

bool SaveStateToFile(Session& s, const std::string& path) {
  StateMedia media;
  for (int d = 0; d < 2; ++d) {
    media.disk_paths[d] = StoredPath(s, s.disks[d].image_path);
    media.disk_names[d] = s.disks[d].name;
    media.side_sequential_tracks[d] = static_cast<uint32_t>(s.disks[d].side_sequential_tracks);
  }
  media.tape_folder = StoredPath(s, s.tape_folder);
  media.tape_image = StoredPath(s, s.tape_image);
  const std::vector<uint8_t> bytes = CompressState(SaveMachine(*s.machine, media));
  // Through a temporary file and a rename: a failed save keeps the old state.
  SaveReport report;
  const FileWriteStatus status = ReplaceFileAtomically(path, bytes.data(), bytes.size(), &report);
  ReportStaleTemporaries(s, path, report);
  if (status != FileWriteStatus::kOk) {
    if (status == FileWriteStatus::kFailed && report.error != 0)
      ShowMessage(s, SaveFailureText(path, status, report.error), kWarningCaption,
                  HostIcon::kWarning);
    else
      ReportError(s, kFileCannotBeOpened, path);
    return false;
  }
  return true;
}

bool LoadStateFromFile(Session& s, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) {
    ReportError(s, kFileCannotBeOpened, path);
    return false;
  }
  // Read into a copy first: a state that cannot be loaded changes nothing,
  // and the drives' modified disks are offered for saving before their
  // contents give way to the state's.
  StateMedia media;
  std::string why;
  auto loaded = std::make_unique<Machine>(*s.machine);
  if (!LoadMachine(bytes, loaded.get(), &media, &why)) {
    ShowMessage(s, "The state " + path + " cannot be loaded: " + why, kWarningCaption,
                HostIcon::kWarning);
    return false;
  }
  if (!OfferSaveBeforeReplacing(s)) return false;
  *s.machine = *loaded;
  loaded.reset();
  for (int d = 0; d < 2; ++d) {
    const std::string disk = RestoredPath(s, media.disk_paths[d], media.relative_to_program_folder);
    s.disks[d].image_path = disk;
    s.disks[d].image_folder.clear();
    const size_t slash = disk.find_last_of("/\\");
    if (slash != std::string::npos) s.disks[d].image_folder = disk.substr(0, slash);
    s.disks[d].name = media.disk_names[d];
    s.disks[d].side_sequential_tracks = static_cast<int>(media.side_sequential_tracks[d]);
  }
  // Written back only while each file still holds a disc image, and locked.
  AttachStateDisks(s);
  s.tape_folder = RestoredPath(s, media.tape_folder, media.relative_to_program_folder);
  media.tape_image = RestoredPath(s, media.tape_image, media.relative_to_program_folder);
  // The tape in the deck: the image read again, at the state's position.
  if (media.tape_image.empty()) {
    s.tape_image.clear();
  } else if (!ReloadTapeImage(s, media.tape_image)) {
    s.tape_image.clear();
    RewindTape(s.machine->tape_deck);  // the folder is the tape now, from its start
  }
  Machine& m = *s.machine;
  SyncMachineOptions(s);
  RestartMachineHistory(s);  // the past of another machine is no past of this one
  m.renderer.layout_reset = true;
  s.presentation.geometry_dirty = true;
  s.boot_request = false;
  ResetSoundOutput(s);
  ContinueSoundCapture(s);
  AttendAll(m);
  InvalidateLineWork(m);
  RefreshMenus(s);
  return true;
}

std::string QuickStatePath(const Session& s) {
  return JoinPath(ProgramPath(s, "States"), "quick.state");
}

// A name typed without an extension is saved with ".state", so the Load
// State dialog's filter shows it.
void SaveStateWithDialog(Session& s) {
  std::string path;
  const char* title = "Save State";
  const HostFileDialog dialog{title, StateFilters(), DialogFolder(s, title, StatesFolder(s)), "",
                              ".state"};
  if (!RunDialog(s, [&] { return HostSaveFileDialog(dialog, &path); })) return;
  NoteDialogChoice(s, title, path);
  if (SaveStateToFile(s, path)) ShowNotice(s, "State saved: " + ShortPath(s, path));
}

void LoadStateWithDialog(Session& s) {
  std::string path;
  const char* title = "Load State";
  const HostFileDialog dialog{title, StateFilters(), DialogFolder(s, title, StatesFolder(s)), "",
                              ""};
  if (!RunDialog(s, [&] { return HostOpenFileDialog(dialog, &path); })) return;
  NoteDialogChoice(s, title, path);
  if (LoadStateFromFile(s, path)) ShowNotice(s, "State loaded: " + ShortPath(s, path));
}

void QuickSaveState(Session& s) {
  StatesFolder(s);  // the slot's folder
  if (SaveStateToFile(s, QuickStatePath(s)))
    ShowNotice(s, "State saved: " + ShortPath(s, QuickStatePath(s)));
}

void QuickLoadState(Session& s) {
  if (LoadStateFromFile(s, QuickStatePath(s)))
    ShowNotice(s, "State loaded: " + ShortPath(s, QuickStatePath(s)));
}
