// UEF tape images: the reader (plain or gzip-compressed, through zlib) into a
// tape of events a cassette model plays from a position, and the writer of a
// recording or of a whole tape back to UEF bytes.
//
// A UEF file is "UEF File!" and a zero, a minor and a major version byte,
// then chunks: id (2 bytes), length (4), payload. Integers are little-endian,
// floats IEEE-754 single little-endian. Tones are counted in cycles of twice
// the base frequency (1200 Hz unless chunk 0x0113 changes it), so 2400 Hz.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kUefMaxSize = 16 * 1024 * 1024;  // bytes, decompressed
constexpr size_t kUefMaxEvents = 1 << 20;
constexpr int kUefClockHz = 2000000;  // durations are in 2 MHz processor cycles
constexpr int kUefDefaultBaud = 1200;
constexpr float kUefDefaultBaseHz = 1200.0f;

enum class UefEventKind : uint8_t {
  kData,        // count bytes from bytes[first], each framed as the event says
  kBits,        // count raw bits from bytes[first], least significant bit first
  kCarrier,     // count cycles of 2 x base_hz
  kGapCycles,   // count units of 1 / (2 x base_hz) seconds of silence
  kGapSeconds,  // seconds of silence
  kSecurity,    // count cycles, bits from bytes[first], most significant first
  kBaud,        // later data plays at baud
};

struct UefEvent {
  UefEventKind kind = UefEventKind::kData;
  // kData framing: data bits (1-8), parity 'N', 'E' or 'O', stop bits, and
  // the extra short wave that a negative stop count in chunk 0x0104 asks for.
  uint8_t data_bits = 8;
  char parity = 'N';
  uint8_t stop_bits = 1;
  bool extra_short_wave = false;
  // kData: the dummy byte 0xAA of a carrier chunk (0x0111), not a block's.
  bool dummy = false;
  // kSecurity: the first cycle is a lone high pulse, the last a low pulse.
  bool first_pulse = false;
  bool last_pulse = false;
  // kData, kBits: the rate the tape set with chunk 0x0117 (0: none set, the
  // machine's rate applies). kBaud: the new rate.
  uint16_t baud = 0;
  float base_hz = kUefDefaultBaseHz;
  float seconds = 0;  // kGapSeconds
  uint32_t first = 0;
  uint32_t count = 0;
  bool operator==(const UefEvent&) const = default;
};

struct UefPosition {
  size_t event = 0;
  uint32_t offset = 0;  // the next byte or bit within a kData or kBits event
  bool operator==(const UefPosition&) const = default;
};

struct UefTape {
  uint8_t minor_version = 10;
  uint8_t major_version = 0;
  std::vector<UefEvent> events;
  std::vector<uint8_t> bytes;     // the payloads of kData, kBits and kSecurity
  std::vector<std::string> info;  // the text of the information chunks, for a trace
  int target_machine = -1;        // chunk 0x0005's low nibble (2: BBC Model B); -1 none
  UefPosition position;
};

// What the tape yields next, with how long it takes on the tape.
enum class UefItemKind : uint8_t { kEnd, kByte, kBit, kCarrier, kGap, kSecurity, kBaud };

struct UefItem {
  UefItemKind kind = UefItemKind::kEnd;
  uint8_t value = 0;  // kByte: the byte (masked to its data bits); kBit: 0 or 1
  uint8_t data_bits = 8;
  char parity = 'N';
  uint8_t stop_bits = 1;
  bool dummy = false;    // kByte: the dummy byte inside a carrier
  int baud = 0;          // kByte, kBit: the rate used; kBaud: the tape's new rate
  uint32_t cycles = 0;   // kCarrier, kSecurity: tone cycles
  int64_t duration = 0;  // 2 MHz processor cycles
};

// Reads a UEF file (gzip-compressed or not) into tape, at its start. False,
// with the reason in error and tape emptied, when the file is damaged.
bool ReadUef(const uint8_t* data, size_t size, UefTape* tape, std::string* error);
// The name of a target machine code of chunk 0x0005 ("BBC Model B", ...).
std::string UefMachineName(int code);

// The item at the tape's position, which then moves past it. machine_baud is
// the rate the machine reads at, used for data the tape gave no rate for (a
// rate of 0 or less counts as 1200). At the end: kEnd, position unchanged.
UefItem NextUefItem(UefTape* tape, int machine_baud);
void RewindUef(UefTape* tape);
bool UefAtEnd(const UefTape& tape);

// A recording as a tape deck collects it: for each block the silence and the
// carrier before it (with the dummy byte 0xAA between carrier_cycles and
// carrier_after_dummy when dummy_byte is set) and its bytes, sent 8N1.
struct UefRecordedBlock {
  uint32_t gap_cycles = 0;  // 1/2400 s units of silence before the carrier
  uint32_t carrier_cycles = 0;
  bool dummy_byte = false;
  uint32_t carrier_after_dummy = 0;
  std::vector<uint8_t> bytes;
};

struct UefRecording {
  int baud = kUefDefaultBaud;  // written as chunk 0x0117; the reader takes 50-19200
  std::vector<UefRecordedBlock> blocks;
  uint32_t trailing_carrier = 0;  // cycles after the last block
  std::string origin = "Corvale";
};

std::vector<uint8_t> WriteUefRecording(const UefRecording& recording, bool compress);
// The tape's events as chunks (no information chunks but an origin), so that
// reading the result gives the same events and bytes.
std::vector<uint8_t> WriteUefTape(const UefTape& tape, bool compress);

// gzip of bytes through zlib (for the writers and for tests).
std::vector<uint8_t> GzipBytes(const uint8_t* data, size_t size);
