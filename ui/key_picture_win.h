// The turning key of the password windows: a picture control that shows the
// next frame of its cycle each time the password changes. Every password
// window starts its key at the first frame.
//
// Windows only.
#pragma once

#include <windows.h>

#include <span>

#include "ui/controls_win.h"

namespace tarnvault {

class KeyPicture {
 public:
  // White pixels of the frames are left unpainted, so the key sits on the
  // window's own background.
  static constexpr COLORREF kTransparentColor = RGB(255, 255, 255);

  // Takes over control `id` of `dialog` and shows the first frame of
  // `cycle`: bitmap ids, in the order typing shows them, ending with a
  // non-positive entry. `cycle` is borrowed (a constant list). `resources`
  // holds the bitmaps.
  void Attach(HWND dialog, int id, HINSTANCE resources, std::span<const int> cycle);
  // The next frame, after the last the first again.
  void Advance();

  // The bitmap shown, for tests.
  int bitmap_id() const noexcept { return picture_.bitmap_id(); }

 private:
  void Show();

  ClaPictCtrl picture_;
  std::span<const int> cycle_;
  int frame_ = 0;
};

}  // namespace tarnvault
