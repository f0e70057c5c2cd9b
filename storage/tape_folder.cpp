#include "storage/tape_folder.h"

#include "shell/config.h"

TapeFolder tape_folder;

// TODO(storage)
void InitTapeFolder(const std::string& folder) {
  tape_folder.tape_folder = JoinPath(folder, "Tapes");
  tape_folder.fast_catalogue = false;
}
bool PrepareTapeBuffer() { return false; }
bool AddTapeFile(const std::string&, bool) { return false; }
void BuildTapeBlock(const std::string&, uint16_t, uint16_t, int, const uint8_t*, int, bool) {}
uint16_t TapeCrc(const uint8_t*, size_t) { return 0; }
void SaveRecordedTape() {}
void SelectTapeFolder() {}
void SetTapeMenuTitle() {}
void ToggleFastCatalogue() {}
