// A client picture (0xRRGGBB pixels) as a PNG file.
#pragma once
#include <string>

#include "output/presentation.h"

// The picture is encoded in memory, then written through a temporary file and
// a rename, so a failed write leaves an old file whole. False on failure.
bool WritePng(const std::string& file, const ClientPicture& picture);
