// End to end, in process: a fixture that starts the monitor on the default
// program folder with the headless host, runs it frame by frame, types on the
// host keyboard and reads the teletext page from memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/memory.h"
#include "hosts/headless/headless.h"
#include "session/host.h"
#include "session/session.h"
#include "tests/session_fixture.h"

namespace e2e {

class MonitorMachine : public SessionTest {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    HeadlessReleaseAllKeys();
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    ASSERT_TRUE(StartSession(session));
    ASSERT_TRUE(RunFrames(50));
    ASSERT_EQ(Row(4), ">") << "the prompt after start-up";
  }
  void TearDown() override {
    HeadlessReleaseAllKeys();
    ShutDownSession(session);
  }

  bool RunFrames(uint64_t frames) {
    const uint64_t target = m.run_loop.frame_wraps + frames;
    while (m.run_loop.frame_wraps < target) {
      if (!StepSession(session)) return false;
    }
    return true;
  }
  // Holds the keys down for `hold` frames, then lets go for 3.
  void Press(std::initializer_list<HostKey> keys, int hold = 3) {
    for (HostKey k : keys) HeadlessSetHostKey(k, true);
    ASSERT_TRUE(RunFrames(hold));
    for (HostKey k : keys) HeadlessSetHostKey(k, false);
    ASSERT_TRUE(RunFrames(3));
  }
  // Types capitals (CAPS LOCK is on at start-up), digits, spaces and \n
  // (RETURN) on the host keyboard.
  void Type(const std::string& text) {
    for (char c : text) {
      if (c == '\n') {
        Press({kHostKeyReturn});
      } else if (c == ' ') {
        Press({kHostKeySpace});
      } else if (c >= '0' && c <= '9') {
        Press({HostDigitKey(c)});
      } else {
        Press({HostLetterKey(c)});
      }
    }
  }
  // Teletext row r as text: control codes read as blanks, trailing blanks cut.
  std::string Row(int r) {
    std::string s;
    for (int c = 0; c < 40; ++c) {
      const uint8_t b = m.memory_map.ram[0x7C00 + 40 * r + c] & 0x7F;
      s += b < 0x20 ? ' ' : static_cast<char>(b);
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  std::vector<std::string> Page() {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) rows.push_back(Row(r));
    return rows;
  }
};

}  // namespace e2e
