// Save states. Each record of the machine is written as it is held (the
// records are plain data, so a record's bytes are its state); a record whose
// layout changes gets a new version, and the reader of a later build keeps
// the conversion from the older one. Transient parts are not saved: the
// trace batch, the event queue and the host input the session feeds in
// again.
#include "media/save_state.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <system_error>

#include "core/machine.h"
#include "files/safe_file.h"
#include "media/tape_image.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

constexpr char kMagic[16] = "CORVALE STATE\x1A\n";
constexpr uint32_t kRecordVersion = 1;
// Records whose layout has changed since: the tape deck's (2: each block's
// lead, dummy byte and byte time, the rest of a tape to come, appended to
// version 1's fields) and the media paths (2: the tape image after the tape
// folder).
constexpr uint32_t kTapeRecordVersion = 2;
constexpr uint32_t kPathVersion = 2;
constexpr size_t kTapeDeckV1Size = offsetof(TapeDeck, block_lead);
static_assert(kTapeDeckV1Size % 8 == 0 && kTapeDeckV1Size < sizeof(TapeDeck));
constexpr size_t kMaxStateBytes = 64u << 20;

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

void PutSection(std::vector<uint8_t>& out, const char tag[5], const void* data, size_t size,
                uint32_t version = kRecordVersion) {
  out.insert(out.end(), tag, tag + 4);
  Put32(out, version);
  Put32(out, static_cast<uint32_t>(size));
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (size) out.insert(out.end(), bytes, bytes + size);
}

// The records of the machine that a state holds, by tag.
struct Record {
  char tag[5];
  size_t offset, size;
  uint32_t version = kRecordVersion;
};

#define RECORD(tag, field)                                \
  Record {                                                \
    tag, offsetof(Machine, field), sizeof(Machine::field) \
  }
#define RECORD_V(tag, field, version)                              \
  Record {                                                         \
    tag, offsetof(Machine, field), sizeof(Machine::field), version \
  }
const Record kRecords[] = {
    RECORD("CPU ", cpu),
    RECORD("MEM ", memory_map),
    RECORD("INT ", interrupts),
    RECORD("RUN ", run_loop),
    RECORD("SVIA", system_via),
    RECORD("UVIA", user_via),
    RECORD("VCLK", via_clock),
    RECORD("PERI", peripherals),
    RECORD("CRTC", crtc),
    RECORD("VULA", video_ula),
    RECORD("FBUF", frame_buffer),
    RECORD("REND", renderer),
    RECORD("TTXT", teletext),
    RECORD("SNDW", sound_writes),
    RECORD("SN76", sound),
    RECORD("FDC ", fdc),
    RECORD("DRVS", drives),
    RECORD_V("TAPE", tape_deck, kTapeRecordVersion),
    RECORD("KMAT", key_matrix),
    RECORD("KEYB", keyboard),
    RECORD("JOYS", joystick_state),
};
#undef RECORD
#undef RECORD_V

