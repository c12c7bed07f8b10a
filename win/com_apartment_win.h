// COM for the whole run on a program's one user-interface thread: the
// system's open dialog and the folder browser are apartment-threaded
// objects, and the accessible objects handed to screen readers are
// marshalled through COM (win/accessibility_win.h).
//
// Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

namespace tarnvault {

class ComApartment {
 public:
  ComApartment() noexcept
      : initialised_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

}  // namespace tarnvault
