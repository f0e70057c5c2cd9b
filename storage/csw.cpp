// CSW tape recordings: reader, the serial ULA's measurement of the pulses,
// writer.
#include "storage/csw.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/format.h"

namespace {

constexpr char kSignature[] = "Compressed Square Wave";  // 22 characters, then 0x1A
constexpr size_t kSignatureSize = 22;
constexpr size_t kVersion1Header = 0x20;
constexpr size_t kVersion2Header = 0x34;
constexpr size_t kEncoderSize = 16;

uint32_t Le16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}
// The top byte is widened before its shift: as a plain int, a value of 0x80 or more moved up 24
// bits would run into the sign.
uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The zlib stream inflated into out, at most kCswMaxData bytes; a stream cut
// short or damaged keeps what came out before the fault, with the fault in
// problem.
void Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out, std::string* problem) {
  // Zeroed fields leave the allocator pointers null, which makes zlib use its own.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    *problem = "zlib could not start";
    return;
  }
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  uint8_t buffer[65536];
  for (;;) {
    zs.next_out = buffer;
    zs.avail_out = sizeof buffer;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - zs.avail_out;
    // The insert below takes at most this much, so out stays within kCswMaxData and the
    // subtraction cannot wrap. Output that fills the room exactly is no fault; one byte more is.
    const size_t room = kCswMaxData - out->size();
    out->insert(out->end(), buffer, buffer + std::min(produced, room));
    if (produced > room) {
      *problem =
          Format("the pulses come to more than %zu bytes; the rest is left off", kCswMaxData);
      break;
    }
    if (rc == Z_STREAM_END) break;  // anything after the stream is ignored
    if (rc == Z_OK) continue;
    // When the input runs out before the end of the stream, the next call can make no progress and
    // gives Z_BUF_ERROR with nothing left to read. That tells a truncated stream from a corrupt
    // one.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0)
      *problem = "the compressed data is cut short";
    else
      *problem =
          std::string("the compressed data is damaged") + (zs.msg ? Format(" (%s)", zs.msg) : "");
    break;
  }
  inflateEnd(&zs);
}

// How many of the RLE bytes hold whole pulses, at most limit of them
// (counted into the tape); the first fault, if any, in problem.
size_t WholePulses(const uint8_t* p, size_t n, uint64_t limit, CswTape* tape,
                   std::string* problem) {
  // At the top of the loop this is the start of a pulse, and it moves on only past a complete one.
  // The value returned is therefore a clean cut: the callers keep that many bytes and a broken
  // last pulse falls away.
  size_t at = 0;
  uint32_t count = 0;
  while (at < n && count < limit) {
    if (p[at] != 0) {
      ++at;
      ++count;
      continue;
    }
    // A zero byte announces a 32-bit length, low byte first, in the four bytes after it: 00 2C 01
    // 00 00 is one pulse of 300 samples.
    if (n - at < 5) {
      *problem = Format("the data stops inside the length of pulse %u", count + 1);
      break;
    }
    if (Le32(p + at + 1) == 0) {
      *problem = Format("pulse %u has a length of zero", count + 1);
      break;
    }
    at += 5;
    ++count;
  }
  tape->pulse_count = count;
  return at;
}

}  // namespace

bool IsCswFile(const uint8_t* data, size_t size) {
  // The size must exceed 22, not just reach it, because the byte after the signature is read too.
  return size > kSignatureSize && std::memcmp(data, kSignature, kSignatureSize) == 0 &&
         data[kSignatureSize] == 0x1A;
}

