// The 8271 controller through its registers, with the run loop's NMI service
// imitated step by step (each step kStepCycles of the machine's clock):
// countdown, status bit 3 at 1, the NMI at 0; and the events a step raised
// (messages for the owner), which the controller's commands never do.
#include "storage/fdc8271.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/cpu.h"
#include "core/interrupts.h"
#include "core/machine.h"
#include "core/trace.h"
#include "io/io_page.h"
#include "storage/disk_drive.h"
#include "tests/byte_pattern.h"
#include "tests/machine_fixture.h"

namespace {

using storage_test::Pattern;

class Fdc8271Test : public BareMachineTest {
 protected:
  void SetUp() override { Load(0, Pattern(kDiskImageSize, 1)); }

  void Load(int drive, const std::vector<uint8_t>& bytes, DiscFormat format = DiscFormat::kSsd) {
    std::memcpy(m.drives[drive].image, bytes.data(), bytes.size());
    m.drives[drive].format = format;
    m.drives[drive].loaded = true;
    m.drives[drive].modified = false;
    m.drives[drive].write_protected = false;
  }

  void Command(uint8_t command, std::initializer_list<uint8_t> params) {
    Fdc8271Write(m, 0xFE80, command);
    for (uint8_t p : params) Fdc8271Write(m, 0xFE81, p);
    Serve();
  }

  // What the owner is given when the run stops after a step that raised
  // events.
  void Serve() {
    MachineEvent e;
    while (TakeEvent(m, &e)) raised.push_back(e);
  }

  // One step of the run loop as far as the controller sees it.
  void Step() {
    m.run_loop.cycles_total += kStepCycles;
    Fdc8271Step(m);
    if (m.interrupts.nmi_requested) {
      --m.interrupts.nmi_countdown;
      if (m.interrupts.nmi_countdown == 1) m.fdc.status |= 0x08;
      if (m.interrupts.nmi_countdown <= 0) {
        m.interrupts.nmi_requested = false;
        nmi_steps.push_back(steps);
        if (on_nmi) on_nmi();
      }
    }
    Serve();
    ++steps;
  }
  void Run(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // Steps until the command has ended and its interrupt was taken (at most
  // four revolutions of the disc and a track of bytes).
  void RunToEnd() {
    const int most = (4 * kFdcRevolutionCycles + 3200 * kFdcByteCycles) / kStepCycles;
    for (int i = 0; i < most && (m.fdc.bytes_left > 0 || m.interrupts.nmi_requested); ++i) Step();
    ASSERT_EQ(m.fdc.bytes_left, 0) << "the command did not end";
  }
  uint8_t Result() { return Fdc8271Read(m, 0xFE81); }

  static constexpr int kStepCycles = 16;
  static constexpr int kStepsPerByte = kFdcByteCycles / kStepCycles;

  // A disc filing system's NMI handler: move a byte on each data request.
  void MoveBytes(std::vector<uint8_t>* read, const std::vector<uint8_t>* write) {
    on_nmi = [this, read, write] {
      if (!(Fdc8271Read(m, 0xFE80) & 0x04)) {
        ++result_nmis;
        return;
      }
      ++data_nmis;
      if (read) read->push_back(Fdc8271Read(m, 0xFE84));
      if (write) Fdc8271Write(m, 0xFE84, (*write)[written++]);
    };
  }

  int steps = 0;
  std::vector<int> nmi_steps;
  std::function<void()> on_nmi;
  int data_nmis = 0, result_nmis = 0;
  size_t written = 0;
  std::vector<MachineEvent> raised;
};

TEST_F(Fdc8271Test, ReadsTrack2Sector3OneBytePerNmi) {
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  Command(0x53, {2, 3, 0x21});
  EXPECT_EQ(Fdc8271Read(m, 0xFE80) & 0x80, 0x80);  // busy through the transfer
  EXPECT_FALSE(m.interrupts.nmi_requested);        // accepting the command raises none
  RunToEnd();
  std::vector<uint8_t> want(m.drives[0].image + 5888, m.drives[0].image + 5888 + 256);
  EXPECT_EQ(got, want);
  EXPECT_EQ(data_nmis, 256);
  EXPECT_EQ(result_nmis, 1);  // the completion only
  ASSERT_EQ(nmi_steps.size(), 257u);
  // Sector 3 comes three tenths of a revolution after the index; then a byte every 64 us.
  EXPECT_GE(nmi_steps[0] * kStepCycles, 3 * kFdcSectorSlotCycles);
  for (size_t i = 1; i < nmi_steps.size(); ++i)
    EXPECT_EQ(nmi_steps[i] - nmi_steps[i - 1], kStepsPerByte);
  EXPECT_EQ(Fdc8271Read(m, 0xFE80), 0x18);
  EXPECT_EQ(Fdc8271Read(m, 0xFE80), 0x18);  // reading the status changes nothing
  EXPECT_EQ(Fdc8271Read(m, 0xFE81), 0x00);
  EXPECT_EQ(Fdc8271Read(m, 0xFE80), 0x00);
  EXPECT_FALSE(m.drives[0].modified);
}

TEST_F(Fdc8271Test, TransferRefusals) {
  struct Case {
    const char* what;
    uint8_t command;
    bool protect;
    uint8_t result;
  } cases[] = {
      {"read from empty drive 1", 0x93, false, 0x10},
      {"write to write-protected drive 0", 0x4B, true, 0x12},
      {"write to empty drive 1", 0x8B, false, 0x10},
      {"read with no drive selected", 0x13, false, 0x10},
      {"write with both drives selected", 0xCB, false, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitFdc(m.fdc);
    nmi_steps.clear();
    steps = 0;
    m.drives[0].write_protected = c.protect;
    std::vector<uint8_t> before(m.drives[0].image, m.drives[0].image + kDiskImageSize);
    Command(c.command, {0, 0, 0x21});
    EXPECT_EQ(m.fdc.bytes_left, 0);
    Run(10);
    ASSERT_EQ(nmi_steps.size(), 1u);
    EXPECT_EQ(nmi_steps[0], 9);
    EXPECT_EQ(Fdc8271Read(m, 0xFE80), 0x18);
    EXPECT_EQ(Fdc8271Read(m, 0xFE81), c.result);
    Run(2000);
    EXPECT_EQ(nmi_steps.size(), 1u);  // no data phase
    EXPECT_TRUE(std::equal(before.begin(), before.end(), m.drives[0].image));
    EXPECT_FALSE(m.drives[0].modified);
    EXPECT_FALSE(m.drives[1].modified);
  }
}

TEST_F(Fdc8271Test, WritesSectorsAndMarksTheDrive) {
  Load(1, Pattern(kDiskImageSize, 9));
  std::vector<uint8_t> data = Pattern(512, 77);
  MoveBytes(nullptr, &data);
  Command(0x8B, {1, 8, 0x22});  // drive 1, track 1 sector 8, two sectors
  EXPECT_TRUE(m.drives[1].modified);
  RunToEnd();
  EXPECT_EQ(data_nmis, 512);
  EXPECT_EQ(result_nmis, 1);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), m.drives[1].image + 18 * 256));
  EXPECT_EQ(m.drives[1].image[18 * 256 - 1], Pattern(kDiskImageSize, 9)[18 * 256 - 1]);
  EXPECT_EQ(m.drives[1].image[20 * 256], Pattern(kDiskImageSize, 9)[20 * 256]);
  EXPECT_EQ(m.drives[1].written_end, 20 * 256);
  EXPECT_EQ(Fdc8271Read(m, 0xFE81), 0x00);
  // A second write leaves the drive marked as it is.
  Command(0x8B, {0, 0, 0x21});
  EXPECT_TRUE(m.drives[1].modified);
}

