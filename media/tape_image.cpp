// Tape images in the cassette deck: UEF tapes and CSW recordings.
#include "media/tape_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

#include "core/machine.h"
#include "files/safe_file.h"
#include "session/host.h"
#include "session/messages.h"
#include "session/session.h"
#include "storage/csw.h"
#include "storage/tape_deck.h"
#include "storage/uef_tape.h"

namespace {

void ShowWarning(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

// The recording's pulses changed: they are measured again when next played.
void ForgetCswMeasures(Session& s) {
  for (int k = 0; k < 2; ++k) {
    s.csw_items[k] = {};
    s.csw_measured[k] = false;
  }
}

// Writes the bytes through an exclusive temporary file beside path, synced and
// renamed over it once whole (a link at the temporary name is never followed).
bool ReplaceImageFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return ReplaceFileAtomically(path, bytes.data(), bytes.size()) == FileWriteStatus::kOk;
}

// Whether the file at path is gzip-compressed (a rewrite keeps it so).
bool IsGzipFile(const std::string& path) {
  std::vector<uint8_t> magic;
  bool more = false;
  return ReadRegularFileStart(path, 2, &magic, &more) == FileReadStatus::kOk && magic.size() == 2 &&
         magic[0] == 0x1F && magic[1] == 0x8B;
}

// The tones of a recording, in cycles of 2400 Hz: the deck's leader before
// a file's first block and its carrier before the others, as a folder's
// files play; and a second of carrier after the last.
constexpr uint32_t kRecordedLeaderCycles = kTapeLeaderCycles * 3 / 2500;  // 2 MHz to 2400 Hz
constexpr uint32_t kRecordedCarrierCycles = kTapeCarrierCycles * 3 / 2500;
constexpr uint32_t kRecordedTailCycles = 2400;

// The block number in a recorded block's header ('*', name, 0, load, exec,
// number); -1 when it does not start like a cassette block.
// Where block k of a recording lies in the deck's buffer; false at the end
// mark or at a block that does not lie inside the bytes recorded.
bool RecordedBlockSpan(const TapeDeck& t, int k, int32_t bytes, int32_t blocks, int32_t* start,
                       int32_t* end) {
  *start = t.block_starts[k];
  if (k > 0 && *start == 0) return false;  // the end mark
  *end = bytes;
  if (k + 1 < blocks && t.block_starts[k + 1] > *start) *end = t.block_starts[k + 1];
  return *start >= 0 && *start < *end && *end <= bytes;
}

int RecordedBlockNumber(const uint8_t* p, int32_t length) {
  if (length < 1 || p[0] != 0x2A) return -1;
  int32_t i = 1;
  while (i < length && i <= 11 && p[i] != 0) ++i;
  if (i + 10 >= length || p[i] != 0) return -1;
  return p[i + 9] | p[i + 10] << 8;
}

}  // namespace

namespace {

// A recording onto a CSW image: its blocks as pulses at the recording's
// rate on the end of the recording, the file written again.
bool RecordToCswImage(Session& s, int32_t bytes, int32_t blocks) {
  const TapeDeck& t = s.machine->tape_deck;
  UefRecording recording;
  recording.baud = t.baud == 300 ? 300 : 1200;
  for (int k = 0; k < blocks; ++k) {
    int32_t start = 0, end = 0;
    if (!RecordedBlockSpan(t, k, bytes, blocks, &start, &end)) break;
    UefRecordedBlock b;
    b.carrier_cycles = RecordedBlockNumber(t.tape_buffer + start, end - start) > 0
                           ? kRecordedCarrierCycles
                           : kRecordedLeaderCycles;
    b.bytes.assign(t.tape_buffer + start, t.tape_buffer + end);
    recording.blocks.push_back(std::move(b));
  }
  recording.trailing_carrier = kRecordedTailCycles;
  CswTape tape = s.csw;
  AppendCswRecording(&tape, recording);
  std::vector<uint8_t> file;
  if (tape.rle.size() <= kCswMaxData) file = WriteCsw(tape);
  if (file.empty() || file.size() > kCswMaxFileSize || !ReplaceImageFile(s.tape_image, file)) {
    ShowWarning(s, "Tape image: " + s.tape_image + " cannot be written.");
    return false;
  }
  s.csw = std::move(tape);
  ForgetCswMeasures(s);
  return true;
}

}  // namespace

