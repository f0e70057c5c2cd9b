// The status bar's indicators: read from the machine's records at each frame
// end (a few loads and compares) and handed to the host only when one
// changed, so the bar costs the host nothing between changes.
#include "session/indicators.h"

#include "core/machine.h"
#include "session/session.h"

namespace {

constexpr uint64_t kCyclesPerSecond = 2000000;

// Host time differences, safe across the 32-bit wrap of the clock.
int32_t MsUntil(uint32_t deadline, uint32_t now) {
  return static_cast<int32_t>(deadline - now);
}

// The Specify command's head-unload count (index pulses before the head is
// unloaded, 15 for never) in cycles; at least one revolution, so a short
// command's light is seen.
uint64_t UnloadCycles(const Fdc8271& fdc) {
  const int count = fdc.head_load >> 4;
  return static_cast<uint64_t>(count < 1 ? 1 : count) * kFdcRevolutionCycles;
}

}  // namespace

bool CapsLockLit(const Machine& m) {
  return !(m.peripherals.addressable_latch & (1u << kLatchCapsLock));
}
bool ShiftLockLit(const Machine& m) {
  return !(m.peripherals.addressable_latch & (1u << kLatchShiftLock));
}
bool TapeMotorRunning(const Machine& m) {
  return SerialUlaMotorOn(m.serial_ula);
}
bool DriveBusy(const Machine& m, int drive) {
  return m.fdc.bytes_left > 0 && m.fdc.transfer_drive == drive;
}

void NoteStatusFrame(Session& s) {
  StatusState& st = s.status;
  const Machine& m = *s.machine;
  const uint64_t now = m.run_loop.cycles_total;
  for (int d = 0; d < 2; ++d) {
    if (DriveBusy(m, d)) {
      st.motor_until[d] = now + UnloadCycles(m.fdc);
      st.motor_for_ever[d] = (m.fdc.head_load >> 4) == 15;
    } else if (st.motor_for_ever[d] && DriveBusy(m, 1 - d)) {
      st.motor_for_ever[d] = false;  // the other drive's head is loaded now
    }
  }
  SpeedMeter& meter = st.meter;
  const uint32_t ms = HostNowMs();
  if (meter.restart) {
    meter.restart = false;
    meter.start_ms = ms;
    meter.start_cycles = now;
    meter.start_frames = m.run_loop.frames_presented;
    return;
  }
  const int32_t elapsed = -MsUntil(meter.start_ms, ms);
  if (elapsed < 1000) return;
  // Emulated time over host time: a restart's short frames or a pause in the
  // second measured cannot make a figure of their own.
  // A rewind moved the start back with the machine (NoteMachineRewound), so
  // the differences are what was run; a machine started afresh counts none.
  const auto since = [](uint64_t now_count, uint64_t start) {
    const int64_t n = static_cast<int64_t>(now_count - start);
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  };
  const uint64_t cycles = since(now, meter.start_cycles);
  meter.speed_percent =
      static_cast<int>((cycles * 100000 / kCyclesPerSecond + elapsed / 2) / elapsed);
  const uint64_t frames = since(m.run_loop.frames_presented, meter.start_frames);
  meter.fps = static_cast<int>((frames * 1000 + elapsed / 2) / elapsed);
  meter.start_ms = ms;
  meter.start_cycles = now;
  meter.start_frames = m.run_loop.frames_presented;
}

void RestartSpeedMeter(Session& s) {
  s.status.meter.restart = true;
}

void NoteMachineRewound(Session& s, uint64_t cycles, uint64_t frames) {
  SpeedMeter& meter = s.status.meter;
  meter.start_cycles -= cycles;  // (modulo 2^64: the differences stay exact)
  meter.start_frames -= frames;
  // The motors' time left (and a head kept loaded) was the time gone back
  // from: the lights show what the controller does from here.
  ResetDriveLights(s);
}

void ResetDriveLights(Session& s) {
  for (int d = 0; d < 2; ++d) {
    s.status.motor_until[d] = 0;
    s.status.motor_for_ever[d] = false;
  }
}

void ShowNotice(Session& s, const std::string& text) {
  s.status.notice = text;
  s.status.notice_until = HostNowMs() + kNoticeMs;
  RefreshStatus(s);
}

void SetStandingNotice(Session& s, const std::string& text) {
  s.status.standing = text;
  RefreshStatus(s);
}

HostStatus CurrentStatus(const Session& s) {
  const Machine& m = *s.machine;
  const StatusState& st = s.status;
  HostStatus h;
  h.shown = s.settings.show_status_bar;
  h.caps_lock = CapsLockLit(m);
  h.shift_lock = ShiftLockLit(m);
  for (int d = 0; d < 2; ++d) {
    h.drive_light[d] = m.drives[d].loaded && (DriveBusy(m, d) || st.motor_for_ever[d] ||
                                              m.run_loop.cycles_total < st.motor_until[d]);
    h.disc_name[d] = m.drives[d].loaded ? s.disks[d].name : "-";
  }
  h.tape_motor = TapeMotorRunning(m);
  h.speed_percent = st.meter.speed_percent;
  h.fps = st.meter.fps;
  h.paused = s.paused;
  h.tracing = Tracing(m);
  if (!st.notice.empty() && MsUntil(st.notice_until, HostNowMs()) > 0)
    h.notice = st.notice;
  else
    h.notice = st.standing;
  return h;
}

void RefreshStatus(Session& s) {
  StatusState& st = s.status;
  HostStatus now = CurrentStatus(s);
  if (!st.notice.empty() && MsUntil(st.notice_until, HostNowMs()) <= 0) st.notice.clear();
  if (st.known && now == st.shown) return;
  st.shown = std::move(now);
  st.known = true;
  HostShowStatus(st.shown);
}
