// End-to-end test support: runs the corvale-headless executable on a program
// folder (the built-in default one, or a copy of it in a temporary folder) and
// reads back what it printed and wrote.
#pragma once
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace e2e {

namespace fs = std::filesystem;

inline std::string DefaultFolder() {
  return CORVALE_PROGRAM_DIR;
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<uint8_t> ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder, removed again at the end of the test.
class TempFolder : public ScratchFolder {
 public:
  explicit TempFolder(const std::string& tag) : ScratchFolder("corvale_e2e_", tag) {}
};

// A copy of the default program folder, to change for one test.
class FolderCopy : public TempFolder {
 public:
  explicit FolderCopy(const std::string& tag) : TempFolder(tag) {
    fs::copy(DefaultFolder(), path(), fs::copy_options::recursive);
  }
};

// Runs corvale-headless with the arguments; standard output and error are
// kept apart.
inline RunResult RunHeadless(const std::vector<std::string>& args) {
  static int runs = 0;
  TempFolder scratch("stderr_" + std::to_string(++runs));
  const std::string err_file = scratch.Sub("stderr.txt");
  std::string command = Quote(CORVALE_HEADLESS_EXE);
  for (const std::string& a : args) {
    command += ' ';
    command += Quote(a);
  }
  command += " 2>";
  command += Quote(err_file);
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadText(err_file);
  return result;
}

// The 25 rows of the --text page (trailing blanks removed) from the output.
inline std::vector<std::string> PageRows(const std::string& out) {
  std::vector<std::string> rows;
  std::istringstream in(out);
  std::string line;
  while (rows.size() < 25 && std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

inline std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

// Index of the first row at or after `from` that starts with `prefix`; -1 if none.
inline int FindRow(const std::vector<std::string>& rows, const std::string& prefix, int from = 0) {
  for (int i = from; i < static_cast<int>(rows.size()); ++i) {
    if (rows[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return -1;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

inline bool ReadPng(const std::string& file, Picture* picture) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr)) return false;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  return true;
}

}  // namespace e2e
