// The SAA5050 teletext character generator. The dot matrices of the English
// character set are the project's own (as in video/teletext.cpp): code, then
// dot rows 1-9 (row 0 and missing rows blank); five-dot rows are dots 1-5 of
// the six-dot cell, the six-dot rows of the three-quarters sign dots 0-5.
#include "video/saa5050.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "video/teletext_characters.h"

namespace {

constexpr bool Dot(uint8_t row, int d) {
  return d >= 0 && d < 6 && ((row >> (6 - d)) & 1);
}

// One cell line of an alphanumeric: dot row r shown at half-dot resolution,
// rounded against `neighbour` (the row above on even-field lines, below on
// odd). A diagonal step between the two rows gets the half-dot that joins it.
constexpr uint16_t RoundedLine(uint8_t row, uint8_t neighbour, bool rounded) {
  uint16_t m = 0;
  for (int c = 0; c < 6; ++c) {
    if (!Dot(row, c)) continue;
    m |= static_cast<uint16_t>(3u << (2 * c));
    if (!rounded || Dot(neighbour, c)) continue;
    if (Dot(neighbour, c + 1) && !Dot(row, c + 1)) m |= static_cast<uint16_t>(1u << (2 * c + 2));
    if (Dot(neighbour, c - 1) && !Dot(row, c - 1)) m |= static_cast<uint16_t>(1u << (2 * c - 1));
  }
  return m;
}

// A mosaic cell line: bands of field lines 0-2, 3-6, 7-9 (cell lines 0-5,
// 6-13, 14-19), halves of 3 dots. Separated blocks lose their left dot and
// their bottom field line.
constexpr uint16_t MosaicLine(int pattern, bool separated, int line) {
  const int band = line < 6 ? 0 : line < 14 ? 1 : 2;
  if (separated && (line == 4 || line == 5 || line == 12 || line == 13 || line >= 18)) return 0;
  uint16_t m = 0;
  if (pattern & (1 << (2 * band))) m |= separated ? 0x03C : 0x03F;
  if (pattern & (2 << (2 * band))) m |= separated ? 0xF00 : 0xFC0;
  return m;
}

constexpr void MakeLines(uint8_t glyph, uint8_t part, bool rounded, uint16_t* lines) {
  uint16_t whole[20] = {};
  if (glyph >= 0x80) {
    const int pattern = glyph & 0x3F;
    for (int l = 0; l < 20; ++l) whole[l] = MosaicLine(pattern, glyph >= 0xC0, l);
  } else if (glyph >= 0x20) {
    const std::array<uint8_t, 10>& rows = kTeletextDotRows[glyph];
    for (int l = 0; l < 20; ++l) {
      const int r = l / 2, n = (l & 1) ? r + 1 : r - 1;
      whole[l] = RoundedLine(rows[r], n >= 0 && n < 10 ? rows[n] : 0, rounded);
    }
  }
  // Double height: each cell line shown twice, from the upper or lower half.
  // So the four lines of a dot row are rounded from above, above, below, below.
  for (int l = 0; l < 20; ++l) {
    lines[l] = part == kSaa5050TopHalf      ? whole[l / 2]
               : part == kSaa5050BottomHalf ? whole[10 + l / 2]
                                            : whole[l];
  }
}

// The cell lines of every glyph part as 12-bit half-dot masks.
using Pixels16 = uint8_t __attribute__((vector_size(16)));

// The 16 pixels of a cell line, a byte each (0xFF lit).
struct alignas(16) LinePixels {
  uint8_t pixel[kSaa5050CellWidth];
};

// The cell lines of every glyph part as their pixel masks (327 KB, built by
// the compiler into read-only data, so a page faults in only the fraction of
// it that it shows), so drawing a cell line is one load, an AND, an XOR and
// a store.
struct GlyphPixels {
  LinePixels lines[256][4][kSaa5050CellLines];  // parts 0-2; 3 blank (a part no cell has)
  LinePixels colours[8];                        // each colour number in 16 bytes
};

constexpr GlyphPixels BuildGlyphPixels() {
  GlyphPixels t{};
  for (int g = 0; g < 256; ++g) {
    for (int p = 0; p < 3; ++p) {
      uint16_t masks[kSaa5050CellLines] = {};
      MakeLines(static_cast<uint8_t>(g), static_cast<uint8_t>(p), true, masks);
      for (int l = 0; l < kSaa5050CellLines; ++l) {
        for (int h = 0; h < kSaa5050HalfDots; ++h) {
          if (!(masks[l] & (1u << h))) continue;
          for (int x = Saa5050HalfDotPixel(h); x < Saa5050HalfDotPixel(h + 1); ++x)
            t.lines[g][p][l].pixel[x] = 0xFF;
        }
      }
    }
  }
  for (int c = 0; c < 8; ++c)
    for (uint8_t& b : t.colours[c].pixel) b = static_cast<uint8_t>(c);
  return t;
}

constexpr GlyphPixels kGlyphPixels = BuildGlyphPixels();

}  // namespace

static_assert(std::is_trivially_copyable_v<Saa5050Cell>);
static_assert(std::is_trivially_copyable_v<Saa5050Scan>);

bool FindSaa5050FlashShown(uint32_t field) {
  return field % 64 < 48;
}

