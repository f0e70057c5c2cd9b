// The debug overlays and the frame rate: the lines of text drawn over the
// picture after each paint, worked out from the session's state. The host
// draws each line at its position, black on white, in a monospace font.
#pragma once
#include <string>
#include <vector>

struct Session;

struct OverlayLine {
  int x, y;  // pixels from the picture's top-left corner to the line's top-left
  std::string text;
  bool right;  // x is where the line ends: the host puts it there once measured
};

constexpr int kOverlayLineSpacing = 20;

// True when anything is drawn over the picture (the frame rate, joystick
// inputs or any debug group). The host draws the lines within the picture,
// smaller where the picture is too narrow for them.
bool OverlaysShown(const Session& s);
// The lines over a picture of width x height, in drawing order: the
// joystick inputs, the frame rate, then the groups that are on (CPU, VIA,
// CRTC, PALETTE, Sound, ULA) stacked from the top. The joystick line asks the
// host's joysticks at the time of the call.
std::vector<OverlayLine> OverlayLines(const Session& s, int width, int height);
