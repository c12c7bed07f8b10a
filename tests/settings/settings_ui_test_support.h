// Shared pieces of the tests of the settings window and the first-use
// dialog: a registration that plays Marksetter and markwell.dll, a context
// over a scratch folder, and helpers that read and answer the message boxes
// the windows raise. Windows only.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_test_support.h"
#include "settings/icon_install_win.h"
#include "settings/settings_files.h"
#include "settings/settings_window_win.h"
#include "support/accessible_reader_win.h"
#include "support/real_input_win.h"
#include "support/test_support.h"
#include "support/window_driver_win.h"

namespace tarnvault::testing {

inline FolderText FolderField(std::u16string_view text) {
  FolderText folder{};
  std::copy_n(text.begin(), std::min(text.size(), folder.size() - 1), folder.begin());
  return folder;
}

// Puts `text` on the clipboard as Unicode text (the system offers the ANSI
// form from it).
inline bool PutOnClipboard(std::wstring_view text) {
  if (!::OpenClipboard(nullptr)) return false;
  ::EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  bool put = false;
  if (block != nullptr) {
    std::copy(text.begin(), text.end(), static_cast<wchar_t*>(::GlobalLock(block)));
    ::GlobalUnlock(block);
    put = ::SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    if (!put) ::GlobalFree(block);
  }
  ::CloseClipboard();
  return put;
}

// What Marksetter does when it is started.
enum class MarksetterBehaviour {
  kWorks,       // the registration follows the action
  kNoEffect,    // it runs and changes nothing
  kStartFails,  // it cannot be started; the last error is `start_error`
};

// The registration in memory. Called on the dialog's thread; the test reads
// the record after the window has closed, or under the lock.
class FakeRegistrar final : public IconRegistrar {
 public:
  int FindIcon(const std::wstring& icon_program_path) override {
    const std::lock_guard lock(mutex_);
    ++finds_;
    return installed_ && icon_program_path == registered_path_ ? 1 : 0;
  }

  bool RunMarksetter(HWND /*owner*/, MarksetterAction action,
                     const std::wstring& icon_program_path) override {
    if (on_run) on_run();
    const std::lock_guard lock(mutex_);
    runs_.emplace_back(action, icon_program_path);
    if (behaviour_ == MarksetterBehaviour::kStartFails) {
      ::SetLastError(start_error_);
      return false;
    }
    if (behaviour_ == MarksetterBehaviour::kWorks) {
      installed_ = action == MarksetterAction::kInstall;
      registered_path_ = icon_program_path;
    }
    return true;
  }

  std::wstring MarksetterPath() const override { return L"C:\\Tools\\Marksetter.exe"; }

  // Runs on the dialog's thread as Marksetter starts; set before the window
  // opens.
  std::function<void()> on_run;

  // Changes made from the test thread, also while a window is open (as
  // another program would change the registration).
  void SetInstalled(bool installed, const std::wstring& path) {
    const std::lock_guard lock(mutex_);
    installed_ = installed;
    registered_path_ = path;
  }
  void SetBehaviour(MarksetterBehaviour behaviour, DWORD start_error = 0) {
    const std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
    start_error_ = start_error;
  }
  bool installed() const {
    const std::lock_guard lock(mutex_);
    return installed_;
  }
  std::vector<std::pair<MarksetterAction, std::wstring>> runs() const {
    const std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  mutable std::mutex mutex_;
  bool installed_ = false;
  std::wstring registered_path_;
  MarksetterBehaviour behaviour_ = MarksetterBehaviour::kWorks;
  DWORD start_error_ = 0;
  int finds_ = 0;
  std::vector<std::pair<MarksetterAction, std::wstring>> runs_;
};

// A context over a scratch folder: the settings files in "settings", the
// common application-data folder "appdata", English texts, drive E:.
class SettingsUiTest : public ::testing::Test {
 protected:
  SettingsUiTest()
      : storage_(PrepareFolder(scratch_ / "settings"),
                 [this](const std::filesystem::path& path, std::uint32_t error) {
                   const std::lock_guard lock(errors_mutex_);
                   file_errors_.emplace_back(path, error);
                 }) {
    app_.storage = &storage_;
    app_.table = &table_;
    app_.registrar = &registrar_;
    app_.usb_drive_root = u"E:\\";
    app_.common_app_data = (scratch_ / "appdata").u16string();
  }

  static std::filesystem::path PrepareFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    return folder;
  }

  std::filesystem::path SettingsFile(std::string_view name) const { return storage_.PathOf(name); }
  std::filesystem::path IconFolder() const { return scratch_ / "appdata" / "Tarnvault"; }
  std::wstring IconProgramPath() const { return (IconFolder() / "VQTK.exe").wstring(); }

  // The options as the file holds them now.
  Options OptionsOnDisk() {
    Options options = DefaultOptions();
    OptionRecord record{};
    LoadOptions(storage_, options, &record, nullptr);
    return DecodeOptions(record);
  }
  // The saved-password file now: switch and password.
  std::pair<std::int32_t, std::u16string> PasswordOnDisk() {
    std::int32_t save_switch = -1;
    std::array<char16_t, kSavedPasswordUnits> password{};
    ReadSavedPassword(storage_, &save_switch, password);
    return {save_switch, std::u16string(password.data())};
  }