// Read drive status: the drive input port as the chip reads it (6 ready 1,
// 4 index, 3 write protect, 2 ready 0, 1 track 0), at once, with no NMI.
TEST_F(Fdc8271Test, ReadDriveStatusShowsTheDrives) {
  struct Case {
    const char* what;
    uint8_t command;
    bool drive1, protect;
    int head_track;
    uint64_t phase;  // cycles into the revolution
    uint8_t result;
  } cases[] = {
      {"drive 0 ready, head on track 0, at the index", 0x6C, false, false, 0, 100, 0x16},
      {"away from the index", 0x6C, false, false, 0, 200000, 0x06},
      {"both ready, write protected", 0x6C, true, true, 0, 200000, 0x4E},
      {"head on track 5", 0x6C, true, false, 5, 200000, 0x44},
      {"drive 1 selected", 0xAC, true, false, 0, 200000, 0x46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitFdc(m.fdc);
    m.interrupts.nmi_requested = false;
    m.drives[1].loaded = c.drive1;
    m.drives[0].write_protected = c.protect;
    m.fdc.head_track[0] = static_cast<uint8_t>(c.head_track);
    m.run_loop.cycles_total = 10 * kFdcRevolutionCycles + c.phase;
    Command(c.command, {});
    EXPECT_EQ(Fdc8271Read(m, 0xFE80) & 0x90, 0x10);  // executed at once, result full
    EXPECT_EQ(Result(), c.result);
    EXPECT_FALSE(m.interrupts.nmi_requested);
  }
}

// A seek steps the head at the specified rate and settles; its end is an
// NMI with result 0, and track 0 shows in the drive status only there.
TEST_F(Fdc8271Test, SeekTakesTheSpecifiedStepAndSettleTimes) {
  Command(0x35, {0x0D, 6, 10, 0xF0});  // 12 ms a step, 20 ms to settle
  EXPECT_FALSE(m.interrupts.nmi_requested);
  const uint64_t start = m.run_loop.cycles_total;
  Command(0x69, {10});
  EXPECT_EQ(Fdc8271Read(m, 0xFE80) & 0x80, 0x80);
  RunToEnd();
  ASSERT_EQ(nmi_steps.size(), 1u);
  const uint64_t took = m.run_loop.cycles_total - start;
  const uint64_t want = 10 * 6 * 4000 + 10 * 4000;
  EXPECT_GE(took, want);
  EXPECT_LE(took, want + 2 * kFdcByteCycles);
  EXPECT_EQ(Result(), 0x00);
  Command(0x6C, {});
  EXPECT_EQ(Result() & 0x02, 0x00);
  Command(0x7D, {0x12});  // the current track of surface 0
  EXPECT_EQ(Result(), 10);
  Command(0x69, {0});
  RunToEnd();
  Result();
  Command(0x6C, {});
  EXPECT_EQ(Result() & 0x02, 0x02);
}

TEST_F(Fdc8271Test, SpecialRegister23) {
  struct Case {
    uint8_t write_register, value, read_register, result;
  } cases[] = {
      {0x23, 0x40, 0x23, 0x48},
      {0x22, 0x40, 0x23, 0x08},  // the input port cannot be written:
                                 // drive control is still 0
      {0x23, 0x40, 0x06, 0x00},  // another register keeps its own value
      {0x06, 0x40, 0x06, 0x40},
      {0x13, 0x40, 0x14, 0x00},
      {0x23, 0x0C, 0x23, 0x0C},
  };
  for (const Case& c : cases) {
    InitFdc(m.fdc);
    Command(0x7A, {c.write_register, c.value});
    EXPECT_EQ(Fdc8271Read(m, 0xFE81), 0x00);
    Command(0x7D, {c.read_register});
    EXPECT_EQ(Fdc8271Read(m, 0xFE81), c.result)
        << std::hex << int(c.write_register) << " " << int(c.read_register);
    EXPECT_FALSE(m.interrupts.nmi_requested);
  }
}

TEST_F(Fdc8271Test, DataRegisterWhenIdleOnlyClearsDataRequest) {
  m.fdc.status = 0x9C;
  EXPECT_EQ(Fdc8271Read(m, 0xFE84), 0x00);  // the data register as it was
  EXPECT_EQ(m.fdc.status, 0x98);
  Fdc8271Write(m, 0xFE84, 0x55);  // dropped
  EXPECT_EQ(m.drives[0].image[0], Pattern(1, 1)[0]);
  EXPECT_FALSE(m.drives[0].modified);
}

// A sector the track does not have ends the command with "sector not
// found" after two index pulses, with the sectors before it passed; the
// image is left alone and no message is shown.
TEST_F(Fdc8271Test, MissingSectorsAreNotFound) {
  struct Case {
    const char* what;
    uint8_t command;
    std::initializer_list<uint8_t> params;
    uint8_t side_control;
    int bytes;  // data requests before the failure
  } cases[] = {
      {"track 80", 0x53, {80, 0, 0x21}, 0x00, 0},
      {"sector 10", 0x53, {0, 10, 0x21}, 0x00, 0},
      {"past the track's last sector", 0x53, {2, 8, 0x23}, 0x00, 512},
      {"write past the last sector", 0x4B, {2, 9, 0x22}, 0x00, 256},
      {"side 1 of a single-sided disc", 0x53, {0, 0, 0x21}, 0x20, 0},
      {"a record larger than the image's sectors", 0x53, {0, 0, 0x41}, 0x00, 0},
      {"verify", 0x5F, {3, 9, 0x22}, 0x00, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitFdc(m.fdc);
    raised.clear();
    data_nmis = result_nmis = 0;
    written = 0;
    std::vector<uint8_t> data(1024, 0x5A);
    std::vector<uint8_t> got;
    MoveBytes(&got, c.command == 0x4B ? &data : nullptr);
    std::vector<uint8_t> before(m.drives[0].image, m.drives[0].image + kDiskImageSize);
    Command(0x7A, {0x23, c.side_control});
    Command(c.command, c.params);
    uint64_t last_byte = m.run_loop.cycles_total;
    on_nmi = [&, inner = on_nmi] {
      if (Fdc8271Read(m, 0xFE80) & 0x04) last_byte = m.run_loop.cycles_total;
      inner();
    };
    RunToEnd();
    EXPECT_EQ(data_nmis, c.bytes);
    EXPECT_EQ(result_nmis, 1);
    EXPECT_EQ(Result(), 0x18);
    EXPECT_GE(m.run_loop.cycles_total - last_byte, uint64_t{2 * kFdcRevolutionCycles});
    EXPECT_TRUE(raised.empty());
    if (c.command == 0x4B) {
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, m.drives[0].image + 29 * 256));
    } else {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), m.drives[0].image));
    }
  }
}

