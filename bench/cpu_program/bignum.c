/* Numbers longer than the machine's words: a factorial in base 256 turned
 * into decimal digits by long division, Fibonacci numbers in base 10000, a
 * schoolbook product and its check by division. */
#include "kernels.h"

/* A full 512-bit value has at most 155 decimal digits, so the digits array of 160 can hold any
   Big. */
#define LIMBS 64         /* base 256: up to 512 bits */
#define DECIMAL_LIMBS 40 /* base 10000: up to 160 digits */

typedef struct {
  uint8_t limb[LIMBS]; /* least significant first */
  /* At least 1, even for zero, which is kept as one zero limb; IsZero relies on this. */
  uint8_t used;
} Big;

static Big a, b, product, quotient;
static uint8_t digits[160];

static void SetSmall(Big* x, uint16_t v) {
  uint8_t i;
  for (i = 0; i < LIMBS; ++i) x->limb[i] = 0;
  x->limb[0] = (uint8_t)v;
  x->limb[1] = (uint8_t)(v >> 8);
  x->used = v > 255 ? 2 : 1;
}

static void MultiplySmall(Big* x, uint8_t m) {
  uint16_t carry = 0;
  uint8_t i;
  for (i = 0; i < x->used; ++i) {
    /* At most 255 * 255 + 255 = 65280, so the sum fits 16 bits. */
    carry = (uint16_t)(x->limb[i] * (unsigned)m + carry);
    x->limb[i] = (uint8_t)carry;
    carry >>= 8;
  }
  /* The carry left is below 256, so this adds at most one limb. With all 64 limbs in use it is
     dropped, leaving the product mod 2^512. */
  while (carry && x->used < LIMBS) {
    x->limb[x->used++] = (uint8_t)carry;
    carry >>= 8;
  }
}

/* x /= d; returns the remainder. */
static uint8_t DivideSmall(Big* x, uint8_t d) {
  uint16_t rest = 0;
  uint8_t i = x->used;
  while (i > 0) {
    --i;
    /* rest is below d, so each quotient fits a byte. 300 / 10: limb 1 gives 0 rest 1, then 256 +
       44 = 300 gives 30 rest 0. d must not be 0. */
    rest = (uint16_t)(((unsigned)rest << 8) | x->limb[i]);
    x->limb[i] = (uint8_t)(rest / d);
    rest = (uint16_t)(rest % d);
  }
  while (x->used > 1 && x->limb[x->used - 1] == 0) --x->used;
  return (uint8_t)rest;
}

static uint8_t IsZero(const Big* x) {
  return x->used == 1 && x->limb[0] == 0;
}

/* The decimal digits of x (destroyed), least significant first. */
static uint8_t ToDecimal(Big* x) {
  uint8_t n = 0;
  do {
    digits[n++] = DivideSmall(x, 10);
  } while (!IsZero(x) && n < sizeof digits);
  return n;
}

/* Works column by column, keeping the low 512 bits. out must be neither x nor y, since later
   columns still read their low limbs. */
static void Multiply(const Big* x, const Big* y, Big* out) {
  uint32_t column;
  uint32_t carry = 0;
  uint8_t i, j, k;
  for (k = 0; k < LIMBS; ++k) {
    column = carry;
    for (i = 0; i <= k; ++i) {
      j = (uint8_t)(k - i);
      /* Up to 64 products of at most 65025 meet in a column, far below 2^32. */
      if (i < x->used && j < y->used) column += (uint16_t)(x->limb[i] * (unsigned)y->limb[j]);
    }
    out->limb[k] = (uint8_t)column;
    carry = column >> 8;
  }
  out->used = LIMBS;
  while (out->used > 1 && out->limb[out->used - 1] == 0) --out->used;
}

static uint32_t Sum(const Big* x) {
  uint32_t sum = 0;
  uint8_t i;
  for (i = 0; i < x->used; ++i) sum = Fold(sum, x->limb[i]);
  return sum;
}

static uint32_t Fibonacci(uint16_t n) {
  static uint16_t f0[DECIMAL_LIMBS], f1[DECIMAL_LIMBS];
  uint16_t i, t;
  uint8_t k, used = 1, carry;
  uint32_t sum = 0;
  for (k = 0; k < DECIMAL_LIMBS; ++k) f0[k] = f1[k] = 0;
  f1[0] = 1;
  for (i = 1; i < n; ++i) {
    carry = 0;
    /* Goes one limb past used when the top limbs carry, as the limbs above are still zero. k then
       ends above used, which is how the new length is noticed. */
    for (k = 0; k < used || (carry && k < DECIMAL_LIMBS); ++k) {
      t = (uint16_t)(f0[k] + f1[k] + carry);
      carry = t >= 10000 ? 1 : 0;
      if (carry) t = (uint16_t)(t - 10000);
      /* f1 moves down to f0 only after t has used both, so one pass takes the pair (F(i-1), F(i))
         to (F(i), F(i+1)). */
      f0[k] = f1[k];
      f1[k] = t;
    }
    if (k > used) used = k;
  }
  for (k = 0; k < used; ++k) sum = Fold(sum, f1[k]);
  return Fold(sum, used);
}

uint32_t BignumKernel(void) {
  uint32_t sum = 0;
  uint8_t n, i, count, check;
  uint16_t digit_sum = 0;
  /* 57! in base 256. */
  SetSmall(&a, 1);
  for (n = 2; n <= 57; ++n) MultiplySmall(&a, n);
  sum = Fold(sum, Sum(&a));
  /* ToDecimal divides its argument down to zero, so it gets a copy. */
  b = a;
  count = ToDecimal(&b);
  for (i = 0; i < count; ++i) digit_sum = (uint16_t)(digit_sum + digits[i]);
  sum = Fold(sum, count);
  sum = Fold(sum, digit_sum);
  /* A random pair, multiplied and divided back by a small factor. */
  SetSmall(&a, Random16());
  /* The | 1 keeps a factor from being 0. a stays within 176 bits and b within 80, so their product
     is never cut off. */
  for (i = 0; i < 20; ++i) MultiplySmall(&a, (uint8_t)(Random8() | 1));
  SetSmall(&b, 1);
  for (i = 0; i < 10; ++i) MultiplySmall(&b, 251);
  Multiply(&a, &b, &product);
  sum = Fold(sum, Sum(&product));
  quotient = product;
  check = 0;
  /* Ten divisions by 251 undo b = 251^10; OR-ing the remainders keeps any nonzero one visible. */
  for (i = 0; i < 10; ++i) check = (uint8_t)(check | DivideSmall(&quotient, 251));
  sum = Fold(sum, check == 0 && Sum(&quotient) == Sum(&a) ? 1 : 0);
  sum = Fold(sum, Fibonacci((uint16_t)(200 + (Random8() & 63))));
  return sum;
}
