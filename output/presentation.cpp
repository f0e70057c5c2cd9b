// The picture in the window: the visible area of every frame, whatever its
// mode, scaled into the client area (nearest pixel, as a plain-copy blit),
// copied unscaled when the client is the area's own size. The window is sized
// only at start and when the user chooses a size.
#include "output/presentation.h"

#include <algorithm>

#include "core/machine.h"
#include "session/session.h"
#include "video/frame_geometry.h"
#include "video/saa5050.h"

// The BBC's RGB output: each of red, green and blue fully on or off.
const HostColour kHostColours[8] = {{0, 0, 0},   {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

namespace {

constexpr uint32_t kBackground = 0x141414;  // RGB(20, 20, 20)

// Colour numbers as 0xRRGGBB; the bitmap's colour table repeats the eight
// colours, so every byte value maps (only 0-7 occur).
uint32_t host_rgb[256];
bool host_rgb_built = false;

void BuildHostRgb() {
  for (int i = 0; i < 256; ++i) {
    const HostColour& c = kHostColours[i & 7];
    host_rgb[i] = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
  }
  host_rgb_built = true;
}

// The display rows a paint reads: rows outside what the caller holds (a
// picture taller than the plane below its first row) are black.
struct PlaneRows {
  const uint8_t* rows;
  int first, count;
  const uint8_t* Row(int row) const {
    static const uint8_t kBlackRow[kFrameWidth] = {};
    row -= first;
    return row >= 0 && row < count ? rows + static_cast<size_t>(row) * kFrameWidth : kBlackRow;
  }
};

void EnsureSize(int width, int height, ClientPicture* out) {
  if (out->width == width && out->height == height &&
      out->pixels.size() == static_cast<size_t>(width) * height) {
    return;
  }
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, kBackground);
}

// Stretches 640 x rows display rows from first_row into the rectangle.
void Stretch(const PlaneRows& plane, int first_row, int rows, int x, int y, int w, int h,
             ClientPicture* out) {
  if (rows <= 0 || w <= 0 || h <= 0) return;
  // Source column of each destination column, computed once.
  static std::vector<int> columns;
  columns.resize(w);
  for (int i = 0; i < w; ++i) columns[i] = static_cast<int>(int64_t{i} * kFrameWidth / w);
  const int x_begin = std::max(0, -x), x_end = std::min(w, out->width - x);
  for (int j = std::max(0, -y); j < h && y + j < out->height; ++j) {
    const uint8_t* src = plane.Row(first_row + static_cast<int>(int64_t{j} * rows / h));
    uint32_t* dst = &out->pixels[static_cast<size_t>(y + j) * out->width + x];
    for (int i = x_begin; i < x_end; ++i) dst[i] = host_rgb[src[columns[i]]];
  }
}

}  // namespace

void InitPresentation(PresentationState& p) {
  p = PresentationState{};
  p.display_size_items_enabled = true;
  if (!host_rgb_built) BuildHostRgb();
}

int AreaFirstLine(const Settings& settings) {
  return settings.hide_overscan ? kPictureFirstLine : kVisibleFirstLine;
}
int AreaLines(const Settings& settings) {
  return settings.hide_overscan ? kPictureLines : kVisibleLines;
}

void ScaledClientSize(const Settings& settings, int scale, int* width, int* height) {
  scale = std::clamp(scale, 1, kWindowScales);
  *width = kFrameWidth * scale;
  *height = 2 * AreaLines(settings) * scale;
}

std::string SizeItemText(const Settings& settings, int scale) {
  int w = 0, h = 0;
  ScaledClientSize(settings, scale, &w, &h);
  return std::to_string(scale) + "\u00D7 (" + std::to_string(w) + " \u00D7 " + std::to_string(h) +
         ")";
}

int WindowScaleShown(const Session& s) {
  const PresentationState& p = s.presentation;
  if (!p.display_size_items_enabled) return 0;
  for (int scale = 1; scale <= kWindowScales; ++scale) {
    int w = 0, h = 0;
    ScaledClientSize(s.settings, scale, &w, &h);
    if (p.client_width == w && p.client_height == h) return scale;
  }
  return 0;
}

void LayOutWindow(Session& s) {
  PresentationState& p = s.presentation;
  p.geometry_dirty = true;
  // Full screen, maximised and minimised windows keep their size.
  if (s.current_window != HostWindow::kMain || !HostWindowIsNormal(HostWindow::kMain)) return;
  int w = 0, h = 0;
  ScaledClientSize(s.settings, s.settings.window_scale, &w, &h);
  HostSetClientSize(HostWindow::kMain, w, h);
  p.client_width = w;
  p.client_height = h;
  p.display_size_items_enabled = true;
}

void ClearBackground(ClientPicture* out) {
  std::fill(out->pixels.begin(), out->pixels.end(), kBackground);
}

void TakePictureGeometry(Session& s) {
  RendererState& r = s.machine->renderer;
  PresentationState& p = s.presentation;
  r.layout_reset = false;  // a restart changes nothing in the window
  if (r.clear_background) {
    p.geometry_dirty = true;
    r.clear_background = false;
  }
  if (r.graphics_geometry_due) {
    p.teletext_layout = false;
    r.graphics_geometry_due = false;
  }
  if (r.teletext_geometry_due) {
    p.teletext_layout = true;
    r.teletext_geometry_due = false;
  }
}

int PlaneRowsShown(const Session& s) {
  return s.presentation.teletext_layout ? kSaa5050PageLines : kDisplayRows;
}

HostFramePaint PlanFramePaint(Session& s, int client_width, int client_height) {
  const Settings& settings = s.settings;
  PresentationState& presentation = s.presentation;
  HostFramePaint p;
  p.client_width = client_width = std::max(client_width, 0);
  p.client_height = client_height = std::max(client_height, 0);
  if (client_width == 0 || client_height == 0) return p;

  // The area's rows of the display plane. A graphics frame's output row n is
  // plane rows 2n and 2n + 1; the teletext page's 500 rows start where the
  // CRTC's frame starts on the television.
  const int first_line = AreaFirstLine(settings);
  p.rows = 2 * AreaLines(settings);
  p.first_row = presentation.teletext_layout
                    ? 2 * (first_line - s.machine->renderer.first_display_row)
                    : 2 * first_line;

  int x = 0, y = 0, w = client_width, h = client_height;
  if (settings.maintain_aspect) {
    const double source_ratio = static_cast<double>(kFrameWidth) / p.rows;
    const double client_ratio = static_cast<double>(client_width) / client_height;
    if (source_ratio != presentation.last_aspect) {
      p.clear = true;
      presentation.last_aspect = source_ratio;
    }
    if (source_ratio <= client_ratio) {
      h = client_height;
      w = static_cast<int>(int64_t{client_height} * kFrameWidth / p.rows);
      x = (client_width - w) / 2;
      if (w > client_width) w = client_width, x = 0;
    } else {
      w = client_width;
      h = static_cast<int>(int64_t{client_width} * p.rows / kFrameWidth);
      y = (client_height - h) / 2;
      if (h > client_height) h = client_height, y = 0;
    }
  }
  p.x = x, p.y = y, p.width = w, p.height = h;
  return p;
}

void ApplyFramePaint(const HostFramePaint& p, const uint8_t* rows, int plane_first, int plane_rows,
                     ClientPicture* out) {
  if (!host_rgb_built) BuildHostRgb();
  EnsureSize(p.client_width, p.client_height, out);
  if (p.client_width == 0 || p.client_height == 0) return;
  if (p.clear) ClearBackground(out);
  const PlaneRows plane{rows, plane_first, plane_rows};
  if (p.width == kFrameWidth && p.height == p.rows && p.x == 0 && p.y == 0) {
    for (int j = 0; j < p.rows && j < out->height; ++j) {
      const uint8_t* src = plane.Row(p.first_row + j);
      uint32_t* dst = &out->pixels[static_cast<size_t>(j) * out->width];
      const int n = std::min(kFrameWidth, out->width);
      for (int i = 0; i < n; ++i) dst[i] = host_rgb[src[i]];
    }
    return;
  }
  Stretch(plane, p.first_row, p.rows, p.x, p.y, p.width, p.height, out);
}

void PaintFrame(Session& s, int client_width, int client_height, ClientPicture* out) {
  ApplyFramePaint(PlanFramePaint(s, client_width, client_height),
                  s.machine->frame_buffer.display[0], 0, PlaneRowsShown(s), out);
}

void PaintWindow(Session& s) {
  PresentationState& presentation = s.presentation;
  const HostWindow window = s.current_window;
  int width = 0, height = 0;
  HostClientSize(window, &width, &height);
  presentation.client_width = width;
  presentation.client_height = height;
  presentation.display_size_items_enabled =
      window == HostWindow::kMain && HostWindowIsNormal(HostWindow::kMain);
  HostFramePaint paint = PlanFramePaint(s, width, height);
  if (presentation.geometry_dirty) {
    paint.clear = true;
    presentation.geometry_dirty = false;
  }
  HostPaintFrame(window, paint, s.machine->frame_buffer.display[0], PlaneRowsShown(s));
}
