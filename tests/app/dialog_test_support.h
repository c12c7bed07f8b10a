// Helpers of the dialog tests: run a modal dialog on the test thread while a
// watcher works it from another, and read or poke the custom controls.
// Windows only.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "support/window_driver_win.h"
#include "ui/controls_win.h"
#include "ui/modal_dialog_win.h"

namespace tarnvault::testing {

// What a run of a modal dialog gave.
struct DialogRun {
  bool seen = false;   // the watcher found the dialog and its handler ran
  INT_PTR result = 0;  // DoModal's result
};

// Runs `dialog` modally; a watcher waits for a dialog window captioned
// `caption` and calls `handler` with it. Whatever the handler does, the
// dialog is dismissed afterwards if it is still up, so a failing check
// cannot leave the test hanging.
inline DialogRun RunDialog(ModalDialog& dialog, const std::wstring& caption,
                           const std::function<void(HWND)>& handler) {
  WindowWatcher watcher(WindowQuery{std::wstring(kDialogClass), caption}, [&](HWND window) {
    handler(window);
    if (!WaitUntilDestroyed(window)) {
      ADD_FAILURE() << "the dialog was still open after the handler";
      DismissDialog(window);
    }
  });
  DialogRun run;
  run.result = dialog.DoModal();
  run.seen = watcher.Finish();
  return run;
}

// Waits for a visible dialog-class window of this process other than
// `except` (a message box raised over a dialog, whatever its caption), so
// that a box with a wrong caption is still found and can be dismissed.
inline HWND WaitForOtherDialog(HWND except) {
  const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
  const std::wstring dialog_class(kDialogClass);
  for (;;) {
    HWND candidate = nullptr;
    while ((candidate = ::FindWindowExW(nullptr, candidate, dialog_class.c_str(), nullptr)) !=
           nullptr) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(candidate, &process);
      if (candidate != except && process == ::GetCurrentProcessId() &&
          ::IsWindowVisible(candidate)) {
        return candidate;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The id of the bitmap a ClaPictCtrl shows; -1 when it did not answer.
inline int PictureId(HWND dialog, int id) {
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(::GetDlgItem(dialog, id), kMsgGetPictureBitmapId, 0, 0, SMTO_NORMAL,
                             5000, &answer)) {
    return -1;
  }
  return static_cast<int>(answer);
}

// A left click on a control as the mouse gives it (button down and up at
// its centre), sent so it has been handled when this returns.
inline bool ClickControl(HWND dialog, int id) {
  HWND control = ::GetDlgItem(dialog, id);
  if (control == nullptr) return false;
  RECT client{};
  ::GetClientRect(control, &client);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  DWORD_PTR ignored = 0;
  return ::SendMessageTimeoutW(control, WM_LBUTTONDOWN, MK_LBUTTON, at, SMTO_NORMAL, 5000,
                               &ignored) != 0 &&
         ::SendMessageTimeoutW(control, WM_LBUTTONUP, 0, at, SMTO_NORMAL, 5000, &ignored) != 0;
}

// A double-click in the middle of control `id`, in the order the system
// sends it: down, up, double-click, up.
inline bool DoubleClickControl(HWND dialog, int id) {
  HWND control = ::GetDlgItem(dialog, id);
  if (control == nullptr) return false;
  RECT client{};
  ::GetClientRect(control, &client);
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  DWORD_PTR ignored = 0;
  for (const auto& [message, keys] : {std::pair<UINT, WPARAM>{WM_LBUTTONDOWN, MK_LBUTTON},
                                      {WM_LBUTTONUP, 0},
                                      {WM_LBUTTONDBLCLK, MK_LBUTTON},
                                      {WM_LBUTTONUP, 0}}) {
    if (::SendMessageTimeoutW(control, message, keys, at, SMTO_NORMAL, 5000, &ignored) == 0) {
      return false;
    }
  }
  return true;
}

// A key pressed while control `id` has the focus; posted, as the keyboard
// does, so the dialog's own message loop sees it (Escape is turned into
// IDCANCEL there).
inline bool PressKey(HWND dialog, int id, WPARAM virtual_key) {
  HWND control = ::GetDlgItem(dialog, id);
  return control != nullptr && ::PostMessageW(control, WM_KEYDOWN, virtual_key, 1) != FALSE &&
         ::PostMessageW(control, WM_KEYUP, virtual_key, static_cast<LPARAM>(0xC0000001)) != FALSE;
}

}  // namespace tarnvault::testing
