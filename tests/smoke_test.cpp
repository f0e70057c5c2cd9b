/*
 * Checks the headless host's command line parsing: an unknown option is refused with an error
 * text, and scheduled items are split into their fields.
 */
#include <gtest/gtest.h>

#include "hosts/headless/headless.h"

TEST(HeadlessOptions, RejectsUnknownOption) {
  HeadlessOptions o;
  std::string error;
  bool help = false;
  EXPECT_FALSE(ParseHeadlessOptions({"--bogus"}, &o, &error, &help));
  EXPECT_FALSE(error.empty());
}

TEST(HeadlessOptions, ParsesScheduledItems) {
  HeadlessOptions o;
  std::string error;
  bool help = false;
  ASSERT_TRUE(ParseHeadlessOptions({"--type", "a@b@12", "--command", "171@5", "--dump-memory",
                                    "1900:100:out.bin", "--joystick", "1:100,200,3@7"},
                                   &o, &error, &help))
      << error;
  // The last @ separates the frame, so "a@b@12" types "a@b" at frame 12.
  ASSERT_EQ(o.typed.size(), 1u);
  EXPECT_EQ(o.typed[0].text, "a@b");
  EXPECT_EQ(o.typed[0].frame, 12u);
  EXPECT_EQ(o.commands[0].id, 171);
  // Dump start and length are read as hexadecimal without a prefix, while frames and joystick
  // positions are decimal.
  EXPECT_EQ(o.dumps[0].start, 0x1900u);
  EXPECT_EQ(o.dumps[0].length, 0x100u);
  EXPECT_EQ(o.joysticks[0].y, 200u);
}
