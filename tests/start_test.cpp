// The first start as a user has it: the user's program folder made from the
// built-in default folder, the settings kept between starts, the start's
// notices (no box holds the start up), and a file named on the command line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/program_folders.h"
#include "machine_folder.h"
#include "media/disks.h"
#include "media/open_file.h"
#include "media/save_state.h"
#include "output/mixer.h"
#include "session/commands.h"
#include "session/indicators.h"
#include "session/notices.h"
#include "session/settings_file.h"

namespace {

namespace fs = std::filesystem;

// An environment variable set for one test and put back after it.
class ScopedEnv {
 public:
  // The name is kept as a bare pointer, so it must outlive the object; the callers pass string
  // literals. The value is needed only during the constructor, as setenv copies it, so the c_str()
  // of a temporary will do. A null value removes the variable for the test.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer getenv returns may not
    // survive a later setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Objects for the same variable may be nested: they end in reverse order, and each puts back
  // what it found, down to the real environment.
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  // Tells a variable that was set but empty, which must come back empty, from one that was not set
  // at all, which must be removed again.
  bool had_ = false;
};

TEST(UserFolder, TheFirstStartMakesItFromTheDefaultFolderAndNeverOverwrites) {
  ScratchFolder home("corvale_home_", "first_start");
  ScopedEnv h("HOME", home.path().c_str());
  {
    // The block ends this setting before the next one is made, so the two cases do not mix. HOME
    // stays on the scratch folder throughout, which keeps the user's real folder out of the test.
    ScopedEnv x("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(UserProgramFolder(), home.Sub(".local/share/corvale"));
  }
  {
    ScopedEnv x("XDG_DATA_HOME", "relative/data");  // not absolute: ignored, as XDG says
    EXPECT_EQ(UserProgramFolder(), home.Sub(".local/share/corvale"));
  }
  ScopedEnv x("XDG_DATA_HOME", home.Sub("data").c_str());
  const std::string folder = UserProgramFolder();
  ASSERT_EQ(folder, home.Sub("data/corvale"));

  // The default folder is found beside a build's program and below an installed one's.
  const std::string defaults = DefaultProgramFolder(CORVALE_HEADLESS_EXE);
  EXPECT_EQ(defaults, fs::weakly_canonical(CORVALE_PROGRAM_DIR).string());
  // Lays out an installed tree in the scratch folder. No program file is put in usr/bin: the
  // lookup gets the path it would have and must find share/corvale/default from that.
  fs::create_directories(home.Sub("usr/bin"));
  fs::create_directories(home.Sub("usr/share/corvale/default"));
  home.Write("usr/share/corvale/default/corvale.config", "");
  EXPECT_EQ(DefaultProgramFolder(home.Sub("usr/bin/corvale")),
            home.Sub("usr/share/corvale/default"));
  EXPECT_EQ(DefaultProgramFolder(home.Sub("nowhere/corvale")), "");

  // A file of the user's own is never overwritten; the rest is made.
  fs::create_directories(folder + "/Roms");
  // Written before the folder is completed, so the copy meets a file already there. Its four bytes
  // cannot be mistaken for the default ROM image.
  home.Write("data/corvale/Roms/corvale.rom", "mine");
  std::string error;
  ASSERT_TRUE(CompleteFolderFrom(defaults, folder, &error)) << error;
  for (const char* name : {"corvale.config", "Disks/demo.ssd", "Tapes/DEMO", "Tapes/DEMO.inf"})
    EXPECT_EQ(home.Read(std::string("data/corvale/") + name),
              ScratchFolder::ReadPath(defaults + "/" + name))
        << name;
  for (const char* sub : {"Roms", "Disks", "Tapes", "States", "Trace"})
    EXPECT_TRUE(fs::is_directory(folder + "/" + sub)) << sub;
  EXPECT_EQ(home.Read("data/corvale/Roms/corvale.rom"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  // Again, after the user changed his configuration: still his.
  home.Write("data/corvale/corvale.config", "SOCKET MOS mine\n");
  ASSERT_TRUE(CompleteFolderFrom(defaults, folder, &error)) << error;
  // The length alone identifies the user's line: 6 + 1 + 3 + 1 + 4 characters and the newline make
  // 16.
  EXPECT_EQ(home.Read("data/corvale/corvale.config").size(), 16u);
}

// A program folder with the monitor as its operating system (it shows frames).
class StartTest : public MachineFixture {
 protected:
  // The base set-up goes first because copy_file makes no directories and needs Roms to exist.
  // Without overwrite_existing it would throw if an OS file were already there.
  void SetUp() override {
    MachineFixture::SetUp();
    fs::copy_file(std::string(CORVALE_PROGRAM_DIR) + "/Roms/corvale.rom", folder_.Sub("Roms/OS"),
                  fs::copy_options::overwrite_existing);
  }
  // mixer_faults is global and outlives the test. Clearing it here, not at the end of a test body,
  // also covers a test that an ASSERT cut short; otherwise later tests would start without a sound
  // device.
  void TearDown() override {
    MachineFixture::TearDown();
    mixer_faults.fail_device = false;
  }
  // A start as the desktop program makes it: settings kept.
  bool StartKeeping() {
    // The running session is ended first, and the flag is set before Start because the kept
    // settings are read during the start. Setting it afterwards would leave the file unread.
    ShutDownSession(session);
    session.kept.enabled = true;
    return Start();
  }
  // Steps the machine until the count of displayed frames has changed n times; false means a step
  // ended the session. There is no limit on the steps, so the operating system in use must display
  // frames, or the inner loop never ends.
  bool PresentFrames(int n) {
    for (int i = 0; i < n; ++i) {
      const auto shown = m.run_loop.frames_displayed;
      while (m.run_loop.frames_displayed == shown)
        if (!StepSession(session)) return false;
    }
    return true;
  }
  std::string Text(const std::string& name) const {
    const std::vector<uint8_t> b = folder_.Read(name);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(StartTest, SettingsAreKeptBetweenStartsAndTheConfigurationIsLeftAlone) {
  const std::string config =
      "// my own comment\nSOCKET MOS OS\n/* a block\nof mine\n*/\nSYSTEM SOUND 1\n"
      "DISPLAY FRAMES 1\n";
  folder_.Write("corvale.config", config);
  fs::create_directories(folder_.Sub("Disks"));
  fs::copy_file(std::string(CORVALE_PROGRAM_DIR) + "/Disks/demo.ssd", folder_.Sub("Disks/a.ssd"));
  ASSERT_TRUE(StartKeeping());
  EXPECT_FALSE(folder_.Exists(kSettingsFileName)) << "nothing changed yet";
  // Each id is sent once, so a toggle ends up opposite to its starting value, while the size,
  // frame rate and volume ids select a value. After the restart a setting that was lost would show
  // its old value again.
  for (int id : std::initializer_list<int>{
           kCmdSpeedCap, kCmdSize3, kCmdFrames25, kCmdFastTape, kCmdInstantDisc, kCmdZxKeys,
           kCmdEmulateJoystick, kCmdShowFps, kCmdHideOverscan, kCmdRemapColonWholeKey, kCmdAutoBoot,
           kCmdFastCatalogue, kCmdShowJoystickInputs, kCmdShowStatusBar, VolumeCommand(150)})
    HandleMenuCommand(session, id);
  InsertDiskImageFromPath(session, 1, folder_.Sub("Disks/a.ssd"));
  // Put straight into the map with no dialog run, so it reaches the file only through a later
  // save, such as the one the Sound command below causes or the one at exit.
  session.kept.dialog_folders["Insert Disk Image into Drive: 0"] = folder_.Sub("Disks");
  HandleMenuCommand(session, kCmdSound);  // off
  ASSERT_TRUE(folder_.Exists(kSettingsFileName)) << "written as they change";
  // The newlines on both sides make this match a whole line, not part of a longer name or number.
  EXPECT_NE(Text(kSettingsFileName).find("\nSPEEDCAP 0\n"), std::string::npos);
  ExitSession(session);

  ASSERT_TRUE(StartKeeping());
  const Settings& t = session.settings;
  EXPECT_FALSE(t.speed_cap);
  EXPECT_EQ(t.window_scale, 3);
  EXPECT_FALSE(t.show_status_bar);
  EXPECT_EQ(t.volume, 150);
  EXPECT_EQ(t.frame_rate_code, 5) << "the menu's 25 over the configuration's unchanged 50";
  EXPECT_TRUE(t.fast_tape);
  EXPECT_TRUE(t.instant_disc);
  EXPECT_TRUE(t.show_fps);
  EXPECT_TRUE(t.hide_overscan);
  EXPECT_TRUE(t.remap_colon_whole_key);
  EXPECT_TRUE(t.drive0_autoboot);
  EXPECT_FALSE(t.sound_enabled);
  EXPECT_TRUE(session.fast_catalogue);
  EXPECT_TRUE(session.overlays.show_joystick_inputs);
  EXPECT_TRUE(m.keyboard.zx_keys);
  EXPECT_TRUE(m.keyboard.emulate_joystick);
  EXPECT_TRUE(m.options.instant_disc) << "into the machine too";
  EXPECT_EQ(session.kept.recent_disks, std::vector<std::string>{folder_.Sub("Disks/a.ssd")});
  EXPECT_EQ(session.kept.dialog_folders["Insert Disk Image into Drive: 0"], folder_.Sub("Disks"));
  EXPECT_TRUE(HostMenuCheck(kCmdSize3)) << "the window laid out at the kept size";
  EXPECT_TRUE(HostMenuCheck(VolumeCommand(150)));
  EXPECT_FALSE(HostMenuCheck(kCmdSpeedCap));
  EXPECT_EQ(Text("corvale.config"), config) << "the user's file as he wrote it";

  // A line of corvale.config changed since the save wins over the kept setting.
  ExitSession(session);
  // Against the first text, SYSTEM SOUND goes from 1 to 0 while DISPLAY FRAMES stays 1. The next
  // start must therefore take the sound from here but keep the menu's frame rate, code 5.
  folder_.Write("corvale.config", "SOCKET MOS OS\nSYSTEM SOUND 0\nDISPLAY FRAMES 1\n");
  HandleMenuCommand(session, kCmdSound);  // on again, and saved so
  // Makes sure the sound is on before the restart, so that finding it off afterwards can only come
  // from the changed line.
  ASSERT_TRUE(session.settings.sound_enabled);
  ASSERT_TRUE(StartKeeping());
  EXPECT_FALSE(session.settings.sound_enabled) << "SYSTEM SOUND changed to 0 in the file";
  EXPECT_EQ(session.settings.frame_rate_code, 5) << "an unchanged line does not win";

  // The headless program neither reads nor writes the file.
  ShutDownSession(session);
  // Start is called directly here, since StartKeeping would turn the flag on again.
  session.kept.enabled = false;
  ASSERT_TRUE(Start());
  // The file still says SPEEDCAP 0 from the first session, so a speed cap that is on shows the
  // file was not read.
  EXPECT_TRUE(session.settings.speed_cap);
  HandleMenuCommand(session, kCmdSpeedCap);
  EXPECT_NE(Text(kSettingsFileName).find("\nSPEEDCAP 0\n"), std::string::npos);
}

TEST_F(StartTest, ABadSettingsFileChangesOnlyWhatItSaysWell) {
  // Each bad line fails in its own way: a number out of range, a letter for a number, a missing
  // value, a folder with no dialog name before the bar, an unknown word, bytes that are not text.
  // SPEEDCAP 0 is good and must survive all that follows it.
  folder_.Write(kSettingsFileName,
                "SPEEDCAP 0\nWINDOWSIZE 99\nFRAMES x\nSCREEN\nRECENT\nFOLDER |x\nNOSUCH 1\n"
                "SHOWFPS 123456789\n\x01\xFF garbage\nSEEN SOUND\nVOLUME 33\n");
  ASSERT_TRUE(StartKeeping());
  EXPECT_FALSE(session.settings.speed_cap);
  EXPECT_EQ(session.settings.window_scale, 1) << "any other number is the smallest size";
  EXPECT_EQ(session.settings.volume, 100) << "a volume that is no step of the menu's";
  // FRAMES x holds no number, so the code stays at 6; a kept choice of 25 would have made it 5.
  EXPECT_EQ(session.settings.frame_rate_code, 6);
  EXPECT_FALSE(session.settings.show_fps);
  EXPECT_TRUE(session.kept.recent_disks.empty());
  EXPECT_TRUE(session.kept.dialog_folders.empty());
  EXPECT_EQ(session.current_window, HostWindow::kMain);
}

TEST_F(StartTest, TheSoundFailureIsANoticeAfterTheFirstFrameOnceForAFolder) {
  // Must be set before the start, which is when the device is opened.
  mixer_faults.fail_device = true;
  ASSERT_TRUE(StartKeeping());
  EXPECT_TRUE(shown_boxes.empty()) << "no box holds the start up";
  EXPECT_TRUE(shown_notices.empty()) << "not before the first frame is painted";
  ASSERT_TRUE(PresentFrames(2));
  // The sound's notice for a few seconds, then the monitor's, which stays.
  ASSERT_EQ(shown_notices.size(), 1u);
  EXPECT_EQ(shown_notices[0], "Sound initialization failed. Sound will be disabled.");
  // Only the sound's notice has been shown so far; the monitor's text is worked out here on
  // demand, and it appears in the list further down.
  EXPECT_EQ(MonitorNoticeText(session), "Built-in monitor: put the BBC's ROM images in " +
                                            folder_.Sub("Roms") +
                                            ", or use System > ROMs..., to run BBC software.");
  // Uses up the time the first notice stays. Frames have to run after the wait, because the
  // session changes the notice as it steps.
  HostSleepMs(kNoticeMs);
  ASSERT_TRUE(PresentFrames(5));
  ASSERT_EQ(shown_notices.size(), 2u) << "the sound's once";
  EXPECT_EQ(shown_notices[1], MonitorNoticeText(session));
  EXPECT_EQ(headless_status.notice, MonitorNoticeText(session));
  ExitSession(session);

  // The fault is still set and the folder is the same, so the only thing that can hold back a
  // second sound notice is what the first start saved.
  ASSERT_TRUE(StartKeeping());
  ASSERT_TRUE(PresentFrames(3));
  ASSERT_EQ(shown_notices.size(), 1u);
  EXPECT_EQ(shown_notices[0], MonitorNoticeText(session)) << "the sound told once for the folder";

  // The BBC's operating system at a later power-up: the monitor's notice goes.
  fs::copy_file(std::string(CORVALE_TEST_ROMS_DIR) + "/tiny_os.rom", folder_.Sub("Roms/OS"),
                fs::copy_options::overwrite_existing);
  // The ROM file was replaced while the session ran; the power-up is what brings the new one into
  // the machine. Taking the notice down is recorded as one more entry, with empty text.
  ASSERT_TRUE(PowerUp(session));
  ASSERT_EQ(shown_notices.size(), 2u);
  EXPECT_EQ(shown_notices[1], "");
  EXPECT_EQ(headless_status.notice, "");
}

TEST_F(StartTest, AFileOnTheCommandLine) {
  ASSERT_TRUE(Start());
  std::string typed;
  const std::string disc = std::string(CORVALE_PROGRAM_DIR) + "/Disks/demo.ssd";
  shown_boxes.clear();
  ASSERT_TRUE(OpenFileAtStart(session, disc, &typed));
  EXPECT_TRUE(typed.empty());
  EXPECT_TRUE(m.drives[0].loaded);
  EXPECT_EQ(session.disks[0].image_path, disc);
  EXPECT_GT(m.keyboard.autoboot_shift_until, m.run_loop.cycles_total) << "SHIFT held: booted";
  EXPECT_FALSE(session.boot_request);

  struct Case {
    std::string path, message;
  };
  folder_.Write("game.csw", "CSW");  // not a recording
  folder_.Write("notes.txt", "hi");
  // The three paths are refused for different reasons: no such file, a known extension with the
  // wrong contents, and an extension that is not known.
  const Case cases[] = {
      {folder_.Sub("gone.ssd"), "File: " + folder_.Sub("gone.ssd") + " does not exist."},
      {folder_.Sub("game.csw"), "Tape image: " + folder_.Sub("game.csw") +
                                    " is not a CSW recording that plays (there is no \"Compressed "
                                    "Square Wave\" signature at its start)."},
      {folder_.Sub("notes.txt"), "File: " + folder_.Sub("notes.txt") +
                                     " is not a disc image (.ssd, .dsd), a tape image (.uef, "
                                     ".csw) or a state (.state)."},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that the one box counted below belongs to this path.
    shown_boxes.clear();
    EXPECT_FALSE(OpenFileAtStart(session, c.path, &typed)) << c.path;
    ASSERT_EQ(shown_boxes.size(), 1u) << c.path;
    EXPECT_EQ(shown_boxes[0].text, c.message);
  }
  // A state file of the machine loads.
  ASSERT_TRUE(SaveStateToFile(session, folder_.Sub("saved.state")));
  EXPECT_TRUE(OpenFileAtStart(session, folder_.Sub("saved.state"), &typed));
}

}  // namespace