TEST_F(Fdc8271Test, LastSectorOfTheImageIsInRange) {
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  Command(0x53, {79, 9, 0x21});
  RunToEnd();
  EXPECT_EQ(Result(), 0x00);
  EXPECT_TRUE(raised.empty());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), m.drives[0].image + kSsdMaxSize - 256));
}

TEST_F(Fdc8271Test, ParameterCountsOfTheCommandTable) {
  struct Case {
    uint8_t code;
    int params;
    bool nmi;
  } cases[] = {
      {0x00, 5, true},  {0x04, 5, true},  {0x23, 5, true}, {0x0A, 2, true},  {0x0E, 2, true},
      {0x12, 2, true},  {0x16, 2, true},  {0x1E, 2, true}, {0x0F, 3, true},  {0x17, 3, true},
      {0x1B, 3, true},  {0x1F, 3, true},  {0x29, 1, true}, {0x2C, 0, false}, {0x35, 4, false},
      {0x3A, 2, false}, {0x3D, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    InitFdc(m.fdc);
    m.interrupts.nmi_requested = false;
    // Drive 1 is empty: a command that needs the disc ends at once (not
    // ready), so each one shows its interrupt at the end of the command.
    Fdc8271Write(m, 0xFE80, 0x80 | c.code);
    for (int i = 0; i < c.params; ++i) {
      EXPECT_EQ(m.fdc.status & 0x80, 0x80) << "executed after " << i << " parameters";
      Fdc8271Write(m, 0xFE81, 0x01);
    }
    EXPECT_EQ(m.fdc.status & 0x80, 0);
    EXPECT_EQ(m.interrupts.nmi_requested, c.nmi);
    if (c.nmi) {
      EXPECT_EQ(m.interrupts.nmi_countdown, 10);
    }
  }
}

TEST_F(Fdc8271Test, UnrecognisedCodeTakesThePreviousCount) {
  Command(0x75, {1, 2, 3, 4});  // specify: four parameters, no NMI
  EXPECT_FALSE(m.interrupts.nmi_requested);
  Fdc8271Write(m, 0xFE80, 0x41);  // not in the table
  for (int i = 0; i < 3; ++i) Fdc8271Write(m, 0xFE81, 0x09);
  EXPECT_EQ(m.fdc.status & 0x80, 0x80);
  Fdc8271Write(m, 0xFE81, 0x09);
  EXPECT_EQ(m.fdc.status & 0x80, 0x00);
  EXPECT_EQ(m.fdc.command, 0x01);
  EXPECT_FALSE(m.interrupts.nmi_requested);
  // After a zero-parameter command an unknown code executes at once.
  Command(0x6C, {});
  Fdc8271Read(m, 0xFE81);
  Fdc8271Write(m, 0xFE80, 0x7F);
  EXPECT_EQ(m.fdc.status & 0x80, 0x00);
}

TEST_F(Fdc8271Test, ParametersBeyondTheCountAreIgnored) {
  Command(0x6C, {});  // no parameters
  uint8_t before[5];
  std::memcpy(before, m.fdc.params, 5);
  for (int i = 0; i < 40; ++i) Fdc8271Write(m, 0xFE81, 0xEE);
  EXPECT_EQ(std::memcmp(before, m.fdc.params, 5), 0);
  EXPECT_EQ(m.fdc.params_received, 0);
  Command(0x69, {3, 4, 5, 6});  // seek takes one; the rest change nothing
  EXPECT_EQ(m.fdc.params[0], 3);
  EXPECT_EQ(m.fdc.params_received, 1);
}

TEST_F(Fdc8271Test, ResultReadClearsOnlyInterruptAndResultFull) {
  m.fdc.status = 0xFF;
  m.fdc.result = 0x12;
  EXPECT_EQ(Fdc8271Read(m, 0xFE81), 0x12);
  EXPECT_EQ(m.fdc.status, 0xE7);
}

TEST_F(Fdc8271Test, RegisterCommandDuringTransferKeepsTheByteClock) {
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  Command(0x53, {0, 0, 0x22});
  while (m.fdc.bytes_left == 513) Step();
  Run(3);
  int left = m.fdc.bytes_left;
  Command(0x7D, {0x23});  // read special register in the middle of the data phase
  EXPECT_EQ(m.fdc.bytes_left, left);
  Run(kStepsPerByte);
  EXPECT_EQ(m.fdc.bytes_left, left - 1);
}

// A byte nobody takes does not hold the disc: the command ends when the
// next one is due, with "late DMA".
TEST_F(Fdc8271Test, BytesPassAtTheirPaceWhetherOrNotMoved) {
  Command(0x53, {0, 0, 0x21});
  RunToEnd();
  EXPECT_EQ(m.fdc.bytes_left, 0);
  EXPECT_EQ(m.fdc.status & 0x94, 0x10);
  EXPECT_EQ(Result(), kFdcResultLateDma);
}

// A slow NMI handler: each byte is moved some steps after its interrupt. In
// time (the next byte is due 64 us after a request) the transfer is whole;
// later the command ends with "late DMA" at the byte that was missed. The
// instant setting waits for the handler, however slow.
TEST_F(Fdc8271Test, LateDmaWhenAByteIsNotMovedInTime) {
  struct Case {
    const char* what;
    bool write;
    bool instant;
    int delay_steps;  // after the NMI
    uint8_t result;
  } cases[] = {
      {"read in time", false, false, 4, kFdcResultOk},
      {"read late", false, false, kStepsPerByte, kFdcResultLateDma},
      {"write in time", true, false, 4, kFdcResultOk},
      {"write late", true, false, kStepsPerByte, kFdcResultLateDma},
      {"instant read, slow handler", false, true, 3 * kStepsPerByte, kFdcResultOk},
      {"instant write, slow handler", true, true, 3 * kStepsPerByte, kFdcResultOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(0, Pattern(kDiskImageSize, 1));
    InitFdc(m.fdc);
    m.options.instant_disc = c.instant;
    const std::vector<uint8_t> data = Pattern(512, 0x5A);
    std::vector<uint8_t> got;
    size_t moved = 0;
    int due_step = -1;
    result_nmis = 0;
    on_nmi = [&] {
      if (Fdc8271Read(m, 0xFE80) & 0x04) {
        due_step = steps + c.delay_steps;
      } else {
        ++result_nmis;
      }
    };
    Command(c.write ? 0x4B : 0x53, {1, 2, 0x22});
    const int most = (4 * kFdcRevolutionCycles + 2000 * kFdcByteCycles) / kStepCycles;
    for (int i = 0; i < most && (m.fdc.bytes_left > 0 || m.interrupts.nmi_requested); ++i) {
      Step();
      if (steps != due_step) continue;
      if (c.write) {
        Fdc8271Write(m, 0xFE84, data[moved++]);
      } else {
        got.push_back(Fdc8271Read(m, 0xFE84));
        ++moved;
      }
    }
    ASSERT_EQ(m.fdc.bytes_left, 0);
    EXPECT_EQ(result_nmis, 1);
    EXPECT_EQ(Result(), c.result);
    EXPECT_EQ(m.fdc.status & 0x84, 0x00);
    const uint8_t* sectors = m.drives[0].image + (10 + 2) * 256;
    if (c.result == kFdcResultOk) {
      ASSERT_EQ(moved, 512u);
    } else {
      // The first byte was missed: nothing after it moved.
      EXPECT_LE(moved, 1u);
    }
    if (c.write && c.result == kFdcResultOk) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), sectors));
    } else if (c.write) {
      // The byte came after the end: the image is as it was.
      const std::vector<uint8_t> before = Pattern(kDiskImageSize, 1);
      EXPECT_TRUE(std::equal(sectors, sectors + 512, before.begin() + 12 * 256));
    } else {
      EXPECT_TRUE(std::equal(got.begin(), got.end(), sectors));
    }
  }
  m.options.instant_disc = false;
}

