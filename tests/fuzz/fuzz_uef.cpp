// Fuzz target: the UEF reader, player and tape writer. Each input is read as
// a whole file and, behind a UEF header, as a list of chunks. A tape that is
// read plays every item once with a duration that is never negative, ends
// where it should, and written back reads as the same events and bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "storage/uef.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void Exercise(const uint8_t* data, size_t size, int baud) {
  UefTape tape;
  std::string error;
  if (!ReadUef(data, size, &tape, &error)) {
    Check(!error.empty() && tape.events.empty() && tape.bytes.empty());
    return;
  }
  Check(error.empty() && tape.events.size() <= kUefMaxEvents && tape.bytes.size() <= size * 1100);
  size_t expected = 0;
  for (const UefEvent& e : tape.events) {
    bool counted = e.kind == UefEventKind::kData || e.kind == UefEventKind::kBits;
    expected += counted ? e.count : 1;
    if (e.kind == UefEventKind::kData) Check(e.first + static_cast<size_t>(e.count) <= tape.bytes.size());
  }
  size_t items = 0;
  for (;;) {
    UefItem item = NextUefItem(&tape, baud);
    if (item.kind == UefItemKind::kEnd) break;
    Check(item.duration >= 0 && ++items <= expected);
    if (item.kind == UefItemKind::kByte) Check(item.duration > 0 && item.baud > 0);
  }
  Check(items == expected && UefAtEnd(tape));
  UefPosition end = tape.position;
  Check(NextUefItem(&tape, baud).kind == UefItemKind::kEnd && tape.position == end);
  RewindUef(&tape);
  Check(tape.position == UefPosition{});

  std::vector<uint8_t> again = WriteUefTape(tape, baud & 1);
  UefTape back;
  Check(ReadUef(again.data(), again.size(), &back, &error));
  Check(back.events == tape.events && back.bytes == tape.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int baud = size ? (data[0] & 0x80 ? 300 : 1200) : 1200;
  Exercise(data, size, baud);
  std::vector<uint8_t> file = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0};
  file.insert(file.end(), data, data + size);
  Exercise(file.data(), file.size(), baud + 1);
  return 0;
}
