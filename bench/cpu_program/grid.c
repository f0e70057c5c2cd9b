/* Work on grids: Conway's life on a torus, a breadth-first search for the
 * shortest path through a random maze, a flood fill counting regions, and
 * the eight queens counted by backtracking. */
#include "kernels.h"

/* Its buffers, in the work area the kernels share. */
#define grid (work_area.grid_work.grid)
#define next_grid (work_area.grid_work.next_grid)
#define queue (work_area.grid_work.queue)
#define distance (work_area.grid_work.distance)

static uint8_t Neighbours(uint8_t x, uint8_t y) {
  uint8_t count = 0;
  uint8_t xl = (uint8_t)((x + WIDTH - 1) % WIDTH), xr = (uint8_t)((x + 1) % WIDTH);
  uint8_t yu = (uint8_t)((y + HEIGHT - 1) % HEIGHT), yd = (uint8_t)((y + 1) % HEIGHT);
  const uint8_t* up = grid + yu * WIDTH;
  const uint8_t* row = grid + y * WIDTH;
  const uint8_t* down = grid + yd * WIDTH;
  count = (uint8_t)(up[xl] + up[x] + up[xr] + row[xl] + row[xr] + down[xl] + down[x] + down[xr]);
  return count;
}

static uint32_t Life(uint8_t generations) {
  uint16_t i, population = 0;
  uint8_t x, y, n, g;
  uint32_t sum = 0;
  for (i = 0; i < CELLS; ++i) grid[i] = (Random8() & 3) == 0 ? 1 : 0;
  /* A glider, so something always moves. */
  grid[1] = 1;
  grid[WIDTH + 2] = 1;
  grid[2 * WIDTH] = grid[2 * WIDTH + 1] = grid[2 * WIDTH + 2] = 1;
  for (g = 0; g < generations; ++g) {
    for (y = 0; y < HEIGHT; ++y) {
      for (x = 0; x < WIDTH; ++x) {
        n = Neighbours(x, y);
        i = (uint16_t)(y * WIDTH + x);
        next_grid[i] = (uint8_t)(n == 3 || (n == 2 && grid[i]));
      }
    }
    for (i = 0; i < CELLS; ++i) grid[i] = next_grid[i];
  }
  for (i = 0; i < CELLS; ++i) {
    population = (uint16_t)(population + grid[i]);
    if (grid[i]) sum = Fold(sum, i);
  }
  return Fold(sum, population);
}

/* Walls on about a third of the cells; the shortest path in steps from the
 * top left to the bottom right, or 0 when there is none. */
static uint32_t Maze(void) {
  uint16_t head = 0, tail = 0, at, to, reached = 0;
  uint16_t i;
  uint8_t x, y, d;
  static const int8_t dx[4] = {1, -1, 0, 0};
  static const int8_t dy[4] = {0, 0, 1, -1};
  for (i = 0; i < CELLS; ++i) {
    grid[i] = Random8() < 80 ? 1 : 0;
    distance[i] = 0xFFFF;
  }
  grid[0] = grid[CELLS - 1] = 0;
  distance[0] = 0;
  queue[tail++] = 0;
  while (head < tail) {
    at = queue[head++];
    ++reached;
    x = (uint8_t)(at % WIDTH);
    y = (uint8_t)(at / WIDTH);
    for (d = 0; d < 4; ++d) {
      if ((dx[d] < 0 && x == 0) || (dx[d] > 0 && x == WIDTH - 1)) continue;
      if ((dy[d] < 0 && y == 0) || (dy[d] > 0 && y == HEIGHT - 1)) continue;
      to = (uint16_t)((y + dy[d]) * WIDTH + (x + dx[d]));
      if (grid[to] || distance[to] != 0xFFFF) continue;
      distance[to] = (uint16_t)(distance[at] + 1);
      queue[tail++] = to;
    }
  }
  return Fold(reached, distance[CELLS - 1] == 0xFFFF ? 0 : distance[CELLS - 1]);
}

/* The open regions of the maze left in grid, each filled with its number. */
static uint32_t Regions(void) {
  uint16_t i, head, tail, at, to;
  uint8_t regions = 0, x, y;
  uint32_t sum = 0;
  for (i = 0; i < CELLS; ++i) {
    if (grid[i] != 0) continue;
    ++regions;
    head = tail = 0;
    queue[tail++] = i;
    grid[i] = (uint8_t)(regions + 1);
    while (head < tail) {
      at = queue[head++];
      x = (uint8_t)(at % WIDTH);
      y = (uint8_t)(at / WIDTH);
      if (x > 0 && grid[to = (uint16_t)(at - 1)] == 0) grid[to] = grid[at], queue[tail++] = to;
      if (x < WIDTH - 1 && grid[to = (uint16_t)(at + 1)] == 0)
        grid[to] = grid[at], queue[tail++] = to;
      if (y > 0 && grid[to = (uint16_t)(at - WIDTH)] == 0) grid[to] = grid[at], queue[tail++] = to;
      if (y < HEIGHT - 1 && grid[to = (uint16_t)(at + WIDTH)] == 0)
        grid[to] = grid[at], queue[tail++] = to;
    }
    sum = Fold(sum, tail);
  }
  return Fold(sum, regions);
}

/* Solutions of the n queens problem, by backtracking over columns. */
static uint16_t Queens(uint8_t n) {
  uint8_t column[12];
  uint8_t row = 0, r, ok;
  uint16_t solutions = 0;
  column[0] = 0;
  for (;;) {
    if (column[row] >= n) {
      if (row == 0) break;
      --row;
      ++column[row];
      continue;
    }
    ok = 1;
    for (r = 0; r < row && ok; ++r) {
      const uint8_t c = column[r], q = column[row];
      if (c == q || c + (row - r) == q || q + (row - r) == c) ok = 0;
    }
    if (!ok) {
      ++column[row];
    } else if (row == n - 1) {
      ++solutions;
      ++column[row];
    } else {
      ++row;
      column[row] = 0;
    }
  }
  return solutions;
}

uint32_t GridKernel(void) {
  uint32_t sum = 0;
  sum = Fold(sum, Life(12));
  sum = Fold(sum, Maze());
  sum = Fold(sum, Regions());
  sum = Fold(sum, Queens(6));
  sum = Fold(sum, Queens(7));
  return sum;
}
