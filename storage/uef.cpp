// UEF tape images: reader, player and writers.
#include "storage/uef.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/format.h"

namespace {

constexpr char kMagic[] = "UEF File!";  // with its zero: 10 bytes
// The magic with its zero (10 bytes) plus the minor and major version bytes; the first chunk
// starts right after them, at offset 12.
constexpr size_t kHeaderSize = 12;
constexpr size_t kInfoLimit = 256;      // information chunks kept
constexpr size_t kInfoTextLimit = 200;  // characters of each
// Tone and gap lengths are stored as 16-bit counts, so a longer run has to be split over several
// chunks.
constexpr uint16_t kMaxCarrierChunk = 0xFFFF;

uint32_t Le16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}
uint32_t Le24(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16;
}
// The top byte is widened before its shift: as an int, a value of 0x80 or more shifted by 24 would
// reach the sign bit.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
float LeFloat(const uint8_t* p) {
  return std::bit_cast<float>(Le32(p));
}

// gzip members (one after another) inflated into out, at most kUefMaxSize bytes.
bool Gunzip(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* error) {
  // Window bits 15 + 16 select the largest window and make zlib expect a gzip header and trailer
  // rather than a zlib one.
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) {
    *error = "zlib could not start";
    return false;
  }
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  uint8_t buffer[65536];
  bool ok = true;
  // Each pass inflates into the same 64 KB buffer and appends what came out. Running out of input
  // is not noticed here directly: the next inflate call can make no progress and returns
  // Z_BUF_ERROR, which is reported as truncation.
  for (;;) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t produced = sizeof buffer - zs.avail_out;
    // The limit is tested before the append, so a small file that expands enormously is stopped
    // with out still within kUefMaxSize.
    if (out->size() + produced > kUefMaxSize) {
      *error = Format("decompressed image is larger than %zu bytes", kUefMaxSize);
      ok = false;
      break;
    }
    out->insert(out->end(), buffer, buffer + produced);
    if (rc == Z_STREAM_END) {
      // Another member may follow; anything else after the stream is ignored.
      if (zs.avail_in >= 2 && zs.next_in[0] == 0x1F && zs.next_in[1] == 0x8B) {
        // The reset keeps the window setting and the input pointers, so decoding goes on at the
        // next member's first byte and its output is appended to the same image.
        inflateReset(&zs);
        continue;
      }
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) {
      *error = "compressed data is truncated";
    } else {
      *error = std::string("compressed data is damaged") + (zs.msg ? Format(" (%s)", zs.msg) : "");
    }
    ok = false;
    break;
  }
  inflateEnd(&zs);
  return ok;
}

// The chunks of an image, turned into events.
struct UefParser {
  UefTape* tape;
  std::string* error;
  // Parser state set by chunk 0x0117 and copied into later data and bit events. Zero means no rate
  // has been given yet, which leaves the choice to NextUefItem.
  uint16_t baud = 0;
  float base_hz = kUefDefaultBaseHz;

  // Returns false in every case, so a caller can store the reason and leave with a single return
  // statement.
  bool Fail(std::string reason) {
    *error = std::move(reason);
    return false;
  }

  bool Push(UefEvent e) {
    if (tape->events.size() >= kUefMaxEvents)
      return Fail(Format("more than %zu tape events", kUefMaxEvents));
    // Each event carries the base frequency in force when it was read. A later chunk 0x0113
    // therefore leaves earlier events alone, and playback can start at any position without
    // replaying frequency changes.
    e.base_hz = base_hz;
    tape->events.push_back(e);
    return true;
  }

  bool PushBytes(UefEvent e, const uint8_t* p, size_t n) {
    // The payload is located by index, not by pointer, because the vector may move as later chunks
    // are appended. When Push then refuses the event, the bytes stay behind, but ReadUef empties
    // the tape on failure.
    e.first = static_cast<uint32_t>(tape->bytes.size());
    tape->bytes.insert(tape->bytes.end(), p, p + n);
    return Push(e);
  }

