// High contrast reaches every text and focus mark of the skinned windows:
// with the look switched on while a window is open (the programs' answer
// forced and the session's colours set to a black scheme, as Wine cannot
// turn the mode on), each label, page and picture button is repainted in
// the scheme's text colour on its face, and a focused drawn control shows a
// frame in the highlight colour. Read from the screen, as a user sees it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/password_dialogs_win.h"
#include "resources/resource_ids.h"
#include "settings/settings_window_win.h"
#include "settings_ui_test_support.h"
#include "win/gdi_handles_win.h"
#include "win/high_contrast_win.h"

namespace tarnvault {
namespace {

using namespace testing;  // NOLINT: the test helpers
using Scheme = ForcedHighContrastScheme;

int Channel(COLORREF color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

// Whether `pixel` lies between `face` and `text` (an edge of a glyph
// smoothed into the face counts), never a colour of the skin.
bool Between(COLORREF pixel, COLORREF face, COLORREF text) {
  for (const int shift : {0, 8, 16}) {
    const int low = std::min(Channel(face, shift), Channel(text, shift));
    const int high = std::max(Channel(face, shift), Channel(text, shift));
    if (Channel(pixel, shift) < low - 8 || Channel(pixel, shift) > high + 8) return false;
  }
  return true;
}

bool Near(COLORREF a, COLORREF b) {
  for (const int shift : {0, 8, 16}) {
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > 40) return false;
  }
  return true;
}

// What is wrong with the look of `control`, or "" when it is right.
std::string Fault(HWND control, COLORREF text, bool focused) {
  const std::vector<COLORREF> pixels = ScreenPixels(control);
  if (pixels.empty()) return "nothing to read";
  const auto count = [&](const std::function<bool(COLORREF)>& test) {
    return std::count_if(pixels.begin(), pixels.end(), test);
  };
  const auto faces = count([](COLORREF p) { return p == Scheme::kFace; });
  const auto texts = count([&](COLORREF p) { return Near(p, text); });
  if (focused) {
    RECT client{};
    ::GetClientRect(control, &client);
    const auto marks = count([](COLORREF p) { return p == Scheme::kHighlight; });
    if (marks < 2 * (client.right + client.bottom)) {
      return "focus frame: " + std::to_string(marks) + " highlight pixels";
    }
    return "";
  }
  const auto others = count([&](COLORREF p) { return !Between(p, Scheme::kFace, text); });
  if (others > 0) return std::to_string(others) + " pixels neither face nor text colour";
  if (faces * 2 < static_cast<std::ptrdiff_t>(pixels.size())) return "the face is not the scheme's";
  if (texts < 4) return "no text in the text colour";
  return "";
}

struct Case {
  const char* what;
  bool on_page;  // a child of the settings page, else of the window itself
  int id;
  COLORREF text;
  bool focused;  // given the keyboard focus first; the frame is checked
};

// Turns high contrast on while `window` is open and checks `cases` once
// the window has repainted.
void CheckAfterSwitchingOn(HWND window, HWND page, const std::vector<Case>& cases) {
  const Scheme scheme;
  ASSERT_TRUE(scheme.colors_set());
  // Focus marks show once the keyboard has been used.
  ::SendMessageW(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  for (const Case& c : cases) {
    HWND parent = c.on_page ? page : window;
    HWND control = ::GetDlgItem(parent, c.id);
    ASSERT_NE(control, nullptr) << c.what;
    if (c.focused) ::SendMessageW(parent, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    std::string fault;
    WaitFor([&] { return (fault = Fault(control, c.text, c.focused)).empty(); },
            std::chrono::seconds(3));
    EXPECT_EQ(fault, "") << c.what;
  }
  // The dialog's own face, where its background picture was.
  EXPECT_EQ(ScreenPixels(window).at(2), Scheme::kFace);
}

class HighContrastTest : public SettingsUiTest {};

TEST_F(HighContrastTest, TextsAndFocusFollowTheSchemeInThePasswordDialogAndTheSettingsWindow) {
  const std::vector<Case> password_cases = {
      {"password label", false, IDC_PASSWORD_LABEL, Scheme::kButtonText, false},
      {"confirmation label", false, IDC_CONFIRM_LABEL, Scheme::kButtonText, false},
      {"self-decryption label", false, IDC_SELF_DECRYPT_LABEL, Scheme::kButtonText, false},
      {"self-decryption check box", false, IDC_SELF_DECRYPT_CHECK, 0, true},
  };
  const std::vector<Case> settings_cases = {
      {"page button", false, IDC_PAGE_SAVE_PASSWORD, Scheme::kButtonText, false},
      {"page title", true, IDC_PAGE_TITLE, Scheme::kWindowText, false},
      {"check box on the page", true, IDC_CONFIRM_OVERWRITE, Scheme::kWindowText, false},
      {"focused page button", false, IDC_PAGE_ADVANCED, 0, true},
  };

  CEnPwdDlg encrypt(table_, DefaultOptions());
  const DialogRun run = RunDialog(encrypt, L"Encrypt", [&](HWND window) {
    CheckAfterSwitchingOn(window, nullptr, password_cases);
    PressButton(window, IDCANCEL);
  });
  EXPECT_TRUE(run.seen);

  WindowWatcher watcher(WindowQuery{std::wstring(kDialogClass), L"Setting"}, [&](HWND window) {
    HWND page = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      page = ::FindWindowExW(::GetDlgItem(window, IDC_PAGE_FRAME), nullptr, L"#32770", nullptr);
      return page != nullptr && ::IsWindowVisible(page);
    }));
    CheckAfterSwitchingOn(window, page, settings_cases);
    PressButton(window, IDCANCEL);
    if (!WaitUntilDestroyed(window, std::chrono::seconds(5))) CloseEverything(window);
  });
  EXPECT_TRUE(ShowSettingsWindow(nullptr, app_));
  EXPECT_TRUE(watcher.Finish());
}

}  // namespace
}  // namespace tarnvault