// A version 1 tape record: the fields it had, and the new ones as that
// deck played (carrier before each block, no dummy bytes, the ACIA's rate).
void ConvertTapeDeckV1(TapeDeck& t) {
  for (int k = 0; k < kTapeBlockLimit; ++k) {
    t.block_lead[k] = kTapeCarrierCycles;
    t.block_dummy_lead[k] = kTapeNoDummy;
    t.block_byte_cycles[k] = 0;
  }
  t.dummy_due = false;
  t.more_tape = false;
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

// Values that index the machine's arrays or bound its loops must be ones a
// running machine can hold: a state file is outside input.
bool Plausible(const Machine& m) {
  const RunLoopState& r = m.run_loop;
  if (r.frame_cycles >= kCyclesPerFrame || r.scanline < 0 || r.scanline > 312) return false;
  if (r.lines_since_vsync < 0 || r.lines_since_vsync > 312) return false;
  if (r.next_line_work < 0 || r.next_line_work > kCyclesPerFrame + 400) return false;
  // The CRTC's line in progress: at most 256 + 256 characters of 1 us, begun
  // no later than now; a delayed sync within it.
  if (r.line_start > r.cycles_total || r.line_end < r.line_start ||
      r.line_end - r.line_start > 1024 || r.half_line_vsync > 1 ||
      (r.half_line_vsync && r.half_line_vsync_at > r.line_end))
    return false;
  const Crtc6845& c = m.crtc;
  if (c.in_adjust > 1 || c.row_shown > 1 || c.odd_field > 1 || c.row > 0x7F || c.scan_line > 0x1F ||
      c.row_address > 0x3FFF || c.vsync_lines > 16 || c.adjust_lines > 0x3F)
    return false;
  const Fdc8271& f = m.fdc;
  if (f.transfer_drive < 0 || f.transfer_drive > 1 || f.param_count < 0 || f.param_count > 5 ||
      f.params_received < 0 || f.params_received > 5 || f.data_offset < -1 ||
      f.data_offset >= kDiskImageSize || f.bytes_left < 0 || f.operation > kFdcSeek || f.side > 1 ||
      f.record_bytes < 0 || f.record_bytes > 16384 || f.record_left < 0 ||
      f.record_left > f.record_bytes)
    return false;
  for (const DiskDrive& d : m.drives)
    if (d.format != DiscFormat::kUnknown && d.format != DiscFormat::kSsd &&
        d.format != DiscFormat::kDsd)
      return false;
  const TapeDeck& t = m.tape_deck;
  if (t.byte_index < 0 || t.byte_index > kTapeBufferSize || t.block_index < 0 ||
      t.block_index > kTapeBlockLimit || t.write_position < 0 ||
      t.write_position > kTapeBufferSize || t.block_count < 0 || t.block_count >= kTapeBlockLimit ||
      t.position_block < 0)
    return false;
  for (int k = 0; k < kTapeBlockLimit; ++k)
    if (t.block_starts[k] < 0 || t.block_starts[k] > kTapeBufferSize || t.block_ends[k] < -1 ||
        t.block_ends[k] > kTapeBufferSize)
      return false;
  if (!Sn76489Plausible(m.sound)) return false;
  const MemoryMap& mm = m.memory_map;
  if (mm.paged_slot >= kSlotCount && mm.paged_slot != kNoSlot) return false;
  if (mm.rom_latch >= kSlotCount && mm.rom_latch != kNoSlot) return false;
  if (m.system_via.base != 0xFE40 || m.user_via.base != 0xFE60) return false;
  return true;
}

// A bool's byte as stored: a loaded record's bools must hold 0 or 1, as a
// running machine's do (any other byte is damage, and reading it as a bool
// would be undefined).
bool BoolByteOk(const bool& b) {
  uint8_t byte;
  std::memcpy(&byte, &b, 1);
  return byte <= 1;
}

template <size_t N>
bool BoolBytesOk(const bool (&array)[N]) {
  for (const bool& b : array)
    if (!BoolByteOk(b)) return false;
  return true;
}

// Every bool of the saved records.
bool BoolsOk(const Machine& m) {
  const auto ok = [](std::initializer_list<const bool*> fields) {
    for (const bool* b : fields)
      if (!BoolByteOk(*b)) return false;
    return true;
  };
  const InterruptState& i = m.interrupts;
  const RunLoopState& r = m.run_loop;
  if (!ok({&i.irq_pending, &i.interrupt_entered, &i.nmi_requested, &i.acia_event,
           &i.illegal_alert_shown, &i.crashed, &m.memory_map.mos_loaded, &r.vsync_done,
           &r.cursor_blink_on, &r.frame_shown, &r.restarted, &r.vsync_in_frame, &r.wrap_had_vsync}))
    return false;
  if (!BoolBytesOk(m.memory_map.slot_is_ram)) return false;
  for (const Via6522* v : {&m.system_via, &m.user_via})
    if (!ok({&v->is_system, &v->t1_armed, &v->t2_armed, &v->t1_disabled, &v->t2_disabled}))
      return false;
  const RendererState& rs = m.renderer;
  if (!ok({&m.crtc.clear_pending, &rs.graphics_geometry_due, &rs.teletext_geometry_due,
           &rs.clear_background, &rs.layout_reset, &m.teletext.rows_on_plane}))
    return false;
  for (const RendererRowSource& row : rs.row_sources)
    if (!ok({&row.valid, &row.cleared, &row.gap})) return false;
  for (const TeletextRowSource& row : m.teletext.row_sources)
    if (!ok({&row.valid, &row.decoded, &row.flash_shown, &row.lower_row_in, &row.lower_row_out}))
      return false;
  if (!BoolByteOk(m.sound.unheard)) return false;
  for (const DiskDrive& d : m.drives)
    if (!ok({&d.loaded, &d.modified, &d.write_protected})) return false;
  const TapeDeck& t = m.tape_deck;
  const Fdc8271& f = m.fdc;
  if (!ok({&f.nmi_after_command, &f.byte_taken, &f.record_ended, &f.scan_met, &f.scan_equal,
           &f.in_reset, &t.tape_active, &t.tape_playback, &t.motor_off_seen, &t.whole_folder,
           &t.awaiting_tape, &t.dummy_due, &t.more_tape}))
    return false;
  const JoystickState& j = m.joystick_state;
  if (!BoolBytesOk(j.joystick_present) || !BoolBytesOk(j.buttons1) || !BoolBytesOk(j.buttons2) ||
      !BoolBytesOk(j.fire) || !BoolByteOk(j.mapping_active))
    return false;
  const KeyboardState& k = m.keyboard;
  return ok({&m.key_matrix.key_event, &k.shift_latch, &k.zx_keys, &k.emulate_joystick});
}

bool Fail(std::string* error, const std::string& why) {
  *error = why;
  return false;
}

}  // namespace

