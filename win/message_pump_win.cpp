/*
 * Drains queued messages inside a running handler.
 */
#include "win/message_pump_win.h"

namespace tarnvault {

bool DispatchWaitingMessages(HWND dialog) {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (dialog == nullptr || !::IsDialogMessageW(dialog, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace tarnvault
