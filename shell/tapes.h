// Tape folders: a host folder per tape, one host file per tape file, with
// optional .inf companions (name, load and execution address) or a 10-byte
// embedded header. Playback turns the requested file, or every file of the
// folder, into cassette blocks in the tape deck's buffer; a finished
// recording becomes a host file with an .inf companion.
//
// Names that come from the emulated machine (the requested file, a recorded
// file's name) are used only when they are plain file names, so nothing
// outside the tape folder is ever opened; files are written inside the folder
// opened once, never through a symbolic link, through a temporary file.
#pragma once
#include <cstdint>
#include <string>

struct Session;
class SafeFolder;

// The kTapePlayback event: fills the buffer from the folder (the requested
// name at 0x03D2, or the whole folder), or ends the tape process.
void ServeTapePlayback(Session& s);
// The kTapeRecorded event: the recorded stream (bytes, blocks) as a file.
void SaveRecordedTape(Session& s, int32_t bytes, int32_t blocks);
bool PrepareTapeBuffer(Session& s);
bool AddTapeFile(Session& s, const std::string& name, bool single);
// The companion path + ".inf" (the suffix in any case): false when there is none.
bool ReadInfFile(const std::string& path, uint16_t* load, uint16_t* exec);
// The companion of the file called name inside an open folder.
bool ReadInfCompanion(const SafeFolder& folder, const std::string& name, uint16_t* load,
                      uint16_t* exec);
void SelectTapeFolder(Session& s);
// "Tape: [last part of the folder]".
std::string TapeMenuTitle(const Session& s);
constexpr int kTapeMenuPosition = 2;
