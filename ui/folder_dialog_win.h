// The shell's folder browser, the one place the program lets the user pick a
// folder.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvault {

// The shell's folder browser. Set the options, Run, then read the choice.
// Run initialises COM on the calling thread for its own duration when the
// caller has not.
class ClaFolderDialog {
 public:
  static constexpr int kFullPath = 1;
  static constexpr int kDisplayName = 0;

  // Options; the defaults are this system's: no flags, no title, the whole
  // namespace as root, no initial folder, and as owner the thread's active
  // window (the main window when the program shows one).
  void set_flags(UINT flags) noexcept { flags_ = flags; }
  // At most 256 characters are kept.
  void set_title(std::wstring_view title);
  // A special-folder id (CSIDL_*); 0 is the whole namespace.
  void set_root(int special_folder) noexcept { root_ = special_folder; }
  // The folder selected when the browser opens: a path (preferred when not
  // empty) or a special-folder id.
  void set_initial_path(std::wstring_view path) { initial_path_ = path; }
  void set_initial_special_folder(int special_folder) noexcept {
    initial_special_ = special_folder;
  }
  void set_owner(HWND owner) noexcept { owner_ = owner; }

  // 1 when the user chose a folder (path and display name are then set),
  // 2 when the browser was cancelled, -1 when a special folder could not be
  // resolved.
  int Run();

  // Copies the full path (which == kFullPath) or the display name (any other
  // value) into `buffer` of `capacity` units including the terminating NUL:
  // at most capacity - 1 characters, always terminated when capacity > 0.
  // Returns the number of characters copied (0 when empty).
  std::size_t GetPath(wchar_t* buffer, std::size_t capacity, int which) const;
  const std::wstring& path() const noexcept { return path_; }
  const std::wstring& display_name() const noexcept { return display_name_; }

 private:
  static int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lparam, LPARAM data);

  UINT flags_ = 0;
  std::wstring title_;
  int root_ = 0;
  std::wstring initial_path_;
  int initial_special_ = 0;
  HWND owner_ = nullptr;
  // Valid only during Run, for the browser's initialisation callback.
  const void* initial_item_ = nullptr;
  std::wstring path_;
  std::wstring display_name_;
};

}  // namespace tarnvault
