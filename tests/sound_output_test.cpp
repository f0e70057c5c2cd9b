// The sound output engine: loading sound.dat, the eight buffers, snapshots
// and their replay, the noise-slot switch, digitised samples, mute and unmute,
// the Sound toggle and the reset.
#include "shell/sound_output.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/memory.h"
#include "shell/commands.h"
#include "shell/config.h"
#include "shell/headless/headless.h"
#include "shell/host.h"
#include "shell/mixer.h"
#include "shell/session.h"
#include "sound/sound_chip.h"
#include "sound_test_support.h"
#include "tests/session_fixture.h"

using sound_test::MeasureFrequency;
using sound_test::Mix;

namespace {

const char* kNotFoundText = "File Sound/sound.dat not found.\r\rSound will be disabled.";
const char* kInitFailedText = "Sound initialization failed.\r\rSound will be disabled.";

class SoundOutputTest : public SessionTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = sound_test::MakeTempFolder("output");
    sound_test::WriteSoundDat(folder_, sound_test::TestSoundData());
  }
  void SetUp() override { StartUp(folder_); }
  void TearDown() override { ResetMixer(); }
  void StartUp(const std::string& folder) {
    shown_boxes.clear();
    InitSession(session, folder, 1);
    session.settings.sound_enabled = session.sound.available;
    SyncMachineOptions(session);
  }
  int Volume(int slot) {
    int v = 1;
    return HostGetSoundVolume(session.sound.buffers[slot], &v) ? v : 1;
  }
  int Rate(int slot) {
    MixerBufferInfo info;
    return MixerInspect(session.sound.buffers[slot], &info) ? info.rate : -1;
  }
  std::vector<uint8_t> Contents(int slot) {
    MixerBufferInfo info;
    std::vector<uint8_t> bytes;
    MixerInspect(session.sound.buffers[slot], &info, &bytes);
    return bytes;
  }
  void Write(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) WriteSoundByte(m, b);
  }
  // Makes the chip's current state snapshot tick and voices it.
  void Voice(int tick) {
    m.sound_record.last_snapshot_tick = -1;
    TakeSoundSnapshot(m.sound_record, m.sound_chip, tick * 2000);
    UpdateSoundChannels(session, tick);
  }
  static std::string folder_;
};
std::string SoundOutputTest::folder_;

TEST_F(SoundOutputTest, LoadsTheDataAndMakesEightBuffersInOrder) {
  ASSERT_TRUE(session.sound.available);
  EXPECT_TRUE(shown_boxes.empty());
  std::vector<uint8_t> data = sound_test::TestSoundData();
  EXPECT_EQ(std::vector<uint8_t>(session.sound.data, session.sound.data + kSoundDataSize), data);
  std::vector<uint8_t> zeros(kSampleBufferSize, 0);
  struct Case {
    int slot, order, size, offset;
  };  // offset -1: zeros
  const Case cases[] = {
      {1, 0, 546, 0},     {2, 1, 546, 0},   {3, 2, 546, 0},   {4, 3, 4202, 552},
      {0, 4, 1314, 4754}, {5, 5, 5000, -1}, {6, 6, 5000, -1}, {7, 7, 5000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // The mixer hands out the lowest free handle, so handles show the order.
    EXPECT_EQ(session.sound.buffers[c.slot], c.order);
    MixerBufferInfo info;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(MixerInspect(session.sound.buffers[c.slot], &info, &bytes));
    EXPECT_EQ(info.size, c.size);
    EXPECT_EQ(info.own_rate, c.size);  // one second at the nominal rate
    EXPECT_TRUE(info.playing);
    EXPECT_EQ(info.volume, -10000);
    std::vector<uint8_t> expected =
        c.offset < 0
            ? zeros
            : std::vector<uint8_t>(data.begin() + c.offset, data.begin() + c.offset + c.size);
    EXPECT_EQ(bytes, expected);
  }
  EXPECT_EQ(MixerBufferCount(), 8);
  // Nothing is heard until the chip is voiced.
  EXPECT_EQ(sound_test::Rms(Mix(4800)), 0);
}

TEST_F(SoundOutputTest, ToneBuffersLoopWholeCyclesOnly) {
  // 26 cycles of 21 samples: the loop wraps in step with the waveform.
  EXPECT_EQ(kToneLoopSize, 546);
  std::vector<uint8_t> tone = Contents(1);
  ASSERT_EQ(tone.size(), 546u);
  for (size_t i = 21; i < tone.size(); ++i) EXPECT_EQ(tone[i], tone[i - 21]) << i;
}

TEST_F(SoundOutputTest, ShortFileReadsFFForMissingBytes) {
  struct Case {
    int bytes;
  };
  const Case cases[] = {{6000}, {6067}, {1}, {0}};
  std::vector<uint8_t> data = sound_test::TestSoundData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string folder = sound_test::MakeTempFolder("short");
    sound_test::WriteSoundDat(folder, std::vector<uint8_t>(data.begin(), data.begin() + c.bytes));
    StartUp(folder);
    EXPECT_TRUE(session.sound.available);
    EXPECT_TRUE(shown_boxes.empty());
    for (int i = 0; i < kSoundDataSize; ++i) {
      ASSERT_EQ(session.sound.data[i], i < c.bytes ? data[i] : 0xFF) << i;
    }
    std::vector<uint8_t> periodic = Contents(0);
    ASSERT_EQ(periodic.size(), 1314u);
    for (int i = 0; i < 1314; ++i) {
      int at = kPeriodicNoiseOffset + i;
      ASSERT_EQ(periodic[i], at < c.bytes ? data[at] : 0xFF) << i;
    }
  }
}