  // Takes the framing from the caller's event and fills in the rest. An empty payload succeeds
  // without an event, as with a chunk 0x0104 that holds just its three framing bytes.
  bool Data(const uint8_t* p, uint32_t n, UefEvent framing) {
    if (n == 0) return true;
    framing.kind = UefEventKind::kData;
    framing.baud = baud;
    framing.count = n;
    return PushBytes(framing, p, n);
  }

  // A zero count adds no event, which lets chunk 0x0111 have no carrier on one side or on both.
  bool Counted(UefEventKind kind, uint32_t n) {
    if (n == 0) return true;
    UefEvent e;
    e.kind = kind;
    e.count = n;
    return Push(e);
  }

  void Note(std::string text) {
    // Notes beyond the limit are dropped silently: they serve a trace, so having too many is no
    // reason to reject the tape.
    if (tape->info.size() < kInfoLimit) tape->info.push_back(std::move(text));
  }

  // Text up to its first zero, printable characters only.
  void Info(const char* label, const uint8_t* p, size_t n) {
    std::string text = label;
    for (size_t i = 0; i < n && p[i] != 0; ++i) {
      // The label is left out of the count, so 200 characters of the text itself are kept and the
      // dots appear only when a further one follows.
      if (text.size() - std::strlen(label) >= kInfoTextLimit) {
        text += "...";
        break;
      }
      char c = static_cast<char>(p[i]);
      text += p[i] >= 0x20 && p[i] < 0x7F ? c : (c == '\n' || c == '\r' || c == '\t') ? ' ' : '?';
    }
    Note(std::move(text));
  }

