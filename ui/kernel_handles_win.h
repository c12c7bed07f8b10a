// Owners of kernel handles. The traits name the invalid value, which differs
// between calls (CreateFileW fails with INVALID_HANDLE_VALUE, CreateMutexW
// with null), and how the handle is released, so no caller closes a handle
// by hand.
//
// Windows only.
#pragma once

#include <windows.h>

#include <utility>

namespace tarnvault {

template <typename Traits>
class UniqueHandle {
 public:
  using Handle = typename Traits::Handle;

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, Traits::Invalid())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, Traits::Invalid());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  bool valid() const { return handle_ != Traits::Invalid(); }
  Handle get() const { return handle_; }

  // Releases now and reports whether the system accepted it: closing a file
  // is the last point at which a write can fail.
  bool Close() { return !valid() || Traits::Close(std::exchange(handle_, Traits::Invalid())); }

  void Reset() {
    if (valid()) Traits::Close(std::exchange(handle_, Traits::Invalid()));
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle handle) { return ::CloseHandle(handle) != FALSE; }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

// Mutexes, processes, threads and events: null when they failed.
struct ObjectHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle handle) { return ::CloseHandle(handle) != FALSE; }
};
using UniqueObjectHandle = UniqueHandle<ObjectHandleTraits>;

}  // namespace tarnvault
