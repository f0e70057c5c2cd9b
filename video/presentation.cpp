#include "video/presentation.h"

const HostColour kHostColours[8] = {{0, 0, 0},     {255, 0, 0},    {0, 255, 0},    {255, 244, 15},
                                    {0, 0, 255},   {255, 72, 255}, {28, 253, 255}, {255, 255, 255}};
PresentationState presentation;

// TODO(video)
void InitPresentation() { presentation = PresentationState{}; }
void UpdateGraphicsGeometry(int) {}
void UpdateTeletextGeometry() {}
void PaintFrame(int, int, ClientPicture*) {}
void ClearBackground(ClientPicture*) {}
void PaintWindow() {}
