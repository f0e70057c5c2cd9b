// Display geometry and presentation: picture height, window layout, and the
// client-area picture (RGB) for a given client size.
#pragma once
#include <cstdint>
#include <vector>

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
};

extern PresentationState presentation;

void InitPresentation();
void UpdateGraphicsGeometry(int row);
void UpdateTeletextGeometry();

// The picture a client area of width x height shows, as 0xRRGGBB pixels.
struct ClientPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
void PaintFrame(int client_width, int client_height, ClientPicture* out);
void ClearBackground(ClientPicture* out);

// The whole paint of the current window: the background when geometry_dirty,
// PaintFrame for its client size, then HostPresentPicture. The window
// procedure's paint handler calls it and then clears frame_pending.
void PaintWindow();
