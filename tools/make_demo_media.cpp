// Makes the default program folder's demonstration media: Disks/demo.ssd (an
// Acorn DFS catalogue with two small programs and a text file) and
// Tapes/DEMO with its DEMO.inf companion (a program of two tape blocks).
// The programs print through the monitor's entry point FF03 (PrintString).
//
// Usage: make_demo_media PROGRAM_FOLDER
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// LDX #<message; LDY #>message; JSR FF03; RTS; then the message.
Bytes PrintProgram(uint16_t load, const std::string& message) {
  const uint16_t text = load + 8;
  Bytes code = {0xA2, uint8_t(text & 0xFF), 0xA0, uint8_t(text >> 8), 0x20, 0x03, 0xFF, 0x60};
  code.insert(code.end(), message.begin(), message.end());
  code.push_back(0x00);
  return code;
}

// Prints a table of teletext colour codes and names through FF00 (PutChar):
// LDX #0; loop: LDA table,X; BEQ done; JSR FF00; INX; JMP loop; done: RTS.
Bytes ColoursProgram(uint16_t load) {
  const uint16_t table = load + 15, loop = load + 2;
  Bytes code = {
      0xA2, 0x00, 0xBD, uint8_t(table & 0xFF), uint8_t(table >> 8), 0xF0, 0x07, 0x20, 0x00,
      0xFF, 0xE8, 0x4C, uint8_t(loop & 0xFF),  uint8_t(loop >> 8),  0x60};
  const char* names[] = {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"};
  for (int c = 1; c <= 7; ++c) {
    code.push_back(uint8_t(0x80 + c));
    for (const char* p = names[c - 1]; *p; ++p) code.push_back(uint8_t(*p));
    code.push_back(0x0D);
    code.push_back(0x0A);
  }
  code.push_back(0x00);
  return code;
}

struct DiscFile {
  std::string name;
  uint16_t load, exec;
  Bytes data;
};

bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "make_demo_media: cannot write %s\n", path.c_str());
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "make_demo_media: cannot write %s\n", path.c_str());
  return ok;
}

// A single-sided 80-track DFS image holding the files from sector 2 on,
// trimmed to the end of the last file.
Bytes MakeDisc(const std::string& title, const std::vector<DiscFile>& files) {
  Bytes image(512, 0);
  for (size_t i = 0; i < 12 && i < title.size(); ++i)
    image[i < 8 ? i : 0x100 + i - 8] = uint8_t(title[i]);
  // Each file gets whole sectors; the catalogue lists them by descending start.
  std::vector<int> start(files.size());
  int sector = 2;
  for (size_t i = 0; i < files.size(); ++i) {
    start[i] = sector;
    sector += int((files[i].data.size() + 255) / 256);
  }
  image.resize(size_t(sector) * 256, 0);
  const int total_sectors = 800;
  image[0x105] = uint8_t(files.size() * 8);
  image[0x106] = uint8_t((total_sectors >> 8) & 3);  // boot option 0
  image[0x107] = uint8_t(total_sectors & 0xFF);
  for (size_t k = 0; k < files.size(); ++k) {
    const size_t i = files.size() - 1 - k;  // highest start sector first
    const DiscFile& f = files[i];
    uint8_t* name = &image[8 + 8 * k];
    for (int c = 0; c < 7; ++c) name[c] = c < int(f.name.size()) ? uint8_t(f.name[c]) : ' ';
    name[7] = '$';
    uint8_t* info = &image[0x108 + 8 * k];
    const size_t length = f.data.size();
    info[0] = uint8_t(f.load & 0xFF);
    info[1] = uint8_t(f.load >> 8);
    info[2] = uint8_t(f.exec & 0xFF);
    info[3] = uint8_t(f.exec >> 8);
    info[4] = uint8_t(length & 0xFF);
    info[5] = uint8_t((length >> 8) & 0xFF);
    info[6] = uint8_t((((length >> 16) & 3) << 4) | ((start[i] >> 8) & 3));
    info[7] = uint8_t(start[i] & 0xFF);
    std::copy(f.data.begin(), f.data.end(), image.begin() + start[i] * 256);
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_media PROGRAM_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];

  const std::string readme =
      "Corvale demonstration disc.\r\nRUN HELLO prints a greeting; RUN COLOURS shows the "
      "teletext colours.\r\n";
  std::vector<DiscFile> files = {
      {"HELLO", 0x2000, 0x2000, PrintProgram(0x2000, "Hello from the demo disc!\r\n")},
      {"README", 0x2400, 0x0000, Bytes(readme.begin(), readme.end())},
      {"COLOURS", 0x2200, 0x2200, ColoursProgram(0x2200)},
  };
  if (!WriteFile(folder + "/Disks/demo.ssd", MakeDisc("CORVALE DEMO", files))) return 1;

  // The tape program: 300 bytes, so it takes two blocks (256 + 44).
  Bytes tape = PrintProgram(0x2800, "Hello from the demo tape!\r\n");
  const std::string filler = "Corvale tape data. ";
  for (size_t i = 0; tape.size() < 300; ++i) tape.push_back(uint8_t(filler[i % filler.size()]));
  if (!WriteFile(folder + "/Tapes/DEMO", tape)) return 1;
  const std::string inf = "DEMO 2800 2800";
  if (!WriteFile(folder + "/Tapes/DEMO.inf", Bytes(inf.begin(), inf.end()))) return 1;
  return 0;
}
