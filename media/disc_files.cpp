// Files in and out of the disc in a drive.
#include "media/disc_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/format.h"
#include "core/machine.h"
#include "files/safe_file.h"
#include "session/messages.h"
#include "session/session.h"
#include "storage/dfs_catalogue.h"

namespace {

// The export reads this side too, through ReadSoundCatalogue and ReadDfsFile, so a change here
// moves both directions together.
constexpr int kImportedSide = 0;

void ShowWarning(Session& s, const std::string& text) {
  ShowMessage(s, text, kWarningCaption, HostIcon::kWarning);
}

// The drive's disc as an image the catalogue logic works on.
DiscImage DriveDisc(const DiskDrive& d) {
  DiscImage image;
  image.format = DriveFormat(d);
  // Any track count other than 40 is taken as 80.
  image.tracks = d.tracks == 40 ? 40 : 80;
  // Copies the format's full size, not just file_length, so d.image must hold at least DiscMaxSize
  // bytes. Edits to the copy leave the drive alone until they are copied back.
  image.bytes.assign(d.image, d.image + DiscMaxSize(image.format));
  image.file_size = d.file_length;
  return image;
}

// Gives the part after the last slash: "games/ELITE" becomes "ELITE", a path without a slash comes
// back whole, and one ending in a slash gives an empty name.
std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\r") + line;
  return text;
}

}  // namespace

HostTable DiscCatalogueTable(const Session& s, int drive) {
  const DiskDrive& d = s.machine->drives[drive];
  const DiscImage image = DriveDisc(d);
  HostTable table;
  table.title = Format("Catalogue of Drive: %d", drive);
  const int sides = DiscSides(image.format);
  std::vector<std::string> above, below;
  for (int side = 0; side < sides; ++side) {
    // The DFS numbers the second side of the disc in drive N as drive N + 2.
    const std::string where = sides == 2 ? Format("Drive %d: ", drive + 2 * side) : "";
    DfsCatalogue c;
    std::string error;
    if (!ReadSoundCatalogue(image, side, &c, &error)) {
      // A side that cannot be read puts its error among the headings and adds no rows; the other
      // side is still listed.
      above.push_back(where + error);
      continue;
    }
    const DfsListing listing = ListDfsCatalogue(c, image.tracks);
    above.push_back(where + listing.heading);
    below.push_back(where + listing.footing);
    // Assigned afresh for each readable side, so the "Drive" column inserted next never appears
    // twice.
    table.columns = listing.columns;
    if (sides == 2) table.columns.insert(table.columns.begin(), "Drive");
    for (std::vector<std::string> row : listing.rows) {
      // Must match the extra column above. For drive 1, side 0 is labelled 1 and side 1 is
      // labelled 3.
      if (sides == 2) row.insert(row.begin(), std::to_string(drive + 2 * side));
      table.rows.push_back(std::move(row));
    }
  }
  // With no side readable, an empty catalogue supplies the column headings for a table without
  // rows.
  if (table.columns.empty()) table.columns = ListDfsCatalogue(DfsCatalogue{}, image.tracks).columns;
  table.above = Joined(above);
  table.below = Joined(below);
  return table;
}

void ShowDiscCatalogue(Session& s, int drive) {
  // DiscCatalogueTable does not check for a loaded disc itself, so its caller has to.
  if (!s.machine->drives[drive].loaded) return;
  HostTableDialog(DiscCatalogueTable(s, drive));
}

// Files go one by one into a copy of the disc, which replaces the drive's image once at the end. A
// file that fails is noted and the rest still go on, so true means at least one was added, not
// all.
bool ImportDiscFiles(Session& s, int drive, const std::vector<std::string>& paths) {
  DiskDrive& d = s.machine->drives[drive];
  if (!d.loaded || paths.empty()) return false;
  // This also covers an image locked by another program or drive, since LockImage sets the same
  // flag.
  if (d.write_protected) {
    ShowWarning(s,
                Format("The disc in Drive: %d is write protected: no file is put on it.", drive));
    return false;
  }
  DiscImage image = DriveDisc(d);
  std::vector<std::string> problems;
  int added = 0;
  for (const std::string& path : paths) {
    const std::string shown = FileName(path);
    std::vector<uint8_t> data;
    // The limit is the double-sided size whatever the drive's format; a file within it can still
    // be refused by PutDfsFile.
    const FileReadStatus status = ReadRegularFile(path, kDsdMaxSize, &data);
    if (status != FileReadStatus::kOk) {
      problems.push_back(shown + (status == FileReadStatus::kTooLarge ? ": larger than a disc holds"
                                                                      : ": cannot be read"));
      continue;
    }
    DfsInf inf;
    std::vector<uint8_t> companion;
    // A companion that cannot be read, whether absent or over 4096 bytes, counts as none. One that
    // is read but does not parse rejects its file, rather than letting it go on with wrong
    // addresses.
    if (ReadRegularFile(path + ".inf", 4096, &companion) == FileReadStatus::kOk &&
        !ParseDfsInf(std::string(companion.begin(), companion.end()), &inf)) {
      problems.push_back(shown + ".inf: does not give a name, a load and an execution address");
      continue;
    }
    DfsName name = inf.name;
    // The host name is tried only when the companion gave no name.
    if (!inf.named && !DfsNameFromHostName(shown, &name)) {
      problems.push_back(shown + ": no DFS name can be made of its name");
      continue;
    }
    // Each call sees the files added before it. The copy is written back even if some calls fail,
    // so this relies on a refused file leaving the image usable.
    const std::string error =
        PutDfsFile(&image, kImportedSide, name, inf.load, inf.exec, data, inf.locked);
    if (!error.empty()) {
      problems.push_back(shown + ": " + error);
      continue;
    }
    ++added;
  }
  // When nothing was added the drive is left untouched and unmarked. Otherwise the bytes go in
  // before DriveImageChanged is told, and modified makes OfferToSave ask about the disc later.
  if (added > 0) {
    std::memcpy(d.image, image.bytes.data(), image.bytes.size());
    DriveImageChanged(d);
    d.modified = true;
  }
  if (!problems.empty())
    ShowWarning(s,
                Format("Drive: %d: %d of %zu files put on the disc.", drive, added, paths.size()) +
                    "\r\r" + ListLines(problems));
  return added > 0;
}

