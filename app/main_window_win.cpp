#include "app/main_window_win.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdint>

#include "app/about_dialog_win.h"
#include "app/drop_rules.h"
#include "app/skin_win.h"
#include "app/window_position_win.h"
#include "resources/resource_ids.h"
#include "status/status_box.h"
#include "ui/accessible_text_win.h"
#include "ui/message_box.h"
#include "win/message_pump_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

constexpr UINT kOpeningIntervalMs = 120;
constexpr UINT kClosingIntervalMs = 40;
constexpr UINT kJobFinishedIntervalMs = 50;
constexpr DWORD kJobStartedFrameMs = 50;

// The caption of the box that reports a missing skin bitmap, and the name
// screen readers give the window, which has no caption of its own.
constexpr wchar_t kProgramTitle[] = L"Tarnvault";

// Sets a flag for one scope.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

// A WM_CONTEXTMENU that the keyboard raised carries -1 for both coordinates,
// which the system packs into the low 32 bits of lParam.
bool FromKeyboard(LPARAM lparam) {
  const auto x = static_cast<std::int16_t>(static_cast<std::uint32_t>(lparam) & 0xFFFFu);
  const auto y = static_cast<std::int16_t>(static_cast<std::uint32_t>(lparam) >> 16);
  return x == -1 && y == -1;
}

}  // namespace

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExW(instance, WideView(kMainWindowClass).data(), &existing)) return true;

  WNDCLASSEXW dialog{};
  dialog.cbSize = sizeof dialog;
  if (!::GetClassInfoExW(nullptr, L"#32770", &dialog)) return false;
  dialog.lpszClassName = WideView(kMainWindowClass).data();
  dialog.hInstance = instance;
  dialog.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
  dialog.hIconSm = nullptr;
  return ::RegisterClassExW(&dialog) != 0;
}

CTarnEDlg::CTarnEDlg(AppContext& app, JobEnvironment job)
    : ModalDialog(app.resources, IDD_MAIN_WINDOW), app_(app), job_(std::move(job)) {
  icon_ = static_cast<HICON>(::LoadImageW(resources(), MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, 0,
                                          0, LR_DEFAULTSIZE | LR_SHARED));
  LoadWindowPosition();
}

CTarnEDlg::~CTarnEDlg() = default;

BOOL CTarnEDlg::OnInitDialog() {
  if (icon_ != nullptr) {
    ::SendMessageW(window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  settings_open_ = false;
  busy_ = false;
  current_bitmap_.reset();
  current_bitmap_id_ = 0;

  // The system menu's About command (Alt+Space), as the menu's Version entry.
  if (HMENU system_menu = ::GetSystemMenu(window(), FALSE)) {
    const std::wstring version = WideText(app_.table->GetText(message_id::kVersion));
    ::AppendMenuW(system_menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(system_menu, MF_STRING, kSysCommandAbout, version.c_str());
  }

  // The name is what a reader says on every visit; what the window takes
  // and how to reach its menu without a mouse go into the description,
  // which readers say after it.
  SetAccessibleName(window(), kProgramTitle,
                    WideText(app_.table->GetText(message_id::kMainWindowHint)));

  LoadWindowPosition();
  const std::int32_t status = RunFirstUse(window(), app_);
  if (status != 0) {
    ShowStatusMessage(status);
    End(IDCANCEL);
    return TRUE;
  }

  if (app_.command_line_mode) {
    // Busy like any other job: the hidden window carries the class the
    // forwarder looks for, and a path sent to it must not start a second
    // job inside this one.
    FlagScope busy(busy_);
    RunJob(app_.command_line_path);
    End(IDCANCEL);
  } else {
    ShowFrame(1, SkinRow::kOpening, PlayDirection::kForward);
    ::SetTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kOpening), kOpeningIntervalMs,
               nullptr);
    ::DragAcceptFiles(window(), TRUE);
  }

  animating_ = true;
  position_tracking_ = true;
  dragging_ = false;
  // No task-bar button.
  const LONG_PTR ex_style = ::GetWindowLongPtrW(window(), GWL_EXSTYLE);
  ::SetWindowLongPtrW(window(), GWL_EXSTYLE, ex_style & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
  return TRUE;
}

bool CTarnEDlg::OnCommand(int id, int /*code*/, HWND /*control*/) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
      // Enter, Escape and the close command end at once: no question, no
      // animation, the position is not saved.
      End(id);
      return true;
    case kCommandSettings:
      OpenSettings();
      return true;
    case kCommandOpenEncryptFolder:
      if (app_.options.UseEncryptOutputFolder == 1) OpenFolder(app_.options.EncryptOutputFolder);
      return true;
    case kCommandOpenDecryptFolder:
      if (app_.options.UseDecryptOutputFolder == 1) OpenFolder(app_.options.DecryptOutputFolder);
      return true;
    case kCommandVersion:
      ::SendMessageW(window(), WM_SYSCOMMAND, kSysCommandAbout, 0);
      return true;
    case kCommandEnd:
      OnEnd();
      return true;
    default:
      if (const std::optional<PickKind> kind = PickKindOf(id)) {
        PickAndTake(*kind);
        return true;
      }
      return false;
  }
}

