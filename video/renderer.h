// Scanline renderer of the graphics modes and the frame buffer planes.
#pragma once
#include <cstdint>

constexpr int kFrameWidth = 640;
constexpr int kLogicalRows = 313;
constexpr int kDisplayRows = 626;

struct FrameBuffer {
  uint8_t logical[kLogicalRows][kFrameWidth];  // logical colours 0-15
  uint8_t display[kDisplayRows][kFrameWidth];  // colour numbers 0-7
};

struct RendererState {
  int first_display_row;
  int display_height_lines;
};

extern FrameBuffer frame_buffer;
extern RendererState renderer;

void InitRenderer();
// Forgets what output rows first..first+count-1 were drawn from, so the next
// line drawn into each is drawn in full: for anything that writes the frame
// buffer planes other than RenderLine.
void InvalidateRenderedRows(int first, int count);
void BuildUnpackTables();
void RenderLine();
