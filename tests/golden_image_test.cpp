// Golden images: each of the eight modes with its usual registers and palette
// and a test card of screen bytes, and the teletext page with every control
// code and character, drawn by the renderers, presented in the window's
// unscaled client and compared pixel by pixel with the baseline PNGs in
// tests/golden/. Run with CORVALE_REBASELINE=1 in the environment to write
// the baselines afresh from what is drawn now (then look at them before
// committing).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "output/presentation.h"
#include "session/session.h"
#include "tests/session_fixture.h"
#include "tests/teletext_pages.h"
#include "video/frame_geometry.h"
#include "video/renderer.h"
#include "video/teletext.h"

namespace {

struct ModeSetup {
  const char* name;
  uint8_t control;
  uint8_t crtc[12];  // R0-R11 as the operating system sets them
  uint16_t start;
  int colours;
};

const ModeSetup kModes[] = {
    {"mode0", 0x9C, {127, 80, 98, 40, 38, 0, 32, 34, 1, 7, 0x67, 8}, 0x3000, 2},
    {"mode1", 0xD8, {127, 80, 98, 40, 38, 0, 32, 34, 1, 7, 0x67, 8}, 0x3000, 4},
    {"mode2", 0xF4, {127, 80, 98, 40, 38, 0, 32, 34, 1, 7, 0x67, 8}, 0x3000, 16},
    {"mode3", 0x9C, {127, 80, 98, 40, 30, 2, 25, 27, 1, 9, 0x67, 9}, 0x4000, 2},
    {"mode4", 0x88, {63, 40, 49, 36, 38, 0, 32, 34, 1, 7, 0x67, 8}, 0x5800, 2},
    {"mode5", 0xC4, {63, 40, 49, 36, 38, 0, 32, 34, 1, 7, 0x67, 8}, 0x5800, 4},
    {"mode6", 0x88, {63, 40, 49, 36, 30, 2, 25, 27, 1, 9, 0x67, 9}, 0x6000, 2},
};

bool Rebaselining() {
  const char* v = std::getenv("CORVALE_REBASELINE");
  return v && *v && std::strcmp(v, "0") != 0;
}

std::string GoldenPath(const std::string& name) {
  return std::string(CORVALE_SOURCE_DIR) + "/tests/golden/" + name + ".png";
}

// Reads a PNG as 0xRRGGBB pixels; false when there is none.
bool ReadGolden(const std::string& file, ClientPicture* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->pixels.resize(rgb.size() / 3);
  for (size_t i = 0; i < out->pixels.size(); ++i)
    out->pixels[i] = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
  return true;
}

// The picture against its baseline, every pixel (or the baseline rewritten).
::testing::AssertionResult MatchesGolden(const std::string& name, const ClientPicture& picture) {
  const std::string file = GoldenPath(name);
  if (Rebaselining()) {
    if (!WritePng(file, picture)) return ::testing::AssertionFailure() << "cannot write " << file;
    return ::testing::AssertionSuccess() << "rebaselined";
  }
  ClientPicture golden;
  if (!ReadGolden(file, &golden)) {
    return ::testing::AssertionFailure()
           << "no baseline " << file << " (CORVALE_REBASELINE=1 makes one)";
  }
  if (golden.width != picture.width || golden.height != picture.height) {
    return ::testing::AssertionFailure() << name << ": " << picture.width << " x " << picture.height
                                         << ", baseline " << golden.width << " x " << golden.height;
  }
  int differing = 0, first = -1;
  for (size_t i = 0; i < golden.pixels.size(); ++i) {
    if (golden.pixels[i] == picture.pixels[i]) continue;
    if (first < 0) first = static_cast<int>(i);
    ++differing;
  }
  if (differing) {
    return ::testing::AssertionFailure()
           << name << ": " << differing << " pixels differ, the first at (" << first % golden.width
           << ", " << first / golden.width << ")";
  }
  return ::testing::AssertionSuccess();
}

class GoldenImageTest : public SessionTest {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
  }
  void Crtc(int reg, uint8_t value) {
    IoImage(m)[0x00] = static_cast<uint8_t>(reg);
    IoWrite(m, 0xFE01, value);
  }
  // The palette entry of each logical colour, as the renderer looks them up.
  void Palette(int bpp, int logical, int colour) {
    const int value = bpp == 1   ? logical << 7
                      : bpp == 2 ? ((logical & 2) << 6) | ((logical & 1) << 5)
                                 : logical << 4;
    IoWrite(m, 0xFE21, static_cast<uint8_t>(value | ((colour & 0x0F) ^ 7)));
  }
  ClientPicture Present(int width, int height) {
    TakePictureGeometry(session);
    ClientPicture picture;
    PaintFrame(session, width, height, &picture);
    return picture;
  }
};

