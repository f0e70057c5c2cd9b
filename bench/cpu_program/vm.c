/* A small machine and two data structures: a stack-machine interpreter
 * running a program of loops, calls and arithmetic; a binary search tree in
 * an array pool (insert, find, walk in order without recursion); and a
 * binary heap used as a priority queue. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define tree_key (work_area.machine_work.tree_key)
#define tree_left (work_area.machine_work.tree_left)
#define tree_right (work_area.machine_work.tree_right)
#define heap (work_area.machine_work.heap)

enum {
  kOpPush,  /* push the next word */
  kOpLoad,  /* push variable n */
  kOpStore, /* pop into variable n */
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpMod,  /* a b -> a mod b */
  kOpLess, /* a b -> a < b */
  kOpJump, /* to n */
  kOpJumpIfZero,
  kOpCall, /* to n, return address on the call stack */
  kOpReturn,
  kOpDup,
  kOpDrop,
  kOpSwap,
  kOpHalt,
};

/* Sums gcd(i, j) over 1 <= i, j < n (variables 0 = n, 1 = i, 2 = j, 3 =
 * sum), the gcd a subroutine by Euclid's remainders (variables 5 and 6). */
static const uint16_t kProgram[] = {
    /* 0: i = 1 */ kOpPush,
    1,
    kOpStore,
    1,
    /* 4: while i < n */ kOpLoad,
    1,
    kOpLoad,
    0,
    kOpLess,
    kOpJumpIfZero,
    51,
    /* 11: j = 1 */ kOpPush,
    1,
    kOpStore,
    2,
    /* 15: while j < n */ kOpLoad,
    2,
    kOpLoad,
    0,
    kOpLess,
    kOpJumpIfZero,
    42,
    /* 22: gcd(i, j) */ kOpLoad,
    1,
    kOpLoad,
    2,
    kOpCall,
    52,
    /* 28: sum += it */ kOpLoad,
    3,
    kOpAdd,
    kOpStore,
    3,
    /* 33: ++j */ kOpLoad,
    2,
    kOpPush,
    1,
    kOpAdd,
    kOpStore,
    2,
    kOpJump,
    15,
    /* 42: ++i */ kOpLoad,
    1,
    kOpPush,
    1,
    kOpAdd,
    kOpStore,
    1,
    kOpJump,
    4,
    /* 51 */ kOpHalt,
    /* 52: a b -> gcd; while b: a b -> b (a mod b) */ kOpDup,
    kOpJumpIfZero,
    68,
    /* 55 */ kOpStore,
    5,
    kOpStore,
    6,
    kOpLoad,
    5,
    kOpLoad,
    6,
    kOpLoad,
    5,
    kOpMod,
    kOpJump,
    52,
    /* 68: drop b */ kOpDrop,
    kOpReturn,
};

static uint16_t variables[8];

static void Build(uint16_t n) {
  uint8_t i;
  for (i = 0; i < 8; ++i) variables[i] = 0;
  variables[0] = n;
}

static uint32_t Interpret(uint32_t* steps) {
  uint16_t stack[32], calls[8];
  uint8_t sp = 0, cp = 0;
  uint16_t pc = 0, a, b;
  for (;;) {
    ++*steps;
    switch (kProgram[pc++]) {
      case kOpPush: stack[sp++] = kProgram[pc++]; break;
      case kOpLoad: stack[sp++] = variables[kProgram[pc++]]; break;
      case kOpStore: variables[kProgram[pc++]] = stack[--sp]; break;
      case kOpAdd:
        b = stack[--sp];
        a = stack[--sp];
        stack[sp++] = (uint16_t)(a + b);
        break;
      case kOpSub:
        b = stack[--sp];
        a = stack[--sp];
        stack[sp++] = (uint16_t)(a - b);
        break;
      case kOpMul:
        b = stack[--sp];
        a = stack[--sp];
        stack[sp++] = (uint16_t)(a * (unsigned)b);
        break;
      case kOpMod:
        b = stack[--sp];
        a = stack[--sp];
        stack[sp++] = b ? (uint16_t)(a % b) : 0;
        break;
      case kOpLess:
        b = stack[--sp];
        a = stack[--sp];
        stack[sp++] = a < b ? 1 : 0;
        break;
      case kOpJump: pc = kProgram[pc]; break;
      case kOpJumpIfZero:
        if (stack[--sp] == 0) {
          pc = kProgram[pc];
        } else {
          ++pc;
        }
        break;
      case kOpCall:
        calls[cp++] = (uint16_t)(pc + 1);
        pc = kProgram[pc];
        break;
      case kOpReturn: pc = calls[--cp]; break;
      case kOpDup:
        stack[sp] = stack[sp - 1];
        ++sp;
        break;
      case kOpDrop: --sp; break;
      case kOpSwap:
        a = stack[sp - 1];
        stack[sp - 1] = stack[sp - 2];
        stack[sp - 2] = a;
        break;
      default: return variables[3];
    }
  }
}

