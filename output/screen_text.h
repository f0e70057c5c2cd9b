// The text on the screen, for the clipboard: the teletext page's characters,
// or in a graphics mode each character cell read back through the operating
// system's 8x8 font.
#pragma once
#include <string>

struct Machine;

// One line per character row, trailing spaces and blank rows left out. In a
// graphics mode a cell is matched against the font found in the operating
// system's ROM, in either colour order; a cell that matches no character
// reads as '?', and without a font every cell does.
std::string ScreenText(const Machine& m);
