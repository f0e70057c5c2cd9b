// Messages: the text, caption and icon of every error code, and the cursor rule.
#include "session/messages.h"

#include <gtest/gtest.h>

#include "machine_folder.h"

namespace {

// Checks the message boxes a session raises for error codes and for free text, and when a hidden
// cursor comes back. Each test calls Start first, because it replaces headless_options and empties
// shown_boxes, so an answer set earlier would be lost. ReportError and ShowMessage then leave
// their boxes in shown_boxes, where the tests read them back.
class MessagesTest : public MachineFixture {};

TEST_F(MessagesTest, EveryCodeHasItsTextAndStyle) {
  struct Case {
    int code;
    const char* argument;
    const char* text;
    bool abort;
  };
  const Case cases[] = {
      {129, "", "Sound initialization failed.\r\rSound will be disabled.", false},
      {132, "", "Corvale could not initialize properly.", true},
      {133, "", "Corvale needs more RAM.", true},
      {136, "", "Disk images cannot be larger than 204800 bytes.", false},
      {138, "", "DFS attempted to read/write beyond disk image data.", false},
      {139, "", "Number of bytes to save is too large.", false},
      {141, "", "Tape buffer limits violated.", false},
      {142, "", "Tape data CRC error on save.", false},
      {143, "BASIC2", "ROM file: BASIC2 is larger than 0x4000 bytes.", false},
      {144, "OS12", "File: OS12 cannot be opened. File may be in use or read only.", false},
      {144, "", "File:  cannot be opened. File may be in use or read only.", false},
      {144, "100%s %d", "File: 100%s %d cannot be opened. File may be in use or read only.", false},
      {145, "", "Problems found with corvale.config file.", true},
      {146, "", "MOS ROM was not loaded.", true},
      {147, "0x 2  __HALT", "Illegal opcode executed: 0x 2  __HALT", false},
      {137, "", "Unknown error!", true},
      {140, "x", "Unknown error!", true},
      {134, "", "Unknown error!", true},  // the sound data file is no longer needed
      {200, "", "Unknown error!", true},
      {0, "", "Unknown error!", true},
  };
  ASSERT_TRUE(Start());
  for (const Case& c : cases) {
    shown_boxes.clear();
    ReportError(session, c.code, c.argument);
    ASSERT_EQ(shown_boxes.size(), 1u) << c.code;
    const ShownBox& box = shown_boxes[0];
    EXPECT_EQ(box.text, c.text) << c.code;
    EXPECT_EQ(box.caption, c.abort ? "Corvale: Abort Message" : "Corvale: Warning Message")
        << c.code;
    EXPECT_EQ(box.icon, c.abort ? HostIcon::kError : HostIcon::kWarning) << c.code;
    EXPECT_EQ(box.buttons, HostButtons::kOk) << c.code;
    EXPECT_EQ(ErrorText(c.code, c.argument), c.text) << c.code;
  }
}

TEST_F(MessagesTest, RestoreCursorShowsAHiddenCursorOnce) {
  ASSERT_TRUE(Start());
  session.cursor_hidden = true;
  headless_host.cursor_shown = false;
  RestoreCursor(session);
  EXPECT_FALSE(session.cursor_hidden);
  EXPECT_TRUE(headless_host.cursor_shown);
  // A visible cursor is left alone.
  headless_host.cursor_shown = false;
  // The session flag is already false here, so the host flag stays false only if the call leaves
  // the host alone.
  RestoreCursor(session);
  EXPECT_FALSE(headless_host.cursor_shown);
}

TEST_F(MessagesTest, ShowMessagePassesItsOwnTextCaptionAndButtons) {
  ASSERT_TRUE(Start());
  // Set so that the check after the box proves ShowMessage brings the cursor back.
  session.cursor_hidden = true;
  shown_boxes.clear();
  HostAnswer answer = ShowMessage(session, "Save?", "Corvale: Question", HostIcon::kQuestion,
                                  HostButtons::kYesNoCancel, HostAnswer::kCancel);
  EXPECT_EQ(answer, HostAnswer::kCancel) << "the default button without --answer";
  ASSERT_EQ(shown_boxes.size(), 1u);
  EXPECT_EQ(shown_boxes[0].caption, "Corvale: Question");
  EXPECT_EQ(shown_boxes[0].text, "Save?");
  EXPECT_FALSE(session.cursor_hidden);
  headless_options.answer = "yes";
  EXPECT_EQ(
      ShowMessage(session, "Save?", "Q", HostIcon::kQuestion, HostButtons::kYesNo, HostAnswer::kNo),
      HostAnswer::kYes);
  headless_options.answer = "cancel";
  EXPECT_EQ(
      ShowMessage(session, "Save?", "Q", HostIcon::kQuestion, HostButtons::kYesNo, HostAnswer::kNo),
      HostAnswer::kNo)
      << "no Cancel button: the default";
  // The cancel answer is still set, yet a call that leaves out buttons and default gives kOk.
  EXPECT_EQ(ShowMessage(session, "Note", "Q", HostIcon::kInformation), HostAnswer::kOk);
}

// A message naming files names the first twenty and says how many more,
// in a line or one a line.
TEST(Messages, ManyNamesAreCutAtTwenty) {
  const auto names = [](int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back("F" + std::to_string(i));
    return v;
  };
  EXPECT_EQ(ListNames({}), "");
  EXPECT_EQ(ListNames(names(2)), "F0, F1");
  EXPECT_EQ(ListNames(names(20)).find("more"), std::string::npos);
  EXPECT_EQ(ListNames(names(21)), ListNames(names(20)) + " and 1 more");
  EXPECT_EQ(ListLines(names(2)), "F0\rF1");
  EXPECT_EQ(ListLines(names(25)), ListLines(names(20)) + "\rand 5 more");
}

// What the answers of a save that cannot go to its file are, headless: Save
// As while a dialog answer is left (with save-as), No with no, else Cancel
// where the question has one, else No.
TEST_F(MessagesTest, SaveQuestionsAreAnsweredWithoutLosingAnything) {
  struct Case {
    const char* answer;
    bool dialog_left;
    HostButtons buttons;
    HostAnswer expected;
  } cases[] = {
      {"", false, HostButtons::kRetrySaveAsNoCancel, HostAnswer::kCancel},
      {"", false, HostButtons::kRetrySaveAsNo, HostAnswer::kNo},
      {"yes", false, HostButtons::kSaveAsNoCancel, HostAnswer::kCancel},
      {"no", false, HostButtons::kRetrySaveAsNoCancel, HostAnswer::kNo},
      {"save-as", true, HostButtons::kSaveAsNo, HostAnswer::kSaveAs},
      {"save-as", false, HostButtons::kSaveAsNo, HostAnswer::kNo},
      {"save-as", false, HostButtons::kYesNo, HostAnswer::kYes},  // a plain question: its default
  };
  for (const Case& c : cases) {
    headless_options.answer = c.answer;
    headless_options.dialog_answers.clear();
    if (c.dialog_left) headless_options.dialog_answers.push_back("/tmp/x.ssd");
    EXPECT_EQ(ShowMessage(session, "Save?", "Q", HostIcon::kQuestion, c.buttons, HostAnswer::kYes),
              c.expected)
        << c.answer << " " << static_cast<int>(c.buttons);
  }
  headless_options = HeadlessOptions{};
}

}  // namespace
