/*
 * Reads and writes a window's saved screen position through a small file in the temporary folder.
 * ReadWindowPlace hands the file's bytes, the primary screen's size and every monitor rectangle
 * the system enumerates to DecodeWindowPosition. It falls back to DefaultWindowPlace when the file
 * is missing, unreadable or rejected. WriteWindowPlace recreates the file from
 * EncodeWindowPosition. Both find the file through PositionFilePath and return quietly when the
 * temporary folder cannot be named.
 */
#include "app/window_position_win.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "win/handles_win.h"

namespace tarnvault {
namespace {

ScreenSize ScreenExtent() {
  return ScreenSize{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

// Callback for EnumDisplayMonitors: `list` carries the vector pointer that Monitors passes, and
// returning TRUE keeps the enumeration going.
BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  reinterpret_cast<std::vector<ScreenRect>*>(list)->push_back(
      ScreenRect{rect->left, rect->top, rect->right, rect->bottom});
  return TRUE;
}

std::vector<ScreenRect> Monitors() {
  std::vector<ScreenRect> monitors;
  ::EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  // When enumeration yields nothing, the primary screen stands in as one monitor at the origin, so
  // decoding still has a rectangle to check against.
  if (monitors.empty()) {
    const ScreenSize screen = ScreenExtent();
    monitors.push_back(ScreenRect{0, 0, screen.width, screen.height});
  }
  return monitors;
}

// "<temporary folder>VQTK.dat"; no value when the folder is unknown.
std::optional<std::wstring> PositionFilePath() {
  std::array<wchar_t, MAX_PATH + 1> folder{};
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  // GetTempPathW returns 0 on failure and the required size when the buffer is too small, so
  // either case ends the lookup.
  if (length == 0 || length >= folder.size()) return std::nullopt;
  std::wstring path(folder.data(), length);
  // Each char is widened on its own, which carries only ASCII names over unchanged.
  for (const char c : kPositionFileName) path.push_back(static_cast<wchar_t>(c));
  return path;
}

}  // namespace

std::optional<ScreenPoint> ReadWindowPlace(ScreenSize window) {
  const std::optional<std::wstring> path = PositionFilePath();
  if (!path) return std::nullopt;
  UniqueFileHandle file(::CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const ScreenSize screen = ScreenExtent();
  if (file.valid()) {
    std::array<std::uint8_t, kPositionFileSize> bytes{};
    DWORD read = 0;
    // A short file still reaches the decoder, cut to the `read` bytes actually received.
    if (::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
      const auto stored =
          DecodeWindowPosition(std::span(bytes.data(), read), screen, window, Monitors());
      if (stored) return stored;
    }
  }
  // No file, or one that would put the window where nobody can reach it.
  return DefaultWindowPlace(screen, window);
}

void WriteWindowPlace(ScreenPoint place) {
  const std::optional<std::wstring> path = PositionFilePath();
  if (!path) return;
  UniqueFileHandle file(::CreateFileW(path->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return;
  // The current screen extent is stored beside the place so that a later read can weigh it against
  // the screen it finds then.
  const auto bytes = EncodeWindowPosition(place, ScreenExtent());
  DWORD written = 0;
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace tarnvault