TEST_F(SoundOutputTest, MissingFileReportsBothMessagesInOrder) {
  StartUp(sound_test::MakeTempFolder("missing"));
  EXPECT_FALSE(session.sound.available);
  ASSERT_EQ(shown_boxes.size(), 2u);
  EXPECT_EQ(shown_boxes[0].text, kNotFoundText);
  EXPECT_EQ(shown_boxes[1].text, kInitFailedText);
  for (const ShownBox& box : shown_boxes) {
    EXPECT_EQ(box.caption, "Corvale: Warning Message");
    EXPECT_EQ(box.icon, HostIcon::kWarning);
  }
  for (int buffer : session.sound.buffers) EXPECT_EQ(buffer, -1);
  EXPECT_EQ(MixerBufferCount(), 0);
}

TEST_F(SoundOutputTest, DeviceOrBufferFailureReportsInitFailed) {
  struct Case {
    bool fail_device;
    int buffers_before_failure;
  };
  const Case cases[] = {{true, -1}, {false, 0}, {false, 3}, {false, 4}, {false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffers_before_failure);
    mixer_faults.fail_device = c.fail_device;
    mixer_faults.buffers_before_failure = c.buffers_before_failure;
    StartUp(folder_);
    mixer_faults = MixerFaults{};
    EXPECT_FALSE(session.sound.available);
    ASSERT_EQ(shown_boxes.size(), 1u);
    EXPECT_EQ(shown_boxes[0].text, kInitFailedText);
    // Nothing half made is left playing.
    for (int buffer : session.sound.buffers) EXPECT_EQ(buffer, -1);
    EXPECT_EQ(MixerBufferCount(), 0);
    // Unavailable: the machine goes on, silent.
    UpdateSoundChannels(session, 0);
    FlushSamples(session);
    MuteSound(session);
    UnmuteSound(session);
    ResetSoundOutput(session);
    ToggleSound(session);
    EXPECT_FALSE(session.settings.sound_enabled);
  }
}

TEST_F(SoundOutputTest, LostBufferIsRestoredAndFilledOnce) {
  std::vector<uint8_t> data = sound_test::TestSoundData();
  std::vector<uint8_t> tone(data.begin(), data.begin() + 546);
  MixerLoseNextLocks(1);  // the first fill finds its buffer lost, the retry works
  StartUp(folder_);
  EXPECT_TRUE(session.sound.available);
  EXPECT_EQ(Contents(1), tone);
  MixerLoseNextLocks(2);  // lost twice: the buffer keeps what it had, the rest goes on
  StartUp(folder_);
  EXPECT_TRUE(session.sound.available);
  EXPECT_EQ(Contents(1), std::vector<uint8_t>(546, 0x80));
  EXPECT_EQ(Contents(2), tone);
}

