// The headless host: clock, message queue, windows, menus, boxes.
#include <gtest/gtest.h>

#include "machine_folder.h"
#include "session/commands.h"
#include "video/renderer.h"

namespace {

// Calls the host functions directly, with no session or machine built: a test changes host state
// through one call and reads it back through another. That state is global, kept in
// headless_options and behind ResetHeadlessHost, so SetUp restores the options and then resets the
// host before each test. Expected values such as a clock at 0 or a single recorded box depend on
// that fresh start. Within a test the steps build on one another, so their order matters.
class HeadlessHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_options = HeadlessOptions{};
    ResetHeadlessHost();  // the main window current
  }
};

TEST_F(HeadlessHostTest, TheVirtualClockMovesOnlyWhenSleeping) {
  EXPECT_EQ(HostNowMs(), 0u);
  EXPECT_EQ(HostNowMs(), 0u);
  HostSleepMs(7);
  EXPECT_EQ(HostNowMs(), 7u);
  // The sleeps add up, 7 + 500 = 507, with no real time mixed in.
  HostSleepMs(500);
  EXPECT_EQ(HostNowMs(), 507u);
}

TEST_F(HeadlessHostTest, EventsComeInOrderThenPaintThenQuit) {
  HostEvent m;
  EXPECT_FALSE(HostPeekEvent(&m));
  HostEvent size;
  size.type = HostEventType::kSize;
  HeadlessPostEvent(size);
  HostInvalidateWindow(HostWindow::kMain);
  HostWaitEvent(&m, false);
  EXPECT_EQ(m.type, HostEventType::kSize);
  HostWaitEvent(&m, false);
  EXPECT_EQ(m.type, HostEventType::kPaint);
  // With the queue empty and no paint owed, a wait could never end, so it must report a quit
  // instead of blocking.
  HostWaitEvent(&m, false);
  EXPECT_EQ(m.type, HostEventType::kQuit) << "nothing can come any more";
  HostPostQuit(3);
  // Posted after the quit and still queued behind it. The second peek below takes it out.
  HeadlessPostEvent(size);
  ASSERT_TRUE(HostPeekEvent(&m));
  EXPECT_EQ(m.type, HostEventType::kQuit) << "a posted quit comes first";
  EXPECT_EQ(m.command, 3);
  // An invalidated window that is not current owes no paint.
  ASSERT_TRUE(HostPeekEvent(&m));
  // The queue has just been drained, so a false peek here can only mean that this window owes no
  // paint.
  HostInvalidateWindow(HostWindow::kFullScreen);
  EXPECT_FALSE(HostPeekEvent(&m));
}

