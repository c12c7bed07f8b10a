/*
 * Drives windows of the test's own process through Win32. Top-level windows are found by
 * enumerating them and filtering on process, visibility, class and caption, and the wait functions
 * poll that search until a window appears or is destroyed. Every text read goes through Send,
 * which limits each message to kAnswerTimeoutMs, so a hung window yields no value. ReadWindow
 * captures a window and its direct children, and the press, click and type helpers post or send
 * messages to those controls. RunMessageBox pairs a WindowWatcher thread, which finds and handles
 * the box, with a blocking show call on the caller's thread, and joins the watcher before it
 * returns.
 */
#include "support/window_driver_win.h"

#include <array>
#include <cwchar>
#include <utility>

#include "win/gdi_handles_win.h"

namespace tarnvault::testing {
namespace {

// A window that takes longer than this to answer one message counts as hung.
constexpr UINT kAnswerTimeoutMs = 5000;
// The wait loops sleep this long between searches, so a 20000 ms default timeout allows about 1000
// polls.
constexpr std::chrono::milliseconds kPollInterval{20};

// SendMessage with a time limit; no value when the window did not answer.
std::optional<LRESULT> Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  // A zero return means the call timed out or failed, and both cases become no value.
  if (!::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, kAnswerTimeoutMs,
                             &result)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

// EnumWindows passes this through its LPARAM, and found stays null unless MatchTopLevel stops the
// enumeration on a match.
struct SearchState {
  const WindowQuery* query;
  HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM param) {
  auto* state = reinterpret_cast<SearchState*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  // Returning TRUE keeps EnumWindows going, so windows of other processes and hidden windows are
  // skipped.
  if (process != ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
  const WindowQuery& query = *state->query;
  if (!query.class_name.empty() && ClassNameOf(window) != query.class_name) return TRUE;
  // A caption that cannot be read (no value) never equals a requested caption, so a window that
  // does not answer does not match.
  if (query.caption && TextOf(window) != query.caption) return TRUE;
  state->found = window;
  // FALSE stops EnumWindows, so the first match in enumeration order wins.
  return FALSE;
}

// EnumChildWindows visits all descendants, not only direct children, and ReadWindow filters them
// afterwards.
BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* children = reinterpret_cast<std::vector<HWND>*>(param);
  children->push_back(child);
  return TRUE;
}

// The enabled child `id` of `dialog`, or null.
HWND EnabledChild(HWND dialog, int id) {
  const HWND child = ::GetDlgItem(dialog, id);
  return child != nullptr && ::IsWindowEnabled(child) ? child : nullptr;
}

}  // namespace

HWND FindProcessWindow(const WindowQuery& query) {
  SearchState state{&query, nullptr};
  ::EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

HWND WaitForProcessWindow(const WindowQuery& query, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* cancel) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Cancellation is checked before each search, so Finish ends the wait within one poll
    // interval.
    if (cancel != nullptr && cancel->load()) return nullptr;
    if (const HWND window = FindProcessWindow(query)) return window;
    // The deadline is checked after the search, so even a zero timeout searches once.
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool WaitUntilDestroyed(HWND window, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::IsWindow(window)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::wstring ClassNameOf(HWND window) {
  std::array<wchar_t, 256> name{};
  // The buffer holds 255 units plus the terminator, and longer class names are cut off; a failed
  // call returns 0, which gives an empty string.
  const int length = ::GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  return std::wstring(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::optional<std::wstring> TextOf(HWND window) {
  const std::optional<LRESULT> length = Send(window, WM_GETTEXTLENGTH, 0, 0);
  if (!length || *length < 0) return std::nullopt;
  // One extra unit for the terminator that WM_GETTEXT writes: a length of 5 gives a 6-unit buffer,
  // and the copied count of 5 trims it back.
  std::wstring text(static_cast<std::size_t>(*length) + 1, L'\0');
  const std::optional<LRESULT> copied =
      Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  if (!copied || *copied < 0) return std::nullopt;
  // The resize uses the count actually copied, because it can be shorter than the reported length
  // if the text changed between the two messages.
  text.resize(static_cast<std::size_t>(*copied));
  return text;
}

std::optional<std::wstring> ChildText(HWND parent, int id) {
  const HWND child = ::GetDlgItem(parent, id);
  if (child == nullptr) return std::nullopt;
  return TextOf(child);
}

const ControlState* WindowState::Control(int id) const {
  for (const ControlState& control : controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

HICON WindowState::ShownIcon() const {
  for (const ControlState& control : controls) {
    if (control.visible && control.icon != nullptr) return control.icon;
  }
  return nullptr;
}

// Any text read that gets no answer, at the top level or in a child, fails the whole snapshot
// instead of returning part of it.
std::optional<WindowState> ReadWindow(HWND window) {
  WindowState state;
  state.window = window;
  state.class_name = ClassNameOf(window);
  std::optional<std::wstring> caption = TextOf(window);
  if (!caption) return std::nullopt;
  state.caption = std::move(*caption);
  state.style = ::GetWindowLongW(window, GWL_STYLE);
  state.ex_style = ::GetWindowLongW(window, GWL_EXSTYLE);

  std::vector<HWND> children;
  ::EnumChildWindows(window, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (const HWND child : children) {
    // Grandchildren, such as controls inside a container child, are left out here.
    if (::GetParent(child) != window) continue;  // direct children only
    ControlState control;
    control.id = ::GetDlgCtrlID(child);
    control.class_name = ClassNameOf(child);
    std::optional<std::wstring> text = TextOf(child);
    if (!text) return std::nullopt;
    control.text = std::move(*text);
    control.style = ::GetWindowLongW(child, GWL_STYLE);
    control.visible = ::IsWindowVisible(child) != FALSE;
    control.enabled = ::IsWindowEnabled(child) != FALSE;
    if (::_wcsicmp(control.class_name.c_str(), L"Static") == 0 &&
        (control.style & SS_TYPEMASK) == SS_ICON) {
      // An STM_GETICON that times out gives 0, which means a null icon.
      control.icon = reinterpret_cast<HICON>(Send(child, STM_GETICON, 0, 0).value_or(0));
    }
    state.controls.push_back(std::move(control));
  }
  return state;
}

std::wstring ButtonsShown(const WindowState& window) {
  // The array order fixes the output order: a box that shows only Yes and No gives L"Yes No".
  constexpr std::pair<int, const wchar_t*> kButtons[] = {
      {IDOK, L"OK"}, {IDCANCEL, L"Cancel"}, {IDYES, L"Yes"}, {IDNO, L"No"}};
  std::wstring shown;
  for (const auto& [id, name] : kButtons) {
    const ControlState* control = window.Control(id);
    if (control == nullptr || !control->visible) continue;
    if (!shown.empty()) shown += L' ';
    shown += name;
  }
  return shown;
}

bool PressButton(HWND dialog, int id) {
  const HWND button = EnabledChild(dialog, id);
  if (button == nullptr) return false;
  const WPARAM command = MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED);
  // The LPARAM carries the button handle, as a real click notification does, and posting returns
  // at once, so the watcher thread never blocks on the modal dialog.
  return ::PostMessageW(dialog, WM_COMMAND, command, reinterpret_cast<LPARAM>(button)) != FALSE;
}

bool ClickButton(HWND dialog, int id) {
  const HWND button = EnabledChild(dialog, id);
  return button != nullptr && ::PostMessageW(button, BM_CLICK, 0, 0) != FALSE;
}

bool DismissDialog(HWND dialog) {
  // The order sets the preference: Cancel when it is there, and OK or Yes only when neither Cancel
  // nor No is enabled.
  for (const int id : {IDCANCEL, IDNO, IDOK, IDYES}) {
    if (PressButton(dialog, id)) return true;
  }
  return false;
}

bool SetChildText(HWND parent, int id, std::wstring_view text) {
  const HWND child = ::GetDlgItem(parent, id);
  if (child == nullptr) return false;
  // Copied because a string_view need not be null-terminated, and WM_SETTEXT reads up to a
  // terminator.
  const std::wstring terminated(text);
  const std::optional<LRESULT> set =
      Send(child, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(terminated.c_str()));
  return set && *set != FALSE;
}

bool TypeText(HWND parent, int id, std::wstring_view text) {
  const HWND child = ::GetDlgItem(parent, id);
  if (child == nullptr) return false;
  for (const wchar_t unit : text) {
    // LPARAM 1 is a repeat count of one; the first character that gets no answer stops the loop
    // and leaves the earlier characters typed.
    if (!Send(child, WM_CHAR, unit, 1)) return false;
  }
  return true;
}

WindowWatcher::WindowWatcher(WindowQuery query, Handler handler, std::chrono::milliseconds timeout)
    : thread_([this, query = std::move(query), handler = std::move(handler), timeout] {
        if (const HWND window = WaitForProcessWindow(query, timeout, &cancel_)) {
          handler(window);
          // Set only after the handler returns, so Finish reports true only for a handler that
          // completed.
          handled_ = true;
        }
      }) {}

WindowWatcher::~WindowWatcher() { Finish(); }

bool WindowWatcher::Finish() {
  // Setting cancel before the join ends a wait that is still polling, while a handler that is
  // already running is waited for. A later call finds the thread not joinable and only returns
  // handled_.
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
  return handled_;
}

MessageBoxRun RunMessageBox(const std::function<int()>& show, int button, PressBy press_by) {
  MessageBoxRun run;
  // Stands for the program's own windows, which a task-modal box disables.
  const HWND bystander =
      ::CreateWindowExW(0, L"Static", L"bystander", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr,
                        nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Built before show() runs, so the polling is already going when the box appears.
  WindowWatcher watcher({std::wstring(kDialogClass), std::nullopt}, [&](HWND box) {
    run.seen = ReadWindow(box);
    run.text = ChildText(box, kMessageBoxTextId).value_or(L"");
    // Read while the box is up; if the bystander window could not be created, this reports false.
    run.disabled_thread_windows = bystander != nullptr && !::IsWindowEnabled(bystander);
    run.pressed = press_by == PressBy::kClick ? ClickButton(box, button) : PressButton(box, button);
    // Dismissing the box makes show() return even when the requested button is missing.
    if (!run.pressed) DismissDialog(box);
  });
  run.result = show();
  // Read straight after show, so no later call can overwrite the error.
  run.error = ::GetLastError();
  // Joins the handler, so the fields of run written on the watcher thread are complete before run
  // is returned.
  watcher.Finish();
  if (bystander != nullptr) ::DestroyWindow(bystander);
  return run;
}

std::vector<COLORREF> ScreenPixels(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  const WindowDC dc(window);
  const MemoryDC memory(dc.get());
  // The client rect starts at 0,0, so right and bottom are the width and height.
  const Bitmap bitmap(::CreateCompatibleBitmap(dc.get(), client.right, client.bottom));
  std::vector<COLORREF> pixels;
  // Checked only after all three are made, so an empty vector comes back if any of them failed.
  if (!dc || !memory || !bitmap) return pixels;
  const SelectedObject selected(memory.get(), bitmap.get());
  ::BitBlt(memory.get(), 0, 0, client.right, client.bottom, dc.get(), 0, 0, SRCCOPY);
  for (int y = 0; y < client.bottom; ++y) {
    // Row-major order: pixel (x, y) sits at index y * client.right + x.
    for (int x = 0; x < client.right; ++x) pixels.push_back(::GetPixel(memory.get(), x, y));
  }
  return pixels;
}

}  // namespace tarnvault::testing
