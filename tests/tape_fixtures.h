// Tapes built byte by byte in the tests (cassette blocks, UEF chunks) and a
// cassette filing system that drives the ACIA and the serial ULA as an
// operating system does: motor on, master reset and the playback set-up,
// each byte on its receive interrupt, the blocks of one file parsed and
// checked, the motor off as soon as the last block's CRC is in.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "media/tapes.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "storage/tape_blocks.h"
#include "storage/tape_deck.h"

namespace tape_test {

inline void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

inline void Chunk(std::vector<uint8_t>* uef, uint16_t id, const std::vector<uint8_t>& payload) {
  Put16(uef, id);
  Put16(uef, static_cast<uint32_t>(payload.size()));
  Put16(uef, static_cast<uint32_t>(payload.size() >> 16));
  uef->insert(uef->end(), payload.begin(), payload.end());
}

inline std::vector<uint8_t> UefHeader() {
  return {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
}

// A cassette block, byte by byte: '*', name, 0, load, exec, number, length,
// flag, 4 spare bytes, header CRC (high byte first), data, data CRC.
inline std::vector<uint8_t> CassetteBlock(const std::string& name, int number,
                                          const std::vector<uint8_t>& data, bool last,
                                          uint32_t load = 0xFFFF1900, uint32_t exec = 0xFFFF1900) {
  std::vector<uint8_t> b;
  b.push_back(0x2A);
  for (char c : name) b.push_back(static_cast<uint8_t>(c));  // (GCC 12 misreads an insert here)
  b.push_back(0);
  Put16(&b, load & 0xFFFF);
  Put16(&b, load >> 16);
  Put16(&b, exec & 0xFFFF);
  Put16(&b, exec >> 16);
  Put16(&b, static_cast<uint32_t>(number));
  Put16(&b, static_cast<uint32_t>(data.size()));
  b.push_back(last ? 0x80 : 0x00);
  for (int i = 0; i < 4; ++i) b.push_back(0);
  uint16_t crc = TapeCrc(b.data() + 1, b.size() - 1);
  b.push_back(static_cast<uint8_t>(crc >> 8));
  b.push_back(static_cast<uint8_t>(crc));
  b.insert(b.end(), data.begin(), data.end());
  crc = TapeCrc(data.data(), data.size());
  b.push_back(static_cast<uint8_t>(crc >> 8));
  b.push_back(static_cast<uint8_t>(crc));
  return b;
}

// The blocks a file of these bytes makes: 256 bytes a block, the last flagged.
inline std::vector<std::vector<uint8_t>> FileBlocks(const std::string& name,
                                                    const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> blocks;
  size_t done = 0;
  int number = 0;
  do {
    const size_t n = std::min<size_t>(256, data.size() - done);
    blocks.push_back(CassetteBlock(
        name, number++,
        {data.begin() + static_cast<long>(done), data.begin() + static_cast<long>(done + n)},
        done + n == data.size()));
    done += n;
  } while (done < data.size());
  return blocks;
}

// A UEF tape of files: a carrier before every block (a longer one before a
// file's first), the blocks as 0x0100 chunks.
inline std::vector<uint8_t> UefOfFiles(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
  std::vector<uint8_t> uef = UefHeader();
  for (const auto& [name, data] : files) {
    bool first = true;
    for (const std::vector<uint8_t>& block : FileBlocks(name, data)) {
      Chunk(&uef, 0x0110,
            first ? std::vector<uint8_t>{0xC0, 0x12} : std::vector<uint8_t>{0x60, 0x09});
      Chunk(&uef, 0x0100, block);
      first = false;
    }
  }
  Chunk(&uef, 0x0110, {0x60, 0x09});
  return uef;
}

// A CSW recording built pulse by pulse: edges on the nearest sample of
// their time at the rate, each pulse stretched by the wander (1.0 none) and
// the two halves of a cycle made unequal by the skew (0: equal).
class PulseWriter {
 public:
  explicit PulseWriter(uint32_t rate, double wander = 1.0, double skew = 0.0)
      : rate_(rate), wander_(wander), skew_(skew) {}
  void Pulse(double seconds) {
    seconds *= wander_ * (high_ ? 1 + skew_ : 1 - skew_);
    high_ = !high_;
    const double end = at_ + seconds * rate_;
    pulses.push_back(
        static_cast<uint32_t>(std::max<long long>(1, std::llround(end) - std::llround(at_))));
    at_ = end;
  }
  void Carrier(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 4800); ++i) Pulse(1.0 / 4800);
  }
  void Silence(double seconds) { Pulse(seconds); }
  // At 1200 baud a 0 is a cycle of 1200 Hz, a 1 two cycles of 2400 Hz; at
  // 300 baud four times as many.
  void Bit(bool one, int baud) {
    const int cycles = (one ? 2 : 1) * 1200 / baud;
    for (int i = 0; i < 2 * cycles; ++i) Pulse(one ? 1.0 / 4800 : 1.0 / 2400);
  }
  void Byte(uint8_t v, int baud, int stop_bits = 1) {
    Bit(false, baud);
    for (int i = 0; i < 8; ++i) Bit((v >> i) & 1, baud);
    for (int i = 0; i < stop_bits; ++i) Bit(true, baud);
  }
  void Bytes(const std::vector<uint8_t>& bytes, int baud) {
    for (uint8_t b : bytes) Byte(b, baud);
  }
  // A file as the operating system records it: a leader with the dummy
  // byte in it before the first block, a shorter carrier before the others.
  void File(const std::string& name, const std::vector<uint8_t>& data, int baud) {
    bool first = true;
    for (const std::vector<uint8_t>& block : FileBlocks(name, data)) {
      if (first) {
        Carrier(1.0);
        Byte(0xAA, baud);
        Carrier(1.0);
      } else {
        Carrier(0.5);
      }
      Bytes(block, baud);
      first = false;
    }
    Carrier(0.5);
  }
  std::vector<uint32_t> pulses;

