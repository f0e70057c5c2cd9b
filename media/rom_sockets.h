// The ROM images of Roms/ placed in the machine: when corvale.config's own
// lines load no operating system, every file of Roms/ is examined and the
// images found are placed (an operating system, languages in the highest
// free sockets, filing systems and other service ROMs below them). The
// lines that placing makes are written into corvale.config as a marked block,
// made again whenever the files change; lines outside it are the user's and
// are never changed, and the sockets and files they name are left to them.
// The ROMs dialog's choice is written as the user's own SOCKET lines.
#pragma once
#include <string>
#include <vector>

#include "formats/rom_header.h"

struct Session;

inline constexpr int kRomSockets = 16;

// What the user's lines of corvale.config took, as the reader saw them.
struct UserRomLines {
  bool socket_used[kRomSockets] = {};
  std::vector<std::string> files;  // the files they name
};

// A file of Roms/ and what it is.
struct RomFile {
  std::string name;
  RomImageInfo info;
};
// Every regular file of the folder (hidden ones and the program's own
// temporary files aside), in name order.
std::vector<RomFile> ExamineRomFolder(const std::string& folder);

// Where the images go. Files the user's lines name and sockets they use are
// left alone; of several operating systems the BBC's (any but the monitor)
// is taken, the first by name.
struct RomPlan {
  std::string os;                       // empty: no operating system found
  std::string sockets[kRomSockets];     // empty: nothing placed there
  std::vector<std::string> not_images;  // files that are none of these
  std::vector<std::string> no_socket;   // images left over with every socket taken
};
RomPlan PlanRoms(const std::vector<RomFile>& files, const UserRomLines& user);

// corvale.config's text around its block of made lines.
struct ConfigText {
  std::string before, made, after;  // made: the block, its marker lines included
};
ConfigText SplitConfigText(const std::string& text);
// The block for a plan (empty when nothing was found).
std::string MadeRomLines(const RomPlan& plan);
// The first line of the block, which marks it.
extern const char* const kMadeLinesMarker;

// What the machine holds since the last configuration read: the files of
// the operating system and of each socket (names in Roms/).
struct LoadedRoms {
  std::string os;
  std::string sockets[kRomSockets];
  bool swram[kRomSockets] = {};
  bool os_is_monitor = false;
  std::string warned;  // the files last warned about, so a power-up does not say it again
};

// ---- The ROMs dialog's work (System > ROMs...) ----
struct RomChoice {
  std::string os;
  std::string sockets[kRomSockets];
  bool swram[kRomSockets] = {};
};
RomChoice CurrentRomChoice(const Session& s);
// What the file in Roms/ is, for the dialog's list ("" for an empty name).
std::string DescribeRomFile(const Session& s, const std::string& name);
RomImageInfo ExamineRomFile(const Session& s, const std::string& name);
// Copies a file into Roms/ (a name already there with other contents gets
// "-2", "-3", ... before its extension); *name is the name in Roms/. False
// with *error when it cannot be read or written or is no ROM image.
bool AddRomFile(Session& s, const std::string& path, std::string* name, std::string* error);
// Where an added image goes: the operating system, or the highest free
// socket for a language, the highest free one below the languages for a
// service ROM. False when it is none of these or no socket is free.
bool PlaceRomFile(RomChoice* choice, const std::string& name, const RomImageInfo& info);
// Writes the choice to corvale.config as the user's SOCKET lines (in place
// of the SOCKET lines there and of the made block); DIP lines, options and
// comments stay. False with *error when the file cannot be written.
bool WriteRomChoice(Session& s, const RomChoice& choice, std::string* error);
// The text of corvale.config with the choice in it (WriteRomChoice's work).
std::string ConfigWithRomChoice(const std::string& text, const RomChoice& choice);
