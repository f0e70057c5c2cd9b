// The frame as a television shows it, in one place: the presentation, the
// renderer and the tests take the visible area from here, so a change to the
// CRTC's timing needs only these figures changed.
//
// A field is 312 scan lines (the run loop's 312.5-line frame of 128-cycle
// lines). Counted from the start of vertical sync (the renderer's output rows,
// RunLoopState::lines_since_vsync), the first 24 lines are the sync, its
// equalising pulses and the vertical blanking a PAL set never shows; the 288
// after them are the lines a television displays. With the operating
// system's usual registers (R7 = 34 in the graphics modes) a 256-line picture
// starts on line 38, so the visible area shows 14 lines of border above it
// and 18 below; *TV moves the picture within it, and pictures of up to 288
// lines are seen whole.
#pragma once

constexpr int kFieldLines = 312;
constexpr int kVisibleFirstLine = 24;  // output row of the first line shown
constexpr int kVisibleLines = 288;     // lines shown: output rows 24-311
static_assert(kVisibleFirstLine + kVisibleLines <= kFieldLines);
