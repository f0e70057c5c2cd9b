// The SAA5050 teletext character generator: one row of 40 bytes (or a page of
// 25 rows) turned into pixels as the chip turns it into RGB.
//
// Geometry: the chip's cell is 6 dots by 10 lines a field; its character
// rounding works at half-dot resolution, and the two interlaced fields together
// give 20 lines. The 40 cells span the same 40 us of the line as 80 characters
// of MODE 0, so a page is as wide as the graphics modes' 640 pixels: a cell is
// 16 pixels for its 12 half-dots (each half-dot 1 or 2 whole pixels, the ones
// nearest its span, so the dots stay sharp: the six dots are 3, 2, 3, 3, 2, 3
// pixels) by 20 lines, both fields woven: cell line 2r is dot row r as the
// even field shows it (rounded from the row above), line 2r + 1 as the odd
// field shows it (rounded from the row below). A row is 40 x 16 = 640 pixels
// and the page covers lines 0-499 of the display plane.

// Taken as the chip does it where the sources do not settle it: separated
// blocks lose their left dot and bottom field line; on a lower row the
// normal-height cells show background only; flash 48 fields on, 16 off.
//
// Self-contained: plain records, procedures, and constant glyph tables built
// at compile time.
#pragma once
#include <cstdint>

constexpr int kSaa5050Columns = 40;
constexpr int kSaa5050Rows = 25;
constexpr int kSaa5050HalfDots = 12;   // 6 dots of 2 half-dots a cell
constexpr int kSaa5050CellWidth = 16;  // pixels: the 12 half-dots in 16
constexpr int kSaa5050CellLines = 20;  // 10 lines a field, both fields
constexpr int kSaa5050RowWidth = kSaa5050Columns * kSaa5050CellWidth;  // 640
constexpr int kSaa5050PageLines = kSaa5050Rows * kSaa5050CellLines;    // 500
// The pixel of a cell (0-15) that half-dot h (0-11) starts at; it runs to the
// next one's start. Each pixel shows the half-dot under its centre.
constexpr int Saa5050HalfDotPixel(int h) {
  return (4 * h + 1) / 3;
}

// Glyph numbers of a cell: 0x20-0x7F the alphanumeric characters (0x20 the
// space), 0x80 + n the contiguous mosaic of sixel pattern n, 0xC0 + n the
// separated one. Sixel bits: 0 top left, 1 top right, 2 middle left, 3 middle
// right, 4 bottom left, 5 bottom right.
enum Saa5050Part : uint8_t {
  kSaa5050Whole,       // normal height
  kSaa5050TopHalf,     // double height, upper row
  kSaa5050BottomHalf,  // double height, lower row
};

// One decoded cell: what the chip puts out for it.
struct Saa5050Cell {
  uint8_t glyph;
  uint8_t part;        // Saa5050Part
  uint8_t foreground;  // colour numbers 0-7; the background while flash hides the cell
  uint8_t background;
};

// What the chip carries from one row to the next within a field. Zero at the
// top of the page.
struct Saa5050Scan {
  bool lower_row;  // the row before had a double-height code: this row shows bottom halves
};

// The flash phase of a field: the chip's flash runs 48 fields shown, 16 hidden
// (3:1, about 0.78 Hz at 50 fields a second). The caller counts the fields.
bool FindSaa5050FlashShown(uint32_t field);

// Decodes 40 bytes (7 bits each) into cells with the chip's attribute rules,
// and moves `scan` on to the next row.
void DecodeSaa5050Row(Saa5050Scan* scan, const uint8_t* bytes, bool flash_shown,
                      Saa5050Cell* cells);

// Draws 40 cells: 640 pixels by 20 lines from `out`, `stride` bytes a line.
void DrawSaa5050Row(const Saa5050Cell* cells, uint8_t* out, int stride);

// Decode and draw one row.
void RenderSaa5050Row(Saa5050Scan* scan, const uint8_t* bytes, bool flash_shown, uint8_t* out,
                      int stride);

// A page: 1000 bytes, 25 rows, 640 pixels by 500 lines from `out`.
void RenderSaa5050Page(const uint8_t* bytes, bool flash_shown, uint8_t* out, int stride);

// The cursor: the colours inverted (XOR 7) over `columns` cells from (row,
// column) and cell lines first_line-last_line (0-19, the CRTC's raster
// addresses in interlaced sync-and-video). The video ULA decides the width
// and the CRTC the cell (after its cursor delay); this only inverts.
void XorSaa5050Cursor(uint8_t* out, int stride, int row, int column, int columns, int first_line,
                      int last_line);

// The 20 cell lines of a glyph part as 12-bit masks (bit h = half-dot h, the
// leftmost bit 0), with the chip's rounding or, for comparison, with each dot
// row simply shown twice. Rounding applies to alphanumerics only.
void MakeSaa5050GlyphLines(uint8_t glyph, uint8_t part, bool rounded, uint16_t* lines);
