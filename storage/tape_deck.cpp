#include "storage/tape_deck.h"

#include <cstring>

TapeDeck tape_deck;

// TODO(storage)
void InitTapeDeck() { std::memset(&tape_deck, 0, sizeof tape_deck); }
uint8_t AciaRead(uint16_t) { return 0; }
void AciaWrite(uint16_t, uint8_t) {}
void SerialUlaWrite(uint8_t) {}
void TapeStep() {}
void ResetTapeDeck() {}