bool RecordToTapeImage(Session& s, int32_t bytes, int32_t blocks) {
  const TapeDeck& t = s.machine->tape_deck;
  bytes = std::min(bytes, kTapeBufferSize);
  blocks = std::min(blocks, kTapeBlockLimit);
  if (s.tape_image_csw) return RecordToCswImage(s, bytes, blocks);
  UefTape tape = s.uef;
  for (int k = 0; k < blocks; ++k) {
    int32_t start = 0, end = 0;
    if (!RecordedBlockSpan(t, k, bytes, blocks, &start, &end)) break;
    UefEvent carrier;
    carrier.kind = UefEventKind::kCarrier;
    carrier.count = RecordedBlockNumber(t.tape_buffer + start, end - start) > 0
                        ? kRecordedCarrierCycles
                        : kRecordedLeaderCycles;
    tape.events.push_back(carrier);
    UefEvent data;
    data.kind = UefEventKind::kData;
    data.first = static_cast<uint32_t>(tape.bytes.size());
    data.count = static_cast<uint32_t>(end - start);
    tape.bytes.insert(tape.bytes.end(), t.tape_buffer + start, t.tape_buffer + end);
    tape.events.push_back(data);
  }
  UefEvent tail;
  tail.kind = UefEventKind::kCarrier;
  tail.count = kRecordedTailCycles;
  tape.events.push_back(tail);
  if (!ReplaceImageFile(s.tape_image, WriteUefTape(tape, IsGzipFile(s.tape_image)))) {
    ShowWarning(s, "Tape image: " + s.tape_image + " cannot be written.");
    return false;
  }
  s.uef = std::move(tape);
  return true;
}

namespace {

// Reads the image into the session's deck; false, with a message, when it
// cannot be read or is neither a UEF tape nor a CSW recording that plays.
bool ReadTapeImage(Session& s, const std::string& path) {
  // Only a regular file of a sane size: a FIFO or device never hangs the program.
  std::vector<uint8_t> bytes;
  if (ReadRegularFile(path, std::max(kUefMaxSize, kCswMaxFileSize), &bytes) != FileReadStatus::kOk)
    bytes.clear();
  if (bytes.empty()) {
    ShowWarning(s, "Tape image: " + path + " cannot be read.");
    return false;
  }
  std::string error;
  // By its signature; a .csw without one is refused as the recording it claims to be.
  std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (IsCswFile(bytes.data(), bytes.size()) || ext == ".csw") {
    CswTape tape;
    std::string problem;
    if (!ReadCsw(bytes.data(), bytes.size(), &tape, &error, &problem)) {
      ShowWarning(s, "Tape image: " + path + " is not a CSW recording that plays (" + error + ").");
      return false;
    }
    if (!problem.empty())
      ShowWarning(s, "Tape image: " + path + " is damaged (" + problem +
                         "); it plays as far as it is whole.");
    s.csw = std::move(tape);
    ForgetCswMeasures(s);
    s.uef = UefTape{};
    s.tape_image_csw = true;
  } else {
    UefTape tape;
    if (!ReadUef(bytes.data(), bytes.size(), &tape, &error)) {
      ShowWarning(s, "Tape image: " + path + " is not a UEF tape (" + error + ").");
      return false;
    }
    s.uef = std::move(tape);
    s.csw = CswTape{};
    ForgetCswMeasures(s);
    s.tape_image_csw = false;
  }
  s.tape_image = path;
  s.tape_folder_chosen = true;
  s.uef_info_traced = false;
  return true;
}

}  // namespace

