// The rules of the password dialogs that need no window: the check of a new
// password typed twice, shared by the encryption password dialog and the
// Save Password settings page so that both refuse the same input with the
// same reason, and the turning key picture that every password field drives.
//
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnvault {

// Why a new password is refused; each window shows its own message for it.
enum class NewPasswordFault {
  kNone,      // accepted
  kMismatch,  // the password and its confirmation differ
  kEmpty,     // the password is empty
  kNotAscii,  // the password holds a code unit above 127
};

// Checks `password` against `confirmation`, in this order: they must be
// equal (exact comparison, letter case counts), then not empty, then hold
// only code units up to 127. The first failed check is the answer. The
// comparison comes first, so two empty fields ask for a password and a
// confirmation typed alone reports a mismatch.
NewPasswordFault CheckNewPassword(std::u16string_view password,
                                  std::u16string_view confirmation) noexcept;

// The frames of the key picture (bitmap ids), each list ending in 0. The
// encryption dialog turns the key forwards, the decryption dialog
// backwards.
inline constexpr int kEncryptKeyCycle[] = {178, 179, 180, 181, 0};
inline constexpr int kDecryptKeyCycle[] = {178, 181, 180, 179, 0};

// The position after `frame` in a key picture's cycle of bitmap ids, which
// ends with a non-positive entry: back to 0 at that entry (or past the end,
// or from a negative position).
int NextKeyFrame(const int* cycle, std::size_t length, int frame) noexcept;

}  // namespace tarnvault
