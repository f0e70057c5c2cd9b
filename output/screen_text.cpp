// Screen text: teletext bytes are characters already; graphics cells are
// pictures of characters, read back against the OS's own font.
#include "output/screen_text.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/machine.h"
#include "io/system_via.h"
#include "video/teletext.h"
#include "video/video_ula.h"

namespace {

constexpr int kGlyphs = 96;  // 0x20-0x7F, 8 bytes each, top row first, bit 7 leftmost

uint64_t Glyph(const uint8_t* ram, int at) {
  uint64_t g = 0;
  for (int i = 0; i < 8; ++i) g = (g << 8) | ram[at + i];
  return g;
}

// The font: of the runs of 96 glyphs in the OS area whose first (the space)
// is blank and whose others are all drawn, the one that reads the most of
// the screen's cells (code and tables can look like a font too).
int FindFont(const uint8_t* ram, const std::vector<uint64_t>& cells) {
  const int first = 0xC000, last = 0xFC00 - kGlyphs * 8;
  int best = -1;
  size_t best_count = 0;
  std::unordered_set<uint64_t> glyphs;
  for (int f = first; f <= last; ++f) {
    if (Glyph(ram, f) != 0) continue;
    bool ok = true;
    for (int g = 1; g < kGlyphs - 1 && ok; ++g) ok = Glyph(ram, f + 8 * g) != 0;
    if (!ok) continue;
    glyphs.clear();
    for (int g = 1; g < kGlyphs; ++g) glyphs.insert(Glyph(ram, f + 8 * g));
    size_t count = 0;
    for (uint64_t cell : cells)  // blank cells say nothing (a misplaced run can hold a blank)
      count += cell != 0 && ~cell != 0 && (glyphs.count(cell) || glyphs.count(~cell));
    if (best < 0 || count > best_count) {
      best = f;
      best_count = count;
    }
  }
  return best;
}

// The logical colour of pixel k of a screen byte at 1, 2 or 4 bits a pixel:
// its bits sit at 7 - k, 7 - k - (pixels a byte), ..., most significant first.
int PixelColour(uint8_t b, int bpp, int k) {
  const int per_byte = 8 / bpp;
  int colour = 0;
  for (int bit = 0; bit < bpp; ++bit)
    colour = (colour << 1) | ((b >> (7 - k - bit * per_byte)) & 1);
  return colour;
}

char MatchCell(const uint8_t* ram, int font, uint64_t cell) {
  if (cell == 0) return ' ';
  if (font < 0) return '?';
  for (int pass = 0; pass < 2; ++pass) {
    for (int g = 0; g < kGlyphs; ++g)
      if (Glyph(ram, font + 8 * g) == (pass ? ~cell : cell)) return static_cast<char>(g + 32);
  }
  return '?';
}

void AppendRow(std::string* text, const char* row, int length) {
  while (length > 0 && row[length - 1] == ' ') --length;
  text->append(row, length);
  text->push_back('\n');
}

// Blank rows at the end are left out.
void TrimEnd(std::string* text) {
  while (!text->empty() && text->back() == '\n') text->pop_back();
  if (!text->empty()) text->push_back('\n');
}

}  // namespace

std::string ScreenText(const Machine& m) {
  std::string text;
  if (TeletextSelected(m.video_ula)) {
    char rows[25][41];
    TeletextPageText(m, rows);
    for (const auto& row : rows) AppendRow(&text, row, 40);
    TrimEnd(&text);
    return text;
  }
  const int bpp = BitsPerPixel(m.video_ula);
  if (bpp != 1 && bpp != 2 && bpp != 4) return text;
  const uint8_t* ram = m.memory_map.ram;
  const uint8_t* r = m.crtc.r;
  const int columns = r[1] / bpp, text_rows = r[6] & 0x7F;
  const uint32_t wrap = ScreenWrapSize(m.peripherals);
  const uint32_t start = ((r[12] & 0x3F) * 256u + r[13]) * 8;
  // Each cell's 8 x 8 pixels, set where they differ from the cell's most
  // common colour, as 64 bits (top row in the high byte, bit 7 leftmost).
  std::vector<uint64_t> cells;
  for (int row = 0; row < text_rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      int colours[8][8];
      int count[16] = {};
      for (int byte = 0; byte < bpp; ++byte) {
        uint32_t address = start + (static_cast<uint32_t>(row) * r[1] + column * bpp + byte) * 8;
        if (address & 0x8000) address -= wrap;
        for (int line = 0; line < 8; ++line) {
          const uint8_t b = ram[(address + line) & 0xFFFF];
          for (int k = 0; k < 8 / bpp; ++k) {
            const int c = PixelColour(b, bpp, k);
            colours[line][byte * (8 / bpp) + k] = c;
            ++count[c];
          }
        }
      }
      int background = 0;
      for (int c = 1; c < 16; ++c)
        if (count[c] > count[background]) background = c;
      uint64_t bits = 0;
      for (int line = 0; line < 8; ++line)
        for (int x = 0; x < 8; ++x) bits = (bits << 1) | (colours[line][x] != background);
      cells.push_back(bits);
    }
  }
  const int font = FindFont(ram, cells);
  std::string row_text;
  for (int row = 0; row < text_rows; ++row) {
    row_text.clear();
    for (int column = 0; column < columns; ++column)
      row_text.push_back(MatchCell(ram, font, cells[static_cast<size_t>(row) * columns + column]));
    AppendRow(&text, row_text.data(), static_cast<int>(row_text.size()));
  }
  TrimEnd(&text);
  return text;
}
