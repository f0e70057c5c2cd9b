// Scanline renderer of the graphics modes. Each new scanline is drawn whole
// the moment it begins, from the CRTC and ULA state and screen memory at that
// instant: the bytes are unpacked into logical colours (the logical plane),
// then looked up in the palette into colour numbers (the display plane, two
// rows per output row). Not modelled: the CRTC's horizontal timing (the
// picture is centred by formula), the 6845's 14-bit refresh address (the
// screen start is scaled by 8 and wrapped by the addressable latch's screen
// size instead), the delayed display-enable and cursor skew of R8. The cursor
// is inverted over what it covers.
#include "video/renderer.h"

#include <algorithm>
#include <cstring>

#include "core/machine.h"
#include "video/frame_geometry.h"

namespace {

// The logical colour of each host pixel a screen byte covers, for each form
// (bits per pixel x clock rate), from the data sheet's pixel packing.
enum { kForm1High, kForm1Low, kForm2High, kForm2Low, kForm4High, kForm4Low, kFormCount };
struct HostPixelTable {
  alignas(16) uint8_t pixels[kFormCount][256][16];
};

inline int FormOf(int bpp, int w) {
  const int base = bpp == 1 ? kForm1High : bpp == 2 ? kForm2High : kForm4High;
  return base + (w == 16 ? 1 : 0);
}

HostPixelTable BuildHostPixels() {
  uint8_t unpack4[256];   // 4 bpp: left pixel in the high nibble, right in the low
  uint16_t unpack2[256];  // 2 bpp: pixel 0 (leftmost) in bits 15-12 ... pixel 3 in bits 3-0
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

const HostPixelTable kHostPixels = BuildHostPixels();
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

// The screen bytes of a line, 8 apart from address, with the hardware
// wrap-around at 0x8000.
void GatherBytes(const uint8_t* ram, uint32_t address, uint32_t wrap_size, int columns,
                 uint8_t* bytes) {
  if (address + 8u * static_cast<uint32_t>(columns) <= 0x8000) {  // no wrap on this line
    // Eight bytes packed into one store: byte stores here, one per column,
    // stall against the strided loads.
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
  for (int c = 0; c < columns; ++c) {
    if (address & 0x8000) address -= wrap_size;
    bytes[c] = ram[address & 0xFFFF];
    address += 8;
  }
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

// The graphics cursor, inverted (XOR 7) into the display plane once the
// character rows of the presented frame are complete, so it shows on every
// colour. The cursor sits at the character the cursor address selects: its
// row and column count R1 characters a row and start after the left margin,
// like the characters themselves. It covers the scan lines whose raster
// address runs from R10 to R11, as the 6845 compares them: only those the
// character row has (0 to t - 1), each scan line both of its display rows.
void DrawCursor(Machine& m, int t, int bpp, int w, int margin) {
  const uint8_t* r = m.crtc.r;
  const VideoUla& video_ula = m.video_ula;
  FrameBuffer& frame_buffer = m.frame_buffer;
  if ((video_ula.control & 0xE0) == 0) return;
  if ((r[kCrtcInterlaceAndSkew] & 0xC0) == 0xC0) return;  // cursor delay 11: no cursor
  if ((r[kCrtcCursorStart] & 0x60) == 0x20) return;       // blink mode 01: no cursor
  if ((r[kCrtcCursorStart] & 0x40) && !m.run_loop.cursor_blink_on) return;  // blinking, off phase
  const int r1 = r[kCrtcHorizontalDisplayed];
  const int offset = (r[kCrtcCursorHigh] - r[kCrtcStartAddressHigh]) * 256 -
                     r[kCrtcStartAddressLow] + r[kCrtcCursorLow];
  const int q = static_cast<uint8_t>(offset / r1);
  const int k = static_cast<uint8_t>(offset % r1);
  // Only a displayed character row has the cursor.
  if (q >= r[kCrtcVerticalDisplayed] || q * t >= kFieldLines || k > 79) return;
  const int first = r[kCrtcCursorStart] & 0x1F;
  const int last = std::min<int>(r[kCrtcCursorEnd] & 0x1F, t - 1);
  const int y = m.renderer.first_display_row + q * t;
  const int x = (margin + k) * w;
  const int width = bpp * w;
  int x0 = x, x1 = x + width - 1;
  if (!(video_ula.control & 0x80)) ++x0, --x1;
  x1 = std::min(x1, kFrameWidth - 1);
  if (x0 > x1) return;
  for (int j = first; j <= last; ++j) {
    const int out_row = y + j;
    if (out_row < 0) continue;
    if (out_row >= kLogicalRows) break;
    for (int half = 0; half < 2; ++half) {
      uint8_t* p = frame_buffer.display[2 * out_row + half];
      for (int x = x0; x <= x1; ++x) p[x] ^= 7;
    }
    InvalidateRenderedRows(m.renderer, out_row, 1);
  }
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

// A row of the picture from its screen bytes. A gap line (below a cell's 8
// pixel lines in 10-line rows) is black, though its bytes still reach the
// logical plane.
void DrawRow(Machine& m, int out_row, bool gap, int form, int w, int columns, int left,
             uint32_t address, uint32_t wrap_size) {
  FrameBuffer& frame_buffer = m.frame_buffer;
  uint8_t bytes[80];
  GatherBytes(m.memory_map.ram, address, wrap_size, columns, bytes);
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
    // Margins are black; columns no character covered show the logical plane.
    const int right = kFrameWidth - left;
    std::memset(display, 0, left);
    std::memset(display + right, 0, kFrameWidth - right);
    const uint8_t* colours = cache->colours;
    for (int x = left + columns * w; x < right; ++x) display[x] = colours[logical[x] & 0x0F];
  }
  std::memcpy(frame_buffer.display[2 * out_row + 1], display, kFrameWidth);
}

}  // namespace

void InitRenderer(Machine& m) {
  std::memset(&m.frame_buffer, 0, sizeof m.frame_buffer);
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
  const int scanline = m.run_loop.scanline;
  const int out_row = m.run_loop.lines_since_vsync;
  if (scanline == 0) renderer.first_display_row = out_row;
  if (TeletextSelected(video_ula)) return;
  const int t = LinesPerCharacterRow(crtc, video_ula);
  if (t <= 0) return;
  const int row = scanline / t;
  const int line = scanline % t;

  if (m.teletext.rows_on_plane) ForgetTeletextRows(m.teletext);  // graphics drawn over the page
  if (crtc.clear_pending && (row & 0xFF) == 0) {
    std::memset(m.frame_buffer.logical, 0, sizeof m.frame_buffer.logical);
    InvalidateRenderedRows(renderer, 0, kLogicalRows);
    renderer.clear_background = true;
    m.crtc.clear_pending = false;
  }

  const int r1 = crtc.r[kCrtcHorizontalDisplayed];
  const int r6 = crtc.r[kCrtcVerticalDisplayed];
  if (r1 == 0 || r1 > 80 || r6 == 0) return;
  const uint32_t wrap_size = ScreenWrapSize(m.peripherals);
  const int bpp = BitsPerPixel(video_ula);
  if (bpp == 0) return;
  const int w = (video_ula.control & 0x10) ? 8 : 16;
  const int nominal = NominalCharactersPerLine(video_ula);
  const int margin = r1 < nominal ? (nominal - r1) / 2 : 0;
  const int height = t * r6;
  // Every line of the picture is drawn, up to the last scan line of the frame.
  const int drawn_height = std::min(height, kFieldLines);
  const uint32_t start = (crtc.r[kCrtcStartAddressHigh] * 256u + crtc.r[kCrtcStartAddressLow]) * 8u;
  uint32_t address = start + static_cast<uint32_t>(row * r1 * 8 + line);
  if (m.trace.options.crtc && Tracing(m)) {
    TraceRawf(m,
              "CRTC draw char line/offset: %2d / %2d Start Reg(12,13): %4x Start inc. offset: %4x",
              row, line, start, address);
  }

  if (out_row >= 0 && out_row < kLogicalRows) {
    const int form = FormOf(bpp, w);
    const int columns = std::min(r1, kFrameWidth / w - margin);
    if (scanline >= drawn_height)
      ClearRow(m, out_row);
    else
      DrawRow(m, out_row, line >= 8, form, w, columns, margin * w, address, wrap_size);
  }

  if (scanline == drawn_height) {
    DrawCursor(m, t, bpp, w, margin);
    renderer.display_height_lines = height;
    renderer.graphics_geometry_due = true;
  }
}
