/*
 * Turns a line from a file, from standard input or from no-echo prompts into a Password, the one
 * object that keeps the checked ASCII bytes. ReadPassword gathers raw units into a fixed 128-unit
 * stack buffer. It works out the line's full length, counting any part that did not fit, and hands
 * the stored units with that length to Password::Assign. Assign either copies them or returns the
 * problem in words, which ReadPassword reports and turns into an exit status. A failed Assign
 * leaves the Password with an empty view().
 */
#include "cli/password_input.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "cli/cli_text.h"
#include "format/aes.h"

namespace tarnvault {
namespace {

// Enough to hold the longest allowed line with its ending and to see that a
// longer one is too long.
constexpr std::size_t kPasswordLineBuffer = 128;

}  // namespace

// Wipes the whole array rather than the first length_ bytes, because a later, shorter Assign
// leaves the tail of an older password in place.
Password::~Password() { SecureWipe(bytes_.data(), bytes_.size()); }

std::optional<std::u16string> Password::Assign(std::span<const char> units,
                                               std::size_t full_length) {
  return AssignUnits(units, full_length);
}

std::optional<std::u16string> Password::Assign(std::span<const char16_t> units,
                                               std::size_t full_length) {
  return AssignUnits(units, full_length);
}

// One body serves both unit types: char is read as unsigned, so a UTF-8 byte such as 0xC3 counts
// as 195 and is refused, while char16_t units are taken by value.
template <typename Unit>
std::optional<std::u16string> Password::AssignUnits(std::span<const Unit> units,
                                                    std::size_t full_length) {
  // Cleared before any check, so view() shows nothing unless the whole line passes.
  length_ = 0;
  if (full_length == 0) return u"the password is empty";
  // Besides the 64-character limit, this refuses a line the reader cut short. For example, 200
  // typed characters give a full_length of 200 with only 128 units stored. It also keeps the loop
  // below inside bytes_, since i stays under full_length, which is at most 64.
  if (full_length > kMaxPasswordLength || units.size() < full_length) {
    return u"the password is longer than 64 characters";
  }
  for (std::size_t i = 0; i < full_length; ++i) {
    std::uint32_t value = 0;
    if constexpr (std::is_same_v<Unit, char>) {
      value = static_cast<unsigned char>(units[i]);
    } else {
      value = static_cast<std::uint32_t>(units[i]);
    }
    // NUL and anything above 127 are refused, and the wipe removes the characters already copied
    // before this one.
    if (value == 0 || value > 127) {
      SecureWipe(bytes_.data(), bytes_.size());
      return u"the password may only hold ASCII characters (and no NUL)";
    }
    bytes_[i] = static_cast<char>(value);
  }
  length_ = full_length;
  return std::nullopt;
}

// The "-" and named-file paths share the raw byte buffer and the line-ending rules below; the
// terminal path uses its own char16_t buffer.
std::optional<VqtExit> ReadPassword(const std::optional<std::u16string>& password_file, bool twice,
                                    Console& console, FileSystem& fs, ProgressReporter& reporter,
                                    Password* password) {
  if (password_file) {
    const std::u16string& file = *password_file;
    const std::u16string subject = file == u"-" ? u"standard input" : file;
    std::array<char, kPasswordLineBuffer> raw{};
    std::size_t got = 0;
    std::optional<VqtExit> failure;
    if (file == u"-") {
      const auto read = console.ReadLine(raw);
      if (!read) {
        reporter.Error(console.Interrupted() ? u"cancelled"
                                             : u"cannot read the password from standard input");
        // Interrupted() is asked again so that Ctrl+C maps to kCancelled and any other read error
        // to kFailed.
        return console.Interrupted() ? VqtExit::kCancelled : VqtExit::kFailed;
      }
      got = *read;
    } else {
      SystemError error = 0;
      auto in = fs.OpenRead(file, Sharing::kReadShared, &error);
      if (!in) {
        reporter.Error(FileErrorLine(fs, file, error, u"cannot be opened"));
        return VqtExit::kFailed;
      }
      // Only the first line matters: stop once it is complete.
      while (got < raw.size()) {
        // Reads only into the room left in raw, so a file that arrives in several short reads
        // still fills up to its first newline.
        const long long n = in->Read(raw.data() + got, raw.size() - got);
        if (n < 0) {
          reporter.Error(file + u": " + fs.ErrorText(in->last_error()));
          failure = VqtExit::kFailed;
          break;
        }
        if (n == 0) break;
        const auto start = raw.begin() + static_cast<std::ptrdiff_t>(got);
        got += static_cast<std::size_t>(n);
        const auto end = raw.begin() + static_cast<std::ptrdiff_t>(got);
        // Only the bytes just read are searched; the earlier ones held no newline.
        if (std::find(start, end, '\n') != end) break;
      }
    }
    if (!failure) {
      const auto begin = raw.begin();
      // The line ends at the first '\n' among the bytes read; when there is none, newline equals
      // the end of those bytes.
      const auto newline = std::find(begin, begin + static_cast<std::ptrdiff_t>(got), '\n');
      std::size_t length = static_cast<std::size_t>(newline - begin);
      std::size_t full = length;
      if (newline == begin + static_cast<std::ptrdiff_t>(got)) {
        // No line ending: the whole input is the line, unless it filled the
        // buffer, in which case it is longer than any password.
        if (got == raw.size()) full = raw.size() + 1;
      } else if (length > 0 && raw[length - 1] == '\r') {
        // For "\r\n" the '\r' is dropped from both counts, so "abc\r\n" gives a length and full
        // length of 3.
        full = --length;
      }
      // When the buffer filled with no newline, full is 129, which is over 64, so Assign reports
      // the line as too long.
      const auto problem = password->Assign(std::span<const char>(raw.data(), length), full);
      if (problem) {
        reporter.Error(subject + u": " + *problem);
        failure = VqtExit::kUsage;
      }
    }
    // Reached on success, on a rule breach and on a read error after the file was opened.
    SecureWipe(raw.data(), raw.size());
    return failure;
  }

  // The no-echo prompt needs a terminal, so without one the only way left is --password-file.
  if (!console.IsTerminal(ConsoleStream::kIn)) {
    reporter.Error(u"no password: give --password-file FILE, or run vqt on a terminal");
    return VqtExit::kUsage;
  }
  std::array<char16_t, kPasswordLineBuffer> typed{};
  std::optional<VqtExit> failure;
  // Erases any bar so that the prompt starts on a clean line.
  reporter.ClearProgress();
  // ReadSecret returns the full number of units typed, which may exceed the 128 stored; Assign
  // uses that count to refuse a line that was cut.
  const auto first = console.ReadSecret(u"Password: ", typed);
  if (!first) {
    reporter.Error(u"cancelled");
    failure = VqtExit::kCancelled;
  } else if (const auto problem = password->Assign(std::span<const char16_t>(typed), *first)) {
    reporter.Error(*problem);
    failure = VqtExit::kUsage;
  } else if (twice) {
    // The first answer now lives in password, so typed is wiped before it is reused for the
    // second.
    SecureWipe(typed.data(), sizeof typed);
    const auto second = console.ReadSecret(u"Repeat the password: ", typed);
    Password again;
    if (!second) {
      reporter.Error(u"cancelled");
      failure = VqtExit::kCancelled;
    } else if (again.Assign(std::span<const char16_t>(typed), *second) || !(again == *password)) {
      reporter.Error(u"the passwords do not match");
      failure = VqtExit::kUsage;
    }
  }
  // Wipes typed again: the second answer, or the first when only one was asked, is still there.
  SecureWipe(typed.data(), sizeof typed);
  return failure;
}

}  // namespace tarnvault