  std::vector<std::pair<std::filesystem::path, std::uint32_t>> FileErrors() {
    const std::lock_guard lock(errors_mutex_);
    return file_errors_;
  }

  ScratchFolder scratch_;
  std::mutex errors_mutex_;
  std::vector<std::pair<std::filesystem::path, std::uint32_t>> file_errors_;
  FolderSettingsStorage storage_;
  MessageTable table_;
  FakeRegistrar registrar_;
  AppContext app_;
};

// What a screen reader is told of control `id`: its name and description.
struct Spoken {
  int id;
  std::wstring name;
  std::wstring description = {};  // empty: not checked
};

// Reads every control of `window` as a screen reader does and checks what
// it is told. Runs on a thread with COM.
inline void ExpectSpoken(HWND window, const std::vector<Spoken>& expected) {
  for (const Spoken& control : expected) {
    const std::optional<AccessibleView> seen = ReadAccessible(::GetDlgItem(window, control.id));
    ASSERT_TRUE(seen.has_value()) << "no accessible object for " << control.id;
    EXPECT_EQ(seen->name, control.name) << control.id;
    if (!control.description.empty()) {
      EXPECT_EQ(seen->description, control.description) << control.id;
    }
  }
}

// A message box as the user saw it.
struct SeenBox {
  std::wstring caption;
  std::wstring text;
  HICON icon = nullptr;
};

inline HICON StockIcon(const wchar_t* id) { return ::LoadIconW(nullptr, id); }

// Waits for a message box (a dialog window of this process other than
// `except` and `also_except`), reads it and presses OK. No value when none
// came.
inline std::optional<SeenBox> AnswerBox(HWND except, HWND also_except = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
  HWND box = nullptr;
  while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
    HWND candidate = WaitForOtherDialog(except);
    if (candidate != nullptr && candidate != also_except &&
        ::GetDlgItem(candidate, kMessageBoxTextId) != nullptr) {
      box = candidate;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (box == nullptr) return std::nullopt;
  const std::optional<WindowState> state = ReadWindow(box);
  SeenBox seen;
  if (state) {
    seen.caption = state->caption;
    seen.icon = state->ShownIcon();
  }
  seen.text = ChildText(box, kMessageBoxTextId).value_or(L"");
  if (!PressButton(box, IDOK)) DismissDialog(box);
  WaitUntilDestroyed(box);
  return seen;
}

// Expects a box with exactly that caption, text and icon, and answers it.
inline void ExpectBox(HWND except, const std::wstring& caption, const std::wstring& text,
                      const wchar_t* icon) {
  const std::optional<SeenBox> box = AnswerBox(except);
  ASSERT_TRUE(box.has_value()) << "no message box \"" << ::testing::PrintToString(text) << "\"";
  EXPECT_EQ(box->caption, caption);
  EXPECT_EQ(box->text, text);
  EXPECT_EQ(box->icon, StockIcon(icon)) << ::testing::PrintToString(text);
}

// The status box shows a multi-line report; its caption and whether it
// names `status_text` are what the tests look at.
inline void ExpectStatusBox(HWND except, const std::wstring& caption,
                            const std::wstring& status_text) {
  const std::optional<SeenBox> box = AnswerBox(except);
  ASSERT_TRUE(box.has_value()) << "no status box \"" << ::testing::PrintToString(status_text)
                               << "\"";
  EXPECT_EQ(box->caption, caption);
  EXPECT_NE(box->text.find(status_text), std::wstring::npos) << ::testing::PrintToString(box->text);
}

// True when no dialog of this process besides `window` shows up within
// `quiet` (absence can only be shown by waiting).
inline bool NoOtherDialogFor(HWND window,
                             std::chrono::milliseconds quiet = std::chrono::milliseconds(1500)) {
  const std::wstring dialog_class(kDialogClass);
  const auto deadline = std::chrono::steady_clock::now() + quiet;
  do {
    HWND candidate = nullptr;
    while ((candidate = ::FindWindowExW(nullptr, candidate, dialog_class.c_str(), nullptr)) !=
           nullptr) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(candidate, &process);
      if (candidate != window && process == ::GetCurrentProcessId() &&
          ::IsWindowVisible(candidate)) {
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return true;
}

// After a failed check: ends every dialog and box of this process that is
// still up, innermost first, until `window` has gone, so that the modal loop
// the test thread runs returns and the next test can start.
inline void CloseEverything(HWND window) {
  const auto deadline = std::chrono::steady_clock::now() + kWindowTimeout;
  const std::wstring dialog_class(kDialogClass);
  while (::IsWindow(window) && std::chrono::steady_clock::now() < deadline) {
    bool dismissed = false;
    HWND candidate = nullptr;
    while ((candidate = ::FindWindowExW(nullptr, candidate, dialog_class.c_str(), nullptr)) !=
           nullptr) {
      DWORD process = 0;
      ::GetWindowThreadProcessId(candidate, &process);
      if (candidate != window && process == ::GetCurrentProcessId() &&
          ::IsWindowVisible(candidate)) {
        dismissed = DismissDialog(candidate) || dismissed;
      }
    }
    if (!dismissed) ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace tarnvault::testing
