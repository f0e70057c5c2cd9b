// The trace log: buffering in batches of 1000, the cycle prefix, the trace
// file's life (emptied by Start Tracing, appended per batch) and its failures.
#include "diag/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/run_loop.h"
#include "cpu_fixture.h"
#include "shell/host.h"

namespace {

class TraceLogTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::filesystem::create_directories(folder_ / "Trace");
  }
  std::string FilePath() const { return (folder_ / "Trace" / "Corvale System Trace.txt").string(); }
  std::string Contents() const {
    std::ifstream in(FilePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool FileExists() const { return std::filesystem::exists(FilePath()); }
  void WriteFile(const std::string& text) const {
    std::ofstream(FilePath(), std::ios::binary) << text;
  }
};

TEST_F(TraceLogTest, PathIsTheTraceSubfolderOfTheProgramFolder) {
  const char sep = HostPathSeparator();
  EXPECT_EQ(TraceFilePath(), folder_.string() + sep + "Trace" + sep + "Corvale System Trace.txt");
}

TEST_F(TraceLogTest, StartTracingEmptiesAnExistingFile) {
  WriteFile("old trace\n");
  StartTracing();
  EXPECT_TRUE(trace_log.tracing);
  EXPECT_EQ(trace_log.line_count, 0);
  EXPECT_TRUE(FileExists());
  EXPECT_EQ(Contents(), "");
}

TEST_F(TraceLogTest, StartTracingWhileTracingKeepsTheBuffer) {
  StartTracing();
  TraceLine("first");
  StartTracing();
  EXPECT_EQ(trace_log.line_count, 1);
}

TEST_F(TraceLogTest, LinesCarryTheCycleWithinTheFrame) {
  StartTracing();
  run_loop.frame_cycles = 128;
  TraceLine("text");
  run_loop.frame_cycles = 39999;
  TraceLine("late");
  run_loop.frame_cycles = 7;
  TraceRaw("raw line");
  TraceLinef("value %d and %s", 42, "word");
  TraceRawf("%2x|", 5);
  ASSERT_EQ(trace_log.line_count, 5);
  EXPECT_STREQ(trace_log.lines[0], "  128: text");
  EXPECT_STREQ(trace_log.lines[1], "39999: late");
  EXPECT_STREQ(trace_log.lines[2], "raw line");
  EXPECT_STREQ(trace_log.lines[3], "    7: value 42 and word");
  EXPECT_STREQ(trace_log.lines[4], " 5|");
}

TEST_F(TraceLogTest, ALineOfferedWhileOffIsLost) {
  TraceLine("lost");
  TraceRaw("lost");
  TraceLinef("lost %d", 1);
  TraceRawf("lost %d", 2);
  EXPECT_EQ(trace_log.line_count, 0);
  StartTracing();
  StopTracing();
  EXPECT_EQ(Contents(), "");
}

TEST_F(TraceLogTest, AFullBatchIsWrittenAtOnce) {
  StartTracing();
  for (int i = 0; i < 999; ++i) TraceRawf("line %d", i);
  EXPECT_EQ(trace_log.line_count, 999);
  EXPECT_EQ(Contents(), "");  // nothing written before the batch is full
  TraceRaw("line 999");
  EXPECT_EQ(trace_log.line_count, 0);
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(Contents(), want);
  // The next batch is appended after the first.
  TraceRaw("next");
  StopTracing();
  EXPECT_FALSE(trace_log.tracing);
  EXPECT_EQ(Contents(), want + "next\n");
}

TEST_F(TraceLogTest, StopTracingWithNoLinesLeavesTheFileUntouched) {
  StartTracing();
  WriteFile("written elsewhere\n");
  StopTracing();
  EXPECT_EQ(Contents(), "written elsewhere\n");
  // Stopping again does nothing either.
  StopTracing();
  EXPECT_EQ(Contents(), "written elsewhere\n");
}

TEST_F(TraceLogTest, LinesAreWrittenLiterally) {
  StartTracing();
  TraceLine("100% done %s %d %n");
  TraceRaw("\\n stays");
  FlushTrace();
  EXPECT_EQ(Contents(), "    0: 100% done %s %d %n\n\\n stays\n");
  EXPECT_EQ(trace_log.line_count, 0);
}

TEST_F(TraceLogTest, OverlongLinesAreCutToTheirSlot) {
  StartTracing();
  const std::string long_text(500, 'x');
  TraceRaw(long_text.c_str());
  TraceLine(long_text.c_str());
  TraceLinef("%s", long_text.c_str());
  TraceRawf("%s", long_text.c_str());
  ASSERT_EQ(trace_log.line_count, 4);
  EXPECT_EQ(std::string(trace_log.lines[0]), std::string(199, 'x'));
  EXPECT_EQ(std::string(trace_log.lines[1]), "    0: " + std::string(192, 'x'));
  EXPECT_EQ(std::string(trace_log.lines[2]), "    0: " + std::string(192, 'x'));
  EXPECT_EQ(std::string(trace_log.lines[3]), std::string(199, 'x'));
}

TEST_F(TraceLogTest, WithoutTheTraceFolderNothingIsWrittenAndTheBufferNeverOverflows) {
  std::filesystem::remove_all(folder_ / "Trace");
  StartTracing();  // the empty file cannot be created: no folder is made
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Trace"));
  for (int i = 0; i < 2500; ++i) TraceRawf("line %d", i);
  // Each full batch that could not be written was dropped.
  EXPECT_EQ(trace_log.line_count, 500);
  EXPECT_STREQ(trace_log.lines[0], "line 2000");
  StopTracing();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "Trace"));
  // A partial batch is kept while the file cannot be opened.
  EXPECT_EQ(trace_log.line_count, 500);
}

TEST_F(TraceLogTest, InitPutsTheLogBack) {
  StartTracing();
  trace_log.options.cpu = true;
  TraceLine("x");
  InitTraceLog();
  EXPECT_FALSE(trace_log.tracing);
  EXPECT_EQ(trace_log.line_count, 0);
  EXPECT_FALSE(trace_log.options.cpu);
}

}  // namespace
