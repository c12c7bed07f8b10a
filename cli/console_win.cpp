// The console on Windows: wide-character console output where there is a
// console (so names show in any language whatever the code page), UTF-8 on
// pipes and files, the console mode for the prompt without echo, and a
// console control handler for Ctrl+C.
#include <windows.h>

#include <array>
#include <atomic>

#include "cli/console.h"
#include "format/aes.h"

namespace tarnvault {
namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  // A second press ends the process the usual way, in case something never
  // reaches a check.
  if (g_interrupted.exchange(true)) return FALSE;
  return TRUE;
}

HANDLE HandleOf(ConsoleStream stream) {
  switch (stream) {
    case ConsoleStream::kIn:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case ConsoleStream::kOut:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case ConsoleStream::kErr:
      break;
  }
  return ::GetStdHandle(STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

class WinConsole final : public Console {
 public:
  WinConsole() { ::SetConsoleCtrlHandler(OnControl, TRUE); }

  bool IsTerminal(ConsoleStream stream) override { return IsConsole(HandleOf(stream)); }

  void Write(ConsoleStream stream, std::u16string_view text) override {
    const HANDLE handle = HandleOf(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (IsConsole(handle)) {
      // Bounded pieces: old consoles refuse very large writes.
      while (!text.empty()) {
        const std::size_t piece = text.size() < 8192 ? text.size() : 8192;
        DWORD written = 0;
        if (!::WriteConsoleW(handle, text.data(), static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0) {
          return;
        }
        text.remove_prefix(written);
      }
      return;
    }
    const std::string bytes = DisplayUtf8(text);
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &written, nullptr) ||
          written == 0) {
        return;  // nowhere left to report it
      }
      done += written;
    }
  }

  std::optional<std::size_t> ReadLine(std::span<char> buffer) override {
    const HANDLE input = HandleOf(ConsoleStream::kIn);
    std::size_t length = 0;
    while (length < buffer.size()) {
      DWORD got = 0;
      if (!::ReadFile(input, &buffer[length], 1, &got, nullptr)) {
        // A pipe whose writer has gone is the end of the input.
        if (::GetLastError() == ERROR_BROKEN_PIPE) break;
        return std::nullopt;
      }
      if (g_interrupted) return std::nullopt;
      if (got == 0) break;
      if (buffer[length++] == '\n') break;
    }
    return length;
  }

  std::optional<std::size_t> ReadSecret(std::u16string_view prompt,
                                        std::span<char16_t> buffer) override {
    const HANDLE input = HandleOf(ConsoleStream::kIn);
    DWORD saved = 0;
    if (!::GetConsoleMode(input, &saved)) return std::nullopt;
    Write(ConsoleStream::kErr, prompt);
    const DWORD quiet = (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                        ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
    if (!::SetConsoleMode(input, quiet)) return std::nullopt;

    std::array<wchar_t, 128> piece{};
    std::size_t length = 0;
    bool ended = false;
    bool failed = false;
    while (!ended) {
      DWORD got = 0;
      if (!::ReadConsoleW(input, piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr) ||
          g_interrupted) {
        failed = true;
        break;
      }
      if (got == 0) break;  // the end of the input
      for (DWORD i = 0; i < got; ++i) {
        const wchar_t unit = piece[i];
        if (unit == L'\n') {
          ended = true;
          break;
        }
        if (unit == L'\r') continue;
        // Units past the buffer are dropped but counted.
        if (length < buffer.size()) buffer[length] = static_cast<char16_t>(unit);
        ++length;
      }
    }
    SecureWipe(piece.data(), sizeof piece);
    ::SetConsoleMode(input, saved);
    // The user's Enter was not echoed.
    Write(ConsoleStream::kErr, u"\n");
    if (failed || (!ended && length == 0)) return std::nullopt;
    return length;
  }

  bool Interrupted() override { return g_interrupted; }
};

}  // namespace

Console& StandardConsole() {
  static WinConsole console;
  return console;
}

}  // namespace tarnvault