TEST_F(SoundOutputTest, SnapshotPerEmulatedMillisecond) {
  Write({0x8E, 0x0F, 0x90, 0xE4, 0xF3});
  TakeSoundSnapshot(m.sound_record, m.sound_chip, 0);
  const SoundSnapshot& e = m.sound_record.snapshots[0];
  EXPECT_EQ(e.frequency[3], 10332);
  EXPECT_EQ(e.volume[3], -20);
  EXPECT_EQ(e.frequency[0], 98000);
  EXPECT_EQ(e.volume[0], -600);
  EXPECT_EQ(e.noise_select, 4);
  EXPECT_EQ(m.sound_record.last_snapshot_tick, 0);
  Write({0x9F});
  TakeSoundSnapshot(m.sound_record, m.sound_chip, 1999);  // still tick 0: not taken again
  EXPECT_EQ(m.sound_record.snapshots[0].volume[3], -20);
  struct Case {
    int counter, tick;
  };
  const Case cases[] = {{2000, 1}, {3999, 1}, {21000, 10}, {39999, 19}};
  for (const Case& c : cases) {
    TakeSoundSnapshot(m.sound_record, m.sound_chip, c.counter);
    EXPECT_EQ(m.sound_record.last_snapshot_tick, c.tick);
    EXPECT_EQ(m.sound_record.snapshots[c.tick].volume[3], -10000);
  }
}

TEST_F(SoundOutputTest, UpdateAppliesOnlyWhatChanged) {
  SoundSnapshot& e = m.sound_record.snapshots[3];
  e = {{98000, 10332, 2562, 0}, {-20, -200, -400, -10000}, 0};
  UpdateSoundChannels(session, 3);
  EXPECT_EQ(Rate(0), 98000);
  EXPECT_EQ(Volume(0), -20);
  EXPECT_EQ(Rate(1), 10332);
  EXPECT_EQ(Volume(1), -200);
  EXPECT_EQ(Rate(2), 2562);
  EXPECT_EQ(Volume(2), -400);
  EXPECT_EQ(Volume(3), -10000);
  EXPECT_EQ(Volume(4), -10000);  // the other noise buffer
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(session.sound.applied_frequency[c], e.frequency[c]);
    EXPECT_EQ(session.sound.applied_volume[c], e.volume[c]);
  }
  // Unchanged values are not given to the buffers again.
  HostSetSoundVolume(session.sound.buffers[1], -5000);
  HostSetSoundFrequency(session.sound.buffers[1], 5000);
  UpdateSoundChannels(session, 3);
  EXPECT_EQ(Volume(1), -5000);
  EXPECT_EQ(Rate(1), 5000);
  // A change applies just that value.
  e.volume[1] = -600;
  UpdateSoundChannels(session, 3);
  EXPECT_EQ(Volume(1), -600);
  EXPECT_EQ(Rate(1), 5000);
}

TEST_F(SoundOutputTest, UpdateIgnoresTicksOutsideTheFrameAndSoundOff) {
  for (SoundSnapshot& e : m.sound_record.snapshots) e = {{98000, 10332, 0, 0}, {-20, -20, 0, 0}, 4};
  struct Case {
    int tick;
    bool enabled;
  };
  const Case cases[] = {{-1, true}, {20, true}, {-20, true}, {1000, true}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    session.settings.sound_enabled = c.enabled;
    UpdateSoundChannels(session, c.tick);
    EXPECT_EQ(session.sound.noise_slot, 0);
    for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(Volume(slot), -10000);
    EXPECT_EQ(session.sound.applied_frequency[1], 0);
  }
}

