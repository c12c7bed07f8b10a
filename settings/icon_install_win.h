// Installing and removing the document icon, that is the shell's file-type
// registration of ".vqt": the forwarder copy VQTK.exe in the machine's
// common application-data folder, the registration helper Marksetter that
// writes or removes the machine-wide registry keys, and markwell.dll's
// AprFindIconW that says whether the registration is in place. The Setup
// page of the settings window and the first-use dialog share these.
//
// Everything here runs on the user-interface thread and reports to the user
// itself (message boxes by number, the status box); the results only tell
// the caller whether to relabel its button.
//
// Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/message_table.h"

namespace tarnvault {

// The registration values, always the same.
inline constexpr std::wstring_view kIconExtension = L".vqt";
inline constexpr std::wstring_view kIconProgId = L"Tarnvault";
inline constexpr std::wstring_view kIconDescription = L"Tarnvault document";
inline constexpr int kIconIndex = 0;

// <common application data>\Tarnvault\VQTK.exe
inline constexpr std::wstring_view kIconFolderName = L"Tarnvault";
inline constexpr std::wstring_view kIconProgramName = L"VQTK.exe";

// The helper and the library, both beside the main program.
inline constexpr std::wstring_view kMarksetterName = L"Marksetter.exe";

// The system's answer when the user refused to let Marksetter run.
inline constexpr DWORD kMarksetterRefused = ERROR_CANCELLED;

enum class MarksetterAction : wchar_t { kInstall = L'I', kRemove = L'D' };

// Marksetter's parameters: six items, each in double quotes, one blank
// apart: the action letter, the program path, ".vqt", "Tarnvault",
// "Tarnvault document", "0".
std::wstring MarksetterParameters(MarksetterAction action, std::wstring_view icon_program_path);

// The registration as the install procedures see it. The real one reaches
// markwell.dll and Marksetter.exe; tests put in their own.
class IconRegistrar {
 public:
  virtual ~IconRegistrar() = default;

  // AprFindIconW(icon_program_path, ".vqt", "Tarnvault", "Tarnvault
  // document", 0): 1 when the registration is in place, anything else when
  // not.
  virtual int FindIcon(const std::wstring& icon_program_path) = 0;

  // Starts Marksetter with `action` for `icon_program_path`, owned by
  // `owner`, and waits without limit until it has ended. False when it could
  // not be started; the thread's last error then tells why
  // (kMarksetterRefused: the user did not let it run).
  virtual bool RunMarksetter(HWND owner, MarksetterAction action,
                             const std::wstring& icon_program_path) = 0;

  // Marksetter's full path, as the status box names it.
  virtual std::wstring MarksetterPath() const = 0;
};

// markwell.dll and Marksetter.exe in one folder: the main program's own.
// AprFindIconW is bound by ordinal 5 when the program loads, so the library
// beside the program is the one the loader takes.
class FolderIconRegistrar final : public IconRegistrar {
 public:
  explicit FolderIconRegistrar(std::wstring folder);

  int FindIcon(const std::wstring& icon_program_path) override;
  bool RunMarksetter(HWND owner, MarksetterAction action,
                     const std::wstring& icon_program_path) override;
  std::wstring MarksetterPath() const override;

 private:
  std::wstring folder_;
};

// What the procedures need besides the path.
struct IconInstallEnvironment {
  const MessageTable* table = nullptr;
  IconRegistrar* registrar = nullptr;
  // The module holding the forwarder, resource SFX_EXE 234; null: the
  // running program.
  HINSTANCE resources = nullptr;
};

// Makes <common_app_data>\Tarnvault (with every missing parent) and returns
// the forwarder copy's path in it. An empty `common_app_data` asks the shell
// for the machine's common application-data folder; when the shell cannot
// give it, no value and no message. When the folder cannot be made, or
// something that is not a folder stands in its place, or the path would not
// fit 260 characters: the status box (-1004, captioned with the folder's
// path) and no value.
std::optional<std::wstring> PrepareIconPath(std::wstring_view common_app_data);

// Writes the forwarder to `icon_program_path`, starts Marksetter with "I" and
// checks the result, telling the user how it went (108 on success; -1003,
// 49, 115 or the system-error box on failure; nothing when the user refused
// Marksetter). The forwarder is written whole under a temporary name in the
// same folder and then renamed over the old copy, so a failed write leaves
// the previous VQTK.exe as it was. True when the registration is in place
// afterwards.
bool InstallIcon(HWND owner, const std::wstring& icon_program_path,
                 const IconInstallEnvironment& environment);

// Starts Marksetter with "D" and checks the result (109, or 116 when the
// registration is still there; nothing when the user refused). True when the
// registration is gone afterwards.
bool UninstallIcon(HWND owner, const std::wstring& icon_program_path,
                   const IconInstallEnvironment& environment);

}  // namespace tarnvault
