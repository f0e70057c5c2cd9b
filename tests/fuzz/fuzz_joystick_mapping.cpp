// Fuzz target: the joy.config reader. Every entry text must end its own line
// inside its 100 bytes, and the mapping box's text is made of them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/joystick_mapping.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JoystickMapping mapping{};
  ApplyJoystickMapping(mapping, data, size);
  Check(mapping.active);
  size_t expected = 0;
  for (int i = 0; i < 14; ++i) {
    if (mapping.key[i] == 0) continue;
    const size_t n = strnlen(mapping.entry_text[i], sizeof mapping.entry_text[i]);
    Check(n < sizeof mapping.entry_text[i] && n > 0 && mapping.entry_text[i][n - 1] == '\n');
    expected += n;
  }
  const std::string text = JoystickMappingText(mapping);
  Check(text.size() == expected);
  return 0;
}
