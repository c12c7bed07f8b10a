#include "ui/key_picture_win.h"

#include "ui/password_rules.h"

namespace tarnvault {

void KeyPicture::Attach(HWND dialog, int id, HINSTANCE resources, std::span<const int> cycle) {
  picture_.AttachItem(dialog, id, resources);
  cycle_ = cycle;
  frame_ = 0;
  Show();
}

void KeyPicture::Advance() {
  frame_ = NextKeyFrame(cycle_.data(), cycle_.size(), frame_);
  Show();
}

void KeyPicture::Show() {
  if (cycle_.empty()) return;
  picture_.SetBitmap(cycle_[static_cast<std::size_t>(frame_)], kTransparentColor);
}

}  // namespace tarnvault