std::vector<uint8_t> SaveMachine(const Machine& m, const StateMedia& media) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  size_t total = sizeof kMagic + 4 + 2 * 12 + 4 + 5 * 4;
  for (const Record& r : kRecords) total += 12 + r.size;
  for (int d = 0; d < 2; ++d) total += media.disk_paths[d].size() + media.disk_names[d].size();
  out.reserve(total + media.tape_folder.size());
  Put32(out, kStateFormatVersion);
  const uint8_t* base = reinterpret_cast<const uint8_t*>(&m);
  for (const Record& r : kRecords) PutSection(out, r.tag, base + r.offset, r.size, r.version);
  std::vector<uint8_t> paths;
  for (int d = 0; d < 2; ++d) {
    PutString(paths, media.disk_paths[d]);
    PutString(paths, media.disk_names[d]);
  }
  PutString(paths, media.tape_folder);
  PutString(paths, media.tape_image);
  PutSection(out, "PATH", paths.data(), paths.size(), kPathVersion);
  const uint32_t crc = Crc32(out.data(), out.size());
  uint8_t crc_bytes[4] = {uint8_t(crc), uint8_t(crc >> 8), uint8_t(crc >> 16), uint8_t(crc >> 24)};
  PutSection(out, "END ", crc_bytes, 4);
  return out;
}

bool LoadMachine(const std::vector<uint8_t>& bytes, Machine* out, StateMedia* media,
                 std::string* error) {
  const size_t n = bytes.size();
  if (n < sizeof kMagic + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return Fail(error, "it is not a Corvale state file.");
  const uint32_t format = Get32(bytes.data() + sizeof kMagic);
  if (format > kStateFormatVersion)
    return Fail(error, "it was saved by a newer version of Corvale (format " +
                           std::to_string(format) + ").");
  if (format == 0) return Fail(error, "it is damaged (format 0).");
  if (format < kStateFormatVersion)
    return Fail(error, "it was saved by an older version of Corvale (format " +
                           std::to_string(format) + "), whose records this one cannot read.");
  auto loaded = std::make_unique<Machine>();
  std::memset(static_cast<void*>(loaded.get()), 0, sizeof *loaded);
  uint8_t* base = reinterpret_cast<uint8_t*>(loaded.get());
  bool seen[sizeof kRecords / sizeof kRecords[0]] = {};
  bool paths_seen = false, end_seen = false;
  StateMedia paths;
  size_t at = sizeof kMagic + 4;
  while (at < n) {
    if (n - at < 12) return Fail(error, "it is cut short.");
    const uint8_t* h = bytes.data() + at;
    const std::string tag(reinterpret_cast<const char*>(h), 4);
    const uint32_t version = Get32(h + 4), length = Get32(h + 8);
    if (length > n - at - 12) return Fail(error, "it is cut short (section " + tag + ").");
    const uint8_t* body = h + 12;
    size_t known = 0;
    while (known < sizeof kRecords / sizeof kRecords[0] && tag != kRecords[known].tag) ++known;
    const uint32_t newest = tag == "PATH"                                  ? kPathVersion
                            : known < sizeof kRecords / sizeof kRecords[0] ? kRecords[known].version
                                                                           : kRecordVersion;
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
          (version >= 2 && !GetString(p, e, &paths.tape_image)) || p != e)
        return Fail(error, "it is damaged (section PATH).");
      paths_seen = true;
    } else {
      size_t i = 0;
      while (i < sizeof kRecords / sizeof kRecords[0] && tag != kRecords[i].tag) ++i;
      if (i == sizeof kRecords / sizeof kRecords[0])
        return Fail(error, "it is damaged (unknown section " + tag + ").");
      // An older tape record is the first part of today's.
      const bool old_tape = tag == "TAPE" && version == 1;
      const size_t size = old_tape ? kTapeDeckV1Size : kRecords[i].size;
      if (seen[i] || length != size) return Fail(error, "it is damaged (section " + tag + ").");
      std::memcpy(base + kRecords[i].offset, body, length);
      if (old_tape) ConvertTapeDeckV1(loaded->tape_deck);
      seen[i] = true;
    }
    at += 12 + length;
  }
  if (!end_seen) return Fail(error, "it is cut short.");
  for (bool s : seen)
    if (!s) return Fail(error, "it is damaged (a section is missing).");
  if (!paths_seen) return Fail(error, "it is damaged (section PATH is missing).");
  if (!BoolsOk(*loaded) || !Plausible(*loaded))
    return Fail(error, "it holds values no machine can have.");
  // The transient parts stay those of the machine it goes into.
  loaded->input = out->input;
  loaded->options = out->options;
  loaded->trace = out->trace;
  loaded->events = EventQueue{};
  *out = *loaded;
  // When the VIAs next have something due follows from their registers; a
  // horizon taken from the file could leave a timer that never flags.
  ViaSchedule(*out);
  *media = paths;
  return true;
}