  bool Chunk(uint32_t id, const uint8_t* p, uint32_t n) {
    // Must come before any read of a fixed field, as p has just n readable bytes. It records the
    // error itself, so callers simply return false.
    auto need = [&](uint32_t bytes) {
      return n >= bytes ||
             Fail(Format("chunk 0x%04x is %u bytes long, it needs at least %u", id, n, bytes));
    };
    switch (id) {
      case 0x0000: Info("origin: ", p, n); return true;
      case 0x0001: Info("instructions: ", p, n); return true;
      case 0x0003:
        if (n >= 5)
          Note(Format("inlay scan: %u x %u, %u bits per pixel", Le16(p), Le16(p + 2), p[4]));
        return true;
      case 0x0005:
        if (n >= 1) {
          tape->target_machine = p[0] & 0x0F;
          Note("target machine: " + UefMachineName(tape->target_machine));
        }
        return true;
      case 0x0120: Info("position marker: ", p, n); return true;
      case 0x0100: return Data(p, n, UefEvent{});
      case 0x0102: {
        if (!need(1)) return false;
        uint32_t unused = p[0];
        if (n == 1) return true;
        if (unused > 7)
          return Fail(Format("chunk 0x0102 leaves %u bits of its last byte unused", unused));
        UefEvent e;
        e.kind = UefEventKind::kBits;
        e.baud = baud;
        // The first payload byte says how many bits of the last byte are padding. With n = 3 and
        // unused = 3 there are two data bytes, giving 2 * 8 - 3 = 13 bits. As bits play from the
        // least significant end, the padding is at the top of the last byte.
        e.count = (n - 1) * 8 - unused;
        if (e.count == 0) return true;
        return PushBytes(e, p + 1, n - 1);
      }
      case 0x0104: {
        if (!need(3)) return false;
        UefEvent e;
        e.data_bits = p[0];
        e.parity = static_cast<char>(p[1]);
        // The stop count is a signed byte: 0xFF reads as -1, which becomes one stop bit with the
        // extra short wave.
        int stop = static_cast<int8_t>(p[2]);
        if (e.data_bits < 1 || e.data_bits > 8)
          return Fail(Format("chunk 0x0104 has %u bits per packet", p[0]));
        if (e.parity != 'N' && e.parity != 'E' && e.parity != 'O')
          return Fail(Format("chunk 0x0104 has parity 0x%02x, not N, E or O", p[1]));
        if (stop == 0 || stop < -4 || stop > 4)
          return Fail(Format("chunk 0x0104 has %d stop bits", stop));
        e.stop_bits = static_cast<uint8_t>(stop < 0 ? -stop : stop);
        e.extra_short_wave = stop < 0;
        return Data(p + 3, n - 3, e);
      }
      case 0x0110: return need(2) && Counted(UefEventKind::kCarrier, Le16(p));
      case 0x0111: {
        static const uint8_t kDummy = 0xAA;
        UefEvent dummy;
        dummy.dummy = true;
        // The && chain fixes the order of the events: carrier, dummy byte, carrier. It also stops
        // at the first failure, so the counts are read only once the length check has passed.
        return need(4) && Counted(UefEventKind::kCarrier, Le16(p)) && Data(&kDummy, 1, dummy) &&
               Counted(UefEventKind::kCarrier, Le16(p + 2));
      }
      case 0x0112: return need(2) && Counted(UefEventKind::kGapCycles, Le16(p));
      case 0x0113: {
        if (!need(4)) return false;
        float f = LeFloat(p);
        // Written as a negated range test so that a NaN, for which both comparisons are false, is
        // rejected too. The lower bound also keeps ToneSeconds from dividing by zero.
        if (!(f >= 100.0f && f <= 20000.0f))
          return Fail(Format("chunk 0x0113 sets an absurd base frequency (%g Hz)", f));
        base_hz = f;
        return true;
      }
      case 0x0114: {
        if (!need(5)) return false;
        UefEvent e;
        e.kind = UefEventKind::kSecurity;
        e.count = Le24(p);
        for (int i = 3; i < 5; ++i) {
          if (p[i] != 'P' && p[i] != 'W')
            return Fail(Format("chunk 0x0114 has pulse mark 0x%02x, not P or W", p[i]));
        }
        e.first_pulse = p[3] == 'P';
        e.last_pulse = p[4] == 'P';
        // One bit per cycle, rounded up to whole bytes: 10 cycles need 2 bytes. The subtraction n
        // - 5 below cannot wrap because need(5) has passed.
        uint32_t bytes = (e.count + 7) / 8;
        if (n - 5 < bytes)
          return Fail(Format("chunk 0x0114 holds %u cycles in %u bytes, it needs %u", e.count,
                             n - 5, bytes));
        if (e.count == 0) return true;
        return PushBytes(e, p + 5, bytes);
      }
      case 0x0116: {
        if (!need(4)) return false;
        float s = LeFloat(p);
        // As with the base frequency, the negated form also turns away a NaN.
        if (!(s >= 0.0f && s <= 3600.0f))
          return Fail(Format("chunk 0x0116 asks for an absurd gap (%g s)", s));
        if (s == 0.0f) return true;
        UefEvent e;
        e.kind = UefEventKind::kGapSeconds;
        e.seconds = s;
        return Push(e);
      }
      case 0x0117: {
        if (!need(2)) return false;
        uint32_t rate = Le16(p);
        if (rate < 50 || rate > 19200)
          return Fail(Format("chunk 0x0117 sets an absurd baud rate (%u)", rate));
        // The rate is kept in two ways: in the parser, to stamp the data that follows, and as an
        // event of its own, so that a player sees the change and WriteUefTape can write it back in
        // place.
        baud = static_cast<uint16_t>(rate);
        UefEvent e;
        e.kind = UefEventKind::kBaud;
        e.baud = baud;
        return Push(e);
      }
      default:  // 0x0101, 0x0115, 0x0130, 0x0131 and unknown ids: nothing to play
        return true;
    }
  }

