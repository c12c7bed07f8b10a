// Shows one window of the program for real, waits until it has painted and
// saves a picture of it, frame included, so that anyone can look at what
// users see without a Windows machine. scripts/screenshots.sh runs it under
// Wine for every window in both languages. Not shipped, not a test.
//
//   dialog_gallery <which> <language> <picture.bmp> [high-contrast]
//     which     encrypt | encrypt:switch (the self-decryption switch turned
//                 on from the keyboard, with its focus)
//               | decrypt | overwrite | overwrite:long (a name of 255
//                 units without a blank) | progress | error[:<message>]
//               | stub (the password window of extractor.exe, which lies
//                 beside this program; its texts are always Japanese)
//               | main:<skin bitmap id> | menu | about
//               | settings:advanced | settings:password | settings:setup
//               | firstuse
//               (main and menu are pictures of the whole desktop around the
//               main window)
//     high-contrast  the window as a user of high contrast sees it: the
//                 program's drawing forced into its high-contrast look
//                 and the session's colours set to a black scheme while
//                 the window is up (not for stub, another process, which
//                 cannot be forced)
//   dialog_gallery options <language> <folder>
//     writes the option file of a finished first use into <folder>, so the
//     real program started from there shows no first-use dialog
//     language  0 English, 1 Japanese
//
// Exit status: 0 once the picture is saved; 1 when the window never appeared
// or could not be captured; 2 for a wrong command line.
//
// The window runs modally on the main thread exactly as in the program; a
// second thread plays the user (types, waits, presses Cancel). The picture
// itself is always taken on the main thread, from a message the second
// thread sends to a hidden helper window: during a job the main thread only
// takes messages between two progress steps, so the bars and texts in the
// picture belong to one and the same moment.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/main_window_win.h"
#include "app/module_prefixes_win.h"
#include "app/skin.h"
#include "dialogs/confirm_overwrite_dialog_win.h"
#include "dialogs/job_dialogs_win.h"
#include "dialogs/password_dialogs_win.h"
#include "format/container.h"
#include "jobs/indicator_dialog_win.h"
#include "resources/resource_ids.h"
#include "settings/icon_install_win.h"
#include "settings/settings_files.h"
#include "settings/settings_records.h"
#include "settings/settings_window_win.h"
#include "ui/message_box.h"
#include "ui/message_table.h"
#include "win/command_line_win.h"
#include "win/gdi_handles_win.h"
#include "win/handles_win.h"
#include "win/high_contrast_win.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kExitSaved = 0;
constexpr int kExitNoWindow = 1;
constexpr int kExitUsage = 2;

// How long the window may take to appear: the first start of a Wine prefix
// on a slow machine is measured in seconds, never in minutes.
constexpr milliseconds kAppearTimeout{30000};
// A job that reaches no useful moment to show by then is shown as it is.
constexpr milliseconds kMidJobPatience{20000};
constexpr UINT kAnswerTimeoutMs = 5000;
// Time for the last paint to reach the screen after the window answered.
constexpr DWORD kSettleMs = 400;

// Sent to the helper window: wparam the window to capture, lparam a
// CaptureWhen. Answers 1 when the picture was saved, 0 when the moment was
// not right yet, -1 when capturing failed.
constexpr UINT kMsgCapture = WM_APP + 300;
// Sent to the helper window: wparam the window to bring to the front, as
// it is on Windows when a program the user just started shows a window.
constexpr UINT kMsgActivate = WM_APP + 301;
constexpr wchar_t kHelperClass[] = L"TarnvaultGalleryHelper";

enum class CaptureWhen : LPARAM {
  kNow = 0,
  kMidJob = 1,   // both bars well inside their range
  kAnyStep = 2,  // any moment that shows a percentage
};

enum class Which {
  kEncrypt,
  kDecrypt,
  kOverwrite,
  kProgress,
  kError,
  kStub,
  kMain,
  kMenu,
  kAbout,
  kSettings,  // the settings window on one of its pages
  kFirstUse,
};

struct Request {
  Which which = Which::kEncrypt;
  int language = 0;
  MessageId message = message_id::kWrongPassword;
  int skin_bitmap = IDB_SKIN_REST;
  // The settings window's page button.
  int page = IDC_PAGE_ADVANCED;
  // encrypt:switch, overwrite:long
  bool variant = false;
  bool high_contrast = false;
  std::wstring picture;
};

