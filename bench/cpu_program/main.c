/* The CPU benchmark's driver: the kernels round after round, their checksums
 * folded together. Built for the Corvale monitor (loaded at 0800 by RUN; the
 * checksum is left at 07F0 and crt0.s ends the run with a halting opcode) and
 * for cc65's simulator (the checksum printed). ROUNDS sets the work. */
#include <stdint.h>

#include "kernels.h"

#ifndef ROUNDS
#define ROUNDS 1
#endif

union WorkArea work_area;

static uint32_t random_state = 1;

void SeedRandom(uint32_t seed) {
  random_state = seed ? seed : 1;
}

uint16_t Random16(void) {
  uint32_t x = random_state;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  random_state = x;
  return (uint16_t)(x >> 8);
}

uint8_t Random8(void) {
  return (uint8_t)(Random16() >> 4);
}

uint32_t Fold(uint32_t sum, uint32_t value) {
  /* sum * 33 + value, as shifts (mod 2^32) */
  return (sum << 5) + sum + value;
}

typedef uint32_t (*Kernel)(void);

static const Kernel kKernels[] = {
    CrcKernel,  SortKernel,   BignumKernel, TextKernel,
    GridKernel, NumberKernel, CipherKernel, MachineKernel,
};

uint32_t RunKernels(uint16_t rounds) {
  uint32_t sum = 5381;
  uint16_t round;
  uint8_t k;
  for (round = 0; round < rounds; ++round) {
    for (k = 0; k < sizeof kKernels / sizeof kKernels[0]; ++k) {
      SeedRandom(0x9E3779B9UL ^ ((uint32_t)round << 8) ^ k);
      sum = Fold(sum, kKernels[k]());
    }
  }
  return sum;
}

#if defined(__CC65__)
#if defined(__SIM6502__)
#include <stdio.h>

int main(void) {
  const uint32_t sum = RunKernels(ROUNDS);
  printf("checksum %08lx\n", (unsigned long)sum);
  return 0;
}
#else
/* Read by the benchmark from the machine's memory once the run has ended:
 * the checksum (low byte first), then 0xA5. The monitor leaves 07F0-07FF
 * alone unless its own CPU loop runs. */
#define RESULT ((volatile uint8_t*)0x07F0)

int main(void) {
  const uint32_t sum = RunKernels(ROUNDS);
  RESULT[0] = (uint8_t)sum;
  RESULT[1] = (uint8_t)(sum >> 8);
  RESULT[2] = (uint8_t)(sum >> 16);
  RESULT[3] = (uint8_t)(sum >> 24);
  RESULT[4] = 0xA5;
  return 0;
}
#endif
#endif
