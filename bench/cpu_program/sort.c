/* Sorting 16-bit keys four ways (insertion, Shell, heap and an iterative
 * quicksort), each result checked against the others. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define original (work_area.sort_work.original)
#define work (work_area.sort_work.work)
/* The insertion sort's result, which Check compares every sort with; it must be filled before the
   first Check. */
#define reference (work_area.sort_work.reference)

/* The sorts work in place, so each needs the unsorted keys put back first. */
static void Fill(void) {
  uint16_t i;
  for (i = 0; i < SORT_COUNT; ++i) work[i] = original[i];
}

static void InsertionSort(uint16_t* a, uint16_t n) {
  uint16_t i, j, v;
  for (i = 1; i < n; ++i) {
    v = a[i];
    j = i;
    /* j > 0 is tested first, so a[j - 1] is never read below the start. */
    while (j > 0 && a[j - 1] > v) {
      a[j] = a[j - 1];
      --j;
    }
    a[j] = v;
  }
}

static void ShellSort(uint16_t* a, uint16_t n) {
  /* The last gap must be 1: that pass is a plain insertion sort and finishes the order. A gap of n
     or more does nothing. */
  static const uint16_t gaps[] = {132, 57, 23, 10, 4, 1};
  uint8_t g;
  uint16_t gap, i, j, v;
  for (g = 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
    gap = gaps[g];
    for (i = gap; i < n; ++i) {
      v = a[i];
      j = i;
      while (j >= gap && a[j - gap] > v) {
        a[j] = a[j - gap];
        j -= gap;
      }
      a[j] = v;
    }
  }
}

/* end is the last index included. Both subtrees under start must already be heaps. */
static void SiftDown(uint16_t* a, uint16_t start, uint16_t end) {
  uint16_t root = start, child, t;
  while ((child = (uint16_t)(2 * root + 1)) <= end) {
    if (child < end && a[child] < a[child + 1]) ++child;
    if (a[root] >= a[child]) return;
    t = a[root];
    a[root] = a[child];
    a[child] = t;
    root = child;
  }
}

static void HeapSort(uint16_t* a, uint16_t n) {
  uint16_t start, end, t;
  if (n < 2) return;
  /* The last node with a child: for n = 300 it is 149, whose only child is 299. Below n = 2 the
     subtraction would wrap, hence the early return. */
  start = (uint16_t)((n - 2) / 2);
  for (;;) {
    SiftDown(a, start, (uint16_t)(n - 1));
    /* Tested before the decrement, as an unsigned start never goes below 0. */
    if (start == 0) break;
    --start;
  }
  for (end = (uint16_t)(n - 1); end > 0; --end) {
    t = a[0];
    a[0] = a[end];
    a[end] = t;
    SiftDown(a, 0, (uint16_t)(end - 1));
  }
}

/* Quicksort with an explicit stack of ranges, the smaller side first. */
static void QuickSort(uint16_t* a, uint16_t n) {
  /* Each push goes on with at most half the range, so 16-bit lengths need no more than about 16
     entries. */
  uint16_t lo_stack[32], hi_stack[32];
  uint8_t top = 0;
  uint16_t lo, hi, i, j, pivot, t;
  if (n < 2) return;
  lo_stack[0] = 0;
  hi_stack[0] = (uint16_t)(n - 1);
  top = 1;
  while (top > 0) {
    --top;
    lo = lo_stack[top];
    hi = hi_stack[top];
    while (lo < hi) {
      /* Eight keys or fewer are finished by insertion sort; the break then goes back for the next
         stacked range. */
      if (hi - lo < 8) {
        InsertionSort(a + lo, (uint16_t)(hi - lo + 1));
        break;
      }
      /* Taking the lower middle key keeps j below hi at the split, so neither side is empty and
         the loop always advances. It also splits sorted input evenly. */
      pivot = a[lo + (hi - lo) / 2];
      i = lo;
      j = hi;
      for (;;) {
        while (a[i] < pivot) ++i;
        while (a[j] > pivot) --j;
        if (i >= j) break;
        t = a[i];
        a[i] = a[j];
        a[j] = t;
        /* Stepping past the swapped pair keeps equal keys from being swapped forever; the swapped
           keys also stop the next scans inside the range. */
        ++i;
        --j;
      }
      /* [lo, j] and [j + 1, hi]: push the larger, go on with the smaller. */
      if (j - lo < hi - j) {
        lo_stack[top] = (uint16_t)(j + 1);
        hi_stack[top] = hi;
        ++top;
        hi = j;
      } else {
        lo_stack[top] = lo;
        hi_stack[top] = j;
        ++top;
        lo = (uint16_t)(j + 1);
      }
    }
  }
}

static uint32_t Check(const uint16_t* a, uint16_t n) {
  uint32_t sum = 0;
  uint16_t i;
  uint8_t sorted = 1, same = 1;
  for (i = 0; i < n; ++i) {
    if (i > 0 && a[i - 1] > a[i]) sorted = 0;
    if (a[i] != reference[i]) same = 0;
    sum = Fold(sum, a[i]);
  }
  /* 3 when the keys are in order and match reference, so a failure of either changes the checksum. */
  return Fold(sum, (uint32_t)sorted * 2 + same);
}

uint32_t SortKernel(void) {
  uint32_t sum = 0;
  uint16_t i;
  for (i = 0; i < SORT_COUNT; ++i) original[i] = Random16() & 0x0FFF; /* with repeats */
  Fill();
  InsertionSort(work, SORT_COUNT);
  for (i = 0; i < SORT_COUNT; ++i) reference[i] = work[i];
  sum = Fold(sum, Check(work, SORT_COUNT));
  Fill();
  ShellSort(work, SORT_COUNT);
  sum = Fold(sum, Check(work, SORT_COUNT));
  Fill();
  HeapSort(work, SORT_COUNT);
  sum = Fold(sum, Check(work, SORT_COUNT));
  Fill();
  QuickSort(work, SORT_COUNT);
  sum = Fold(sum, Check(work, SORT_COUNT));
  /* Already sorted and reversed input. */
  for (i = 0; i < SORT_COUNT; ++i) work[i] = (uint16_t)(SORT_COUNT - i);
  QuickSort(work, SORT_COUNT);
  /* The input was 300 down to 1, so sorting leaves 1 in the low half and 300 in the high half. */
  sum = Fold(sum, work[0] + ((uint32_t)work[SORT_COUNT - 1] << 16));
  /* The heap sort gets the sorted result as its input; afterwards index 150 should hold 151. */
  HeapSort(work, SORT_COUNT);
  sum = Fold(sum, work[SORT_COUNT / 2]);
  return sum;
}
