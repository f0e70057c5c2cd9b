// Scanline renderer of the graphics modes. Each scan line is drawn whole the
// moment the CRTC begins it, from the chip's counters (row address, raster
// address, display enable), the CRTC and ULA registers and screen memory at
// that instant: the bytes are unpacked into logical colours (the logical
// plane), then looked up in the palette into colour numbers (the display
// plane, two rows per output row). The picture's left edge is where the
// horizontal sync puts it: R2 sets how long after the line's first character
// the sync comes, and the television shows the line from a fixed time after
// its sync. The cursor is inverted over what it covers, on the lines and at
// the character the CRTC gives it.
#include "video/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/clear.h"
#include "core/machine.h"
#include "core/state_io.h"
#include "video/frame_geometry.h"

namespace {

// The logical colour of each host pixel a screen byte covers, for each form
// (bits per pixel x clock rate), from the data sheet's pixel packing.
enum { kForm1High, kForm1Low, kForm2High, kForm2Low, kForm4High, kForm4Low, kFormCount };
struct HostPixelTable {
  alignas(16) uint8_t pixels[kFormCount][256][16];
};

constexpr int FormOf(int bpp, int w) {
  const int base = bpp == 1 ? kForm1High : bpp == 2 ? kForm2High : kForm4High;
  return base + (w == 16 ? 1 : 0);
}

constexpr HostPixelTable BuildHostPixels() {
  uint8_t unpack4[256] = {};   // 4 bpp: left pixel in the high nibble, right in the low
  uint16_t unpack2[256] = {};  // 2 bpp: pixel 0 (leftmost) in bits 15-12 ... pixel 3 in bits 3-0
  for (int b = 0; b < 256; ++b) {
    auto bit = [b](int n) { return (b >> n) & 1; };
    unpack4[b] =
        static_cast<uint8_t>((bit(7) << 7) | (bit(5) << 6) | (bit(3) << 5) | (bit(1) << 4) |
                             (bit(6) << 3) | (bit(4) << 2) | (bit(2) << 1) | bit(0));
    uint16_t two = 0;
    for (int k = 0; k < 4; ++k)
      two |= static_cast<uint16_t>(((bit(7 - k) << 1) | bit(3 - k)) << (12 - 4 * k));
    unpack2[b] = two;
  }
  HostPixelTable t{};
  for (int b = 0; b < 256; ++b) {
    for (int w : {8, 16}) {
      uint8_t* p1 = t.pixels[FormOf(1, w)][b];
      uint8_t* p2 = t.pixels[FormOf(2, w)][b];
      uint8_t* p4 = t.pixels[FormOf(4, w)][b];
      for (int i = 0; i < w; ++i) {
        p1[i] = (b >> (7 - i / (w / 8))) & 1;
        p2[i] = (unpack2[b] >> (12 - 4 * (i / (w / 4)))) & 0x0F;
        p4[i] = i < w / 2 ? unpack4[b] >> 4 : unpack4[b] & 0x0F;
      }
    }
  }
  return t;
}

constexpr HostPixelTable kHostPixels = BuildHostPixels();
const auto& host_pixels = kHostPixels.pixels;

// The colour number each logical colour shows now: flashing colours take
// their second colour (XOR 7) while the flash select bit is 1.
void ResolvePalette(const VideoUla& ula, uint8_t colours[16]) {
  const uint8_t flash = (ula.control & 0x01) ? 7 : 0;
  for (int i = 0; i < 16; ++i) {
    const uint8_t c = ula.palette[i];
    colours[i] = (c & 8) ? ((c & 7) ^ flash) : (c & 7);
  }
}

const RendererColourCache& CachedColours(Machine& m, int form, int w) {
  const VideoUla& video_ula = m.video_ula;
  RendererColourCache& colour_cache = m.renderer.colour_cache;
  const uint8_t flash = video_ula.control & 0x01;
  if (colour_cache.form == form && colour_cache.flash == flash &&
      std::memcmp(colour_cache.palette, video_ula.palette, 16) == 0) {
    return colour_cache;  // the usual case: nothing changed since the last line
  }
  uint8_t colours[16];
  ResolvePalette(video_ula, colours);
  colour_cache.flash = flash;
  std::memcpy(colour_cache.palette, video_ula.palette, 16);
  if (colour_cache.form != form || std::memcmp(colour_cache.colours, colours, 16) != 0) {
    colour_cache.form = form;
    std::memcpy(colour_cache.colours, colours, 16);
    for (int b = 0; b < 256; ++b) {
      for (int i = 0; i < w; ++i) colour_cache.pixels[b][i] = colours[host_pixels[form][b][i]];
    }
  }
  return colour_cache;
}

// The byte the video ULA fetches for address counter value ma on raster
// line ra. MA13 selects the teletext addressing (A0-A9 from MA0-MA9, A10-A13
// high, A14 from MA11); otherwise eight bytes a character, and with MA12 set
// the adder moves the address back by the screen size, mod 32K.
inline uint32_t ScreenAddress(uint32_t ma, int ra, uint32_t wrap_size) {
  if (ma & 0x2000) return 0x3C00u | ((ma & 0x800u) << 3) | (ma & 0x3FFu);
  uint32_t a = ((ma & 0xFFFu) << 3) | static_cast<uint32_t>(ra & 7);
  if (ma & 0x1000) a = (a + 0x8000u - wrap_size) & 0x7FFFu;
  return a;
}

// The screen bytes of a line from address counter ma on.
void GatherBytes(const uint8_t* ram, uint32_t ma, int ra, uint32_t wrap_size, int columns,
                 uint8_t* bytes) {
  const uint32_t last = ma + static_cast<uint32_t>(columns) - 1;
  const uint32_t address = ScreenAddress(ma, ra, wrap_size);
  if (!(ma & 0x2000) && (ma & 0x3000) == (last & 0x3000) &&
      address + 8u * static_cast<uint32_t>(columns - 1) < 0x8000) {
    // One run of bytes 8 apart. Eight bytes packed into one store: byte
    // stores here, one per column, stall against the strided loads.
    const uint8_t* p = ram + address;
    int c = 0;
    for (; c + 8 <= columns; c += 8) {
      uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= uint64_t{p[8 * (c + k)]} << (8 * k);
      std::memcpy(bytes + c, &word, 8);
    }
    for (; c < columns; ++c) bytes[c] = p[8 * c];
    return;
  }
  for (int c = 0; c < columns; ++c)
    bytes[c] = ram[ScreenAddress((ma + static_cast<uint32_t>(c)) & 0x3FFF, ra, wrap_size)];
}

// Unpacks a line's screen bytes into the logical plane and, unless the line
// is blank (coloured null), into the display row.
template <int W>
void UnpackBytes(const uint8_t* bytes, int columns, const uint8_t (*unpacked)[16],
                 const uint8_t (*coloured)[16], uint8_t* logical, uint8_t* display) {
  for (int c = 0; c < columns; ++c) {
    const uint8_t b = bytes[c];
    std::memcpy(logical + c * W, unpacked[b], W);
    if (coloured) std::memcpy(display + c * W, coloured[b], W);
  }
}

// The cursor, inverted (XOR 7) into the display plane, so it shows on every
// colour: where the CRTC's cursor output comes on (the cursor address being
// fetched on a raster line from R10 to R11, blink permitting), delayed by
// R8's cursor skew, the ULA's enabled segments: the first character (bit 7),
// the second (bit 6), the third and fourth (bit 5).
void DrawCursor(Machine& m, int out_row, int x, int w) {
  const uint8_t segments = m.video_ula.control & 0xE0;
  for (int k = 0; k < 4; ++k) {
    const uint8_t bit = k == 0 ? 0x80 : k == 1 ? 0x40 : 0x20;
    if (!(segments & bit)) continue;
    const int x0 = std::max(x + k * w, 0), x1 = std::min(x + (k + 1) * w, kFrameWidth);
    for (int half = 0; half < 2; ++half) {
      uint8_t* p = m.frame_buffer.display[2 * out_row + half];
      for (int px = x0; px < x1; ++px) p[px] ^= 7;
    }
  }
  m.renderer.row_sources[out_row].valid = false;  // drawn afresh next frame
}

// A row below the picture: black in both planes.
void ClearRow(Machine& m, int out_row) {
  FrameBuffer& frame_buffer = m.frame_buffer;
  RendererRowSource& source = m.renderer.row_sources[out_row];
  if (source.valid && source.cleared) return;
  std::memset(frame_buffer.logical[out_row], 0, kFrameWidth);
  std::memset(frame_buffer.display[2 * out_row], 0, 2 * kFrameWidth);
  source.valid = true;
  source.cleared = true;
}

// A row of the picture from its screen bytes: columns characters from address
// counter ma, the first at pixel left; the rest of the row is border, black.
// A gap line (raster address bit 3 set) is black, though its bytes still
// reach the logical plane.
void DrawRow(Machine& m, int out_row, bool gap, int form, int w, int columns, int left, uint32_t ma,
             int ra, uint32_t wrap_size) {
  FrameBuffer& frame_buffer = m.frame_buffer;
  uint8_t bytes[kRowBytes];
  GatherBytes(m.memory_map.ram, ma, ra, wrap_size, columns, bytes);
  // The colour numbers of each byte's pixels; none for a gap line.
  const RendererColourCache* cache = gap ? nullptr : &CachedColours(m, form, w);
  RendererRowSource& source = m.renderer.row_sources[out_row];
  if (source.valid && !source.cleared && source.gap == gap && source.form == form &&
      source.columns == columns && source.left == left &&
      (gap || std::memcmp(source.colours, cache->colours, 16) == 0) &&
      std::memcmp(source.bytes, bytes, columns) == 0) {
    return;  // drawn from the same: as it is
  }
  source.valid = true;
  source.cleared = false;
  source.gap = gap;
  source.form = static_cast<uint8_t>(form);
  source.columns = static_cast<uint8_t>(columns);
  source.left = static_cast<uint16_t>(left);
  if (!gap) std::memcpy(source.colours, cache->colours, 16);
  std::memcpy(source.bytes, bytes, columns);

  uint8_t* logical = frame_buffer.logical[out_row];
  uint8_t* display = frame_buffer.display[2 * out_row];
  const uint8_t(*unpacked)[16] = host_pixels[form];
  const uint8_t(*coloured)[16] = gap ? nullptr : cache->pixels;
  if (w == 8)
    UnpackBytes<8>(bytes, columns, unpacked, coloured, logical + left, display + left);
  else
    UnpackBytes<16>(bytes, columns, unpacked, coloured, logical + left, display + left);
  if (gap) {
    std::memset(display, 0, kFrameWidth);
  } else {
    const int right = left + columns * w;
    std::memset(display, 0, left);
    std::memset(display + right, 0, kFrameWidth - right);
  }
  std::memcpy(frame_buffer.display[2 * out_row + 1], display, kFrameWidth);
}

// The pixel of the line's first character: the television starts its picture
// 15 us after the horizontal sync, which comes R2 characters after the first
// character; R8's display skew delays the characters. 0 for the operating
// system's modes (the sync 30 characters of 0.5 us or 15 of 1 us before the
// line's end).
inline int PictureLeft(const Crtc6845& crtc, int w) {
  const int to_sync_end = crtc.r[kCrtcHorizontalTotal] + 1 - crtc.r[kCrtcHorizontalSyncPosition];
  return to_sync_end * w - 15 * 16 + CrtcDisplaySkew(crtc) * w;
}

}  // namespace

