// Crash handling and memory dumps: the four files, the question and its two
// answers, the crash trace line, and dumps that cannot be written.
#include "diag/crash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/trace.h"
#include "diag/trace_log.h"
#include "machine_folder.h"
#include "session/commands.h"
#include "session/host.h"

namespace {

// Checks what happens when the emulated processor meets a halting opcode, and how the memory dumps
// behave on their own. The crash tests boot the machine, plant an opcode in RAM, point the pc at
// it and iterate once; the other two ask for dumps by menu command or direct call. Results are
// read back from the files under Trace and from shown_boxes, which records the message boxes and
// the answers given. The machine must be running before code is planted or memory is marked.
const char* const kDumps[] = {
    "Corvale Memory Dump Full 0000_7fff.bin", "Corvale Memory Dump Partial 0e00_7fff.bin",
    "Corvale Memory Dump Paged ROM 8000_bfff.bin", "Corvale Memory Dump SWRAM 0 8000_bfff.bin"};
// Same order as kDumps. Each size is end minus start plus one: 0x7FFF - 0x0E00 + 1 = 0x7200 =
// 29184 for the partial dump.
const size_t kDumpSizes[] = {32768, 29184, 16384, 16384};

class CrashTest : public MachineFixture {
 protected:
  std::string Dump(int i) const { return std::string("Trace/") + kDumps[i]; }
  // Runs the counting OS into its spin loop, then plants code at address.
  void PlantAt(uint16_t address, std::initializer_list<uint8_t> code) {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Iterate(10));
    for (uint8_t b : code) m.memory_map.ram[address++] = b;
  }
  // The planted code does not run until this moves the pc out of the spin loop.
  void JumpTo(uint16_t address) { m.cpu.pc = address; }
};

TEST_F(CrashTest, HaltWritesTheDumpsAndAnswerNoPowersUp) {
  PlantAt(0x1234, {0x02});
  // Marks at the edges of the dumped ranges show that each file starts at the right address:
  // 0x0E00 must land at offset 0 of the partial dump but 0x7FFF at the last byte of the full one.
  m.memory_map.ram[0x0000] = 0xA0;
  m.memory_map.ram[0x0E00] = 0xA1;
  m.memory_map.ram[0x7FFF] = 0xA2;
  m.memory_map.ram[0x8000] = 0xA3;
  m.memory_map.slots[0][0] = 0xA4;
  JumpTo(0x1234);
  // Drops earlier boxes so that the size check below counts only those from the crash.
  shown_boxes.clear();
  ASSERT_TRUE(Iterate(1)) << "No (the default) restarts the machine";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(folder_.Read(Dump(i)).size(), kDumpSizes[i]) << i;
  EXPECT_EQ(folder_.Read(Dump(0))[0x0000], 0xA0);
  EXPECT_EQ(folder_.Read(Dump(0))[0x7FFF], 0xA2);
  EXPECT_EQ(folder_.Read(Dump(1))[0], 0xA1);
  EXPECT_EQ(folder_.Read(Dump(2))[0], 0xA3);
  EXPECT_EQ(folder_.Read(Dump(3))[0], 0xA4);
  ASSERT_EQ(shown_boxes.size(), 1u);
  const ShownBox& box = shown_boxes[0];
  EXPECT_EQ(box.caption, "Corvale: Warning Message");
  EXPECT_EQ(box.text,
            "BBC Micro crashed at 0x1234\r\rMemory file dumps have been created.\r\r"
            "Do you wish to exit Corvale?");
  EXPECT_EQ(box.icon, HostIcon::kError);
  EXPECT_EQ(box.buttons, HostButtons::kYesNo);
  EXPECT_EQ(box.answer, HostAnswer::kNo);
  EXPECT_EQ(m.run_loop.crash_address, 0x1234);
  EXPECT_EQ(m.cpu.pc, 0xC000) << "powered up through the reset vector";
  ASSERT_TRUE(Iterate(10));
  EXPECT_EQ(m.memory_map.ram[0x70], 1) << "memory cleared by the power-up";
}

TEST_F(CrashTest, AnswerYesEndsTheLoop) {
  PlantAt(0x1234, {0x02});
  headless_options.answer = "yes";
  JumpTo(0x1234);
  EXPECT_FALSE(Iterate(1));
  EXPECT_TRUE(session.exit_requested);
  EXPECT_FALSE(session.config_failed);
  // The exit request persists: a further step also refuses to go on.
  EXPECT_FALSE(StepSession(session));
}