bool ReadCsw(const uint8_t* p, size_t size, CswTape* tape, std::string* error,
             std::string* problem) {
  *tape = CswTape{};
  error->clear();
  problem->clear();
  // Refusing clears whatever was filled in so far, so a false return comes with an empty tape and
  // the reason in error. Faults that still leave pulses to use go into problem instead, and the
  // function returns true.
  auto refuse = [&](std::string reason) {
    *tape = CswTape{};
    *error = std::move(reason);
    return false;
  };
  if (size > kCswMaxFileSize)
    return refuse(Format("the file is larger than %zu bytes", kCswMaxFileSize));
  if (!IsCswFile(p, size))
    return refuse("there is no \"Compressed Square Wave\" signature at its start");
  if (size < kVersion1Header)
    return refuse(Format("%zu bytes is too short for a CSW header", size));
  tape->major_version = p[0x17];
  tape->minor_version = p[0x18];
  size_t data_start = 0;
  // The version 1 branch reads no pulse count from the header, so this stays at the most
  // pulse_count can hold; version 2 replaces it with the header's own count.
  uint64_t limit = UINT32_MAX;
  if (tape->major_version == 1) {
    tape->sample_rate = Le16(p + 0x19);
    tape->compression = p[0x1B];
    tape->first_pulse_high = p[0x1C] & 1;
    if (tape->compression != 1)
      return refuse(
          Format("version 1 has compression %u, where only 1 (RLE) is defined", tape->compression));
    data_start = kVersion1Header;
  } else if (tape->major_version == 2) {
    if (size < kVersion2Header)
      return refuse(Format("%zu bytes is too short for a version 2 CSW header", size));
    tape->sample_rate = Le32(p + 0x19);
    limit = Le32(p + 0x1D);
    tape->compression = p[0x21];
    tape->first_pulse_high = p[0x22] & 1;
    const size_t extension = p[0x23];
    const uint8_t* name = p + 0x24;
    // The name ends at its first zero byte, or takes all 16 bytes when there is none, since find
    // then returns the end of the field.
    tape->encoder.assign(reinterpret_cast<const char*>(name),
                         std::find(name, name + kEncoderSize, 0) - name);
    for (char& c : tape->encoder)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    if (tape->compression != 1 && tape->compression != 2)
      return refuse(Format("compression %u is neither 1 (RLE) nor 2 (Z-RLE)", tape->compression));
    // Written as a subtraction, which cannot wrap because the size has just been found to cover
    // the fixed header.
    if (size - kVersion2Header < extension)
      return refuse(
          Format("the header extension of %zu bytes runs past the end of the file", extension));
    tape->header_extension.assign(p + kVersion2Header, p + kVersion2Header + extension);
    data_start = kVersion2Header + extension;
  } else {
    return refuse(Format("version %u.%02u is not one this program reads (1 and 2)",
                         tape->major_version, tape->minor_version));
  }
  if (tape->sample_rate < kCswMinRate || tape->sample_rate > kCswMaxRate)
    return refuse(Format("a sample rate of %u Hz is absurd", tape->sample_rate));
  const uint8_t* data = p + data_start;
  const size_t data_size = size - data_start;
  if (tape->compression == 2) {
    std::vector<uint8_t> inflated;
    Inflate(data, data_size, &inflated, problem);
    std::string pulse_problem;
    inflated.resize(WholePulses(inflated.data(), inflated.size(), limit, tape, &pulse_problem));
    tape->rle = std::move(inflated);
    // A fault in the compressed stream takes precedence, as a pulse cut off at the end is usually
    // just its consequence.
    if (problem->empty()) *problem = pulse_problem;
  } else {
    // (The file's limit is below kCswMaxData.)
    tape->rle.assign(data, data + WholePulses(data, data_size, limit, tape, problem));
  }
  // Too few pulses are reported here, unless an earlier fault already explains them. Pulses beyond
  // the header's count were left out by WholePulses without a message.
  if (problem->empty() && tape->major_version == 2 && tape->pulse_count < limit)
    *problem = Format("the header counts %u pulses, the data holds %u",
                      static_cast<uint32_t>(limit), tape->pulse_count);
  if (tape->pulse_count == 0) return refuse(problem->empty() ? "it holds no pulses" : *problem);
  return true;
}

