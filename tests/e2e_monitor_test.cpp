// End to end: the monitor image on the built-in default program folder, run by
// corvale-headless and checked through --text, --screenshot, --wav, --cpu and
// --dump-memory. Commands are typed with --type (4 frames a character); the
// frame counts below leave the typing and the command time to finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "output/presentation.h"
#include "sound_test_support.h"

namespace {

using e2e::DefaultFolder;
using e2e::FindRow;
using e2e::FolderCopy;
using e2e::Join;
using e2e::PageRows;
using e2e::Picture;
using e2e::RunHeadless;
using e2e::TempFolder;

uint32_t Rgb(int colour) {
  const HostColour& c = kHostColours[colour & 7];
  return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

// Runs the default folder (or `folder`) for `frames` frames with the extra
// arguments and returns the teletext page rows; the run must end normally.
std::vector<std::string> Page(int frames, std::vector<std::string> extra,
                              const std::string& folder = DefaultFolder(),
                              e2e::RunResult* result = nullptr) {
  std::vector<std::string> args = {"--dir", folder, "--frames", std::to_string(frames), "--text"};
  args.insert(args.end(), extra.begin(), extra.end());
  e2e::RunResult run = RunHeadless(args);
  EXPECT_EQ(run.status, 0) << run.err;
  if (result) *result = run;
  return PageRows(run.out);
}

// The "hhhh hh hh ..." bytes of a MEM line.
std::vector<uint8_t> DumpBytes(const std::string& row) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) {
    bytes.push_back(
        static_cast<uint8_t>(std::strtoul(row.substr(5 + 3 * i, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// ---- Start-up ----

TEST(MonitorStartUp, BannerWelcomeAndPromptAfterPowerUp) {
  TempFolder out("startup");
  e2e::RunResult run;
  std::vector<std::string> rows = Page(60,
                                       {"--cpu", "--screenshot", out.Sub("start.png"),
                                        "--dump-memory", "0380:4:" + out.Sub("signature.bin")},
                                       DefaultFolder(), &run);
  ASSERT_GE(rows.size(), 25u) << run.out;
  EXPECT_NE(rows[0].find("CORVALE MONITOR 1.00"), std::string::npos) << Join(rows);
  EXPECT_EQ(rows[1], rows[0]);  // double height: the same text on both rows
  EXPECT_NE(rows[2].find("a monitor for Corvale"), std::string::npos);
  EXPECT_EQ(rows[3], "Welcome. Type HELP for the commands.");
  EXPECT_EQ(rows[4], ">");
  for (int i = 5; i < 25; ++i) EXPECT_EQ(rows[i], "") << i;

  // Waiting for a key in the image's own code, with interrupts enabled.
  const size_t pc = run.out.find("PC=");
  ASSERT_NE(pc, std::string::npos);
  EXPECT_GE(std::strtoul(run.out.substr(pc + 3, 4).c_str(), nullptr, 16), 0xC000ul);
  // The power-up signature that tells Break from power-up.
  EXPECT_EQ(e2e::ReadText(out.Sub("signature.bin")), "CRVL");

  // The banner is yellow on blue.
  Picture picture;
  ASSERT_TRUE(e2e::ReadPng(out.Sub("start.png"), &picture));
  std::set<uint32_t> banner;
  // The page starts 36 rows down the visible area, where its frame starts.
  for (int y = 36; y < 72; ++y) {
    for (int x = 100; x < 500; ++x) banner.insert(picture.At(x, y));
  }
  EXPECT_TRUE(banner.count(Rgb(4))) << "blue background";
  EXPECT_TRUE(banner.count(Rgb(3))) << "yellow text";
}

// ---- The line editor and the simple commands ----

TEST(MonitorCommands, HelpListsEveryCommandOnALineOfItsOwn) {
  // A mistyped letter rubbed out with DELETE; no ROMs in the default folder.
  std::vector<std::string> rows = Page(180, {"--type", "helx{DELETE}p\\nroms\\n@50"});
  const int echo = FindRow(rows, "> HELP");
  ASSERT_GE(echo, 0) << Join(rows);
  const char* names[] = {"HELP ",   "TIME ",     "MODE n",   "BEEP ", "PLAY ",      "ROMS ",
                         "CAT ",    "LOAD name", "RUN name", "TAPE ", "TLOAD name", "MEM addr",
                         "GO addr", "SCROLL ",   "CARD ",    "JOY "};
  int row = echo + 1;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_LT(row, static_cast<int>(rows.size()));
    EXPECT_EQ(rows[row].compare(0, std::strlen(name), name), 0) << rows[row];
    EXPECT_GT(rows[row].size(), 14u) << "a line of help";
    ++row;
  }
  EXPECT_EQ(rows[row], "> ROMS");
  EXPECT_EQ(rows[row + 1], "No sideways ROMs");
}

TEST(MonitorCommands, CapsLockStartsOnAndCommandsIgnoreCase) {
  // MEM C000 dumps the image's first bytes; after CAPS LOCK the same command
  // typed in small letters still works.
  std::vector<std::string> rows = Page(300, {"--type", "mem c000\\n{CAPSLOCK}mem c008\\n@50"});
  const std::vector<uint8_t> rom = e2e::ReadBytes(DefaultFolder() + "/Roms/corvale.rom");
  ASSERT_EQ(rom.size(), 16384u);
  const int first = FindRow(rows, "> MEM C000");
  ASSERT_GE(first, 0) << Join(rows);
  const int second = FindRow(rows, "> mem c008", first);
  ASSERT_GE(second, 0) << Join(rows);
  EXPECT_EQ(second, first + 9);  // eight lines of eight bytes
  for (int line = 0; line < 8; ++line) {
    SCOPED_TRACE(line);
    char address[8];
    std::snprintf(address, sizeof address, "%04X", 0xC000 + 8 * line);
    EXPECT_EQ(rows[first + 1 + line].substr(0, 4), address);
    EXPECT_EQ(DumpBytes(rows[first + 1 + line]),
              std::vector<uint8_t>(rom.begin() + 8 * line, rom.begin() + 8 * line + 8));
  }
  EXPECT_EQ(rows[second + 1].substr(0, 4), "C008");
  EXPECT_EQ(DumpBytes(rows[second + 1]), std::vector<uint8_t>(rom.begin() + 8, rom.begin() + 16));
}

TEST(MonitorCommands, TimeCountsOneHundredTicksASecond) {
  // Typed 250 frames (5 s of emulated time) apart.
  std::vector<std::string> rows = Page(400, {"--type", "time\\n@100", "--type", "time\\n@350"});
  std::vector<double> times;
  for (const std::string& r : rows) {
    if (r.compare(0, 6, "Time: ") == 0) times.push_back(std::atof(r.c_str() + 6));
  }
  ASSERT_EQ(times.size(), 2u) << Join(rows);
  EXPECT_GT(times[0], 1.5);
  EXPECT_LT(times[0], 3.5);
  EXPECT_NEAR(times[1] - times[0], 5.0, 0.05);
}

struct BadCase {
  const char* typed;  // as typed, before RETURN
  const char* echo;   // as the line editor shows it (CAPS LOCK is on)
  const char* message;
};

// Types each case and RETURN (or ESCAPE), then TIME, and finds every
// message on the line after its echo.
void ExpectMessages(const std::vector<BadCase>& cases, int frames) {
  std::string typed;
  for (const BadCase& c : cases) typed += c.typed;
  std::vector<std::string> rows = Page(frames, {"--type", typed + "time\\n@50"});
  int row = 0;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.echo);
    row = FindRow(rows, c.echo, row);
    ASSERT_GE(row, 0) << Join(rows);
    // After the teletext red code, which shows as a blank.
    EXPECT_EQ(rows[row + 1], std::string(" ") + c.message);
  }
  // The machine still takes commands afterwards.
  EXPECT_GE(FindRow(rows, "Time: ", row), 0) << Join(rows);
}

TEST(MonitorCommands, BadArgumentsGiveAClearMessage) {
  ExpectMessages({{"mode 9\\n", "> MODE 9", "Bad mode: use MODE 0-7"},
                  {"mode\\n", "> MODE", "Bad mode: use MODE 0-7"},
                  {"mem 12345\\n", "> MEM 12345", "Bad address: use MEM hhhh"},
                  {"mem zz\\n", "> MEM ZZ", "Bad address: use MEM hhhh"},
                  {"go\\n", "> GO", "Bad address: use GO hhhh"},
                  {"frob\\n", "> FROB", "Unknown command (try HELP)"}},
                 300);
  ExpectMessages({{"load\\n", "> LOAD", "Give a file name"},
                  {"run toolongname\\n", "> RUN TOOLONGNAME", "Name too long (7 characters)"},
                  {"tload\\n", "> TLOAD", "Give a tape file name"},
                  {"beep 1\\n", "> BEEP 1", "BEEP takes no argument"},
                  {"cat x\\n", "> CAT X", "CAT takes no argument"}},
                 340);
}

TEST(MonitorCommands, EscapeCancelsTheLine) {
  ExpectMessages({{"hel\\e", "> HEL", "Escape"}, {"mode 7 now\\e", "> MODE 7 NOW", "Escape"}}, 200);
}

// ---- Video ----

TEST(MonitorVideo, Mode2DrawsItsTestCard) {
  TempFolder out("mode2");
  std::vector<std::string> rows =
      Page(260, {"--type", "mode 2\\n@50", "--screenshot-at", "150:" + out.Sub("mode2.png"),
                 "--type", "mode 7\\n@180"});
  // MODE 7 brings the teletext page and its banner back.
  ASSERT_GE(rows.size(), 5u);
  EXPECT_NE(rows[0].find("CORVALE MONITOR"), std::string::npos) << Join(rows);
  EXPECT_EQ(rows[3], ">");

  Picture p;
  ASSERT_TRUE(e2e::ReadPng(out.Sub("mode2.png"), &p));
  ASSERT_EQ(p.width, 640);
  // Find the bars on the middle row: the first red run.
  const int y = p.height / 2;
  int red = -1;
  for (int x = 0; x < p.width; ++x) {
    if (p.At(x, y) == Rgb(1)) {
      red = x;
      break;
    }
  }
  ASSERT_GE(red, 0) << "no red bar";
  // Sixteen bars of 4 screen bytes (8 pixels, 32 host pixels) each, centred:
  // colour 0 left of red, the steady colours 1-7, then the flashing colours
  // 8-15, each in one of its two phases.
  EXPECT_EQ(red, 64 + 32);
  EXPECT_EQ(p.At(red - 16, y), Rgb(0));
  for (int bar = 1; bar < 8; ++bar) {
    SCOPED_TRACE(bar);
    for (int dx : {1, 16, 30}) EXPECT_EQ(p.At(red + 32 * (bar - 1) + dx, y), Rgb(bar));
  }
  for (int bar = 8; bar < 16; ++bar) {
    SCOPED_TRACE(bar);
    const uint32_t c = p.At(red + 32 * (bar - 1) + 16, y);
    EXPECT_TRUE(c == Rgb(bar & 7) || c == Rgb((bar & 7) ^ 7)) << std::hex << c;
  }
  EXPECT_EQ(p.At(red + 32 * 15 + 16, y), Rgb(0)) << "black after the last bar";
  // The white border at the screen's left and right edges, black inside it.
  EXPECT_EQ(p.At(2, y), Rgb(7));
  EXPECT_EQ(p.At(637, y), Rgb(7));
  EXPECT_EQ(p.At(20, y), Rgb(0));
  // The title line of the test card, in white on black above the bars.
  int title_white = 0;
  for (int ty = 0; ty < p.height / 5; ++ty) {
    for (int x = 40; x < 600; ++x) title_white += p.At(x, ty) == Rgb(7);
  }
  EXPECT_GT(title_white, 500) << "the title text";
}

TEST(MonitorVideo, EveryGraphicsModeShowsTheColoursItHas) {
  TempFolder out("modes");
  const int modes[] = {0, 1, 3, 4, 5, 6};
  std::vector<std::string> args;
  for (int i = 0; i < 6; ++i) {
    const int start = 50 + 100 * i;
    args.push_back("--type");
    args.push_back("mode " + std::to_string(modes[i]) + "\\n@" + std::to_string(start));
    args.push_back("--screenshot-at");
    args.push_back(std::to_string(start + 90) + ":" + out.Sub(std::to_string(i) + "m.png"));
  }
  Page(700, args);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(modes[i]);
    Picture p;
    ASSERT_TRUE(e2e::ReadPng(out.Sub(std::to_string(i) + "m.png"), &p));
    std::set<uint32_t> colours;
    for (int y = 0; y < p.height; y += 2) {
      for (int x = 0; x < p.width; ++x) colours.insert(p.At(x, y));
    }
    const bool four = modes[i] == 1 || modes[i] == 5;
    std::set<uint32_t> expected = {Rgb(0), Rgb(7)};
    if (four) expected.insert({Rgb(1), Rgb(3)});
    EXPECT_EQ(colours, expected);
  }
}

// ---- Sound ----

struct Wav {
  int rate = 0;
  std::vector<int16_t> samples;
};

bool ReadWav(const std::string& file, Wav* wav) {
  const std::vector<uint8_t> b = e2e::ReadBytes(file);
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF") return false;
  wav->rate = b[24] | b[25] << 8 | b[26] << 16 | b[27] << 24;
  for (size_t at = 44; at + 1 < b.size(); at += 2) {
    wav->samples.push_back(static_cast<int16_t>(b[at] | b[at + 1] << 8));
  }
  return true;
}

// The first and last millisecond at which the sound is above a whisper.
void LoudSpan(const Wav& wav, double* from_ms, double* to_ms) {
  *from_ms = *to_ms = -1;
  for (size_t i = 0; i < wav.samples.size(); ++i) {
    if (std::abs(wav.samples[i]) > 1000) {
      const double ms = 1000.0 * static_cast<double>(i) / wav.rate;
      if (*from_ms < 0) *from_ms = ms;
      *to_ms = ms;
    }
  }
}

std::vector<int16_t> Slice(const Wav& wav, double from_ms, double to_ms) {
  const size_t a = static_cast<size_t>(from_ms * wav.rate / 1000);
  const size_t b = std::min(wav.samples.size(), static_cast<size_t>(to_ms * wav.rate / 1000));
  return std::vector<int16_t>(wav.samples.begin() + std::min(a, b), wav.samples.begin() + b);
}

TEST(MonitorSound, BeepIsAHalfSecondToneOfAThousandHertz) {
  TempFolder out("beep");
  Page(150, {"--sound", "on", "--wav", out.Sub("beep.wav"), "--type", "beep\\n@50"});
  Wav wav;
  ASSERT_TRUE(ReadWav(out.Sub("beep.wav"), &wav));
  ASSERT_EQ(wav.rate, 48000);
  double from = 0, to = 0;
  LoudSpan(wav, &from, &to);
  ASSERT_GT(from, 0) << "no tone";
  EXPECT_NEAR(to - from, 500, 40);
  const double hz = sound_test::MeasureFrequency(Slice(wav, from + 100, to - 100), wav.rate);
  EXPECT_NEAR(hz, 1000, 10);
}

TEST(MonitorSound, PlayPlaysATuneAndFallsSilent) {
  TempFolder out("play");
  Page(300, {"--sound", "on", "--wav", out.Sub("play.wav"), "--type", "play\\n@50"});
  Wav wav;
  ASSERT_TRUE(ReadWav(out.Sub("play.wav"), &wav));
  double from = 0, to = 0;
  LoudSpan(wav, &from, &to);
  ASSERT_GT(from, 0) << "no tune";
  // 210 ticks of notes: 2.1 s, then silence to the end of the run.
  EXPECT_NEAR(to - from, 2100, 120);
  EXPECT_LT(to, 1000.0 * wav.samples.size() / wav.rate - 500);
  // Several pitches: the tune's opening note (C 523 Hz, with chords under
  // it) differs from a later single note (E 659 Hz at 150-300 ms).
  const double e = sound_test::MeasureFrequency(Slice(wav, from + 170, from + 280), wav.rate);
  EXPECT_NEAR(e, 659, 15);
}

// ---- Disc ----

TEST(MonitorDisc, CatListsTheDemoDiscAndLoadAndRunUseIt) {
  TempFolder out("disc");
  std::vector<std::string> rows = Page(330, {"--type", "cat\\nload readme\\nrun hello\\n@50",
                                             "--dump-memory", "2400:63:" + out.Sub("readme.bin")});
  const int cat = FindRow(rows, "> CAT");
  ASSERT_GE(cat, 0) << Join(rows);
  EXPECT_EQ(rows[cat + 1], "Disc: CORVALE DEMO");
  EXPECT_EQ(rows[cat + 2], "File       Load Exec Length");
  EXPECT_EQ(rows[cat + 3], "$.COLOURS  2200 2200 00047");
  EXPECT_EQ(rows[cat + 4], "$.README   2400 0000 00063");
  EXPECT_EQ(rows[cat + 5], "$.HELLO    2000 2000 00024");
  const int load = FindRow(rows, "> LOAD README", cat);
  ASSERT_GE(load, 0);
  EXPECT_EQ(rows[load + 1], "Loaded at 2400, length 0063");
  const int run = FindRow(rows, "> RUN HELLO", load);
  ASSERT_GE(run, 0);
  EXPECT_EQ(rows[run + 1], "Hello from the demo disc!");
  // README went to its load address: the image's sector 3, 0x63 bytes.
  const std::vector<uint8_t> disc = e2e::ReadBytes(DefaultFolder() + "/Disks/demo.ssd");
  ASSERT_GE(disc.size(), 3u * 256 + 0x63);
  EXPECT_EQ(e2e::ReadBytes(out.Sub("readme.bin")),
            std::vector<uint8_t>(disc.begin() + 768, disc.begin() + 768 + 0x63));
}

TEST(MonitorDisc, FilesAcrossATrackLoadWhole) {
  // A 2600-byte file from sector 8 of track 0 runs into track 1: the monitor
  // reads to the end of the track and then on from the next.
  FolderCopy folder("track");
  std::vector<uint8_t> image(20 * 256, 0);
  const char* title = "TRACKS  ";
  for (int i = 0; i < 8; ++i) image[i] = static_cast<uint8_t>(title[i]);
  const char* name = "BIG    $";
  for (int i = 0; i < 8; ++i) image[8 + i] = static_cast<uint8_t>(name[i]);
  image[0x105] = 8;
  image[0x107] = 0x20;
  image[0x106] = 3;
  const uint8_t info[8] = {0x00, 0x20, 0x00, 0x20, 0x28, 0x0A, 0x00, 0x08};  // 0A28 bytes
  std::copy(info, info + 8, image.begin() + 0x108);
  for (int i = 0; i < 0xA28; ++i) image[8 * 256 + i] = static_cast<uint8_t>(i * 7 + i / 256);
  folder.WriteBytes("Disks/tracks.ssd", image);
  folder.Write("corvale.config", "SOCKET MOS corvale.rom\nDRIVE 0 tracks.ssd\n");
  TempFolder out("track_out");
  std::vector<std::string> rows =
      Page(200, {"--type", "load big\\n@50", "--dump-memory", "2000:B00:" + out.Sub("big.bin")},
           folder.path());
  EXPECT_GE(FindRow(rows, "Loaded at 2000, length 0A28"), 0) << Join(rows);
  const std::vector<uint8_t> memory = e2e::ReadBytes(out.Sub("big.bin"));
  ASSERT_EQ(memory.size(), 0xB00u);
  EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + 0xA28, image.begin() + 8 * 256));
  // Nothing past the file's end is touched.
  EXPECT_TRUE(std::all_of(memory.begin() + 0xA28, memory.end(), [](uint8_t b) { return b == 0; }));
}

