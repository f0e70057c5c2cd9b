#include "video/renderer.h"

#include <cstring>

FrameBuffer frame_buffer;
RendererState renderer;

// TODO(video)
void InitRenderer() { std::memset(&frame_buffer, 0, sizeof frame_buffer); renderer = RendererState{}; }
void BuildUnpackTables() {}
void RenderLine() {}
