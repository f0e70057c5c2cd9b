// Teletext: the page the SAA5050 (video/saa5050.h) makes of 1000 bytes of
// screen memory, drawn whole into the display plane for each presented frame,
// with the CRTC's cursor inverted over it.
#pragma once
#include <cstdint>

#include "video/saa5050.h"

struct Machine;

// What a row of the page was last decoded from, the cells the SAA5050 made of
// it, and whether they are on the display plane as drawn: a row read again
// from the same bytes, flash phase and double-height state decodes the same,
// and looks the same where it is still on the plane.
struct TeletextRowSource {
  bool valid;    // drawn on the display plane from these cells
  bool decoded;  // cells hold the decoding of bytes, flash_shown and lower_row_in
  uint8_t bytes[40];
  bool flash_shown;
  bool lower_row_in, lower_row_out;
  Saa5050Cell cells[40];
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
// page is drawn whole (from the decoded rows that are still as they were).
void ForgetTeletextRows(TeletextState& t);
// The 25 rows of the page as text: the 40 bytes of each row read as 7 bits
// (as the SAA5050 reads them) and the control codes (below 0x20) as spaces.
void TeletextPageText(const Machine& m, char rows[25][41]);

// The record in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveTeletext(const TeletextState& t, StateWriter& w);
bool LoadTeletext(TeletextState& t, StateReader& r);
