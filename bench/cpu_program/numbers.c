/* Number theory and arithmetic: a sieve of Eratosthenes over a bit array,
 * Collatz sequence lengths, Euclid's gcd and the lcm, integer square roots
 * (Newton and bit by bit, checked against each other), modular powers with
 * a Fermat test, and a fixed-point Mandelbrot set. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define sieve (work_area.number_work.sieve)

static uint32_t Sieve(void) {
  uint16_t i, j, count = 0, last = 0;
  for (i = 0; i < sizeof sieve; ++i) sieve[i] = 0xFF;
  sieve[0] = (uint8_t)(sieve[0] & ~3); /* 0 and 1 */
  for (i = 2; (uint32_t)i * i < SIEVE_LIMIT; ++i) {
    if (!(sieve[i >> 3] & (1 << (i & 7)))) continue;
    for (j = (uint16_t)(i * (unsigned)i); j < SIEVE_LIMIT; j = (uint16_t)(j + i))
      sieve[j >> 3] = (uint8_t)(sieve[j >> 3] & ~(1 << (j & 7)));
  }
  for (i = 0; i < SIEVE_LIMIT; ++i) {
    if (sieve[i >> 3] & (1 << (i & 7))) {
      ++count;
      last = i;
    }
  }
  return Fold(count, last);
}

static uint8_t IsPrimeBySieve(uint16_t n) {
  return n < SIEVE_LIMIT && (sieve[n >> 3] & (1 << (n & 7)));
}

static uint32_t Collatz(uint16_t from, uint16_t count) {
  uint16_t n, steps, longest = 0, longest_at = 0;
  uint32_t x;
  for (n = from; n < from + count; ++n) {
    x = n;
    steps = 0;
    while (x != 1) {
      x = (x & 1) ? 3 * x + 1 : x >> 1;
      ++steps;
    }
    if (steps > longest) {
      longest = steps;
      longest_at = n;
    }
  }
  return Fold(longest, longest_at);
}

static uint16_t Gcd(uint16_t a, uint16_t b) {
  uint16_t t;
  while (b) {
    t = (uint16_t)(a % b);
    a = b;
    b = t;
  }
  return a;
}

static uint16_t SqrtNewton(uint32_t n) {
  uint32_t x, y;
  if (n < 2) return (uint16_t)n;
  x = n;
  y = (x + 1) / 2;
  while (y < x) {
    x = y;
    y = (x + n / x) / 2;
  }
  return (uint16_t)x;
}

static uint16_t SqrtBits(uint32_t n) {
  uint32_t root = 0, bit = 1UL << 30;
  while (bit > n) bit >>= 2;
  while (bit) {
    if (n >= root + bit) {
      n -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return (uint16_t)root;
}

/* (a * b) mod m by doubling, for m below 2^31. */
static uint32_t MulMod(uint32_t a, uint32_t b, uint32_t m) {
  uint32_t r = 0;
  a %= m;
  while (b) {
    if (b & 1) {
      r += a;
      if (r >= m) r -= m;
    }
    a <<= 1;
    if (a >= m) a -= m;
    b >>= 1;
  }
  return r;
}

static uint32_t PowMod(uint32_t base, uint32_t e, uint32_t m) {
  uint32_t r = 1;
  base %= m;
  while (e) {
    if (e & 1) r = MulMod(r, base, m);
    base = MulMod(base, base, m);
    e >>= 1;
  }
  return r;
}

/* p / 2^shift, rounded toward zero, with no division or shift of a negative
 * number. */
static int32_t ScaleDown(int32_t p, uint8_t shift) {
  uint32_t u;
  if (p >= 0) return (int32_t)((uint32_t)p >> shift);
  u = (uint32_t)(-p) >> shift;
  return -(int32_t)u;
}

/* 4.12 fixed point: iterations to escape for points of a small grid. */
static uint32_t Mandelbrot(void) {
  int16_t cx, cy, zx, zy, t;
  int32_t zx2, zy2;
  uint8_t iterations, row, col;
  uint32_t sum = 0;
  for (row = 0; row < 12; ++row) {
    cy = (int16_t)(-4096 + (int16_t)row * 700);
    for (col = 0; col < 16; ++col) {
      cx = (int16_t)(-8192 + (int16_t)col * 700);
      zx = zy = 0;
      for (iterations = 0; iterations < 24; ++iterations) {
        zx2 = ScaleDown((int32_t)zx * zx, 12);
        zy2 = ScaleDown((int32_t)zy * zy, 12);
        if (zx2 + zy2 > 4L * 4096) break;
        t = (int16_t)(zx2 - zy2 + cx);
        zy = (int16_t)(ScaleDown((int32_t)zx * zy, 11) + cy);
        zx = t;
      }
      sum = Fold(sum, iterations);
    }
  }
  return sum;
}

uint32_t NumberKernel(void) {
  uint32_t sum = 0, n;
  uint16_t i, a, b, g, agree = 0;
  uint8_t fermat_agree = 0, k;
  sum = Fold(sum, Sieve());
  sum = Fold(sum, Collatz((uint16_t)(1 + (Random16() & 0x3FF)), 40));
  for (i = 0; i < 40; ++i) {
    a = (uint16_t)(Random16() | 1);
    b = (uint16_t)(Random16() | 1);
    g = Gcd(a, b);
    sum = Fold(sum, g);
    sum = Fold(sum, (uint32_t)(a / g) * b); /* the lcm */
  }
  for (i = 0; i < 40; ++i) {
    n = ((uint32_t)Random16() << 12) ^ Random16();
    a = SqrtNewton(n);
    b = SqrtBits(n);
    if (a == b) ++agree;
    sum = Fold(sum, a);
  }
  sum = Fold(sum, agree);
  /* Fermat's test against the sieve for odd numbers below 8192. */
  for (k = 0; k < 12; ++k) {
    a = (uint16_t)((Random16() & 0x1FFF) | 1);
    if (a < 3) a = 3;
    n = PowMod(2, (uint32_t)a - 1, a);
    if ((n == 1) == (IsPrimeBySieve(a) != 0)) ++fermat_agree;
  }
  sum = Fold(sum, fermat_agree);
  sum = Fold(sum, PowMod(0x12345UL, 0x6789UL, 2147483629UL));
  sum = Fold(sum, Mandelbrot());
  return sum;
}
