/*
 * Saves the 17 system colours the scheme replaces, forces the high-contrast answer on, then sets
 * the scheme's colours. The destructor puts the saved colours back only if setting them succeeded,
 * and then returns the high-contrast question to the system.
 */
#include "win/high_contrast_win.h"

namespace tarnvault {

ForcedHighContrastScheme::ForcedHighContrastScheme() {
  using S = ForcedHighContrastScheme;
  // Close to the system's own black scheme: every face black, texts light,
  // the 3-D edges light so that frames stay visible.
  const struct {
    int index;
    COLORREF color;
  } scheme[kCount] = {
      {COLOR_WINDOW, S::kFace},
      {COLOR_WINDOWTEXT, S::kWindowText},
      {COLOR_BTNFACE, S::kFace},
      {COLOR_BTNTEXT, S::kButtonText},
      {COLOR_HIGHLIGHT, S::kHighlight},
      {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
      {COLOR_GRAYTEXT, S::kGrayText},
      {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},
      {COLOR_3DLIGHT, RGB(255, 255, 255)},
      {COLOR_BTNSHADOW, RGB(255, 255, 255)},
      {COLOR_3DDKSHADOW, RGB(255, 255, 255)},
      {COLOR_WINDOWFRAME, RGB(255, 255, 255)},
      {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},
      {COLOR_CAPTIONTEXT, RGB(255, 255, 255)},
      {COLOR_INACTIVECAPTION, RGB(0, 0, 0)},
      {COLOR_MENU, S::kFace},
      {COLOR_MENUTEXT, S::kWindowText},
  };
  for (std::size_t i = 0; i < kCount; ++i) {
    indices_[i] = scheme[i].index;
    // Saved before anything changes, so the destructor restores the user's own colours.
    saved_[i] = ::GetSysColor(scheme[i].index);
  }
  ForceHighContrast(true);
  COLORREF colors[kCount];
  for (std::size_t i = 0; i < kCount; ++i) colors[i] = scheme[i].color;
  // Recorded so the destructor only restores colours that were actually replaced.
  colors_set_ = ::SetSysColors(static_cast<int>(kCount), indices_.data(), colors) != FALSE;
}

ForcedHighContrastScheme::~ForcedHighContrastScheme() {
  if (colors_set_) ::SetSysColors(static_cast<int>(kCount), indices_.data(), saved_.data());
  // Always released, because the constructor forced the answer even when the colours were refused.
  ForceHighContrast(std::nullopt);
}

}  // namespace tarnvault
