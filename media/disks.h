// Disk images for the machine's two drives: inserting, removing, saving and
// saving under a new name, write protection, the drive menus' titles and the
// automatic boot of a disk in drive 0.
#pragma once
#include <string>
#include <vector>

#include "session/host.h"

struct Session;

// name from a DRIVE line (looked up in Disks of the program folder), or empty
// to ask with the open-file dialog.
void InsertDiskImage(Session& s, int drive, const std::string& name);
// Inserts the file at a full path (the headless runner's --disk0/--disk1).
void InsertDiskImageFromPath(Session& s, int drive, const std::string& path);
void RemoveDiskImage(Session& s, int drive);
// The insert dialog's filters: both formats, each alone, all files.
std::vector<HostFileFilter> DiscImageFilters();
void SaveDiskImage(Session& s, int drive);
void SaveDiskImageAs(Session& s, int drive);
void OfferSaveModifiedImages(Session& s);
void ToggleWriteProtect(Session& s, int drive);
// The drive menu's title: "Drive: N [name]", with '*' after the name while
// the image is modified.
std::string DriveMenuTitle(const Session& s, int drive);
// The name a title shows for a file name: up to its first '.', after the
// last separator.
std::string DriveTitleName(const std::string& name);
// The automatic boot after an insertion into drive 0. Returns false when the
// power-up it started could not read the configuration.
bool AutoBoot(Session& s);
// The boot SHIFT+BREAK gives the disk in drive 0: a power-up with SHIFT held
// as it starts. False when the power-up could not read the configuration.
bool BootDrive0(Session& s);

// Menu bar positions and command ids of the drive menus.
constexpr int DriveMenuPosition(int drive) {
  return 4 + drive;
}
constexpr int DriveCommand(int drive, int offset) {
  return (drive == 0 ? 200 : 300) + offset;
}
