// markwell.dll: the registry and shell half of the file-type registration.
// The layout of the values and their limits come from registration_layout.h;
// this file writes, reads and deletes them below HKEY_LOCAL_MACHINE.
//
// Every export checks all its arguments before it touches the registry, so a
// refused argument leaves nothing written. Once writing or deleting has
// begun, a failed step ends the export with 0 and the steps already done
// stay done: there is no rollback.
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "registration/markwell_win.h"
#include "registration/registration_layout.h"
#include "win/handles_win.h"

namespace tarnvault::registration {
namespace {

// Every key lies below this root.
const HKEY kRoot = HKEY_LOCAL_MACHINE;

// Sets the default value of `key` (created with any missing parents) to
// `text` as REG_SZ. The byte count passed leaves out the terminating NUL;
// the system stores the terminator itself.
bool WriteDefault(const DefaultValue& value) {
  UniqueRegistryKey key;
  if (::RegCreateKeyExA(kRoot, value.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return ::RegSetValueExA(key.get(), nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.text.data()),
                          static_cast<DWORD>(value.text.size())) == ERROR_SUCCESS;
}

// True when the default value of `key` is a REG_SZ whose text is exactly
// `text`, byte for byte. The text read ends at its first NUL, so a value
// stored with or without its terminator reads the same; a value longer than
// anything this library writes cannot match and is not read at all.
bool DefaultEquals(const DefaultValue& value) {
  UniqueRegistryKey key;
  if (::RegOpenKeyExA(kRoot, value.key.c_str(), 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = 0;
  if (::RegQueryValueExA(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > kValueBytes) {
    return false;
  }
  std::array<char, kValueBytes + 1> block{};
  if (::RegQueryValueExA(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(block.data()),
                         &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > kValueBytes) {
    return false;
  }
  const std::string_view read(block.data(), ::strnlen(block.data(), size));
  return read == value.text;
}

void NotifyAssociationsChanged() {
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
}

// Whether a directory search for `path` finds anything.
bool ProgramFileExists(const char* path) {
  WIN32_FIND_DATAA found{};
  const UniqueFindHandle search(::FindFirstFileA(path, &found));
  return search.valid();
}

int SetIcon(const char* path, const char* extension, const char* prog_id, const char* description,
            int icon_index) {
  if (path == nullptr || extension == nullptr || prog_id == nullptr || description == nullptr) {
    return 0;
  }
  const std::optional<Registration> values =
      BuildRegistration(path, extension, prog_id, description, icon_index);
  if (!values) return 0;
  for (const DefaultValue& value : *values) {
    if (!WriteDefault(value)) return 0;
  }
  NotifyAssociationsChanged();
  return 1;
}

int FindIcon(const char* path, const char* extension, const char* prog_id, const char* description,
             int icon_index) {
  if (path == nullptr || extension == nullptr || prog_id == nullptr || description == nullptr) {
    return 0;
  }
  const std::optional<Registration> values =
      BuildRegistration(path, extension, prog_id, description, icon_index);
  if (!values || !ProgramFileExists(path)) return 0;
  for (const DefaultValue& value : *values) {
    if (!DefaultEquals(value)) return 0;
  }
  return 1;
}

int RemoveIcon(const char* path, const char* extension, const char* prog_id) {
  if (path == nullptr || extension == nullptr || prog_id == nullptr || !PathFits(path)) return 0;
  const std::optional<RemovalKeys> keys = BuildRemovalKeys(extension, prog_id);
  if (!keys) return 0;
  for (std::size_t step = 0; step + 1 < keys->size(); ++step) {
    if (::RegDeleteKeyA(kRoot, (*keys)[step].c_str()) != ERROR_SUCCESS) return 0;
  }
  if (::SHDeleteKeyA(kRoot, keys->back().c_str()) != ERROR_SUCCESS) return 0;
  NotifyAssociationsChanged();
  ::DeleteFileA(path);  // a program file already gone is no failure
  return 1;
}

// One wide argument in the ANSI code page, in a zeroed buffer of `Bytes`
// bytes. Not ok when it is null or does not fit, or when a character has no
// ANSI form: the '?' put in its place would register another path.
template <std::size_t Bytes>
class AnsiArgument {
 public:
  explicit AnsiArgument(const wchar_t* text) {
    if (text == nullptr) return;
    // Code pages such as UTF-8 accept neither the flag nor the out value.
    const bool can_check = ::GetACP() != CP_UTF8;
    BOOL substituted = FALSE;
    const int written = ::WideCharToMultiByte(CP_ACP, can_check ? WC_NO_BEST_FIT_CHARS : 0, text,
                                              -1, buffer_.data(), static_cast<int>(buffer_.size()),
                                              nullptr, can_check ? &substituted : nullptr);
    ok_ = written > 0 && substituted == FALSE;
  }

  bool ok() const { return ok_; }
  const char* get() const { return buffer_.data(); }

 private:
  std::array<char, Bytes> buffer_{};
  bool ok_ = false;
};

// The string arguments of a wide export, converted for the narrow one.
struct AnsiArguments {
  AnsiArguments(const wchar_t* path_w, const wchar_t* extension_w, const wchar_t* prog_id_w,
                const wchar_t* description_w)
      : path(path_w), extension(extension_w), prog_id(prog_id_w), description(description_w) {}

  bool ok() const { return path.ok() && extension.ok() && prog_id.ok() && description.ok(); }

  AnsiArgument<kPathBytes> path;
  AnsiArgument<kExtensionBytes> extension;
  AnsiArgument<kProgIdBytes> prog_id;
  AnsiArgument<kDescriptionBytes> description;
};

// Runs an export's body; nothing thrown inside may leave the library.
template <typename Body>
int Guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return 0;
  }
}

}  // namespace
}  // namespace tarnvault::registration

namespace reg = tarnvault::registration;

// Loading and unloading do nothing, and nothing is done under the loader lock.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

MARKWELL_API int WINAPI AprSetIconA(const char* path, const char* extension, const char* prog_id,
                                    const char* description, int icon_index) {
  return reg::Guarded(
      [&] { return reg::SetIcon(path, extension, prog_id, description, icon_index); });
}

MARKWELL_API int WINAPI AprFindIconA(const char* path, const char* extension, const char* prog_id,
                                     const char* description, int icon_index) {
  return reg::Guarded(
      [&] { return reg::FindIcon(path, extension, prog_id, description, icon_index); });
}

MARKWELL_API int WINAPI AprRemoveIconA(const char* path, const char* extension,
                                       const char* prog_id) {
  return reg::Guarded([&] { return reg::RemoveIcon(path, extension, prog_id); });
}

MARKWELL_API int WINAPI AprSetIconW(const wchar_t* path, const wchar_t* extension,
                                    const wchar_t* prog_id, const wchar_t* description,
                                    int icon_index) {
  return reg::Guarded([&] {
    const reg::AnsiArguments a(path, extension, prog_id, description);
    return a.ok() ? AprSetIconA(a.path.get(), a.extension.get(), a.prog_id.get(),
                                a.description.get(), icon_index)
                  : 0;
  });
}

MARKWELL_API int WINAPI AprFindIconW(const wchar_t* path, const wchar_t* extension,
                                     const wchar_t* prog_id, const wchar_t* description,
                                     int icon_index) {
  return reg::Guarded([&] {
    const reg::AnsiArguments a(path, extension, prog_id, description);
    return a.ok() ? AprFindIconA(a.path.get(), a.extension.get(), a.prog_id.get(),
                                 a.description.get(), icon_index)
                  : 0;
  });
}

MARKWELL_API int WINAPI AprRemoveIconW(const wchar_t* path, const wchar_t* extension,
                                       const wchar_t* prog_id) {
  return reg::Guarded([&] {
    const reg::AnsiArguments a(path, extension, prog_id, L"");
    return a.ok() ? AprRemoveIconA(a.path.get(), a.extension.get(), a.prog_id.get()) : 0;
  });
}
