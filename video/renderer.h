// Scanline renderer of the graphics modes and the frame buffer planes.
// RenderLine draws the line the CRTC has just begun (its counters in
// Machine::crtc) into output row run_loop.lines_since_vsync.
#pragma once
#include <cstdint>

struct Machine;

constexpr int kFrameWidth = 640;
// The most characters of a line that land in the frame: 8-pixel ones.
constexpr int kRowBytes = kFrameWidth / 8;
constexpr int kLogicalRows = 313;
constexpr int kDisplayRows = 626;

struct FrameBuffer {
  uint8_t logical[kLogicalRows][kFrameWidth];  // logical colours 0-15
  uint8_t display[kDisplayRows][kFrameWidth];  // colour numbers 0-7
};

// The colour numbers of each host pixel for the form and palette last used;
// rebuilt only when either changes (usually never within a frame).
struct RendererColourCache {
  int form;
  uint8_t palette[16];  // the palette and flash bit the colours come from
  uint8_t flash;
  uint8_t colours[16];
  alignas(16) uint8_t pixels[256][16];
};

// What an output row was last drawn from. A row drawn again from the same
// screen bytes, colours and layout comes out as it already is, so it is left
// alone: most rows of most frames.
struct RendererRowSource {
  bool valid;
  bool cleared;  // drawn as a row below the picture
  bool gap;      // a gap line below a cell's eight
  uint8_t form;
  uint8_t columns;
  uint16_t left;
  uint8_t colours[16];
  uint8_t bytes[kRowBytes];
};

struct RendererState {
  int first_display_row;     // output row of the CRTC frame's line 0
  int display_height_lines;  // lines of the last frame's display enable
  uint8_t lines_shown;       // the display enable was on in this frame
  int lines_shown_count;     // ... up to this line
  // What the presentation must take up at the next paint: the picture the
  // renderers measured, and a background clear.
  bool graphics_geometry_due;
  bool teletext_geometry_due;
  bool clear_background;
  bool layout_reset;  // a restart: the window is sized afresh
  RendererColourCache colour_cache;
  RendererRowSource row_sources[kLogicalRows];
};

void InitRenderer(Machine& m);
// Forgets what output rows first..first+count-1 were drawn from, so the next
// line drawn into each is drawn in full: for anything that writes the frame
// buffer planes other than RenderLine.
void InvalidateRenderedRows(RendererState& r, int first, int count);
void RenderLine(Machine& m);

// The records in a save state (core/state_io.h).
struct StateWriter;
struct StateReader;
void SaveFrameBuffer(const FrameBuffer& f, StateWriter& w);
bool LoadFrameBuffer(FrameBuffer& f, StateReader& r);
void SaveRenderer(const RendererState& rs, StateWriter& w);
bool LoadRenderer(RendererState& rs, StateReader& r);
