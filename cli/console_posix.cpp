// The console on POSIX systems: file descriptors 0, 1 and 2, termios for the
// prompt without echo, and SIGINT for Ctrl+C (SIGTERM and SIGHUP alike).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "cli/console.h"
#include "format/aes.h"

namespace tarnvault {
namespace {

volatile sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) { g_interrupted = 1; }

int DescriptorOf(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kIn:
      return STDIN_FILENO;
    case ConsoleStream::kOut:
      return STDOUT_FILENO;
    case ConsoleStream::kErr:
      break;
  }
  return STDERR_FILENO;
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report it
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// One byte from standard input: 1, 0 at the end, -1 on an error or Ctrl+C.
int ReadByte(char* c) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, c, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR || g_interrupted) return -1;
  }
}

// Decodes UTF-8 into `out`, dropping units past its end; returns the full
// number of units. Anything malformed becomes U+FFFD, which no password
// accepts anyway.
std::size_t DecodeUtf8(std::span<const char> bytes, std::span<char16_t> out) {
  std::size_t units = 0;
  auto put = [&](char16_t unit) {
    if (units < out.size()) out[units] = unit;
    ++units;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      cp = lead & 0x07u;
    } else {
      put(u'\xFFFD');
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < bytes.size(); ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0u) != 0x80u) break;
      cp = (cp << 6) | (next & 0x3Fu);
    }
    i += k;
    if (k <= extra || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      put(u'\xFFFD');
    } else if (cp >= 0x10000) {
      put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FFu)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
  return units;
}

class PosixConsole final : public Console {
 public:
  PosixConsole() {
    // No SA_RESTART: a read waiting for the terminal must return so that a
    // prompt can give up. SA_RESETHAND: a second Ctrl+C ends the process
    // the usual way, in case something never reaches a check. SIGTERM (kill,
    // a shutdown) and SIGHUP (the terminal went away) ask for the same end,
    // which otherwise would come at once and leave a half-written output
    // behind. A signal ignored from the start (nohup, a background job of a
    // script) stays ignored.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction before {};
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
  }

  bool IsTerminal(ConsoleStream stream) override { return ::isatty(DescriptorOf(stream)) == 1; }

  void Write(ConsoleStream stream, std::u16string_view text) override {
    const std::string bytes = DisplayUtf8(text);
    WriteAll(DescriptorOf(stream), bytes.data(), bytes.size());
  }

  std::optional<std::size_t> ReadLine(std::span<char> buffer) override {
    std::size_t length = 0;
    while (length < buffer.size()) {
      const int got = ReadByte(&buffer[length]);
      if (got < 0) return std::nullopt;
      if (got == 0) break;
      if (buffer[length++] == '\n') break;
    }
    return length;
  }

  std::optional<std::size_t> ReadSecret(std::u16string_view prompt,
                                        std::span<char16_t> buffer) override {
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
    Write(ConsoleStream::kErr, prompt);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= static_cast<tcflag_t>(ICANON);
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return std::nullopt;

    std::array<char, 1024> bytes{};
    std::size_t length = 0;
    bool ended = false;
    bool failed = false;
    for (;;) {
      char c = 0;
      const int got = ReadByte(&c);
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0 || c == '\n') {
        ended = got == 1;
        break;
      }
      // Bytes past the buffer are dropped; the password is too long anyway.
      if (length < bytes.size()) bytes[length++] = c;
      c = 0;
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed.
    WriteAll(STDERR_FILENO, "\n", 1);
    std::optional<std::size_t> result;
    if (!failed && (ended || length > 0)) {
      result = DecodeUtf8(std::span<const char>(bytes.data(), length), buffer);
    }
    SecureWipe(bytes.data(), bytes.size());
    return result;
  }

  bool Interrupted() override { return g_interrupted != 0; }
};

}  // namespace

Console& StandardConsole() {
  static PosixConsole console;
  return console;
}

}  // namespace tarnvault
