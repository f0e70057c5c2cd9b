// Pictures of the headless window: --screenshot, --screenshot-at and --text.
// The window's paint ends in HostPresentPicture, which keeps last_picture;
// the screenshots write that picture (the client size the headless host
// reports: 640 x 2h by default, or the --client size).
#include <png.h>

#include <cstdio>
#include <vector>

#include "shell/commands.h"
#include "shell/headless/headless.h"
#include "shell/host.h"
#include "video/presentation.h"
#include "video/teletext.h"

HeadlessPicture last_picture;

namespace {

// The picture to write: the last one presented, or, before any frame was
// presented, the background of the current window's client area.
HeadlessPicture CurrentPicture() {
  if (last_picture.width > 0 && last_picture.height > 0) return last_picture;
  int width = 0, height = 0;
  HostClientSize(current_window, &width, &height);
  ClientPicture client;
  PaintFrame(width, height, &client);
  ClearBackground(&client);
  HeadlessPicture picture;
  picture.width = client.width;
  picture.height = client.height;
  picture.pixels = std::move(client.pixels);
  return picture;
}

void WriteOrReport(const std::string& file) {
  if (!WritePng(file, CurrentPicture())) {
    std::fprintf(stderr, "corvale-headless: cannot write the screenshot %s\n", file.c_str());
  }
}

}  // namespace

bool WritePng(const std::string& file, const HeadlessPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height) {
    return false;
  }
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(out);
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(picture.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    std::remove(file.c_str());
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* src = &picture.pixels[static_cast<size_t>(y) * picture.width];
    for (int x = 0; x < picture.width; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

void ScreenshotFrame(uint64_t frame) {
  for (const ScheduledScreenshot& s : headless_options.screenshots_at) {
    if (s.frame == frame) WriteOrReport(s.file);
  }
}

void ScreenshotAtExit() {
  if (!headless_options.screenshot.empty()) WriteOrReport(headless_options.screenshot);
  if (headless_options.print_text) {
    char rows[25][41];
    TeletextPageText(rows);
    for (const auto& row : rows) std::printf("%s\n", row);
    std::fflush(stdout);
  }
}