TEST(MonitorDisc, WithoutADiscCatSaysSo) {
  FolderCopy folder("nodisc");
  folder.Write("corvale.config", "SOCKET MOS corvale.rom\n");
  std::vector<std::string> rows = Page(200, {"--type", "cat\\nload hello\\n@50"}, folder.path());
  const int cat = FindRow(rows, "> CAT");
  ASSERT_GE(cat, 0) << Join(rows);
  EXPECT_EQ(rows[cat + 1], " No disc in drive 0");
  const int load = FindRow(rows, "> LOAD HELLO", cat);
  ASSERT_GE(load, 0) << Join(rows);
  EXPECT_EQ(rows[load + 1], " No disc in drive 0");
  EXPECT_EQ(rows[load + 2], ">");
}

TEST(MonitorDisc, FilesThatDoNotFitInFreeMemoryAreRefused) {
  // One file would land on the stack, another runs past 7FFF; neither is
  // loaded, and the machine carries on.
  FolderCopy folder("refuse");
  std::vector<uint8_t> image(6 * 256, 0x55);
  std::fill(image.begin(), image.begin() + 512, 0);
  const char* names = "STACK  $HIGH   $";
  for (int i = 0; i < 16; ++i) image[8 + i] = static_cast<uint8_t>(names[i]);
  image[0x105] = 16;
  image[0x106] = 3;
  image[0x107] = 0x20;
  const uint8_t stack[8] = {0x00, 0x01, 0x00, 0x01, 0x10, 0x00, 0x00, 0x05};
  const uint8_t high[8] = {0x00, 0x7F, 0x00, 0x7F, 0x01, 0x01, 0x00, 0x02};
  std::copy(stack, stack + 8, image.begin() + 0x108);
  std::copy(high, high + 8, image.begin() + 0x110);
  folder.WriteBytes("Disks/refuse.ssd", image);
  folder.Write("corvale.config", "SOCKET MOS corvale.rom\nDRIVE 0 refuse.ssd\n");
  folder.WriteBytes("Tapes/LOW", std::vector<uint8_t>(40, 0x55));
  folder.Write("Tapes/LOW.inf", "LOW 0400 0400");
  std::vector<std::string> rows =
      Page(400, {"--type", "load stack\\nload high\\ntload low\\ntime\\n@50"}, folder.path());
  for (const char* echo : {"> LOAD STACK", "> LOAD HIGH", "> TLOAD LOW"}) {
    SCOPED_TRACE(echo);
    const int row = FindRow(rows, echo);
    ASSERT_GE(row, 0) << Join(rows);
    EXPECT_EQ(rows[row + 1], " The file does not fit in 0800-7FFF");
  }
  EXPECT_GE(FindRow(rows, "Time: "), 0) << Join(rows);
}