// The pacing wait sleeps through the rest of a frame in one go only when no
// later tick would change a buffer, so whether it may must match exactly what
// UpdateSoundChannels would do.
TEST_F(SoundOutputTest, SettledOnlyWhenNoLaterTickWouldChangeABuffer) {
  const SoundSnapshot quiet = {{98000, 10332, 2562, 0}, {-20, -200, -400, -10000}, 0};
  struct Case {
    const char* what;
    int changed_tick;  // -1: no snapshot differs
    int field;         // 0 frequency, 1 volume, 2 noise select
    int from;
    bool enabled;
    bool settled;
  };
  const Case cases[] = {
      {"every snapshot as applied", -1, 0, 0, true, true},
      {"a later frequency", 12, 0, 5, true, false},
      {"a later volume", 19, 1, 5, true, false},
      {"a later noise switch", 7, 2, 0, true, false},
      {"a change before the tick only", 4, 0, 5, true, true},
      {"a change at the tick itself", 5, 1, 5, true, false},
      {"past the frame", 3, 0, 20, true, true},
      {"sound off", 12, 0, 5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    session.settings.sound_enabled = true;
    for (SoundSnapshot& e : m.sound_record.snapshots) e = quiet;
    UpdateSoundChannels(session, 0);
    if (c.changed_tick >= 0) {
      SoundSnapshot& e = m.sound_record.snapshots[c.changed_tick];
      if (c.field == 0) e.frequency[2] = 3000;
      if (c.field == 1) e.volume[3] = -300;
      if (c.field == 2) e.noise_select = 4;
    }
    session.settings.sound_enabled = c.enabled;
    EXPECT_EQ(SoundChannelsSettledFrom(session, c.from), c.settled);
  }
}

// A change late in a frame still reaches its buffer during the pacing wait.
TEST_F(SoundOutputTest, PacingAppliesALateChangeInTheFrame) {
  ASSERT_TRUE(session.settings.sound_enabled);
  session.settings.speed_cap = true;
  m.memory_map.ram[0x1000] = 0x4C;  // JMP &1000
  m.memory_map.ram[0x1001] = 0x00;
  m.memory_map.ram[0x1002] = 0x10;
  m.cpu.pc = 0x1000;
  const uint64_t wraps = m.run_loop.frame_wraps;
  while (m.run_loop.frame_wraps < wraps + 2) ASSERT_TRUE(StepSession(session));
  // A tone from the 29th thousand cycle on: the snapshots from tick 15 hold it.
  while (m.run_loop.frame_cycles < 29000) ASSERT_TRUE(StepSession(session));
  Write({0x85, 0x0C, 0x90});  // tone 1 period 0xC5, loudest
  const uint32_t deadline = session.pace_deadline;
  while (m.run_loop.frame_wraps < wraps + 3) ASSERT_TRUE(StepSession(session));
  const SoundSnapshot& before = m.sound_record.snapshots[14];
  const SoundSnapshot& after = m.sound_record.snapshots[15];
  bool differs = false;
  for (int c = 0; c < 4; ++c) {
    differs |= before.frequency[c] != after.frequency[c] || before.volume[c] != after.volume[c];
    EXPECT_EQ(session.sound.applied_frequency[c], after.frequency[c]) << c;
    EXPECT_EQ(session.sound.applied_volume[c], after.volume[c]) << c;
  }
  EXPECT_TRUE(differs) << "the write changed the later snapshots";
  EXPECT_EQ(HostNowMs(), deadline) << "the wait still ends at the frame's deadline";
}

TEST_F(SoundOutputTest, SnapshotsNotYetTakenAreSilent) {
  // In real time the first instruction can replay a tick the frame has not
  // reached yet; a snapshot as start-up leaves it must not sound every buffer
  // at full volume.
  InitSoundRecord(m.sound_record);
  for (int tick = 0; tick < 20; ++tick) UpdateSoundChannels(session, tick);
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(Volume(slot), -10000) << slot;
  EXPECT_EQ(sound_test::Rms(Mix(480)), 0);
  StartUp(folder_);
  for (const SoundSnapshot& e : m.sound_record.snapshots) {
    for (int v : e.volume) EXPECT_EQ(v, -10000);
  }
}

TEST_F(SoundOutputTest, NoiseFeedbackSwitchForcesEveryChannel) {
  m.sound_record.snapshots[0] = {{98000, 10332, 0, 0}, {-20, -200, -10000, -10000}, 4};
  UpdateSoundChannels(session, 0);
  EXPECT_EQ(session.sound.noise_slot, 4);
  EXPECT_EQ(Rate(4), 98000);
  EXPECT_EQ(Volume(4), -20);
  EXPECT_EQ(Volume(0), -10000);
  // FB 1 -> 0 with the same frequency and volume.
  HostSetSoundVolume(session.sound.buffers[1], -3000);
  m.sound_record.snapshots[1] = m.sound_record.snapshots[0];
  m.sound_record.snapshots[1].noise_select = 0;
  UpdateSoundChannels(session, 1);
  EXPECT_EQ(session.sound.noise_slot, 0);
  EXPECT_EQ(Volume(4), -10000);
  EXPECT_EQ(Rate(0), 98000);
  EXPECT_EQ(Volume(0), -20);
  EXPECT_EQ(Volume(1), -200);  // forced along with the noise
  // And back, driven from the chip.
  Write({0xE5});
  Voice(2);
  EXPECT_EQ(session.sound.noise_slot, 4);
  EXPECT_EQ(Rate(4), 65000);
  EXPECT_EQ(Volume(0), -10000);
}

TEST_F(SoundOutputTest, TonePitchFollowsThePeriod) {
  // Heard at 125000 / n Hz within 0.5 %, measured in the mixed output.
  struct Case {
    int period;
  };
  const Case cases[] = {{14}, {40}, {100}, {254}, {500}, {1000}, {1023}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    Write(
        {static_cast<uint8_t>(0x80 | (c.period & 15)), static_cast<uint8_t>(c.period >> 4), 0x90});
    Voice(0);
    double f = MeasureFrequency(Mix(kMixerRate));
    double expected = 125000.0 / c.period;
    EXPECT_NEAR(f, expected, expected * 0.005);
    Write({0x9F});  // attenuation 15: silence
    Voice(1);
    EXPECT_EQ(sound_test::Rms(Mix(4800)), 0);
  }
}

TEST_F(SoundOutputTest, DigitisedSamplesPlayHalfASecondLate) {
  Write({0xC1, 0x00});  // channel 1 above hearing: volume writes are samples
  std::vector<uint8_t> expected(kSampleBufferSize, 0);
  for (int k = 0; k < 250; ++k) {  // 2.5 frames at 100 levels a frame
    Write({static_cast<uint8_t>(0xD0 | (k % 16))});
    RecordSamples(m.sound_record, m.sound_chip, (k % 100) * 400);
    expected[k] = static_cast<uint8_t>((15 - k % 16) * 16);
  }
  RecordSamples(m.sound_record, m.sound_chip,
                49 * 400 + 399);  // the last tick again: nothing more recorded
  EXPECT_EQ(m.sound_record.sample_index, 250);
  FlushSamples(session);
  EXPECT_EQ(Contents(5), expected);
  EXPECT_EQ(Volume(5), -50);
  MixerBufferInfo info;
  ASSERT_TRUE(MixerInspect(session.sound.buffers[5], &info));
  EXPECT_EQ(info.position, 0);
  EXPECT_TRUE(session.sound.sample_playing[1]);
  EXPECT_FALSE(m.sound_chip.sample_pending[1]);
  EXPECT_EQ(std::vector<uint8_t>(m.sound_record.sample_buffers[1],
                                 m.sound_record.sample_buffers[1] + kSampleBufferSize),
            std::vector<uint8_t>(kSampleBufferSize, 0));
  EXPECT_EQ(Volume(6), -10000);  // channels without samples stay silent
  EXPECT_FALSE(session.sound.sample_playing[2]);
  // No further levels: the next flush silences it.
  FlushSamples(session);
  EXPECT_EQ(Volume(5), -10000);
  EXPECT_FALSE(session.sound.sample_playing[1]);
}

TEST_F(SoundOutputTest, SamplesAreRecordedWithSoundOffButNotPlayed) {
  session.settings.sound_enabled = false;
  Write({0xA2, 0x00, 0xB0});  // channel 2, period 2, level 0xF0
  RecordSamples(m.sound_record, m.sound_chip, 0);
  RecordSamples(m.sound_record, m.sound_chip, 400);
  EXPECT_EQ(m.sound_record.sample_buffers[2][0], 0xF0);
  EXPECT_EQ(m.sound_record.sample_buffers[2][1], 0xF0);
  FlushSamples(session);
  EXPECT_EQ(Volume(6), -10000);
  EXPECT_TRUE(m.sound_chip.sample_pending[2]);
  EXPECT_FALSE(session.sound.sample_playing[2]);
}

TEST_F(SoundOutputTest, SampleIndexWrapsAt5000) {
  m.sound_record.sample_index = 4999;
  m.sound_record.last_sample_tick = 5;
  RecordSamples(m.sound_record, m.sound_chip, 0);
  EXPECT_EQ(m.sound_record.sample_index, 0);
  RecordSamples(m.sound_record, m.sound_chip, 400);
  EXPECT_EQ(m.sound_record.sample_index, 1);
  // An index set out of range starts again at 0 rather than write past the end.
  m.sound_chip.sample_level[3] = 0x50;
  m.sound_record.sample_index = 7000;
  RecordSamples(m.sound_record, m.sound_chip, 800);
  EXPECT_EQ(m.sound_record.sample_buffers[3][0], 0x50);
  EXPECT_EQ(m.sound_record.sample_index, 1);
}

class MuteTest : public SoundOutputTest {
 protected:
  void SetUp() override {
    SoundOutputTest::SetUp();
    for (int slot = 0; slot < 8; ++slot)
      HostSetSoundVolume(session.sound.buffers[slot], Before(slot));
  }
  static int Before(int slot) { return -100 * slot - 20; }
  void ExpectVolumes(bool silent) {
    for (int slot = 0; slot < 8; ++slot) {
      EXPECT_EQ(Volume(slot), silent ? -10000 : Before(slot)) << slot;
    }
  }
};

TEST_F(MuteTest, MuteSavesAndUnmuteRestores) {
  MuteSound(session);
  EXPECT_TRUE(session.sound.muted);
  ExpectVolumes(true);
  UnmuteSound(session);
  EXPECT_FALSE(session.sound.muted);
  ExpectVolumes(false);
}

TEST_F(MuteTest, SecondMuteKeepsTheFirstSavedVolumes) {
  MuteSound(session);
  HostSetSoundVolume(session.sound.buffers[2], -700);
  MuteSound(session);
  UnmuteSound(session);
  ExpectVolumes(false);
}

TEST_F(MuteTest, UnmuteWithoutAMuteChangesNothing) {
  MuteSound(session);
  UnmuteSound(session);
  // The machine moves on: a channel's volume changes.
  m.sound_record.snapshots[0] = {{0, 0, 0, 10332}, {-10000, -10000, -10000, -900}, 0};
  UpdateSoundChannels(session, 0);
  ASSERT_EQ(Volume(3), -900);
  // The window activates again (Run In Background on: no mute before it);
  // the volumes of the old mute do not come back.
  HandleHostMessage(session, {HostMessageType::kActivate});
  EXPECT_EQ(Volume(3), -900);
  EXPECT_EQ(Volume(1), Before(1));
}

TEST_F(MuteTest, PauseAcrossFocusChangesPutsVolumesBack) {
  // Pause mutes; losing the focus holds the machine and the message pump
  // mutes every 10 ms; regaining it unmutes; the pump, still paused, mutes
  // again; releasing Pause unmutes.
  HandleMenuCommand(session, 3000);
  ASSERT_TRUE(session.paused);
  ExpectVolumes(true);
  HandleHostMessage(session, {HostMessageType::kDeactivate});
  MuteSound(session);
  MuteSound(session);
  ExpectVolumes(true);
  HandleHostMessage(session, {HostMessageType::kActivate});
  ExpectVolumes(false);
  MuteSound(session);
  ExpectVolumes(true);
  HandleHostMessage(session, {HostMessageType::kEnterMenu});
  HandleMenuCommand(session, 3000);
  EXPECT_FALSE(session.paused);
  ExpectVolumes(false);
  HandleHostMessage(session, {HostMessageType::kExitMenu});
  ExpectVolumes(false);
}

TEST_F(MuteTest, SoundOffStaysSilentThroughUnmutes) {
  ToggleSound(session);  // off
  EXPECT_FALSE(session.settings.sound_enabled);
  ExpectVolumes(true);
  UnmuteSound(session);  // a menu closing, the window activating
  ExpectVolumes(true);
  MuteSound(session);
  UnmuteSound(session);
  ExpectVolumes(true);
  ToggleSound(session);  // on
  EXPECT_TRUE(session.settings.sound_enabled);
  ExpectVolumes(false);
}

TEST_F(MuteTest, ToggleSoundFlipsTheSettingAndItsCheckMark) {
  struct Step {
    bool enabled, silent;
  };
  const Step steps[] = {{false, true}, {true, false}, {false, true}, {true, false}};
  for (const Step& s : steps) {
    HandleMenuCommand(session, 161);
    EXPECT_EQ(session.settings.sound_enabled, s.enabled);
    EXPECT_EQ(HostMenuCheck(161), s.enabled);
    ExpectVolumes(s.silent);
  }
}

TEST_F(SoundOutputTest, ToggleSoundIsIgnoredWhenUnavailable) {
  StartUp(sound_test::MakeTempFolder("toggle"));
  ASSERT_FALSE(session.sound.available);
  HandleMenuCommand(session, 161);
  EXPECT_FALSE(session.settings.sound_enabled);
}

TEST_F(SoundOutputTest, ResetSilencesAndForgetsTheAppliedValues) {
  Write({0x8E, 0x0F, 0x90, 0xE4, 0xF0});
  Voice(0);
  Write({0xC1, 0x00, 0xD0});
  RecordSamples(m.sound_record, m.sound_chip, 0);
  FlushSamples(session);
  ASSERT_TRUE(session.sound.sample_playing[1]);
  ASSERT_EQ(session.sound.noise_slot, 4);
  Write({0xA0, 0x00, 0xB3});  // pending on channel 2 at the reset
  MuteSound(session);         // a mute pending at the reset is dropped too
  // A restart: the machine's chip and sample path first, then the session's output.
  ResetSoundChip(m.sound_chip);
  ResetSoundRecord(m.sound_record, m.sound_chip);
  ResetSoundOutput(session);
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(Volume(slot), -10000) << slot;
  EXPECT_FALSE(session.sound.muted);
  EXPECT_EQ(session.sound.noise_slot, 0);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(session.sound.applied_frequency[c], 0);
    EXPECT_EQ(session.sound.applied_volume[c], -10000);
  }
  EXPECT_EQ(m.sound_record.sample_index, 0);
  EXPECT_EQ(m.sound_record.last_sample_tick, 0);
  for (int c = 1; c <= 3; ++c) {
    EXPECT_FALSE(m.sound_chip.sample_pending[c]);
    EXPECT_FALSE(session.sound.sample_playing[c]);
  }
  UnmuteSound(session);  // nothing to put back
  for (int slot = 0; slot < 8; ++slot) EXPECT_EQ(Volume(slot), -10000) << slot;
  // The same tone written again after the reset is voiced again.
  Write({0x8E, 0x0F, 0x90});
  Voice(1);
  EXPECT_EQ(Volume(3), -20);
  EXPECT_EQ(Rate(3), 10332);
}

