// Save states: the machine in a versioned file. The file opens with the magic
// "CORVALE STATE" and a format version; the rest, compressed (zlib), is one
// section per record of the machine (a 4-character tag, the record's version
// and its length), the host paths of the inserted media, and a closing CRC
// over everything before it as it reads uncompressed. A file of a newer
// format or record version, a damaged or cut file, or one whose values could
// not come from a running machine is refused with a message, and the running
// machine is left as it was. Format 3 files (uncompressed) are still read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Machine;
struct Session;

// 2: the synthesised sound chip; 3: the CRTC's counters; 4: compressed, the
// frame buffer and what the renderers drew left out, the slots, images and
// tape buffer without what is empty.
constexpr uint32_t kStateFormatVersion = 4;

// The paths that travel with a state, so the session can re-attach them.
// SaveStateToFile stores each absolute, or relative to the program folder
// when it lies inside it (a program folder moved with its states keeps
// them); a relative path of a state made before that (PATH version 2 and
// older) is relative to the directory the program was started from.
struct StateMedia {
  std::string disk_paths[2];
  std::string disk_names[2];
  std::string tape_folder;
  std::string tape_image;  // the tape image in the deck; empty: the folder
  // Each disk's file layout: a .dsd's tracks a side when it came side after
  // side, else 0 (PATH version 3).
  uint32_t side_sequential_tracks[2] = {0, 0};
  // Set by LoadMachine: relative paths are relative to the program folder.
  bool relative_to_program_folder = true;
};

// The state in its plain form (the sections as they are), which LoadMachine
// reads as well as the compressed form a file holds (CompressState: the
// format word's top bit set, then the length of the rest and the rest
// compressed with zlib).
std::vector<uint8_t> SaveMachine(const Machine& m, const StateMedia& media);
std::vector<uint8_t> CompressState(const std::vector<uint8_t>& plain);
// Into out (any machine: it is overwritten whole only on success); error
// says why a file is refused.
bool LoadMachine(const std::vector<uint8_t>& bytes, Machine* out, StateMedia* media,
                 std::string* error);

// The session's commands: to and from a file, with the dialogs, and the
// quick slot States/quick.state under the program folder.
bool SaveStateToFile(Session& s, const std::string& path);
bool LoadStateFromFile(Session& s, const std::string& path);
void SaveStateWithDialog(Session& s);
void LoadStateWithDialog(Session& s);
void QuickSaveState(Session& s);
void QuickLoadState(Session& s);
std::string QuickStatePath(const Session& s);
