/*
 * Keeps a process-wide override in an atomic, and HighContrastOn checks it before it asks the
 * system.
 */
#include "win/high_contrast_win.h"

#include <atomic>

namespace tarnvault {
namespace {

// -1 asks the system; 0 or 1 is the forced answer.
std::atomic<int> g_forced{-1};

}  // namespace

bool HighContrastOn() {
  const int forced = g_forced.load(std::memory_order_relaxed);
  if (forced >= 0) return forced == 1;
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof contrast;
  // A failed query counts as high contrast off.
  if (!::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)) return false;
  return (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void ForceHighContrast(std::optional<bool> forced) noexcept {
  // Stores true as 1, false as 0 and nullopt as -1.
  g_forced.store(forced ? (*forced ? 1 : 0) : -1, std::memory_order_relaxed);
}

}  // namespace tarnvault