namespace {

// The pulses one at a time, with the time they take.
class PulseReader {
 public:
  // A position together with the samples passed before it, so that going back restores the time
  // along with the place.
  struct Mark {
    size_t at = 0;
    uint64_t samples = 0;
  };
  explicit PulseReader(const CswTape& tape)
      : rle_(tape.rle),
        cycles_per_sample_(static_cast<double>(kUefClockHz) / tape.sample_rate),
        longest_(static_cast<uint64_t>(tape.sample_rate) * 10) {}
  // The next pulse's length in 2 MHz cycles; false at the end.
  bool Next(double* cycles) {
    if (mark_.at >= rle_.size()) return false;
    uint64_t n = rle_[mark_.at];
    if (n != 0) {
      ++mark_.at;
    } else {
      if (rle_.size() - mark_.at < 5) return false;
      n = Le32(rle_.data() + mark_.at + 1);
      mark_.at += 5;
    }
    n = std::min(n, longest_);  // a silence of hours counts as ten seconds
    // The shortened length is what counts towards the time, so Time and the cycles given out by
    // Next agree on a long silence.
    mark_.samples += n;
    *cycles = static_cast<double>(n) * cycles_per_sample_;
    return true;
  }
  Mark mark() const { return mark_; }
  void Back(Mark m) { mark_ = m; }
  // Times come from the whole number of samples since the start and are rounded once. Durations
  // taken as differences of two such times add up without drift.
  int64_t Time(Mark m) const {
    return std::llround(static_cast<double>(m.samples) * cycles_per_sample_);
  }
  int64_t Now() const { return Time(mark_); }

 private:
  const std::vector<uint8_t>& rle_;
  double cycles_per_sample_;
  uint64_t longest_;
  Mark mark_;
};

// Pulse lengths in 2 MHz cycles: half a cycle of 2400 Hz is 416.7, of 1200
// Hz 833.3; the midpoint between them parts short from long. Much shorter
// or longer is neither (noise, silence).
constexpr double kShortHalf = kUefClockHz / 4800.0;
constexpr double kLongHalf = kUefClockHz / 2400.0;
// With a 2 MHz clock the bounds are about 208, 625 and 1250 cycles. At 44,100 Hz a sample is about
// 45.4 cycles, so 5 to 13 samples are short, 14 to 27 long, and anything else is neither.
constexpr double kMidpoint = (kShortHalf + kLongHalf) / 2;
constexpr double kShortest = kShortHalf / 2;
constexpr double kLongest = kLongHalf * 1.5;

enum class Pulse : uint8_t { kShort, kLong, kOther };

Pulse Classify(double cycles) {
  if (cycles < kShortest || cycles >= kLongest) return Pulse::kOther;
  return cycles < kMidpoint ? Pulse::kShort : Pulse::kLong;
}

// A byte framed 8N1 from the reader's position: each bit its count of
// pulses of one kind. False (the reader anywhere) when the pulses do not
// make one.
bool ReadByte(PulseReader* r, int zero_pulses, int one_pulses, uint8_t* value) {
  uint8_t v = 0;
  for (int bit = 0; bit < 10; ++bit) {
    double cycles = 0;
    if (!r->Next(&cycles)) return false;
    const Pulse kind = Classify(cycles);
    if (kind == Pulse::kOther) return false;
    if (bit == 0 && kind != Pulse::kLong) return false;   // the start bit is a 0
    if (bit == 9 && kind != Pulse::kShort) return false;  // the stop bit a 1
    // The first pulse of a bit settles both its value and how many more of the same kind must
    // follow. At 1200 baud a 0 is two long pulses and a 1 four short ones, which take the same
    // time; at 300 baud it is 8 and 16.
    const int count = kind == Pulse::kLong ? zero_pulses : one_pulses;
    for (int k = 1; k < count; ++k) {
      if (!r->Next(&cycles) || Classify(cycles) != kind) return false;
    }
    // Data bits arrive lowest first: bit 1 of the frame is bit 0 of the value. Bits 0 and 9 are
    // the framing and add nothing.
    if (bit >= 1 && bit <= 8 && kind == Pulse::kShort) v |= static_cast<uint8_t>(1 << (bit - 1));
  }
  *value = v;
  return true;
}

}  // namespace