INT_PTR CTarnEDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // The new frame covers the whole window: erasing first would flicker.
      if (new_frame_) return 0;
      break;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(icon_);
    case WM_LBUTTONDOWN:
      OnLeftButtonDown();
      break;
    case WM_MOUSEMOVE:
      OnMouseMove();
      break;
    case WM_LBUTTONUP:
      OnLeftButtonUp();
      break;
    case WM_MOVE:
      OnMove();
      break;
    case WM_RBUTTONUP: {
      POINT cursor{};
      ::GetCursorPos(&cursor);
      OnContextMenu(cursor);
      break;
    }
    case WM_CONTEXTMENU:
      // Shift+F10 or the menu key: the menu opens at the box. The one a
      // right-click also brings (at the cursor) is left alone, as the
      // button's release has opened the menu already.
      if (FromKeyboard(lparam)) {
        RECT box{};
        ::GetWindowRect(window(), &box);
        OnContextMenu(POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2});
        return 0;
      }
      break;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick();
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_COPYDATA:
      return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wparam));
      break;
    case kMsgEncryptProgress:
      OnJobStarted();
      return 0;
    case kMsgDecryptProgress:
      OnJobFinished();
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == kSysCommandAbout) {
        CAboutDlg about(*app_.table, resources());
        about.DoModal(window());
        return 0;
      }
      break;
    case kMsgGetSkinBitmapId:
      return current_bitmap_id_;
    case kMsgShowSkinFrame:
      if (wparam >= 1 && wparam <= kFramesPerAnimation && (lparam == 0 || lparam == 1)) {
        ShowNewFrame(static_cast<int>(wparam), static_cast<SkinRow>(lparam),
                     PlayDirection::kForward);
      }
      return 0;
    case WM_DESTROY:
      ::KillTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kOpening));
      ::KillTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kClosing));
      ::KillTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kJobFinished));
      current_bitmap_.reset();
      break;
    default:
      break;
  }
  // Everything else, and the messages above after their handling, go on to
  // the dialog manager's default handling.
  *handled = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Skin

void CTarnEDlg::ShowFrame(int frame, SkinRow row, PlayDirection direction) {
  const int id = SkinFrameBitmap(row, frame, direction);
  Bitmap loaded = LoadSkinBitmap(resources(), id);
  if (!loaded) {
    // The window keeps its picture, shape and place.
    ::MessageBoxW(window(), L"Error loading bitmap", kProgramTitle, MB_OK);
    return;
  }
  current_bitmap_ = std::move(loaded);
  current_bitmap_id_ = id;
  bitmap_size_ = BitmapSize(current_bitmap_.get());
  if (HRGN region = RegionOfBitmap(current_bitmap_.get(), bitmap_size_)) {
    // The window owns the region from here on.
    if (::SetWindowRgn(window(), region, TRUE) == 0) ::DeleteObject(region);
  }
  ::SetWindowPos(window(), HWND_TOP, place_.x, place_.y, bitmap_size_.width, bitmap_size_.height,
                 SWP_NOACTIVATE);
}

