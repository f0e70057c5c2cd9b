// The machine's state copied region by region; see the header.
#include "core/state_copy.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/machine.h"

namespace {

enum class Kind : uint8_t {
  kAlways,   // compared every time
  kPages,    // ram 0x0000-0x7FFF: page by page, each compared whole first
  kWindow,   // ram 0x8000-0xBFFF: pages while the processor's, all when paging moved
  kMemory,   // the slots and the operating system's image: the memory generation
  kDrive0,   // drives[0].image
  kDrive1,   // drives[1].image
  kTape,     // the tape buffer and its tables
  kSamples,  // the sound chip's samples
};

struct Region {
  uint32_t machine;  // offset in the Machine record
  uint32_t length;
  uint32_t copy;  // offset in the copy, a chunk boundary
  Kind kind;
};

constexpr size_t Chunks(size_t length) {
  return (length + kStateChunk - 1) / kStateChunk;
}

struct Layout {
  std::vector<Region> regions;
  size_t size = 0;
  void Add(size_t machine, size_t length, Kind kind = Kind::kAlways) {
    regions.push_back(Region{static_cast<uint32_t>(machine), static_cast<uint32_t>(length),
                             static_cast<uint32_t>(size), kind});
    size += Chunks(length) * kStateChunk;
  }
  // The copy's offset of a byte of the Machine record (in some region).
  size_t CopyOffset(size_t machine) const {
    for (const Region& r : regions)
      if (machine >= r.machine && machine < r.machine + r.length)
        return r.copy + (machine - r.machine);
    return size;
  }
};

#define AT(member) offsetof(Machine, member)
#define FIELD(record, type, member) (AT(record) + offsetof(type, member))

Layout MakeLayout() {
  static_assert(std::is_standard_layout_v<Machine>);
  Layout l;
  l.Add(AT(cpu), sizeof(Cpu6502));
  const size_t ram = FIELD(memory_map, MemoryMap, ram);
  l.Add(ram, 0x8000, Kind::kPages);
  l.Add(ram + 0x8000, 0x4000, Kind::kWindow);
  l.Add(ram + 0xC000, 0xFE00 - 0xC000, Kind::kMemory);
  l.Add(ram + 0xFE00, 0x100);  // the I/O page's image
  l.Add(ram + 0xFF00, 0x100, Kind::kMemory);
  l.Add(FIELD(memory_map, MemoryMap, slots), sizeof(MemoryMap::slots), Kind::kMemory);
  const size_t flags = FIELD(memory_map, MemoryMap, slot_is_ram);
  l.Add(flags, sizeof(MemoryMap) - offsetof(MemoryMap, slot_is_ram));
  l.Add(AT(interrupts), sizeof(InterruptState));
  l.Add(AT(run_loop), offsetof(RunLoopState, quiet_line_end));
  l.Add(AT(system_via), sizeof(Via6522));
  l.Add(AT(user_via), sizeof(Via6522));
  l.Add(AT(via_clock), sizeof(ViaClock));
  l.Add(AT(peripherals), sizeof(SystemPeripherals));
  l.Add(AT(adc), sizeof(Upd7002));
  l.Add(AT(crtc), sizeof(Crtc6845));
  l.Add(AT(video_ula), sizeof(VideoUla));
  l.Add(AT(renderer), offsetof(RendererState, colour_cache));
  l.Add(FIELD(teletext, TeletextState, field_count), sizeof(uint32_t));
  l.Add(AT(sound_writes), sizeof(SoundWrites));
  l.Add(AT(sound), offsetof(Sn76489, pcm));
  l.Add(FIELD(sound, Sn76489, pcm), sizeof(Sn76489::pcm), Kind::kSamples);
  l.Add(AT(fdc), sizeof(Fdc8271));
  l.Add(AT(acia), sizeof(Acia6850));
  l.Add(AT(serial_ula), sizeof(SerialUla));
  for (int d = 0; d < 2; ++d) {
    const size_t drive = AT(drives) + d * sizeof(DiskDrive);
    l.Add(drive + offsetof(DiskDrive, image), sizeof(DiskDrive::image),
          d == 0 ? Kind::kDrive0 : Kind::kDrive1);
    l.Add(drive + offsetof(DiskDrive, loaded), sizeof(DiskDrive) - offsetof(DiskDrive, loaded));
  }
  // The tape deck: its counters and flags every time, its buffer and tables
  // when they changed.
  auto tape = [](size_t member) { return AT(tape_deck) + member; };
  auto tape_run = [&](size_t from, size_t to, Kind kind) { l.Add(tape(from), to - from, kind); };
  tape_run(0, offsetof(TapeDeck, tape_buffer), Kind::kAlways);
  tape_run(offsetof(TapeDeck, tape_buffer), offsetof(TapeDeck, byte_index), Kind::kTape);
  tape_run(offsetof(TapeDeck, byte_index), offsetof(TapeDeck, block_starts), Kind::kAlways);
  tape_run(offsetof(TapeDeck, block_starts), offsetof(TapeDeck, motor_off_seen), Kind::kTape);
  tape_run(offsetof(TapeDeck, motor_off_seen), offsetof(TapeDeck, block_position), Kind::kAlways);
  tape_run(offsetof(TapeDeck, block_position), offsetof(TapeDeck, baud), Kind::kTape);
  tape_run(offsetof(TapeDeck, baud), offsetof(TapeDeck, block_lead), Kind::kAlways);
  tape_run(offsetof(TapeDeck, block_lead), offsetof(TapeDeck, dummy_due), Kind::kTape);
  tape_run(offsetof(TapeDeck, dummy_due), sizeof(TapeDeck), Kind::kAlways);
  l.Add(AT(key_matrix), sizeof(KeyMatrix));
  l.Add(AT(keyboard), sizeof(KeyboardState));
  l.Add(AT(joystick_state), sizeof(JoystickState));
  return l;
}

const Layout& TheLayout() {
  static const Layout layout = MakeLayout();
  return layout;
}

StateMarks MarksOf(const Machine& m) {
  StateMarks k;
  k.memory = m.memory_map.generation;
  k.drive[0] = m.drives[0].generation;
  k.drive[1] = m.drives[1].generation;
  k.tape = m.tape_deck.content_generation;
  k.samples = m.sound.pcm_write;
  k.paged_slot = m.memory_map.paged_slot;
  // With no slot paged in, writes to the window are dropped as a ROM's are.
  k.paged_ram = k.paged_slot < kSlotCount && m.memory_map.slot_is_ram[k.paged_slot];
  return k;
}

// The marks of the state a copy holds, read from its bytes.
StateMarks MarksOfCopy(const StateCopy& copy) {
  const Layout& l = TheLayout();
  auto read = [&](size_t machine_offset, void* to, size_t n) {
    std::memcpy(to, copy.bytes.data() + l.CopyOffset(machine_offset), n);
  };
  StateMarks k;
  read(FIELD(memory_map, MemoryMap, generation), &k.memory, sizeof k.memory);
  for (int d = 0; d < 2; ++d)
    read(AT(drives) + d * sizeof(DiskDrive) + offsetof(DiskDrive, generation), &k.drive[d],
         sizeof k.drive[d]);
  read(FIELD(tape_deck, TapeDeck, content_generation), &k.tape, sizeof k.tape);
  read(FIELD(sound, Sn76489, pcm_write), &k.samples, sizeof k.samples);
  read(FIELD(memory_map, MemoryMap, paged_slot), &k.paged_slot, 1);
  bool ram = false;
  if (k.paged_slot < kSlotCount)
    read(FIELD(memory_map, MemoryMap, slot_is_ram) + k.paged_slot, &ram, 1);
  k.paged_ram = ram;
  return k;
}

// Whether a region may differ between a state with marks `was` and the
// machine with marks `now`: not at all, only in the pages the processor
// writes, or anywhere.
enum class Look : uint8_t { kNone, kPages, kAll };

Look LookAt(const Region& r, const StateMarks& was, const StateMarks& now) {
  switch (r.kind) {
    case Kind::kAlways: return Look::kAll;
    case Kind::kPages: return Look::kPages;
    case Kind::kWindow:
      if (was.paged_slot != now.paged_slot || was.memory != now.memory) return Look::kAll;
      return now.paged_ram ? Look::kPages : Look::kNone;
    case Kind::kMemory: return was.memory != now.memory ? Look::kAll : Look::kNone;
    case Kind::kDrive0: return was.drive[0] != now.drive[0] ? Look::kAll : Look::kNone;
    case Kind::kDrive1: return was.drive[1] != now.drive[1] ? Look::kAll : Look::kNone;
    case Kind::kTape: return was.tape != now.tape ? Look::kAll : Look::kNone;
    case Kind::kSamples: return was.samples != now.samples ? Look::kAll : Look::kNone;
  }
  return Look::kAll;
}

inline bool SameChunk(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n == kStateChunk) {
    uint64_t x = 0;
    for (size_t i = 0; i < kStateChunk; i += 8) {
      uint64_t u, v;
      std::memcpy(&u, a + i, 8);
      std::memcpy(&v, b + i, 8);
      x |= u ^ v;
    }
    return x == 0;
  }
  return std::memcmp(a, b, n) == 0;
}