TEST_F(SoundOutputTest, SecondStartLeavesNoOldBuffers) {
  ASSERT_EQ(MixerBufferCount(), 8);
  EXPECT_TRUE(InitSound(session));
  EXPECT_EQ(MixerBufferCount(), 8);
  EXPECT_EQ(session.sound.buffers[1], 0);
}

TEST_F(SoundOutputTest, ShutDownReleasesEverything) {
  ShutDownSound(session);
  EXPECT_FALSE(session.sound.available);
  for (int buffer : session.sound.buffers) EXPECT_EQ(buffer, -1);
  EXPECT_EQ(MixerBufferCount(), 0);
}

}  // namespace

// The sound.dat the build makes for the default program folder.
namespace {

class BuiltSoundData : public SessionTest {};

std::vector<uint8_t> ReadBuiltSoundData() {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(CORVALE_PROGRAM_DIR "/Sound/sound.dat", "rb");
  if (!f) return bytes;
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return bytes;
}

TEST_F(BuiltSoundData, HasTheLayoutOfThreeLoops) {
  std::vector<uint8_t> d = ReadBuiltSoundData();
  ASSERT_EQ(d.size(), 6068u);
  // Tone: a 21-sample cycle through the whole block, crossing 0x80 twice a cycle.
  for (int i = 21; i < kToneBlockSize; ++i) ASSERT_EQ(d[i], d[i - 21]) << i;
  int rising = 0, low = 0, high = 0;
  for (int i = 0; i < 21; ++i) {
    bool up = d[i] > 0x80, up_before = d[(i + 20) % 21] > 0x80;
    rising += up && !up_before;
    low = std::min<int>(low, d[i] - 0x80);
    high = std::max<int>(high, d[i] - 0x80);
  }
  EXPECT_EQ(rising, 1);
  EXPECT_GT(high, 64);
  EXPECT_LT(low, -64);
  // The noise loops are centred on 0x80, so switching between them is quiet.
  struct Block {
    int offset, size;
  };
  for (Block b : {Block{kWhiteNoiseOffset, kWhiteNoiseSize},
                  Block{kPeriodicNoiseOffset, kPeriodicNoiseSize}}) {
    SCOPED_TRACE(b.offset);
    double sum = 0;
    for (int i = 0; i < b.size; ++i) sum += d[b.offset + i];
    EXPECT_NEAR(sum / b.size, 128.0, 2.0);
  }
  // White noise has no short period; the periodic loop holds four periods.
  // (one shift of the register every 21 samples)
  std::vector<bool> bits;
  for (int i = 0; i < kWhiteNoiseSize; i += 21) bits.push_back(d[kWhiteNoiseOffset + i] > 0x80);
  for (size_t lag = 1; lag < bits.size() / 2; ++lag) {
    int same = 0;
    for (size_t i = 0; i + lag < bits.size(); ++i) same += bits[i] == bits[i + lag];
    ASSERT_LT(same, (bits.size() - lag) * 0.75) << lag;
  }
  const uint8_t* periodic = d.data() + kPeriodicNoiseOffset;
  int pulses = 0;
  for (int i = 0; i < kPeriodicNoiseSize; ++i) {
    pulses +=
        periodic[i] > 0x80 && periodic[(i + kPeriodicNoiseSize - 1) % kPeriodicNoiseSize] <= 0x80;
  }
  EXPECT_EQ(pulses, 4);
}

TEST_F(BuiltSoundData, ToneSoundsAtTheChipsPitch) {
  shown_boxes.clear();
  InitSession(session, CORVALE_PROGRAM_DIR, 1);
  ASSERT_TRUE(session.sound.available);
  EXPECT_TRUE(shown_boxes.empty());
  session.settings.sound_enabled = true;
  for (int period : {20, 254, 1000}) {
    SCOPED_TRACE(period);
    for (uint8_t b : {static_cast<uint8_t>(0xA0 | (period & 15)), static_cast<uint8_t>(period >> 4),
                      uint8_t{0xB0}}) {
      WriteSoundByte(m, b);
    }
    m.sound_record.last_snapshot_tick = -1;
    TakeSoundSnapshot(m.sound_record, m.sound_chip, 0);
    UpdateSoundChannels(session, 0);
    std::vector<int16_t> out = Mix(kMixerRate);
    double expected = 125000.0 / period;
    EXPECT_NEAR(MeasureFrequency(out), expected, expected * 0.005);
    EXPECT_GT(sound_test::Rms(out), 10000);
  }
  ResetMixer();
}

}  // namespace