void Complain(const wchar_t* what) {
  std::fwprintf(stderr, L"dialog_gallery: %ls\n", what);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------
// The picture

// The window's rectangle as it is on the screen, title bar and border
// included, stored as a 24-bit bottom-up BMP.
bool SaveWindowPicture(HWND window, const std::wstring& path) {
  RECT rect{};
  if (!::GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;

  const WindowDC screen(nullptr);
  if (!screen) return false;
  const MemoryDC memory(screen.get());
  void* bits = nullptr;
  const Bitmap dib(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  bool copied = false;
  if (memory && dib) {
    const SelectedObject selected(memory.get(), dib.get());
    copied = ::BitBlt(memory.get(), 0, 0, width, height, screen.get(), rect.left, rect.top,
                      SRCCOPY | CAPTUREBLT) != FALSE;
    ::GdiFlush();
  }

  bool saved = false;
  if (copied) {
    const auto row = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
    const std::uint32_t image_size = row * static_cast<std::uint32_t>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + image_size;
    info.bmiHeader.biSizeImage = image_size;
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(image_size));
    saved = out.good();
  }
  return saved;
}

struct BarState {
  int low = 0;
  int high = 0;
  int position = 0;

  // The position as a share of the range, 0 to 1.
  double share() const {
    return high > low ? static_cast<double>(position - low) / static_cast<double>(high - low) : 0.0;
  }
};

BarState ReadBar(HWND bar) {
  BarState state;
  state.low = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
  state.high = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
  state.position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
  return state;
}

bool IsRightMoment(HWND window, CaptureWhen when) {
  if (when == CaptureWhen::kNow) return true;
  wchar_t text[512] = {};
  ::GetDlgItemTextW(window, IDC_CURRENT_TEXT, text, static_cast<int>(std::size(text)));
  if (std::wcschr(text, L'%') == nullptr) return false;
  const BarState current = ReadBar(::GetDlgItem(window, IDC_CURRENT_PROGRESS));
  const BarState total = ReadBar(::GetDlgItem(window, IDC_TOTAL_PROGRESS));
  // Past the first file and well into another: both bars and both texts
  // then show something a user would look at, and the bars differ.
  const bool mid_job = current.share() >= 0.55 && current.share() <= 0.8 && total.share() >= 0.35 &&
                       total.share() <= 0.8;
  if (when == CaptureWhen::kMidJob && !mid_job) return false;
  // What the picture shows, for whoever checks the bars against the texts.
  std::fwprintf(stderr, L"dialog_gallery: total bar %d of %d..%d, current bar %d of %d..%d\n",
                total.position, total.low, total.high, current.position, current.low, current.high);
  return true;
}

// Wine copies what a window painted to the screen while the thread looks
// at its queue, at most every few tens of milliseconds. Only looks: the job
// must not go on while the picture is taken.
void LetScreenCatchUp() {
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ::Sleep(25);
  }
}

struct Session {
  std::wstring picture;
  std::atomic<bool> saved{false};
};
Session* g_session = nullptr;

LRESULT CALLBACK HelperProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgActivate) {
    const auto target = reinterpret_cast<HWND>(wparam);
    ::SetForegroundWindow(target);
    ::SetActiveWindow(target);
    // Wine may call the window active and still draw its title bar as an
    // inactive one (the frame was drawn before the activation settled).
    if (::GetForegroundWindow() == target) ::SendMessageW(target, WM_NCACTIVATE, TRUE, 0);
    return 0;
  }
  if (message != kMsgCapture || g_session == nullptr) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  try {
    const auto target = reinterpret_cast<HWND>(wparam);
    if (!::IsWindow(target)) return -1;
    if (!IsRightMoment(target, static_cast<CaptureWhen>(lparam))) return 0;
    // The window is painted into memory first and reaches the screen a
    // little later; without this the picture may show the step before.
    ::RedrawWindow(target, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    LetScreenCatchUp();
    if (!SaveWindowPicture(target, g_session->picture)) return -1;
    g_session->saved = true;
    return 1;
  } catch (...) {
    return -1;
  }
}

HWND CreateHelperWindow() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = HelperProc;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = kHelperClass;
  if (::RegisterClassW(&window_class) == 0) return nullptr;
  return ::CreateWindowExW(0, kHelperClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           window_class.hInstance, nullptr);
}