// The data register of a read command takes no bytes into the image.
TEST_F(Fdc8271Test, WriteDuringAReadLeavesTheImage) {
  Command(0x53, {0, 1, 0x21});
  while (!(m.fdc.status & 0x04)) Step();
  uint8_t before = m.drives[0].image[256];
  Fdc8271Write(m, 0xFE84, static_cast<uint8_t>(before ^ 0xFF));
  EXPECT_EQ(m.drives[0].image[256], before);
  EXPECT_FALSE(m.drives[0].modified);
}

TEST_F(Fdc8271Test, ResetClearsStatusAndTransfer) {
  Command(0x7A, {0x23, 0x40});
  Command(0x53, {0, 0, 0x21});
  ResetFdc(m);
  EXPECT_EQ(m.fdc.status, 0);
  EXPECT_EQ(m.fdc.bytes_left, 0);
  EXPECT_FALSE(m.interrupts.nmi_requested);
  EXPECT_EQ(FdcDriveControl(m.fdc), 0x40);  // the other fields keep their values
  EXPECT_EQ(m.fdc.command, 0x13);
  Run(1000);
  EXPECT_TRUE(nmi_steps.empty());
}

}  // namespace

namespace {

TEST_F(Fdc8271Test, TraceLineOnlyWithItsOption) {
  m.trace.tracing = true;
  m.trace.options.disk = false;
  Command(0x53, {2, 3, 0x21});
  EXPECT_EQ(m.trace.line_count, 0);
  m.trace.options.disk = true;
  m.cpu.s = 0xF3;
  Command(0x53, {2, 3, 0x21});
  ASSERT_EQ(m.trace.line_count, 1);
  EXPECT_STREQ(m.trace.lines[0],
               "    0: 8271 Disk Command: Disk Select: 1 Command: 0x13 Num Params: 3 P1: 0x 2 "
               "P2: 0x 3 P3: 0x21 P4: 0x 0 P5: 0x 0 6502 SP: 0xf3");
  m.trace.tracing = false;
}

// A .dsd whose sides hold different catalogues: DFS drive 0 (side 0) and
// drive 2 (side 1 of the same disc, bit 5 of the drive output port) read
// their own; drive 3 is side 1 of drive 1.
TEST_F(Fdc8271Test, DsdSidesAreChosenByTheSideBit) {
  std::vector<uint8_t> dsd(kDsdMaxSize, 0);
  std::memcpy(dsd.data() + DiscSectorOffset(DiscFormat::kDsd, 0, 0, 0), "SIDEZERO", 8);
  std::memcpy(dsd.data() + DiscSectorOffset(DiscFormat::kDsd, 1, 0, 0), "SIDE ONE", 8);
  std::memcpy(dsd.data() + DiscSectorOffset(DiscFormat::kDsd, 1, 79, 9), "LASTSIDE1", 9);
  Load(0, dsd, DiscFormat::kDsd);
  Load(1, dsd, DiscFormat::kDsd);
  struct Case {
    int dfs_drive;
    uint8_t track, sector;
    const char* want;
  } cases[] = {
      {0, 0, 0, "SIDEZERO"}, {2, 0, 0, "SIDE ONE"}, {2, 79, 9, "LASTSIDE1"},
      {3, 0, 0, "SIDE ONE"}, {1, 0, 0, "SIDEZERO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dfs_drive);
    InitFdc(m.fdc);
    std::vector<uint8_t> got;
    MoveBytes(&got, nullptr);
    const uint8_t unit = DfsDriveUnit(c.dfs_drive) == 0 ? 0x40 : 0x80;
    Command(unit | 0x3A, {0x23, static_cast<uint8_t>(DfsDriveSide(c.dfs_drive) ? 0x20 : 0x00)});
    Result();
    Command(unit | 0x13, {c.track, c.sector, 0x21});
    RunToEnd();
    EXPECT_EQ(Result(), 0x00);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + std::strlen(c.want)), c.want);
  }
}

