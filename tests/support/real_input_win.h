// Keys and mouse clicks as the hardware gives them (SendInput): they go
// through the system's input queue to the foreground window and the control
// with the focus, so the dialog manager, accelerators and message filters see
// them exactly as they see a user's. For windows of the test's own process,
// driven from a watcher thread while the test thread runs the modal loop.
//
// Input is asynchronous: a key has been handled only once its effect shows.
// Tests therefore follow a key whose effect must be absent by one whose
// effect is visible (WaitFor), since input is handled in order.
//
// Windows only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string_view>

#include "support/window_driver_win.h"

namespace tarnvault::testing {

// Makes `window` (top-level) the foreground window and waits until it is.
bool BringToFront(HWND window);

// Gives `control`, a control anywhere inside dialog `dialog`, the keyboard
// focus the way the dialog manager does (WM_NEXTDLGCTL) and waits until it
// has it.
bool FocusControl(HWND dialog, HWND control);

// The control with the keyboard focus in the thread that owns `window`.
HWND FocusedWindow(HWND window);

// Presses the keys in order and lets them go in reverse order: {VK_CONTROL,
// 'V'} is Ctrl+V. Goes to whatever has the focus.
bool PressKeys(std::initializer_list<WORD> keys);

// Types `text` (letters, digits, blanks) as key presses.
bool TypeKeys(std::wstring_view text);

// A left click at the centre of `window` (any window, a control included),
// through the mouse: moved there, pressed, released.
bool ClickAt(HWND window);

// Polls `condition` until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = kWindowTimeout);

}  // namespace tarnvault::testing
