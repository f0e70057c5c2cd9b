// Teletext: each presented frame the page is read from screen memory through
// the teletext address translation and handed to the SAA5050 a row at a time;
// its 640 x 500 pixels cover lines 0-499 of the display plane. A row whose
// bytes, flash phase and double-height state are as last time is not decoded
// again, and is left as it was drawn while the plane still holds it.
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
    for (uint8_t& b : bytes) {
      b = ram[address & 0xFFFF];
      address = NextAddress(address);
    }
    TeletextRowSource& source = teletext.row_sources[row];
    if (source.decoded && source.flash_shown == flash_shown &&
        source.lower_row_in == scan.lower_row &&
        std::memcmp(source.bytes, bytes, sizeof bytes) == 0) {
      scan.lower_row = source.lower_row_out;
      if (source.valid) continue;
    } else {
      source.valid = false;
      std::memcpy(source.bytes, bytes, sizeof bytes);
      source.flash_shown = flash_shown;
      source.lower_row_in = scan.lower_row;
      DecodeSaa5050Row(&scan, bytes, flash_shown, source.cells);
      source.lower_row_out = scan.lower_row;
      source.decoded = true;
    }
    source.valid = true;
    teletext.rows_on_plane = true;
    DrawSaa5050Row(source.cells, plane + row * kSaa5050CellLines * kFrameWidth, kFrameWidth);
  }

  int row, column;
  if (FindTeletextCursor(m, &row, &column)) {
    const uint8_t* r = m.crtc.r;
    XorSaa5050Cursor(plane, kFrameWidth, row, column, 1, r[kCrtcCursorStart] & 0x1F,
                     r[kCrtcCursorEnd] & 0x1F);
    teletext.row_sources[row].valid = false;  // drawn over: the next page draws it again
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

void SaveTeletext(const TeletextState& t, StateWriter& w) {
  SaveRecordBytes(t, w);
}

bool LoadTeletext(TeletextState& t, StateReader& r) {
  if (!LoadRecordBytes(t, r) || !StateBoolOk(t.rows_on_plane)) return false;
  for (const TeletextRowSource& row : t.row_sources)
    if (!StateBoolsOk(
            {&row.valid, &row.decoded, &row.flash_shown, &row.lower_row_in, &row.lower_row_out}))
      return false;
  return true;
}
