// The system's own text for an error code, read one way for every caller.
//
// Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace tarnvault {

// The system's message for the Win32 error `error` as FormatMessageW gives
// it, with the line break it ends in; empty when the system has no text for
// it. The system allocates the text, so a long one is never lost to a fixed
// buffer; callers cut or trim it for where it is shown. Language 0 lets the
// system pick the first language it has a text in, starting with the
// neutral one.
std::u16string SystemErrorText(DWORD error);

}  // namespace tarnvault
