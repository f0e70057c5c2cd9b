// Teletext (SAA5050-style) page renderer with the project's own glyph store.
#pragma once
#include <cstdint>

struct TeletextState {
  int flash_phase;  // 0 shown, 1 hidden
  uint32_t flash_next_ms;
  int half_select;
};

extern TeletextState teletext;

void InitTeletext();
void BuildGlyphStore();
void RenderTeletextFrame();
// The 10 dot rows of a glyph; table 0 normal, 1 top half, 2 bottom half.
const uint8_t* TeletextGlyph(int table, int glyph);
// The 25 rows of the page as text: the 40 bytes of each row with bit 7
// cleared and the control codes (below 0x20 after that) as spaces.
void TeletextPageText(char rows[25][41]);
