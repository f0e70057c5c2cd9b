// Files in and out of the disc in a drive (the drive menus' "Catalogue...",
// "Import Files..." and "Export Files..."), through the catalogue logic
// corvale-disc uses (storage/dfs_catalogue.h). An import changes the disc in
// the drive as a guest write does: it is then modified, saved or offered
// for saving like any other change. On a .dsd both work on its first side
// (DFS drive 0 or 1).
#pragma once
#include <string>
#include <vector>

#include "session/host.h"

struct Session;

// The catalogue of each side of the drive's disc as a table (the columns
// corvale-disc list prints); a side whose catalogue is damaged says why.
HostTable DiscCatalogueTable(const Session& s, int drive);
void ShowDiscCatalogue(Session& s, int drive);

// Host files put on the drive's disc, each under the name and addresses of
// its .inf companion when it has one, else a DFS name made of its own name
// and addresses 0. False when nothing went on; the reasons for every file
// that did not are shown in one message.
bool ImportDiscFiles(Session& s, int drive, const std::vector<std::string>& paths);
void ImportDiscFilesDialog(Session& s, int drive);

// Every file of the drive's disc written into the folder, each with its
// .inf companion ("D.NAME LOAD EXEC LENGTH [L]"): NAME for directory $,
// D.NAME for others. Files already there are replaced only when the user
// says so. False, with a message, when nothing could be written.
bool ExportDiscFiles(Session& s, int drive, const std::string& folder);
void ExportDiscFilesDialog(Session& s, int drive);
