// What a screen reader learns of a window: the accessible object of its
// client area, read through oleacc.dll as readers read it
// (AccessibleObjectFromWindow, then the object's properties of itself).
// The calling thread must have COM initialised. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tarnvault::testing {

struct AccessibleView {
  long role = 0;
  long state = 0;
  std::wstring name;
  std::wstring description;
  std::wstring value;
  HRESULT value_result = E_FAIL;  // what get_accValue answered
  std::wstring shortcut;          // get_accKeyboardShortcut
};

// No value when oleacc cannot be loaded or gives no object for `window`.
std::optional<AccessibleView> ReadAccessible(HWND window);

// The same for the object of `window` that the system makes itself,
// without asking the window (CreateStdAccessibleObject): what a reader
// would learn if the window did not answer.
std::optional<AccessibleView> ReadStandardAccessible(HWND window);

}  // namespace tarnvault::testing