std::vector<UefItem> DecodeCswItems(const CswTape& tape, int baud) {
  // Any rate other than 300 is taken as 1200.
  baud = baud == 300 ? 300 : 1200;
  const int zero_pulses = 2 * 1200 / baud, one_pulses = 4 * 1200 / baud;
  // Carrier shorter than this between two bytes is stop bits held longer.
  const int64_t kept_in_bytes = 20LL * kUefClockHz / baud;
  std::vector<UefItem> items;
  PulseReader r(tape);
  // The stretch of carrier or gap in progress.
  UefItemKind run = UefItemKind::kEnd;
  int64_t run_start = 0;
  uint32_t run_pulses = 0;
  // A carrier of less than two bits is noise in a gap; gaps side by side are one.
  auto flush = [&](int64_t now) {
    // kEnd stands for no stretch in progress, so flushing twice adds nothing.
    if (run == UefItemKind::kEnd) return;
    UefItem item;
    // The two-bit limit is 8 short pulses at 1200 baud and 32 at 300; a stretch below it is turned
    // into a gap here and can then join the gap before it.
    item.kind =
        run == UefItemKind::kCarrier && run_pulses < 2u * one_pulses ? UefItemKind::kGap : run;
    // Two pulses make one cycle of carrier.
    item.cycles = item.kind == UefItemKind::kCarrier ? run_pulses / 2 : 0;
    item.duration = now - run_start;
    run = UefItemKind::kEnd;
    if (item.kind == UefItemKind::kGap && !items.empty() &&
        items.back().kind == UefItemKind::kGap) {
      items.back().duration += item.duration;
      return;
    }
    items.push_back(item);
  };
  auto extend = [&](UefItemKind kind, int64_t at) {
    // A change of kind closes the old stretch at the very time the new one opens, so no time is
    // lost or counted twice between items.
    if (run != kind) {
      flush(at);
      run = kind;
      run_start = at;
      run_pulses = 0;
    }
    ++run_pulses;
  };
  for (;;) {
    const PulseReader::Mark before = r.mark();
    double cycles = 0;
    if (!r.Next(&cycles)) break;
    const Pulse kind = Classify(cycles);
    if (kind == Pulse::kLong) {
      // ReadByte checks the start bit from its first pulse, so the pulse just classified has to be
      // handed back.
      r.Back(before);
      uint8_t value = 0;
      if (ReadByte(&r, zero_pulses, one_pulses, &value)) {
        const int64_t start = r.Time(before);
        // The last item is still a byte only if nothing has been flushed since it, so the whole
        // carrier lies between two bytes. Its time is added to the earlier byte and the stretch is
        // dropped without becoming an item.
        const bool between_bytes = run == UefItemKind::kCarrier && !items.empty() &&
                                   items.back().kind == UefItemKind::kByte &&
                                   start - run_start < kept_in_bytes;
        if (between_bytes) {
          items.back().duration += start - run_start;
          run = UefItemKind::kEnd;
        } else {
          flush(start);
        }
        UefItem item;
        item.kind = UefItemKind::kByte;
        item.value = value;
        item.baud = baud;
        item.duration = r.Now() - start;
        items.push_back(item);
        continue;
      }
      // A failed ReadByte may have read well past this pulse. Going back and stepping over one
      // pulse lets a byte that begins at the next one still be found.
      r.Back(before);
      r.Next(&cycles);  // not a byte: the pulse is noise in a gap
    }
    extend(kind == Pulse::kShort ? UefItemKind::kCarrier : UefItemKind::kGap, r.Time(before));
  }
  flush(r.Now());
  // A dummy byte: 0xAA alone between stretches of carrier or gap.
  for (size_t i = 0; i < items.size(); ++i) {
    UefItem& item = items[i];
    if (item.kind != UefItemKind::kByte || item.value != 0xAA) continue;
    const bool alone_before = i == 0 || items[i - 1].kind != UefItemKind::kByte;
    const bool alone_after = i + 1 == items.size() || items[i + 1].kind != UefItemKind::kByte;
    // The start and end of the tape count as alone too. An 0xAA with another byte directly beside
    // it stays ordinary data.
    item.dummy = alone_before && alone_after;
  }
  return items;
}

void AppendCswPulse(CswTape* tape, uint32_t samples) {
  // A length of zero would be written as the byte that marks a long pulse and throw off all that
  // follows, hence at least 1. Lengths up to 255 take one byte; 256 becomes 00 00 01 00 00.
  samples = std::max<uint32_t>(samples, 1);
  if (samples < 256) {
    tape->rle.push_back(static_cast<uint8_t>(samples));
  } else {
    tape->rle.push_back(0);
    Put32(&tape->rle, samples);
  }
  ++tape->pulse_count;
}

