// Pictures of the headless window: --screenshot, --screenshot-at and --text.
// The window's paint ends in HostPaintFrame, which keeps the paint and the
// display rows it reads; the pixels are made only when a picture is wanted.
// The screenshots write the current window's picture (the client size the
// headless host reports: 640 x 2h by default, or the --client size).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/machine.h"
#include "hosts/headless/headless.h"
#include "output/presentation.h"
#include "session/host.h"
#include "session/session.h"

namespace {

// Each window's picture, kept between paints like a window's surface, and the
// paint not yet applied to it with a copy of the display rows it reads.
struct WindowSurface {
  ClientPicture picture;
  bool pending = false;
  HostFramePaint paint;
  int plane_first = 0, plane_rows = 0;
  std::vector<uint8_t> rows;
};
WindowSurface surfaces[2];
bool keep_paints = true;

WindowSurface& Surface(HostWindow window) {
  return surfaces[window == HostWindow::kFullScreen ? 1 : 0];
}

void ApplyPending(WindowSurface& s) {
  if (!s.pending) return;
  ApplyFramePaint(s.paint, s.rows.data(), s.plane_first, s.plane_rows, &s.picture);
  s.pending = false;
}

// True when every pixel the earlier paint set is set again by the later one.
bool Covers(const HostFramePaint& later, const HostFramePaint& earlier) {
  if (later.client_width != earlier.client_width || later.client_height != earlier.client_height) {
    return true;  // a new size starts from a fresh background
  }
  if (later.clear) return true;
  return later.x <= earlier.x && later.y <= earlier.y &&
         later.x + later.width >= earlier.x + earlier.width &&
         later.y + later.height >= earlier.y + earlier.height;
}

// The picture to write: the last one presented, or, before any frame was
// presented, the background of the current window's client area.
HeadlessPicture CurrentPicture(Session& s) {
  const HeadlessPicture& shown = HeadlessWindowPicture(s.current_window);
  if (shown.width > 0 && shown.height > 0) return shown;
  int width = 0, height = 0;
  HostClientSize(s.current_window, &width, &height);
  ClientPicture client;
  PaintFrame(s, width, height, &client);
  ClearBackground(&client);
  HeadlessPicture picture;
  picture.width = client.width;
  picture.height = client.height;
  picture.pixels = std::move(client.pixels);
  return picture;
}

void WriteOrReport(Session& s, const std::string& file) {
  if (!WritePng(file, CurrentPicture(s))) {
    std::fprintf(stderr, "corvale-headless: cannot write the screenshot %s\n", file.c_str());
    headless_output_failed = true;
  }
}

}  // namespace

void HostPaintFrame(HostWindow window, const HostFramePaint& paint, const uint8_t* plane,
                    int plane_rows) {
  if (!keep_paints) return;
  WindowSurface& s = Surface(window);
  HostFramePaint p = paint;
  if (s.pending) {
    if (Covers(p, s.paint)) {
      p.clear = p.clear || s.paint.clear;  // the earlier paint's clear still shows
    } else {
      ApplyPending(s);
    }
  }
  // Keep only the rows the paint reads, so later drawing cannot change them.
  const int first = std::clamp(p.first_row, 0, plane_rows);
  const int last = std::clamp(p.first_row + std::max(p.rows, 0), 0, plane_rows);
  s.plane_first = first;
  s.plane_rows = last - first;
  s.rows.assign(plane + static_cast<size_t>(first) * kFrameWidth,
                plane + static_cast<size_t>(last) * kFrameWidth);
  s.paint = p;
  s.pending = true;
}

const HeadlessPicture& HeadlessWindowPicture(HostWindow window) {
  WindowSurface& s = Surface(window);
  ApplyPending(s);
  return s.picture;
}

void ResetHeadlessPictures() {
  for (WindowSurface& s : surfaces) s = WindowSurface{};
  keep_paints = true;
}

void HeadlessKeepPaints(bool keep) {
  keep_paints = keep;
}

void ScreenshotFrame(Session& s, uint64_t frame) {
  for (const ScheduledScreenshot& shot : headless_options.screenshots_at) {
    if (shot.frame == frame) WriteOrReport(s, shot.file);
  }
}

void ScreenshotAtExit(Session& s) {
  if (!headless_options.screenshot.empty()) WriteOrReport(s, headless_options.screenshot);
  if (headless_options.print_text) {
    char rows[25][41];
    TeletextPageText(*s.machine, rows);
    for (const auto& row : rows) std::printf("%s\n", row);
    std::fflush(stdout);
  }
}
