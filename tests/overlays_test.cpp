// The overlay texts: which lines, where and in what order, with their
// figures from the machine.
#include "output/overlays.h"

#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "io/via6522.h"
#include "machine_folder.h"
#include "output/mixer.h"
#include "session/commands.h"

namespace {

// Checks the text, position and order of the overlay lines by comparing them with machine and
// session state that each test sets itself. Each test starts the machine, flips overlay groups
// through the menu command handler, pokes registers or meters, and then asks for the lines again.
// The lines are rebuilt on each request for a 640 by 512 picture, so a poke shows at once without
// running a frame. Toggling flips a group instead of setting it, so the expected line counts
// depend on every group being off after the start.
class OverlaysTest : public MachineFixture {
 protected:
  std::vector<OverlayLine> Lines() { return OverlayLines(session, 640, 512); }
  void Toggle(int id) { HandleMenuCommand(session, id); }
};

TEST_F(OverlaysTest, NothingIsDrawnWhenEverythingIsOff) {
  ASSERT_TRUE(Start());
  EXPECT_FALSE(OverlaysShown(session));
  EXPECT_TRUE(Lines().empty());
}

// The frame rate ends at the picture's right edge however wide its figures
// (the speed cap off gives thousands of percent).
TEST_F(OverlaysTest, FrameRateEndsAtThePicturesRightEdge) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowFps);
  EXPECT_TRUE(OverlaysShown(session));
  session.status.meter.fps = 25;
  session.status.meter.speed_percent = 98;
  std::vector<OverlayLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].right);
  EXPECT_EQ(lines[0].x, 640);
  // The bottom row, 16 above the picture's lower edge: 512 - 16 = 496. With right set, x is where
  // the text ends, not where it begins.
  EXPECT_EQ(lines[0].y, 512 - 16);
  EXPECT_EQ(lines[0].text, "25 fps 98%");
  session.status.meter.fps = 50;
  session.status.meter.speed_percent = 2436;
  lines = Lines();
  EXPECT_EQ(lines[0].text, "50 fps 2436%");
  EXPECT_EQ(lines[0].x, 640);
}

TEST_F(OverlaysTest, JoysticksNotThereSaySo) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowJoystickInputs);
  const std::vector<OverlayLine> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].y, 512 - 16);
  EXPECT_EQ(lines[0].text, "Joystick 1: Not detected.   Joystick 2: Not detected.");
}

TEST_F(OverlaysTest, JoystickShowsItsRawReading) {
  ASSERT_TRUE(Start());
  HeadlessSetJoystick(1, true, 12345, 65535, 3);
  // The search must come after the joystick is plugged in and before the lines are read, as
  // detection and reading are separate steps.
  FindJoysticks(session);
  Toggle(kCmdShowJoystickInputs);
  EXPECT_EQ(Lines()[0].text,
            "Joystick 1: X: 12345 Y: 65535 Buttons:    3   Joystick 2: Not detected.");
  // No new search follows, so the joystick still counts as found and its line reports a failed
  // reading instead of "Not detected".
  HeadlessSetJoystick(1, false, 0, 0, 0);  // it stops answering
  EXPECT_EQ(Lines()[0].text, "Joystick 1: Error reading.   Joystick 2: Not detected.");
}

