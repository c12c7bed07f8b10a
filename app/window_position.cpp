#include "app/window_position.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tarnvault {
namespace {

void StoreFloatLe(float value, std::uint8_t* out) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

float LoadFloatLe(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return std::bit_cast<float>(bits);
}

float Ratio(int coordinate, int extent) {
  if (extent == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(coordinate) / static_cast<double>(extent));
}

// A stored ratio is the nearest float, which may lie a hair below the exact
// quotient; plain truncation of the product would then move the window one
// pixel left or up at every save and load on the same screen. The allowance
// is far above a float's rounding for any screen size and far below a pixel.
constexpr double kRoundingAllowance = 1.0 / 512.0;

// Far outside any screen: products beyond this are refused before they are
// turned into integers.
constexpr double kLargestCoordinate = 1.0e7;

}  // namespace

std::array<std::uint8_t, kPositionFileSize> EncodeWindowPosition(ScreenPoint place,
                                                                 ScreenSize screen) {
  std::array<std::uint8_t, kPositionFileSize> bytes{};
  StoreFloatLe(Ratio(place.x, screen.width), bytes.data());
  StoreFloatLe(Ratio(place.y, screen.height), bytes.data() + 4);
  return bytes;
}

std::optional<ScreenPoint> DecodeWindowPosition(std::span<const std::uint8_t> file,
                                                ScreenSize screen, ScreenSize window,
                                                std::span<const ScreenRect> monitors) {
  if (file.size() < kPositionFileSize) return std::nullopt;
  const float ratios[2] = {LoadFloatLe(file.data()), LoadFloatLe(file.data() + 4)};
  const int extents[2] = {screen.width, screen.height};
  int place[2] = {0, 0};
  for (int axis = 0; axis < 2; ++axis) {
    if (!std::isfinite(ratios[axis])) return std::nullopt;
    const double product = static_cast<double>(extents[axis]) * static_cast<double>(ratios[axis]);
    if (std::fabs(product) > kLargestCoordinate) return std::nullopt;
    place[axis] =
        static_cast<int>(std::trunc(product + std::copysign(kRoundingAllowance, product)));
  }
  const ScreenPoint result{place[0], place[1]};
  for (const ScreenRect& monitor : monitors) {
    const bool overlaps = result.x < monitor.right && result.x + window.width > monitor.left &&
                          result.y < monitor.bottom && result.y + window.height > monitor.top;
    if (overlaps) return result;
  }
  return std::nullopt;
}

ScreenPoint DefaultWindowPlace(ScreenSize screen, ScreenSize window) {
  return ScreenPoint{(screen.width - window.width) / 4, (screen.height - window.height) / 4};
}

}  // namespace tarnvault
