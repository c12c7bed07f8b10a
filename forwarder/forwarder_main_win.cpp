// tarnoption.exe: hands the path of an opened container to the running main
// window and waits until the window has dealt with it. No window of its own,
// no message: with no main window running, or a command line too long to
// send whole, it just ends. Always exits with 0.
#include <windows.h>

#include <optional>
#include <string_view>

#include "forwarder/forward_path.h"
#include "win/wide_text_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  std::optional<tarnvault::ForwardPathBuffer> path = tarnvault::ForwardedPath(
      arguments != nullptr ? tarnvault::U16View(arguments) : std::u16string_view());
  if (!path) return 0;
  const HWND main_window =
      ::FindWindowW(tarnvault::WideView(tarnvault::kMainWindowClass).data(), nullptr);
  if (main_window == nullptr) return 0;

  COPYDATASTRUCT data{};
  data.dwData = tarnvault::kForwardPathCode;
  data.cbData = static_cast<DWORD>(sizeof(*path));
  data.lpData = path->data();
  // Sent, not posted: the window runs the whole job before it replies.
  ::SendMessageW(main_window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  return 0;
}
