/* Checksums over a buffer of random bytes: CRC-32 bit by bit and through a
 * table, CRC-16 (CCITT), Adler-32 and Fletcher-16; the table-driven CRC must
 * agree with the bitwise one. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define buffer (work_area.crc_work.buffer)
#define crc_table (work_area.crc_work.crc_table)

static uint32_t Crc32Bitwise(const uint8_t* data, uint16_t length) {
  uint32_t crc = 0xFFFFFFFFUL;
  uint16_t i;
  uint8_t bit;
  for (i = 0; i < length; ++i) {
    crc ^= data[i];
    for (bit = 0; bit < 8; ++bit) {
      if (crc & 1) {
        crc = (crc >> 1) ^ 0xEDB88320UL;
      } else {
        crc >>= 1;
      }
    }
  }
  return ~crc;
}

static void MakeCrcTable(void) {
  uint16_t n;
  uint8_t bit;
  uint32_t c;
  for (n = 0; n < 256; ++n) {
    c = n;
    for (bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320UL : c >> 1;
    crc_table[n] = c;
  }
}

static uint32_t Crc32Table(const uint8_t* data, uint16_t length) {
  uint32_t crc = 0xFFFFFFFFUL;
  uint16_t i;
  for (i = 0; i < length; ++i) crc = crc_table[(uint8_t)(crc ^ data[i])] ^ (crc >> 8);
  return ~crc;
}

static uint16_t Crc16(const uint8_t* data, uint16_t length) {
  uint16_t crc = 0xFFFF;
  uint16_t i;
  uint8_t bit;
  for (i = 0; i < length; ++i) {
    crc ^= (uint16_t)((unsigned)data[i] << 8);
    for (bit = 0; bit < 8; ++bit) {
      if (crc & 0x8000) {
        crc = (uint16_t)(((unsigned)crc << 1) ^ 0x1021);
      } else {
        crc = (uint16_t)((unsigned)crc << 1);
      }
    }
  }
  return crc;
}

static uint32_t Adler32(const uint8_t* data, uint16_t length) {
  uint32_t a = 1, b = 0;
  uint16_t i;
  for (i = 0; i < length; ++i) {
    a += data[i];
    if (a >= 65521UL) a -= 65521UL;
    b += a;
    if (b >= 65521UL) b -= 65521UL;
  }
  return (b << 16) | a;
}

static uint16_t Fletcher16(const uint8_t* data, uint16_t length) {
  uint16_t sum1 = 0, sum2 = 0;
  uint16_t i;
  for (i = 0; i < length; ++i) {
    sum1 = (uint16_t)((sum1 + data[i]) % 255);
    sum2 = (uint16_t)((sum2 + sum1) % 255);
  }
  return (uint16_t)(((unsigned)sum2 << 8) | sum1);
}

uint32_t CrcKernel(void) {
  uint32_t sum = 0;
  uint16_t i;
  uint32_t bitwise, table;
  for (i = 0; i < CRC_BYTES; ++i) buffer[i] = Random8();
  MakeCrcTable();
  bitwise = Crc32Bitwise(buffer, 256);
  table = Crc32Table(buffer, 256);
  sum = Fold(sum, bitwise);
  sum = Fold(sum, bitwise == table ? 1 : 0);
  sum = Fold(sum, Crc32Table(buffer, CRC_BYTES));
  sum = Fold(sum, Crc16(buffer, CRC_BYTES));
  sum = Fold(sum, Adler32(buffer, CRC_BYTES));
  sum = Fold(sum, Fletcher16(buffer, CRC_BYTES));
  /* The CRC of the buffer with its own CRC appended (little-endian) is the
   * fixed residue of CRC-32. */
  table = Crc32Table(buffer, 128);
  buffer[128] = (uint8_t)table;
  buffer[129] = (uint8_t)(table >> 8);
  buffer[130] = (uint8_t)(table >> 16);
  buffer[131] = (uint8_t)(table >> 24);
  sum = Fold(sum, Crc32Table(buffer, 132) == 0x2144DF1CUL ? 7 : 0);
  return sum;
}
