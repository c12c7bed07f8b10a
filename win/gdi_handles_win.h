// Owners of GDI objects and device contexts. Each kind has its own release
// call, and mixing them up leaks or corrupts silently (a DC from GetDC must
// go back through ReleaseDC, one from CreateCompatibleDC through DeleteDC),
// so each gets its own move-only type.
//
// Windows only.
#pragma once

#include <windows.h>

#include <utility>

namespace tarnvault {

// A GDI object (bitmap, font, brush) released with DeleteObject. `T` is the
// handle type, so a bitmap owner cannot be handed where a font is expected.
// The object must not be selected into a DC when the owner lets it go.
template <typename T>
class GdiObject {
 public:
  GdiObject() noexcept = default;
  explicit GdiObject(T handle) noexcept : handle_(handle) {}
  ~GdiObject() { reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }

  T get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  // Deletes the object held and takes `handle` (may be null).
  void reset(T handle = nullptr) noexcept {
    if (handle_ != nullptr) ::DeleteObject(handle_);
    handle_ = handle;
  }

 private:
  T handle_ = nullptr;
};

using Bitmap = GdiObject<HBITMAP>;
using Font = GdiObject<HFONT>;
using Brush = GdiObject<HBRUSH>;

// The DC of a window (or of the screen for a null window), from GetDC and
// given back with ReleaseDC.
class WindowDC {
 public:
  explicit WindowDC(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  ~WindowDC() {
    if (dc_ != nullptr) ::ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;

  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A memory DC from CreateCompatibleDC, deleted with DeleteDC.
class MemoryDC {
 public:
  explicit MemoryDC(HDC compatible_with) noexcept : dc_(::CreateCompatibleDC(compatible_with)) {}
  ~MemoryDC() {
    if (dc_ != nullptr) ::DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  HDC get() const noexcept { return dc_; }
  explicit operator bool() const noexcept { return dc_ != nullptr; }

 private:
  HDC dc_;
};

// Selects an object into a DC for one scope and puts the previous one back,
// so the object can be deleted afterwards.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) noexcept
      : dc_(dc), previous_(object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  ~SelectedObject() {
    // SelectObject's failure value for regions (HGDI_ERROR, written out
    // because the macro's own form trips the sign-conversion warning).
    const HGDIOBJ failed = reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(-1));
    if (previous_ != nullptr && previous_ != failed) ::SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// BeginPaint and EndPaint around the handling of one WM_PAINT.
class PaintScope {
 public:
  explicit PaintScope(HWND window) noexcept : window_(window) {
    dc_ = ::BeginPaint(window, &paint_);
  }
  ~PaintScope() { ::EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

  HDC dc() const noexcept { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_;
};

}  // namespace tarnvault
