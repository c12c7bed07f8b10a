// Which colours a drawn control takes when the user has asked for high
// contrast. The skin paints text in fixed colours over pictures; a user who
// needs high contrast has chosen a colour scheme of their own, and every
// text and focus mark must follow it, or a dark text lands on a dark
// background. Off, the skin draws as it always does.
//
// Portable: no Windows header. The Windows half passes the answer of
// HighContrastOn() (win/high_contrast_win.h) and reads the colours named
// here from the system.
#pragma once

#include <optional>

namespace tarnvault {

// The system colours the rule may choose, with the index numbers Windows
// gives them (COLOR_WINDOW, ...), so the Windows half can pass them on as
// they are.
enum class SystemColor : int {
  kWindow = 5,
  kWindowText = 8,
  kHighlight = 13,
  kButtonFace = 15,
  kGrayText = 17,
  kButtonText = 18,
};

// What a drawn control stands on, or what it is.
enum class Surface {
  kDialogPicture,  // a dialog's stretched background picture and the labels
                   // drawn through to it
  kPlainPage,      // a settings page's white face and the labels filled with
                   // white, on the page or beside the first-use picture
  kPictureButton,  // a push button drawn as a picture, with or without a caption
  kPictureCheck,   // a check box drawn as two pictures
};

struct DrawnState {
  bool disabled = false;
  bool focused = false;
};

// The colours to draw with in high contrast. `frame` is the colour of the
// outline a button or check box gets in place of its picture's edge, and of
// the focus mark when focused (two dots wide, so it is seen against either
// background of a scheme).
struct SystemPalette {
  SystemColor background;
  SystemColor text;
  SystemColor frame;

  friend bool operator==(const SystemPalette&, const SystemPalette&) = default;
};

// The system colours for `surface` in `state` when `high_contrast` is on;
// nullopt when it is off, and the skin draws as designed. Each text colour
// is the one the system pairs with the background chosen (window text on
// window, button text on button face, grey text on button face for a
// disabled button), the pairs a high-contrast scheme keeps apart.
std::optional<SystemPalette> HighContrastPalette(Surface surface, bool high_contrast,
                                                 DrawnState state = {});

}  // namespace tarnvault
