// Fuzz target: corvale-disc's reading of a DFS catalogue and its changes to
// one. The first byte picks the layout (.ssd or .dsd, 40 or 80 tracks, the
// side) and the rest is laid at the start of the side. A damaged catalogue
// is refused by every change, which then leaves the image as it was; a
// sound one stays sound after each change (a file put, renamed, locked,
// deleted, the disc compacted), and compacting keeps every file's bytes.
// The .inf and name parsers take the input as text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "storage/dfs_catalogue.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

bool Sound(const DiscImage& image, int side, DfsCatalogue* c) {
  std::string error;
  const bool ok = ReadSoundCatalogue(image, side, c, &error);
  Check(ok == error.empty());
  if (ok) {
    Check(c->files.size() <= 31 && DfsCatalogueProblem(*c).empty());
    Check(c->sector_count <= image.tracks * 10 && DfsFreeSectors(*c) >= 0);
    DfsListingText(ListDfsCatalogue(*c, image.tracks));
  }
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  DfsInf inf;
  if (ParseDfsInf(text, &inf) && inf.named)
    Check(!inf.name.name.empty() && inf.name.name.size() <= 7);
  DfsName name;
  std::string error;
  if (ParseDfsName(text, &name, &error)) Check(!name.name.empty() && name.name.size() <= 7);
  if (DfsNameFromHostName(text, &name)) Check(!name.name.empty() && name.name.size() <= 7);

  const bool dsd = data[0] & 1;
  const int tracks = data[0] & 2 ? 80 : 40;
  const int side = dsd ? (data[0] >> 2) & 1 : 0;
  std::vector<uint8_t> file(static_cast<size_t>((dsd ? 2 : 1) * tracks * kDiscTrackBytes), 0);
  DiscImage image;
  Check(LoadDfsDiscImage(dsd ? "f.dsd" : "f.ssd", file.data(), file.size(), &image, &error));
  Check(image.tracks == tracks);
  // The input at the start of the side: its catalogue and first sectors.
  for (size_t i = 1; i < size && i - 1 < 20 * 256; ++i) {
    const int n = static_cast<int>((i - 1) / 256);
    DiscSector(&image, side, n / 10, n % 10)[(i - 1) % 256] = data[i];
  }
  DfsCatalogue c;
  if (!Sound(image, side, &c)) {
    const std::vector<uint8_t> before = image.bytes;
    Check(!PutDfsFile(&image, side, {'$', "X"}, 0, 0, {1, 2}, false).empty());
    Check(!CompactDfsDisc(&image, side).empty() && !SetDfsTitle(&image, side, "T").empty());
    Check(!DeleteDfsFile(&image, side, {'$', "X"}).empty());
    Check(image.bytes == before);
    return 0;
  }
  // Every file's bytes, before the changes.
  std::vector<std::vector<uint8_t>> contents;
  for (const DfsFileEntry& f : c.files) contents.push_back(ReadDfsFile(image, side, f));
  const std::vector<uint8_t> payload(data, data + std::min<size_t>(size, 3000));
  const std::string put =
      PutDfsFile(&image, side, {'Z', "FUZZ"}, 0xFFFF1900, 0x8023, payload, false);
  Check(Sound(image, side, &c));
  if (put.empty()) {
    const int i = FindDfsFile(c, {'z', "fuzz"});
    Check(i >= 0 && ReadDfsFile(image, side, c.files[static_cast<size_t>(i)]) == payload);
    Check(RenameDfsFile(&image, side, {'Z', "FUZZ"}, {'Y', "FUZZ2"}).empty());
    Check(SetDfsLocked(&image, side, {'Y', "FUZZ2"}, true).empty());
    Check(!DeleteDfsFile(&image, side, {'Y', "FUZZ2"}).empty());
    Check(SetDfsLocked(&image, side, {'Y', "FUZZ2"}, false).empty());
    Check(DeleteDfsFile(&image, side, {'Y', "FUZZ2"}).empty());
    Check(Sound(image, side, &c));
  }
  Check(CompactDfsDisc(&image, side).empty());
  Check(Sound(image, side, &c));
  int at = 2;
  for (auto it = c.files.rbegin(); it != c.files.rend(); ++it) {
    Check(it->start_sector == at);
    at += it->Sectors();
  }
  // The files the disc had keep their bytes (the one put and deleted is gone).
  size_t k = 0;
  for (const DfsFileEntry& f : c.files) {
    Check(k < contents.size() && ReadDfsFile(image, side, f) == contents[k]);
    ++k;
  }
  return 0;
}
