// Rendering speed: one full graphics frame (256 drawn lines of an 80-byte
// mode into the display plane) with every row changed since the last frame,
// the same frame with nothing changed (rows are left as they are), and one
// teletext page.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/machine.h"
#include "core/memory.h"
#include "io/system_via.h"
#include "session/session.h"
#include "video/crtc6845.h"
#include "video/renderer.h"
#include "video/teletext.h"
#include "video/video_ula.h"

namespace {

// The benchmarks' own session and machine.
Session session;
Machine& m = *(session.machine = std::make_unique<Machine>());

void Crtc(int reg, uint8_t value) {
  CrtcWrite(m.crtc, reg, value);
}

void SetUpMode(uint8_t control, int r1, int r9, uint8_t r12) {
  InitSession(session, ".", 1);
  UlaWriteControl(m.video_ula, 0, control);
  Crtc(0, (control & 0x10) ? 127 : 63);
  Crtc(1, static_cast<uint8_t>(r1));
  Crtc(2, (control & 0x10) ? 98 : 49);
  Crtc(4, 38);
  Crtc(6, 32);
  Crtc(7, 34);
  Crtc(8, 0);
  Crtc(9, static_cast<uint8_t>(r9));
  Crtc(10, 0x67);
  Crtc(11, 8);
  Crtc(12, r12);
  Crtc(13, 0);
  Crtc(14, r12);
  Crtc(15, 100);
  CrtcLatchScreenStart(m.crtc);
  for (int a = 0x3000; a < 0x8000; ++a)
    m.memory_map.ram[a] = static_cast<uint8_t>(a * 37 + (a >> 7));
  m.run_loop.display_countdown = 1;
  m.run_loop.cursor_blink_on = true;
  m.peripherals.addressable_latch = 0x20;
}

void GraphicsFrame(benchmark::State& state, uint8_t control, bool changed = true) {
  SetUpMode(control, 80, 7, 0x06);
  for (int l = 0; l < 16; ++l) {
    UlaWritePalette(m.video_ula, 0, static_cast<uint8_t>((l << 4) | (l & 7)));
  }
  for (auto _ : state) {
    if (changed)
      InvalidateRenderedRows(m.renderer, 0, kLogicalRows);  // as if every byte had changed
    CrtcStartFrame(m.crtc);
    for (int s = 0; s <= 256; ++s) {  // 256 drawn lines and the geometry step
      m.run_loop.lines_since_vsync = 40 + s;
      RenderLine(m);
      CrtcEndLine(m.crtc);
    }
    benchmark::DoNotOptimize(m.frame_buffer.display[100][100]);
  }
}

void BM_GraphicsFrameTwoColours(benchmark::State& state) {
  GraphicsFrame(state, 0x9C);
}
void BM_GraphicsFrameFourColours(benchmark::State& state) {
  GraphicsFrame(state, 0xD8);
}
void BM_GraphicsFrameSixteenColours(benchmark::State& state) {
  GraphicsFrame(state, 0xF4);
}
void BM_GraphicsFrameUnchanged(benchmark::State& state) {
  GraphicsFrame(state, 0xF4, false);
}

// A page with every row drawn (changed is true), or one drawn again unchanged.
void TeletextPage(benchmark::State& state, bool changed) {
  SetUpMode(0x4B, 40, 18, 0x28);
  Crtc(10, 0x72);
  Crtc(11, 0x13);
  // A busy page: text, colours, mosaics, double height, held graphics.
  for (int a = 0x7C00; a < 0x7FE8; ++a) {
    const int column = (a - 0x7C00) % 40;
    uint8_t b = static_cast<uint8_t>(0x20 + (a * 7) % 0x60);
    if (column == 0) b = static_cast<uint8_t>(0x81 + (a / 40) % 7);
    if (column == 12) b = static_cast<uint8_t>(0x91 + (a / 40) % 7);
    if (column == 20) b = 0x9E;
    if (column == 30 && (a / 40) % 5 == 0) b = 0x8D;
    m.memory_map.ram[a] = b;
  }
  for (auto _ : state) {
    if (changed) ForgetTeletextRows(m.teletext);
    RenderTeletextFrame(m);
    benchmark::DoNotOptimize(m.frame_buffer.display[100][100]);
  }
}
void BM_TeletextPage(benchmark::State& state) {
  TeletextPage(state, true);
}
void BM_TeletextPageUnchanged(benchmark::State& state) {
  TeletextPage(state, false);
}

}  // namespace

BENCHMARK(BM_GraphicsFrameTwoColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicsFrameFourColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicsFrameSixteenColours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GraphicsFrameUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TeletextPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TeletextPageUnchanged)->Unit(benchmark::kMicrosecond);
