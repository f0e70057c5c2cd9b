// Pictures of the headless window: --screenshot, --screenshot-at, --text.
#include "shell/headless/headless.h"

HeadlessPicture last_picture;

// TODO(video)
void ScreenshotFrame(uint64_t) {}
void ScreenshotAtExit() {}
bool WritePng(const std::string&, const HeadlessPicture&) { return false; }
