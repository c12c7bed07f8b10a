// Keys that the settings window and the first-use dialog keep away from the
// dialog manager: neither may be cancelled from the keyboard by a stray
// Escape or Enter, and Alt must not drop the user into the system menu.
//
// The dialog manager handles Escape and Enter itself (as IDCANCEL and the
// default button) before any control or dialog procedure sees them, and
// reports Escape exactly as it reports a click on Cancel. So the keys are
// taken out of the modal loop by a message filter of the thread, which every
// dialog box consults before it translates a message.
//
// Windows only.
#pragma once

#include <windows.h>

namespace tarnvault {

// What Enter does in a filtered dialog.
enum class EnterKey {
  kSwallow,  // nothing
  kPressOk,  // the same as clicking OK (IDOK), wherever the focus is
};

// Filters the keys of every dialog marked with MarkDialog while it lives.
// Install one on the thread that runs the dialog, around its modal loop.
class DialogKeyFilter {
 public:
  DialogKeyFilter() noexcept;
  ~DialogKeyFilter();
  DialogKeyFilter(const DialogKeyFilter&) = delete;
  DialogKeyFilter& operator=(const DialogKeyFilter&) = delete;

  // From now on Escape and Alt are swallowed in `dialog` (a top-level dialog
  // window) and in every window inside it, and Enter does what `enter` says.
  static void MarkDialog(HWND dialog, EnterKey enter) noexcept;
  // Before `dialog` is destroyed.
  static void UnmarkDialog(HWND dialog) noexcept;

 private:
  static LRESULT CALLBACK FilterProc(int code, WPARAM wparam, LPARAM lparam);

  HHOOK hook_;
};

}  // namespace tarnvault
