#include "storage/fdc8271.h"

Fdc8271 fdc;

// TODO(storage)
void InitFdc() { fdc = Fdc8271{}; }
void Fdc8271Write(uint16_t, uint8_t) {}
uint8_t Fdc8271Read(uint16_t) { return 0; }
void Fdc8271Step() {}
void ResetFdc() {}