void CTarnEDlg::ShowNewFrame(int frame, SkinRow row, PlayDirection direction) {
  ShowFrame(frame, row, direction);
  new_frame_ = true;
  ::InvalidateRect(window(), nullptr, TRUE);
}

void CTarnEDlg::OnPaint() {
  PaintScope paint(window());
  if (current_bitmap_) {
    MemoryDC source(paint.dc());
    SelectedObject selected(source.get(), current_bitmap_.get());
    ::BitBlt(paint.dc(), 0, 0, bitmap_size_.width, bitmap_size_.height, source.get(), 0, 0,
             SRCCOPY);
  }
  new_frame_ = false;
}

void CTarnEDlg::OnTimer(UINT_PTR id) {
  const std::optional<AnimationStep> step = frame_counter_.Tick(static_cast<unsigned>(id));
  if (!step) return;
  if (step->frame) {
    ShowNewFrame(*step->frame, step->row, step->direction);
    return;
  }
  ::KillTimer(window(), id);
  animating_ = false;
  if (step->end_program) End(IDOK);
}

void CTarnEDlg::OnJobStarted() {
  // Runs inside the job's own send: the job goes on after the four frames.
  for (int frame = 1; frame <= kFramesPerAnimation; ++frame) {
    ShowNewFrame(frame, SkinRow::kJob, PlayDirection::kForward);
    DispatchWaitingMessages();
    ::Sleep(kJobStartedFrameMs);
  }
  busy_animation_ = true;
}

void CTarnEDlg::OnJobFinished() {
  if (!busy_animation_) return;
  busy_animation_ = false;
  animating_ = true;
  ::SetTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kJobFinished), kJobFinishedIntervalMs,
             nullptr);
}

void CTarnEDlg::OnLeftButtonDown() {
  if (animating_) return;
  ::GetWindowRect(window(), &drag_rect_);
  ::SetCapture(window());
  dragging_ = true;
  ::GetCursorPos(&drag_anchor_);
}

void CTarnEDlg::OnMouseMove() {
  if (!dragging_) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::OffsetRect(&drag_rect_, cursor.x - drag_anchor_.x, cursor.y - drag_anchor_.y);
  ::MoveWindow(window(), drag_rect_.left, drag_rect_.top, drag_rect_.right - drag_rect_.left,
               drag_rect_.bottom - drag_rect_.top, TRUE);
  drag_anchor_ = cursor;
}

void CTarnEDlg::OnLeftButtonUp() {
  if (!dragging_) return;
  ::ReleaseCapture();
  dragging_ = false;
}

void CTarnEDlg::OnMove() {
  if (!position_tracking_ || animating_) return;
  RECT rect{};
  ::GetWindowRect(window(), &rect);
  place_ = ScreenPoint{rect.left, rect.top};
}

void CTarnEDlg::LoadWindowPosition() {
  const Bitmap resting = LoadSkinBitmap(resources(), RestingBitmap());
  if (const auto stored = ReadWindowPlace(BitmapSize(resting.get()))) place_ = *stored;
}

void CTarnEDlg::SaveWindowPosition() { WriteWindowPlace(place_); }

// ---------------------------------------------------------------------------
// Input

void CTarnEDlg::OnDropFiles(HDROP drop) {
  if (busy_) {
    ::DragFinish(drop);
    return;
  }
  FlagScope busy(busy_);
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count != 1) {
    ::DragFinish(drop);
    ShowMessage(*app_.table, message_id::kTwoOrMoreItems, message_id::kCaptionMessage,
                kWarningBoxStyle);
    return;
  }
  // The length first: a path cut to fit a buffer would name another item.
  const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring path(length, L'\0');
  if (length > 0) ::DragQueryFileW(drop, 0, path.data(), length + 1);
  ::DragFinish(drop);
  if (length == 0) return;
  TakeDroppedItem(U16Text(path));
}

