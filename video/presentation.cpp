// Display geometry and presentation: the window is sized to the picture the
// renderers measured, and each paint turns the display plane's colour numbers
// into the client-area picture, copied unscaled at width 640 and stretched
// (nearest pixel, as a plain-copy blit) otherwise.
#include "video/presentation.h"

#include <algorithm>

#include "shell/commands.h"
#include "shell/config.h"
#include "shell/host.h"
#include "video/renderer.h"

const HostColour kHostColours[8] = {{0, 0, 0},   {255, 0, 0},    {0, 255, 0},    {255, 244, 15},
                                    {0, 0, 255}, {255, 72, 255}, {28, 253, 255}, {255, 255, 255}};
PresentationState presentation;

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

// One display row as RGB; rows outside the plane (a picture taller than the
// plane below its first row) are black.
inline const uint8_t* SourceRow(int row) {
  static const uint8_t kBlackRow[kFrameWidth] = {};
  return row >= 0 && row < kDisplayRows ? frame_buffer.display[row] : kBlackRow;
}

// Sizes the current window for a client area of width x client_height; the
// outer height starts at probe_height and is corrected by the frame height.
void MakeLayout(int width, int client_height, int probe_height) {
  const HostWindow window = current_window;
  if (window == HostWindow::kMain && HostWindowIsNormal(window)) {
    const HostRect rect = HostWindowRect(window);
    HostMoveWindow(window, rect.left, rect.top, width + 6, probe_height);
    int cw = 0, ch = 0;
    HostClientSize(window, &cw, &ch);
    const int frame = probe_height - ch;
    if (frame > 0) HostMoveWindow(window, rect.left, rect.top, width + 6, frame + client_height);
    presentation.geometry_dirty = true;
    HostEnableMenuItem(133, true);
    HostEnableMenuItem(134, true);
  } else if (window == HostWindow::kFullScreen || HostWindowIsMaximised(window)) {
    presentation.geometry_dirty = true;
    HostEnableMenuItem(133, false);
    HostEnableMenuItem(134, false);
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
void Stretch(int first_row, int rows, int x, int y, int w, int h, ClientPicture* out) {
  if (rows <= 0 || w <= 0 || h <= 0) return;
  // Source column of each destination column, computed once.
  static std::vector<int> columns;
  columns.resize(w);
  for (int i = 0; i < w; ++i) columns[i] = static_cast<int>(int64_t{i} * kFrameWidth / w);
  const int x_begin = std::max(0, -x), x_end = std::min(w, out->width - x);
  for (int j = std::max(0, -y); j < h && y + j < out->height; ++j) {
    const uint8_t* src = SourceRow(first_row + static_cast<int>(int64_t{j} * rows / h));
    uint32_t* dst = &out->pixels[static_cast<size_t>(y + j) * out->width + x];
    for (int i = x_begin; i < x_end; ++i) dst[i] = host_rgb[src[columns[i]]];
  }
}

// The picture of each window, kept between paints like a window's surface.
ClientPicture window_pictures[2];

}  // namespace

void InitPresentation() {
  presentation = PresentationState{};
  if (!host_rgb_built) BuildHostRgb();
  for (ClientPicture& p : window_pictures) p = ClientPicture{};
}

void UpdateGraphicsGeometry(int row) {
  const int h = std::clamp(row - 29, 256, 312);
  const bool large = settings.display_size == 3;
  const int width = large ? 960 : 640;
  const int client_height = large ? 3 * h : 2 * h;
  if (h != presentation.last_picture_height || presentation.teletext_layout ||
      settings.display_size != presentation.last_display_size) {
    MakeLayout(width, client_height, 100);
    presentation.last_picture_height = h;
  }
  presentation.teletext_layout = false;
  presentation.last_display_size = settings.display_size;
  presentation.picture_height = h;
}

void UpdateTeletextGeometry() {
  const bool large = settings.display_size == 3;
  const int width = large ? 960 : 640;
  const int client_height = large ? 750 : 500;
  if (presentation.last_picture_height != 250 || !presentation.teletext_layout ||
      settings.display_size != presentation.last_display_size) {
    MakeLayout(width, client_height, client_height);
    presentation.last_picture_height = 250;
  }
  presentation.teletext_layout = true;
  presentation.last_display_size = settings.display_size;
}

void ClearBackground(ClientPicture* out) {
  std::fill(out->pixels.begin(), out->pixels.end(), kBackground);
}

void PaintFrame(int client_width, int client_height, ClientPicture* out) {
  if (!host_rgb_built) BuildHostRgb();
  client_width = std::max(client_width, 0);
  client_height = std::max(client_height, 0);
  EnsureSize(client_width, client_height, out);
  if (client_width == 0 || client_height == 0) return;

  const bool teletext_picture = presentation.teletext_layout;
  int first_row = teletext_picture ? 0 : 58;
  int rows = 2 * presentation.picture_height;

  if (client_width == kFrameWidth) {
    for (int j = 0; j < rows && j < client_height; ++j) {
      const uint8_t* src = SourceRow(first_row + j);
      uint32_t* dst = &out->pixels[static_cast<size_t>(j) * client_width];
      for (int i = 0; i < kFrameWidth; ++i) dst[i] = host_rgb[src[i]];
    }
    return;
  }

  if (settings.hide_overscan && client_width != 960 && !teletext_picture) {
    first_row = 2 * renderer.first_display_row;
    rows = 2 * renderer.display_height_lines;
  }
  int x = 0, y = 0, w = client_width, h = client_height;
  if (settings.maintain_aspect && rows > 0) {
    const double source_ratio = static_cast<double>(kFrameWidth) / rows;
    const double client_ratio = static_cast<double>(client_width) / client_height;
    if (source_ratio != presentation.last_aspect) {
      ClearBackground(out);
      presentation.last_aspect = source_ratio;
    }
    if (source_ratio <= client_ratio) {
      h = client_height;
      w = static_cast<int>(int64_t{client_height} * kFrameWidth / rows);
      x = (client_width - w) / 2;
      if (w > client_width) w = client_width, x = 0;
    } else {
      w = client_width;
      h = static_cast<int>(int64_t{client_width} * rows / kFrameWidth);
      y = (client_height - h) / 2;
      if (h > client_height) h = client_height, y = 0;
    }
  }
  Stretch(first_row, rows, x, y, w, h, out);
}

void PaintWindow() {
  const HostWindow window = current_window;
  ClientPicture& picture = window_pictures[window == HostWindow::kMain ? 0 : 1];
  int width = 0, height = 0;
  HostClientSize(window, &width, &height);
  EnsureSize(std::max(width, 0), std::max(height, 0), &picture);
  if (presentation.geometry_dirty) {
    ClearBackground(&picture);
    presentation.geometry_dirty = false;
  }
  PaintFrame(picture.width, picture.height, &picture);
  HostPresentPicture(window, picture.pixels.data(), picture.width, picture.height);
}