// Each graphics mode: a test card of every colour in bands, text-like bytes
// and a steady cursor on row 3, column 5, drawn as the run loop scans the
// frame (output rows counted from vertical sync at R7's row).
TEST_F(GoldenImageTest, EachGraphicsMode) {
  for (const ModeSetup& mode : kModes) {
    SCOPED_TRACE(mode.name);
    InitRenderer(m);
    IoWrite(m, 0xFE20, mode.control);
    for (int r = 0; r < 12; ++r) Crtc(r, mode.crtc[r]);
    Crtc(10, 0x07);  // the cursor steady, so the picture is the same every frame
    const uint16_t cursor = static_cast<uint16_t>(mode.start / 8 + 3 * mode.crtc[1] + 5);
    Crtc(12, static_cast<uint8_t>(mode.start >> 11));
    Crtc(13, static_cast<uint8_t>(mode.start >> 3));
    Crtc(14, static_cast<uint8_t>(cursor >> 8));
    Crtc(15, static_cast<uint8_t>(cursor));
    CrtcLatchScreenStart(m.crtc);
    const int bpp = mode.colours == 2 ? 1 : mode.colours == 4 ? 2 : 4;
    const int defaults[4] = {0, 1, 3, 7};  // black, red, yellow, white in the four-colour modes
    for (int c = 0; c < mode.colours; ++c) {
      Palette(bpp, c, mode.colours == 2 ? 7 * c : mode.colours == 4 ? defaults[c] : c);
    }
    // Bands of each byte value, then a stretch of varied bytes.
    for (uint32_t a = mode.start; a < 0x8000; ++a) {
      const uint32_t n = a - mode.start;
      m.memory_map.ram[a] = n < 0x1000 ? static_cast<uint8_t>(n / 16)
                                       : static_cast<uint8_t>(n * 7 + (n >> 8) + (n >> 3));
    }
    // Two frames through the CRTC's counters, output rows counted from each
    // vertical sync as the television counts them (from the line after a
    // sync that starts half a line late).
    CrtcStartFrame(m.crtc);
    int tv_line = 0;
    for (int frame = 0; frame < 2;) {
      m.run_loop.lines_since_vsync = tv_line;
      RenderLine(m);
      const uint8_t what = CrtcEndLine(m.crtc);
      tv_line = (tv_line + 1) % kLogicalRows;
      if (what & kCrtcVsyncStart) tv_line = (what & kCrtcVsyncHalfLine) ? kLogicalRows - 1 : 0;
      if (what & kCrtcFrameStart) ++frame;
    }
    EXPECT_TRUE(MatchesGolden(mode.name, Present(640, 2 * kVisibleLines)));
  }
}

// The teletext page with every control code and character, double height,
// hold and separated graphics, and the cursor.
TEST_F(GoldenImageTest, TeletextTestPage) {
  IoWrite(m, 0xFE20, 0x4B);
  const uint8_t crtc[14] = {63, 40, 51, 36, 30, 2, 25, 27, 0x93, 18, 0x12, 0x13, 0x28, 0x00};
  for (int r = 0; r < 14; ++r) Crtc(r, crtc[r]);
  CrtcLatchScreenStart(m.crtc);
  std::memset(m.memory_map.ram + 0x7C00, 0x20, 0x400);
  for (int r = 0; r < 25; ++r) {
    for (int i = 0; kShowcase[r][i] && i < 40; ++i)
      m.memory_map.ram[0x7C00 + 40 * r + i] = static_cast<uint8_t>(kShowcase[r][i]);
  }
  // The cursor on row 4, column 20 (on the blue background).
  Crtc(14, 0x28);
  Crtc(15, 4 * 40 + 20);
  m.teletext.field_count = 0;  // the flash shown
  RenderTeletextFrame(m);
  // These registers start the frame 42 lines after vertical sync: the page
  // is 36 rows down the visible area, with black above and below it.
  m.renderer.first_display_row = 42;
  EXPECT_TRUE(MatchesGolden("mode7_teletext", Present(640, 576)));
}

}  // namespace
