#include "settings/icon_install_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "registration/marksetter_command.h"
#include "registration/markwell_win.h"
#include "resources/resource_ids.h"
#include "settings/settings_records.h"
#include "status/status_box.h"
#include "ui/message_box.h"
#include "win/handles_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// Marksetter refuses any registration but this one: the values asked for
// here must be the ones it knows.
constexpr bool SameText(std::wstring_view ours, std::u16string_view its) {
  if (ours.size() != its.size()) return false;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (static_cast<char16_t>(ours[i]) != its[i]) return false;
  }
  return true;
}
static_assert(SameText(kIconExtension, registration::kTypeExtension));
static_assert(SameText(kIconProgId, registration::kTypeProgId));
static_assert(SameText(kIconDescription, registration::kTypeDescription));
static_assert(kIconIndex == registration::kTypeIconIndex);
static_assert(SameText(kIconFolderName, registration::kIconFolderName));
static_assert(SameText(kIconProgramName, registration::kIconProgramName));

// The longest path the program handles (260 characters and a NUL).
constexpr std::size_t kMaxPathLength = kPathUnits - 1;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The forwarder program embedded in `module`, or an empty span.
std::span<const std::uint8_t> ForwarderBytes(HINSTANCE module) {
  if (module == nullptr) module = ::GetModuleHandleW(nullptr);
  HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDR_FORWARDER_PROGRAM), L"SFX_EXE");
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return {static_cast<const std::uint8_t*>(data), ::SizeofResource(module, found)};
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t backslash = path.rfind(L'\\');
  return backslash == std::wstring::npos ? std::wstring(L".") : path.substr(0, backslash);
}

// Writes `bytes` to a new file beside `final_path` and renames it over
// `final_path`. The half-written file never takes the final name; on any
// failure it is removed and the file already at `final_path`, if any, stays
// as it was.
bool ReplaceFileWhole(const std::wstring& final_path, std::span<const std::uint8_t> bytes) {
  std::array<wchar_t, MAX_PATH> temporary{};
  if (::GetTempFileNameW(FolderOf(final_path).c_str(), L"vqk", 0, temporary.data()) == 0) {
    return false;
  }
  bool written = false;
  {
    UniqueFileHandle file(::CreateFileW(temporary.data(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      written = true;
      std::size_t offset = 0;
      while (written && offset < bytes.size()) {
        const DWORD piece =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - offset, 1U << 20));
        DWORD done = 0;
        written = ::WriteFile(file.get(), bytes.data() + offset, piece, &done, nullptr) != FALSE &&
                  done == piece;
        offset += done;
      }
      written = written && ::FlushFileBuffers(file.get()) != FALSE;
      written = file.Close() && written;
    }
  }
  if (written && ::MoveFileExW(temporary.data(), final_path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
    return true;
  }
  ::DeleteFileW(temporary.data());
  return false;
}

// Runs Marksetter and reports a start that failed for any reason but the
// user's refusal. False when the user refused: the procedure then ends
// without a word.
bool RunMarksetterReporting(HWND owner, MarksetterAction action, const std::wstring& path,
                            IconRegistrar& registrar) {
  const std::wstring marksetter = registrar.MarksetterPath();
  if (registrar.RunMarksetter(owner, action, path)) return true;
  const DWORD error = ::GetLastError();
  if (error == kMarksetterRefused) return false;
  // The box reads the last error itself; nothing may have touched it.
  ::SetLastError(error);
  ShowStatusMessage(ToCode(AppStatus::kLastSystemError), U16View(marksetter));
  return true;
}

}  // namespace

std::wstring MarksetterParameters(MarksetterAction action, std::wstring_view icon_program_path) {
  std::wstring line;
  const auto item = [&line](std::wstring_view text) {
    if (!line.empty()) line += L' ';
    line += L'"';
    line += text;
    line += L'"';
  };
  const wchar_t letter = static_cast<wchar_t>(action);
  item(std::wstring_view(&letter, 1));
  item(icon_program_path);
  item(kIconExtension);
  item(kIconProgId);
  item(kIconDescription);
  item(std::to_wstring(kIconIndex));
  return line;
}

// ---------------------------------------------------------------------------

