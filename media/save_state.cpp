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
#include "files/folders.h"
#include "files/safe_file.h"
#include "media/disks.h"
#include "media/tape_image.h"
#include "session/commands.h"
#include "session/messages.h"
#include "session/session.h"

namespace {

constexpr char kMagic[16] = "CORVALE STATE\x1A\n";
constexpr uint32_t kRecordVersion = 1;
// Records whose layout has changed since: the tape deck's (2: each block's
// lead, dummy byte and byte time, the rest of a tape to come, appended to
// version 1's fields; 3: the ACIA's status and control bytes that began it
// moved to the ACIA's own record), the media paths (2: the tape image after
// the tape folder; 3: each disk's file layout after them, and relative paths
// taken from the program folder instead of the directory the program started
// in), and the interrupt state's (2: without the ACIA's one-step event, the
// ACIA holding its interrupt in its own record).
constexpr uint32_t kTapeRecordVersion = 3;
constexpr uint32_t kInterruptRecordVersion = 2;
constexpr uint32_t kPathVersion = 3;
constexpr size_t kTapeDeckV1Size = offsetof(TapeDeck, block_lead);
static_assert(kTapeDeckV1Size % 8 == 0 && kTapeDeckV1Size < sizeof(TapeDeck));
// A tape record before version 3 began with the ACIA's status and control
// bytes, then the deck's two flags; from the first counter on the layout is
// today's.
static_assert(offsetof(TapeDeck, tape_active) == 0 && offsetof(TapeDeck, tape_playback) == 1 &&
              offsetof(TapeDeck, tape_delay) == 4);
// An interrupt record of version 1 had the ACIA's event byte where the
// illegal-opcode flag is now, the two flags after it one byte on.
static_assert(offsetof(InterruptState, illegal_alert_shown) == 8 &&
              offsetof(InterruptState, crashed) == 9 && sizeof(InterruptState) == 12);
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
    RECORD_V("INT ", interrupts, kInterruptRecordVersion),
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
    RECORD("ACIA", acia),
    RECORD("SULA", serial_ula),
};
constexpr size_t kRecordCount = sizeof kRecords / sizeof kRecords[0];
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

// A state from before the ACIA and the serial ULA had records of their own
// (its tape record older than version 3), loaded over today's records. Its
// tape record began with the ACIA's status and control bytes: they are
// taken out and the deck's flags moved to where they are now. The ACIA's
// data register and the serial ULA's control register were kept in the I/O
// page image, and the system VIA's CA1 held the vertical sync inverted.
void ConvertStateBeforeAciaRecord(Machine& m) {
  uint8_t* t = reinterpret_cast<uint8_t*>(&m.tape_deck);
  m.serial_ula.control = IoImage(m)[0x10];
  m.acia = Acia6850{};
  m.acia.status = t[0];
  m.acia.control = t[1];
  m.acia.receive_data = m.acia.transmit_data = IoImage(m)[0x09];
  // Each carrier detect it had was an interrupt to serve; the motor off is
  // no carrier on DCD.
  m.acia.carrier_irq = (t[0] & kAciaCarrierLost) != 0;
  m.acia.carrier_lost = !SerialUlaMotorOn(m.serial_ula);
  AciaRefresh(m.acia);
  std::memmove(t, t + 2, 2);
  t[2] = t[3] = 0;
  const uint8_t ca1 = 1u << kViaLineCA1;
  m.system_via.line_in = static_cast<uint8_t>(m.crtc.vsync_lines > 0 ? m.system_via.line_in | ca1
                                                                     : m.system_via.line_in & ~ca1);
}

