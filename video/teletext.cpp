#include "video/teletext.h"

TeletextState teletext;

// TODO(video)
void InitTeletext() { teletext = TeletextState{}; }
void BuildGlyphStore() {}
void RenderTeletextFrame() {}
