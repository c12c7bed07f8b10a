// Owners of the system's handles: one move-only type, and per kind of handle
// traits that name its type, its invalid value and the one call that
// releases it. The invalid value differs between calls that return the same
// type (CreateFileW and FindFirstFileW fail with INVALID_HANDLE_VALUE,
// CreateMutexW with null), and so does the release (a search handle given
// to CloseHandle leaks), so each kind gets its own type and no caller
// releases a handle by hand. GDI objects and device contexts have owners of
// their own (gdi_handles_win.h).
//
// Windows only.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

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
    if (this != &other) Reset(std::exchange(other.handle_, Traits::Invalid()));
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  bool valid() const { return handle_ != Traits::Invalid(); }
  Handle get() const { return handle_; }

  // Releases now and reports whether the system accepted it: closing a file
  // is the last point at which a write can fail. Nothing held is success.
  bool Close() { return !valid() || Traits::Close(std::exchange(handle_, Traits::Invalid())); }

  // Releases what it holds and takes `handle` (which may be invalid).
  void Reset(Handle handle = Traits::Invalid()) {
    const Handle previous = std::exchange(handle_, handle);
    if (previous != Traits::Invalid()) Traits::Close(previous);
  }

  // Gives the handle up to a caller that takes over releasing it.
  Handle Release() { return std::exchange(handle_, Traits::Invalid()); }

  // For a call that returns the handle through a pointer (RegOpenKeyExW,
  // CreatePipe): releases what it holds and gives the place to write to.
  Handle* Receive() {
    Reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Files, folders, pipes and devices from CreateFileW: INVALID_HANDLE_VALUE
// when they failed, not null.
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

// A directory search from FindFirstFileW, ended with FindClose.
struct FindHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static bool Close(Handle handle) { return ::FindClose(handle) != FALSE; }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// A registry key opened or created by the program. The predefined roots
// (HKEY_LOCAL_MACHINE and the like) are never owned.
struct RegistryKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle key) { return ::RegCloseKey(key) == ERROR_SUCCESS; }
};
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;

// A module loaded by the program (LoadLibraryExW), freed with FreeLibrary;
// never one the loader mapped for the process itself.
struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle module) { return ::FreeLibrary(module) != FALSE; }
};
using UniqueModule = UniqueHandle<ModuleTraits>;

// Memory the system allocated for the caller from the local heap
// (CommandLineToArgvW, FormatMessageW with FORMAT_MESSAGE_ALLOCATE_BUFFER).
template <typename T>
struct LocalMemoryTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle memory) { return ::LocalFree(memory) == nullptr; }
};
template <typename T>
using LocalMemory = UniqueHandle<LocalMemoryTraits<T>>;

// Memory the shell or COM allocated with the task allocator (item lists).
template <typename T>
struct TaskMemoryTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle memory) {
    ::CoTaskMemFree(memory);
    return true;
  }
};
template <typename T>
using TaskMemory = UniqueHandle<TaskMemoryTraits<T>>;

// A COM interface pointer the program holds one reference to (from
// CoCreateInstance, QueryInterface or an out parameter), given back with
// Release.
template <typename T>
struct ComInterfaceTraits {
  using Handle = T*;
  static Handle Invalid() { return nullptr; }
  static bool Close(Handle object) {
    object->Release();
    return true;
  }
};
template <typename T>
using ComInterface = UniqueHandle<ComInterfaceTraits<T>>;

}  // namespace tarnvault
