/* Integer work for the CPU benchmark: each kernel does one kind of work over
 * data it makes itself and returns a checksum of its results. Written for
 * cc65 (int is 16 bits there) and for the host's C compiler alike: every
 * value has its width, arithmetic that could pass 16 bits is done in
 * unsigned or uint32_t, and nothing depends on the size of int or the
 * signedness of char, so both give the same checksums. */
#ifndef CPU_PROGRAM_KERNELS_H
#define CPU_PROGRAM_KERNELS_H

#include <stdint.h>

/* The sum of every kernel's checksum over `rounds` rounds (each round
 * starts from its own seed). */
uint32_t RunKernels(uint16_t rounds);

/* A reproducible generator (xorshift, 32 bits). */
void SeedRandom(uint32_t seed);
uint16_t Random16(void);
uint8_t Random8(void);

/* Folds a value into a checksum. */
uint32_t Fold(uint32_t sum, uint32_t value);

/* The kernels run one after another, so their buffers share one work area
 * (the machine's memory is small). */
#define CRC_BYTES 768
struct CrcWork {
  uint8_t buffer[CRC_BYTES];
  uint32_t crc_table[256];
};

#define SORT_COUNT 300
struct SortWork {
  uint16_t original[SORT_COUNT];
  uint16_t work[SORT_COUNT];
  uint16_t reference[SORT_COUNT];
};

#define TEXT_BYTES 600
struct TextWork {
  uint8_t text[TEXT_BYTES + 1];
  uint8_t packed[TEXT_BYTES * 2];
  uint8_t unpacked[TEXT_BYTES + 8];
};

#define WIDTH 32
#define HEIGHT 16
#define CELLS (WIDTH * HEIGHT)
struct GridWork {
  uint8_t grid[CELLS];
  uint8_t next_grid[CELLS];
  uint16_t queue[CELLS];
  uint16_t distance[CELLS];
};

#define TABLE_SLOTS 256
#define TABLE_KEYS 150
struct CipherWork {
  uint8_t rc4_s[256];
  uint8_t message[256];
  uint16_t table_keys[TABLE_SLOTS];
  uint16_t table_values[TABLE_SLOTS];
  uint16_t inserted[TABLE_KEYS];
  uint8_t copy[256];
};

#define SIEVE_LIMIT 8192
struct NumberWork {
  uint8_t sieve[SIEVE_LIMIT / 8];
};

#define TREE_NODES 200
struct MachineWork {
  uint16_t tree_key[TREE_NODES + 1];
  uint8_t tree_left[TREE_NODES + 1];
  uint8_t tree_right[TREE_NODES + 1];
  uint16_t heap[256];
};

union WorkArea {
  struct CrcWork crc_work;
  struct SortWork sort_work;
  struct TextWork text_work;
  struct GridWork grid_work;
  struct CipherWork cipher_work;
  struct NumberWork number_work;
  struct MachineWork machine_work;
};
extern union WorkArea work_area;

/* The kernels. */
uint32_t CrcKernel(void);     /* crc.c: CRC-32, CRC-16, Adler-32, Fletcher-16 */
uint32_t SortKernel(void);    /* sort.c: insertion, Shell, heap and quick sorts */
uint32_t BignumKernel(void);  /* bignum.c: factorials, Fibonacci, decimal digits */
uint32_t TextKernel(void);    /* text.c: searching, run lengths, base64, LZ77 */
uint32_t GridKernel(void);    /* grid.c: life, flood fill, paths, queens */
uint32_t NumberKernel(void);  /* numbers.c: sieve, Collatz, gcd, roots, powers */
uint32_t CipherKernel(void);  /* ciphers.c: RC4, TEA, hashing, a hash table */
uint32_t MachineKernel(void); /* vm.c: a stack machine, a search tree, a heap */

#endif
