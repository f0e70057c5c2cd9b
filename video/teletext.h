// Teletext (SAA5050-style) page renderer with the project's own glyph store.
#pragma once
#include <cstdint>

struct TeletextState {
  int flash_phase;          // 0 shown, 1 hidden
  uint32_t flash_next_ms;
  int half_select;
};

extern TeletextState teletext;

void InitTeletext();
void BuildGlyphStore();
void RenderTeletextFrame();
