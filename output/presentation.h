// The picture in the window: one fixed visible area of the television
// picture for every screen mode (video/frame_geometry.h), scaled into the
// client area, so a mode change never changes the window. The window takes a
// size only when the user chooses one (1x, 2x or 3x the area) and at start;
// each paint turns the display plane's colour numbers into the client-area
// picture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "session/host.h"

struct HostColour {
  uint8_t r, g, b;
};
extern const HostColour kHostColours[8];

struct Settings;

struct PresentationState {
  bool teletext_layout;  // the last frame was a teletext page
  bool geometry_dirty;   // the next paint clears the background first
  double last_aspect;
  // What the last paint found: the current window's client size, and whether
  // the window is one whose size can be set (shown, not maximised, not full
  // screen), which enables the size items.
  int client_width, client_height;
  bool display_size_items_enabled;
};

struct Session;

constexpr int kWindowScales = 3;  // 1x, 2x and 3x the visible area

void InitPresentation(PresentationState& p);
// The lines of the visible area: all 288 a television shows, or with Hide
// Vertical Overscan the 256 of the usual picture.
int AreaFirstLine(const Settings& settings);
int AreaLines(const Settings& settings);
// The client size of a scale (1-3): 640 x 576 at 1x with the overscan shown.
void ScaledClientSize(const Settings& settings, int scale, int* width, int* height);
// The size item's text, with the size it gives: "2× (1280 × 1152)".
std::string SizeItemText(const Settings& settings, int scale);
// The scale the window's client area is at now (as the last paint found it),
// 0 when it is at none (resized by hand, maximised, full screen).
int WindowScaleShown(const Session& s);
// Sizes the window's client area to the chosen scale, when the window is one
// whose size can be set.
void LayOutWindow(Session& s);
// What the renderers said since the last call (a teletext page or a graphics
// frame, a background to clear), taken up before a paint.
void TakePictureGeometry(Session& s);

// The picture a client area of width x height shows, as 0xRRGGBB pixels.
struct ClientPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
void PaintFrame(Session& s, int client_width, int client_height, ClientPicture* out);
void ClearBackground(ClientPicture* out);

// PaintFrame in two steps: the choice of source rows and destination rectangle
// for a client size (it also keeps last_aspect and asks for a clear when the
// aspect changes), and the pixels of such a paint. plane holds plane_rows rows
// of the display plane starting at row plane_first; other rows are black.
HostFramePaint PlanFramePaint(Session& s, int client_width, int client_height);
void ApplyFramePaint(const HostFramePaint& paint, const uint8_t* plane, int plane_first,
                     int plane_rows, ClientPicture* out);
// The display rows a paint may read: the teletext page covers the plane's
// first 500 rows, a graphics frame all of them.
int PlaneRowsShown(const Session& s);

// The whole paint of the current window: the background when geometry_dirty,
// the frame for its client size, handed to HostPaintFrame. The paint event
// calls it and then clears frame_pending.
void PaintWindow(Session& s);
