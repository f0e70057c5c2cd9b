// Display geometry and presentation: picture height, window layout, and the
// client-area picture (RGB) for a given client size.
#pragma once
#include <cstdint>
#include <vector>

#include "session/host.h"

struct HostColour {
  uint8_t r, g, b;
};
extern const HostColour kHostColours[8];

struct PresentationState {
  int picture_height;
  int last_picture_height;
  bool teletext_layout;
  uint8_t last_display_size;
  bool geometry_dirty;
  double last_aspect;
  bool display_size_items_enabled;  // 133 and 134: only a normal window can be resized
};

struct Session;

void InitPresentation(PresentationState& p);
// The window for a graphics picture: the visible area of the frame
// (video/frame_geometry.h), 2 x 288 rows (3 x 288 at the large size).
void UpdateGraphicsGeometry(Session& s);
void UpdateTeletextGeometry(Session& s);
// What the renderers measured since the last call (picture height, a
// background to clear, a restart's fresh layout), taken up before a paint.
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

// The whole paint of the current window: the background when geometry_dirty,
// the frame for its client size, handed to HostPaintFrame. The window
// procedure's paint handler calls it and then clears frame_pending.
void PaintWindow(Session& s);
