// Presentation: the picture height, the host colours, and the client-area
// picture for a client size (unscaled, stretched, aspect kept, overscan hidden).
#include "output/presentation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/config.h"
#include "hosts/headless/headless.h"
#include "session/commands.h"
#include "session/host.h"
#include "session/session.h"
#include "tests/session_fixture.h"
#include "video/frame_geometry.h"
#include "video/renderer.h"

namespace {

// Packed as 0x00RRGGBB, the layout Rgb() produces, so the bars around a picture can be compared
// directly with client pixels.
constexpr uint32_t kBackground = 0x141414;

// Expected pixel for a colour number 0-7: red in bits 16-23, green in 8-15, blue in 0-7. The table
// is indexed unchecked, so callers pass values already reduced modulo 8.
uint32_t Rgb(int colour) {
  const HostColour& c = kHostColours[colour];
  return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
}

class PresentationTest : public SessionTest {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();
    InitSession(session, CORVALE_PROGRAM_DIR, 1);
    // Each display row and column gets a colour of its own pattern.
    for (int r = 0; r < kDisplayRows; ++r) {
      for (int x = 0; x < kFrameWidth; ++x) m.frame_buffer.display[r][x] = Source(r, x);
    }
  }
  static uint8_t Source(int row, int x) { return static_cast<uint8_t>((row * 3 + x / 5) % 8); }
  // A graphics frame with the usual registers: the picture's 256 lines from
  // line 40 (rows 80-591) within the visible area's rows 48-623.
  void UsualGraphics() {
    session.presentation.teletext_layout = false;
    m.renderer.first_display_row = 40;
    m.renderer.display_height_lines = 256;
  }
  static uint32_t At(const ClientPicture& p, int x, int y) { return p.pixels[y * p.width + x]; }
  void ClientSize(int* w, int* h) { HostClientSize(HostWindow::kMain, w, h); }
};

TEST_F(PresentationTest, HostColours) {
  // Pure primaries and secondaries, as the BBC's RGB output gives them.
  const uint32_t expected[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Rgb(i), expected[i]) << i;
}

// The area is the same whatever the frame's own height and place: at 1x an
// unscaled copy of rows 48-623.
TEST_F(PresentationTest, GraphicsShowTheVisibleAreaUnscaledAt1x) {
  for (int height : {256, 200, 288, 312}) {
    UsualGraphics();
    m.renderer.display_height_lines = height;
    m.renderer.first_display_row = 300 - height;
    ClientPicture p;
    PaintFrame(session, 640, 576, &p);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 576);
    for (int y = 0; y < 576; y += 5) {
      for (int x = 0; x < 640; x += 3)
        ASSERT_EQ(At(p, x, y), Rgb(Source(48 + y, x))) << height << ": " << x << "," << y;
    }
  }
}

// The teletext page (the plane's first 500 rows) is placed where the CRTC's
// frame starts on the television, in the same area as a graphics frame: with
// the usual registers line 42, so 36 rows down; the rest of the area is black.
TEST_F(PresentationTest, TeletextPageSitsInTheSameAreaWhereItsFrameStarts) {
  session.presentation.teletext_layout = true;
  m.renderer.first_display_row = 42;
  ClientPicture p;
  PaintFrame(session, 640, 576, &p);
  ASSERT_EQ(p.height, 576);
  for (int x = 0; x < 640; x += 7) {
    for (int y = 0; y < 36; ++y) ASSERT_EQ(At(p, x, y), Rgb(0)) << x << "," << y;
    for (int y = 36; y < 536; y += 3) ASSERT_EQ(At(p, x, y), Rgb(Source(y - 36, x))) << y;
    // Below the page the plane holds rows of an older graphics frame: not shown.
    for (int y = 536; y < 576; ++y) ASSERT_EQ(At(p, x, y), Rgb(0)) << x << "," << y;
  }
  // *TV moves the frame, and the page with it.
  m.renderer.first_display_row = 30;
  PaintFrame(session, 640, 576, &p);
  EXPECT_EQ(At(p, 0, 11), Rgb(0));
  EXPECT_EQ(At(p, 0, 12), Rgb(Source(0, 0)));
}