void DecodeSaa5050Row(Saa5050Scan* scan, const uint8_t* bytes, bool flash_shown,
                      Saa5050Cell* cells) {
  // The row's attributes at their defaults.
  uint8_t foreground = 7, background = 0;
  bool mosaic = false, separated = false, flash = false, conceal = false;
  bool double_height = false, hold = false, had_double_height = false;
  uint8_t held = 0x20;  // the held mosaic, as its glyph (so in its own form)
  const bool lower_row = scan->lower_row;

  for (int column = 0; column < kSaa5050Columns; ++column) {
    const uint8_t c = bytes[column] & 0x7F;

    // Set-at codes act in their own cell.
    switch (c) {
      case 0x09: flash = false; break;
      case 0x0C:
        if (double_height) held = 0x20;  // a size change, not a repeated code
        double_height = false;
        break;
      case 0x0D: had_double_height = true; break;
      case 0x18: conceal = true; break;
      case 0x19: separated = false; break;
      case 0x1A: separated = true; break;
      case 0x1C: background = 0; break;
      case 0x1D: background = foreground; break;
      case 0x1E: hold = true; break;
      default: break;
    }

    uint8_t glyph = 0x20;
    if (c >= 0x20) {
      if (mosaic && (c & 0x20)) {
        glyph = static_cast<uint8_t>((separated ? 0xC0 : 0x80) | (c & 0x1F) | ((c & 0x40) >> 1));
        held = glyph;
      } else {
        glyph = c;  // alphanumerics, and capitals blasting through mosaics
      }
    } else if (hold && mosaic) {
      glyph = held;
    }
    if (conceal) glyph = 0x20;
    uint8_t part = kSaa5050Whole;
    if (double_height) {
      part = lower_row ? kSaa5050BottomHalf : kSaa5050TopHalf;
    } else if (lower_row) {
      glyph = 0x20;  // normal height on a lower row: background only
    }
    cells[column] = {glyph, part, flash && !flash_shown ? background : foreground, background};

    // Set-after codes act from the next cell.
    if (c >= 0x01 && c <= 0x07) {
      foreground = c;
      conceal = false;
      if (mosaic) held = 0x20;
      mosaic = false;
    } else if (c >= 0x11 && c <= 0x17) {
      foreground = c - 0x10;
      conceal = false;
      if (!mosaic) held = 0x20;
      mosaic = true;
    } else if (c == 0x08) {
      flash = true;
    } else if (c == 0x0D) {
      if (!double_height) held = 0x20;
      double_height = true;
    } else if (c == 0x1F) {
      hold = false;
    }
  }
  scan->lower_row = !lower_row && had_double_height;
}

// Four cells (64 pixels, a cache line of the plane) at a time: their colours
// spread over 16 bytes each, then on each of the 20 lines each glyph's pixel
// mask chooses between them, four 16-byte stores filling the line.
void DrawSaa5050Row(const Saa5050Cell* cells, uint8_t* out, int stride) {
  constexpr int kGroup = 4;
  static_assert(kSaa5050Columns % kGroup == 0);
  for (int c = 0; c < kSaa5050Columns; c += kGroup, out += kGroup * kSaa5050CellWidth) {
    const LinePixels* lines[kGroup];
    Pixels16 bg[kGroup], differ[kGroup];
    for (int i = 0; i < kGroup; ++i) {
      const Saa5050Cell& cell = cells[c + i];
      lines[i] = kGlyphPixels.lines[cell.glyph][cell.part & 3];
      Pixels16 fg;
      std::memcpy(&bg[i], kGlyphPixels.colours[cell.background & 7].pixel, sizeof bg[i]);
      std::memcpy(&fg, kGlyphPixels.colours[cell.foreground & 7].pixel, sizeof fg);
      differ[i] = bg[i] ^ fg;
    }
    uint8_t* p = out;
    for (int l = 0; l < kSaa5050CellLines; ++l, p += stride) {
      for (int i = 0; i < kGroup; ++i) {
        Pixels16 mask;
        std::memcpy(&mask, lines[i][l].pixel, sizeof mask);
        const Pixels16 w = bg[i] ^ (differ[i] & mask);
        std::memcpy(p + i * kSaa5050CellWidth, &w, sizeof w);
      }
    }
  }
}

void RenderSaa5050Row(Saa5050Scan* scan, const uint8_t* bytes, bool flash_shown, uint8_t* out,
                      int stride) {
  Saa5050Cell cells[kSaa5050Columns];
  DecodeSaa5050Row(scan, bytes, flash_shown, cells);
  DrawSaa5050Row(cells, out, stride);
}

void RenderSaa5050Page(const uint8_t* bytes, bool flash_shown, uint8_t* out, int stride) {
  Saa5050Scan scan{};
  for (int row = 0; row < kSaa5050Rows; ++row) {
    RenderSaa5050Row(&scan, bytes + row * kSaa5050Columns, flash_shown,
                     out + row * kSaa5050CellLines * stride, stride);
  }
}

void XorSaa5050Cursor(uint8_t* out, int stride, int row, int column, int columns, int first_line,
                      int last_line) {
  if (row < 0 || row >= kSaa5050Rows) return;
  const int x0 = column < 0 ? 0 : column;
  const int x1 = column + columns > kSaa5050Columns ? kSaa5050Columns : column + columns;
  const int l0 = first_line < 0 ? 0 : first_line;
  const int l1 = last_line >= kSaa5050CellLines ? kSaa5050CellLines - 1 : last_line;
  for (int l = l0; l <= l1; ++l) {
    uint8_t* p = out + (row * kSaa5050CellLines + l) * stride;
    for (int x = x0 * kSaa5050CellWidth; x < x1 * kSaa5050CellWidth; ++x) p[x] ^= 7;
  }
}

void MakeSaa5050GlyphLines(uint8_t glyph, uint8_t part, bool rounded, uint16_t* lines) {
  MakeLines(glyph, part % 3, rounded, lines);
}