TEST_F(OverlaysTest, GroupsStackFromTheTopInTheirOrder) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowVia);
  std::vector<OverlayLine> lines = Lines();
  // Three lines for each VIA, which is why the second one's block begins at index 3.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].y, 0);
  EXPECT_EQ(lines[0].text.rfind("VIA IER: ", 0), 0u);
  EXPECT_EQ(lines[3].text.rfind("VIA2 IER: ", 0), 0u);
  // Switched on after the VIA group yet listed above it: the place comes from the fixed group
  // order, not from the order of toggling.
  Toggle(kCmdShowCpu);
  lines = Lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].text.rfind("CPU PC: 0x", 0), 0u);
  EXPECT_EQ(lines[1].y, 20) << "the VIA block moves down a line";
  for (int id : {kCmdShowCrtc, kCmdShowPalette, kCmdShowSound, kCmdShowUla}) Toggle(id);
  lines = Lines();
  // CPU 1, VIA 6, CRTC 5, PALETTE 40, Sound 8, ULA 4.
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines[7].text.rfind("CRTC R0: ", 0), 0u);
  EXPECT_EQ(lines[12].text.rfind("PALETTE[ 0][0..15]: 0x", 0), 0u);
  EXPECT_EQ(lines[51].text.rfind("PALETTE[312]", 0), 0u);
  EXPECT_EQ(lines[52].text.rfind("Sound: Channel: 0 ", 0), 0u);
  EXPECT_EQ(lines[60].text.rfind("ULA_FE20[ 0..72]:", 0), 0u);
  EXPECT_EQ(lines[63].text.rfind("ULA_FE20[240..312]:", 0), 0u);
  // Stacking doesn't stop at the picture's height: the last line, index 63, is expected at 20 x 63
  // = 1260 in a picture 512 high.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].y, static_cast<int>(20 * i));
}

TEST_F(OverlaysTest, RegistersShowWhatTheMachineHolds) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowCrtc);
  Toggle(kCmdShowCpu);
  m.crtc.r[12] = 0x28;
  m.crtc.r[13] = 0x00;
  // This one entry decides how the start address is worked out. As teletext, R12 = 0x28 and R13 =
  // 0x00 give 0x7c00; the graphics rule would make it 0x2800 x 8 = 0x14000.
  m.video_ula.control_by_line[123] = 0x4B;  // teletext
  session.overlays.pc = 0xC00B;
  session.overlays.a = 0x42;
  m.run_loop.instructions_last_frame = 12345;
  session.overlays.x = 0x07;
  m.crtc.r[0] = 0x3F;
  m.crtc.r[1] = 0x08;
  m.crtc.r[2] = 0x00;
  m.crtc.r[3] = 0x00;
  std::vector<OverlayLine> lines = Lines();
  // Hexadecimal with its zeros: 0x07, never "0x 7".
  EXPECT_EQ(lines[0].text,
            "CPU PC: 0xc00b A: 0x42 X: 0x07 Y: 0x00 P: 0x00 SP: 0x00 Num Opcodes Per Frame: 12345");
  EXPECT_EQ(lines[1].text, "CRTC R0: 0x3f R1: 0x08 R2: 0x00 R3: 0x00");
  EXPECT_EQ(lines[4].text, "CRTC screen start (R12, R13): 0x7c00");
  m.crtc.r[12] = 0x00;
  m.crtc.r[13] = 0x02;
  m.video_ula.control_by_line[123] = 0x9C;
  // As graphics, the pair 0x0002 times 8 is 0x0010.
  EXPECT_EQ(Lines()[4].text, "CRTC screen start (R12, R13): 0x0010");
  m.video_ula.control_by_line[123] = 0x4B;
  m.crtc.r[12] = 0x28;
  m.crtc.r[13] = 0x00;
  lines = Lines();
  EXPECT_EQ(lines[4].text, "CRTC screen start (R12, R13): 0x7c00");
  m.video_ula.control_by_line[123] = 0x9C;  // a graphics mode: (R12 x 256 + R13) x 8
  m.crtc.r[12] = 0x06;
  EXPECT_EQ(Lines()[4].text, "CRTC screen start (R12, R13): 0x3000");
}

