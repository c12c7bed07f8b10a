// Helpers of the registration tests: the machine-wide keys of the file type,
// read directly and through reg.exe ("wine reg query"), and their removal.
// These tests share HKLM\SOFTWARE\Classes with every other test of the Wine
// prefix, so each runs under the ctest lock machine_registration and leaves
// the registration removed. Windows only.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <shlwapi.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "support/program_driver_win.h"
#include "win/handles_win.h"

namespace tarnvault::testing {

inline constexpr wchar_t kExtensionKey[] = L"SOFTWARE\\Classes\\.vqt";
inline constexpr wchar_t kProgIdKey[] = L"SOFTWARE\\Classes\\Tarnvault";
inline constexpr wchar_t kIconKey[] = L"SOFTWARE\\Classes\\Tarnvault\\DefaultIcon";
inline constexpr wchar_t kCommandKey[] = L"SOFTWARE\\Classes\\Tarnvault\\shell\\open\\command";

inline bool KeyExists(const wchar_t* key) {
  UniqueRegistryKey opened;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, opened.Receive()) == ERROR_SUCCESS;
}

// The default value of a key as stored: its type and its bytes (UTF-16 for
// REG_SZ), with the byte count the registry reports.
struct StoredValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;
};

inline std::optional<StoredValue> ReadDefault(const wchar_t* key) {
  UniqueRegistryKey opened;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, opened.Receive()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  DWORD size = 0;
  LSTATUS status = ::RegQueryValueExW(opened.get(), nullptr, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    status =
        ::RegQueryValueExW(opened.get(), nullptr, nullptr, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// The bytes a REG_SZ value holds for `text` (ASCII) stored without its NUL.
inline std::vector<BYTE> Utf16Bytes(const std::string& text) {
  std::vector<BYTE> bytes;
  for (char c : text) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(0);
  }
  return bytes;
}

// The open command registered for the program file `path`.
inline std::string OpenCommand(const std::string& path) {
  std::string command = "\"";
  command += path;
  command += "\" \"%1\"";
  return command;
}

// What `reg query HKLM\<key> /ve` prints for the default value: the text
// after "REG_SZ", or no value when reg.exe finds no such key or prints
// another type.
inline std::optional<std::string> RegQueryDefault(const std::wstring& key) {
  std::array<wchar_t, MAX_PATH> system{};
  ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  ChildProcess reg(std::filesystem::path(system.data()) / L"reg.exe",
                   L"query \"HKLM\\" + key + L"\" /ve", {}, true);
  if (!reg.started()) return std::nullopt;
  const std::string output = reg.Output();
  if (reg.Wait() != std::optional<DWORD>(0)) return std::nullopt;
  const std::string marker = "REG_SZ    ";
  const std::size_t at = output.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + marker.size();
  return output.substr(begin, output.find_first_of("\r\n", begin) - begin);
}

// Removes whatever registration of the type is there.
inline void RemoveTypeRegistration() {
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kExtensionKey);
  ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kProgIdKey);
}

inline bool NothingRegistered() { return !KeyExists(kExtensionKey) && !KeyExists(kProgIdKey); }

}  // namespace tarnvault::testing
