// Where the main window stands: the window-position file "VQTK.dat" in the
// user's temporary folder and the default place. Portable; the Windows half
// (window_position_win.cpp) only reads and writes the eight bytes and asks the
// system for the screen and its monitors.
//
// The file holds two little-endian IEEE-754 single-precision floats and
// nothing else: the window's x divided by the screen width, then its y
// divided by the screen height. Storing ratios keeps the window at the same
// relative place when the screen resolution changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnvault {

inline constexpr std::string_view kPositionFileName = "VQTK.dat";
inline constexpr std::size_t kPositionFileSize = 8;

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenSize {
  int width = 0;
  int height = 0;
};

// A rectangle in screen pixels, right and bottom exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The file's bytes for a window at `place` on a screen of `screen` (the
// ratios computed in double precision, then stored as floats). A screen
// without width or height gives ratio 0 for that axis rather than a
// division by zero.
std::array<std::uint8_t, kPositionFileSize> EncodeWindowPosition(ScreenPoint place,
                                                                 ScreenSize screen);

// The place stored in a position file, for a window of `window` size on a
// screen of `screen` whose monitors cover `monitors`: each ratio times the
// screen size, truncated towards zero.
//
// No value, so the caller uses the default place as for a missing file, when
// - the file is shorter than 8 bytes (longer files are read for their first
//   eight bytes),
// - a ratio is not a finite number, or
// - the window would lie entirely outside every monitor, which a damaged
//   file or a monitor that has since gone would do: nobody could reach the
//   window to drag it back.
std::optional<ScreenPoint> DecodeWindowPosition(std::span<const std::uint8_t> file,
                                                ScreenSize screen, ScreenSize window,
                                                std::span<const ScreenRect> monitors);

// Without a position file: a quarter of the free space from the top-left
// corner, (screen - window) / 4 on each axis with truncation towards zero.
ScreenPoint DefaultWindowPlace(ScreenSize screen, ScreenSize window);

}  // namespace tarnvault
