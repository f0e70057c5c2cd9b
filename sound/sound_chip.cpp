#include "sound/sound_chip.h"

SoundChip sound_chip;
int sound_frequency_table[1024];
const int kSoundVolumeTable[16] = {-20,   -200,  -400,  -600,  -800,  -1000, -1200, -1400,
                                   -1600, -1800, -2000, -2300, -2600, -3000, -3600, -10000};

// TODO(sound)
void InitSoundChip() { sound_chip = SoundChip{}; }
void BuildSoundTables() {}
void WriteSoundByte(uint8_t) {}
void EndOfFrameCounters() {}
void ResetSoundChip() {}
