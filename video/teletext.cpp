// Teletext in the style of the SAA5050 character generator: the whole 40 x 25
// page is drawn once per presented frame from 1000 bytes of screen memory.
// The glyphs are the project's own dot matrices of the English character set.
// Not modelled: character rounding (double-height rows repeat dot rows as they
// are), the SAA5050's 7-bit view of control codes (only 0x81-0x9F act), and
// the box and double-height blanking rules of broadcast teletext.
#include "video/teletext.h"

#include <cstring>

#include "core/machine.h"
#include "video/teletext_characters.h"

namespace {

// The flash phases in 2 MHz cycles: shown for 667 ms, hidden for 333 ms.
constexpr uint64_t kFlashShownCycles = 1334000, kFlashHiddenCycles = 666000;

// Three tables of 256 glyphs of 10 dot rows; bit 7 is the leftmost dot.
enum { kNormal, kTopHalf, kBottomHalf };
// Each dot is two pixels wide: the 16-pixel mask of a dot row as two 64-bit
// words (pixel 0 in the lowest byte), 0xFF where the dot is set.
struct GlyphStore {
  uint8_t glyphs[3][256][10];
  uint64_t dot_mask[256][2];
};

void ParseCharacterSet(uint8_t (&glyphs)[3][256][10]) {
  for (int code = 0; code < 128; ++code)
    std::memcpy(glyphs[kNormal][code], kTeletextDotRows[code].data(), 10);
}

void BuildMosaics(uint8_t (&glyphs)[3][256][10]) {
  for (int n = 0; n < 64; ++n) {
    uint8_t* contiguous = glyphs[kNormal][0x80 + n];
    uint8_t* separated = glyphs[kNormal][0xC0 + n];
    for (int r = 0; r < 10; ++r) {
      // Sixel pair of this dot row: 0 top, 1 middle, 2 bottom.
      const int band = r <= 2 ? 0 : r <= 6 ? 1 : 2;
      const int left = (n >> (2 * band)) & 1, right = (n >> (2 * band + 1)) & 1;
      contiguous[r] = static_cast<uint8_t>((left ? 0xF0 : 0) | (right ? 0x0F : 0));
      // Separated sixels leave rows 2, 6 and 9 and dot columns 3 and 7 clear.
      const bool gap = r == 2 || r == 6 || r == 9;
      separated[r] = gap ? 0 : static_cast<uint8_t>((left ? 0xE0 : 0) | (right ? 0x0E : 0));
    }
  }
}

GlyphStore BuildGlyphStore() {
  GlyphStore store{};
  ParseCharacterSet(store.glyphs);
  BuildMosaics(store.glyphs);
  for (int g = 0; g < 256; ++g) {
    for (int r = 0; r < 10; ++r) {
      store.glyphs[kTopHalf][g][r] = store.glyphs[kNormal][g][r / 2];
      store.glyphs[kBottomHalf][g][r] = store.glyphs[kNormal][g][5 + r / 2];
    }
  }
  for (int b = 0; b < 256; ++b) {
    uint64_t half[2] = {0, 0};
    for (int d = 0; d < 8; ++d) {
      if (b & (0x80 >> d)) half[d / 4] |= 0xFFFFull << (16 * (d % 4));
    }
    store.dot_mask[b][0] = half[0];
    store.dot_mask[b][1] = half[1];
  }
  return store;
}

const GlyphStore kGlyphStore = BuildGlyphStore();

// Where the page is read from: the teletext address translation of the
// screen start (R12 bit 5 inverted, offset 0x74 pages).
inline uint32_t PageStart(const Crtc6845& crtc) {
  return (((crtc.r[kCrtcStartAddressHigh] ^ 0x20) + 0x74) << 8) + crtc.r[kCrtcStartAddressLow];
}

// The next byte address: past 0x7FFF the page continues at 0x7C00.
inline uint32_t NextAddress(uint32_t a) {
  ++a;
  return (a & 0x8000) ? 0x7C00 : a;
}

struct RowState {
  uint8_t foreground = 7, shown = 7, background = 0;
  bool flash = false, concealed = false;
  enum Mode { kAlpha, kContiguous, kSeparated } mode = kAlpha;
  bool separated = false, double_height = false, double_seen = false, hold = false;
  uint8_t held = 0x20;
};

// The shown foreground: the background during the hidden flash phase, black
// while concealed, else the foreground.
inline void RecomputeShown(RowState* s, int flash_phase) {
  if (s->concealed) {
    s->shown = 0;
  } else {
    s->shown = (s->flash && flash_phase == 1) ? s->background : s->foreground;
  }
}

void ApplyControlCode(TeletextState& teletext, uint8_t code, RowState* s, int flash_phase) {
  switch (code) {
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
    case 0x85:
    case 0x86:
    case 0x87:
      s->foreground = code - 0x80;
      s->concealed = false;
      RecomputeShown(s, flash_phase);
      s->mode = RowState::kAlpha;
      break;
    case 0x88:  // flash
      s->flash = true;
      RecomputeShown(s, flash_phase);
      break;
    case 0x89:  // steady
      s->flash = false;
      RecomputeShown(s, flash_phase);
      break;
    case 0x8C:  // normal height
      s->double_height = false;
      s->hold = false;
      break;
    case 0x8D:  // double height
      s->double_height = true;
      if (!s->double_seen) {
        teletext.half_select ^= 1;
        s->double_seen = true;
      }
      s->hold = false;
      break;
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
      s->foreground = code - 0x90;
      s->concealed = false;
      RecomputeShown(s, flash_phase);
      s->mode = s->separated ? RowState::kSeparated : RowState::kContiguous;
      break;
    case 0x98:  // conceal
      s->concealed = true;
      s->shown = 0;
      s->background = 0;
      break;
    case 0x99:  // contiguous graphics
      s->separated = false;
      s->mode = RowState::kContiguous;
      s->hold = false;
      break;
    case 0x9A:  // separated graphics
      s->separated = true;
      s->mode = RowState::kSeparated;
      s->hold = false;
      break;
    case 0x9C:  // black background
      s->background = 0;
      RecomputeShown(s, flash_phase);
      break;
    case 0x9D:  // new background
      s->background = s->foreground;
      RecomputeShown(s, flash_phase);
      break;
    case 0x9E: s->hold = true; break;
    case 0x9F: s->hold = false; break;
    default: break;  // 0x8A, 0x8B, 0x8E, 0x8F, 0x90, 0x9B
  }
}

// The glyph number byte b shows, after its control code (if any) has acted.
inline int SelectGlyph(uint8_t b, RowState* s) {
  const int seven = b & 0x7F;
  int character;
  if (s->hold && seven < 0x20) {
    character = s->held;
  } else {
    character = (b >= 0x81 && b <= 0x9F) ? 0x20 : b;
  }
  if (seven >= 0x20) s->held = b;
  int c = character & 0x7F;
  if (c < 0x20) c = 0x20;
  if (s->mode != RowState::kAlpha) {
    if (c < 0x40) {
      c += 0x60;
    } else if (c >= 0x60) {
      c += 0x40;
    }
    if (s->mode == RowState::kSeparated && c >= 0x80) c += 0x40;
  }
  return c;
}

inline void DrawCell(FrameBuffer& frame_buffer, int row, int column, const uint8_t* glyph,
                     uint8_t fg, uint8_t bg) {
  const uint64_t fg_bytes = fg * 0x0101010101010101ull;
  const uint64_t bg_bytes = bg * 0x0101010101010101ull;
  const uint64_t differ = fg_bytes ^ bg_bytes;
  uint8_t* out = &frame_buffer.display[20 * row][16 * column];
  for (int r = 0; r < 10; ++r) {
    const uint64_t* mask = kGlyphStore.dot_mask[glyph[r]];
    const uint64_t left = bg_bytes ^ (differ & mask[0]);
    const uint64_t right = bg_bytes ^ (differ & mask[1]);
    std::memcpy(out, &left, 8);
    std::memcpy(out + 8, &right, 8);
    std::memcpy(out + kFrameWidth, &left, 8);
    std::memcpy(out + kFrameWidth + 8, &right, 8);
    out += 2 * kFrameWidth;
  }
}

void DrawTeletextCursor(Machine& m) {
  const uint8_t* r = m.crtc.r;
  const VideoUla& video_ula = m.video_ula;
  FrameBuffer& frame_buffer = m.frame_buffer;
  if ((video_ula.control & 0xE0) == 0) return;
  if ((r[kCrtcInterlaceAndSkew] & 0xC0) == 0xC0) return;
  if ((r[kCrtcCursorStart] & 0x60) == 0x20) return;
  if ((r[kCrtcCursorStart] & 0x40) && !m.run_loop.cursor_blink_on) return;
  const int offset = (r[kCrtcCursorHigh] - r[kCrtcStartAddressHigh]) * 256 -
                     r[kCrtcStartAddressLow] + r[kCrtcCursorLow];
  if (offset < 0 || offset > 999) return;
  const int row = offset / 40, column = offset % 40;
  m.teletext.row_sources[row].valid = false;  // drawn over: the next page draws it again
  const int x0 = 16 * column + ((video_ula.control & 0x80) ? 2 : 3);
  const int x1 = 16 * column + ((video_ula.control & 0x80) ? 15 : 14);
  for (int j = r[kCrtcCursorStart] & 0x1F; j <= r[kCrtcCursorEnd]; ++j) {
    std::memset(&frame_buffer.display[20 * row + j][x0], 7, x1 - x0 + 1);
  }
}

}  // namespace

