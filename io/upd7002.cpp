// The uPD7002 converter on its own record: conversions started, ended and
// read; when a conversion ends is the board's to serve (the VIA clock's
// due events, io/system_via.cpp).
#include "io/upd7002.h"

#include "io/via6522.h"

void InitUpd7002(Upd7002& adc) {
  adc = Upd7002{};
  adc.due = kViaNever;
  adc.status = 0x40;
}

void Upd7002Start(Upd7002& adc, uint8_t control, uint64_t v) {
  adc.status = static_cast<uint8_t>((control & 0x0F) | 0x80);
  adc.due = v + ((control & 0x08) ? kAdcCycles12Bit : kAdcCycles8Bit);
}

void Upd7002Complete(Upd7002& adc, uint16_t input) {
  const uint8_t control = adc.status & 0x0F;
  adc.high = static_cast<uint8_t>(input >> 8);
  adc.low = static_cast<uint8_t>(input & 0xF0);  // below 10 bits it is noise anyway
  adc.status = static_cast<uint8_t>(control | 0x40 | ((input >> 10) & 0x30));
  adc.due = kViaNever;
}

uint8_t Upd7002Peek(const Upd7002& adc, int reg) {
  switch (reg & 3) {
    case 0: return adc.status;
    case 1: return adc.high;
    case 2: return adc.low;
    default: return 0x00;
  }
}

uint8_t Upd7002Read(Upd7002& adc, int reg, bool* eoc_rises) {
  *eoc_rises = false;
  switch (reg & 3) {
    case 0: return adc.status;
    case 1:
      if (!(adc.status & 0x80) && adc.due == kViaNever) {
        adc.status |= 0x80;
        *eoc_rises = true;
      }
      return adc.high;
    case 2: return adc.low;
    default: return 0x00;  // the test register is write-only
  }
}
