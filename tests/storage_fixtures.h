// Small helpers shared by the storage tests: a temporary program folder,
// files written byte by byte, and a machine put back to its start-up state.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/headless/dialogs.h"
#include "hosts/headless/headless.h"
#include "hosts/headless/headless_host.h"
#include "machine_folder.h"
#include "session/session.h"
#include "tests/byte_pattern.h"
#include "tests/session_fixture.h"

namespace storage_test {

namespace fs = std::filesystem;

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const fs::path& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// The text of the message for a file that cannot be opened.
inline std::string CannotOpen(const std::string& path) {
  return "File: " + path + " cannot be opened. File may be in use or read only.";
}

// A fresh program folder in the temporary directory (with a configuration
// naming a small operating system, so a power-up succeeds) and a machine at
// start-up with the headless host reset.
class StorageTest : public SessionTest {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvale-storage-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "Disks");
    fs::create_directories(dir_ / "Tapes");
    fs::create_directories(dir_ / "Roms");
    WriteBytes(dir_ / "Roms" / "OS", CountingOs().bytes);
    WriteText(dir_ / "corvale.config", "SOCKET MOS OS\n");
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, dir_.string(), 1);
    shown_boxes.clear();
    shown_dialogs.clear();
  }
  void TearDown() override {
    ShutDownSession(session);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
    headless_options = HeadlessOptions{};
  }
  fs::path dir_;
};

}  // namespace storage_test
