// The main window: a borderless, skinned box on the desktop (template 102,
// class "TarnvaultWindowClass") that takes exactly one dropped file or
// folder, a container path from the forwarder, a right-click menu (also
// opened by Shift+F10 and the menu key) and a double-click, plays its animations and remembers
// where it stands.
//
// The decisions that need no window live in drop_rules.h, skin.h and
// window_position.h; skin_win.h and window_position_win.h hold the skin's
// and the position's own Windows calls; this class wires them together.
//
// Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <optional>
#include <string>

#include "app/context_menu.h"
#include "app/item_picker_win.h"
#include "app/skin.h"
#include "app/window_position.h"
#include "forwarder/forward_path.h"
#include "jobs/indicator_dialog_win.h"
#include "settings/settings_window_win.h"
#include "ui/modal_dialog_win.h"
#include "win/gdi_handles_win.h"

namespace tarnvault {

// The system menu's About command, which shows the version box.
inline constexpr WPARAM kSysCommandAbout = 0x0010;

// For tests and tools that look at the window from outside. The window
// answers kMsgGetSkinBitmapId with the id of the skin bitmap it shows (0
// before the first), and kMsgShowSkinFrame by showing frame wParam (1 to 4)
// of row lParam (0 or 1) played forward, as an animation step would.
inline constexpr UINT kMsgGetSkinBitmapId = WM_APP + 0x6A2;
inline constexpr UINT kMsgShowSkinFrame = WM_APP + 0x6A3;

// The main window's class (kMainWindowClass, forwarder/forward_path.h): a
// copy of the dialog class with the program icon (136) of `instance`. The
// template names it, and the forwarder finds the running window by it.
// Registers that class for `instance` unless it is registered already. False
// when it could not be registered (the main window then cannot be created).
bool RegisterMainWindowClass(HINSTANCE instance);

class CTarnEDlg final : public ModalDialog {
 public:
  // `app` and everything `job` points to outlive the window. `job` is
  // handed, as a copy, to every job the window starts. Reads the window's
  // place from the position file.
  CTarnEDlg(AppContext& app, JobEnvironment job);
  ~CTarnEDlg() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  // Skin and position.
  void ShowFrame(int frame, SkinRow row, PlayDirection direction);
  void ShowNewFrame(int frame, SkinRow row, PlayDirection direction);
  void LoadWindowPosition();
  void SaveWindowPosition();
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void OnJobStarted();
  void OnJobFinished();
  void OnLeftButtonDown();
  void OnMouseMove();
  void OnLeftButtonUp();
  void OnMove();

  // Input.
  void OnDropFiles(HDROP drop);
  // The rules every dropped item goes through once it is one path: the
  // length limit, the size check, then the job. Runs with busy set.
  void TakeDroppedItem(const std::u16string& item);
  // The menu's pick entries: the system's open dialog, then the picked item
  // taken as if it had been dropped.
  void PickAndTake(PickKind kind);
  LRESULT OnCopyData(const COPYDATASTRUCT* record);
  // Shows the context menu with its top-left corner at `at` (screen).
  void OnContextMenu(POINT at);
  void OnDoubleClick();
  void OnEnd();
  void OpenSettings();
  void OpenFolder(const FolderText& folder);
  void RunJob(const std::u16string& path);
  // Shows the "path too long" message when `path` is longer than a job
  // takes; true then, and the path goes no further.
  bool RefusedAsTooLong(const std::u16string& path);

  AppContext& app_;
  JobEnvironment job_;
  HICON icon_ = nullptr;
  Bitmap current_bitmap_;
  int current_bitmap_id_ = 0;
  ScreenSize bitmap_size_;
  FrameCounter frame_counter_;

  bool animating_ = false;
  bool new_frame_ = false;
  bool busy_animation_ = false;
  bool dragging_ = false;
  bool position_tracking_ = false;
  bool settings_open_ = false;
  bool busy_ = false;
  // Where the next pick starts: the folder of the last picked item of this
  // run, empty before the first.
  std::u16string pick_folder_;

  ScreenPoint place_;
  POINT drag_anchor_{};
  RECT drag_rect_{};
};

}  // namespace tarnvault