// Hide Vertical Overscan: the area is the usual picture's 256 lines (rows
// 80-591), at every size.
TEST_F(PresentationTest, HideOverscanShowsThePictureLinesAtEverySize) {
  UsualGraphics();
  session.settings.hide_overscan = true;
  ClientPicture p;
  PaintFrame(session, 640, 512, &p);
  for (int y = 0; y < 512; y += 3) ASSERT_EQ(At(p, 9, y), Rgb(Source(80 + y, 9))) << y;
  PaintFrame(session, 1280, 1024, &p);
  for (int y = 0; y < 1024; y += 7)
    for (int x = 0; x < 1280; x += 11) ASSERT_EQ(At(p, x, y), Rgb(Source(80 + y / 2, x / 2)));
  PaintFrame(session, 1920, 1536, &p);
  EXPECT_EQ(At(p, 1919, 1535), Rgb(Source(80 + 1535 / 3, 1919 / 3)));
  // The teletext page in that area: 2 rows below its top.
  session.presentation.teletext_layout = true;
  m.renderer.first_display_row = 42;
  PaintFrame(session, 640, 512, &p);
  EXPECT_EQ(At(p, 0, 3), Rgb(Source(0, 0)));
}

TEST_F(PresentationTest, SizesAndTheirNames) {
  struct Case {
    bool hide;
    int scale, width, height;
    const char* text;
  };
  const Case cases[] = {
      {false, 1, 640, 576, "1\u00D7 (640 \u00D7 576)"},
      {false, 2, 1280, 1152, "2\u00D7 (1280 \u00D7 1152)"},
      {false, 3, 1920, 1728, "3\u00D7 (1920 \u00D7 1728)"},
      {true, 1, 640, 512, "1\u00D7 (640 \u00D7 512)"},
      {true, 2, 1280, 1024, "2\u00D7 (1280 \u00D7 1024)"},
      {true, 3, 1920, 1536, "3\u00D7 (1920 \u00D7 1536)"},
  };
  for (const Case& c : cases) {
    session.settings.hide_overscan = c.hide;
    int w = 0, h = 0;
    ScaledClientSize(session.settings, c.scale, &w, &h);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(h, c.height) << c.text;
    EXPECT_EQ(SizeItemText(session.settings, c.scale), c.text);
    const int id = c.scale == 1 ? kCmdSize1 : c.scale == 2 ? kCmdSize2 : kCmdSize3;
    EXPECT_EQ(MenuItemText(session, id), c.text);
  }
}

TEST_F(PresentationTest, StretchedTwiceAt2x) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 1280, 1152, &p);
  for (int y = 0; y < 1152; y += 5) {
    for (int x = 0; x < 1280; x += 3)
      ASSERT_EQ(At(p, x, y), Rgb(Source(48 + y / 2, x / 2))) << x << "," << y;
  }
}

TEST_F(PresentationTest, AspectKeptInAWideClient) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_DOUBLE_EQ(session.presentation.last_aspect, 640.0 / 576);
  // 1200 x 1080 at x = 360.
  for (int y = 0; y < 1080; y += 9) {
    EXPECT_EQ(At(p, 359, y), kBackground);
    EXPECT_EQ(At(p, 360, y), Rgb(Source(48 + y * 576 / 1080, 0)));
    EXPECT_EQ(At(p, 1559, y), Rgb(Source(48 + y * 576 / 1080, 1199 * 640 / 1200)));
    EXPECT_EQ(At(p, 1560, y), kBackground);
  }
}

TEST_F(PresentationTest, AspectKeptInATallClient) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 800, 1200, &p);
  // 800 wide, 800 x 576 / 640 = 720 tall, at y = (1200 - 720) / 2 = 240.
  EXPECT_EQ(At(p, 0, 239), kBackground);
  EXPECT_EQ(At(p, 0, 240), Rgb(Source(48, 0)));
  EXPECT_EQ(At(p, 799, 959), Rgb(Source(48 + 719 * 576 / 720, 799 * 640 / 800)));
  EXPECT_EQ(At(p, 0, 960), kBackground);
}

TEST_F(PresentationTest, WithoutAspectTheWholeClientIsFilled) {
  UsualGraphics();
  session.settings.maintain_aspect = false;
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_EQ(At(p, 0, 0), Rgb(Source(48, 0)));
  EXPECT_EQ(At(p, 1919, 1079), Rgb(Source(48 + 1079 * 576 / 1080, 1919 * 640 / 1920)));
}

TEST_F(PresentationTest, AspectChangeClearsTheBackground) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  std::fill(p.pixels.begin(), p.pixels.end(), 0x123456);
  PaintFrame(session, 1920, 1080, &p);  // same ratio: the sides keep what they had
  EXPECT_EQ(At(p, 0, 0), 0x123456u);
  session.settings.hide_overscan = true;  // 640 x 512: another ratio
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_EQ(At(p, 0, 0), kBackground);
}

