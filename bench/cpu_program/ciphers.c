/* Ciphers and hashing: RC4's key schedule and key stream, TEA's rounds on
 * 32-bit halves (decrypting what it encrypted), FNV-1a and djb2 hashes, and
 * an open-addressing hash table of 16-bit keys. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define rc4_s (work_area.cipher_work.rc4_s)
#define message (work_area.cipher_work.message)
#define table_keys (work_area.cipher_work.table_keys)
#define table_values (work_area.cipher_work.table_values)
#define inserted (work_area.cipher_work.inserted)
#define copy (work_area.cipher_work.copy)

/* Starts from the identity and only swaps, so rc4_s stays a permutation of 0-255. length must not
   be 0, as it is the divisor for the key index. */
static void Rc4Schedule(const uint8_t* key, uint8_t length) {
  uint16_t i;
  uint8_t j = 0, t;
  /* i is 16 bits wide because a uint8_t would wrap before reaching 256. */
  for (i = 0; i < 256; ++i) rc4_s[i] = (uint8_t)i;
  for (i = 0; i < 256; ++i) {
    j = (uint8_t)(j + rc4_s[i] + key[i % length]);
    t = rc4_s[i];
    rc4_s[i] = rc4_s[j];
    rc4_s[j] = t;
  }
}

/* XORs the key stream into data in place, so the same call decrypts. It changes rc4_s and restarts
   i and j at 0: the key must be scheduled again before decrypting, and a message split over two
   calls would get a different stream. */
static void Rc4Crypt(uint8_t* data, uint16_t length) {
  uint8_t i = 0, j = 0, t;
  uint16_t n;
  for (n = 0; n < length; ++n) {
    i = (uint8_t)(i + 1);
    j = (uint8_t)(j + rc4_s[i]);
    t = rc4_s[i];
    rc4_s[i] = rc4_s[j];
    rc4_s[j] = t;
    data[n] ^= rc4_s[(uint8_t)(rc4_s[i] + rc4_s[j])];
  }
}

static void TeaEncrypt(uint32_t* v, const uint32_t* k) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  uint8_t i;
  for (i = 0; i < 32; ++i) {
    sum += 0x9E3779B9UL;
    v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
  }
  v[0] = v0;
  v[1] = v1;
}

static void TeaDecrypt(uint32_t* v, const uint32_t* k) {
  /* 32 * 0x9E3779B9 mod 2^32, the value sum has after the last encrypting round. */
  uint32_t v0 = v[0], v1 = v[1], sum = 0xC6EF3720UL;
  uint8_t i;
  for (i = 0; i < 32; ++i) {
    /* The rounds are undone backwards: v1 first, while v0 is still the value that changed it, then
       v0, and sum last. */
    v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
    sum -= 0x9E3779B9UL;
  }
  v[0] = v0;
  v[1] = v1;
}

static uint32_t Fnv1a(const uint8_t* data, uint16_t length) {
  uint32_t h = 2166136261UL;
  uint16_t i;
  for (i = 0; i < length; ++i) {
    h ^= data[i];
    /* h * 16777619 = h * (2^24 + 403) = (h << 24) + h * 403 */
    h = (h << 24) + (h << 8) + (h << 7) + (h << 4) + (h << 1) + h;
  }
  return h;
}

static uint32_t Djb2(const uint8_t* data, uint16_t length) {
  uint32_t h = 5381;
  uint16_t i;
  for (i = 0; i < length; ++i) h = (h << 5) + h + data[i];
  return h;
}

/* Keys 1-0xFFFF (0 marks an empty slot), linear probing. */
static uint16_t Slot(uint16_t key) {
  /* The high byte of the 16-bit product, so always 0-255, which matches TABLE_SLOTS. Key 1 gives
     40503 >> 8 = 158; key 3 gives 121509 mod 65536 = 55973, slot 218. */
  return (uint16_t)((uint16_t)(key * 40503u) >> 8);
}

/* A key already present has its value replaced. The probe ends only at that key or an empty slot,
   so a new key needs a free slot; 150 keys in 256 slots leave enough. */
static void Insert(uint16_t key, uint16_t value) {
  uint16_t s = Slot(key);
  while (table_keys[s] != 0 && table_keys[s] != key) s = (uint16_t)((s + 1) & (TABLE_SLOTS - 1));
  table_keys[s] = key;
  table_values[s] = value;
}

/* Returns 0xFFFF for a missing key, which no stored value equals here, as the values are indices
   below TABLE_KEYS. probes grows by one for each occupied slot looked at; the empty slot that ends
   a miss is not counted. */
static uint16_t Lookup(uint16_t key, uint16_t* probes) {
  uint16_t s = Slot(key);
  while (table_keys[s] != 0) {
    ++*probes;
    if (table_keys[s] == key) return table_values[s];
    s = (uint16_t)((s + 1) & (TABLE_SLOTS - 1));
  }
  return 0xFFFF;
}

uint32_t CipherKernel(void) {
  static uint8_t key[16];
  uint32_t sum = 0;
  uint32_t block[2], tea_key[4];
  uint16_t i, probes = 0, found = 0, k;
  uint8_t same = 1;
  for (i = 0; i < 16; ++i) key[i] = Random8();
  for (i = 0; i < 256; ++i) copy[i] = message[i] = Random8();
  Rc4Schedule(key, 16);
  Rc4Crypt(message, 256);
  sum = Fold(sum, Fnv1a(message, 256));
  /* The first pass left rc4_s shuffled, so the schedule is rebuilt to get the same key stream
     again. */
  Rc4Schedule(key, 16);
  Rc4Crypt(message, 256);
  for (i = 0; i < 256; ++i)
    if (message[i] != copy[i]) same = 0;
  sum = Fold(sum, same);
  for (i = 0; i < 4; ++i) tea_key[i] = ((uint32_t)Random16() << 16) | Random16();
  for (i = 0; i < 6; ++i) {
    block[0] = ((uint32_t)Random16() << 16) | Random16();
    block[1] = ((uint32_t)Random16() << 16) | Random16();
    sum = Fold(sum, block[0] ^ block[1]);
    TeaEncrypt(block, tea_key);
    sum = Fold(sum, block[0]);
    sum = Fold(sum, block[1]);
    TeaDecrypt(block, tea_key);
    /* Equals the value folded before encryption when the round trip restores the block. */
    sum = Fold(sum, block[0] ^ block[1]);
  }
  sum = Fold(sum, Djb2(copy, 256));
  /* The work area still holds other data, and any nonzero key would count as an occupied slot. The
     values need no clearing, since they are read only beside a matching key. */
  for (i = 0; i < TABLE_SLOTS; ++i) table_keys[i] = 0;
  for (i = 0; i < TABLE_KEYS; ++i) {
    /* Odd, so never the empty mark 0. */
    k = (uint16_t)(Random16() | 1);
    Insert(k, i);
    inserted[i] = k;
  }
  /* Every other key inserted, and as many that (mostly) were not. */
  for (i = 0; i < TABLE_KEYS; i = (uint16_t)(i + 2)) {
    if (Lookup(inserted[i], &probes) != 0xFFFF) ++found;
    if (Lookup((uint16_t)(Random16() | 1), &probes) != 0xFFFF) ++found;
  }
  sum = Fold(sum, found);
  sum = Fold(sum, probes);
  return sum;
}
