// Clearing large records by handing their pages back: every byte in the span
// reads zero afterwards, none outside it changes, and a machine used and set
// up again matches a new one byte for byte.
#include "core/clear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/machine.h"

namespace {

struct ClearCase {
  size_t offset, length;
};

TEST(ClearBytes, ZeroesExactlyTheSpan) {
  // Spans that start and end inside pages, on page edges, below the size
  // where pages are handed back, and one of several hundred pages.
  const ClearCase cases[] = {{0, 0},
                             {3, 1},
                             {5, 4096},
                             {4096, 4096 * 20},
                             {17, 65535},
                             {1, 65536 + 7},
                             {4095, 4096 * 30 + 2},
                             {100, 1000000},
                             {0, 4096 * 300},
                             {4096 * 2 - 1, 4096 * 64 + 1}};
  constexpr size_t kSize = 4096 * 320;
  std::vector<uint8_t> bytes(kSize);
  for (const ClearCase& c : cases) {
    for (size_t i = 0; i < kSize; ++i) bytes[i] = uint8_t(0xA5 ^ i);
    ClearBytes(bytes.data() + c.offset, c.length);
    size_t wrong = 0;
    for (size_t i = 0; i < kSize; ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.length;
      if (bytes[i] != (inside ? 0 : uint8_t(0xA5 ^ i))) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "offset " << c.offset << " length " << c.length;
    // The pages handed back take writes again.
    bytes[c.offset + c.length / 2] = 1;
    EXPECT_EQ(bytes[c.offset + c.length / 2], 1);
  }
}

TEST(ClearBytes, MachineSetUpAgainMatchesANewOne) {
  auto fresh = std::make_unique<Machine>();
  InitMachine(*fresh, 7);
  auto used = std::make_unique<Machine>();
  InitMachine(*used, 7);
  // Every large record dirtied, as a run with a tape, discs and a picture leaves them.
  std::memset(used->tape_deck.tape_buffer, 0x55, sizeof used->tape_deck.tape_buffer);
  for (DiskDrive& d : used->drives) std::memset(d.image, 0x66, sizeof d.image);
  std::memset(&used->frame_buffer, 0x07, sizeof used->frame_buffer);
  std::memset(used->memory_map.slots, 0x77, sizeof used->memory_map.slots);
  std::memset(used->memory_map.ram, 0x88, sizeof used->memory_map.ram);
  InitMachine(*used, 7);
  EXPECT_EQ(std::memcmp(static_cast<const void*>(fresh.get()), static_cast<const void*>(used.get()),
                        sizeof(Machine)),
            0);
}

}  // namespace