FolderIconRegistrar::FolderIconRegistrar(std::wstring folder) : folder_(std::move(folder)) {}

int FolderIconRegistrar::FindIcon(const std::wstring& icon_program_path) {
  const std::wstring extension(kIconExtension);
  const std::wstring prog_id(kIconProgId);
  const std::wstring description(kIconDescription);
  return AprFindIconW(icon_program_path.c_str(), extension.c_str(), prog_id.c_str(),
                      description.c_str(), kIconIndex);
}

bool FolderIconRegistrar::RunMarksetter(HWND owner, MarksetterAction action,
                                        const std::wstring& icon_program_path) {
  const std::wstring program = MarksetterPath();
  const std::wstring parameters = MarksetterParameters(action, icon_program_path);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Our own status box reports a failed start; the shell's would repeat it.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = owner;
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder_.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL started = ::ShellExecuteExW(&info);
  UniqueObjectHandle process(info.hProcess);
  if (!started || reinterpret_cast<INT_PTR>(info.hInstApp) <= 32) {
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  // Marksetter shows no window; the caller's window does not repaint
  // meanwhile, as the user is waiting for this one step.
  if (process.valid()) ::WaitForSingleObject(process.get(), INFINITE);
  return true;
}

std::wstring FolderIconRegistrar::MarksetterPath() const {
  return folder_ + L'\\' + std::wstring(kMarksetterName);
}

// ---------------------------------------------------------------------------

std::optional<std::wstring> PrepareIconPath(std::wstring_view common_app_data) {
  std::wstring base(common_app_data);
  if (base.empty()) {
    std::array<wchar_t, MAX_PATH> shell_folder{};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                                  shell_folder.data()))) {
      return std::nullopt;
    }
    base = shell_folder.data();
  }
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  const std::wstring folder = base + L'\\' + std::wstring(kIconFolderName);
  std::wstring program = folder + L'\\' + std::wstring(kIconProgramName);
  const int result = program.size() <= kMaxPathLength
                         ? ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr)
                         : ERROR_FILENAME_EXCED_RANGE;
  // "Exists" also answers for a file of that name, which would make every
  // later write of the forwarder fail; only a folder will do.
  const bool made =
      (result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS) &&
      IsFolder(folder);
  if (!made) {
    ShowStatusMessage(ToCode(AppStatus::kOpenFileFailed), U16View(folder));
    return std::nullopt;
  }
  return program;
}

bool InstallIcon(HWND owner, const std::wstring& icon_program_path,
                 const IconInstallEnvironment& environment) {
  const MessageTable& table = *environment.table;
  IconRegistrar& registrar = *environment.registrar;
  const std::span<const std::uint8_t> forwarder = ForwarderBytes(environment.resources);
  if (forwarder.empty()) {
    ShowStatusMessage(ToCode(AppStatus::kLoadResourceFailed));
    return false;
  }
  if (!ReplaceFileWhole(icon_program_path, forwarder)) {
    ShowMessage(table, message_id::kCannotCreateNamedFile, kErrorBoxStyle,
                {U16View(icon_program_path)});
    return false;
  }
  if (!RunMarksetterReporting(owner, MarksetterAction::kInstall, icon_program_path, registrar)) {
    return false;
  }
  if (registrar.FindIcon(icon_program_path) != 1) {
    ShowMessage(table, message_id::kInstallFailed, kErrorBoxStyle);
    return false;
  }
  ShowMessage(table, message_id::kIconInstalled, kInformationBoxStyle);
  return true;
}

bool UninstallIcon(HWND owner, const std::wstring& icon_program_path,
                   const IconInstallEnvironment& environment) {
  const MessageTable& table = *environment.table;
  IconRegistrar& registrar = *environment.registrar;
  if (!RunMarksetterReporting(owner, MarksetterAction::kRemove, icon_program_path, registrar)) {
    return false;
  }
  if (registrar.FindIcon(icon_program_path) == 1) {
    ShowMessage(table, message_id::kUninstallFailed, kErrorBoxStyle);
    return false;
  }
  ShowMessage(table, message_id::kIconUninstalled, kInformationBoxStyle);
  return true;
}

}  // namespace tarnvault