/* The tree: nodes in a pool, 0 meaning none. */

static uint32_t Tree(void) {
  uint8_t used = 0, at, root = 0, stack[TREE_NODES], top = 0, found = 0;
  uint16_t key, i, previous = 0;
  uint32_t sum = 0;
  uint8_t ordered = 1, count = 0;
  for (i = 0; i < TREE_NODES; ++i) {
    key = Random16();
    if (root == 0) {
      root = ++used;
      tree_key[root] = key;
      tree_left[root] = tree_right[root] = 0;
      continue;
    }
    at = root;
    for (;;) {
      if (key == tree_key[at]) break;
      if (key < tree_key[at]) {
        if (tree_left[at] == 0) {
          tree_left[at] = ++used;
          break;
        }
        at = tree_left[at];
      } else {
        if (tree_right[at] == 0) {
          tree_right[at] = ++used;
          break;
        }
        at = tree_right[at];
      }
    }
    if (key != tree_key[at]) {
      tree_key[used] = key;
      tree_left[used] = tree_right[used] = 0;
    }
  }
  /* In order, with a stack: the keys come out sorted. */
  at = root;
  while (at != 0 || top > 0) {
    while (at != 0) {
      stack[top++] = at;
      at = tree_left[at];
    }
    at = stack[--top];
    if (count > 0 && tree_key[at] <= previous) ordered = 0;
    previous = tree_key[at];
    ++count;
    sum = Fold(sum, tree_key[at]);
    at = tree_right[at];
  }
  /* Finds: every third key inserted is there. */
  for (i = 1; i <= used; i = (uint16_t)(i + 3)) {
    key = tree_key[i];
    at = root;
    while (at != 0 && tree_key[at] != key) at = key < tree_key[at] ? tree_left[at] : tree_right[at];
    if (at != 0) ++found;
  }
  sum = Fold(sum, count);
  sum = Fold(sum, ordered);
  return Fold(sum, found);
}

/* A min-heap of 16-bit keys: pushed in random order, popped in order. */
static uint32_t Heap(void) {
  uint16_t n = 0, i, child, t, previous = 0;
  uint8_t ordered = 1;
  uint32_t sum = 0;
  for (i = 0; i < 250; ++i) {
    child = n++;
    heap[child] = Random16();
    while (child > 0 && heap[(child - 1) / 2] > heap[child]) {
      t = heap[child];
      heap[child] = heap[(child - 1) / 2];
      heap[(child - 1) / 2] = t;
      child = (uint16_t)((child - 1) / 2);
    }
  }
  while (n > 0) {
    t = heap[0];
    if (t < previous) ordered = 0;
    previous = t;
    sum = Fold(sum, t);
    heap[0] = heap[--n];
    i = 0;
    for (;;) {
      child = (uint16_t)(2 * i + 1);
      if (child >= n) break;
      if (child + 1 < n && heap[child + 1] < heap[child]) ++child;
      if (heap[i] <= heap[child]) break;
      t = heap[i];
      heap[i] = heap[child];
      heap[child] = t;
      i = child;
    }
  }
  return Fold(sum, ordered);
}

uint32_t MachineKernel(void) {
  uint32_t sum = 0, steps = 0;
  Build((uint16_t)(12 + (Random8() & 7)));
  sum = Fold(sum, Interpret(&steps));
  sum = Fold(sum, steps);
  sum = Fold(sum, Tree());
  sum = Fold(sum, Heap());
  return sum;
}