constexpr size_t kBlock = 256, kLargeBlock = 4096;

// The region's chunks that differ between the machine and the copy (unless
// the marks tell none can): each 4 KB and then each 256-byte block compared
// whole first, by the library's memcmp (a few host instructions for a
// block), then the chunks of a block that differs one by one. So the
// processor's writes need no marks.
template <typename Visit>
void ForChangedChunks(const Region& r, Look look, const uint8_t* machine, const uint8_t* copy,
                      Visit visit) {
  if (look == Look::kNone) return;
  const uint8_t* from = machine + r.machine;
  const uint8_t* to = copy + r.copy;
  for (size_t large = 0; large < r.length; large += kLargeBlock) {
    const size_t large_end = r.length - large < kLargeBlock ? r.length : large + kLargeBlock;
    if (std::memcmp(from + large, to + large, large_end - large) == 0) continue;
    for (size_t at = large; at < large_end; at += kBlock) {
      const size_t end = large_end - at < kBlock ? large_end : at + kBlock;
      if (std::memcmp(from + at, to + at, end - at) == 0) continue;
      for (size_t c = at; c < end; c += kStateChunk) {
        const size_t n = end - c < kStateChunk ? end - c : kStateChunk;
        if (!SameChunk(from + c, to + c, n)) visit(c, n);
      }
    }
  }
}

}  // namespace

