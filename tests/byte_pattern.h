// Bytes whose value tells their position, for the storage tests' images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage_test {

// So a misplaced byte shows.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t salt = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + i / 256 + salt) & 0xFF);
  return v;
}

}  // namespace storage_test
