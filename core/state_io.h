// A record's part of a save state. Each record of the machine has a Save,
// which writes it into its section, and a Load, which reads it back from
// one; both sit beside the record in its own file. The file around the
// sections (the magic, each section's tag, version and length, the media
// paths and the CRC) is the state file's own (media/save_state.cpp).
//
// A record is written as it is held: the records are plain data, so a
// record's bytes are its state. A record whose layout changes gets a new
// version, and its Load keeps the conversion from the older one.
//
// A state file is outside input. A Load reads its whole record first, then
// returns false when a value it read is one no running machine holds: a
// bool byte other than 0 or 1 (reading it as a bool would be undefined), an
// index past its array, a count past its bound. A section shorter or longer
// than its record is damage, which the file reports before such values
// (StateSectionWhole).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

// The version of a record that never changed its layout.
constexpr uint32_t kStateRecordVersion = 1;
// Counts a running machine keeps far below the range of an int (statistics
// taken once a second, instructions of one frame, writes of one frame).
constexpr int kStateCountLimit = 1 << 30;

struct StateWriter {
  std::vector<uint8_t>* out;  // the section's body so far
};

struct StateReader {
  const uint8_t* data;  // the section's body
  size_t length;
  uint32_t version;  // the section's: 1 up to the newest its record knows
  size_t taken = 0;  // bytes read so far
  bool cut = false;  // a read wanted more than the section holds
};

inline void StatePut(StateWriter& w, const void* bytes, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  w.out->insert(w.out->end(), p, p + n);
}

// The next n bytes of the section into `to`; false (and the reader cut) when
// it holds fewer.
inline bool StateTake(StateReader& r, void* to, size_t n) {
  if (r.cut || n > r.length - r.taken) {
    r.cut = true;
    return false;
  }
  std::memcpy(to, r.data + r.taken, n);
  r.taken += n;
  return true;
}

// A whole record, as it is held.
template <typename Record>
void SaveRecordBytes(const Record& record, StateWriter& w) {
  static_assert(std::is_trivially_copyable_v<Record>);
  StatePut(w, &record, sizeof record);
}
template <typename Record>
bool LoadRecordBytes(Record& record, StateReader& r) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return StateTake(r, static_cast<void*>(&record), sizeof record);
}

// Bytes whose end is mostly zero (a drive's image, the tape buffer): their
// length without the zero bytes at the end (32 bits), then those bytes; read
// back with the rest zero. A length past n is damage.
inline void SaveTrimmedBytes(const uint8_t* bytes, size_t n, StateWriter& w) {
  size_t used = n;
  while (used >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes + used - 8, 8);
    if (word != 0) break;
    used -= 8;
  }
  while (used > 0 && bytes[used - 1] == 0) --used;
  const uint32_t length = static_cast<uint32_t>(used);
  StatePut(w, &length, sizeof length);
  StatePut(w, bytes, used);
}
inline bool LoadTrimmedBytes(uint8_t* bytes, size_t n, StateReader& r) {
  uint32_t length;
  if (!StateTake(r, &length, sizeof length)) return false;
  if (length > n) {
    r.cut = true;
    return false;
  }
  if (!StateTake(r, bytes, length)) return false;
  std::memset(bytes + length, 0, n - length);
  return true;
}

// Whether the reader took the whole section and no more.
inline bool StateSectionWhole(const StateReader& r) {
  return !r.cut && r.taken == r.length;
}

// A bool's byte as stored holds 0 or 1.
inline bool StateBoolOk(const bool& b) {
  uint8_t byte;
  std::memcpy(&byte, &b, 1);
  return byte <= 1;
}
inline bool StateBoolsOk(std::initializer_list<const bool*> fields) {
  for (const bool* b : fields)
    if (!StateBoolOk(*b)) return false;
  return true;
}
template <size_t N>
bool StateBoolsOk(const bool (&array)[N]) {
  for (const bool& b : array)
    if (!StateBoolOk(b)) return false;
  return true;
}
