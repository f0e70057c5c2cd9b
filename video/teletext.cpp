// Teletext: each presented frame the page is read from screen memory through
// the teletext address translation and handed to the SAA5050 a row at a time;
// its 640 x 500 pixels cover lines 0-499 of the display plane. A row whose
// bytes, flash phase (if it has the flash code) and double-height state are as
// last time is not decoded again, and is left as it was drawn while the plane
// still holds it.
#include "video/teletext.h"

#include <cstring>

#include "core/machine.h"
#include "core/state_io.h"
#include "video/saa5050.h"

namespace {

// Where the page is read from: the teletext address translation of the
// screen start (R12 bit 5 inverted, offset 0x74 pages).
inline uint32_t PageStart(const Crtc6845& crtc) {
  return (((crtc.r[kCrtcStartAddressHigh] ^ 0x20) + 0x74) << 8) + crtc.r[kCrtcStartAddressLow];
}

// The next byte address: past 0x7FFF the page continues at 0x7C00.
inline uint32_t NextAddress(uint32_t a) {
  ++a;
  return (a & 0x8000) ? 0x7C00 : a;
}

// The row and column the CRTC's cursor falls on, or false when it is not
// shown: no cursor width in the ULA, cursor skew 3, the cursor off, in its
// blink's off phase, or off the page.
bool FindTeletextCursor(const Machine& m, int* row, int* column) {
  const uint8_t* r = m.crtc.r;
  if ((m.video_ula.control & 0xE0) == 0) return false;
  if ((r[kCrtcInterlaceAndSkew] & 0xC0) == 0xC0) return false;
  if ((r[kCrtcCursorStart] & 0x60) == 0x20) return false;
  if ((r[kCrtcCursorStart] & 0x40) && !m.run_loop.cursor_blink_on) return false;
  const int offset = (r[kCrtcCursorHigh] - r[kCrtcStartAddressHigh]) * 256 -
                     r[kCrtcStartAddressLow] + r[kCrtcCursorLow];
  if (offset < 0 || offset > 999) return false;
  *row = offset / 40;
  *column = offset % 40;
  return true;
}

}  // namespace

void InitTeletext(TeletextState& t) {
  t = TeletextState{};
}

void ForgetTeletextRows(TeletextState& t) {
  t.rows_on_plane = false;
  for (TeletextRowSource& source : t.row_sources) source.valid = false;
}

void RenderTeletextFrame(Machine& m) {
  TeletextState& teletext = m.teletext;
  InvalidateRenderedRows(m.renderer, 0, kLogicalRows);  // the page is drawn over the display plane
  m.renderer.teletext_geometry_due = true;
  const bool flash_shown = FindSaa5050FlashShown(teletext.field_count);

  const uint8_t* ram = m.memory_map.ram;
  uint8_t* const plane = m.frame_buffer.display[0];
  uint32_t address = PageStart(m.crtc);
  Saa5050Scan scan{};
  for (int row = 0; row < kSaa5050Rows; ++row) {
    uint8_t bytes[kSaa5050Columns];
    if (address + kSaa5050Columns <= 0x8000) {  // the usual case: no wrap within the row
      std::memcpy(bytes, ram + address, sizeof bytes);
      address += kSaa5050Columns;
      if (address == 0x8000) address = 0x7C00;
    } else {
      for (uint8_t& b : bytes) {
        b = ram[address & 0xFFFF];
        address = NextAddress(address);
      }
    }
    TeletextRowSource& source = teletext.row_sources[row];
    if (source.decoded && (source.flash_shown == flash_shown || !source.flashes) &&
        source.lower_row_in == scan.lower_row &&
        std::memcmp(source.bytes, bytes, sizeof bytes) == 0) {
      scan.lower_row = source.lower_row_out;
      if (source.valid) continue;
    } else {
      source.valid = false;
      std::memcpy(source.bytes, bytes, sizeof bytes);
      source.flash_shown = flash_shown;
      source.flashes =
          std::memchr(bytes, 0x08, sizeof bytes) || std::memchr(bytes, 0x88, sizeof bytes);
      source.lower_row_in = scan.lower_row;
      DecodeSaa5050Row(&scan, bytes, flash_shown, source.cells);
      source.lower_row_out = scan.lower_row;
      source.decoded = true;
    }
    source.valid = true;
    source.cursor_column = -1;
    teletext.rows_on_plane = true;
    DrawSaa5050Row(source.cells, plane + row * kSaa5050CellLines * kFrameWidth, kFrameWidth);
  }

  // The cursor: XOR is its own inverse, so a row whose cursor moved, went or
  // came has the old one taken off and the new one put on; a row with the
  // cursor where it was is left as it is.
  int cursor_row = -1, cursor_column = -1;
  if (!FindTeletextCursor(m, &cursor_row, &cursor_column)) cursor_row = -1;
  const uint8_t first = m.crtc.r[kCrtcCursorStart] & 0x1F;
  const uint8_t last = m.crtc.r[kCrtcCursorEnd] & 0x1F;
  for (int row = 0; row < kSaa5050Rows; ++row) {
    TeletextRowSource& source = teletext.row_sources[row];
    const int8_t column = static_cast<int8_t>(row == cursor_row ? cursor_column : -1);
    if (source.cursor_column == column &&
        (column < 0 || (source.cursor_first == first && source.cursor_last == last)))
      continue;
    if (source.cursor_column >= 0)
      XorSaa5050Cursor(plane, kFrameWidth, row, source.cursor_column, 1, source.cursor_first,
                       source.cursor_last);
    if (column >= 0) XorSaa5050Cursor(plane, kFrameWidth, row, column, 1, first, last);
    source.cursor_column = column;
    source.cursor_first = first;
    source.cursor_last = last;
  }
  m.crtc.clear_pending = true;
}

void TeletextPageText(const Machine& m, char rows[25][41]) {
  uint32_t address = PageStart(m.crtc);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 40; ++column) {
      const int c = m.memory_map.ram[address & 0xFFFF] & 0x7F;
      address = NextAddress(address);
      rows[row][column] = c < 0x20 ? ' ' : static_cast<char>(c);
    }
    rows[row][40] = '\0';
  }
}

// Version 2 holds the chip's field count alone: the rows last drawn are the
// renderer's to make again. Version 1 held them too (5,132 bytes, the count
// first).
constexpr size_t kTeletextV1Size = 5132;

void SaveTeletext(const TeletextState& t, StateWriter& w) {
  StatePut(w, &t.field_count, sizeof t.field_count);
}

bool LoadTeletext(TeletextState& t, StateReader& r) {
  InitTeletext(t);
  if (!StateTake(r, &t.field_count, sizeof t.field_count)) return false;
  if (r.version == 1) {
    uint8_t rest[kTeletextV1Size - sizeof t.field_count];
    if (!StateTake(r, rest, sizeof rest)) return false;
  }
  return true;
}
