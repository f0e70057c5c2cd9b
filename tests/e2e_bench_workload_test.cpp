// End to end: the monitor's benchmark workloads, SCROLL (text output that
// scrolls the window), CARD (the test card redrawn pass after pass) and
// GO FF0F (a CPU-bound loop with interrupts enabled). Each is started by
// typing at the prompt, runs until a key is pressed and comes back to the
// prompt. Most tests run the machine in process, typing on the host keyboard
// and reading memory, the CPU and the teletext page between instructions;
// the last runs corvale-headless --bench as the benchmark does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/memory.h"
#include "e2e_machine.h"
#include "e2e_support.h"
#include "hosts/headless/headless.h"
#include "session/host.h"
#include "session/session.h"

namespace {

// The lines (SCROLL) or passes (CARD, GO FF0F) of the workload running.
constexpr uint16_t kWorkloadCount = 0x008B;
constexpr uint16_t kTicks = 0x0010;     // 100 Hz ticks since power-up
constexpr uint16_t kCpuEntry = 0xFF0F;  // JMP to the CPU loop
// The CPU loop's code, from the address FF0F jumps to, fits in this many bytes.
constexpr uint16_t kCpuLoopSpan = 0x80;

uint32_t Peek32(const uint8_t* ram, uint16_t at) {
  return ram[at] | ram[at + 1] << 8 | ram[at + 2] << 16 | uint32_t(ram[at + 3]) << 24;
}

// The count of a SCROLL line in a 40-column row: "SCROLL ", eight digits, a
// space, then 23 letters running on from A + (count - 1) mod 26; -1 if the
// row is not such a line.
long ScrollLineCount(const std::string& row) {
  if (row.size() != 39 || row.compare(0, 7, "SCROLL ") != 0 || row[15] != ' ') return -1;
  long n = 0;
  for (int i = 7; i < 15; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(row[i]))) return -1;
    n = n * 10 + (row[i] - '0');
  }
  if (n < 1) return -1;
  for (int i = 16; i < 39; ++i) {
    if (row[i] != 'A' + (n - 1 + (i - 16)) % 26) return -1;
  }
  return n;
}

class BenchWorkload : public e2e::MonitorMachine {
 protected:
  // Runs instructions until the workload's count reaches at least `count`;
  // false if that takes more than `max_frames` frames.
  bool RunUntilCount(uint32_t count, uint64_t max_frames) {
    const uint64_t end = m.run_loop.frame_wraps + max_frames;
    while (Count() < count) {
      if (m.run_loop.frame_wraps >= end || !StepSession(session)) return false;
    }
    return true;
  }
  // Runs until screen memory (3000-7FFF) has not changed for 10 frames: a
  // command that draws has finished; false if that takes over 300 frames.
  bool Settle() {
    std::vector<uint8_t> screen;
    int still = 0;
    for (int frame = 0; frame < 300; ++frame) {
      std::vector<uint8_t> now(m.memory_map.ram + 0x3000, m.memory_map.ram + 0x8000);
      still = now == screen ? still + 1 : 0;
      if (still == 10) return true;
      screen = std::move(now);
      if (!RunFrames(1)) return false;
    }
    return false;
  }
  uint32_t Count() { return Peek32(m.memory_map.ram, kWorkloadCount); }
  uint32_t Ticks() { return Peek32(m.memory_map.ram, kTicks); }
  uint16_t CpuLoopStart() {
    return static_cast<uint16_t>(m.memory_map.ram[kCpuEntry + 1] | m.memory_map.ram[kCpuEntry + 2]
                                                                       << 8);
  }
  bool InCpuLoop(uint16_t pc) { return pc >= CpuLoopStart() && pc < CpuLoopStart() + kCpuLoopSpan; }