void AppendCswRecording(CswTape* tape, const UefRecording& recording) {
  const double rate = tape->sample_rate;
  const int baud = recording.baud == 300 ? 300 : 1200;
  const int zero_pulses = 2 * 1200 / baud, one_pulses = 4 * 1200 / baud;
  double at = 0;  // in samples: each edge falls on the sample nearest its time
  auto pulse = [&](double seconds) {
    const double end = at + seconds * rate;
    // Both ends are rounded and at keeps its fraction, so the error does not build up. At 44,100
    // Hz a short pulse is 9.1875 samples: the edges fall at 9, 18 and 28, giving lengths of 9, 9
    // and 10.
    const int64_t n = std::llround(end) - std::llround(at);
    at = end;
    AppendCswPulse(tape, static_cast<uint32_t>(std::clamp<int64_t>(n, 1, UINT32_MAX)));
  };
  auto carrier = [&](uint32_t cycles) {
    // The product is taken in 64 bits, as twice a large cycle count would overflow 32.
    for (uint64_t i = 0; i < 2ULL * cycles; ++i) pulse(1.0 / 4800);
  };
  auto bit = [&](bool one) {
    for (int i = 0; i < (one ? one_pulses : zero_pulses); ++i) pulse(one ? 1.0 / 4800 : 1.0 / 2400);
  };
  auto byte = [&](uint8_t v) {
    // The same frame ReadByte expects: a 0 to start, eight bits from the lowest up, then a 1.
    bit(false);
    for (int i = 0; i < 8; ++i) bit((v >> i) & 1);
    bit(true);
  };
  for (const UefRecordedBlock& b : recording.blocks) {
    // The whole gap is one pulse; 2400 gap cycles make it a second long. From two cycles up it
    // exceeds kLongest, so DecodeCswItems takes it for a gap again.
    if (b.gap_cycles > 0) pulse(b.gap_cycles / 2400.0);
    carrier(b.carrier_cycles);
    if (b.dummy_byte) {
      byte(0xAA);
      carrier(b.carrier_after_dummy);
    }
    for (uint8_t v : b.bytes) byte(v);
  }
  carrier(recording.trailing_carrier);
  tape->encoder = recording.origin;
}

std::vector<uint8_t> WriteCsw(const CswTape& tape) {
  std::vector<uint8_t> out(kSignature, kSignature + kSignatureSize);
  out.push_back(0x1A);
  const uint8_t flags = tape.first_pulse_high ? 1 : 0;
  if (tape.major_version == 1) {
    // With the signature and 0x1A these nine bytes fill the 0x20-byte header: version 1.1, a rate
    // of 16 bits, RLE, the flags and three zeros. The pulses go out as RLE whatever the tape's
    // compression says.
    out.insert(out.end(), {1, 1, static_cast<uint8_t>(tape.sample_rate),
                           static_cast<uint8_t>(tape.sample_rate >> 8), 1, flags, 0, 0, 0});
    out.insert(out.end(), tape.rle.begin(), tape.rle.end());
    return out;
  }
  out.push_back(2);
  out.push_back(tape.minor_version <= 1 ? tape.minor_version : 1);
  Put32(&out, tape.sample_rate);
  Put32(&out, tape.pulse_count);
  const bool compress = tape.compression == 2;
  // The length has a single byte in the header, so the extension is cut at 255 bytes, and the same
  // figure limits what is copied below. The two must agree, since a reader finds the pulses by
  // that byte.
  const size_t extension = std::min<size_t>(tape.header_extension.size(), 255);
  out.insert(out.end(),
             {static_cast<uint8_t>(compress ? 2 : 1), flags, static_cast<uint8_t>(extension)});
  std::string encoder = tape.encoder.substr(0, kEncoderSize);
  // Padding a short name with zeros keeps the fixed part at 0x34 bytes, where the extension
  // begins.
  encoder.resize(kEncoderSize, '\0');
  out.insert(out.end(), encoder.begin(), encoder.end());
  out.insert(out.end(), tape.header_extension.begin(),
             tape.header_extension.begin() + static_cast<long>(extension));
  if (!compress) {
    out.insert(out.end(), tape.rle.begin(), tape.rle.end());
    return out;
  }
  // This is the worst case for the packed size; compress2 then replaces length with the size
  // really used, and just that much is appended. If it fails, the caller gets an empty vector and
  // no partial file.
  uLongf length = compressBound(static_cast<uLong>(tape.rle.size()));
  std::vector<uint8_t> packed(length);
  if (compress2(packed.data(), &length, tape.rle.data(), static_cast<uLong>(tape.rle.size()),
                Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(length));
  return out;
}