void InitTeletext(TeletextState& t) {
  t = TeletextState{};
  t.half_select = 1;
}

void ForgetTeletextRows(TeletextState& t) {
  t.rows_on_plane = false;
  for (TeletextRowSource& source : t.row_sources) source.valid = false;
}

const uint8_t* TeletextGlyph(int table, int glyph) {
  return kGlyphStore.glyphs[table >= 0 && table < 3 ? table : kNormal][glyph & 0xFF];
}

void RenderTeletextFrame(Machine& m) {
  TeletextState& teletext = m.teletext;
  InvalidateRenderedRows(m.renderer, 0, kLogicalRows);  // the page is drawn over the display plane
  const uint64_t now = m.run_loop.cycles_total;
  if (now > teletext.flash_next_cycle) {
    teletext.flash_phase ^= 1;
    teletext.flash_next_cycle =
        now + (teletext.flash_phase == 1 ? kFlashHiddenCycles : kFlashShownCycles);
  }
  const int flash_phase = teletext.flash_phase;

  m.renderer.teletext_geometry_due = true;

  const uint8_t* ram = m.memory_map.ram;
  uint32_t address = PageStart(m.crtc);
  teletext.half_select = 1;
  for (int row = 0; row < 25; ++row) {
    uint8_t bytes[40];
    for (uint8_t& b : bytes) {
      b = ram[address & 0xFFFF];
      address = NextAddress(address);
    }
    TeletextRowSource& source = teletext.row_sources[row];
    if (source.valid && source.flash_phase == flash_phase &&
        source.half_select_in == teletext.half_select &&
        std::memcmp(source.bytes, bytes, sizeof bytes) == 0) {
      teletext.half_select = source.half_select_out;
      continue;
    }
    source.valid = true;
    teletext.rows_on_plane = true;
    std::memcpy(source.bytes, bytes, sizeof bytes);
    source.flash_phase = static_cast<uint8_t>(flash_phase);
    source.half_select_in = static_cast<uint8_t>(teletext.half_select);
    RowState s;
    for (int column = 0; column < 40; ++column) {
      const uint8_t b = bytes[column];
      if (b >= 0x81 && b <= 0x9F) ApplyControlCode(teletext, b, &s, flash_phase);
      const int glyph = SelectGlyph(b, &s);
      const int table = !s.double_height            ? kNormal
                        : teletext.half_select == 0 ? kTopHalf
                                                    : kBottomHalf;
      DrawCell(m.frame_buffer, row, column, kGlyphStore.glyphs[table][glyph], s.shown,
               s.background);
    }
    source.half_select_out = static_cast<uint8_t>(teletext.half_select);
  }

  DrawTeletextCursor(m);
  m.crtc.clear_pending = true;
}

void TeletextPageText(const Machine& m, char rows[25][41]) {
  uint32_t address = PageStart(m.crtc);
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 40; ++column) {
      const int c = m.memory_map.ram[address & 0xFFFF] & 0x7F;
      address = NextAddress(address);
      rows[row][column] = c < 0x20 ? ' ' : static_cast<char>(c);
    }
    rows[row][40] = '\0';
  }
}
