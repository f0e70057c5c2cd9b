#include "video/crtc6845.h"

Crtc6845 crtc;

// TODO(video)
void InitCrtc() { crtc = Crtc6845{}; }
void CrtcWriteData(uint8_t) {}
uint8_t CrtcReadStatus() { return 0; }
uint8_t CrtcReadData() { return 0; }
void CrtcLatchScreenStart() {}
void ResetCrtcBreak() {}