// Read ID: the four ID bytes (C, H, R, N) of each sector under the head,
// in the order they pass, from the next sector to come.
TEST_F(Fdc8271Test, ReadIdGivesTheIdsInOrder) {
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  m.run_loop.cycles_total = 3 * kFdcRevolutionCycles + 4 * kFdcSectorSlotCycles - 1000;
  Command(0x5B, {12, 0, 12});
  RunToEnd();
  EXPECT_EQ(Result(), 0x00);
  ASSERT_EQ(got.size(), 48u);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[4 * i + 0], 12);
    EXPECT_EQ(got[4 * i + 1], 0);
    EXPECT_EQ(got[4 * i + 2], (4 + i) % 10);
    EXPECT_EQ(got[4 * i + 3], 1);
  }
  Command(0x7D, {0x12});
  EXPECT_EQ(Result(), 12);  // the head went there
}

// Format: the IDs given as data make the track's sectors, filled with 0xE5
// in the image; an ID the layout cannot hold leaves its slot blank.
TEST_F(Fdc8271Test, FormatWritesTheTrack) {
  std::vector<uint8_t> ids;
  for (int r = 0; r < 10; ++r) {
    const uint8_t track = r == 7 ? 9 : 5;  // sector 7's ID names another track
    ids.insert(ids.end(), {track, 0, static_cast<uint8_t>(r), 1});
  }
  MoveBytes(nullptr, &ids);
  Command(0x63, {5, 21, 0x2A, 0, 16});
  RunToEnd();
  EXPECT_EQ(Result(), 0x00);
  EXPECT_EQ(written, 40u);
  EXPECT_TRUE(m.drives[0].modified);
  for (int r = 0; r < 10; ++r) {
    SCOPED_TRACE(r);
    const uint8_t* sector = m.drives[0].image + (5 * 10 + r) * 256;
    const uint8_t fill = r == 7 ? 0x00 : 0xE5;
    EXPECT_TRUE(std::all_of(sector, sector + 256, [&](uint8_t b) { return b == fill; }));
  }
  EXPECT_EQ(m.drives[0].image[4 * 2560 + 2559], Pattern(kDiskImageSize, 1)[4 * 2560 + 2559]);
  EXPECT_EQ(m.drives[0].image[6 * 2560], Pattern(kDiskImageSize, 1)[6 * 2560]);
  EXPECT_EQ(m.drives[0].written_end, 6 * 2560);
  // Write protected: nothing formatted.
  m.drives[0].write_protected = true;
  std::vector<uint8_t> before(m.drives[0].image, m.drives[0].image + kDiskImageSize);
  Command(0x63, {6, 21, 0x2A, 0, 16});
  Run(12);
  EXPECT_EQ(Result(), 0x12);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), m.drives[0].image));
}

