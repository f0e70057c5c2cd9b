// The frame as a television shows it, in one place: the presentation, the
// renderer and the tests take the visible area from here, so a change to the
// CRTC's timing needs only these figures changed.
//
// A field is 312 scan lines of 64 us (312.5 with interlace, the odd field's
// sync half a line late). Counted from the start of vertical sync (the
// renderer's output rows, RunLoopState::lines_since_vsync), the first 24 lines
// are the sync, its equalising pulses and the vertical blanking a PAL set
// never shows; the 288 after them are the lines a television displays. With
// the operating system's usual registers (sync at the start of row 34 of 39
// in the graphics modes) a 256-line picture starts on line 40, so the visible
// area shows 16 lines of border above and below it; *TV moves the picture
// within it, and pictures of up to 288 lines are seen whole. Without sync the
// set's own timebase flies back after kLogicalRows lines.
#pragma once

//
// With Hide Vertical Overscan the area is the 256 lines of the usual picture
// (lines 40-295) alone, the border above and below it left out.
constexpr int kFieldLines = 312;
constexpr int kVisibleFirstLine = 24;  // output row of the first line shown
constexpr int kVisibleLines = 288;     // lines shown: output rows 24-311
static_assert(kVisibleFirstLine + kVisibleLines <= kFieldLines);
constexpr int kPictureFirstLine = 40;  // the usual picture's first line
constexpr int kPictureLines = 256;
static_assert(kPictureFirstLine >= kVisibleFirstLine &&
              kPictureFirstLine + kPictureLines <= kVisibleFirstLine + kVisibleLines);
