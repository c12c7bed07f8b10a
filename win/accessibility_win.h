// The calls a window needs to answer screen readers itself: the system's own
// accessible object for a window and the answer to WM_GETOBJECT that hands
// an object over (oleacc.dll, the library readers talk through), and the
// strings readers are given (oleaut32.dll).
//
// Both libraries are loaded from the system folder on first use, never
// imported: oleacc.dll is not one of the libraries Windows always takes
// from there, and a self-decrypting program runs from download folders
// where a planted DLL would otherwise be loaded. A program that no screen
// reader asks never loads them. Once loaded they stay for the run, since
// the objects and strings they made may be held by a reader until the end.
//
// Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>

#include <string_view>

#include "win/handles_win.h"

namespace tarnvault {

// The system's accessible object for `object_id` of `window` (OBJID_CLIENT
// for its client area), as CreateStdAccessibleObject makes it without
// asking the window. Empty when oleacc cannot be loaded or refuses.
ComInterface<IAccessible> StandardAccessible(HWND window, LONG object_id);

// What WM_GETOBJECT returns to hand `object` to the reader that asked
// (LresultFromObject with the message's wParam). The calling thread must
// have COM initialised. 0 when the object cannot be handed over: the
// window then lets the message take its default course. The object is
// referenced by the answer, not taken: the caller keeps its own reference.
LRESULT AccessibleObjectAnswer(WPARAM wparam, IAccessible* object);

// A copy of `text` as the string an accessible object returns, which the
// reader frees (SysAllocStringLen). Null when out of memory or when
// oleaut32.dll cannot be loaded.
BSTR AccessibleString(std::wstring_view text);

}  // namespace tarnvault
