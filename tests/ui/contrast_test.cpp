// The colours drawn controls take in high contrast: the skin's own when it
// is off, and a background with the text colour the system pairs with it
// when it is on.
#include "ui/contrast.h"

#include <gtest/gtest.h>

namespace tarnvault {
namespace {

using C = SystemColor;

TEST(HighContrastPaletteTest, FollowsTheSystemSchemeOnlyWhenAsked) {
  struct Case {
    const char* what;
    Surface surface;
    DrawnState state;
    SystemPalette palette;
  };
  const Case cases[] = {
      {"label over a dialog's picture",
       Surface::kDialogPicture,
       {},
       {C::kButtonFace, C::kButtonText, C::kButtonText}},
      {"white page and its labels",
       Surface::kPlainPage,
       {},
       {C::kWindow, C::kWindowText, C::kWindowText}},
      {"focus on a page changes nothing",
       Surface::kPlainPage,
       {false, true},
       {C::kWindow, C::kWindowText, C::kWindowText}},
      {"picture button",
       Surface::kPictureButton,
       {},
       {C::kButtonFace, C::kButtonText, C::kButtonText}},
      {"focused picture button",
       Surface::kPictureButton,
       {false, true},
       {C::kButtonFace, C::kButtonText, C::kHighlight}},
      {"disabled picture button",
       Surface::kPictureButton,
       {true, false},
       {C::kButtonFace, C::kGrayText, C::kButtonText}},
      {"disabled button shows no focus",
       Surface::kPictureButton,
       {true, true},
       {C::kButtonFace, C::kGrayText, C::kButtonText}},
      {"focused picture check box",
       Surface::kPictureCheck,
       {false, true},
       {C::kButtonFace, C::kButtonText, C::kHighlight}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HighContrastPalette(c.surface, true, c.state), c.palette) << c.what;
    EXPECT_EQ(HighContrastPalette(c.surface, false, c.state), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace tarnvault