// Before the first frame the area is the plane as power-up leaves it: black,
// with the background beside it where the aspect leaves room.
TEST_F(PresentationTest, BeforeTheFirstFrameTheAreaIsBlack) {
  std::memset(m.frame_buffer.display, 0, sizeof m.frame_buffer.display);
  ClientPicture p;
  PaintFrame(session, 640, 576, &p);
  for (uint32_t pixel : p.pixels) ASSERT_EQ(pixel, Rgb(0));
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_EQ(At(p, 0, 540), kBackground);
  EXPECT_EQ(At(p, 960, 540), Rgb(0));
  PaintFrame(session, 0, 0, &p);
  EXPECT_TRUE(p.pixels.empty());
}

TEST_F(PresentationTest, RowsOutsideThePlaneAreBlack) {
  session.presentation.teletext_layout = true;
  m.renderer.first_display_row = 312;  // the page far below the area: nothing of it shows
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_EQ(At(p, 960, 540), Rgb(0));
  m.renderer.first_display_row = -4000;  // far above: black, no overrun
  PaintFrame(session, 640, 576, &p);
  EXPECT_EQ(At(p, 100, 575), Rgb(0));
}

TEST_F(PresentationTest, ClearBackground) {
  ClientPicture p;
  p.width = 3;
  p.height = 2;
  p.pixels.assign(6, 0xFFFFFF);
  ClearBackground(&p);
  for (uint32_t pixel : p.pixels) EXPECT_EQ(pixel, 0x141414u);
}

// ---- The window ----

// The window takes the chosen size at start and when a size is chosen, and
// never for a mode change: teletext and graphics frames leave it as it is.
TEST_F(PresentationTest, ModeChangesNeverResizeTheWindow) {
  LayOutWindow(session);
  int w = 0, h = 0;
  ClientSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 576);
  const HostRect before = HostWindowRect(HostWindow::kMain);
  for (bool teletext : {true, false, true}) {
    (teletext ? m.renderer.teletext_geometry_due : m.renderer.graphics_geometry_due) = true;
    m.renderer.layout_reset = true;  // a restart too
    TakePictureGeometry(session);
    EXPECT_EQ(session.presentation.teletext_layout, teletext);
    PaintWindow(session);
    const HostRect after = HostWindowRect(HostWindow::kMain);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
  }
  EXPECT_EQ(WindowScaleShown(session), 1);
}

// The mark follows the window: a size is marked only while the client is
// that size; a window resized by hand is at none, and choosing the size it
// had applies it again.
TEST_F(PresentationTest, TheSizesMarkFollowsTheWindow) {
  HandleMenuCommand(session, kCmdSize2);
  int w = 0, h = 0;
  ClientSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1152);
  EXPECT_TRUE(HostMenuCheck(kCmdSize2));
  EXPECT_FALSE(HostMenuCheck(kCmdSize1));
  HostSetClientSize(HostWindow::kMain, 700, 600);  // the user resized it
  PaintWindow(session);
  RefreshMenus(session);
  EXPECT_EQ(WindowScaleShown(session), 0);
  for (int id : {kCmdSize1, kCmdSize2, kCmdSize3}) EXPECT_FALSE(HostMenuCheck(id)) << id;
  HandleMenuCommand(session, kCmdSize2);
  ClientSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1152);
  EXPECT_TRUE(HostMenuCheck(kCmdSize2));
  // Resized by hand to a size's exact size: that size is marked.
  HostSetClientSize(HostWindow::kMain, 1920, 1728);
  PaintWindow(session);
  RefreshMenus(session);
  EXPECT_TRUE(HostMenuCheck(kCmdSize3));
  EXPECT_FALSE(HostMenuCheck(kCmdSize2));
  for (int id : {kCmdSize1, kCmdSize2, kCmdSize3}) EXPECT_TRUE(MenuItemIsRadio(id));
}