// ---- Booting a disc ----

struct DiscFile {
  std::string name;  // in directory $
  uint16_t load, exec;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A single-sided image of 800 sectors' catalogue with the files from sector 2
// on (listed highest start sector first) and the boot option in byte 6 of
// sector 1, beside the sector count's high bits.
std::vector<uint8_t> BootDisc(int option, const std::vector<DiscFile>& files) {
  std::vector<uint8_t> image(2 * 256, 0);
  const std::string title = "BOOTDISC";
  std::copy(title.begin(), title.end(), image.begin());
  std::vector<int> start;
  int sector = 2;
  for (const DiscFile& f : files) {
    start.push_back(sector);
    sector += static_cast<int>((f.bytes.size() + 255) / 256);
  }
  image.resize(static_cast<size_t>(sector) * 256, 0);
  const int n = static_cast<int>(files.size());
  for (int entry = 0; entry < n; ++entry) {
    const DiscFile& f = files[n - 1 - entry];
    const int s = start[n - 1 - entry];
    std::string name = f.name + std::string(7 - f.name.size(), ' ') + "$";
    std::copy(name.begin(), name.end(), image.begin() + 8 + 8 * entry);
    const size_t length = f.bytes.size();
    const uint8_t info[8] = {static_cast<uint8_t>(f.load),     static_cast<uint8_t>(f.load >> 8),
                             static_cast<uint8_t>(f.exec),     static_cast<uint8_t>(f.exec >> 8),
                             static_cast<uint8_t>(length),     static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(s >> 8 & 3), static_cast<uint8_t>(s)};
    std::copy(info, info + 8, image.begin() + 0x108 + 8 * entry);
    std::copy(f.bytes.begin(), f.bytes.end(), image.begin() + 256 * s);
  }
  image[0x105] = static_cast<uint8_t>(8 * n);
  image[0x106] = static_cast<uint8_t>(option << 4 | 3);  // 0x320 sectors
  image[0x107] = 0x20;
  return image;
}

// Code at `at` that prints `text` through PrintString (FF03) and returns.
std::vector<uint8_t> Printer(uint16_t at, const std::string& text) {
  const uint16_t message = static_cast<uint16_t>(at + 8);
  std::vector<uint8_t> code = {0xA2, static_cast<uint8_t>(message),
                               0xA0, static_cast<uint8_t>(message >> 8),
                               0x20, 0x03,
                               0xFF, 0x60};
  for (const char c : text)
    code.push_back(static_cast<uint8_t>(c));  // (GCC 12 -O3 warns on insert)
  code.push_back(0);
  return code;
}

// A copy of the default folder with the disc `image` for --disk0 and
// `config` after the monitor's SOCKET line.
struct BootFolder {
  FolderCopy folder;
  BootFolder(const std::string& tag, const std::vector<uint8_t>& image, const std::string& config)
      : folder(tag) {
    folder.WriteBytes("Disks/boot.ssd", image);
    folder.Write("corvale.config", "SOCKET MOS corvale.rom\n" + config);
  }
  std::string Disc() const { return folder.Sub("Disks/boot.ssd"); }
};

// Where the boot is started from: a power-up with SHIFT held, as the session
// boots a disc named at the start (the desktop's `corvale FILE`) or inserted
// with Auto Boot on; or SHIFT+BREAK at the empty prompt. `first` is the row
// where what the boot does begins.
struct BootStart {
  const char* what;
  std::string config;
  std::vector<std::string> args;
  int first;
};
const BootStart kPowerUp = {"the session's boot at power-up", "DRIVE0 AUTOBOOT 1\n", {}, 4};
const BootStart kShiftBreak = {"SHIFT+BREAK at the prompt", "", {"--type", "{SHIFT}{BREAK}@60"}, 5};

TEST(MonitorBoot, ShiftAtPowerUpOrBreakActsOnTheBootOption) {
  const DiscFile hello = {"HELLO", 0x2100, 0x2100, Printer(0x2100, "Hello from HELLO")};
  const std::vector<uint8_t> program = Printer(0x2000, "Booted by !BOOT");
  struct Case {
    int option;
    std::vector<uint8_t> boot;
    std::vector<std::string> shown;  // the rows the boot gives, its prompt last
  };
  const Case cases[] = {
      {1, program, {"Loaded at 2000, length 0018", ">"}},
      {2, program, {"Booted by !BOOT", ">"}},
      {3,
       Bytes("RUN HELLO\rROMS\r"),
       {"> RUN HELLO", "Hello from HELLO", "> ROMS", "No sideways ROMs", ">"}},
  };
  for (const BootStart& start : {kPowerUp, kShiftBreak}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(start.what) + ", option " + std::to_string(c.option));
      const uint16_t exec = c.option == 3 ? 0 : 0x2000;
      BootFolder boot("boot" + std::to_string(c.option),
                      BootDisc(c.option, {{"!BOOT", exec, exec, c.boot}, hello}), start.config);
      TempFolder out("boot_out");
      std::vector<std::string> args = {"--disk0", boot.Disc(), "--dump-memory",
                                       "2000:18:" + out.Sub("2000.bin")};
      args.insert(args.end(), start.args.begin(), start.args.end());
      std::vector<std::string> rows = Page(200, args, boot.folder.path());
      ASSERT_EQ(rows.size(), 25u);
      EXPECT_EQ(rows[3], "Welcome. Type HELP for the commands.") << Join(rows);
      if (start.first == 5) {
        EXPECT_EQ(rows[4], ">") << "the prompt Break came at";
      }
      for (size_t i = 0; i < c.shown.size(); ++i)
        EXPECT_EQ(rows[start.first + i], c.shown[i]) << Join(rows);
      EXPECT_EQ(rows[start.first + c.shown.size()], "") << "nothing more: " << Join(rows);
      // Loaded (and run) at its load address, or not loaded at all.
      const std::vector<uint8_t> memory = e2e::ReadBytes(out.Sub("2000.bin"));
      EXPECT_EQ(memory, c.option == 3 ? std::vector<uint8_t>(0x18, 0) : program);
    }
  }
}