bool ReloadTapeImage(Session& s, const std::string& path) {
  if (!ReadTapeImage(s, path)) return false;
  TraceTapeImageInfo(s);
  return true;
}

bool InsertTapeImage(Session& s, const std::string& path) {
  if (!ReadTapeImage(s, path)) return false;
  RewindTape(s.machine->tape_deck);
  TraceTapeImageInfo(s);
  // A tape made for another machine is still inserted: much of it loads.
  const int target = s.tape_image_csw ? -1 : s.uef.target_machine;
  if (target >= 0 && target != 0 && target != 2)
    ShowWarning(s, "Tape image: " + path + " is made for the " + UefMachineName(target) +
                       "; it may not run on a BBC Model B.");
  return true;
}

void TraceTapeImageInfo(Session& s) {
  Machine& m = *s.machine;
  if (s.uef_info_traced || s.tape_image.empty() || !Tracing(m) || !m.trace.options.tape) return;
  s.uef_info_traced = true;
  if (s.tape_image_csw) {
    const CswTape& c = s.csw;
    TraceLinef(m, "CSW: %s, version %u.%02u, %u Hz, %s, %u pulses%s%s", s.tape_image.c_str(),
               c.major_version, c.minor_version, c.sample_rate,
               c.compression == 2 ? "Z-RLE" : "RLE", c.pulse_count,
               c.encoder.empty() ? "" : ", made by ", c.encoder.c_str());
    return;
  }
  TraceLinef(m, "UEF: %s, version %u.%02u", s.tape_image.c_str(), s.uef.major_version,
             s.uef.minor_version);
  for (const std::string& line : s.uef.info) TraceLinef(m, "UEF: %s", line.c_str());
}

void InsertTapeImageDialog(Session& s) {
  std::string path;
  const char* title = "Insert Tape Image";
  const HostFileDialog dialog{title,
                              {{"Tape images (*.uef, *.csw)", "*.uef;*.UEF;*.csw;*.CSW"},
                               {"UEF tape images (*.uef)", "*.uef;*.UEF"},
                               {"CSW recordings (*.csw)", "*.csw;*.CSW"},
                               {"All files", "*"}},
                              DialogFolder(s, title, ProgramPath(s, "Tapes")),
                              "",
                              ""};
  if (!HostOpenFileDialog(dialog, &path)) return;
  NoteDialogChoice(s, title, path);
  InsertTapeImage(s, path);
}

bool PrepareUefTape(Session& s, const std::string& name, bool more) {
  Machine& m = *s.machine;
  TapeDeck& t = m.tape_deck;
  TraceTapeImageInfo(s);  // if tracing began after the image went in
  const TapeItems tape = CurrentTapeItems(s, t.baud);
  const int start = more ? t.position_block : TapeStartBlock(t, tape, name);
  if (start < 0) {
    if (!name.empty()) ShowWarning(s, "Tape file not found: " + name);
    return false;
  }
  int left_out = 0;
  const bool built = BuildTapeFromItems(t, tape, start, &left_out);
  if (left_out > 0)
    ShowWarning(s,
                "Tape buffer limits violated. Blocks not on the tape: " + std::to_string(left_out));
  if (!built) return false;
  t.block_index = 0;
  t.byte_index = t.block_starts[0];
  return true;
}

TapeItems CurrentTapeItems(Session& s, int baud) {
  if (!s.tape_image_csw) return TapeItems{&s.uef, nullptr};
  const int k = baud == 300 ? 1 : 0;
  if (!s.csw_measured[k]) {
    s.csw_items[k] = DecodeCswItems(s.csw, k == 1 ? 300 : 1200);
    s.csw_measured[k] = true;
  }
  return TapeItems{nullptr, &s.csw_items[k]};
}
