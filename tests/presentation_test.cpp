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

constexpr uint32_t kBackground = 0x141414;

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
  // A graphics picture with the usual settings: the visible area, h = 288,
  // rows 48-623.
  void UsualGraphics() {
    session.presentation.picture_height = 288;
    session.presentation.teletext_layout = false;
    m.renderer.first_display_row = 38;
    m.renderer.display_height_lines = 256;
  }
  static uint32_t At(const ClientPicture& p, int x, int y) { return p.pixels[y * p.width + x]; }
};

TEST_F(PresentationTest, HostColours) {
  // Pure primaries and secondaries, as the BBC's RGB output gives them.
  const uint32_t expected[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Rgb(i), expected[i]) << i;
}

// The graphics picture is the frame's visible area, whatever the picture's
// own height and place.
TEST_F(PresentationTest, GraphicsPictureIsTheVisibleArea) {
  for (int height : {256, 200, 288, 312}) {
    m.renderer.display_height_lines = height;
    UpdateGraphicsGeometry(session);
    EXPECT_EQ(session.presentation.picture_height, kVisibleLines) << height;
    EXPECT_EQ(session.presentation.last_picture_height, kVisibleLines) << height;
    EXPECT_FALSE(session.presentation.teletext_layout);
    EXPECT_EQ(session.presentation.last_display_size, session.settings.display_size);
  }
  UpdateTeletextGeometry(session);
  EXPECT_TRUE(session.presentation.teletext_layout);
  EXPECT_EQ(session.presentation.last_picture_height, 250);
}

TEST_F(PresentationTest, UnscaledCopyAtWidth640) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 640, 600, &p);
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 600);
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 640; ++x) ASSERT_EQ(At(p, x, y), Rgb(Source(48 + y, x))) << x << "," << y;
  }
  for (int y = 576; y < 600; ++y) EXPECT_EQ(At(p, 17, y), kBackground);
  // Hide Vertical Overscan has no effect on the unscaled copy.
  session.settings.hide_overscan = true;
  ClientPicture q;
  PaintFrame(session, 640, 576, &q);
  EXPECT_EQ(At(q, 3, 0), Rgb(Source(48, 3)));
}

TEST_F(PresentationTest, TeletextRowsFromTheTop) {
  session.presentation.picture_height = 250;
  session.presentation.teletext_layout = true;
  session.settings.hide_overscan = true;
  ClientPicture p;
  PaintFrame(session, 640, 500, &p);
  for (int y = 0; y < 500; y += 3) {
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(At(p, x, y), Rgb(Source(y, x)));
  }
  // Stretched into a full-screen client, overscan hiding does not apply.
  PaintFrame(session, 1000, 500, &p);
  EXPECT_EQ(At(p, 180, 0), Rgb(Source(0, 0)));
}