TEST_F(CrashTest, CrashTraceLineShowsThePcOfTheHaltingOpcode) {
  PlantAt(0x2000, {0x12, 0x00});  // a halting opcode: pc stays on it
  StartSessionTrace(session);
  m.trace.options.cpu = true;
  m.cpu.a = 0x12, m.cpu.x = 0x34, m.cpu.y = 0x56;
  JumpTo(0x2000);
  ASSERT_TRUE(Iterate(1));
  // Keeping just the last line read requires the crash line to be the final one in the file.
  std::ifstream in(folder_.Sub("Trace/Corvale System Trace.txt"));
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_NE(last.find("***** 6502 CRASH =====> CPU Trace: PC: 0x2000 OpCode: 0x12 A: 0x12 "
                      "X: 0x34 Y: 0x56 SP: 0xff"),
            std::string::npos)
      << last;
  // Calling back() on an empty vector is undefined, so this must stop the test first.
  ASSERT_FALSE(shown_boxes.empty());
  EXPECT_NE(shown_boxes.back().text.find("crashed at 0x2000"), std::string::npos);
  // Tracing stops with the crash and the menu says so.
  EXPECT_FALSE(m.trace.tracing);
  EXPECT_FALSE(HostMenuCheck(2000));
}

TEST_F(CrashTest, DumpRamCommandWritesThePagedCopyAndSlotZero) {
  ASSERT_TRUE(Start());
  // With slot 4 paged in, the two ROM-area dumps have different sources: dump 2 must give 0x44
  // from ram, not the stored 0x99, and dump 3 must give slot 0's 0x10 whatever is paged.
  m.memory_map.paged_slot = 4;
  m.memory_map.slot_is_ram[4] = true;
  m.memory_map.ram[0x8000] = 0x44;
  m.memory_map.slots[4][0] = 0x99;  // stale stored copy; the working copy is in ram
  m.memory_map.slots[0][0] = 0x10;
  HandleMenuCommand(session, 2003);
  EXPECT_EQ(folder_.Read(Dump(2))[0], 0x44);
  EXPECT_EQ(folder_.Read(Dump(3))[0], 0x10);
  EXPECT_TRUE(shown_boxes.empty());
}

TEST_F(CrashTest, ALockedFullFileStillLetsTheOthersBeWritten) {
  ASSERT_TRUE(Start());
  std::filesystem::create_directories(folder_.Sub(Dump(0)));  // cannot be opened as a file
  shown_boxes.clear();
  WriteMemoryDumpsReporting(session);
  // One box for the one failure; the three files that succeed add none.
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "File: " + folder_.Sub("Trace") + "/" + kDumps[0] +
                                     " cannot be opened. File may be in use or read only.");
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Warning Message");
  for (int i = 1; i < 4; ++i) EXPECT_EQ(folder_.Read(Dump(i)).size(), kDumpSizes[i]) << i;
}

TEST_F(CrashTest, WithoutATraceFolderEveryFileIsReportedAndTheQuestionStillComes) {
  PlantAt(0x1234, {0x02});
  std::filesystem::remove_all(folder_.Sub("Trace"));
  shown_boxes.clear();
  JumpTo(0x1234);
  ASSERT_TRUE(Iterate(1));
  // Four warnings, one per file in kDumps order, then the question. The indexing below relies on
  // this count.
  ASSERT_EQ(shown_boxes.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shown_boxes[i].caption, "Corvale: Warning Message") << i;
    EXPECT_EQ(shown_boxes[i].icon, HostIcon::kWarning) << i;
    EXPECT_NE(shown_boxes[i].text.find(kDumps[i]), std::string::npos) << i;
  }
  // The question still comes, and names the dumps it could not write.
  const std::string& question = shown_boxes[4].text;
  EXPECT_NE(question.find("These memory file dumps could not be written:"), std::string::npos)
      << question;
  for (int i = 0; i < 4; ++i) EXPECT_NE(question.find(kDumps[i]), std::string::npos) << i;
  EXPECT_NE(question.find("Do you wish to exit Corvale?"), std::string::npos) << question;
  EXPECT_FALSE(folder_.Exists("Trace")) << "the folder is not created";
}

}  // namespace
