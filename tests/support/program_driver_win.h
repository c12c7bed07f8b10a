// Runs the real programs of the system from a test, and stands in for the
// main window that the forwarder talks to. Windows only.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "win/handles_win.h"

namespace tarnvault::testing {

// How long a test waits for a program to end. Generous: the machine may be
// busy building.
inline constexpr std::chrono::milliseconds kProgramTimeout{60000};

// The folder of the running test program, where the build puts every program
// and DLL.
std::filesystem::path ProgramFolder();

// A program started by the test. When dropped while still running it is
// ended (by its own process handle) and waited for, so no test leaves a
// process behind.
class ChildProcess {
 public:
  // Starts `program` with the command line `"<program>" <arguments>` in
  // `folder` (empty: the test's own). With `capture`, what it writes to its
  // standard output is kept for Output(). started() tells whether it ran;
  // start_error() is the system error otherwise.
  ChildProcess(const std::filesystem::path& program, const std::wstring& arguments,
               const std::filesystem::path& folder = {}, bool capture = false);
  // Adopts a process handle (from ShellExecuteExW); may be null.
  explicit ChildProcess(HANDLE process);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_.valid(); }
  DWORD start_error() const { return start_error_; }
  // The process id; 0 when it did not start.
  DWORD id() const { return process_.valid() ? ::GetProcessId(process_.get()) : 0; }
  // The exit status, or no value when it has not ended within `timeout`.
  std::optional<DWORD> Wait(std::chrono::milliseconds timeout = kProgramTimeout);
  // Everything written to standard output until the program closed it.
  std::string Output();

 private:
  UniqueObjectHandle process_;
  UniqueObjectHandle output_;
  DWORD start_error_ = 0;
};

// Runs a program to its end; its exit status, or no value when it did not
// start or did not end in time (it is ended then).
std::optional<DWORD> RunProgram(const std::filesystem::path& program, const std::wstring& arguments,
                                const std::filesystem::path& folder = {});

// A hidden top-level window of class "TarnvaultWindowClass" on a thread of
// its own, as the running main window is to the forwarder: it records every
// WM_COPYDATA it receives. With HoldReplies(true) it keeps each sender
// waiting until Release(), to show that the forwarder waits for the reply.
class ForwardReceiver {
 public:
  struct Message {
    ULONG_PTR code = 0;
    DWORD bytes = 0;
    HWND sender = nullptr;
    std::vector<std::uint8_t> data;  // the whole block as sent

    // The text up to the first NUL; whether a NUL lies within the block and
    // every byte after it is zero.
    std::u16string Path() const;
    bool ZeroFilledAfterPath() const;
  };

  ForwardReceiver();
  ~ForwardReceiver();
  ForwardReceiver(const ForwardReceiver&) = delete;
  ForwardReceiver& operator=(const ForwardReceiver&) = delete;

  bool ready() const { return window_ != nullptr; }
  // The next message not yet taken, waiting up to `timeout`.
  std::optional<Message> Next(std::chrono::milliseconds timeout = kProgramTimeout);
  // Messages received and not yet taken.
  std::size_t Pending();
  void HoldReplies(bool hold);
  void Release();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Run(std::promise<HWND>* created);
  LRESULT OnCopyData(HWND sender, const COPYDATASTRUCT* data);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Message> messages_;
  bool hold_ = false;
  bool released_ = false;
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace tarnvault::testing
