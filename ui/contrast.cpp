#include "ui/contrast.h"

namespace tarnvault {

std::optional<SystemPalette> HighContrastPalette(Surface surface, bool high_contrast,
                                                 DrawnState state) {
  if (!high_contrast) return std::nullopt;
  SystemPalette palette{SystemColor::kButtonFace, SystemColor::kButtonText,
                        SystemColor::kButtonText};
  switch (surface) {
    case Surface::kDialogPicture:
      break;
    case Surface::kPlainPage:
      // The skin's white areas are where Windows would put a window's own
      // face; the scheme's window colours may differ from its button colours.
      palette = {SystemColor::kWindow, SystemColor::kWindowText, SystemColor::kWindowText};
      break;
    case Surface::kPictureButton:
    case Surface::kPictureCheck:
      if (state.disabled) palette.text = SystemColor::kGrayText;
      break;
  }
  if (state.focused && !state.disabled &&
      (surface == Surface::kPictureButton || surface == Surface::kPictureCheck)) {
    palette.frame = SystemColor::kHighlight;
  }
  return palette;
}

}  // namespace tarnvault