// ---------------------------------------------------------------------------
// Playing the user, on the second thread

std::optional<LRESULT> Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, kAnswerTimeoutMs,
                             &result)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

struct WindowSearch {
  DWORD process;
  int child_id;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != search->process || !::IsWindowVisible(window)) return TRUE;
  wchar_t class_name[16] = {};
  ::GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
  if (std::wcscmp(class_name, L"#32770") != 0) return TRUE;
  if (::GetDlgItem(window, search->child_id) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// The visible dialog of `process` (this one by default) that has a child
// `child_id`.
HWND WaitForDialog(int child_id, milliseconds timeout, DWORD process = ::GetCurrentProcessId()) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    WindowSearch search{process, child_id, nullptr};
    ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    if (Clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Typed as the keyboard gives it, so the field filters and limits it and
// tells the dialog of every change.
void Type(HWND dialog, int id, std::wstring_view text) {
  const HWND field = ::GetDlgItem(dialog, id);
  for (wchar_t unit : text) Send(field, WM_CHAR, unit, 1);
}

// Waits until the window's thread has handled everything queued before, and
// a moment more for the screen to show it.
void Settle(HWND window) {
  Send(window, WM_NULL, 0, 0);
  ::Sleep(kSettleMs);
  Send(window, WM_NULL, 0, 0);
}

void Press(HWND dialog, int id) {
  ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  wchar_t class_name[16] = {};
  ::GetClassNameW(window, class_name, static_cast<int>(std::size(class_name)));
  if (process == ::GetCurrentProcessId() && std::wcscmp(class_name, L"#32770") == 0 &&
      ::IsWindowVisible(window)) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  }
  return TRUE;
}

// Ends whatever dialog or box of this process is still up, until the main
// thread is through: a job may answer Cancel with a box of its own.
void DismissUntilDone(const std::atomic<bool>& done) {
  while (!done) {
    std::vector<HWND> dialogs;
    ::EnumWindows(CollectDialogs, reinterpret_cast<LPARAM>(&dialogs));
    for (HWND dialog : dialogs) {
      for (int id : {IDCANCEL, IDNO, IDOK}) {
        const HWND button = ::GetDlgItem(dialog, id);
        if (button != nullptr && ::IsWindowEnabled(button)) {
          Press(dialog, id);
          break;
        }
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
}

// Asks the main thread for the picture; true once it is saved.
bool RequestCapture(HWND helper, HWND window, CaptureWhen when) {
  return Send(helper, kMsgCapture, reinterpret_cast<WPARAM>(window), static_cast<LPARAM>(when))
             .value_or(-1) == 1;
}

// The control that tells each window apart from the others.
int MarkerOf(Which which) {
  switch (which) {
    case Which::kEncrypt:
      return IDC_CONFIRM_PASSWORD;
    case Which::kDecrypt:
      return IDC_DECRYPT_PASSWORD;
    case Which::kOverwrite:
      return IDC_QUESTION;
    case Which::kProgress:
      return IDC_TOTAL_PROGRESS;
    case Which::kError:
      return 0xFFFF;  // a message box's text
    case Which::kStub:
      return IDC_STUB_PASSWORD;
    case Which::kSettings:
      return IDC_PAGE_FRAME;
    case Which::kFirstUse:
      return IDC_FIRST_USE_INTRO;
    case Which::kMain:
    case Which::kMenu:
    case Which::kAbout:
      break;
  }
  return 0;
}

// The main window of this process, once its opening animation is over.
HWND WaitForMainWindow(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    HWND window = ::FindWindowW(WideView(kMainWindowClass).data(), nullptr);
    if (window != nullptr && ::IsWindowVisible(window)) {
      ::Sleep(1200);
      return window;
    }
    if (Clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// Where bitmap `id` stands in the skin's rows (played forward).
std::optional<std::pair<int, SkinRow>> FrameOf(int id) {
  for (const SkinRow row : {SkinRow::kOpening, SkinRow::kJob}) {
    for (int frame = 1; frame <= kFramesPerAnimation; ++frame) {
      if (SkinFrameBitmap(row, frame, PlayDirection::kForward) == id) return std::pair(frame, row);
    }
  }
  return std::nullopt;
}

// The main window, its menu or its version box; then the window is ended.
void PlayMainWindow(const Request& request, HWND helper) {
  const HWND window = WaitForMainWindow(kAppearTimeout);
  if (window == nullptr) {
    Complain(L"the main window never appeared");
    ::ExitProcess(kExitNoWindow);
  }
  RECT rect{};
  ::GetWindowRect(window, &rect);
  switch (request.which) {
    case Which::kMain: {
      const auto frame = FrameOf(request.skin_bitmap);
      if (frame) {
        Send(window, kMsgShowSkinFrame, static_cast<WPARAM>(frame->first),
             static_cast<LPARAM>(frame->second));
      }
      Settle(window);
      RequestCapture(helper, ::GetDesktopWindow(), CaptureWhen::kNow);
      break;
    }
    case Which::kMenu: {
      // Right-click in the middle of the box, where the menu then opens.
      ::SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      ::PostMessageW(window, WM_RBUTTONUP, 0, 0);
      HWND menu = nullptr;
      for (int i = 0; i < 200 && menu == nullptr; ++i) {
        menu = ::FindWindowW(L"#32768", nullptr);
        if (menu != nullptr && !::IsWindowVisible(menu)) menu = nullptr;
        std::this_thread::sleep_for(milliseconds(20));
      }
      ::Sleep(kSettleMs);
      RequestCapture(helper, ::GetDesktopWindow(), CaptureWhen::kNow);
      if (menu != nullptr) ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
      ::Sleep(kSettleMs);
      break;
    }
    case Which::kAbout: {
      ::PostMessageW(window, WM_COMMAND, kCommandVersion, 0);
      const HWND about = WaitForDialog(IDC_VERSION_TEXT, kAppearTimeout);
      if (about != nullptr) {
        Send(helper, kMsgActivate, reinterpret_cast<WPARAM>(about), 0);
        Settle(about);
        RequestCapture(helper, about, CaptureWhen::kNow);
        Press(about, IDOK);
        ::Sleep(kSettleMs);
      }
      break;
    }
    default:
      break;
  }
  ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
}

void PlayUser(const Request& request, HWND helper, const std::atomic<bool>& done) {
  if (request.which == Which::kMain || request.which == Which::kMenu ||
      request.which == Which::kAbout) {
    PlayMainWindow(request, helper);
    DismissUntilDone(done);
    return;
  }
  const HWND window = WaitForDialog(MarkerOf(request.which), kAppearTimeout);
  if (window == nullptr) {
    Complain(L"the window never appeared");
    // The main thread may be stuck in a window nobody can see.
    std::fflush(stderr);
    ::ExitProcess(kExitNoWindow);
  }

  Send(helper, kMsgActivate, reinterpret_cast<WPARAM>(window), 0);
  switch (request.which) {
    case Which::kEncrypt:
      // Partway through the confirmation: the key has turned with every
      // change of either field.
      Settle(window);
      Type(window, IDC_PASSWORD, L"sunrise");
      Send(window, WM_NEXTDLGCTL,
           reinterpret_cast<WPARAM>(::GetDlgItem(window, IDC_CONFIRM_PASSWORD)), TRUE);
      Type(window, IDC_CONFIRM_PASSWORD, L"sunr");
      if (request.variant) {
        // Tab from the confirmation, as the keyboard reaches the switch,
        // then Space; the dialog then shows where the focus is.
        Send(window, WM_NEXTDLGCTL, 0, FALSE);
        Send(window, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        const HWND check = ::GetDlgItem(window, IDC_SELF_DECRYPT_CHECK);
        Send(check, WM_KEYDOWN, VK_SPACE, 0x00390001);
        Send(check, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0390001));
      }
      break;
    case Which::kDecrypt:
      Settle(window);
      Type(window, IDC_DECRYPT_PASSWORD, L"moonlit");
      break;
    case Which::kSettings:
      Settle(window);
      Press(window, request.page);
      if (request.page == IDC_PAGE_SAVE_PASSWORD) {
        // The switch on and a password typed: every control enabled.
        Settle(window);
        const HWND page =
            ::FindWindowExW(::GetDlgItem(window, IDC_PAGE_FRAME), nullptr, L"#32770", nullptr);
        Send(::GetDlgItem(page, IDC_SAVE_PASSWORD_SWITCH), BM_CLICK, 0, 0);
        Type(page, IDC_SAVED_PASSWORD, L"sunrise");
        Type(page, IDC_SAVED_CONFIRM, L"sunrise");
      }
      break;
    default:
      break;
  }
  Settle(window);

  if (request.which == Which::kProgress) {
    const auto started = Clock::now();
    while (::IsWindow(window) && !done) {
      const CaptureWhen when =
          Clock::now() - started < kMidJobPatience ? CaptureWhen::kMidJob : CaptureWhen::kAnyStep;
      if (RequestCapture(helper, window, when)) break;
      std::this_thread::sleep_for(milliseconds(5));
    }
  } else {
    RequestCapture(helper, window, CaptureWhen::kNow);
  }
  DismissUntilDone(done);
}

// ---------------------------------------------------------------------------
// The windows

// Bytes that do not compress, so the job takes long enough to be seen.
void WriteNoise(const fs::path& path, std::size_t size, std::uint32_t seed) {
  std::vector<std::uint32_t> words(size / sizeof(std::uint32_t));
  std::uint32_t state = seed | 1u;
  for (auto& word : words) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    word = state;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(words.data()),
            static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
}

fs::path ScratchFolder() {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(static_cast<DWORD>(std::size(temp)), temp);
  return fs::path(temp) / (L"tarnvault-gallery-" + std::to_wstring(::GetCurrentProcessId()));
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

std::wstring ModulePath() { return ProgramPath().value_or(std::wstring()); }

// A real encryption of a folder of a few large files, with the password
// saved so that no password dialog comes first.
void RunProgressWindow(const MessageTable& table) {
  const fs::path scratch = ScratchFolder();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  const fs::path folder = scratch / L"Quarterly reports";
  fs::create_directories(folder);
  fs::create_directories(scratch / L"settings");
  const std::size_t mb = std::size_t{1} << 20;
  WriteNoise(folder / L"2024-Q3 sales figures.xlsx", 14 * mb, 11);
  WriteNoise(folder / L"Board meeting recording.m4a", 22 * mb, 23);
  WriteNoise(folder / L"Supplier contracts.pdf", 12 * mb, 37);
  WriteNoise(folder / L"Warehouse photos.zip", 16 * mb, 41);

  FolderSettingsStorage storage(scratch / L"settings", [](const fs::path&, std::uint32_t) {});
  WriteSavedPassword(storage, 1, u"gallery password");
  Options options = DefaultOptions();
  options.OutputToPrivateDisk = 0;  // the container goes beside the folder

  ModulePrefixes prefixes;
  JobEnvironment env;
  JobDialogs dialogs(table, options, nullptr, &storage);
  env.table = &table;
  env.questions = &dialogs;
  env.options = &options;
  env.usb_drive_root = U16(scratch.root_path());
  env.program_path = U16(fs::path(ModulePath()));
  env.prefixes = &prefixes;
  env.encryption = &ContainerEncryption();
  env.resources = ::GetModuleHandleW(nullptr);
  {
    CIndicatorDlg dialog(nullptr, U16(folder), env);
    dialog.DoModal();
  }
  fs::remove_all(scratch, ignored);
}

// The stub is a program of its own: it is started beside this one, a few
// characters are typed so that its key has turned, and its window is taken
// from the screen. The process is ended by its handle afterwards.
int CaptureStubWindow(const Request& request) {
  std::wstring command =
      L"\"" + (fs::path(ModulePath()).parent_path() / L"extractor.exe").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    Complain(L"extractor.exe could not be started");
    return kExitNoWindow;
  }
  const UniqueObjectHandle process(info.hProcess);
  const UniqueObjectHandle thread(info.hThread);
  const HWND window = WaitForDialog(IDC_STUB_PASSWORD, kAppearTimeout, info.dwProcessId);
  bool saved = false;
  if (window != nullptr) {
    Settle(window);
    Type(window, IDC_STUB_PASSWORD, L"secret");
    ::SetForegroundWindow(window);
    Settle(window);
    saved = SaveWindowPicture(window, request.picture);
  }
  ::TerminateProcess(process.get(), 0);
  ::WaitForSingleObject(process.get(), 10000);
  if (!saved) {
    Complain(window == nullptr ? L"the window never appeared"
                               : L"the window could not be captured");
    return kExitNoWindow;
  }
  return kExitSaved;
}

// The main window as the program runs it, with the default options in a
// settings folder of its own (so no first-use dialog comes first, and
// nothing is written beside the tool).
void RunMainWindow(const MessageTable& table) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterMainWindowClass(instance);
  const fs::path scratch = ScratchFolder();
  fs::create_directories(scratch);
  FolderSettingsStorage storage(scratch, [](const fs::path&, std::uint32_t) {});
  AppContext app;
  SaveOptions(storage, app.options, nullptr);
  app.storage = &storage;
  app.table = &table;
  app.resources = instance;
  JobDialogs dialogs(table, app.options);
  JobEnvironment env;
  env.table = &table;
  env.questions = &dialogs;
  env.options = &app.options;
  env.resources = instance;
  {
    CTarnEDlg window(app, env);
    window.DoModal();
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// The registration as a new machine has it: nothing installed. Nothing is
// ever installed from the gallery.
class NothingInstalled final : public IconRegistrar {
 public:
  int FindIcon(const std::wstring&) override { return 0; }
  bool RunMarksetter(HWND, MarksetterAction, const std::wstring&) override {
    ::SetLastError(kMarksetterRefused);
    return false;
  }
  std::wstring MarksetterPath() const override { return L"Marksetter.exe"; }
};

// The settings window or the first-use dialog over settings files in a
// scratch folder, with a drive letter as on a USB stick.
void RunSettingsWindow(const Request& request, const MessageTable& table) {
  const fs::path scratch = ScratchFolder();
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  fs::create_directories(scratch / L"settings");
  FolderSettingsStorage storage(scratch / L"settings", [](const fs::path&, std::uint32_t) {});
  NothingInstalled registrar;
  AppContext app;
  app.table = &table;
  app.storage = &storage;
  app.registrar = &registrar;
  app.usb_drive_root = u"E:\\";
  app.common_app_data = U16(scratch / L"appdata");
  app.resources = ::GetModuleHandleW(nullptr);
  if (request.which == Which::kFirstUse) {
    RunFirstUse(nullptr, app);
  } else {
    // A folder chosen for encrypted files, so the page shows one.
    Options options = DefaultOptions();
    options.OutputToPrivateDisk = 0;
    options.UseEncryptOutputFolder = 1;
    const std::u16string folder = u"E:\\Encrypted";
    std::copy(folder.begin(), folder.end(), options.EncryptOutputFolder.begin());
    SaveOptions(storage, options, nullptr);
    ShowSettingsWindow(nullptr, app);
  }
  fs::remove_all(scratch, ignored);
}

void ShowWindowFor(const Request& request, const MessageTable& table) {
  switch (request.which) {
    case Which::kEncrypt: {
      const Options options = DefaultOptions();
      CEnPwdDlg dialog(table, options);
      dialog.DoModal();
      break;
    }
    case Which::kDecrypt: {
      CDePwdDlg dialog(table);
      dialog.DoModal();
      break;
    }
    case Which::kOverwrite: {
      std::u16string name = request.language == 1
                                ? u"経理\\2024年度 第3四半期 売上報告書（最終版）.xlsx"
                                : u"Accounts\\Q3 2024 sales report (final, signed).xlsx";
      if (request.variant) {
        const std::u16string part = request.language == 1
                                        ? u"第三四半期売上報告書最終版経理部確認済"
                                        : u"Q3-2024-sales-report-final-signed-";
        name.clear();
        while (name.size() < 250) name += part;
        name = name.substr(0, 250) + u".xlsx";
      }
      CConfirmOverwriteDlg dialog(table, name);
      dialog.DoModal();
      break;
    }
    case Which::kProgress:
      RunProgressWindow(table);
      break;
    case Which::kError:
      ShowMessage(table, request.message, kErrorBoxStyle);
      break;
    case Which::kStub:
      break;
    case Which::kMain:
    case Which::kMenu:
    case Which::kAbout:
      RunMainWindow(table);
      break;
    case Which::kSettings:
    case Which::kFirstUse:
      RunSettingsWindow(request, table);
      break;
  }
}

// The language the platform picks templates by, as a user of that language
// has it.
void UseLanguage(int language) {
  const LANGID id = language == 1 ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN)
                                  : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  ::SetThreadUILanguage(id);
  ::SetThreadLocale(MAKELCID(id, SORT_DEFAULT));
}

std::optional<Request> ParseArguments(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) return std::nullopt;
  Request request;
  if (argc == 5) {
    if (std::wstring_view(argv[4]) != L"high-contrast") return std::nullopt;
    request.high_contrast = true;
  }
  const std::wstring_view which = argv[1];
  if (which == L"encrypt" || which == L"encrypt:switch") {
    request.which = Which::kEncrypt;
    request.variant = which == L"encrypt:switch";
  } else if (which == L"decrypt") {
    request.which = Which::kDecrypt;
  } else if (which == L"overwrite" || which == L"overwrite:long") {
    request.which = Which::kOverwrite;
    request.variant = which == L"overwrite:long";
  } else if (which == L"progress") {
    request.which = Which::kProgress;
  } else if (which == L"stub") {
    request.which = Which::kStub;
  } else if (which == L"error") {
    request.which = Which::kError;
  } else if (which == L"menu") {
    request.which = Which::kMenu;
  } else if (which == L"settings:advanced" || which == L"settings:password" ||
             which == L"settings:setup") {
    request.which = Which::kSettings;
    request.page = which == L"settings:advanced"   ? IDC_PAGE_ADVANCED
                   : which == L"settings:password" ? IDC_PAGE_SAVE_PASSWORD
                                                   : IDC_PAGE_SETUP;
  } else if (which == L"firstuse") {
    request.which = Which::kFirstUse;
  } else if (which == L"about") {
    request.which = Which::kAbout;
  } else if (which.starts_with(L"main:") && which.size() > 5) {
    request.which = Which::kMain;
    wchar_t* end = nullptr;
    const long number = std::wcstol(argv[1] + 5, &end, 10);
    if (end == nullptr || *end != L'\0' || !FrameOf(static_cast<int>(number))) return std::nullopt;
    request.skin_bitmap = static_cast<int>(number);
  } else if (which.starts_with(L"error:") && which.size() > 6) {
    request.which = Which::kError;
    wchar_t* end = nullptr;
    const long number = std::wcstol(argv[1] + 6, &end, 10);
    if (end == nullptr || *end != L'\0' || number < 0 || number > 1000) return std::nullopt;
    request.message = static_cast<MessageId>(number);
  } else {
    return std::nullopt;
  }
  const std::wstring_view language = argv[2];
  if (language != L"0" && language != L"1") return std::nullopt;
  request.language = language == L"1" ? 1 : 0;
  request.picture = argv[3];
  if (request.picture.empty()) return std::nullopt;
  if (request.high_contrast && request.which == Which::kStub) return std::nullopt;
  return request;
}

int Run(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring_view(argv[1]) == L"options") {
    FolderSettingsStorage storage{fs::path(argv[3])};
    Options options = DefaultOptions();
    SaveOptions(storage, options, nullptr);
    return storage.Exists(kOptionFileName) ? kExitSaved : kExitNoWindow;
  }
  const std::optional<Request> request = ParseArguments(argc, argv);
  if (!request) {
    Complain(
        L"usage: dialog_gallery "
        L"encrypt[:switch]|decrypt|overwrite[:long]|progress|error[:N]|stub|main:ID|menu|"
        L"about|settings:advanced|settings:password|settings:setup|firstuse 0|1 picture.bmp "
        L"[high-contrast]");
    return kExitUsage;
  }
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  UseLanguage(request->language);
  if (request->which == Which::kStub) return CaptureStubWindow(*request);
  std::optional<ForcedHighContrastScheme> contrast;
  if (request->high_contrast) contrast.emplace();
  MessageTable table;
  table.SetLanguage(request->language);

  Session session;
  session.picture = request->picture;
  g_session = &session;
  const HWND helper = CreateHelperWindow();
  if (helper == nullptr) {
    Complain(L"no helper window");
    return kExitNoWindow;
  }

  std::atomic<bool> done{false};
  std::thread user([&] { PlayUser(*request, helper, done); });
  ShowWindowFor(*request, table);
  // Captures asked for after this point would wait for a loop that is gone.
  done = true;
  user.join();
  ::DestroyWindow(helper);
  g_session = nullptr;
  if (!session.saved) {
    Complain(L"the window appeared but could not be captured");
    return kExitNoWindow;
  }
  return kExitSaved;
}

}  // namespace
}  // namespace tarnvault

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const tarnvault::CommandLineArguments arguments;
  if (arguments.data() == nullptr) return 2;
  return tarnvault::Run(arguments.count(), arguments.data());
}