TEST_F(HeadlessHostTest, WindowFramesGiveTheClientSize) {
  int w = 0, h = 0;
  HostClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 512 - 43) << "caption and menu bar";
  // A client size set: the window grows by its frame, caption and menu bar
  // and stays where it was.
  HostSetClientSize(HostWindow::kMain, 1280, 1152);
  HostClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1152);
  // The rectangle gives outer edges: 20 + 1286 puts the right one at 1306 and 20 + 1195 the bottom
  // one at 1215.
  const HostRect r = HostWindowRect(HostWindow::kMain);
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 1280 + 6);
  EXPECT_EQ(r.bottom - r.top, 1152 + 43);
  HostClientSize(HostWindow::kFullScreen, &w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  // The menu takes 20 rows from the client area, 1080 - 20 = 1060.
  HostAttachMenu(HostWindow::kFullScreen, true);
  HostClientSize(HostWindow::kFullScreen, &w, &h);
  EXPECT_EQ(h, 1060);
  // A client size in the options overrides the window's own: the main window was set to 1280 x
  // 1152 above, yet reports 800 x 600.
  headless_options.client_width = 800;
  headless_options.client_height = 600;
  HostClientSize(HostWindow::kMain, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

TEST_F(HeadlessHostTest, MenusKeepChecksEnabledStateAndTitles) {
  EXPECT_FALSE(HostMenuCheck(161));
  HostSetMenuCheck(161, true);
  EXPECT_TRUE(HostMenuCheck(161));
  EXPECT_TRUE(HostMenuItemEnabled(133));
  HostEnableMenuItem(133, false);
  EXPECT_FALSE(HostMenuItemEnabled(133));
  EXPECT_EQ(HostMenuTitle(2), "Sound");
  EXPECT_EQ(HostMenuTitle(3), "Tape [oo]");
  HostSetMenuTitle(4, "Drive: 0 [Elite]");
  EXPECT_EQ(HostMenuTitle(4), "Drive: 0 [Elite]");
  // Menus are addressed by position and a removal closes the gap, so removing 7 twice brings first
  // "Trace" and then "Help" to 7 and leaves 8 empty.
  HostRemoveMenu(7);
  EXPECT_EQ(HostMenuTitle(7), "Trace");
  HostRemoveMenu(7);
  EXPECT_EQ(HostMenuTitle(7), "Help");
  // Positions outside the menu bar are ignored when removing or setting a title, and read back as
  // an empty title.
  HostRemoveMenu(40);
  HostRemoveMenu(-1);
  HostSetMenuTitle(12, "x");
  EXPECT_EQ(HostMenuTitle(8), "");
  EXPECT_EQ(HostMenuTitle(-3), "");
}

TEST_F(HeadlessHostTest, BoxesArePrintedOnOneLineAndRecorded) {
  testing::internal::CaptureStderr();
  // The printed line has a space for each carriage return, hence two between the words, while the
  // recorded text keeps the returns. With no answer in the options, the default passed in comes
  // back.
  HostAnswer a = HostMessageBox("Cap", "one\r\rtwo", HostIcon::kQuestion, HostButtons::kYesNo,
                                HostAnswer::kYes, false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Cap: one  two\n");
  EXPECT_EQ(a, HostAnswer::kYes);
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].text, "one\r\rtwo");
  // The scripted answer replaces the default kYes for the question below, but leaves the OK box
  // alone.
  headless_options.answer = "no";
  testing::internal::CaptureStderr();
  EXPECT_EQ(HostMessageBox("C", "t", HostIcon::kWarning, HostButtons::kOk, HostAnswer::kOk, false),
            HostAnswer::kOk)
      << "an OK box is not a question";
  EXPECT_EQ(HostMessageBox("C", "t", HostIcon::kQuestion, HostButtons::kYesNoCancel,
                           HostAnswer::kYes, false),
            HostAnswer::kNo);
  testing::internal::GetCapturedStderr();
}

// A paint keeps the display rows it reads: drawing after it does not change
// the picture, and a later smaller paint leaves the earlier one's pixels around it.
TEST_F(HeadlessHostTest, PaintedFramesAreKeptAsTheyWerePainted) {
  std::vector<uint8_t> plane(4 * kFrameWidth, 1);  // red
  HostFramePaint full;
  full.client_width = kFrameWidth;
  full.client_height = 4;
  full.clear = true;
  full.first_row = 0;
  full.rows = 4;
  full.width = kFrameWidth;
  full.height = 4;
  HostPaintFrame(HostWindow::kMain, full, plane.data(), 4);
  // Had the host kept only a pointer to the plane, this fill would turn the picture green before
  // it is checked.
  std::fill(plane.begin(), plane.end(), 2);  // green, drawn after the paint
  const HeadlessPicture& first = HeadlessWindowPicture(HostWindow::kMain);
  ASSERT_EQ(first.width, kFrameWidth);
  ASSERT_EQ(first.height, 4);
  EXPECT_EQ(first.pixels[0], 0xFF0000u);
  EXPECT_EQ(first.pixels[4 * kFrameWidth - 1], 0xFF0000u);

  // A stretched paint into the left half only: the right half stays red.
  HostFramePaint half = full;
  // Without the clear, what lies outside the painted rectangle has to survive from the first
  // paint.
  half.clear = false;
  half.width = kFrameWidth / 2;
  HostPaintFrame(HostWindow::kMain, half, plane.data(), 4);
  const HeadlessPicture& second = HeadlessWindowPicture(HostWindow::kMain);
  EXPECT_EQ(second.pixels[0], 0x00FF00u);
  EXPECT_EQ(second.pixels[kFrameWidth - 1], 0xFF0000u);
  EXPECT_EQ(HeadlessWindowPicture(HostWindow::kFullScreen).width, 0) << "never painted";
}

}  // namespace
