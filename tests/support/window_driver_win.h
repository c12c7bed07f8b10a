// Drives real windows of the test's own process: waits for a top-level
// window to appear, reads its caption and controls, and presses, clicks or
// types into them. Tests show a modal window (a message box, a dialog) on
// their own thread and let a WindowWatcher work it from a second thread, since
// the showing call only returns once a button has been pressed.
//
// Every call that talks to a window sends its message with a time limit, so a
// window whose thread has stopped answering makes the call fail instead of
// hanging the test. Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarnvault::testing {

// How long a test waits for a window to appear. Generous: a box that takes
// this long is a fault, and a slow machine must not make a test flaky.
inline constexpr std::chrono::milliseconds kWindowTimeout{20000};

// What `window` shows on the screen now, row by row from the top-left corner
// of its client area, as 0x00BBGGRR like COLORREF; empty when it cannot be
// read.
std::vector<COLORREF> ScreenPixels(HWND window);

// The class of dialog boxes, message boxes included.
inline constexpr std::wstring_view kDialogClass = L"#32770";
// The id of the static control that holds a message box's text.
inline constexpr int kMessageBoxTextId = 0xFFFF;

// Which top-level window to look for. Empty parts match anything.
struct WindowQuery {
  std::wstring class_name;
  std::optional<std::wstring> caption;
};

// A visible top-level window of this process that matches, or null.
HWND FindProcessWindow(const WindowQuery& query);

// Waits up to `timeout` for FindProcessWindow to find one, polling. Returns
// null on timeout, or as soon as `cancel` (optional) becomes true.
HWND WaitForProcessWindow(const WindowQuery& query,
                          std::chrono::milliseconds timeout = kWindowTimeout,
                          const std::atomic<bool>* cancel = nullptr);

// Waits up to `timeout` for `window` to be destroyed; true when it was.
bool WaitUntilDestroyed(HWND window, std::chrono::milliseconds timeout = kWindowTimeout);

std::wstring ClassNameOf(HWND window);

// The window's text (caption of a top-level window, text of a control), or
// no value when the window is gone or did not answer in time.
std::optional<std::wstring> TextOf(HWND window);
// The same for the child control `id` of `parent`; no value when there is no
// such child.
std::optional<std::wstring> ChildText(HWND parent, int id);

// One child control as read by ReadWindow.
struct ControlState {
  int id = 0;
  std::wstring class_name;
  std::wstring text;
  LONG style = 0;
  bool visible = false;
  bool enabled = false;
  // The icon a static icon control shows (STM_GETICON), else null.
  HICON icon = nullptr;
};

// A top-level window and its direct children, as they were when read.
struct WindowState {
  HWND window = nullptr;
  std::wstring class_name;
  std::wstring caption;
  LONG style = 0;
  LONG ex_style = 0;
  std::vector<ControlState> controls;

  // The child with `id`, or null.
  const ControlState* Control(int id) const;
  // The icon of the first visible static icon control, or null: what a
  // message box shows beside its text.
  HICON ShownIcon() const;
};

// No value when the window is gone or stopped answering.
std::optional<WindowState> ReadWindow(HWND window);

// The standard buttons a window shows, in id order, as a readable text such
// as L"Yes No" (OK, Cancel, Yes, No).
std::wstring ButtonsShown(const WindowState& window);

// Presses button `id` of dialog `dialog` the way a click reports it: the
// dialog receives WM_COMMAND with BN_CLICKED from that button. Posted, so the
// dialog's own thread ends its modal loop. False when the dialog has no
// enabled child with that id.
bool PressButton(HWND dialog, int id);
// Clicks the button through the button itself (BM_CLICK), which also runs
// what the button does on a mouse click. False as for PressButton.
bool ClickButton(HWND dialog, int id);
// Presses the first enabled button of IDCANCEL, IDNO, IDOK, IDYES that the
// dialog has: ends a dialog whose expected button was missing, so that a
// failing test does not hang. False when none is there.
bool DismissDialog(HWND dialog);

// Replaces the text of child `id` (WM_SETTEXT).
bool SetChildText(HWND parent, int id, std::wstring_view text);
// Types `text` into child `id` one unit at a time (WM_CHAR), so the control
// filters and limits it as it would a user's typing.
bool TypeText(HWND parent, int id, std::wstring_view text);

// Runs `handler` on a thread of its own as soon as a window that matches
// `query` appears, at most `timeout` after construction. The handler reads the
// window and must end it (press a button); the test thread meanwhile blocks
// in the call that shows the window.
class WindowWatcher {
 public:
  using Handler = std::function<void(HWND window)>;

  WindowWatcher(WindowQuery query, Handler handler,
                std::chrono::milliseconds timeout = kWindowTimeout);
  ~WindowWatcher();
  WindowWatcher(const WindowWatcher&) = delete;
  WindowWatcher& operator=(const WindowWatcher&) = delete;

  // Call once the showing call has returned: a window that has not appeared
  // by then never will, so the wait ends at once. Waits for the handler to
  // finish and tells whether it ran, that is whether the window was seen.
  bool Finish();

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<bool> handled_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------

// What a watcher saw of a message box and what the showing call returned.
struct MessageBoxRun {
  // The box as it was shown; no value when no box appeared.
  std::optional<WindowState> seen;
  // Its text (the static control kMessageBoxTextId).
  std::wstring text;
  // Another top-level window of the showing thread was disabled while the box
  // was up, as a task-modal box without an owner does.
  bool disabled_thread_windows = false;
  // The requested button was there and was pressed.
  bool pressed = false;
  // The showing call's result, and the thread's last error right after it.
  int result = 0;
  DWORD error = 0;
};

enum class PressBy { kCommand, kClick };  // PressButton or ClickButton

// Calls `show` on this thread, which must show one message box (dialog
// class) of this process, while a watcher reads the box and presses `button`.
// A box without that button is dismissed with another one, so the run always
// ends; `pressed` then stays false. A small visible window of this thread is
// up during the call so that task-modality can be seen.
MessageBoxRun RunMessageBox(const std::function<int()>& show, int button,
                            PressBy press_by = PressBy::kCommand);

}  // namespace tarnvault::testing