TEST_F(PresentationTest, StretchedOneAndAHalfTimesAtSize3) {
  UsualGraphics();
  session.settings.hide_overscan = true;  // no effect at width 960
  ClientPicture p;
  PaintFrame(session, 960, 864, &p);
  for (int y = 0; y < 864; y += 5) {
    for (int x = 0; x < 960; x += 3) {
      ASSERT_EQ(At(p, x, y), Rgb(Source(48 + y * 576 / 864, x * 640 / 960))) << x << "," << y;
    }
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

TEST_F(PresentationTest, HideOverscanShowsOnlyTheCharacterRowsInFullScreen) {
  UsualGraphics();
  session.settings.hide_overscan = true;
  session.settings.maintain_aspect = false;
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  // Rows 2 x 38 .. 2 x (38 + 256) - 1 fill the client.
  EXPECT_EQ(At(p, 0, 0), Rgb(Source(76, 0)));
  EXPECT_EQ(At(p, 5, 1079), Rgb(Source(76 + 1079 * 512 / 1080, 5 * 640 / 1920)));
}

TEST_F(PresentationTest, AspectChangeClearsTheBackground) {
  UsualGraphics();
  ClientPicture p;
  PaintFrame(session, 1920, 1080, &p);
  std::fill(p.pixels.begin(), p.pixels.end(), 0x123456);
  PaintFrame(session, 1920, 1080, &p);  // same ratio: the sides keep what they had
  EXPECT_EQ(At(p, 0, 0), 0x123456u);
  session.presentation.picture_height = 300;
  PaintFrame(session, 1920, 1080, &p);
  EXPECT_EQ(At(p, 0, 0), kBackground);
}

TEST_F(PresentationTest, NoPictureBeforeTheFirstFrame) {
  ClientPicture p;
  PaintFrame(session, 640, 512, &p);
  for (uint32_t pixel : p.pixels) ASSERT_EQ(pixel, kBackground);
  PaintFrame(session, 1920, 1080, &p);
  for (uint32_t pixel : p.pixels) ASSERT_EQ(pixel, kBackground);
  PaintFrame(session, 0, 0, &p);
  EXPECT_TRUE(p.pixels.empty());
}

TEST_F(PresentationTest, RowsBelowThePlaneAreBlack) {
  session.presentation.picture_height = 312;  // rows 48-671 of a 626-row plane
  ClientPicture p;
  PaintFrame(session, 640, 624, &p);
  EXPECT_EQ(At(p, 0, 625 - 48), Rgb(Source(625, 0)));
  for (int y = 626 - 48; y < 624; ++y) EXPECT_EQ(At(p, 100, y), Rgb(0));
  session.settings.hide_overscan = true;
  m.renderer.first_display_row = 312;
  m.renderer.display_height_lines = 127 * 32;
  PaintFrame(session, 1920, 1080, &p);  // far outside the plane: black, no overrun
  EXPECT_EQ(At(p, 960, 540), Rgb(0));
}

TEST_F(PresentationTest, ClearBackground) {
  ClientPicture p;
  p.width = 3;
  p.height = 2;
  p.pixels.assign(6, 0xFFFFFF);
  ClearBackground(&p);
  for (uint32_t pixel : p.pixels) EXPECT_EQ(pixel, 0x141414u);
}

// ---- Window layout through the host ----

void ClientSize(HostWindow window, int* w, int* h) {
  HostClientSize(window, w, h);
}

TEST_F(PresentationTest, LayoutSizesTheClientArea) {
  struct Case {
    bool teletext;
    uint8_t size;
    int row;
    int width, height;
  };
  const Case cases[] = {
      {false, 2, 294, 640, 576}, {false, 3, 294, 960, 864}, {true, 2, 0, 640, 500},
      {true, 3, 0, 960, 750},    {false, 2, 341, 640, 576}, {false, 2, 100, 640, 576},
  };
  for (const Case& c : cases) {
    session.settings.display_size = c.size;
    session.presentation.geometry_dirty = false;
    if (c.teletext) {
      UpdateTeletextGeometry(session);
    } else {
      m.renderer.display_height_lines = c.row - 38;  // the picture's own height changes nothing
      session.presentation.last_picture_height = 0;  // as after a restart: laid out afresh
      UpdateGraphicsGeometry(session);
    }
    int w = 0, h = 0;
    ClientSize(HostWindow::kMain, &w, &h);
    EXPECT_EQ(w, c.width) << c.teletext << " size " << int{c.size};
    EXPECT_EQ(h, c.height) << c.teletext << " size " << int{c.size};
    const HostRect r = HostWindowRect(HostWindow::kMain);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, c.width + 6);
    EXPECT_TRUE(session.presentation.geometry_dirty);
    RefreshMenus(session);
    EXPECT_TRUE(HostMenuItemEnabled(133));
    EXPECT_TRUE(HostMenuItemEnabled(134));
  }
}

TEST_F(PresentationTest, NewLayoutOnlyWhenSomethingChanged) {
  UpdateGraphicsGeometry(session);
  HostMoveWindow(HostWindow::kMain, 50, 60, 300, 200);  // the user resized it
  session.presentation.geometry_dirty = false;
  UpdateGraphicsGeometry(session);
  int w = 0, h = 0;
  ClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(w, 300 - 6);
  EXPECT_FALSE(session.presentation.geometry_dirty);
  session.presentation.last_display_size = 0xFF;  // as a size event does
  UpdateGraphicsGeometry(session);
  ClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 576);
  EXPECT_EQ(HostWindowRect(HostWindow::kMain).left, 50);
  // Teletext and back: a new layout each time the kind changes.
  UpdateTeletextGeometry(session);
  ClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(h, 500);
  UpdateTeletextGeometry(session);
  EXPECT_EQ(session.presentation.last_picture_height, 250);
  UpdateGraphicsGeometry(session);
  ClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(h, 576);
  // Power-up and Break forget the height.
  HostMoveWindow(HostWindow::kMain, 50, 60, 300, 200);
  session.presentation.last_picture_height = 0;
  UpdateGraphicsGeometry(session);
  ClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(h, 576);
}

TEST_F(PresentationTest, FullScreenGreysTheSizeItems) {
  const HostRect before = HostWindowRect(HostWindow::kMain);
  session.current_window = HostWindow::kFullScreen;
  session.presentation.geometry_dirty = false;
  UpdateGraphicsGeometry(session);
  EXPECT_TRUE(session.presentation.geometry_dirty);
  RefreshMenus(session);
  EXPECT_FALSE(HostMenuItemEnabled(133));
  EXPECT_FALSE(HostMenuItemEnabled(134));
  const HostRect after = HostWindowRect(HostWindow::kMain);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(session.presentation.picture_height, 288);
  session.current_window = HostWindow::kMain;
  session.presentation.last_picture_height = 0;  // a restart: laid out afresh
  UpdateGraphicsGeometry(session);
  RefreshMenus(session);
  EXPECT_TRUE(HostMenuItemEnabled(133));
}

TEST_F(PresentationTest, MinimisedWindowIsLeftAlone) {
  HostShowWindow(HostWindow::kMain, false);
  const HostRect before = HostWindowRect(HostWindow::kMain);
  session.presentation.geometry_dirty = false;
  UpdateGraphicsGeometry(session);
  EXPECT_FALSE(session.presentation.geometry_dirty);
  EXPECT_EQ(HostWindowRect(HostWindow::kMain).bottom, before.bottom);
  EXPECT_EQ(session.presentation.picture_height, 288);
}

TEST_F(PresentationTest, PaintWindowPresentsTheClientPicture) {
  UsualGraphics();
  UpdateGraphicsGeometry(session);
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
    uint8_t size;
    bool hide, aspect;
    int rate;
    bool dirty;
  };
  const Case cases[] = {
      {134, 3, false, true, 50, true},  {133, 2, false, true, 50, true},
      {137, 2, true, true, 50, true},   {137, 2, false, true, 50, true},
      {135, 2, false, false, 50, true}, {135, 2, false, true, 50, true},
      {125, 2, false, true, 25, false}, {126, 2, false, true, 50, false},
  };
  for (const Case& c : cases) {
    session.presentation.geometry_dirty = false;
    HandleMenuCommand(session, c.id);
    EXPECT_EQ(session.settings.display_size, c.size) << c.id;
    EXPECT_EQ(session.settings.hide_overscan, c.hide) << c.id;
    EXPECT_EQ(session.settings.maintain_aspect, c.aspect) << c.id;
    EXPECT_EQ(FrameRate(session), c.rate) << c.id;
    EXPECT_EQ(session.presentation.geometry_dirty, c.dirty) << c.id;
  }
}

}  // namespace