// Hide Vertical Overscan: a window at a size keeps that size of the new
// area (so it stays marked); a window resized by hand keeps its own size.
// The size items name the new sizes.
TEST_F(PresentationTest, HideOverscanKeepsAMarkedWindowAtItsSize) {
  HandleMenuCommand(session, kCmdSize2);
  HandleMenuCommand(session, kCmdHideOverscan);
  int w = 0, h = 0;
  ClientSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
  EXPECT_TRUE(HostMenuCheck(kCmdSize2));
  EXPECT_EQ(HeadlessMenuText(kCmdSize2), "2\u00D7 (1280 \u00D7 1024)");
  EXPECT_EQ(HeadlessMenuText(kCmdSize1), "1\u00D7 (640 \u00D7 512)");
  HostSetClientSize(HostWindow::kMain, 700, 600);
  PaintWindow(session);
  HandleMenuCommand(session, kCmdHideOverscan);
  ClientSize(&w, &h);
  EXPECT_EQ(w, 700);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(HeadlessMenuText(kCmdSize1), "1\u00D7 (640 \u00D7 576)");
}

TEST_F(PresentationTest, FullScreenGreysTheSizeItems) {
  LayOutWindow(session);
  const HostRect before = HostWindowRect(HostWindow::kMain);
  session.current_window = HostWindow::kFullScreen;
  PaintWindow(session);
  RefreshMenus(session);
  EXPECT_FALSE(HostMenuItemEnabled(kCmdSize1));
  EXPECT_FALSE(HostMenuItemEnabled(kCmdSize3));
  EXPECT_EQ(WindowScaleShown(session), 0);
  HandleMenuCommand(session, kCmdSize2);  // as an accelerator would: nothing moves
  const HostRect after = HostWindowRect(HostWindow::kMain);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(after.right, before.right);
  session.current_window = HostWindow::kMain;
  PaintWindow(session);
  RefreshMenus(session);
  EXPECT_TRUE(HostMenuItemEnabled(kCmdSize1));
}

TEST_F(PresentationTest, MinimisedWindowIsLeftAlone) {
  HostShowWindow(HostWindow::kMain, false);
  const HostRect before = HostWindowRect(HostWindow::kMain);
  session.settings.window_scale = 3;
  LayOutWindow(session);
  EXPECT_EQ(HostWindowRect(HostWindow::kMain).bottom, before.bottom);
}

TEST_F(PresentationTest, PaintWindowPresentsTheClientPicture) {
  UsualGraphics();
  LayOutWindow(session);
  ASSERT_TRUE(session.presentation.geometry_dirty);
  PaintWindow(session);
  EXPECT_FALSE(session.presentation.geometry_dirty);
  const HeadlessPicture& last_picture = HeadlessWindowPicture(HostWindow::kMain);
  ASSERT_EQ(last_picture.width, 640);
  ASSERT_EQ(last_picture.height, 576);
  ClientPicture expected;
  PaintFrame(session, 640, 576, &expected);
  EXPECT_EQ(last_picture.pixels, expected.pixels);
  // A client size of the host's choosing: stretched with the aspect kept.
  headless_options.client_width = 1920;
  headless_options.client_height = 1080;
  PaintWindow(session);
  HeadlessWindowPicture(HostWindow::kMain);
  ASSERT_EQ(last_picture.width, 1920);
  ASSERT_EQ(last_picture.height, 1080);
  EXPECT_EQ(last_picture.pixels[540 * 1920 + 359], kBackground);
  EXPECT_EQ(last_picture.pixels[540 * 1920 + 360], Rgb(Source(48 + 540 * 576 / 1080, 0)));
}

TEST_F(PresentationTest, DisplayMenuCommands) {
  struct Case {
    int id;
    int scale;
    bool hide, aspect;
    int rate;
    bool dirty;
  };
  const Case cases[] = {
      {kCmdSize3, 3, false, true, 50, true}, {kCmdSize1, 1, false, true, 50, true},
      {kCmdSize2, 2, false, true, 50, true}, {137, 2, true, true, 50, true},
      {137, 2, false, true, 50, true},       {135, 2, false, false, 50, true},
      {135, 2, false, true, 50, true},       {125, 2, false, true, 25, false},
      {126, 2, false, true, 50, false},
  };
  for (const Case& c : cases) {
    session.presentation.geometry_dirty = false;
    HandleMenuCommand(session, c.id);
    EXPECT_EQ(session.settings.window_scale, c.scale) << c.id;
    EXPECT_EQ(session.settings.hide_overscan, c.hide) << c.id;
    EXPECT_EQ(session.settings.maintain_aspect, c.aspect) << c.id;
    EXPECT_EQ(FrameRate(session), c.rate) << c.id;
    EXPECT_EQ(session.presentation.geometry_dirty, c.dirty) << c.id;
  }
  EXPECT_TRUE(MenuItemIsRadio(125));
  EXPECT_TRUE(MenuItemIsRadio(126));
  EXPECT_FALSE(MenuItemIsRadio(137));
}

}  // namespace