void ImportDiscFilesDialog(Session& s, int drive) {
  if (!s.machine->drives[drive].loaded) return;
  std::vector<std::string> paths;
  // It opens where the user last went in it, else beside the disc's image.
  const std::string title = Format("Import Files to Drive: %d", drive);
  // The title is also the key under which the folder is remembered, so NoteDialogChoice must get
  // the same string. It holds the drive number, which keeps a folder for each drive.
  const HostFileDialog dialog{
      title, {{"All files", "*"}}, DialogFolder(s, title, s.disks[drive].image_folder), "", ""};
  if (!HostOpenFilesDialog(dialog, &paths)) return;
  NoteDialogChoice(s, title, paths.front());
  // A companion chosen with its file is read as the companion, not put on as a file.
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    // Choosing GAME and GAME.inf imports GAME alone, while GAME.inf chosen by itself goes on as an
    // ordinary file. The match is case-sensitive.
    const bool companion =
        p.size() > 4 && p.compare(p.size() - 4, 4, ".inf") == 0 &&
        std::find(paths.begin(), paths.end(), p.substr(0, p.size() - 4)) != paths.end();
    if (!companion) files.push_back(p);
  }
  ImportDiscFiles(s, drive, files);
}

bool ExportDiscFiles(Session& s, int drive, const std::string& folder_path) {
  const DiskDrive& d = s.machine->drives[drive];
  if (!d.loaded) return false;
  const DiscImage image = DriveDisc(d);
  DfsCatalogue c;
  std::string error;
  if (!ReadSoundCatalogue(image, kImportedSide, &c, &error)) {
    ShowWarning(s, Format("Drive: %d: ", drive) + error + "; no file is exported.");
    return false;
  }
  SafeFolder folder;
  if (!OpenSafeFolder(folder_path, &folder)) {
    ShowWarning(s, "Folder: " + folder_path + " cannot be opened.");
    return false;
  }
  // Files of those names there already are replaced only if the user says so.
  std::vector<std::string> present;
  for (const DfsFileEntry& f : c.files) {
    const std::string name = DfsHostFileName(f.directory, f.name);
    for (const std::string& n : {name, name + ".inf"}) {
      struct stat st;
      // Looked up relative to the open folder, not by path. Links are not followed, so even a
      // dangling link counts as present.
      if (fstatat(folder.fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) present.push_back(n);
    }
  }
  bool replace = true;
  if (!present.empty()) {
    // No does not stop the export: only files with a name already present are skipped.
    replace = ShowMessage(s,
                          Format("%zu of the files are in %s already:\r\r", present.size(),
                                 folder_path.c_str()) +
                              ListLines(present) + "\r\rDo you wish to replace them?",
                          kWarningCaption, HostIcon::kQuestion, HostButtons::kYesNo,
                          HostAnswer::kNo) == HostAnswer::kYes;
  }
  std::vector<std::string> problems;
  int written = 0;
  for (const DfsFileEntry& f : c.files) {
    const std::string name = DfsHostFileName(f.directory, f.name);
    // A file and its companion are skipped as a pair. If only GAME.inf exists, GAME is not written
    // either, so it never ends up beside an unrelated companion.
    if (!replace && (std::find(present.begin(), present.end(), name) != present.end() ||
                     std::find(present.begin(), present.end(), name + ".inf") != present.end()))
      continue;
    const std::vector<uint8_t> data = ReadDfsFile(image, kImportedSide, f);
    const std::string line = DfsInfLine(f) + "\n";
    // The data goes first, and a failure there skips the companion. A file counts as written only
    // when both succeed.
    if (ReplaceInSafeFolder(folder, name, data.data(), data.size()) != FileWriteStatus::kOk ||
        ReplaceInSafeFolder(folder, name + ".inf", reinterpret_cast<const uint8_t*>(line.data()),
                            line.size()) != FileWriteStatus::kOk) {
      problems.push_back(name);
      continue;
    }
    ++written;
  }
  if (!problems.empty())
    ShowWarning(
        s, "Folder: " + folder_path + ": these files cannot be written:\r\r" + ListLines(problems));
  // An empty catalogue is a success with nothing to write. The result is also false when the
  // user's No skipped every file.
  return written > 0 || c.files.empty();
}

void ExportDiscFilesDialog(Session& s, int drive) {
  if (!s.machine->drives[drive].loaded) return;
  std::string folder;
  if (!HostFolderDialog(Format("Export Files from Drive: %d", drive), s.disks[drive].image_folder,
                        &folder))
    return;
  ExportDiscFiles(s, drive, folder);
}
