// Teletext: the page the SAA5050 (video/saa5050.h) makes of 1000 bytes of
// screen memory, drawn whole into the display plane for each presented frame,
// with the CRTC's cursor inverted over it.
#pragma once
#include <cstdint>

struct Machine;

// What a row of the page was last drawn from: a row drawn again from the same
// bytes, flash phase and double-height state looks the same, so it is left as
// it is on the display plane.
struct TeletextRowSource {
  bool valid;
  uint8_t bytes[40];
  bool flash_shown;
  bool lower_row_in, lower_row_out;
};

struct TeletextState {
  uint32_t field_count;  // vertical syncs since start-up: the SAA5050's flash counter
  bool rows_on_plane;    // some row_sources are valid
  TeletextRowSource row_sources[25];
};

void InitTeletext(TeletextState& t);
// At every vertical sync, presented or not: the chip counts its fields.
inline void CountTeletextField(TeletextState& t) {
  ++t.field_count;
}
// The whole page into the display plane, for a presented frame.
void RenderTeletextFrame(Machine& m);
// Something else drew on the display plane (the graphics renderer): the next
// page is drawn whole.
void ForgetTeletextRows(TeletextState& t);
// The 25 rows of the page as text: the 40 bytes of each row read as 7 bits
// (as the SAA5050 reads them) and the control codes (below 0x20) as spaces.
void TeletextPageText(const Machine& m, char rows[25][41]);