  bool Parse(const uint8_t* p, size_t n) {
    if (n < kHeaderSize) return Fail(Format("%zu bytes is too short for the UEF header", n));
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0)
      return Fail("not a UEF file (bad magic, no \"UEF File!\")");
    tape->minor_version = p[10];
    tape->major_version = p[11];
    size_t at = kHeaderSize;
    while (at < n) {
      if (n - at < 6) return Fail(Format("truncated chunk header at offset %zu", at));
      uint32_t id = Le16(p + at);
      uint32_t length = Le32(p + at + 2);
      // The length is compared with what is left instead of being added to the offset, so a huge
      // value cannot overflow the sum. The check above guarantees that at least 6 bytes remain.
      if (length > n - at - 6)
        return Fail(
            Format("chunk 0x%04x at offset %zu: length %u runs beyond the end of the file "
                   "(%zu bytes left)",
                   id, at, length, n - at - 6));
      if (!Chunk(id, p + at + 6, length)) {
        *error = Format("at offset %zu: ", at) + *error;
        return false;
      }
      at += 6 + static_cast<size_t>(length);
    }
    return true;
  }
};

// Rounds to the nearest cycle. A 10-bit byte at 1200 baud takes 1/120 s, or 16666.67 cycles, and
// gives 16667.
int64_t Cycles(double seconds) {
  return std::llround(seconds * kUefClockHz);
}

// Tone cycles run at twice the base frequency, so at 1200 Hz a count of 2400 lasts one second.
double ToneSeconds(const UefEvent& e, double cycles) {
  return cycles / (2.0 * e.base_hz);
}

// Adds up the cycles in seconds and rounds once at the end, so rounding errors do not build up. A
// 1 bit is one short cycle and a 0 bit lasts two; a lone pulse at either end is half its cycle.
// For bits 101 with first_pulse set at 1200 Hz: 0.5 + 2 + 1 = 3.5 short cycles, or 2917 processor
// cycles.
int64_t SecurityDuration(const UefTape& tape, const UefEvent& e) {
  double seconds = 0;
  for (uint32_t i = 0; i < e.count; ++i) {
    size_t at = static_cast<size_t>(e.first) + i / 8;
    bool one = at < tape.bytes.size() && (tape.bytes[at] >> (7 - i % 8) & 1);
    double cycle = one ? 1.0 : 2.0;  // a short cycle is half a long one
    bool half = (i == 0 && e.first_pulse) || (i + 1 == e.count && e.last_pulse);
    seconds += ToneSeconds(e, half ? cycle / 2 : cycle);
  }
  return Cycles(seconds);
}

// Reads zero past the end, so a tape whose events point beyond its bytes plays and is written with
// zeros instead of reading out of bounds.
uint8_t ByteAt(const UefTape& tape, size_t at) {
  return at < tape.bytes.size() ? tape.bytes[at] : 0;
}

// Chunk output.
struct ChunkWriter {
  std::vector<uint8_t> out;

