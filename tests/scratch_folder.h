// A temporary folder for one test, removed again when it goes out of scope.
// The process id keeps test runs of several checkouts apart.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  // The folder's name is prefix, tag, "_" and process id, so "t_" and "copy" in process 42 give
  // "t_copy_42". Two live objects in one process need different names, or the second empties the
  // first's folder.
  ScratchFolder(const std::string& prefix, const std::string& tag)
      : path_(std::filesystem::path(::testing::TempDir()) /
              (prefix + tag + "_" + std::to_string(getpid()))) {
    // Process ids are reused, so a killed run may have left files under this very name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // With an error code remove_all doesn't throw on a file system error; an exception leaving a
    // destructor would end the whole test run.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy's destructor would delete the folder while the original still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string path() const { return path_.string(); }
  std::string Sub(const std::string& name) const { return (path_ / name).string(); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> Read(const std::string& name) const {
    // A file that can't be opened reads as an empty vector, just like an empty file; Exists tells
    // the two apart.
    std::ifstream in(path_ / name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<uint8_t> ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

 private:
  std::filesystem::path path_;
};