// Each register named beside its own value: the registers hold their own
// numbers (plus a VIA's mark), so a name beside another's value shows.
TEST_F(OverlaysTest, EachRegisterIsShownBesideItsName) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowVia);
  Toggle(kCmdShowCrtc);
  for (int reg = 0; reg < 18; ++reg) m.crtc.r[reg] = static_cast<uint8_t>(0x10 + reg);
  for (int reg = 0; reg < 16; ++reg) {
    // Stored straight into memory instead of through IoWrite, so no write side effect can alter
    // the pattern. The low digit is the register's offset: IER at offset 14 must show 0xae, or
    // 0xbe in the second VIA.
    m.memory_map.ram[0xFE40 + reg] = static_cast<uint8_t>(0xA0 + reg);
    m.memory_map.ram[0xFE60 + reg] = static_cast<uint8_t>(0xB0 + reg);
  }
  const std::vector<OverlayLine> lines = Lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(
      lines[0].text,
      "VIA IER: 0xae IFR: 0xad ACR: 0xab PCR: 0xac ORB: 0xa0 DDRB: 0xa2 ORA: 0xa1 DDRA: 0xa3");
  EXPECT_EQ(lines[3].text,
            "VIA2 IER: 0xbe IFR: 0xbd ACR: 0xbb PCR: 0xbc ORB: 0xb0 DDRB: 0xb2 ORA: 0xb1 DDRA: "
            "0xb3");
  EXPECT_EQ(lines[6].text, "CRTC R0: 0x10 R1: 0x11 R2: 0x12 R3: 0x13");
  EXPECT_EQ(lines[7].text, "CRTC R4: 0x14 R5: 0x15 R6: 0x16 R7: 0x17");
  EXPECT_EQ(lines[8].text, "CRTC R8: 0x18 R9: 0x19 R10: 0x1a R11: 0x1b");
  // Index 9 is passed over because it holds the screen start line, which combines R12 and R13
  // instead of naming them singly.
  EXPECT_EQ(lines[10].text, "CRTC R14: 0x1e R15: 0x1f R16: 0x20 R17: 0x21");
}

// The timers' counters as a read of them would see them now, in each VIA's
// own lines.
TEST_F(OverlaysTest, ViaLinesShowTheTimersCountingDown) {
  ASSERT_TRUE(Start());
  Toggle(kCmdShowVia);
  IoWrite(m, 0xFE6B, 0x00);  // user VIA: T1 one-shot
  IoWrite(m, 0xFE64, 0x10);
  // The high byte goes last because writing it loads the counter from the latch and starts the
  // timer: 0x2710 is 10,000.
  IoWrite(m, 0xFE65, 0x27);  // 10,000
  CountCycles(m, 200);       // 100 cycles of the 1 MHz clock: it read 10,000 in the first
  std::string t1_line;
  for (const OverlayLine& line : Lines())
    if (line.text.rfind("VIA2 T1:", 0) == 0) t1_line = line.text;
  ASSERT_FALSE(t1_line.empty());
  // The hundredth cycle reads 10,000 - 99 = 9901. The trailing space in the pattern stops a longer
  // number from matching.
  EXPECT_NE(t1_line.find("Counter:       9901 "), std::string::npos) << t1_line;
  EXPECT_EQ(ViaTimer1Value(m, m.user_via), 9901) << "what a read sees";
}

TEST_F(OverlaysTest, SoundGroupShowsTheChipAndTheStream) {
  // Set before the start, which is when the device would be opened. With none open, the stream
  // line shows -999999 for each figure.
  mixer_faults.fail_device = true;  // no sound device
  ASSERT_TRUE(Start());
  Toggle(kCmdShowSound);
  m.sound.tone_period[0] = 125;  // 4 MHz / 32 / 125 = 1000 Hz
  m.sound.attenuation[0] = 2;
  m.sound.noise_control = 5;  // white noise at 4 MHz / 1024
  const std::vector<OverlayLine> lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(
      lines[0].text,
      "Sound: Channel: 0 76489 Freq: 125 76489 Vol: 2 Internal Freq: 1000 Internal Vol: -400");
  EXPECT_EQ(lines[3].text.rfind("Sound: Channel: 3 76489 Freq: 5 ", 0), 0u);
  // 4,000,000 / 1024 is 3906.25, shown without its fraction.
  EXPECT_NE(lines[3].text.find("Internal Freq: 3906 "), std::string::npos);
  EXPECT_EQ(lines[4].text, "Sound stream: Queued: -999999 Dropped: -999999 Short: -999999");
  // Noise control 5 is binary 101: FB is bit 2 left in place (4), and HF is the low two bits (1).
  EXPECT_EQ(lines[5].text, "Noise Register: FB: 4 HF: 1");
  mixer_faults.fail_device = false;
}

}  // namespace