// Scan: the key bytes given as data are compared with the start of each
// record (0xFF matches anything); the first record that meets the
// condition ends the scan, its sector in special register 0x06.
TEST_F(Fdc8271Test, ScanFindsTheKey) {
  std::vector<uint8_t> image = Pattern(kDiskImageSize, 1);
  std::memcpy(image.data() + (3 * 10 + 6) * 256, "KEY", 3);
  Load(0, image);
  struct Case {
    const char* what;
    uint8_t type_step;  // bits 7-6 the condition, 5-0 the sector step
    uint8_t first;
    std::string key;
    uint8_t result;
    int sector;  // special register 0x06 (-1 not looked at)
  } cases[] = {
      {"equal", 0x01, 0, "KEY", 0x02, 6},
      {"equal with a wildcard", 0x01, 0, "K\xFFY", 0x02, 6},
      {"not on the track", 0x01, 0, "KEZ", 0x00, -1},
      {"step 2 from sector 1 misses it", 0x02, 1, "KEY", 0x00, -1},
      {"step 2 from sector 0 finds it", 0x02, 0, "KEY", 0x02, 6},
      {"high or equal", 0x41, 6, "KEA", 0x04, 6},
      {"low or equal", 0x81, 6, "KEZ", 0x04, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitFdc(m.fdc);
    written = 0;
    std::vector<uint8_t> key(c.key.begin(), c.key.end());
    std::vector<uint8_t> keys;
    for (int i = 0; i < 10; ++i) keys.insert(keys.end(), key.begin(), key.end());
    MoveBytes(nullptr, &keys);
    const uint8_t count =
        static_cast<uint8_t>((10 - c.first + (c.type_step & 0x3F) - 1) / (c.type_step & 0x3F));
    Command(0x40, {3, c.first, static_cast<uint8_t>(0x20 | count), c.type_step,
                   static_cast<uint8_t>(key.size())});
    RunToEnd();
    EXPECT_EQ(Result(), c.result);
    if (c.sector >= 0) {
      Command(0x7D, {0x06});
      EXPECT_EQ(Result(), c.sector);
    }
    EXPECT_FALSE(m.drives[0].modified);
  }
}

// The other data commands: 128-byte records, deleted data (the images hold
// none, so these read and write as their plain forms), verify.
TEST_F(Fdc8271Test, RecordsDeletedDataAndVerify) {
  struct Case {
    const char* what;
    uint8_t command;
    std::initializer_list<uint8_t> params;
    int offset, record, records;  // the first sector's offset, bytes a record
    bool write;
  } cases[] = {
      {"read a 128-byte record", 0x52, {1, 2}, 12 * 256, 128, 1, false},
      {"read data and deleted data", 0x57, {1, 2, 0x22}, 12 * 256, 256, 2, false},
      {"read data, 128-byte records (the start of each sector)",
       0x53,
       {1, 2, 0x03},
       12 * 256,
       128,
       3,
       false},
      {"write a 128-byte record", 0x4A, {2, 5}, 25 * 256, 128, 1, true},
      {"write deleted data", 0x4F, {2, 5, 0x21}, 25 * 256, 256, 1, true},
      {"verify", 0x5F, {2, 3, 0x25}, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitFdc(m.fdc);
    Load(0, Pattern(kDiskImageSize, 1));
    data_nmis = result_nmis = 0;
    written = 0;
    std::vector<uint8_t> got, data = Pattern(512, 0x66);
    MoveBytes(&got, c.write ? &data : nullptr);
    Command(c.command, c.params);
    RunToEnd();
    EXPECT_EQ(Result(), 0x00);
    EXPECT_EQ(data_nmis, c.record * c.records);
    EXPECT_EQ(result_nmis, 1);
    EXPECT_EQ(m.drives[0].modified, c.write);
    std::vector<uint8_t> passed;  // what the records hold now
    for (int r = 0; r < c.records; ++r) {
      const uint8_t* at = m.drives[0].image + c.offset + r * 256;
      passed.insert(passed.end(), at, at + c.record);
    }
    if (c.write) {
      EXPECT_EQ(passed, std::vector<uint8_t>(data.begin(), data.begin() + c.record * c.records));
    } else {
      EXPECT_EQ(got, passed);
    }
  }
}

// Instant disc access: no seek or rotation time, each byte as soon as the
// last was taken; the bytes are the same.
TEST_F(Fdc8271Test, InstantAccessPassesBytesAsTheyAreTaken) {
  Command(0x35, {0x0D, 12, 10, 0xF0});
  for (bool instant : {false, true}) {
    SCOPED_TRACE(instant);
    m.options.instant_disc = instant;
    InitFdc(m.fdc);
    Command(0x35, {0x0D, 12, 10, 0xF0});
    std::vector<uint8_t> got;
    MoveBytes(&got, nullptr);
    const uint64_t start = m.run_loop.cycles_total;
    Command(0x53, {20, 0, 0x2A});
    RunToEnd();
    const uint64_t took = m.run_loop.cycles_total - start;
    EXPECT_EQ(Result(), 0x00);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), m.drives[0].image + 200 * 256));
    ASSERT_EQ(got.size(), 2560u);
    if (instant) {
      EXPECT_LE(took, 2561u * (kFdcInstantByteCycles + 3 * kStepCycles));
    } else {
      EXPECT_GE(took, 20u * 12 * 4000 + 2560u * kFdcByteCycles);
    }
  }
  m.options.instant_disc = false;
}

