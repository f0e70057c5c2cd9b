// Files on a side of a DFS disc image, by the DFS's rules: at most 31 files,
// each in sectors of its own from sector 2 on, listed from the highest
// start sector down; names of one to seven characters in a one-character
// directory ($ unless given), matched without regard to case; a locked file
// is neither replaced, deleted nor renamed; a new file goes into the first
// free stretch of sectors that holds it. Shared by the emulator's disc menus
// (media/disc_files.h) and the corvale-disc tool. Nothing here touches the
// host's files.
//
// Every operation reads the side's catalogue first and refuses a damaged one
// (the reason is reported, nothing is repaired); each returns an empty
// string on success, else what stopped it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disc_image.h"

constexpr int kDfsMaxFiles = 31;
constexpr int kDfsNameLength = 7;
constexpr int kDfsTitleLength = 12;

// A file name as the user gives it: "D.NAME" or "NAME" (directory $).
struct DfsName {
  char directory = '$';
  std::string name;
};
// False, with the reason, when the text is not a DFS name: an empty name or
// one longer than seven characters, a directory of more than one character,
// or a character the DFS keeps for itself (space, . : " # * and anything
// not printable).
bool ParseDfsName(const std::string& text, DfsName* name, std::string* error);
// "D.NAME".
std::string DfsFullName(char directory, const std::string& name);
// The host file name a DFS file goes out under (Export Files, corvale-disc
// get): NAME for directory $, D.NAME for others, a slash or backslash in the name
// (which a DFS name may hold) as '_'.
std::string DfsHostFileName(char directory, const std::string& name);
// A DFS name made from a host file's name: "D.NAME" when it is one, else
// its part before the last '.', without the characters a DFS name may not
// hold, cut to seven characters. False when nothing is left.
bool DfsNameFromHostName(const std::string& host_name, DfsName* name);

// A disc image file's bytes as the emulator takes them: checked against the
// format (by the name's extension), padded to the whole layout, a .dsd laid
// out side after side put in the interleaved layout. False, with the reason.
bool LoadDfsDiscImage(const std::string& file_name, const uint8_t* data, size_t size,
                      DiscImage* image, std::string* error);
// The bytes a save writes: every track of the image's sides (at least what
// the file held).
std::vector<uint8_t> DfsImageBytes(const DiscImage& image);

// The side's catalogue, checked: false with the reason ("the catalogue of
// side 0 is damaged: ...") when it cannot be read, its sectors do not fit
// the side, or its entries are not sound (DfsCatalogueProblem).
bool ReadSoundCatalogue(const DiscImage& image, int side, DfsCatalogue* catalogue,
                        std::string* error);
// The catalogue written into the side's sectors 0 and 1 (the cycle count
// goes up by one, in BCD), its files in the order given.
void WriteDfsCatalogue(DiscImage* image, int side, const DfsCatalogue& catalogue);

// A blank disc: every side with an empty catalogue of that many sectors.
// The title (up to 12 characters) and boot option (0-3) go on every side.
std::string NewDfsDisc(DiscImage* image, DiscFormat format, int tracks, const std::string& title,
                       int boot_option);

// The index of the file in the catalogue, matched without regard to case; -1.
int FindDfsFile(const DfsCatalogue& catalogue, const DfsName& name);
// A file's bytes (its length, from its start sector).
std::vector<uint8_t> ReadDfsFile(const DiscImage& image, int side, const DfsFileEntry& file);
// Addresses as the catalogue keeps them: 18 bits, both high bits set for
// the I/O processor's 0xFFFFxxxx (given as 0xFFxxxx or 0xFFFFxxxx). False
// for an address that does not fit.
bool DfsAddressFits(uint32_t address);

// A file saved onto the side, as *SAVE does: one of the same name is
// replaced unless it is locked; refused when the catalogue is full or no
// free stretch holds it (the message says whether compacting would make
// room).
std::string PutDfsFile(DiscImage* image, int side, const DfsName& name, uint32_t load,
                       uint32_t exec, const std::vector<uint8_t>& data, bool locked);
std::string DeleteDfsFile(DiscImage* image, int side, const DfsName& name);
std::string RenameDfsFile(DiscImage* image, int side, const DfsName& from, const DfsName& to);
std::string SetDfsLocked(DiscImage* image, int side, const DfsName& name, bool locked);
std::string SetDfsTitle(DiscImage* image, int side, const std::string& title);
std::string SetDfsBootOption(DiscImage* image, int side, int boot_option);
// Moves the files down so that they follow one another from sector 2 and
// the free sectors are one stretch at the end.
std::string CompactDfsDisc(DiscImage* image, int side);

// Sectors on the side not used by a file or the catalogue.
int DfsFreeSectors(const DfsCatalogue& catalogue);

// The listing of a side: a line about the disc, the files' columns, and a
// line about the space left; what corvale-disc list prints and the drive
// menus' catalogue dialog shows.
struct DfsListing {
  std::string heading;               // title, boot option, tracks
  std::vector<std::string> columns;  // Name, Load, Exec, Length, Sector, Locked
  std::vector<std::vector<std::string>> rows;
  std::string footing;  // files, sectors free
};
DfsListing ListDfsCatalogue(const DfsCatalogue& catalogue, int tracks);
// The listing as text, its columns lined up.
std::string DfsListingText(const DfsListing& listing);
// The name of a boot option: "none", "*LOAD", "*RUN", "*EXEC".
const char* DfsBootOptionName(int boot_option);
// The .inf companion line of a file: "D.NAME LOAD EXEC LENGTH" with the
// addresses in eight hexadecimal digits (0xFFFFxxxx for the I/O
// processor), the length in six, and " L" when the file is locked.
std::string DfsInfLine(const DfsFileEntry& file);
// What an .inf companion says: the name in its first word (empty when none
// or not a DFS name), the addresses in the second and third (false when
// they are missing or not hexadecimal), and whether an attribute L or
// Locked follows.
struct DfsInf {
  DfsName name;
  bool named = false;
  uint32_t load = 0, exec = 0;
  bool locked = false;
};
bool ParseDfsInf(const std::string& text, DfsInf* inf);
