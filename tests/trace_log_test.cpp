// The trace log: buffering in batches of 1000, the cycle prefix, the trace
// file's life (emptied by Start Tracing, appended per batch) and its failures.
#include "diag/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/machine.h"
#include "core/trace.h"
#include "files/folders.h"
#include "session/host.h"
#include "session/session.h"
#include "tests/cpu_session_fixture.h"

namespace {

// The tests read the trace file straight from disk, so they see only what has been written out,
// while m.trace shows what is still buffered.
class TraceLogTest : public SessionMachineTest {
 protected:
  void SetUp() override {
    SessionMachineTest::SetUp();
    // Starting a trace makes no folder of its own, so without this one the file could not be
    // created.
    std::filesystem::create_directories(folder_ / "Trace");
  }
  std::string FilePath() const { return (folder_ / "Trace" / "Corvale System Trace.txt").string(); }
  // Binary mode lets the tests compare exact bytes, line ends included. A missing file reads as ""
  // just as an empty one does, so a test that cares about the difference must also ask FileExists.
  std::string Contents() const {
    std::ifstream in(FilePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool FileExists() const { return std::filesystem::exists(FilePath()); }
  // Replaces whatever the file held. The temporary stream closes at the end of the statement, so
  // the text is on disk before the next call.
  void WriteFile(const std::string& text) const {
    std::ofstream(FilePath(), std::ios::binary) << text;
  }
  // A full batch stops the run at the end of its step; the session then
  // writes it out.
  void ServeFullBatch() {
    // Does nothing below a full batch, so a loop may call it after every line.
    if (m.trace.line_count < kTraceLines) return;
    EXPECT_TRUE(m.run_loop.stop & kStopTrace);
    EXPECT_TRUE(StepSession(session));
  }
};

TEST_F(TraceLogTest, PathIsTheTraceSubfolderOfTheProgramFolder) {
  const char sep = kPathSeparator;
  const std::string want = folder_.string() + sep + "Trace" + sep + "Corvale System Trace.txt";
  EXPECT_EQ(TraceFilePath(folder_.string(), sep), want);
  EXPECT_EQ(session.trace_path, want);
}

TEST_F(TraceLogTest, StartTracingEmptiesAnExistingFile) {
  WriteFile("old trace\n");
  StartSessionTrace(session);
  EXPECT_TRUE(m.trace.tracing);
  EXPECT_EQ(m.trace.line_count, 0);
  EXPECT_TRUE(FileExists());
  EXPECT_EQ(Contents(), "");
}

TEST_F(TraceLogTest, StartTracingWhileTracingKeepsTheBuffer) {
  StartSessionTrace(session);
  TraceLine(m, "first");
  StartSessionTrace(session);
  EXPECT_EQ(m.trace.line_count, 1);
}

TEST_F(TraceLogTest, LinesCarryTheCycleWithinTheFrame) {
  StartSessionTrace(session);
  // The cycle is right-aligned in five columns, then a colon and a space: 128 gives "  128: " and
  // 39999 fills the columns. The raw calls add no prefix.
  m.run_loop.frame_cycles = 128;
  TraceLine(m, "text");
  m.run_loop.frame_cycles = 39999;
  TraceLine(m, "late");
  m.run_loop.frame_cycles = 7;
  TraceRaw(m, "raw line");
  TraceLinef(m, "value %d and %s", 42, "word");
  TraceRawf(m, "%2x|", 5);
  ASSERT_EQ(m.trace.line_count, 5);
  EXPECT_STREQ(m.trace.lines[0], "  128: text");
  EXPECT_STREQ(m.trace.lines[1], "39999: late");
  EXPECT_STREQ(m.trace.lines[2], "raw line");
  EXPECT_STREQ(m.trace.lines[3], "    7: value 42 and word");
  EXPECT_STREQ(m.trace.lines[4], " 5|");
}

TEST_F(TraceLogTest, ALineOfferedWhileOffIsLost) {
  TraceLine(m, "lost");
  TraceRaw(m, "lost");
  TraceLinef(m, "lost %d", 1);
  TraceRawf(m, "lost %d", 2);
  EXPECT_EQ(m.trace.line_count, 0);
  StartSessionTrace(session);
  StopSessionTrace(session);
  // Still empty after a start and a stop, so the lines offered earlier were not held back for a
  // later trace.
  EXPECT_EQ(Contents(), "");
}

TEST_F(TraceLogTest, AFullBatchIsWrittenAtOnce) {
  StartSessionTrace(session);
  for (int i = 0; i < 999; ++i) TraceRawf(m, "line %d", i);
  EXPECT_EQ(m.trace.line_count, 999);
  EXPECT_EQ(Contents(), "");  // nothing written before the batch is full
  TraceRaw(m, "line 999");
  ServeFullBatch();
  EXPECT_EQ(m.trace.line_count, 0);
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(Contents(), want);
  // The next batch is appended after the first.
  TraceRaw(m, "next");
  // Stopping writes the partial batch, here a single line, before tracing ends.
  StopSessionTrace(session);
  EXPECT_FALSE(m.trace.tracing);
  EXPECT_EQ(Contents(), want + "next\n");
}

TEST_F(TraceLogTest, StopTracingWithNoLinesLeavesTheFileUntouched) {
  StartSessionTrace(session);
  WriteFile("written elsewhere\n");
  StopSessionTrace(session);
  EXPECT_EQ(Contents(), "written elsewhere\n");
  // Stopping again does nothing either.
  StopSessionTrace(session);
  EXPECT_EQ(Contents(), "written elsewhere\n");
}

TEST_F(TraceLogTest, LinesAreWrittenLiterally) {
  StartSessionTrace(session);
  // The text must not be taken as a printf format: %s, %d and %n would then look for arguments
  // that were never passed.
  TraceLine(m, "100% done %s %d %n");
  TraceRaw(m, "\\n stays");
  // A flush writes a partial batch and empties the buffer without waiting for 1000 lines.
  FlushSessionTrace(session);
  EXPECT_EQ(Contents(), "    0: 100% done %s %d %n\n\\n stays\n");
  EXPECT_EQ(m.trace.line_count, 0);
}

TEST_F(TraceLogTest, OverlongLinesAreCutToTheirSlot) {
  StartSessionTrace(session);
  const std::string long_text(500, 'x');
  TraceRaw(m, long_text.c_str());
  TraceLine(m, long_text.c_str());
  TraceLinef(m, "%s", long_text.c_str());
  TraceRawf(m, "%s", long_text.c_str());
  ASSERT_EQ(m.trace.line_count, 4);
  // A slot keeps 199 characters of text. The prefix "    0: " takes 7 of them, which leaves 192
  // for the prefixed calls.
  EXPECT_EQ(std::string(m.trace.lines[0]), std::string(199, 'x'));
  EXPECT_EQ(std::string(m.trace.lines[1]), "    0: " + std::string(192, 'x'));
  EXPECT_EQ(std::string(m.trace.lines[2]), "    0: " + std::string(192, 'x'));
  EXPECT_EQ(std::string(m.trace.lines[3]), std::string(199, 'x'));
}

TEST_F(TraceLogTest, WithoutTheTraceFolderNothingIsWrittenAndTheBufferNeverOverflows) {
  std::filesystem::remove_all(folder_ / "Trace");
  StartSessionTrace(session);  // the empty file cannot be created: no folder is made
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Trace"));
  for (int i = 0; i < 2500; ++i) {
    TraceRawf(m, "line %d", i);
    ServeFullBatch();
  }
  // Each full batch that could not be written was dropped.
  EXPECT_EQ(m.trace.line_count, 500);
  EXPECT_STREQ(m.trace.lines[0], "line 2000");
  StopSessionTrace(session);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Trace"));
  // A partial batch is kept while the file cannot be opened.
  EXPECT_EQ(m.trace.line_count, 500);
}

TEST_F(TraceLogTest, InitPutsTheLogBack) {
  StartSessionTrace(session);
  m.trace.options.cpu = true;
  TraceLine(m, "x");
  // Called while tracing is on with one line buffered: the switch, the line and the chosen options
  // must all go.
  InitMachine(m, 1);
  EXPECT_FALSE(m.trace.tracing);
  EXPECT_EQ(m.trace.line_count, 0);
  EXPECT_FALSE(m.trace.options.cpu);
}

}  // namespace