// Writing 1 to 0xFE82 resets the controller: the command stops, the status
// clears, the drive outputs drop and no interrupt follows.
TEST_F(Fdc8271Test, ResetRegisterAbortsTheCommand) {
  Command(0x7A, {0x23, 0x20});
  Result();
  Command(0x53, {3, 0, 0x25});
  Run(kFdcRevolutionCycles / kStepCycles / 2);
  ASSERT_GT(m.fdc.bytes_left, 0);
  IoWrite(m, 0xFE82, 0x01);
  IoWrite(m, 0xFE82, 0x00);
  EXPECT_EQ(IoRead(m, 0xFE82), 0x00);
  EXPECT_EQ(m.fdc.status, 0x00);
  EXPECT_EQ(m.fdc.bytes_left, 0);
  EXPECT_EQ(FdcDriveControl(m.fdc), 0x00);
  nmi_steps.clear();
  Run(4000);
  EXPECT_TRUE(nmi_steps.empty());
  // The controller takes commands again.
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  Command(0x53, {0, 0, 0x21});
  RunToEnd();
  EXPECT_EQ(Result(), 0x00);
}

// The disc of the drive a command runs on goes (taken out, another put in):
// the command ends at once with "drive not ready"; a command on the other
// drive runs on. A command whose drive holds no disc, or a disc without the
// record it is on (a state's fields), ends likewise, never reading or
// writing outside the image.
TEST_F(Fdc8271Test, ACommandEndsWhenItsDiscGoes) {
  Load(1, Pattern(kDiskImageSize, 2));
  std::vector<uint8_t> got;
  MoveBytes(&got, nullptr);
  Command(0x53, {0, 0, 0x22});
  while (got.size() < 100) Step();
  Fdc8271DiscChanged(m, 1);  // the other drive: no effect
  EXPECT_GT(m.fdc.bytes_left, 0);
  Fdc8271DiscChanged(m, 0);
  EXPECT_EQ(m.fdc.bytes_left, 0);
  EXPECT_EQ(m.fdc.status & 0x94, 0x10);  // not busy, result full, no data request
  RunToEnd();
  EXPECT_EQ(result_nmis, 1);
  EXPECT_EQ(Result(), kFdcResultNotReady);
  EXPECT_EQ(got.size(), 100u);

  struct Case {
    const char* what;
    uint8_t command, side;
    bool unload;
    uint8_t result;
  } cases[] = {{"read, drive emptied", 0x53, 0, true, kFdcResultNotReady},
               {"write, drive emptied", 0x4B, 0, true, kFdcResultNotReady},
               {"read of side 1, a .ssd now", 0x53, 1, false, kFdcResultSectorNotFound},
               {"write of side 1, a .ssd now", 0x4B, 1, false, kFdcResultSectorNotFound}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(0, Pattern(kDiskImageSize, 1), DiscFormat::kDsd);
    const std::vector<uint8_t> before(m.drives[0].image, m.drives[0].image + kDiskImageSize);
    std::vector<uint8_t> write(2560, 0xEE);
    written = 0;
    result_nmis = 0;
    MoveBytes(nullptr, &write);
    Command(0x7A, {0x23, static_cast<uint8_t>(c.side << 5)});
    Result();
    Command(c.command, {0, 0, 0x22});
    while (written < 10 && m.fdc.bytes_left > 0) Step();
    // The drive changes under the command without the change being told,
    // as a state loaded with such fields has it.
    if (c.unload) m.drives[0].loaded = false;
    m.drives[0].format = DiscFormat::kSsd;
    const size_t moved = written;
    RunToEnd();
    EXPECT_EQ(Result(), c.result);
    EXPECT_LE(written, moved + 1);
    // Only the bytes written while the disc was there changed.
    std::vector<uint8_t> want = before;
    if (c.command == 0x4B) std::fill_n(want.begin() + (c.side ? 2560 : 0), moved, 0xEE);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), m.drives[0].image));
  }
}

}  // namespace
