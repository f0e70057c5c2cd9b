#include "video/video_ula.h"

#include <cstring>

VideoUla video_ula;

// TODO(video)
void InitVideoUla() { std::memset(&video_ula, 0, sizeof video_ula); }
void UlaWriteControl(uint8_t) {}
void UlaWritePalette(uint8_t) {}
void ResetVideoUlaBreak() {}
void CarryLineHistory(int, int) {}
int LinesPerCharacterRow() { return 8; }
int BitsPerPixel() { return 0; }
int NominalCharactersPerLine() { return 0; }
