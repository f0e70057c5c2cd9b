// Tape folders: a host folder per tape, one host file per tape file, with
// optional .inf companions (name, load and execution address) or a 10-byte
// embedded header. Playback turns the requested file, or every file of the
// folder, into cassette blocks in the tape deck's buffer; a finished
// recording becomes a host file with an .inf companion.
//
// Names that come from the emulated machine (the requested file, a recorded
// file's name) are used only when they are plain file names, so nothing
// outside the tape folder is ever opened.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Session;

// The kTapePlayback event: fills the buffer from the folder (the requested
// name at 0x03D2, or the whole folder), or ends the tape process.
void ServeTapePlayback(Session& s);
// The kTapeRecorded event: the recorded stream (bytes, blocks) as a file.
void SaveRecordedTape(Session& s, int32_t bytes, int32_t blocks);
bool PrepareTapeBuffer(Session& s);
// The same; with more set the deck has played what its buffer held and
// wants the tape from its position on (no name is read).
bool PrepareTape(Session& s, bool more);
bool AddTapeFile(Session& s, const std::string& name, bool single);
// The companion path + ".inf": false when there is none.
bool ReadInfFile(const std::string& path, uint32_t* load, uint32_t* exec);
// The companion at that path itself.
bool ReadInfFileAt(const std::string& inf, uint32_t* load, uint32_t* exec);
void SelectTapeFolder(Session& s);
// The tape folder as a tape: its files in the order a whole-folder playback
// plays them, each with its addresses, its length in bytes and the blocks
// it takes on that tape (the tape's position counts them). Files without an
// .inf companion or header are left out, as playback leaves them.
struct TapeFolderFile {
  std::string name;
  uint32_t load = 0, exec = 0;
  uint64_t length = 0;
  int first_block = 0, blocks = 0;
};
std::vector<TapeFolderFile> ListTapeFolder(Session& s);
// "Tape: [last part of the folder]".
std::string TapeMenuTitle(const Session& s);
constexpr int kTapeMenuPosition = 3;