TEST(MonitorBoot, OptionZeroOrNoShiftBootsNothing) {
  const DiscFile boot = {"!BOOT", 0x2000, 0x2000, Printer(0x2000, "Booted by !BOOT")};
  struct Case {
    const char* what;
    int option;
    std::string typed;
  };
  const Case cases[] = {
      {"option 0 with SHIFT+BREAK: the prompt stays", 0, "{SHIFT}{BREAK}@60"},
      {"option 2 with Break alone", 2, "{BREAK}@60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootFolder folder("noboot", BootDisc(c.option, {boot}), "");
    TempFolder out("noboot_out");
    std::vector<std::string> rows = Page(200,
                                         {"--disk0", folder.Disc(), "--type", c.typed,
                                          "--dump-memory", "2000:18:" + out.Sub("2000.bin")},
                                         folder.folder.path());
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[4], ">") << Join(rows);
    EXPECT_EQ(rows[5], "") << Join(rows);
    EXPECT_EQ(e2e::ReadBytes(out.Sub("2000.bin")), std::vector<uint8_t>(0x18, 0)) << "not loaded";
  }
}

TEST(MonitorBoot, TheBootFileIsTakenLineByLineAsTyped) {
  // A line across the first sector's end, line feeds and other control codes
  // dropped, a line cut at 76 characters (the 77th would spoil its address),
  // and a last line without CR.
  std::string text = "TIME\r" + std::string(250 - 5, '\n') + "RUN HELLO\r" + "\aTI\tME\r\n" +
                     "MEM 2008" + std::string(68, ' ') + "9\r" + "CAT";
  ASSERT_EQ(text.compare(250, 10, "RUN HELLO\r"), 0);
  BootFolder folder("exec",
                    BootDisc(3, {{"!BOOT", 0, 0, Bytes(text)},
                                 {"HELLO", 0x2000, 0x2000, Printer(0x2000, "Hello from HELLO")}}),
                    "DRIVE0 AUTOBOOT 1\n");
  std::vector<std::string> rows = Page(250, {"--disk0", folder.Disc()}, folder.folder.path());
  ASSERT_EQ(rows.size(), 25u);
  const int time = FindRow(rows, "> TIME");
  ASSERT_GE(time, 0) << Join(rows);
  EXPECT_EQ(rows[time + 1].compare(0, 6, "Time: "), 0) << Join(rows);
  EXPECT_EQ(rows[time + 2], "> RUN HELLO");
  EXPECT_EQ(rows[time + 3], "Hello from HELLO");
  EXPECT_EQ(rows[time + 4], "> TIME");
  EXPECT_EQ(rows[time + 5].compare(0, 6, "Time: "), 0) << Join(rows);
  const int mem = FindRow(rows, "> MEM 2008", time);
  ASSERT_GE(mem, 0) << Join(rows);
  EXPECT_EQ(rows[mem + 1], "") << "the cut line's spaces wrap to the next row";
  EXPECT_EQ(rows[mem + 2].compare(0, 7, "2008 48"), 0) << Join(rows);  // the H of Hello
  const int cat = FindRow(rows, "> CAT", mem);
  ASSERT_GE(cat, 0) << Join(rows);
  EXPECT_EQ(rows[cat + 1], "Disc: BOOTDISC");
  EXPECT_EQ(rows[cat + 5], ">") << Join(rows);
}