  // In teletext: types TIME and finds its echo and answer; the time shown is
  // the emulated time since power-up (two ticks a frame), so the timer
  // interrupts went on all the while.
  void ExpectTimeWorks() {
    Type("TIME");
    const double now = static_cast<double>(FramesElapsed(m)) / 50;  // as RETURN goes down
    Type("\n");
    ASSERT_TRUE(RunFrames(5));
    const std::vector<std::string> rows = Page();
    const auto echo = std::find(rows.begin(), rows.end(), "> TIME");
    ASSERT_NE(echo, rows.end()) << e2e::Join(rows);
    ASSERT_NE(echo + 1, rows.end());
    ASSERT_EQ(echo[1].compare(0, 6, "Time: "), 0) << e2e::Join(rows);
    EXPECT_NEAR(std::atof(echo[1].c_str() + 6), now, 0.05);
  }
};

// ---- SCROLL ----

TEST_F(BenchWorkload, ScrollPrintsCountedLinesThatScrollThePage) {
  Type("SCROLL\n");
  // Sampled just as a line begins: the line before it is complete, the
  // window has scrolled for it and the bottom row waits blank.
  uint32_t before = 0;
  for (int sample = 0; sample < 3; ++sample) {
    SCOPED_TRACE(sample);
    ASSERT_TRUE(RunUntilCount(std::max<uint32_t>(before + 10, 30), 500)) << e2e::Join(Page());
    const long n = Count();
    for (int r = 3; r <= 23; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(ScrollLineCount(Row(r)), n - 1 - (23 - r)) << Row(r);
    }
    EXPECT_EQ(Row(24), "");
    EXPECT_NE(Row(0).find("CORVALE MONITOR 1.00"), std::string::npos) << "the banner stays";
    before = Count();
  }

  // A key: the line being printed is finished, then the prompt.
  Press({HostLetterKey('X')});
  ASSERT_TRUE(RunFrames(10));
  const std::vector<std::string> stopped = Page();
  EXPECT_EQ(stopped[24], ">") << e2e::Join(stopped);
  const long last = ScrollLineCount(stopped[23]);
  EXPECT_EQ(last, static_cast<long>(Count())) << e2e::Join(stopped);
  for (int r = 3; r < 23; ++r) EXPECT_EQ(ScrollLineCount(stopped[r]), last - (23 - r)) << r;
  ASSERT_TRUE(RunFrames(25));
  EXPECT_EQ(Page(), stopped) << "nothing more is printed";
  ExpectTimeWorks();
}

// ---- CARD ----

struct CardCase {
  int mode;
  uint16_t base;       // screen start
  uint16_t row_bytes;  // screen bytes of a character row
  int colours;
  int card_rows;  // character rows above the text window
};

void PrintTo(const CardCase& c, std::ostream* os) {
  *os << "MODE " << c.mode;
}

class BenchCard : public BenchWorkload, public ::testing::WithParamInterface<CardCase> {
 protected:
  // The test card: every character row above the text window.
  std::vector<uint8_t> Card(const CardCase& c) {
    const uint8_t* at = m.memory_map.ram + c.base;
    return std::vector<uint8_t>(at, at + c.card_rows * c.row_bytes);
  }
  // One pixel line through the colour bars, a byte from each character cell.
  std::vector<uint8_t> BarLine(const CardCase& c) {
    std::vector<uint8_t> line;
    for (int cell = 0; cell < c.row_bytes / 8; ++cell) {
      line.push_back(m.memory_map.ram[c.base + 12 * c.row_bytes + 8 * cell + 3]);
    }
    return line;
  }
};

