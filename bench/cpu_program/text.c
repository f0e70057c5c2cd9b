/* Text work on generated sentences: word counts and letter frequencies, a
 * substring search (Knuth-Morris-Pratt against the plain way), run-length
 * and base64 round trips, and an LZ77 compressor with its decompressor. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define text (work_area.text_work.text)
#define packed (work_area.text_work.packed)
#define unpacked (work_area.text_work.unpacked)

static uint16_t counts[26];

/* Every word is lowercase ASCII, which WordsAndLetters and the 7-bit LZ77 input rely on. MakeText
   picks an index modulo 20, so that constant must follow the number of words here. */
static const char* const kWords[] = {
    "the", "quick", "brown", "fox",  "jumps", "over", "lazy", "dog",  "and",   "then",
    "it",  "runs",  "far",   "away", "into",  "deep", "dark", "wood", "where", "owls",
};

/* Fills text with random words, each followed by a full stop when three random bits are all zero,
   else by a space, and returns the length without the final zero. A word has at most 5 letters, so
   a pass that starts at TEXT_BYTES - 9 ends at TEXT_BYTES - 3 and the zero still fits. */
static uint16_t MakeText(void) {
  uint16_t n = 0;
  uint8_t w, i;
  const char* word;
  while (n < TEXT_BYTES - 8) {
    w = (uint8_t)(Random8() % 20);
    word = kWords[w];
    for (i = 0; word[i] && n < TEXT_BYTES - 1; ++i) text[n++] = (uint8_t)word[i];
    text[n++] = (Random8() & 7) == 0 ? '.' : ' ';
  }
  text[n] = 0;
  return n;
}

/* Counts a word at its first letter; anything but a lowercase letter ends it. The result folds the
   26 letter counts in alphabetical order, then the word count. */
static uint32_t WordsAndLetters(uint16_t n) {
  uint16_t i, words = 0;
  uint8_t in_word = 0, c, k;
  uint32_t sum = 0;
  for (k = 0; k < 26; ++k) counts[k] = 0;
  for (i = 0; i < n; ++i) {
    c = text[i];
    if (c >= 'a' && c <= 'z') {
      ++counts[c - 'a'];
      if (!in_word) ++words;
      in_word = 1;
    } else {
      in_word = 0;
    }
  }
  for (k = 0; k < 26; ++k) sum = Fold(sum, counts[k]);
  return Fold(sum, words);
}

/* Tries every start position, so overlapping matches count, as they do in CountKmp; a needle
   longer than the text gives 0. */
static uint16_t CountPlain(const uint8_t* hay, uint16_t n, const uint8_t* needle, uint8_t m) {
  uint16_t i, found = 0;
  uint8_t j;
  for (i = 0; i + m <= n; ++i) {
    for (j = 0; j < m && hay[i + j] == needle[j]; ++j) {
    }
    if (j == m) ++found;
  }
  return found;
}

/* Never steps back in hay: k is how much of the needle matches up to the current byte, and a
   mismatch shortens k through fail. The needle must have 1 to 16 bytes, the size of fail. */
static uint16_t CountKmp(const uint8_t* hay, uint16_t n, const uint8_t* needle, uint8_t m) {
  uint8_t fail[16];
  uint8_t k = 0, q;
  uint16_t i, found = 0;
  fail[0] = 0;
  for (q = 1; q < m; ++q) {
    while (k > 0 && needle[k] != needle[q]) k = fail[k - 1];
    if (needle[k] == needle[q]) ++k;
    /* The length of the longest proper prefix of the needle that also ends at q: for "aa" the
       table is 0, 1. */
    fail[q] = k;
  }
  k = 0;
  for (i = 0; i < n; ++i) {
    while (k > 0 && needle[k] != hay[i]) k = fail[k - 1];
    if (needle[k] == hay[i]) ++k;
    if (k == m) {
      ++found;
      /* Falling back rather than restarting at 0 finds overlapping matches ("aa" twice in "aaa")
         and keeps needle[k] inside the needle. */
      k = fail[k - 1];
    }
  }
  return found;
}

/* Runs of 3 or more as 0xFF, count, byte; a 0xFF byte alone as 0xFF 1 0xFF. */
static uint16_t RunLengthEncode(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i = 0, o = 0;
  uint8_t run;
  while (i < n) {
    run = 1;
    while (i + run < n && in[i + run] == in[i] && run < 255) ++run;
    /* A pair is cheaper as two plain bytes than as a three-byte record. 0xFF is escaped at any run
       length, since the decoder takes it as the start of a record. */
    if (run >= 3 || in[i] == 0xFF) {
      out[o++] = 0xFF;
      out[o++] = run;
      out[o++] = in[i];
    } else {
      out[o++] = in[i];
      if (run == 2) out[o++] = in[i];
    }
    i = (uint16_t)(i + run);
  }
  return o;
}

static uint16_t RunLengthDecode(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i = 0, o = 0;
  uint8_t run;
  while (i < n) {
    if (in[i] == 0xFF) {
      for (run = in [i + 1]; run > 0; --run) out[o++] = in[i + 2];
      i = (uint16_t)(i + 3);
    } else {
      out[o++] = in[i++];
    }
  }
  return o;
}

static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* Encodes whole groups of three bytes only: one or two bytes left over are dropped, with no
   padding. "the" (0x746865) splits into 29, 6, 33, 37 and becomes "dGhl". */
static uint16_t Base64Encode(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i, o = 0;
  uint32_t v;
  for (i = 0; i + 2 < n; i = (uint16_t)(i + 3)) {
    v = ((uint32_t)in[i] << 16) | ((uint32_t)in[i + 1] << 8) | in[i + 2];
    out[o++] = (uint8_t)kBase64[(v >> 18) & 63];
    out[o++] = (uint8_t)kBase64[(v >> 12) & 63];
    out[o++] = (uint8_t)kBase64[(v >> 6) & 63];
    out[o++] = (uint8_t)kBase64[v & 63];
  }
  return o;
}

