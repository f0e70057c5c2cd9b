// End to end, in process: the monitor's work at vertical sync. In MODE 2 it
// changes the flashing colours every 25 fields, at the sync, so the flash
// select bit is the same on every line of every picture (changed on its 100 Hz
// timer it fell in the middle of one, and the picture tore).
#include <gtest/gtest.h>

#include "core/machine.h"
#include "e2e_machine.h"

namespace {

class MonitorFrames : public e2e::MonitorMachine {};

TEST_F(MonitorFrames, FlashingColoursChangeAtVerticalSync) {
  Type("MODE 2\n");
  ASSERT_TRUE(RunFrames(20));
  int pictures = 0, torn = 0, changes = 0, last = -1;
  int line = m.crtc.line_in_frame;
  while (pictures < 200) {  // four seconds
    ASSERT_TRUE(StepSession(session));
    const int now = m.crtc.line_in_frame;
    // The picture's 256 lines have just been scanned: each line's control.
    if (line < 256 && now >= 256) {
      ++pictures;
      const int first = m.video_ula.control_by_line[0] & 1;
      for (int l = 1; l < 256; ++l) {
        if ((m.video_ula.control_by_line[l] & 1) != first) {
          ++torn;
          break;
        }
      }
      if (last >= 0 && first != last) ++changes;
      last = first;
    }
    line = now;
  }
  EXPECT_EQ(torn, 0) << "pictures with the flash changed part-way down";
  // Half a second each way: eight changes in four seconds.
  EXPECT_GE(changes, 7);
  EXPECT_LE(changes, 9);
}

}  // namespace