TEST(MonitorBoot, WithoutABootFileOrADiscItSaysSoOnce) {
  std::vector<uint8_t> far_away = BootDisc(3, {{"!BOOT", 0, 0, Bytes("ROMS\r")}});
  far_away[0x10E] = 3;  // the file's start sector 1000, past the 80 tracks
  far_away[0x10F] = 0xE8;
  struct Case {
    const char* what;
    std::vector<uint8_t> image;  // none: no disc
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"no !BOOT", BootDisc(3, {{"BOOT", 0, 0, Bytes("ROMS\r")}}), {" No !BOOT file on the disc"}},
      {"no disc", {}, {" No disc in drive 0"}},
      // The error comes where its first line would have followed the prompt.
      {"a !BOOT the disc cannot read", far_away, {">", "Disc error 18"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderCopy folder("bootfail");
    folder.Write("corvale.config", "SOCKET MOS corvale.rom\n");
    std::vector<std::string> args = {"--type", "{SHIFT}{BREAK}@60", "--type", "time\\n@150"};
    if (!c.image.empty()) {
      folder.WriteBytes("Disks/boot.ssd", c.image);
      args.insert(args.end(), {"--disk0", folder.Sub("Disks/boot.ssd")});
    }
    std::vector<std::string> rows = Page(250, args, folder.path());
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[4], ">") << Join(rows);
    for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(rows[5 + i], c.shown[i]) << Join(rows);
    const size_t time = 5 + c.shown.size();
    EXPECT_EQ(rows[time], "> TIME") << "once, then the prompt: " << Join(rows);
    EXPECT_EQ(rows[time + 1].compare(0, 6, "Time: "), 0) << Join(rows);
  }
}