  ChunkWriter() {
    // The array's terminating zero is copied as well, since it is part of the file's magic; the
    // minor version then goes before the major one.
    out.assign(kMagic, kMagic + sizeof kMagic);
    out.push_back(10);  // version 0.10
    out.push_back(0);
  }
  void Chunk(uint16_t id, const std::vector<uint8_t>& payload) {
    Chunk(id, payload.data(), payload.size());
  }
  void Chunk(uint16_t id, const uint8_t* p, size_t n) {
    uint32_t length = static_cast<uint32_t>(n);
    const uint8_t head[6] = {
        static_cast<uint8_t>(id),           static_cast<uint8_t>(id >> 8),
        static_cast<uint8_t>(length),       static_cast<uint8_t>(length >> 8),
        static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    out.insert(out.end(), head, head + 6);
    out.insert(out.end(), p, p + n);
  }
  // Stores just the low 16 bits of value; longer counts have to go through Counted.
  void Word(uint16_t id, uint32_t value) {
    const uint8_t w[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Chunk(id, w, 2);
  }
  // A count in 2-byte chunks of at most 0xFFFF each.
  void Counted(uint16_t id, uint32_t count) {
    // A count of 100000 becomes chunks of 65535 and 34465, and zero writes nothing. The reader
    // turns each chunk into its own event, with the same total length.
    while (count > 0) {
      uint32_t part = std::min<uint32_t>(count, kMaxCarrierChunk);
      Word(id, part);
      count -= part;
    }
  }
  void Float(uint16_t id, float value) {
    uint32_t v = std::bit_cast<uint32_t>(value);
    const uint8_t f[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Chunk(id, f, 4);
  }
  void Origin(const std::string& origin) {
    std::vector<uint8_t> text(origin.begin(), origin.end());
    text.push_back(0);
    Chunk(0x0000, text);
  }
  std::vector<uint8_t> Finish(bool compress) {
    // Without compression the buffer is moved out, so the writer is finished after this call.
    return compress ? GzipBytes(out.data(), out.size()) : std::move(out);
  }
};

}  // namespace

std::string UefMachineName(int code) {
  static const char* const kMachines[] = {"BBC Model A", "Electron", "BBC Model B", "BBC Master",
                                          "Atom"};
  return code >= 0 && code < 5 ? kMachines[code] : Format("machine %d", code);
}

bool ReadUef(const uint8_t* data, size_t size, UefTape* tape, std::string* error) {
  *tape = UefTape{};
  error->clear();
  std::vector<uint8_t> inflated;
  // Checked before inflating, which also keeps the size within the 32-bit input count that zlib
  // takes.
  if (size > kUefMaxSize) {
    *error = Format("file is larger than %zu bytes", kUefMaxSize);
    return false;
  }
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
    if (!Gunzip(data, size, &inflated, error)) return false;
    // From here on data points into inflated, which therefore has to live until parsing is over.
    // The parser copies the payloads it keeps, so the tape holds no pointer into it.
    data = inflated.data();
    size = inflated.size();
  }
  UefParser parser{tape, error};
  if (!parser.Parse(data, size)) {
    *tape = UefTape{};
    return false;
  }
  return true;
}

UefItem NextUefItem(UefTape* tape, int machine_baud) {
  UefPosition& at = tape->position;
  // Loops only to step over data or bit events with nothing left in them; every other event
  // returns an item from its case.
  while (at.event < tape->events.size()) {
    const UefEvent& e = tape->events[at.event];
    UefItem item;
    // The tape's own rate wins, then the machine's, then the default, so the divisions by baud
    // below never meet a zero from a missing rate.
    int baud = e.baud ? e.baud : machine_baud > 0 ? machine_baud : kUefDefaultBaud;
    switch (e.kind) {
      case UefEventKind::kData: {
        if (at.offset >= e.count) break;
        item.kind = UefItemKind::kByte;
        item.value = ByteAt(*tape, static_cast<size_t>(e.first) + at.offset);
        if (e.data_bits < 8) item.value &= static_cast<uint8_t>((1u << e.data_bits) - 1);
        item.data_bits = e.data_bits;
        item.parity = e.parity;
        item.stop_bits = e.stop_bits;
        item.dummy = e.dummy;
        item.baud = baud;
        // One start bit, the data bits, a parity bit unless there is none, and the stop bits: 8N1
        // gives 10 and 7E2 gives 11. An extra short wave adds one tone cycle, so 8N1 at 1200 baud
        // grows from 16667 to 17500 processor cycles at the default base frequency.
        int bits = 1 + e.data_bits + (e.parity != 'N') + e.stop_bits;
        double seconds = static_cast<double>(bits) / baud;
        if (e.extra_short_wave) seconds += ToneSeconds(e, 1);
        item.duration = Cycles(seconds);
        // After the last byte the position moves straight to the next event, so it does not come
        // to rest at the end of a used-up one.
        if (++at.offset < e.count) return item;
        at = {at.event + 1, 0};
        return item;
      }
      case UefEventKind::kBits: {
        if (at.offset >= e.count) break;
        item.kind = UefItemKind::kBit;
        // Bit 0 of each byte plays first, the opposite of the order SecurityDuration uses for
        // security cycles.
        item.value =
            ByteAt(*tape, static_cast<size_t>(e.first) + at.offset / 8) >> (at.offset % 8) & 1;
        item.baud = baud;
        item.duration = Cycles(1.0 / baud);
        if (++at.offset < e.count) return item;
        at = {at.event + 1, 0};
        return item;
      }
      case UefEventKind::kCarrier:
        item.kind = UefItemKind::kCarrier;
        item.cycles = e.count;
        item.duration = Cycles(ToneSeconds(e, e.count));
        at = {at.event + 1, 0};
        return item;
      case UefEventKind::kGapCycles:
        item.kind = UefItemKind::kGap;
        item.duration = Cycles(ToneSeconds(e, e.count));
        at = {at.event + 1, 0};
        return item;
      case UefEventKind::kGapSeconds:
        item.kind = UefItemKind::kGap;
        item.duration = Cycles(e.seconds);
        at = {at.event + 1, 0};
        return item;
      case UefEventKind::kSecurity:
        item.kind = UefItemKind::kSecurity;
        item.cycles = e.count;
        item.duration = SecurityDuration(*tape, e);
        at = {at.event + 1, 0};
        return item;
      // Takes no tape time: the item just reports the new rate, and later data events already
      // carry it themselves.
      case UefEventKind::kBaud:
        item.kind = UefItemKind::kBaud;
        item.baud = e.baud;
        at = {at.event + 1, 0};
        return item;
    }
    at = {at.event + 1, 0};  // an empty data or bits event
  }
  return UefItem{};
}

void RewindUef(UefTape* tape) {
  tape->position = UefPosition{};
}

// Looks ahead without moving the position. Only data and bit events with nothing left are passed
// over, as NextUefItem does, so true means its next item would be kEnd. A remaining carrier, gap
// or rate change still counts as tape to play.
bool UefAtEnd(const UefTape& tape) {
  for (size_t i = tape.position.event; i < tape.events.size(); ++i) {
    const UefEvent& e = tape.events[i];
    bool counted = e.kind == UefEventKind::kData || e.kind == UefEventKind::kBits;
    // The offset belongs to the event at the position alone; those after it have not been started.
    uint32_t done = i == tape.position.event ? tape.position.offset : 0;
    if (!counted || done < e.count) return false;
  }
  return true;
}

std::vector<uint8_t> WriteUefRecording(const UefRecording& recording, bool compress) {
  ChunkWriter w;
  w.Origin(recording.origin);
  // The rate comes before the first block because the reader applies it just to data that follows.
  w.Word(0x0117, static_cast<uint32_t>(recording.baud));
  for (const UefRecordedBlock& b : recording.blocks) {
    w.Counted(0x0112, b.gap_cycles);
    if (b.dummy_byte) {
      // 0x0111 takes at most 0xFFFF cycles either side; the rest as 0x0110.
      uint32_t before = std::min<uint32_t>(b.carrier_cycles, kMaxCarrierChunk);
      uint32_t after = std::min<uint32_t>(b.carrier_after_dummy, kMaxCarrierChunk);
      // The excess goes on the outer side of the dummy chunk, so the dummy byte keeps its place. A
      // carrier of 70000 cycles gives 4465 here and 65535 inside chunk 0x0111; after the dummy the
      // order is reversed.
      w.Counted(0x0110, b.carrier_cycles - before);
      const uint8_t c[4] = {static_cast<uint8_t>(before), static_cast<uint8_t>(before >> 8),
                            static_cast<uint8_t>(after), static_cast<uint8_t>(after >> 8)};
      w.Chunk(0x0111, c, 4);
      w.Counted(0x0110, b.carrier_after_dummy - after);
    } else {
      w.Counted(0x0110, b.carrier_cycles);
    }
    if (!b.bytes.empty()) w.Chunk(0x0100, b.bytes);
  }
  w.Counted(0x0110, recording.trailing_carrier);
  return w.Finish(compress);
}

std::vector<uint8_t> WriteUefTape(const UefTape& tape, bool compress) {
  ChunkWriter w;
  w.Origin("Corvale");
  // Mirrors the frequency the reader will have at this point. It starts from the same default, and
  // a chunk 0x0113 is written only before an event that differs from it.
  float base_hz = kUefDefaultBaseHz;
  auto slice = [&](uint32_t first, size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = ByteAt(tape, static_cast<size_t>(first) + i);
    return v;
  };
  for (const UefEvent& e : tape.events) {
    if (e.base_hz != base_hz) {
      w.Float(0x0113, e.base_hz);
      base_hz = e.base_hz;
    }
    switch (e.kind) {
      case UefEventKind::kData: {
        std::vector<uint8_t> bytes = slice(e.first, e.count);
        if (e.dummy) {
          // The carrier on either side is written as its own chunks.
          w.Chunk(0x0111, std::vector<uint8_t>{0, 0, 0, 0});
          break;
        }
        // Plain 8N1 data fits the shorter chunk 0x0100, which has no framing bytes. Other framings
        // need chunk 0x0104, where a negative stop count stands for the extra short wave: -1 is
        // stored as 0xFF.
        if (e.data_bits == 8 && e.parity == 'N' && e.stop_bits == 1 && !e.extra_short_wave) {
          w.Chunk(0x0100, bytes);
        } else {
          int stop = e.extra_short_wave ? -e.stop_bits : e.stop_bits;
          bytes.insert(bytes.begin(),
                       {e.data_bits, static_cast<uint8_t>(e.parity), static_cast<uint8_t>(stop)});
          w.Chunk(0x0104, bytes);
        }
        break;
      }
      case UefEventKind::kBits: {
        std::vector<uint8_t> bytes = slice(e.first, (e.count + 7) / 8);
        // The number of padding bits in the last byte: 13 bits leave 8 - 5 = 3. The outer
        // remainder turns the 8 that a whole number of bytes would give into 0.
        bytes.insert(bytes.begin(), static_cast<uint8_t>((8 - e.count % 8) % 8));
        w.Chunk(0x0102, bytes);
        break;
      }
      case UefEventKind::kCarrier: w.Counted(0x0110, e.count); break;
      case UefEventKind::kGapCycles: w.Counted(0x0112, e.count); break;
      case UefEventKind::kGapSeconds: w.Float(0x0116, e.seconds); break;
      case UefEventKind::kSecurity: {
        std::vector<uint8_t> bytes = slice(e.first, (e.count + 7) / 8);
        bytes.insert(
            bytes.begin(),
            {static_cast<uint8_t>(e.count), static_cast<uint8_t>(e.count >> 8),
             static_cast<uint8_t>(e.count >> 16), static_cast<uint8_t>(e.first_pulse ? 'P' : 'W'),
             static_cast<uint8_t>(e.last_pulse ? 'P' : 'W')});
        w.Chunk(0x0114, bytes);
        break;
      }
      case UefEventKind::kBaud: w.Word(0x0117, e.baud); break;
    }
  }
  return w.Finish(compress);
}

std::vector<uint8_t> GzipBytes(const uint8_t* data, size_t size) {
  z_stream zs{};
  std::vector<uint8_t> out;
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return out;
  // The output gets zlib's worst-case size and some room to spare, so a single deflate call with
  // Z_FINISH can complete the stream and no loop is needed.
  out.resize(deflateBound(&zs, static_cast<uLong>(size)) + 32);
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // Trims the buffer to what was produced. An empty result means failure, since even empty input
  // gives a gzip header and trailer.
  out.resize(rc == Z_STREAM_END ? zs.total_out : 0);
  deflateEnd(&zs);
  return out;
}
