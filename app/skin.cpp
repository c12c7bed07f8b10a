#include "app/skin.h"

#include <array>

#include "resources/resource_ids.h"

namespace tarnvault {
namespace {

constexpr std::array<std::array<int, kFramesPerAnimation>, 2> kRows = {{
    {IDB_SKIN_OPENING_1, IDB_SKIN_OPENING_2, IDB_SKIN_OPENING_3, IDB_SKIN_REST},
    {IDB_SKIN_REST, IDB_SKIN_BUSY_1, IDB_SKIN_BUSY_2, IDB_SKIN_BUSY_3},
}};

constexpr std::uint32_t kWhite = 0xFFFFFF;

}  // namespace

int SkinFrameBitmap(SkinRow row, int frame, PlayDirection direction) {
  if (frame < 1 || frame > kFramesPerAnimation) return 0;
  const int index = direction == PlayDirection::kForward ? frame - 1 : kFramesPerAnimation - frame;
  return kRows[static_cast<std::size_t>(row)][static_cast<std::size_t>(index)];
}

int RestingBitmap() { return IDB_SKIN_REST; }

std::optional<AnimationStep> FrameCounter::Tick(unsigned timer_id) {
  AnimationStep step;
  switch (static_cast<AnimationTimer>(timer_id)) {
    case AnimationTimer::kOpening:
      break;
    case AnimationTimer::kClosing:
      step.direction = PlayDirection::kBackward;
      break;
    case AnimationTimer::kJobForward:
      step.row = SkinRow::kJob;
      break;
    case AnimationTimer::kJobFinished:
      step.row = SkinRow::kJob;
      step.direction = PlayDirection::kBackward;
      break;
    default:
      return std::nullopt;
  }
  if (counter_ <= kFramesPerAnimation) {
    step.frame = counter_++;
  } else {
    step.stop = true;
    step.end_program = static_cast<AnimationTimer>(timer_id) == AnimationTimer::kClosing;
    counter_ = 1;
  }
  return step;
}

std::vector<PixelRun> NonWhiteRuns(std::span<const std::uint32_t> pixels, int width, int height) {
  std::vector<PixelRun> runs;
  if (width <= 0 || height <= 0) return runs;
  const auto w = static_cast<std::size_t>(width);
  if (pixels.size() / w < static_cast<std::size_t>(height)) return runs;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * w;
    int x = 0;
    while (x < width) {
      while (x < width && (row[x] & kWhite) == kWhite) ++x;
      const int begin = x;
      while (x < width && (row[x] & kWhite) != kWhite) ++x;
      if (x > begin) runs.push_back(PixelRun{y, begin, x});
    }
  }
  return runs;
}

}  // namespace tarnvault
