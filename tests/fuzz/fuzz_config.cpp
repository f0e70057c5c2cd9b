// Fuzz target: the corvale.config reader, at the first read (the user
// options, DRIVE lines inserting disks from Disks/) and at a later one (the
// sockets and DIP switches only), on the real program folder layout. The
// settings must stay in their ranges and the result must say whether an
// operating system was loaded.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "formats/config.h"
#include "hosts/headless/headless.h"
#include "session/session.h"

namespace {

std::string folder;
Session session;

void Check(bool ok) {
  if (!ok) abort();
}

void WriteFile(const std::string& path, size_t size, uint8_t fill) {
  std::vector<uint8_t> bytes(size, fill);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void CheckSettings(const Session& s) {
  const Settings& t = s.settings;
  Check(t.window_scale >= 1 && t.window_scale <= 3);
  Check(t.frame_rate_code == 5 || t.frame_rate_code == 6);
  Check(!(t.remap_colon && t.remap_colon_whole_key));
  Check(s.disks[0].name.size() <= 256 && s.disks[1].name.size() <= 256);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/corvale-fuzz-config-XXXXXX";
  if (!mkdtemp(pattern)) abort();
  folder = pattern;
  namespace fs = std::filesystem;
  fs::create_directories(folder + "/Roms");
  fs::create_directories(folder + "/Disks/Sub");
  WriteFile(folder + "/Roms/OS", 0x4000, 0xEA);
  WriteFile(folder + "/Roms/BASIC", 0x2000, 0xB2);
  WriteFile(folder + "/Roms/BIG", 0x4001, 0x11);
  WriteFile(folder + "/Disks/A.ssd", 0x800, 0x00);
  WriteFile(folder + "/Disks/Sub/B.ssd", 0x200, 0x00);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  ResetHeadlessHost();
  InitSession(session, folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Session& s = session;
  s.settings = Settings{};
  for (int d = 0; d < 2; ++d) {
    s.machine->drives[d].modified = false;
    s.machine->drives[d].loaded = false;
  }
  shown_boxes.clear();
  const bool first = ApplyConfiguration(s, data, size, true);
  Check(first == s.machine->memory_map.mos_loaded);
  CheckSettings(s);
  const Settings after_first = s.settings;
  const bool later = ApplyConfiguration(s, data, size, false);
  Check(later == first);
  CheckSettings(s);
  // A later read changes only the DIP switches.
  Check(s.settings.sound_enabled == after_first.sound_enabled);
  Check(s.settings.window_scale == after_first.window_scale);
  Check(std::memcmp(s.settings.dip_switches, after_first.dip_switches, 8) == 0);
  return 0;
}