namespace {

// Through a temporary file and a rename: a failed save keeps the old state.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ReplaceFileAtomically(path, bytes.data(), bytes.size()) == FileWriteStatus::kOk;
}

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

bool SaveStateToFile(Session& s, const std::string& path) {
  StateMedia media;
  for (int d = 0; d < 2; ++d) {
    media.disk_paths[d] = s.disks[d].image_path;
    media.disk_names[d] = s.disks[d].name;
  }
  media.tape_folder = s.tape_folder;
  media.tape_image = s.tape_image;
  if (!WriteFileBytes(path, SaveMachine(*s.machine, media))) {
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
  StateMedia media;
  std::string why;
  if (!LoadMachine(bytes, s.machine.get(), &media, &why)) {
    ShowMessage(s, "The state " + path + " cannot be loaded: " + why, kWarningCaption,
                HostIcon::kWarning);
    return false;
  }
  for (int d = 0; d < 2; ++d) {
    s.disks[d].image_path = media.disk_paths[d];
    s.disks[d].image_folder.clear();
    const size_t slash = media.disk_paths[d].find_last_of("/\\");
    if (slash != std::string::npos) s.disks[d].image_folder = media.disk_paths[d].substr(0, slash);
    s.disks[d].name = media.disk_names[d];
  }
  s.tape_folder = media.tape_folder;
  // The tape in the deck: the image read again, at the state's position.
  if (media.tape_image.empty()) {
    s.tape_image.clear();
  } else if (!ReloadTapeImage(s, media.tape_image)) {
    s.tape_image.clear();
    RewindTape(s.machine->tape_deck);  // the folder is the tape now, from its start
  }
  Machine& m = *s.machine;
  SyncMachineOptions(s);
  m.renderer.layout_reset = true;
  s.presentation.geometry_dirty = true;
  s.boot_request = false;
  ResetSoundOutput(s);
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
  MuteSound(s);
  const char* title = "Save State";
  const HostFileDialog dialog{title, StateFilters(), DialogFolder(s, title, StatesFolder(s)), "",
                              ".state"};
  const bool chosen = HostSaveFileDialog(dialog, &path);
  UnmuteSound(s);
  if (!chosen) return;
  NoteDialogChoice(s, title, path);
  if (SaveStateToFile(s, path)) ShowNotice(s, "State saved: " + ShortPath(s, path));
}

void LoadStateWithDialog(Session& s) {
  std::string path;
  MuteSound(s);
  const char* title = "Load State";
  const HostFileDialog dialog{title, StateFilters(), DialogFolder(s, title, StatesFolder(s)), "",
                              ""};
  const bool chosen = HostOpenFileDialog(dialog, &path);
  UnmuteSound(s);
  if (!chosen) return;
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
