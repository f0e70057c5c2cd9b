// CSW tape recordings ("compressed square wave"): the reader (versions 1 and
// 2, RLE and Z-RLE through zlib), the measurement of the pulses into what
// the serial ULA's cassette input makes of them at 1200 or 300 baud, and
// the writer (a recording appended as pulses, the file written again).
//
// A CSW file holds the lengths of the signal's half-waves ("pulses") in
// samples at its sample rate; the polarity flips at every pulse. RLE data
// is a byte 1-255 per pulse, or a 0 and a 4-byte little-endian length.
// Version 2 counts its pulses in the header and may compress the RLE data
// with zlib (Z-RLE).
//
// On the cassette interface a 0 bit at 1200 baud is one cycle of 1200 Hz
// (two long pulses) and a 1 bit two cycles of 2400 Hz (four short pulses);
// at 300 baud four and eight cycles. A byte is a start bit (0), eight data
// bits least significant first and a stop bit (1); carrier is 2400 Hz.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/uef.h"

constexpr size_t kCswMaxFileSize = 16 * 1024 * 1024;            // bytes on the host
constexpr size_t kCswMaxData = 64 * 1024 * 1024;                // bytes of RLE data, decompressed
constexpr uint32_t kCswMinRate = 1000, kCswMaxRate = 10000000;  // samples per second

struct CswTape {
  uint8_t major_version = 2;
  uint8_t minor_version = 0;
  uint32_t sample_rate = 44100;
  uint8_t compression = 2;  // 1 RLE, 2 Z-RLE
  bool first_pulse_high = false;
  std::string encoder;                    // version 2's encoding application
  std::vector<uint8_t> header_extension;  // version 2, kept for a rewrite
  // The pulses as RLE data, whole pulses only, and how many there are.
  std::vector<uint8_t> rle;
  uint32_t pulse_count = 0;
};

// Reads a CSW file. False, with the reason in error, when it is refused (not
// a CSW file, a header that is short, from a newer version, or absurd, no
// whole pulse). True when it plays: problem is then empty, or says where it
// stops short of what the file claims (data cut short, a zero-length pulse,
// a damaged zlib stream, fewer pulses than the header counts); the tape
// holds the pulses before that point.
bool ReadCsw(const uint8_t* data, size_t size, CswTape* tape, std::string* error,
             std::string* problem);
// Whether the bytes start like a CSW file (its signature).
bool IsCswFile(const uint8_t* data, size_t size);

// The recording measured as the serial ULA does at a rate (1200 or 300
// baud): each pulse short (2400 Hz), long (1200 Hz) or neither against the
// midpoints; a start bit's long pulses begin a byte, framed 8N1 by counting
// each bit's pulses; runs of short pulses (two bits' worth at least) are
// carrier, anything else (a silence, noise, a broken byte) a gap. A dummy byte 0xAA alone in a
// carrier is marked as such; a short stretch of carrier between two bytes (stop bits held longer)
// stays part of the bytes' time. Durations are the recording's own, in 2 MHz cycles.
std::vector<UefItem> DecodeCswItems(const CswTape& tape, int baud);

// The file's bytes: the tape's version (a version 1 tape as version 1.01
// RLE), compression, rate and polarity, with its pulses.
std::vector<uint8_t> WriteCsw(const CswTape& tape);
// A recording appended to the tape as pulses at its sample rate: for each
// block its silence, its carrier (with the dummy byte when asked) and its
// bytes at the recording's rate, then the trailing carrier.
void AppendCswRecording(CswTape* tape, const UefRecording& recording);
// Appends one pulse of that many samples (at least 1) to the RLE data.
void AppendCswPulse(CswTape* tape, uint32_t samples);