void InitRenderer(Machine& m) {
  ClearBytes(&m.frame_buffer, sizeof m.frame_buffer);
  m.renderer = RendererState{};
  m.renderer.colour_cache.form = -1;
  InvalidateRenderedRows(m.renderer, 0, kLogicalRows);
  ForgetTeletextRows(m.teletext);
}

void InvalidateRenderedRows(RendererState& r, int first, int count) {
  for (int row = std::max(first, 0); row < std::min(first + count, kLogicalRows); ++row)
    r.row_sources[row].valid = false;
}

void RenderLine(Machine& m) {
  const Crtc6845& crtc = m.crtc;
  const VideoUla& video_ula = m.video_ula;
  RendererState& renderer = m.renderer;
  const int out_row = m.run_loop.lines_since_vsync;
  const int line = crtc.line_in_frame;
  if (line == 0) renderer.first_display_row = out_row;
  if (TeletextSelected(video_ula)) return;
  if (m.teletext.rows_on_plane) ForgetTeletextRows(m.teletext);  // graphics drawn over the page
  if (crtc.clear_pending && crtc.row == 0) {
    std::memset(m.frame_buffer.logical, 0, sizeof m.frame_buffer.logical);
    InvalidateRenderedRows(renderer, 0, kLogicalRows);
    renderer.clear_background = true;
    m.crtc.clear_pending = false;
  }
  const int ra = crtc.scan_line;
  const uint32_t ma = crtc.row_address;
  if (m.trace.options.crtc && Tracing(m)) {
    TraceRawf(m, "CRTC draw row/raster address: %2d / %2d Row address: %4x", crtc.row, ra,
              unsigned(ma));
  }
  const int bpp = BitsPerPixel(video_ula);
  const int r1 = crtc.r[kCrtcHorizontalDisplayed];
  const bool shown = crtc.row_shown && bpp != 0 && r1 != 0 && CrtcDisplaySkew(crtc) != 3;
  // The picture's height for the presentation: the lines shown, once the
  // display enable goes off (or the whole frame, when it never does).
  if (renderer.lines_shown && (!shown || line == 0)) {
    renderer.display_height_lines = line == 0 ? renderer.lines_shown_count : line;
    renderer.graphics_geometry_due = true;
    renderer.lines_shown = 0;
  }
  if (shown) {
    renderer.lines_shown = 1;
    renderer.lines_shown_count = line + 1;
  }
  if (out_row < 0 || out_row >= kLogicalRows) return;
  if (!shown) {
    ClearRow(m, out_row);
    return;
  }
  const int w = (video_ula.control & 0x10) ? 8 : 16;
  // The characters that land inside the frame buffer's width.
  int left = PictureLeft(crtc, w);
  int first = 0;
  if (left < 0) {
    first = (-left + w - 1) / w;
    left += first * w;
  }
  // (never more than kRowBytes: left is below w here)
  const int columns = std::min({r1 - first, (kFrameWidth - left) / w, kRowBytes});
  if (columns <= 0) {
    ClearRow(m, out_row);
    return;
  }
  const uint32_t wrap_size = ScreenWrapSize(m.peripherals);
  DrawRow(m, out_row, (ra & 8) != 0, FormOf(bpp, w), w, columns, left,
          (ma + static_cast<uint32_t>(first)) & 0x3FFF, ra, wrap_size);

  // The cursor on this line, if the CRTC gives it one.
  if ((video_ula.control & 0xE0) == 0 || CrtcCursorSkew(crtc) == 3 || !CrtcCursorBlinkOn(crtc) ||
      !CrtcCursorOnLine(crtc, ra))
    return;
  const uint32_t cursor = ((crtc.r[kCrtcCursorHigh] << 8) | crtc.r[kCrtcCursorLow]) & 0x3FFF;
  const int column = static_cast<int>((cursor - ma) & 0x3FFF);
  if (column >= r1) return;
  const int x = PictureLeft(crtc, w) + (column + CrtcCursorSkew(crtc) - CrtcDisplaySkew(crtc)) * w;
  if (x >= kFrameWidth || x + 4 * w <= 0) return;
  DrawCursor(m, out_row, x, w);
}

bool LoadFrameBuffer(FrameBuffer& f, StateReader& r) {
  return LoadRecordBytes(f, r);
}

// Version 2: the record up to the renderer's colours and rows last drawn,
// which it makes again (the frame buffer is not saved either). Version 1
// held them too.
constexpr size_t kRendererStateBytes = offsetof(RendererState, colour_cache);

void SaveRenderer(const RendererState& rs, StateWriter& w) {
  StatePut(w, &rs, kRendererStateBytes);
}

bool LoadRenderer(RendererState& rs, StateReader& r) {
  if (r.version == 1) {
    if (!LoadRecordBytes(rs, r)) return false;
  } else if (!StateTake(r, &rs, kRendererStateBytes)) {
    return false;
  }
  ForgetRenderedRows(rs);
  return StateBoolsOk({&rs.graphics_geometry_due, &rs.teletext_geometry_due, &rs.clear_background,
                       &rs.layout_reset});
}

void ForgetRenderedRows(RendererState& r) {
  r.colour_cache = RendererColourCache{};
  r.colour_cache.form = -1;
  InvalidateRenderedRows(r, 0, kLogicalRows);
}
