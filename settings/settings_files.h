// Reading and writing the option file "Tarnvault01.dat" and the saved-password
// file "Tarnvault02.dat", which lie next to the program so that they travel
// with the USB drive it runs from.
//
// The operations reach the files and the user only through SettingsStorage,
// so they need no window and run the same against the program's folder on
// Windows and against a temporary folder in tests. Record layouts and keys:
// settings/settings_records.h.
//
// Every operation returns a 32-bit status. A file that exists but cannot be
// opened, read or written is reported once through
// SettingsStorage::ShowFileError and still yields 0: callers count such a
// save as done and such a load as "nothing changed".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings_records.h"

namespace tarnvault {

inline constexpr std::string_view kOptionFileName = "Tarnvault01.dat";
inline constexpr std::string_view kSavedPasswordFileName = "Tarnvault02.dat";

// An option file shorter than this is ignored without a message.
inline constexpr std::size_t kMinOptionFileSize = 512;

// Status of WriteSavedPassword for a password it refuses.
inline constexpr std::int32_t kSettingsInvalidPassword = -1;

// Result of SettingsStorage::Read.
struct SettingsReadResult {
  // 0 when the file was opened and read; otherwise the system's error code
  // (GetLastError on Windows, errno elsewhere), for ShowFileError.
  std::uint32_t error = 0;
  // The file's length in bytes, which may exceed the bytes read.
  std::uint64_t file_size = 0;
  // Bytes placed at the start of the caller's buffer: min(file_size, size of
  // the buffer) on success.
  std::size_t bytes_read = 0;
};

// The file system and the user as the settings files see them: one folder
// holding files known by name (plain ASCII file names, no folder part).
class SettingsStorage {
 public:
  virtual ~SettingsStorage() = default;

  // True when something of that name exists in the folder (a file search
  // finds it); whether it can be opened is only learnt by reading.
  virtual bool Exists(std::string_view name) = 0;

  // Opens the named file for reading, notes its length and reads from its
  // start until `buffer` is full or the file ends. The buffer is the
  // caller's; on failure its content is unspecified.
  virtual SettingsReadResult Read(std::string_view name, std::span<std::uint8_t> buffer) = 0;

  // Replaces the named file with exactly `bytes`: resets its attributes to
  // normal first (so that a hidden or read-only file can be replaced),
  // creates or truncates it, writes, closes, and marks it hidden after a
  // successful write. Returns 0 or the system's error code of the step that
  // failed; after a failed write the file may be left short.
  virtual std::uint32_t Write(std::string_view name, std::span<const std::uint8_t> bytes) = 0;

  // Tells the user that the named file could not be opened, read or written,
  // with the system's text for `error`. Returns when the user has seen it.
  virtual void ShowFileError(std::string_view name, std::uint32_t error) = 0;
};

// Reads the option file.
//
// - No file: first use; the defaults (ConfirmOverwrite and
//   OutputToPrivateDisk 1, all else 0 or empty) and *first_use = 1.
// - A file that cannot be opened or read: ShowFileError; nothing is changed.
// - A file shorter than 512 bytes: silently nothing is changed (not even
//   *first_use).
// - Otherwise up to 1536 bytes are read (a shorter file leaves the rest of
//   the record zero, which deciphers to meaningless bytes: only fields in
//   blocks the file covers are trustworthy) and the whole record deciphered;
//   a record without the magic counts as first use with the defaults.
//
// With `record` the 1536 deciphered bytes go there and `options` is left
// alone; without it (null) the decoded fields go into `options`. `first_use`
// may be null. Always returns 0.
std::int32_t LoadOptions(SettingsStorage& storage, Options& options, OptionRecord* record,
                         std::int32_t* first_use);

// Writes the option file.
//
// With `record` (not changed), a copy of it with the magic over its first
// four bytes is written. Without it (null), the record is built from
// `options` by EncodeOptions (a folder text is stored only while its switch
// is 1). After a successful write `options` is set to the decoded fields of
// what was written, so it equals the file; a failed write is reported
// through ShowFileError and leaves `options` alone. Always returns 0.
std::int32_t SaveOptions(SettingsStorage& storage, Options& options, const OptionRecord* record);

// Writes the saved-password file.
//
// `password` is NUL-terminated UTF-16 or null (missing). Returns
// kSettingsInvalidPassword, writing nothing, when the password is longer than
// 64 characters, or when `save_switch` is 1 and the password is missing or
// empty. Otherwise stores switch 1 (when `save_switch` is 1) or 0 and the
// text (possibly none) and returns 0, also when the file could not be
// written (then ShowFileError has been called).
std::int32_t WriteSavedPassword(SettingsStorage& storage, std::int32_t save_switch,
                                const char16_t* password);

// Reads the saved-password file into `*save_switch` and `password`.
//
// - No file: switch 0 and an empty password.
// - A file that cannot be opened or read: ShowFileError; outputs untouched.
// - A file shorter than 512 bytes: silently, outputs untouched.
// - Otherwise the stored switch and the stored text up to its NUL, at most
//   64 characters and at most password.size() - 1, then a NUL.
//
// `password` should offer kSavedPasswordUnits (65) units; a shorter span
// gets a cut text, an empty one nothing. `save_switch` may be null. Always
// returns 0.
std::int32_t ReadSavedPassword(SettingsStorage& storage, std::int32_t* save_switch,
                               std::span<char16_t> password);

// The settings files in one folder of the file system: the program's folder
// in the product, any folder in tests.
class FolderSettingsStorage final : public SettingsStorage {
 public:
  // Called by ShowFileError with the failing file's full path and the
  // system's error code.
  using ErrorReporter = std::function<void(const std::filesystem::path& path, std::uint32_t error)>;

  // An empty `reporter` selects the platform's own: on Windows a task-modal,
  // topmost error box with the system's text for the error; elsewhere a line
  // on the standard error stream.
  explicit FolderSettingsStorage(std::filesystem::path folder, ErrorReporter reporter = {});

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path PathOf(std::string_view name) const;

  bool Exists(std::string_view name) override;
  SettingsReadResult Read(std::string_view name, std::span<std::uint8_t> buffer) override;
  std::uint32_t Write(std::string_view name, std::span<const std::uint8_t> bytes) override;
  void ShowFileError(std::string_view name, std::uint32_t error) override;

  // Whether the named file carries the hidden mark. On Windows this is the
  // file's hidden attribute; elsewhere there is no such attribute, so the
  // storage remembers which files it marked (and unmarked before writing).
  bool IsHidden(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  ErrorReporter reporter_;
  // Names marked hidden, kept only where the system has no hidden attribute.
  std::set<std::string, std::less<>> hidden_marks_;
};

#if defined(_WIN32)
// The folder of the running program file, without the trailing backslash, in
// `folder` (NUL-terminated). Returns the length of the program file's full
// path; 0 when it cannot be determined (or is longer than 260 characters),
// and then `folder` is untouched.
std::uint32_t GetProgramFolder(std::span<wchar_t, kPathUnits> folder);

// The storage of the running program's folder, with the platform's error
// box; empty when the program's folder cannot be determined.
std::optional<FolderSettingsStorage> ProgramFolderStorage();
#endif

}  // namespace tarnvault
