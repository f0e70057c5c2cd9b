// Display geometry and presentation: the window is sized to the picture the
// renderers measured, and each paint turns the display plane's colour numbers
// into the client-area picture, copied unscaled at width 640 and stretched
// (nearest pixel, as a plain-copy blit) otherwise.
#include "output/presentation.h"

#include <algorithm>

#include "core/machine.h"
#include "session/session.h"
#include "video/frame_geometry.h"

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

// Sizes the current window for a client area of width x client_height; the
// outer height starts at probe_height and is corrected by the frame height.
void MakeLayout(Session& s, int width, int client_height, int probe_height) {
  PresentationState& presentation = s.presentation;
  const HostWindow window = s.current_window;
  if (window == HostWindow::kMain && HostWindowIsNormal(window)) {
    const HostRect rect = HostWindowRect(window);
    HostMoveWindow(window, rect.left, rect.top, width + 6, probe_height);
    int cw = 0, ch = 0;
    HostClientSize(window, &cw, &ch);
    const int frame = probe_height - ch;
    if (frame > 0) HostMoveWindow(window, rect.left, rect.top, width + 6, frame + client_height);
    presentation.geometry_dirty = true;
    presentation.display_size_items_enabled = true;
  } else if (window == HostWindow::kFullScreen || HostWindowIsMaximised(window)) {
    presentation.geometry_dirty = true;
    presentation.display_size_items_enabled = false;
  }
  // A minimised window is left alone.
}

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

void UpdateGraphicsGeometry(Session& s) {
  const Settings& settings = s.settings;
  PresentationState& presentation = s.presentation;
  // The whole visible area, whatever the picture's own height and place.
  const int h = kVisibleLines;
  const bool large = settings.display_size == 3;
  const int width = large ? 960 : 640;
  const int client_height = large ? 3 * h : 2 * h;
  if (h != presentation.last_picture_height || presentation.teletext_layout ||
      settings.display_size != presentation.last_display_size) {
    MakeLayout(s, width, client_height, 100);
    presentation.last_picture_height = h;
  }
  presentation.teletext_layout = false;
  presentation.last_display_size = settings.display_size;
  presentation.picture_height = h;
}

void UpdateTeletextGeometry(Session& s) {
  const Settings& settings = s.settings;
  PresentationState& presentation = s.presentation;
  const bool large = settings.display_size == 3;
  const int width = large ? 960 : 640;
  const int client_height = large ? 750 : 500;
  if (presentation.last_picture_height != 250 || !presentation.teletext_layout ||
      settings.display_size != presentation.last_display_size) {
    MakeLayout(s, width, client_height, client_height);
    presentation.last_picture_height = 250;
  }
  presentation.teletext_layout = true;
  presentation.last_display_size = settings.display_size;
}

void ClearBackground(ClientPicture* out) {
  std::fill(out->pixels.begin(), out->pixels.end(), kBackground);
}

void TakePictureGeometry(Session& s) {
  RendererState& r = s.machine->renderer;
  if (r.layout_reset) {
    s.presentation.last_picture_height = 0;
    r.layout_reset = false;
  }
  if (r.clear_background) {
    s.presentation.geometry_dirty = true;
    r.clear_background = false;
  }
  if (r.graphics_geometry_due) {
    UpdateGraphicsGeometry(s);
    r.graphics_geometry_due = false;
  }
  if (r.teletext_geometry_due) {
    UpdateTeletextGeometry(s);
    s.presentation.picture_height = 250;
    r.teletext_geometry_due = false;
  }
}

HostFramePaint PlanFramePaint(Session& s, int client_width, int client_height) {
  const Settings& settings = s.settings;
  PresentationState& presentation = s.presentation;
  const RendererState& renderer = s.machine->renderer;
  HostFramePaint p;
  p.client_width = client_width = std::max(client_width, 0);
  p.client_height = client_height = std::max(client_height, 0);
  if (client_width == 0 || client_height == 0) return p;

  const bool teletext_picture = presentation.teletext_layout;
  p.first_row = teletext_picture ? 0 : 2 * kVisibleFirstLine;
  p.rows = 2 * presentation.picture_height;

  if (client_width == kFrameWidth) {  // unscaled copy to the top-left corner
    p.width = kFrameWidth;
    p.height = p.rows;
    return p;
  }
  if (settings.hide_overscan && client_width != 960 && !teletext_picture) {
    p.first_row = 2 * renderer.first_display_row;
    p.rows = 2 * renderer.display_height_lines;
  }
  int x = 0, y = 0, w = client_width, h = client_height;
  if (settings.maintain_aspect && p.rows > 0) {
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
                  s.machine->frame_buffer.display[0], 0, kDisplayRows, out);
}

void PaintWindow(Session& s) {
  const HostWindow window = s.current_window;
  int width = 0, height = 0;
  HostClientSize(window, &width, &height);
  HostFramePaint paint = PlanFramePaint(s, width, height);
  if (s.presentation.geometry_dirty) {
    paint.clear = true;
    s.presentation.geometry_dirty = false;
  }
  HostPaintFrame(window, paint, s.machine->frame_buffer.display[0], kDisplayRows);
}
