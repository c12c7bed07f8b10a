#include "ui/password_rules.h"

#include <algorithm>

namespace tarnvault {

NewPasswordFault CheckNewPassword(std::u16string_view password,
                                  std::u16string_view confirmation) noexcept {
  if (password != confirmation) return NewPasswordFault::kMismatch;
  if (password.empty()) return NewPasswordFault::kEmpty;
  // The cipher's key is the password's ANSI bytes; only ASCII gives the same
  // bytes on every system that may decrypt the file.
  if (std::any_of(password.begin(), password.end(), [](char16_t unit) { return unit > 127; })) {
    return NewPasswordFault::kNotAscii;
  }
  return NewPasswordFault::kNone;
}

int NextKeyFrame(const int* cycle, std::size_t length, int frame) noexcept {
  ++frame;
  if (frame < 0 || static_cast<std::size_t>(frame) >= length || cycle[frame] <= 0) frame = 0;
  return frame;
}

}  // namespace tarnvault
