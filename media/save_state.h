// Save states: the whole machine in a versioned file. The file opens with the
// magic "CORVALE STATE" and a format version, then one section per record of
// the machine (a 4-character tag, the record's version and its length), the
// host paths of the inserted media, and a closing CRC over everything
// before it. A file of a newer format or record version, a damaged or cut
// file, or one whose values could not come from a running machine is
// refused with a message, and the running machine is left as it was.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Machine;
struct Session;

constexpr uint32_t kStateFormatVersion =
    3;  // 2: the synthesised sound chip; 3: the CRTC's counters

// The paths that travel with a state, so the session can re-attach them.
struct StateMedia {
  std::string disk_paths[2];
  std::string disk_names[2];
  std::string tape_folder;
  std::string tape_image;  // the tape image in the deck; empty: the folder
};

std::vector<uint8_t> SaveMachine(const Machine& m, const StateMedia& media);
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
