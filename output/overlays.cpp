// The overlay texts: wording, order and placement as the debug view gives
// them, each group's lines 20 pixels apart.
#include "output/overlays.h"

#include <algorithm>
#include <cstdio>

#include "core/format.h"
#include "core/machine.h"
#include "output/mixer.h"
#include "session/host.h"
#include "session/session.h"

namespace {

std::string JoystickText(const Session& s, int n) {
  const char* lead = n == 0 ? "" : "   ";
  const int id = s.joystick_ids[n];
  if (id < 0) return Format("%sJoystick %d: Not detected.", lead, n + 1);
  uint32_t x = 0, y = 0, buttons = 0;
  if (!HostJoystickPosition(id, &x, &y, &buttons))
    return Format("%sJoystick %d: Error reading.", lead, n + 1);
  return Format("%sJoystick %d: X: %5u Y: %5u Buttons: %4u", lead, n + 1, x, y, buttons);
}

struct Stack {
  std::vector<OverlayLine>* lines;
  int y = 0;
  void Add(std::string text) {
    lines->push_back({0, y, std::move(text), false});
    y += kOverlayLineSpacing;
  }
};

void ViaLines(Stack& out, const Machine& m, const Via6522& via, const char* name) {
  const uint8_t* io = m.memory_map.ram + via.base;
  auto r = [&](ViaRegister reg) { return static_cast<unsigned>(io[reg]); };
  out.Add(Format(
      "%s IER: 0x%02x IFR: 0x%02x ACR: 0x%02x PCR: 0x%02x ORB: 0x%02x DDRB: 0x%02x ORA: 0x%02x "
      "DDRA: 0x%02x",
      name, r(kViaIER), r(kViaIFR), r(kViaACR), r(kViaPCR), r(kViaORB), r(kViaDDRB), r(kViaORA),
      r(kViaDDRA)));
  out.Add(Format("%s T1: Timeouts: %10d Max Timeouts: %3d Counter: %10u Max Counter Loads: %3d",
                 name, via.t1_timeouts, via.t1_timeouts_last,
                 static_cast<unsigned>(ViaShowTimer(m, via, 1)), via.t1_loads_last));
  out.Add(Format("%s T2: Timeouts: %10d Max Timeouts: %3d Counter: %10u Max Counter Loads: %3d",
                 name, via.t2_timeouts, via.t2_timeouts_last,
                 static_cast<unsigned>(ViaShowTimer(m, via, 2)), via.t2_loads_last));
}

// "CRTC R<n>: 0x.. " for four registers from `first`.
std::string CrtcRegisters(const uint8_t* r, int first) {
  std::string text = "CRTC";
  for (int reg = first; reg < first + 4; ++reg) text += Format(" R%d: 0x%02x", reg, r[reg]);
  return text;
}

// The line of the frame whose ULA control the CRTC group reads.
constexpr int kMiddleLine = 123;

// The chip's tone frequency in hertz (4 MHz / 32 / N, N = 0 counting as 1024)
// and its attenuation in hundredths of a decibel.
int ToneHertz(uint16_t period) {
  return 4000000 / 32 / (period == 0 ? 1024 : period);
}
// The noise register's shift rate: 4 MHz / 512, 1024 or 2048, or tone 3's.
int NoiseHertz(const Sn76489& chip) {
  const int rate = chip.noise_control & 3;
  return rate == 3 ? ToneHertz(chip.tone_period[2]) : 4000000 / (512 << rate);
}
int Hundredths(uint8_t attenuation) {
  return attenuation >= 15 ? -10000 : -200 * attenuation;
}

}  // namespace

bool OverlaysShown(const Session& s) {
  return s.settings.show_fps || s.overlays.show_joystick_inputs || s.overlays.overlays_on;
}