/* The inverse of kBase64 for its own characters; whatever matches no other case, '/' included,
   gives 63. */
static uint8_t Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return (uint8_t)(c - 'A');
  if (c >= 'a' && c <= 'z') return (uint8_t)(c - 'a' + 26);
  if (c >= '0' && c <= '9') return (uint8_t)(c - '0' + 52);
  return c == '+' ? 62 : 63;
}

static uint16_t Base64Decode(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i, o = 0;
  uint32_t v;
  for (i = 0; i + 3 < n; i = (uint16_t)(i + 4)) {
    v = ((uint32_t)Base64Value(in[i]) << 18) | ((uint32_t)Base64Value(in[i + 1]) << 12) |
        ((uint32_t)Base64Value(in[i + 2]) << 6) | Base64Value(in[i + 3]);
    out[o++] = (uint8_t)(v >> 16);
    out[o++] = (uint8_t)(v >> 8);
    out[o++] = (uint8_t)v;
  }
  return o;
}

/* LZ77: a literal byte below 0x80 as itself, a match as 0x80 | length - 3
 * (3-130) then the distance (1-255), found in the last 255 bytes. The
 * input is 7-bit text. */
static uint16_t LzCompress(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i = 0, o = 0, start, p;
  uint8_t best, best_distance, length;
  while (i < n) {
    best = 0;
    best_distance = 0;
    start = i > 255 ? (uint16_t)(i - 255) : 0;
    for (p = start; p < i; ++p) {
      length = 0;
      while (length < 130 && i + length < n && in[p + length] == in[i + length]) ++length;
      /* Strictly longer, so among equal matches the earliest, most distant one wins. A match may
         run past i into the bytes it is itself encoding. */
      if (length > best) {
        best = length;
        best_distance = (uint8_t)(i - p);
      }
    }
    /* A match costs two bytes, so a shorter one would save nothing. "aaaaa" becomes the literal
       'a', then 0x81 and 1: length 4 at distance 1. */
    if (best >= 3) {
      out[o++] = (uint8_t)(0x80 | (best - 3));
      out[o++] = best_distance;
      i = (uint16_t)(i + best);
    } else {
      out[o++] = in[i++];
    }
  }
  return o;
}

static uint16_t LzDecompress(const uint8_t* in, uint16_t n, uint8_t* out) {
  uint16_t i = 0, o = 0;
  uint8_t length, distance;
  while (i < n) {
    if (in[i] & 0x80) {
      length = (uint8_t)((in[i] & 0x7F) + 3);
      distance = in[i + 1];
      i = (uint16_t)(i + 2);
      while (length-- > 0) {
        /* Copied one byte at a time, forwards, because with a distance below the length the source
           includes bytes this same match has just written. */
        out[o] = out[o - distance];
        ++o;
      }
    } else {
      out[o++] = in[i++];
    }
  }
  return o;
}

static uint8_t Same(const uint8_t* x, const uint8_t* y, uint16_t n) {
  uint16_t i;
  for (i = 0; i < n; ++i)
    if (x[i] != y[i]) return 0;
  return 1;
}

uint32_t TextKernel(void) {
  /* Lists of characters rather than string literals, so sizeof gives the needle's length without a
     terminating zero. */
  static const uint8_t kNeedle[] = {'t', 'h', 'e', ' '};
  static const uint8_t kNeedle2[] = {'o', 'w', 'l', 's', ' ', 'a'};
  uint32_t sum = 0;
  uint16_t n, m, back, i;
  n = MakeText();
  sum = Fold(sum, WordsAndLetters(n));
  sum = Fold(sum, CountKmp(text, n, kNeedle, sizeof kNeedle));
  sum = Fold(sum, CountPlain(text, n, kNeedle, sizeof kNeedle) ==
                          CountKmp(text, n, kNeedle, sizeof kNeedle)
                      ? 1
                      : 0);
  sum = Fold(sum, CountKmp(text, n, kNeedle2, sizeof kNeedle2));
  /* Runs: the text with its spaces stretched. */
  for (i = 0, m = 0; i < n && m < TEXT_BYTES; ++i) {
    unpacked[m++] = text[i];
    /* The two extra spaces make a run of three, which RunLengthEncode turns into a record. */
    if (text[i] == ' ' && m + 3 < TEXT_BYTES) {
      unpacked[m++] = ' ';
      unpacked[m++] = ' ';
    }
  }
  back = RunLengthEncode(unpacked, m, packed);
  sum = Fold(sum, back);
  /* Decoding overwrites text, so the original sentences are gone and the later tests generate new
     ones. */
  sum = Fold(sum, RunLengthDecode(packed, back, text + 0) == m ? 1 : 0);
  sum = Fold(sum, Same(text, unpacked, m));
  n = MakeText();
  /* 480 is a multiple of 3, so nothing is dropped: 160 groups give 640 characters. */
  m = Base64Encode(text, 480, packed);
  sum = Fold(sum, m);
  back = Base64Decode(packed, m, unpacked);
  sum = Fold(sum, back == 480 && Same(text, unpacked, 480) ? 1 : 0);
  m = LzCompress(text, n, packed);
  sum = Fold(sum, m);
  back = LzDecompress(packed, m, unpacked);
  sum = Fold(sum, back == n && Same(text, unpacked, n) ? 1 : 0);
  /* Folding the compressed bytes makes the result depend on which matches were chosen, not just on
     the round trip. */
  for (i = 0; i < m; ++i) sum = Fold(sum, packed[i]);
  return sum;
}
