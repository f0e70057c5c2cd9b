// UEF tape images in the cassette deck.
#include "shell/tape_image.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "core/machine.h"
#include "shell/host.h"
#include "shell/messages.h"
#include "shell/session.h"
#include "storage/uef_tape.h"

namespace {

void ShowWarning(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

}  // namespace

// The session changes only after the file has been read and parsed in full, so a failed insert
// leaves the tape already in the deck as it was.
bool InsertTapeImage(Session& s, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    // tellg gives -1 on failure. Testing the size here keeps a bad or oversized one from reaching
    // resize.
    if (size >= 0 && static_cast<uint64_t>(size) <= kUefMaxSize) {
      bytes.resize(static_cast<size_t>(size));
      in.read(reinterpret_cast<char*>(bytes.data()), size);
      // A short read counts as no read, so a partly filled buffer never reaches the parser.
      if (!in) bytes.clear();
    }
  }
  // Empty stands for every failure above: not opened, no size, too large, cut short, or a file of
  // zero bytes.
  if (bytes.empty()) {
    ShowWarning(s, "Tape image: " + path + " cannot be read.");
    return false;
  }
  UefTape tape;
  std::string error;
  if (!ReadUef(bytes.data(), bytes.size(), &tape, &error)) {
    ShowWarning(s, "Tape image: " + path + " is not a UEF tape (" + error + ").");
    return false;
  }
  s.uef = std::move(tape);
  s.tape_image = path;
  s.tape_folder_chosen = true;
  RewindTape(s.machine->tape_deck);
  return true;
}

void InsertTapeImageDialog(Session& s) {
  std::string path;
  if (!HostOpenFileDialog("Insert Tape Image",
                          {{"UEF tape images (*.uef)", "*.uef;*.UEF"}, {"All files (*.*)", "*.*"}},
                          &path))
    return;
  InsertTapeImage(s, path);
}

// An empty name asks for the whole tape. False means there is nothing to play, and the block and
// byte positions are then not set here.
bool PrepareUefTape(Session& s, const std::string& name) {
  Machine& m = *s.machine;
  TapeDeck& t = m.tape_deck;
  t.whole_folder = name.empty();
  int left_out = 0;
  if (!BuildTapeFromUef(t, &s.uef, &left_out)) return false;
  // Blocks that did not fit cost only a warning; the rest can still be played.
  if (left_out > 0)
    ShowWarning(s,
                "Tape buffer limits violated. Blocks not on the tape: " + std::to_string(left_out));
  const int start = UefStartBlock(t, name);
  if (start < 0) {
    if (!name.empty()) ShowWarning(s, "Tape file not found: " + name);
    return false;
  }
  if (Tracing(m) && m.trace.options.tape) {
    for (const std::string& line : s.uef.info) TraceLinef(m, "UEF: %s", line.c_str());
  }
  // The two positions must agree: with start 3, reading begins at byte block_starts[3].
  t.block_index = start;
  t.byte_index = t.block_starts[start];
  return true;
}