TEST_P(BenchCard, RedrawsTheTestCardWithTheBarsOneColourOnEachPass) {
  const CardCase& c = GetParam();
  Type("MODE " + std::to_string(c.mode) + "\n");
  ASSERT_TRUE(Settle());
  const std::vector<uint8_t> drawn_by_mode = Card(c);
  std::vector<uint8_t> mode_line = BarLine(c);
  std::sort(mode_line.begin(), mode_line.end());

  Type("CARD\n");
  // When the count reaches n, pass n - 1 is complete: its bars start at
  // colour (n - 2) mod colours.
  std::vector<std::vector<uint8_t>> cards;  // by shift, the first pass of each
  const int passes = c.colours + 3;
  for (int n = 2; n <= passes + 1; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(RunUntilCount(n, 200));
    const int shift = (n - 2) % c.colours;
    const std::vector<uint8_t> card = Card(c);
    // The same colours along the bars, only in other places.
    std::vector<uint8_t> line = BarLine(c);
    std::sort(line.begin(), line.end());
    EXPECT_EQ(line, mode_line);
    if (shift == 0) {
      EXPECT_EQ(card, drawn_by_mode);
    } else {
      EXPECT_NE(card, drawn_by_mode);
    }
    if (static_cast<int>(cards.size()) == shift) {
      for (const std::vector<uint8_t>& other : cards) EXPECT_NE(card, other);
      cards.push_back(card);
    } else {
      EXPECT_EQ(card, cards[shift]) << "the same picture a whole turn later";
    }
  }

  // A key: the card is drawn once more as MODE draws it, the count stops.
  Press({HostLetterKey('X')});
  const uint32_t stopped = Count();
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Card(c), drawn_by_mode);
  EXPECT_EQ(Count(), stopped);
  // Back at the prompt, which takes the next command (the key was taken,
  // or the line would not be MODE 7).
  Type("MODE 7\n");
  ASSERT_TRUE(RunFrames(5));
  EXPECT_EQ(Row(3), ">");
  ExpectTimeWorks();
}

INSTANTIATE_TEST_SUITE_P(GraphicsModes, BenchCard,
                         ::testing::Values(CardCase{0, 0x3000, 640, 2, 29},
                                           CardCase{1, 0x3000, 640, 4, 29},
                                           CardCase{2, 0x3000, 640, 16, 29},
                                           CardCase{5, 0x5800, 320, 4, 29}),
                         [](const ::testing::TestParamInfo<CardCase>& info) {
                           return "Mode" + std::to_string(info.param.mode);
                         });

// ---- GO FF0F ----