std::vector<OverlayLine> OverlayLines(const Session& s, int w, int h) {
  std::vector<OverlayLine> lines;
  const OverlayState& o = s.overlays;
  const Machine& m = *s.machine;
  if (o.show_joystick_inputs)
    lines.push_back({0, h - 16, JoystickText(s, 0) + JoystickText(s, 1), false});
  // The frame rate ends at the picture's right edge, however long the figures.
  if (s.settings.show_fps) {
    const SpeedMeter& meter = s.status.meter;
    lines.push_back(
        {w, h - 16, Format("%d fps %d%%", std::max(meter.fps, 0), std::max(meter.speed_percent, 0)),
         true});
  }
  if (!o.overlays_on) return lines;
  Stack out{&lines};
  if (o.show_cpu) {
    out.Add(
        Format("CPU PC: 0x%04x A: 0x%02x X: 0x%02x Y: 0x%02x P: 0x%02x SP: 0x%02x Num Opcodes Per "
               "Frame: %5d",
               o.pc, o.a, o.x, o.y, o.p, o.s, m.run_loop.instructions_last_frame));
  }
  if (o.show_via) {
    ViaLines(out, m, m.system_via, "VIA");
    ViaLines(out, m, m.user_via, "VIA2");
  }
  if (o.show_crtc) {
    const uint8_t* r = m.crtc.r;
    // R0-R11 four a line, the screen start, then R14-R17.
    for (int first : {kCrtcHorizontalTotal, kCrtcVerticalTotal, kCrtcInterlaceAndSkew})
      out.Add(CrtcRegisters(r, first));
    // The start address in memory; in teletext mode (as a line in the middle
    // of the frame had it) through the board's address translation.
    const unsigned high = r[kCrtcStartAddressHigh], low = r[kCrtcStartAddressLow];
    const bool teletext = m.video_ula.control_by_line[kMiddleLine] & kUlaTeletext;
    const unsigned start = teletext ? (((high ^ 0x20) + 0x74) * 256 + low) & 0xFFFF
                                    : ((high * 256 + low) * 8) & 0xFFFF;
    out.Add(Format("CRTC screen start (R12, R13): 0x%04x", start));
    out.Add(CrtcRegisters(r, kCrtcCursorHigh));
  }
  if (o.show_palette) {
    for (int line = 0; line <= 312; line += 8) {
      const uint8_t* p = m.video_ula.palette_by_line[line];
      std::string text = Format("PALETTE[%2d][0..15]:", line);
      for (int i = 0; i < 16; ++i) text += Format(" 0x%02x", p[i]);
      out.Add(text);
    }
  }
  if (o.show_sound) {
    const Sn76489& chip = m.sound;
    for (int c = 0; c < 4; ++c) {
      const int period = c < 3 ? chip.tone_period[c] : chip.noise_control;
      const int hertz = c < 3 ? ToneHertz(chip.tone_period[c]) : NoiseHertz(chip);
      out.Add(Format(
          "Sound: Channel: %d 76489 Freq: %d 76489 Vol: %d Internal Freq: %d Internal Vol: %d", c,
          period, chip.attenuation[c], hertz, Hundredths(chip.attenuation[c])));
    }
    // One PCM stream stands where the looping buffers were.
    const MixerCounts mixer = MixerInspect();
    if (s.sound.available) {
      out.Add(Format("Sound stream: Queued: %d Dropped: %llu Short: %llu", mixer.queued,
                     static_cast<unsigned long long>(mixer.dropped),
                     static_cast<unsigned long long>(mixer.underrun)));
    } else {
      out.Add("Sound stream: Queued: -999999 Dropped: -999999 Short: -999999");
    }
    out.Add(
        Format("Noise Register: FB: %d HF: %d", chip.noise_control & 4, chip.noise_control & 3));
    out.Add(Format("Freq: Num pokes per frame: %d Max: %d", m.sound_writes.freq_writes_this_frame,
                   m.sound_writes.freq_writes_max));
    out.Add(Format("Vol : Num pokes per frame: %d Max: %d", m.sound_writes.volume_writes_this_frame,
                   m.sound_writes.volume_writes_max));
  }
  if (o.show_ula) {
    for (int k = 0; k < 4; ++k) {
      const int first = 80 * k;
      std::string text = Format("ULA_FE20[%2d..%2d]:", first, first + 72);
      for (int i = 0; i < 10; ++i) {
        const int line = first + 8 * i;
        text += Format(" 0x%02x", line <= 312 ? m.video_ula.control_by_line[line] : 0);
      }
      out.Add(text);
    }
  }
  return lines;
}
