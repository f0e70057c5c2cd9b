// The SAA5050 model: a busy page (text, colours, mosaics, hold, double height,
// flash) decoded and drawn whole into a 640-wide plane.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "video/saa5050.h"

namespace {

// Fills 25 rows of 40 with codes 0x20 to 0x7F, then puts codes with bit 7 set at fixed columns.
// Those columns all differ, so no override hides another.
std::vector<uint8_t> BusyPage() {
  std::vector<uint8_t> page(1000);
  for (int i = 0; i < 1000; ++i) {
    const int row = i / 40, column = i % 40;
    uint8_t b = static_cast<uint8_t>(0x20 + (i * 7) % 0x60);
    if (column == 0) b = static_cast<uint8_t>(0x81 + row % 7);
    if (column == 8) b = 0x88;
    if (column == 12) b = static_cast<uint8_t>(0x91 + row % 7);
    if (column == 13 && row % 3 == 0) b = 0x9A;
    if (column == 20) b = 0x9E;
    if (column == 24) b = 0x9D;
    if (column == 30 && row % 5 == 0) b = 0x8D;
    page[i] = b;
  }
  return page;
}

void BM_Saa5050Page(benchmark::State& state) {
  const std::vector<uint8_t> page = BusyPage();
  std::vector<uint8_t> plane(640 * kSaa5050PageLines);
  // Advances once an iteration, so the flash state passed to the renderer follows a running field
  // count.
  uint32_t field = 0;
  for (auto _ : state) {
    RenderSaa5050Page(page.data(), FindSaa5050FlashShown(field++), plane.data(), 640);
    // Comes after the page, which is redrawn whole each time, so the cursor is applied to fresh
    // pixels.
    XorSaa5050Cursor(plane.data(), 640, 5, 10, 1, 18, 19);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_Saa5050Page)->Unit(benchmark::kMicrosecond);
