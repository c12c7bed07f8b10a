// The password of a vqt command: from a file, from standard input or typed
// at a terminal without echo, checked against the rules of a container
// password (1 to 64 ASCII characters, no NUL) before anything is read or
// written with it. Every buffer that held it is wiped.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/console.h"
#include "cli/progress_reporter.h"
#include "cli/vqt.h"
#include "format/file_system.h"

namespace tarnvault {

inline constexpr std::size_t kMaxPasswordLength = 64;

// A password that obeys the rules, wiped when it goes. Not copyable, so that
// it lives in one place.
class Password {
 public:
  Password() = default;
  ~Password();
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  // The password's bytes (ASCII); empty until an Assign succeeded.
  std::string_view view() const { return {bytes_.data(), length_}; }

  // Takes the first `full_length` units of a line when they obey the rules;
  // otherwise keeps nothing and returns what is wrong, in words for the
  // user. `full_length` is the line's length, which may exceed units.size()
  // when the reader dropped the rest of a long line: such a line is too
  // long. Bytes are taken as they are (a byte over 127 is not ASCII).
  std::optional<std::u16string> Assign(std::span<const char> units, std::size_t full_length);
  std::optional<std::u16string> Assign(std::span<const char16_t> units, std::size_t full_length);

  bool operator==(const Password& other) const { return view() == other.view(); }

 private:
  template <typename Unit>
  std::optional<std::u16string> AssignUnits(std::span<const Unit> units, std::size_t full_length);

  std::array<char, kMaxPasswordLength> bytes_{};
  std::size_t length_ = 0;
};

// Reads the password into `password`:
//  - with `password_file`, from the first line of that file, or of standard
//    input when it is "-" (nothing past the line is read from standard
//    input, so the rest stays for whoever reads next); "\r\n" ends a line
//    as "\n" does, and a last line needs no ending;
//  - otherwise by asking on the terminal, twice when `twice` (to encrypt),
//    which needs standard input to be a terminal.
// Returns no value on success. Otherwise the reason has been reported
// through `reporter` and the exit status is returned: kUsage for a password
// that breaks the rules, for two that differ and for no terminal to ask on;
// kCancelled for Ctrl+C or input that ended at the prompt; kFailed for a
// file that cannot be read.
std::optional<VqtExit> ReadPassword(const std::optional<std::u16string>& password_file, bool twice,
                                    Console& console, FileSystem& fs, ProgressReporter& reporter,
                                    Password* password);

}  // namespace tarnvault
