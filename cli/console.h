// The command line's view of its console: the three standard streams, a
// prompt that does not echo, and Ctrl+C. Everything platform-specific about
// the command line lives behind this interface (console_posix.cpp,
// console_win.cpp), so RunVqt is portable and tests can pretend to be a
// terminal with scripted answers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnvault {

enum class ConsoleStream { kIn, kOut, kErr };

class Console {
 public:
  virtual ~Console() = default;

  // True when the stream is an interactive terminal (a console on Windows).
  virtual bool IsTerminal(ConsoleStream stream) = 0;

  // Writes `text` to standard output or standard error: through the
  // console's own wide-character output on a Windows console, as UTF-8
  // everywhere else. Units that are not valid UTF-16 show as U+FFFD.
  virtual void Write(ConsoleStream stream, std::u16string_view text) = 0;

  // Reads bytes from standard input up to and including the first '\n', but
  // at most buffer.size() bytes; nothing is buffered beyond the line, so the
  // next call starts where this one stopped. Returns the number of bytes
  // stored (0 at the end of the input), or no value on a read error or an
  // interrupt. The caller owns the buffer and wipes it when it held a secret.
  virtual std::optional<std::size_t> ReadLine(std::span<char> buffer) = 0;

  // Writes `prompt` to standard error and reads one line from the terminal
  // on standard input without echoing it. The line's UTF-16 units (without
  // the line ending; bytes that are not UTF-8 become U+FFFD) go into
  // `buffer`; units past its end are read and dropped. Returns the line's
  // length in units, more than buffer.size() when it did not fit, or no
  // value at the end of the input, on an error or an interrupt. Echo is
  // restored on every path.
  virtual std::optional<std::size_t> ReadSecret(std::u16string_view prompt,
                                                std::span<char16_t> buffer) = 0;

  // True once the user has pressed Ctrl+C (or Ctrl+Break), or on POSIX once
  // SIGTERM or SIGHUP has come; never cleared.
  virtual bool Interrupted() = 0;
};

// UTF-8 for display: like Utf16ToUtf8, but an unpaired surrogate becomes
// U+FFFD instead of failing the whole text (a stored name may hold one).
std::string DisplayUtf8(std::u16string_view text);

// The process's own console. The first call installs the Ctrl+C handler
// (on POSIX also for SIGTERM and SIGHUP) that Interrupted() reports, so that
// a running job stops at its next chunk and removes its unfinished output
// instead of dying halfway.
Console& StandardConsole();

}  // namespace tarnvault
