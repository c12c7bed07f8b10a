// Whether the user has asked for high contrast, and a way for tests and
// tools to stand in for that choice where the system cannot make it.
//
// Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <optional>

namespace tarnvault {

// True when the system reports high contrast on (SPI_GETHIGHCONTRAST,
// HCF_HIGHCONTRASTON), or when this process has been told to behave as if
// it did (ForceHighContrast). Cheap enough to ask on every paint.
bool HighContrastOn();

// Makes HighContrastOn() answer `forced` in this process from now on; nullopt
// gives the question back to the system. For tests and tools only: Wine
// always reports high contrast off and refuses SPI_SETHIGHCONTRAST, so
// nothing else reaches the drawing meant for it there.
void ForceHighContrast(std::optional<bool> forced) noexcept;

// High contrast as a user of it sees it, for a test or a tool: forces
// HighContrastOn() to true in this process and sets the system colours to a
// high-contrast scheme (black faces, white window text, yellow button text,
// cyan highlight), which every window of the session, standard controls
// included, then draws with (SetSysColors). Both go back as they were when
// this ends. The colours are the session's: nothing else that compares
// colours may run meanwhile.
class ForcedHighContrastScheme {
 public:
  ForcedHighContrastScheme();
  ~ForcedHighContrastScheme();
  ForcedHighContrastScheme(const ForcedHighContrastScheme&) = delete;
  ForcedHighContrastScheme& operator=(const ForcedHighContrastScheme&) = delete;

  // False when the system refused the colours (the override still holds).
  bool colors_set() const noexcept { return colors_set_; }

  // The scheme's colours, for checks against what was drawn.
  static constexpr COLORREF kFace = RGB(0, 0, 0);
  static constexpr COLORREF kWindowText = RGB(255, 255, 255);
  static constexpr COLORREF kButtonText = RGB(255, 255, 0);
  static constexpr COLORREF kHighlight = RGB(26, 235, 255);
  static constexpr COLORREF kGrayText = RGB(63, 242, 63);

 private:
  static constexpr std::size_t kCount = 17;
  std::array<int, kCount> indices_{};
  std::array<COLORREF, kCount> saved_{};
  bool colors_set_ = false;
};

}  // namespace tarnvault
