// The main window's skin without a window: which bitmap each animation frame
// shows, how the timer animations advance their shared frame counter, and
// which pixels of a frame belong to the window. Portable; the Windows half
// (skin_win.cpp) loads the bitmaps and builds the region, and the main
// window (main_window_win.cpp) shows them and runs the timers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnvault {

// Every animation shows four frames.
inline constexpr int kFramesPerAnimation = 4;

// Row 0: 168, 169, 170, 189 (opening forward, closing backward).
// Row 1: 189, 145, 146, 147 (job started forward, job finished backward).
enum class SkinRow { kOpening = 0, kJob = 1 };
enum class PlayDirection { kForward, kBackward };

// The bitmap of frame `frame` (1 to 4) of `row` played in `direction`:
// the frame-th entry forward, the (5 - frame)-th backward. 0 for a frame
// outside 1 to 4.
int SkinFrameBitmap(SkinRow row, int frame, PlayDirection direction);

// The resting picture.
int RestingBitmap();

// The timer animations. Timer 3 is never started but handled like the rest.
enum class AnimationTimer : unsigned {
  kOpening = 1,      // 120 ms, row 0 forward
  kClosing = 2,      // 40 ms, row 0 backward; ends the program
  kJobForward = 3,   // row 1 forward
  kJobFinished = 4,  // 50 ms, row 1 backward
};

struct AnimationStep {
  // The frame to show on this tick; no value on the tick that ends the
  // animation.
  std::optional<int> frame;
  SkinRow row = SkinRow::kOpening;
  PlayDirection direction = PlayDirection::kForward;
  // This tick ends the animation: kill its timer and clear the animating
  // flag.
  bool stop = false;
  // ... and end the main window's modal loop with OK (the closing timer).
  bool end_program = false;
};

// The one frame counter all timer animations share. It starts at 1; each
// tick shows frame = counter of its timer's row and direction and counts
// on, and the tick that finds the counter past 4 ends that animation and
// resets the counter to 1. Two animations running together therefore
// advance it together, and the first to find it past 4 ends.
class FrameCounter {
 public:
  // No value for a timer id this window does not own.
  std::optional<AnimationStep> Tick(unsigned timer_id);
  int value() const { return counter_; }

 private:
  int counter_ = 1;
};

// One run of consecutive non-white pixels on pixel row `y`: [x_begin, x_end).
struct PixelRun {
  int y = 0;
  int x_begin = 0;
  int x_end = 0;
  friend bool operator==(const PixelRun&, const PixelRun&) = default;
};

// The runs of pixels that are not exactly white, row by row from the top and
// left to right: the window's region is the union of their one-pixel-high
// rectangles. `pixels` holds `height` rows of `width` pixels, top row first,
// each 0xXXRRGGBB (the top byte is ignored), as a 32-bit top-down DIB gives
// them. An empty result for a size that `pixels` cannot hold.
std::vector<PixelRun> NonWhiteRuns(std::span<const std::uint32_t> pixels, int width, int height);

}  // namespace tarnvault