void CTarnEDlg::TakeDroppedItem(const std::u16string& item) {
  if (RefusedAsTooLong(item)) return;

  const DropSizeCheck check = CheckDropSize(NativeFileSystem(), item);
  switch (check.verdict) {
    case DropSizeVerdict::kAccepted:
      RunJob(item);
      break;
    case DropSizeVerdict::kTooLarge:
      ShowMessage(*app_.table, message_id::kTooLarge, message_id::kCaptionMessage,
                  kWarningBoxStyle);
      break;
    case DropSizeVerdict::kUnreadable:
      ShowFileErrorBox(*app_.table, check.failed_path, static_cast<unsigned long>(check.error));
      break;
    case DropSizeVerdict::kDirectoryTooLarge:
      ShowMessage(*app_.table, message_id::kTooManyRecords, message_id::kCaptionMessage,
                  kErrorBoxStyle);
      break;
  }
}

void CTarnEDlg::PickAndTake(PickKind kind) {
  if (busy_) return;
  FlagScope busy(busy_);
  const std::optional<std::u16string> item = PickItem(window(), kind, pick_folder_);
  if (item) TakeDroppedItem(*item);
}

LRESULT CTarnEDlg::OnCopyData(const COPYDATASTRUCT* record) {
  if (record == nullptr || busy_) return 0;
  const std::optional<std::u16string> path =
      ReadForwardedPath(record->dwData, record->lpData, record->cbData);
  if (!path) return 0;
  FlagScope busy(busy_);
  if (IsForwardedContainerPath(*path) && !RefusedAsTooLong(*path)) RunJob(*path);
  return 1;
}

bool CTarnEDlg::RefusedAsTooLong(const std::u16string& path) {
  if (!IsPathTooLong(path)) return false;
  ShowMessage(*app_.table, message_id::kPathTooLong, message_id::kCaptionMessage, kWarningBoxStyle);
  return true;
}

void CTarnEDlg::OnContextMenu(POINT at) {
  if (busy_) return;
  FlagScope busy(busy_);
  ::SetForegroundWindow(window());

  HMENU menu = ::CreatePopupMenu();
  if (menu == nullptr) return;
  for (const MenuEntry& entry : ContextMenuEntries(app_.options.UseEncryptOutputFolder,
                                                   app_.options.UseDecryptOutputFolder)) {
    if (entry.command == 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const std::wstring label = WideText(app_.table->GetText(entry.text));
    ::AppendMenuW(menu, MF_STRING | (entry.greyed ? MF_GRAYED : 0u),
                  static_cast<UINT_PTR>(entry.command), label.c_str());
  }

  ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, window(),
                   nullptr);
  ::DestroyMenu(menu);
  // Lets the menu close when the user clicks elsewhere.
  ::PostMessageW(window(), WM_NULL, 0, 0);
}

void CTarnEDlg::OnDoubleClick() {
  if (busy_) return;
  FlagScope busy(busy_);
  OpenSettings();
}

void CTarnEDlg::OnEnd() {
  if (ShowMessage(*app_.table, message_id::kConfirmQuit, message_id::kCaptionMessage,
                  kQuestionBoxStyle) != kReplyYes) {
    return;
  }
  SaveWindowPosition();
  ::SetTimer(window(), static_cast<UINT_PTR>(AnimationTimer::kClosing), kClosingIntervalMs,
             nullptr);
  animating_ = true;
}

void CTarnEDlg::OpenSettings() {
  if (settings_open_) return;
  bool opened = false;
  {
    FlagScope open(settings_open_);
    opened = ShowSettingsWindow(window(), app_);
  }
  if (!opened) ShowStatusMessage(static_cast<std::int32_t>(AppStatus::kObjectCreationFailed));
}

void CTarnEDlg::OpenFolder(const FolderText& folder) {
  // The stored text goes to the shell unchanged, even when it is empty.
  const std::wstring wide(folder.begin(), std::find(folder.begin(), folder.end(), u'\0'));
  ::ShellExecuteW(window(), L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CTarnEDlg::RunJob(const std::u16string& path) {
  CIndicatorDlg job(window(), path, job_);
  job.set_notify_window(window());
  job.DoModal();
}

}  // namespace tarnvault