TEST(MonitorBoot, EscapeOrBreakEndsTheBootFile) {
  // PLAY runs for two seconds; the ROMS line after it never comes.
  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"\\e@80", {"> PLAY", " Escape", ">"}},
      {"{BREAK}@80", {"> PLAY", ">"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    BootFolder folder("bootstop", BootDisc(3, {{"!BOOT", 0, 0, Bytes("PLAY\rROMS\r")}}),
                      "DRIVE0 AUTOBOOT 1\n");
    std::vector<std::string> rows =
        Page(300, {"--disk0", folder.Disc(), "--type", c.typed}, folder.folder.path());
    ASSERT_EQ(rows.size(), 25u);
    for (size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(rows[4 + i], c.shown[i]) << Join(rows);
    EXPECT_EQ(rows[4 + c.shown.size()], "") << Join(rows);
  }
}

// ---- Tape ----

TEST(MonitorTape, TapeListsTheBlocksAndTloadLoadsToTheLoadAddress) {
  TempFolder out("tape");
  std::vector<std::string> rows = Page(
      700, {"--fast-tape", "on", "--type", "tape\\n@50", "--type", "tload demo\\ngo 2800\\n@400",
            "--dump-memory", "2800:12C:" + out.Sub("demo.bin")});
  const int tape = FindRow(rows, "> TAPE");
  ASSERT_GE(tape, 0) << Join(rows);
  EXPECT_EQ(rows[tape + 1], "Name       Bk Load Size");
  EXPECT_EQ(rows[tape + 2], "DEMO       00 2800 0100");
  EXPECT_EQ(rows[tape + 3], "DEMO       01 2800 002C last");
  const int tload = FindRow(rows, "> TLOAD DEMO", tape);
  ASSERT_GE(tload, 0) << Join(rows);
  EXPECT_EQ(rows[tload + 1], "Loading DEMO");
  EXPECT_EQ(rows[tload + 2], "Loaded at 2800, length 012C");
  EXPECT_EQ(rows[tload + 3], "> GO 2800");
  EXPECT_EQ(rows[tload + 4], "Hello from the demo tape!");
  EXPECT_EQ(e2e::ReadBytes(out.Sub("demo.bin")), e2e::ReadBytes(DefaultFolder() + "/Tapes/DEMO"));
}

TEST(MonitorTape, TloadOfAMissingFileSaysSo) {
  e2e::RunResult run;
  std::vector<std::string> rows =
      Page(400, {"--type", "tload nothing\\n@50"}, DefaultFolder(), &run);
  const int tload = FindRow(rows, "> TLOAD NOTHING");
  ASSERT_GE(tload, 0) << Join(rows);
  EXPECT_EQ(rows[tload + 1], " No tape data (is the file there?)");
  EXPECT_NE(run.err.find("Tape file not found"), std::string::npos) << run.err;
}

// ---- Sideways ROMs ----

// A 16 KB ROM with a header: type byte, copyright offset, title, "(C)".
std::vector<uint8_t> TestRom(const std::string& title) {
  std::vector<uint8_t> rom(16384, 0xFF);
  rom[6] = 0x82;
  const std::string text = title + std::string(1, '\0') + "(C) Corvale tests";
  rom[7] = static_cast<uint8_t>(8 + title.size() + 1);
  rom[8] = 1;
  std::copy(text.begin(), text.end(), rom.begin() + 9);
  rom[9 + text.size()] = 0;
  return rom;
}

TEST(MonitorRoms, RomsListsTheTestRomsInTheirSlots) {
  FolderCopy folder("roms");
  folder.WriteBytes("Roms/TESTROM", TestRom("Corvale Test ROM"));
  folder.WriteBytes("Roms/SECOND", TestRom("Second one"));
  std::vector<uint8_t> no_header(16384, 0x00);  // a slot without "(C)"
  folder.WriteBytes("Roms/BLANK", no_header);
  folder.Write("corvale.config",
               "SOCKET MOS corvale.rom\nSOCKET 5 ROM TESTROM\nSOCKET 12 ROM SECOND\n"
               "SOCKET 3 ROM BLANK\n");
  std::vector<std::string> rows = Page(150, {"--type", "roms\\n@50"}, folder.path());
  const int roms = FindRow(rows, "> ROMS");
  ASSERT_GE(roms, 0) << Join(rows);
  EXPECT_EQ(rows[roms + 1], "ROM 5: Corvale Test ROM");
  EXPECT_EQ(rows[roms + 2], "ROM 12: Second one");
  EXPECT_EQ(rows[roms + 3], ">");
}

// ---- Restarts and crashes ----

// Types `before`, gives Break (menu command 171) at frame 150, types TIME at
// 200; the screen is kept and `expected` is the row before the TIME line.
void ExpectBreakKeepsTheScreen(const std::string& before, const std::string& expected) {
  std::vector<std::string> rows = Page(
      300, {"--type", "help\\n" + before + "@50", "--command", "171@150", "--type", "time\\n@200"});
  const int help = FindRow(rows, "JOY ");
  ASSERT_GE(help, 0) << Join(rows);
  EXPECT_NE(rows[0].find("CORVALE MONITOR"), std::string::npos);
  EXPECT_EQ(rows[help + 1], expected) << Join(rows);
  const int time = FindRow(rows, "> TIME", help);
  ASSERT_EQ(time, help + (expected == "> TIME" ? 1 : 2)) << Join(rows);
  // The tick count is kept by Break: over 3 s since power-up.
  ASSERT_EQ(rows[time + 1].compare(0, 6, "Time: "), 0) << Join(rows);
  EXPECT_GT(std::atof(rows[time + 1].c_str() + 6), 3.5);
}

TEST(MonitorRestarts, BreakAtAnEmptyPromptStaysThere) {
  // (Holding F12 gives one Break a frame: no prompt is added each time.)
  ExpectBreakKeepsTheScreen("", "> TIME");
}

TEST(MonitorRestarts, BreakInALineGivesAFreshPrompt) {
  ExpectBreakKeepsTheScreen("mem", "> MEM");
}

TEST(MonitorRestarts, BreakAfterAProgramSpoiltTheWorkspaceStartsAfresh) {
  // LDA #&FF: STA &21 (the monitor's screen mode): RTS. Break then finds the
  // signature but not a mode it knows, and starts as at power-up.
  FolderCopy folder("spoil");
  folder.WriteBytes("Tapes/SPOIL", {0xA9, 0xFF, 0x85, 0x21, 0x60});
  folder.Write("Tapes/SPOIL.inf", "SPOIL 2000 2000");
  std::vector<std::string> rows =
      Page(400, {"--type", "tload spoil\\ngo 2000\\n@50", "--command", "171@300"}, folder.path());
  EXPECT_EQ(rows[3], "Welcome. Type HELP for the commands.") << Join(rows);
  EXPECT_EQ(rows[4], ">");
  EXPECT_EQ(FindRow(rows, "> TLOAD SPOIL"), -1);
}

TEST(MonitorRestarts, BreakInAGraphicsModeKeepsTheTestCard) {
  // Break resets the CRTC and ULA to their power-up values; the monitor
  // programs MODE 2 again without clearing its screen.
  TempFolder out("break2");
  Page(220, {"--type", "mode 2\\n@50", "--command", "171@150", "--screenshot-at",
             "210:" + out.Sub("after.png")});
  Picture p;
  ASSERT_TRUE(e2e::ReadPng(out.Sub("after.png"), &p));
  const int y = p.height / 2;
  for (int bar = 1; bar < 8; ++bar) {
    SCOPED_TRACE(bar);
    EXPECT_EQ(p.At(96 + 32 * (bar - 1) + 16, y), Rgb(bar));
  }
}

TEST(MonitorRestarts, ShiftedCapitalsAfterBreakAreSmallWithCapsLockOn) {
  // --type holds Shift with each capital. After Break the monitor starts its
  // 100 Hz timer soon after the new frame begins, so a keyboard scan comes
  // just after each frame wrap, where the typed keys go down: the keys reach
  // the machine during a scan at one frame or another. CAPS LOCK stays on, so
  // every capital comes out small.
  for (int frame : {60, 80, 100, 124, 150, 180, 200, 201, 220, 280}) {
    SCOPED_TRACE(frame);
    std::vector<std::string> rows =
        Page(frame + 40, {"--type", "{BREAK}@40", "--type", "TIME\\n@" + std::to_string(frame)});
    const int time = FindRow(rows, "Time: ");
    ASSERT_GE(time, 1) << Join(rows);
    EXPECT_EQ(rows[time - 1], "> time") << Join(rows);
  }
}

TEST(MonitorRestarts, PowerUpStartsAfresh) {
  std::vector<std::string> rows =
      Page(250, {"--type", "help\\n@50", "--command", "111@150", "--type", "time\\n@200"});
  EXPECT_EQ(rows[3], "Welcome. Type HELP for the commands.") << Join(rows);
  EXPECT_EQ(rows[4], "> TIME");
  ASSERT_EQ(rows[5].compare(0, 6, "Time: "), 0) << Join(rows);
  EXPECT_LT(std::atof(rows[5].c_str() + 6), 3.0);
  EXPECT_EQ(FindRow(rows, "JOY "), -1);
}

TEST(MonitorRestarts, BrkReportsAndAFatalOpcodeCrashesTheMachine) {
  FolderCopy folder("crash");
  folder.WriteBytes("Tapes/CRASH", {0xA9, 0x01, 0x02});  // LDA #1, then a halting opcode
  folder.Write("Tapes/CRASH.inf", "CRASH 2000 2000");
  e2e::RunResult run;
  // Memory at 5000 is zero after power-up: GO 5000 runs BRK.
  std::vector<std::string> rows =
      Page(500, {"--answer", "no", "--type", "go 5000\\ntload crash\\ngo 2000\\n@50"},
           folder.path(), &run);
  EXPECT_NE(run.err.find("BBC Micro crashed at 0x2002"), std::string::npos) << run.err;
  // Answered No: the machine powered up again.
  EXPECT_EQ(rows[3], "Welcome. Type HELP for the commands.") << Join(rows);
  EXPECT_TRUE(e2e::fs::exists(folder.Sub("Trace/Corvale Memory Dump Full 0000_7fff.bin")));

  std::vector<std::string> brk = Page(100, {"--type", "go 5000\\n@40"});
  const int go = FindRow(brk, "> GO 5000");
  ASSERT_GE(go, 0) << Join(brk);
  EXPECT_EQ(brk[go + 1], "BRK at 5000");
  EXPECT_EQ(brk[go + 2], ">");
}

// ---- Joysticks ----

TEST(MonitorJoystick, JoyShowsTheChannelsAndFireButtonsUntilAKey) {
  // Joystick 1 pushed fully left with button 1 down; the machine reads the
  // position inverted, so channel 0 is at the top of its range.
  std::vector<std::string> rows =
      Page(200, {"--joystick", "1:0,32768,1@0", "--type", "joy\\n@40", "--type", "x@120"});
  const int joy = FindRow(rows, "> JOY");
  ASSERT_GE(joy, 0) << Join(rows);
  EXPECT_EQ(rows[joy + 1], "Converter channels, fire buttons:");
  const std::string& line = rows[joy + 2];
  ASSERT_EQ(line.size(), 33u) << line;
  EXPECT_EQ(line.substr(0, 6), "0:FFF ");
  EXPECT_EQ(line.substr(24), "F1:* F2:-");
  // The key ended it: a fresh prompt, and the key itself was taken.
  EXPECT_EQ(rows[joy + 3], ">");
}

}  // namespace
