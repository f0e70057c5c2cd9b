// Teletext (SAA5050-style) page renderer with the project's own glyph store.
#pragma once
#include <cstdint>

struct Machine;

// What a row of the page was last drawn from: a row drawn again from the same
// bytes, flash phase and double-height half looks the same, so it is left as
// it is on the display plane.
struct TeletextRowSource {
  bool valid;
  uint8_t bytes[40];
  uint8_t flash_phase;
  uint8_t half_select_in, half_select_out;
};

struct TeletextState {
  int flash_phase;            // 0 shown, 1 hidden
  uint64_t flash_next_cycle;  // cycles_total at which the phase changes next
  int half_select;
  bool rows_on_plane;  // some row_sources are valid
  TeletextRowSource row_sources[25];
};

void InitTeletext(TeletextState& t);
// The whole page into the display plane, for a presented frame.
void RenderTeletextFrame(Machine& m);
// Something else drew on the display plane (the graphics renderer): the next
// page is drawn whole.
void ForgetTeletextRows(TeletextState& t);
// The 10 dot rows of a glyph; table 0 normal, 1 top half, 2 bottom half.
const uint8_t* TeletextGlyph(int table, int glyph);
// The 25 rows of the page as text: the 40 bytes of each row with bit 7
// cleared and the control codes (below 0x20 after that) as spaces.
void TeletextPageText(const Machine& m, char rows[25][41]);