size_t StateCopySize() {
  return TheLayout().size;
}

namespace {

// Copies n bytes into a copy that holds zeros there, 4 KB at a time, leaving
// the blocks that are zero in the machine too unwritten.
void CopyOverZeros(uint8_t* to, const uint8_t* from, size_t n) {
  static constexpr uint8_t kZeros[4096] = {};
  for (size_t at = 0; at < n; at += sizeof kZeros) {
    const size_t k = std::min(sizeof kZeros, n - at);
    if (std::memcmp(from + at, kZeros, k) != 0) std::memcpy(to + at, from + at, k);
  }
}

}  // namespace

void TakeStateCopy(Machine& m, StateCopy* copy) {
  const Layout& l = TheLayout();
  const uint8_t* machine = reinterpret_cast<const uint8_t*>(&m);
  // A new copy is zeroed already (ZeroedAllocator): its regions' zero blocks
  // are left as they are. An old one is the same size, its bytes between
  // regions zero (every write of a copy is of whole chunks with zeros past
  // the region): each region is copied whole.
  if (copy->bytes.size() != l.size) {
    copy->bytes = decltype(copy->bytes)(l.size);  // new storage, zeroed
    for (const Region& r : l.regions)
      CopyOverZeros(copy->bytes.data() + r.copy, machine + r.machine, r.length);
  } else {
    for (const Region& r : l.regions)
      std::memcpy(copy->bytes.data() + r.copy, machine + r.machine, r.length);
  }
  copy->marks = MarksOf(m);
}

void UpdateStateCopy(Machine& m, StateCopy& copy, ChangedChunk changed, void* context) {
  const Layout& l = TheLayout();
  const StateMarks now = MarksOf(m);
  const uint8_t* machine = reinterpret_cast<const uint8_t*>(&m);
  uint8_t* bytes = copy.bytes.data();
  for (const Region& r : l.regions) {
    const Look look = LookAt(r, copy.marks, now);
    ForChangedChunks(r, look, machine, bytes, [&](size_t at, size_t n) {
      uint8_t* before = bytes + r.copy + at;
      uint8_t after[kStateChunk] = {};
      std::memcpy(after, machine + r.machine + at, n);
      const uint32_t chunk = static_cast<uint32_t>((r.copy + at) / kStateChunk);
      if (changed) changed(context, chunk, before, after);
      std::memcpy(before, after, kStateChunk);
    });
  }
  copy.marks = now;
}

void RestoreStateCopy(Machine& m, StateCopy& copy, bool whole) {
  const Layout& l = TheLayout();
  const StateMarks now = MarksOf(m);
  // A whole restore: the copy's own generations tell which large parts
  // differ (on one line of the machine's history, equal generations hold the
  // same bytes); else the marks it was brought up with.
  const StateMarks was = whole ? MarksOfCopy(copy) : copy.marks;
  uint8_t* machine = reinterpret_cast<uint8_t*>(&m);
  const uint8_t* bytes = copy.bytes.data();
  for (const Region& r : l.regions) {
    Look look = LookAt(r, was, now);
    // The pages are copied whole: a copy of 32 KB costs less than finding
    // the pages that differ.
    if (look == Look::kPages || (whole && r.kind == Kind::kWindow)) look = Look::kAll;
    if (look == Look::kAll) std::memcpy(machine + r.machine, bytes + r.copy, r.length);
  }
  copy.marks = MarksOf(m);
  ForgetRenderedRows(m.renderer);
  ForgetTeletextRows(m.teletext);
  m.events = EventQueue{};
  // The quiet runs' line work is found again (as after a state is loaded).
  m.run_loop.quiet_line_end = 0;
  m.run_loop.quiet_line_work = 0;
  AttendAll(m);
}

bool SameState(const Machine& a, const Machine& b) {
  const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
  const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
  for (const Region& r : TheLayout().regions)
    if (std::memcmp(x + r.machine, y + r.machine, r.length) != 0) return false;
  return true;
}
