#include "support/real_input_win.h"

#include <thread>
#include <vector>

namespace tarnvault::testing {
namespace {

constexpr std::chrono::milliseconds kPoll{20};
// Input takes effect a little after SendInput returns; a short pause between
// presses keeps the order of key and mouse events beyond doubt.
constexpr std::chrono::milliseconds kBetweenEvents{15};

INPUT KeyInput(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

bool Send(INPUT input) {
  const bool sent = ::SendInput(1, &input, sizeof(INPUT)) == 1;
  std::this_thread::sleep_for(kBetweenEvents);
  return sent;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

bool BringToFront(HWND window) {
  return WaitFor([window] {
    if (::GetForegroundWindow() == window) return true;
    ::SetForegroundWindow(window);
    return false;
  });
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool FocusControl(HWND dialog, HWND control) {
  if (control == nullptr || !BringToFront(dialog)) return false;
  DWORD_PTR ignored = 0;
  if (!::SendMessageTimeoutW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE,
                             SMTO_NORMAL, 5000, &ignored)) {
    return false;
  }
  return WaitFor([&] { return FocusedWindow(dialog) == control; });
}

bool PressKeys(std::initializer_list<WORD> keys) {
  bool sent = true;
  for (const WORD key : keys) sent = Send(KeyInput(key, false)) && sent;
  for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
    sent = Send(KeyInput(*key, true)) && sent;
  }
  return sent;
}

bool TypeKeys(std::wstring_view text) {
  bool sent = true;
  for (const wchar_t unit : text) {
    const SHORT scan = ::VkKeyScanW(unit);
    if (scan == -1) return false;
    const WORD key = static_cast<WORD>(scan & 0xFF);
    sent = ((scan & 0x100) != 0 ? PressKeys({VK_SHIFT, key}) : PressKeys({key})) && sent;
  }
  return sent;
}

bool ClickAt(HWND window) {
  RECT rect{};
  if (!::GetWindowRect(window, &rect)) return false;
  const int x = (rect.left + rect.right) / 2;
  const int y = (rect.top + rect.bottom) / 2;
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  if (width <= 1 || height <= 1) return false;
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = ::MulDiv(x, 65535, width - 1);
  input.mi.dy = ::MulDiv(y, 65535, height - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  bool sent = Send(input);
  input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  sent = Send(input) && sent;
  input.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
  return Send(input) && sent;
}

}  // namespace tarnvault::testing