// An interrupt record of version 1: the ACIA's event byte taken out (the
// ACIA's record says whether it interrupts).
void ConvertInterruptsV1(InterruptState& i) {
  uint8_t* b = reinterpret_cast<uint8_t*>(&i);
  std::memmove(b + 8, b + 9, 2);
  b[10] = 0;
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

// Each record's fields must be ones a running machine can hold: values that
// index the machine's arrays or bound its loops, counts it steps by one
// (a signed count past its range would be undefined), cycles it schedules.
// A state file is outside input. One check a record, so each can go with
// its record's loading.

// Counts a running machine keeps far below the range of an int (statistics
// taken once a second, instructions of one frame).
constexpr int kCountLimit = 1 << 30;

bool InRange(int64_t v, int64_t low, int64_t high) {
  return v >= low && v <= high;
}

bool RunLoopLoadable(const RunLoopState& r) {
  if (r.frame_cycles >= kCyclesPerFrame || !InRange(r.scanline, 0, 312) ||
      !InRange(r.lines_since_vsync, 0, 312) || !InRange(r.next_line_work, 0, kCyclesPerFrame + 400))
    return false;
  // The CRTC's line in progress: at most 256 + 256 characters of 1 us, begun
  // no later than now; a delayed sync within it.
  if (r.line_start > r.cycles_total || r.line_end < r.line_start ||
      r.line_end - r.line_start > 1024 || r.half_line_vsync > 1 ||
      (r.half_line_vsync && r.half_line_vsync_at > r.line_end) || r.line_clock < 1 ||
      r.line_clock > 2)
    return false;
  // The input poll counts down to 0 from at most 7 x 477 instructions; the
  // frame's presentation counts down from at most 25 frames.
  if (!InRange(r.poll_countdown, 0, kPollSpacingMax) || !InRange(r.display_countdown, 0, 25))
    return false;
  for (int count :
       {r.frames_emulated, r.frames_displayed, r.instructions_in_frame, r.instructions_last_frame})
    if (!InRange(count, 0, kCountLimit)) return false;
  return true;
}

bool InterruptsLoadable(const InterruptState& i) {
  // An NMI is requested 2 or 10 steps ahead and taken at the first poll
  // after its count runs out.
  return InRange(i.nmi_countdown, -64, 10);
}

bool CrtcLoadable(const Crtc6845& c) {
  return c.in_adjust <= 1 && c.row_shown <= 1 && c.odd_field <= 1 && c.row <= 0x7F &&
         c.scan_line <= 0x1F && c.row_address <= 0x3FFF && c.vsync_lines <= 16 &&
         c.vsync_delayed <= 1 && c.adjust_lines <= 0x3F;
}

bool AciaLoadable(const Acia6850& a) {
  return a.carrier_lost <= 1 && a.carrier_irq <= 1 && a.status_read <= 1 && a.overrun_due <= 1;
}

bool ViaLoadable(const Via6522& v, uint16_t base) {
  return v.base == base && v.sr_count <= 8;
}

bool SoundWritesLoadable(const SoundWrites& w) {
  for (int count : {w.freq_writes_this_frame, w.freq_writes_max, w.volume_writes_this_frame,
                    w.volume_writes_max})
    if (!InRange(count, 0, kCountLimit)) return false;
  return true;
}

bool FdcLoadable(const Fdc8271& f) {
  // A command's data bytes: at most 31 records of 16 KB, plus its end.
  return InRange(f.transfer_drive, 0, 1) && InRange(f.param_count, 0, 5) &&
         InRange(f.params_received, 0, 5) && InRange(f.data_offset, -1, kDiskImageSize - 1) &&
         InRange(f.bytes_left, 0, 31 * 16384 + 1) && f.operation <= kFdcSeek && f.side <= 1 &&
         InRange(f.record_bytes, 0, 16384) && InRange(f.record_left, 0, f.record_bytes);
}

bool DrivesLoadable(const DiskDrive (&drives)[2]) {
  for (const DiskDrive& d : drives) {
    if (d.format != DiscFormat::kUnknown && d.format != DiscFormat::kSsd &&
        d.format != DiscFormat::kDsd)
      return false;
    if (d.tracks != 0 && d.tracks != 40 && d.tracks != 80) return false;
    if (!InRange(d.file_length, 0, kDiskImageSize) || !InRange(d.written_end, 0, kDiskImageSize))
      return false;
  }
  return true;
}

bool TapeDeckLoadable(const TapeDeck& t) {
  if (!InRange(t.byte_index, 0, kTapeBufferSize) || !InRange(t.block_index, 0, kTapeBlockLimit) ||
      !InRange(t.write_position, 0, kTapeBufferSize) ||
      !InRange(t.block_count, 0, kTapeBlockLimit - 1) || t.position_block < 0)
    return false;
  // Steps between bytes: at most 1,500, four times that at 300 baud.
  if (!InRange(t.tape_delay, 0, 4 * 1500)) return false;
  for (int k = 0; k < kTapeBlockLimit; ++k)
    if (!InRange(t.block_starts[k], 0, kTapeBufferSize) ||
        !InRange(t.block_ends[k], -1, kTapeBufferSize) || t.block_position[k] < -1)
      return false;
  return true;
}

bool MemoryMapLoadable(const MemoryMap& mm) {
  return (mm.paged_slot < kSlotCount || mm.paged_slot == kNoSlot) &&
         (mm.rom_latch < kSlotCount || mm.rom_latch == kNoSlot);
}

bool Plausible(const Machine& m) {
  return RunLoopLoadable(m.run_loop) && InterruptsLoadable(m.interrupts) && CrtcLoadable(m.crtc) &&
         ViaLoadable(m.system_via, 0xFE40) && ViaLoadable(m.user_via, 0xFE60) &&
         SoundWritesLoadable(m.sound_writes) && Sn76489Plausible(m.sound) && AciaLoadable(m.acia) &&
         FdcLoadable(m.fdc) && DrivesLoadable(m.drives) && TapeDeckLoadable(m.tape_deck) &&
         MemoryMapLoadable(m.memory_map);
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
  if (!ok({&i.irq_pending, &i.interrupt_entered, &i.nmi_requested, &i.illegal_alert_shown,
           &i.crashed, &m.memory_map.mos_loaded, &r.vsync_done, &r.cursor_blink_on, &r.frame_shown,
           &r.restarted, &r.vsync_in_frame, &r.wrap_had_vsync}))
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
  for (uint32_t tracks : media.side_sequential_tracks) Put32(paths, tracks);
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
  bool seen[kRecordCount] = {};
  bool paths_seen = false, end_seen = false;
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
    size_t known = 0;
    while (known < kRecordCount && tag != kRecords[known].tag) ++known;
    const uint32_t newest = tag == "PATH"          ? kPathVersion
                            : known < kRecordCount ? kRecords[known].version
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
      const size_t i = known;
      if (i == kRecordCount) return Fail(error, "it is damaged (unknown section " + tag + ").");
      // A version 1 tape record is the first part of a version 2 one.
      const bool old_tape = tag == "TAPE" && version == 1;
      const size_t size = old_tape ? kTapeDeckV1Size : kRecords[i].size;
      if (seen[i] || length != size) return Fail(error, "it is damaged (section " + tag + ").");
      std::memcpy(base + kRecords[i].offset, body, length);
      if (old_tape) ConvertTapeDeckV1(loaded->tape_deck);
      if (tag == "INT " && version == 1) ConvertInterruptsV1(loaded->interrupts);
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
      while (std::string(kRecords[i].tag) != tag) ++i;
      if (seen[i]) return Fail(error, "it is damaged (section " + std::string(tag) + ").");
      seen[i] = true;
    }
    ConvertStateBeforeAciaRecord(*loaded);
  }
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

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  return ReadRegularFile(path, kMaxStateBytes, bytes) == FileReadStatus::kOk;
}

std::vector<HostFileFilter> StateFilters() {
  return {{"Corvale states (*.state)", "*.state"}, {"All files (*.*)", "*.*"}};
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
  const std::vector<uint8_t> bytes = SaveMachine(*s.machine, media);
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

void SaveStateWithDialog(Session& s) {
  std::string path;
  MuteSound(s);
  const bool chosen = HostSaveFileDialog("Save State", StateFilters(), "", true, &path);
  UnmuteSound(s);
  if (chosen) SaveStateToFile(s, path);
}

void LoadStateWithDialog(Session& s) {
  std::string path;
  MuteSound(s);
  const bool chosen = HostOpenFileDialog("Load State", StateFilters(), &path);
  UnmuteSound(s);
  if (chosen) LoadStateFromFile(s, path);
}

void QuickSaveState(Session& s) {
  std::error_code ec;
  std::filesystem::create_directories(ProgramPath(s, "States"), ec);  // the slot's folder
  SaveStateToFile(s, QuickStatePath(s));
}

void QuickLoadState(Session& s) {
  LoadStateFromFile(s, QuickStatePath(s));
}