 private:
  uint32_t rate_;
  double wander_, skew_;
  double at_ = 0;
  bool high_ = false;
};

// RLE data of the pulses: a byte each, or 0 and four bytes from 256 samples.
inline std::vector<uint8_t> Rle(const std::vector<uint32_t>& pulses) {
  std::vector<uint8_t> rle;
  for (uint32_t p : pulses) {
    if (p > 0 && p < 256) {
      rle.push_back(static_cast<uint8_t>(p));
      continue;
    }
    rle.push_back(0);
    for (int i = 0; i < 4; ++i) rle.push_back(static_cast<uint8_t>(p >> (8 * i)));
  }
  return rle;
}

// A CSW file of the pulses: version 1 (RLE) or 2 (compression 1 RLE, 2
// Z-RLE), the pulse count in the header as given (-1: the true count).
inline std::vector<uint8_t> CswFile(int version, int compression, uint32_t rate,
                                    const std::vector<uint32_t>& pulses, int64_t count = -1) {
  const std::string signature = "Compressed Square Wave";
  std::vector<uint8_t> f(signature.begin(), signature.end());
  f.push_back(0x1A);
  std::vector<uint8_t> data = Rle(pulses);
  if (version == 1) {
    f.insert(f.end(),
             {1, 1, static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), 1, 0, 0, 0, 0});
  } else {
    f.insert(f.end(), {2, 0});
    const uint32_t n =
        count < 0 ? static_cast<uint32_t>(pulses.size()) : static_cast<uint32_t>(count);
    for (uint32_t v : {rate, n})
      for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    f.insert(f.end(), {static_cast<uint8_t>(compression), 0, 0});
    const std::string app = "tests";
    f.insert(f.end(), app.begin(), app.end());
    f.insert(f.end(), 16 - app.size(), 0);
    if (compression == 2) {
      uLongf length = compressBound(static_cast<uLong>(data.size()));
      std::vector<uint8_t> packed(length);
      compress2(packed.data(), &length, data.data(), static_cast<uLong>(data.size()), 9);
      packed.resize(length);
      data = packed;
    }
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// What one load read off the tape.
struct LoadedFile {
  std::string name;
  uint32_t load = 0, exec = 0;
  std::vector<uint8_t> data;
  int blocks = 0;
  bool complete = false;       // every block with good CRCs, the last one flagged
  uint64_t first_byte_at = 0;  // cycle of the first sync byte (real timing)
};

// A cassette filing system at the registers. Each Load starts as the
// operating system's does (the motor off twice, which ends any earlier tape
// process, then on; a master reset and 0xD5, or 0xD6 at 300 baud), takes a
// byte on each receive interrupt (the status, then the data), skips whatever is not a block until a
// sync byte, reads blocks until the one flagged last, and stops the motor as soon as that block's
// data CRC is in. With real timing the clock moves straight to each thing the tape gives.
class CassetteOs {
 public:
  CassetteOs(Session& s, bool real_timing) : s_(s), m_(*s.machine), real_(real_timing) {}

  LoadedFile Load(const std::string& name, int baud = 1200, int max_steps = 4000000) {
    std::memcpy(m_.memory_map.ram + kRequestedNameAddress, name.c_str(), name.size() + 1);
    Ula(0x00);
    Ula(0x00);
    Ula(0x85);
    Acia(0x03);
    Acia(baud == 300 ? 0xD6 : 0xD5);
    LoadedFile f;
    std::vector<uint8_t> block;
    size_t need = 0;  // the block's whole length, once its header is in
    bool first_byte = true;
    for (int i = 0; i < max_steps && m_.tape_deck.tape_active; ++i) {
      if (real_)
        m_.run_loop.cycles_total = std::max(m_.run_loop.cycles_total + 1, m_.tape_deck.tape_due);
      TapeStepActive(m_);
      Serve();
      if (!AciaIrq(m_.acia)) continue;
      const uint8_t status = AciaRead(m_, 0xFE08);
      const uint8_t byte = AciaRead(m_, 0xFE09);
      if (!(status & kAciaReceiveFull)) continue;   // carrier detect
      if (block.empty() && byte != 0x2A) continue;  // hunting for a block's sync byte
      if (first_byte) f.first_byte_at = m_.run_loop.cycles_total;
      first_byte = false;
      block.push_back(byte);
      const int nl = NameLength(block);  // -1 while the name is not all in
      if (nl < 0) continue;
      const size_t header_end = static_cast<size_t>(nl) + 21;  // where the data starts
      if (need == 0 && block.size() == header_end) {
        const size_t length = block[nl + 12] | block[nl + 13] << 8;
        if (length > 256) break;
        need = header_end + length + 2;
      }
      if (need == 0 || block.size() < need) continue;
      // A whole block: h is its header after the name.
      const uint8_t* h = block.data() + nl + 2;
      const size_t length = h[10] | h[11] << 8;
      const uint16_t header_crc = static_cast<uint16_t>(h[17] << 8 | h[18]);
      const uint16_t data_crc = static_cast<uint16_t>(h[19 + length] << 8 | h[20 + length]);
      if (TapeCrc(block.data() + 1, nl + 18) != header_crc || TapeCrc(h + 19, length) != data_crc)
        break;
      const std::string block_name(reinterpret_cast<const char*>(block.data() + 1), nl);
      const int number = h[8] | h[9] << 8;
      if (f.blocks == 0) {
        f.name = block_name;
        f.load = static_cast<uint32_t>(h[0] | h[1] << 8 | h[2] << 16) | static_cast<uint32_t>(h[3])
                                                                            << 24;
        f.exec = static_cast<uint32_t>(h[4] | h[5] << 8 | h[6] << 16) | static_cast<uint32_t>(h[7])
                                                                            << 24;
      }
      if (number != f.blocks || block_name != f.name) break;  // "Block?"
      f.data.insert(f.data.end(), h + 19, h + 19 + length);
      ++f.blocks;
      const bool last = h[12] & 0x80;
      block.clear();
      need = 0;
      if (last) {
        Ula(0x00);  // at once: the last block's CRC is in
        f.complete = true;
        return f;
      }
    }
    Ula(0x00);
    return f;
  }

  void Serve() {
    MachineEvent e;
    while (TakeEvent(m_, &e)) {
      if (e.kind == EventKind::kTapePlayback) ServeTapePlayback(s_);
      if (e.kind == EventKind::kTapeRecorded) SaveRecordedTape(s_, e.count, e.count_b);
      if (e.kind == EventKind::kWarning)
        ShowMessage(s_, e.text, kWarningCaption, HostIcon::kWarning);
      if (e.kind == EventKind::kError) ReportError(s_, e.code, e.text);
    }
  }

 private:
  // The block's name length once its terminating zero is in, else -1.
  static int NameLength(const std::vector<uint8_t>& block) {
    for (size_t i = 1; i < block.size() && i <= 11; ++i)
      if (block[i] == 0) return static_cast<int>(i) - 1;
    return -1;
  }
  void Ula(uint8_t v) {
    SerialUlaWrite(m_, v);
    Serve();
  }
  void Acia(uint8_t v) {
    AciaWrite(m_, 0xFE08, v);
    Serve();
  }
  Session& s_;
  Machine& m_;
  bool real_;
};

}  // namespace tape_test
