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
// The end of the run: each modified disk offered for saving (Yes, No; after
// a failure Retry, Save As..., No). A disk that was to be saved and was not
// is named in a message and in Session::disks_not_saved.
bool OfferSaveModifiedImages(Session& s);
// Before the drives' contents are replaced (a state loaded): each modified
// disk offered for saving, with Cancel. False when cancelled.
bool OfferSaveBeforeReplacing(Session& s);
// After a state is loaded: the drives' paths are the state's (the session
// has set them), each written back only while it still holds a disc image,
// and locked again.
void AttachStateDisks(Session& s);
// Write Protect; a disk that another program holds stays write-protected
// (with a message) until that program has let it go.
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