TEST_F(BenchWorkload, GoFf0fRunsAnInstructionMixWithInterruptsServiced) {
  ASSERT_EQ(m.memory_map.ram[kCpuEntry], 0x4C) << "a JMP at FF0F";
  EXPECT_GE(CpuLoopStart(), 0xC000);
  Type("GO FF0F\n");
  ASSERT_TRUE(RunFrames(5));
  const uint16_t irq =
      static_cast<uint16_t>(m.memory_map.ram[0xFFFE] | m.memory_map.ram[0xFFFF] << 8);

  // 50 frames, one instruction at a time: with interrupts enabled the CPU
  // is always in the loop; the interrupt handler runs with them disabled.
  const uint32_t ticks = Ticks(), passes = Count();
  std::vector<bool> pc_seen(kCpuLoopSpan), opcode_seen(256);
  int outside = 0, interrupts = 0;
  const uint64_t end = m.run_loop.frame_wraps + 50;
  while (m.run_loop.frame_wraps < end) {
    ASSERT_TRUE(StepSession(session));
    if (m.cpu.pc == irq) ++interrupts;
    if (m.cpu.flags & kFlagI) continue;
    if (!InCpuLoop(m.cpu.pc)) {
      ++outside;
      continue;
    }
    pc_seen[m.cpu.pc - CpuLoopStart()] = true;
    opcode_seen[m.memory_map.ram[m.cpu.pc]] = true;
  }
  EXPECT_EQ(outside, 0);
  // 100 timer interrupts a second and 50 vertical syncs.
  EXPECT_NEAR(static_cast<double>(Ticks() - ticks), 100, 1);
  EXPECT_GE(interrupts, 100);
  EXPECT_GT(Count(), passes) << "passes over the table";

  // A realistic mix: a good many instructions, among them loads, stores,
  // additions and conditional branches, indexed and indirect indexed.
  EXPECT_GE(std::count(pc_seen.begin(), pc_seen.end(), true), 16);
  auto any = [&](std::initializer_list<int> opcodes) {
    return std::any_of(opcodes.begin(), opcodes.end(), [&](int op) { return opcode_seen[op]; });
  };
  auto any_where = [&](uint8_t mask, uint8_t value) {
    for (int op = 0; op < 256; ++op) {
      if (opcode_seen[op] && (op & mask) == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(any({0xA1, 0xA5, 0xA9, 0xAD, 0xB1, 0xB5, 0xB9, 0xBD})) << "LDA";
  EXPECT_TRUE(any({0x81, 0x85, 0x8D, 0x91, 0x95, 0x99, 0x9D})) << "STA";
  EXPECT_TRUE(any({0x61, 0x65, 0x69, 0x6D, 0x71, 0x75, 0x79, 0x7D})) << "ADC";
  EXPECT_TRUE(any_where(0x1F, 0x10)) << "a conditional branch";
  EXPECT_TRUE(any_where(0x1F, 0x11)) << "(zero page),Y";
  EXPECT_TRUE(any_where(0x1F, 0x1D) || any_where(0x1F, 0x19)) << "absolute,X or absolute,Y";

  // A key: RTS back to the prompt.
  Press({HostLetterKey('X')});
  ASSERT_TRUE(RunFrames(5));
  EXPECT_FALSE(InCpuLoop(m.cpu.pc));
  EXPECT_EQ(Row(4), "> GO FF0F");
  EXPECT_EQ(Row(5), ">");
  const uint32_t stopped = Count();
  ExpectTimeWorks();
  EXPECT_EQ(Count(), stopped);
}

// ---- Stopping each workload ----

struct StopCase {
  const char* command;
  int mode;
  HostKey key;
  std::string name;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class BenchStop : public BenchWorkload, public ::testing::WithParamInterface<StopCase> {};

TEST_P(BenchStop, AKeyStopsTheWorkloadAndIsTaken) {
  const StopCase& c = GetParam();
  if (c.mode != 7) Type("MODE " + std::to_string(c.mode) + "\n");
  Type(std::string(c.command) + "\n");
  ASSERT_TRUE(RunUntilCount(2, 100));
  const uint32_t running = Count();
  ASSERT_TRUE(RunFrames(40));
  EXPECT_GT(Count(), running) << "still running";

  Press({c.key});
  ASSERT_TRUE(Settle()) << "stopped drawing";
  const uint32_t stopped = Count();
  ASSERT_TRUE(RunFrames(20));
  EXPECT_EQ(Count(), stopped) << "stopped counting";
  if (c.mode == 7) {
    // The prompt on the last row written; ESCAPE is reported above it.
    const std::vector<std::string> rows = Page();
    int prompt = 24;
    while (prompt > 0 && rows[prompt].empty()) --prompt;
    EXPECT_EQ(rows[prompt], ">") << e2e::Join(rows);
    if (c.key == kHostKeyEscape) {
      EXPECT_EQ(rows[prompt - 1], " Escape") << e2e::Join(rows);
    } else {
      EXPECT_NE(rows[prompt - 1], " Escape") << e2e::Join(rows);
    }
  } else {
    Type("MODE 7\n");
    ASSERT_TRUE(RunFrames(5));
    EXPECT_EQ(Row(3), ">") << e2e::Join(Page());
  }
  ExpectTimeWorks();
}

std::vector<StopCase> StopCases() {
  const struct {
    const char* command;
    int mode;
    const char* name;
  } workloads[] = {{"SCROLL", 7, "ScrollTeletext"},   {"SCROLL", 1, "ScrollMode1"},
                   {"CARD", 2, "CardMode2"},          {"CARD", 4, "CardMode4"},
                   {"GO FF0F", 7, "CpuLoopTeletext"}, {"GO FF0F", 2, "CpuLoopMode2"}};
  std::vector<StopCase> cases;
  for (const auto& w : workloads) {
    for (const auto& [key, key_name] : {std::pair<HostKey, const char*>{kHostKeyEscape, "Escape"},
                                        {HostLetterKey('X'), "X"},
                                        {kHostKeySpace, "Space"}}) {
      cases.push_back({w.command, w.mode, key, std::string(w.name) + "By" + key_name});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Workloads, BenchStop, ::testing::ValuesIn(StopCases()),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return info.param.name;
                         });

// ---- Wrong use ----

TEST_F(BenchWorkload, WrongUseGivesAClearMessage) {
  struct Bad {
    const char* typed;
    const char* message;
  } cases[] = {{"SCROLL 1", " SCROLL takes no argument"},
               {"CARD 1", " CARD takes no argument"},
               {"CARD", " CARD needs a graphics mode: MODE 0-6"}};
  int row = 4;
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(std::string(c.typed) + "\n");
    ASSERT_TRUE(RunFrames(5));
    EXPECT_EQ(Row(row), std::string("> ") + c.typed);
    EXPECT_EQ(Row(row + 1), c.message);
    row += 2;
  }
  EXPECT_EQ(Count(), 0u) << "no workload ran";
  ExpectTimeWorks();
}

// ---- As the benchmark runs them ----

struct BenchRun {
  const char* typed;
  const char* name;
};

void PrintTo(const BenchRun& b, std::ostream* os) {
  *os << b.name;
}

class BenchCommandLine : public ::testing::TestWithParam<BenchRun> {};

TEST_P(BenchCommandLine, TheWorkloadRunsThroughTheBenchmark) {
  const BenchRun& b = GetParam();
  e2e::TempFolder out(std::string("bench_") + b.name);
  const e2e::RunResult run = e2e::RunHeadless(
      {"--dir", e2e::DefaultFolder(), "--type", b.typed, "--bench", "4", "--cpu", "--dump-memory",
       "8B:4:" + out.Sub("count.bin"), "--dump-memory", "7C00:3E8:" + out.Sub("page.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("emulated seconds: 4.00"), std::string::npos) << run.out;
  const std::vector<uint8_t> count = e2e::ReadBytes(out.Sub("count.bin"));
  ASSERT_EQ(count.size(), 4u);
  EXPECT_GT(Peek32(count.data(), 0), 0u) << "the workload started";
  const size_t pc_at = run.out.find("PC=");
  ASSERT_NE(pc_at, std::string::npos) << run.out;
  const unsigned long pc = std::strtoul(run.out.substr(pc_at + 3, 4).c_str(), nullptr, 16);
  const std::vector<uint8_t> rom = e2e::ReadBytes(e2e::DefaultFolder() + "/Roms/corvale.rom");
  ASSERT_EQ(rom.size(), 16384u);
  const unsigned long loop = rom[kCpuEntry - 0xC000 + 1] | rom[kCpuEntry - 0xC000 + 2] << 8;
  const bool in_loop = pc >= loop && pc < loop + kCpuLoopSpan;
  EXPECT_EQ(in_loop, std::string(b.name) == "CpuLoop") << std::hex << pc;
  if (std::string(b.name) == "Scroll") {
    // Complete SCROLL lines on the page (the window may be mid-scroll).
    const std::vector<uint8_t> page = e2e::ReadBytes(out.Sub("page.bin"));
    ASSERT_EQ(page.size(), 1000u);
    int lines = 0;
    for (int r = 3; r < 25; ++r) {
      std::string row(page.begin() + 40 * r, page.begin() + 40 * r + 40);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (ScrollLineCount(row) > 0) ++lines;
    }
    EXPECT_GE(lines, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Workloads, BenchCommandLine,
                         ::testing::Values(BenchRun{"SCROLL\\n@100", "Scroll"},
                                           BenchRun{"MODE 2\\nCARD\\n@100", "Card"},
                                           BenchRun{"GO FF0F\\n@100", "CpuLoop"}),
                         [](const ::testing::TestParamInfo<BenchRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
