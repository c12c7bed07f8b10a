// Draining the thread's message queue from inside a handler: a job runs
// inside a window message and stays responsive only through this.
//
// Windows only.
#pragma once

#include <windows.h>

namespace tarnvault {

// Dispatches every message already waiting in this thread's queue, without
// waiting for new ones. With `dialog`, its keyboard navigation works as in
// the dialog's own loop (IsDialogMessageW). A quit request is put back for
// the loop that owns it and ends the draining: false then, true once the
// queue is empty.
bool DispatchWaitingMessages(HWND dialog = nullptr);

}  // namespace tarnvault
