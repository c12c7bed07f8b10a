// The settings folder on Windows: the program's own folder, reached with the
// plain file API, and the system's error box for files that fail.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "settings/settings_files.h"
#include "win/handles_win.h"
#include "win/program_path_win.h"
#include "win/system_error_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// A failed call that leaves no error code must still not read as success.
std::uint32_t LastError() {
  const DWORD error = ::GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

// Read and write in pieces a DWORD can count.
constexpr std::size_t kMaxPiece = 1U << 30;

// The platform's file-error box: the failing file's path and the system's
// text for the error, task-modal and on top so that it is seen even when no
// window of the program is in front.
void ShowFileErrorBox(const std::filesystem::path& path, std::uint32_t error) {
  std::u16string reason = SystemErrorText(error);
  while (!reason.empty() && (reason.back() == u'\r' || reason.back() == u'\n')) reason.pop_back();

  std::wstring text = path.wstring();
  text += L"\r\n\r\n";
  if (!reason.empty()) {
    text += WideView(reason);
  } else {
    text += L"Error " + std::to_wstring(error);
  }
  ::MessageBoxW(nullptr, text.c_str(), L"Tarnvault",
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_TOPMOST | MB_SETFOREGROUND);
}

}  // namespace

FolderSettingsStorage::FolderSettingsStorage(std::filesystem::path folder, ErrorReporter reporter)
    : folder_(std::move(folder)),
      reporter_(reporter ? std::move(reporter) : ErrorReporter(ShowFileErrorBox)) {}

bool FolderSettingsStorage::Exists(std::string_view name) {
  return ::GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

SettingsReadResult FolderSettingsStorage::Read(std::string_view name,
                                               std::span<std::uint8_t> buffer) {
  SettingsReadResult result;
  UniqueFileHandle file(::CreateFileW(PathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    result.error = LastError();
    return result;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    result.error = LastError();
    return result;
  }
  result.file_size = static_cast<std::uint64_t>(size.QuadPart);
  while (result.bytes_read < buffer.size()) {
    const auto piece = static_cast<DWORD>(std::min(buffer.size() - result.bytes_read, kMaxPiece));
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data() + result.bytes_read, piece, &got, nullptr)) {
      result.error = LastError();
      return result;
    }
    if (got == 0) break;
    result.bytes_read += got;
  }
  return result;
}

std::uint32_t FolderSettingsStorage::Write(std::string_view name,
                                           std::span<const std::uint8_t> bytes) {
  const std::filesystem::path path = PathOf(name);
  // CREATE_ALWAYS refuses a hidden or read-only file, so the attributes go
  // back to normal first. This fails harmlessly when there is no file yet.
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);

  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const auto piece = static_cast<DWORD>(std::min(bytes.size() - written, kMaxPiece));
    DWORD put = 0;
    if (!::WriteFile(file.get(), bytes.data() + written, piece, &put, nullptr)) return LastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    written += put;
  }
  if (!file.Close()) return LastError();
  // The content is safely written; a file left visible is only cosmetic, so
  // a refusal here is not reported as a failed save.
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return 0;
}

void FolderSettingsStorage::ShowFileError(std::string_view name, std::uint32_t error) {
  reporter_(PathOf(name), error);
}

bool FolderSettingsStorage::IsHidden(std::string_view name) const {
  const DWORD attributes = ::GetFileAttributesW(PathOf(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::uint32_t GetProgramFolder(std::span<wchar_t, kPathUnits> folder) {
  const std::optional<std::wstring> path = ProgramPath();
  // Longer than the buffer takes, the folder could only be cut; a cut path
  // names the wrong folder.
  if (!path || path->size() >= folder.size()) return 0;
  const std::wstring_view full = *path;
  const std::size_t backslash = full.rfind(L'\\');
  const std::wstring_view kept =
      backslash == std::wstring_view::npos ? full : full.substr(0, backslash);
  std::copy(kept.begin(), kept.end(), folder.begin());
  folder[kept.size()] = L'\0';
  return static_cast<std::uint32_t>(full.size());
}

std::optional<FolderSettingsStorage> ProgramFolderStorage() {
  std::array<wchar_t, kPathUnits> folder{};
  if (GetProgramFolder(folder) == 0) return std::nullopt;
  return FolderSettingsStorage(std::filesystem::path(folder.data()));
}

}  // namespace tarnvault
