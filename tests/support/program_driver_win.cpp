/*
 * Starts and ends child processes for tests and plays the main window that receives WM_COPYDATA.
 * ChildProcess owns a process handle and, when capturing, the read end of a pipe wired to the
 * child's standard output and error; its destructor ends a child still running. ForwardReceiver
 * creates its window on its own thread and pumps messages there; the window procedure queues each
 * WM_COPYDATA under a mutex, and Next takes them in arrival order. One condition variable wakes
 * both waiting takers and replies held by HoldReplies until Release.
 */
#include "support/program_driver_win.h"

#include <array>
#include <cstring>
#include <utility>

#include "win/program_path_win.h"

namespace tarnvault::testing {
namespace {

constexpr wchar_t kMainWindowClass[] = L"TarnvaultWindowClass";

}  // namespace

// Empty when ProgramPath gives no value.
std::filesystem::path ProgramFolder() {
  return std::filesystem::path(ProgramPath().value_or(std::wstring())).parent_path();
}

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::wstring& arguments,
                           const std::filesystem::path& folder, bool capture) {
  // Quoted, so a program path with spaces stays one argument.
  std::wstring command_line = L"\"" + program.wstring() + L"\"";
  if (!arguments.empty()) command_line += L" " + arguments;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Dropped when the constructor returns, so the test keeps no write end of the pipe and Output's
  // reads can end once the child closes its own.
  UniqueObjectHandle write_end;
  if (capture) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) {
      start_error_ = ::GetLastError();
      return;
    }
    output_.Reset(read);
    write_end.Reset(write);
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = nullptr;
  }
  PROCESS_INFORMATION info{};
  const std::wstring working = folder.wstring();
  // Handles are inherited only when capturing. CreateProcessW may write into the command line,
  // hence the buffer from data(); an empty folder passes null, so the child starts in the test's
  // current folder.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, capture, 0, nullptr,
                        working.empty() ? nullptr : working.c_str(), &startup, &info)) {
    start_error_ = ::GetLastError();
    return;
  }
  process_.Reset(info.hProcess);
  // Adopted only to be dropped; the process handle is all that is kept.
  const UniqueObjectHandle thread(info.hThread);
}

ChildProcess::ChildProcess(HANDLE process) : process_(process) {}

ChildProcess::~ChildProcess() {
  // A zero timeout only asks whether the child still runs; if so it is ended with exit code 1 and
  // waited for up to 10 seconds.
  if (process_.valid() && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.get(), 1);
    ::WaitForSingleObject(process_.get(), 10000);
  }
}

std::optional<DWORD> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!process_.valid() ||
      ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(process_.get(), &status)) return std::nullopt;
  return status;
}

std::string ChildProcess::Output() {
  std::string text;
  if (!output_.valid()) return text;
  std::array<char, 4096> chunk{};
  DWORD got = 0;
  // Stops when ReadFile fails or reads nothing, which a pipe gives once no write end is open, so
  // this blocks until the child exits or closes its output.
  while (::ReadFile(output_.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
         got > 0) {
    text.append(chunk.data(), got);
  }
  return text;
}

std::optional<DWORD> RunProgram(const std::filesystem::path& program, const std::wstring& arguments,
                                const std::filesystem::path& folder) {
  ChildProcess child(program, arguments, folder);
  return child.Wait();
}

std::u16string ForwardReceiver::Message::Path() const {
  std::u16string path;
  // Joins byte pairs low byte first into UTF-16 units and ignores an odd trailing byte: bytes 41
  // 00 42 00 00 00 give u"AB".
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    const auto unit = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
    if (unit == 0) break;
    path.push_back(unit);
  }
  return path;
}

bool ForwardReceiver::Message::ZeroFilledAfterPath() const {
  // Byte offset of the terminating NUL: for u"AB" it is 4, so at least 6 bytes are needed and
  // bytes 4 onward must be zero. With no NUL in the block, nul + 2 exceeds the size and the answer
  // is false.
  const std::size_t nul = Path().size() * 2;
  if (nul + 2 > data.size()) return false;
  for (std::size_t at = nul; at < data.size(); ++at) {
    if (data[at] != 0) return false;
  }
  return true;
}

ForwardReceiver::ForwardReceiver() {
  std::promise<HWND> created;
  std::future<HWND> window = created.get_future();
  // created may be captured by reference because window.get() below blocks until Run has set it.
  thread_ = std::thread([this, &created] { Run(&created); });
  window_ = window.get();
}

ForwardReceiver::~ForwardReceiver() {
  // Released first so an OnCopyData held on a reply returns and the thread can take WM_CLOSE;
  // default handling destroys the window, WM_DESTROY posts the quit that ends Run's loop, and the
  // join follows.
  Release();
  if (window_ != nullptr) ::PostMessageW(window_, WM_CLOSE, 0, 0);
  if (thread_.joinable()) thread_.join();
}

void ForwardReceiver::Run(std::promise<HWND>* created) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kMainWindowClass;
  ::RegisterClassExW(&window_class);  // fails harmlessly when already registered
  const HWND window = ::CreateWindowExW(0, kMainWindowClass, L"forward receiver", WS_POPUP, 0, 0,
                                        10, 10, nullptr, nullptr, instance, this);
  // Set before returning on failure too, so the constructor never waits forever.
  created->set_value(window);
  if (window == nullptr) return;
  MSG message{};
  // The window belongs to this thread, so only this loop dispatches its messages.
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK ForwardReceiver::Procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
  // WM_NCCREATE carries the this passed to CreateWindowExW; messages before it find a null self
  // and go straight to DefWindowProcW.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ForwardReceiver*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_COPYDATA) {
    return self->OnCopyData(reinterpret_cast<HWND>(wparam),
                            reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  }
  if (message == WM_DESTROY) ::PostQuitMessage(0);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT ForwardReceiver::OnCopyData(HWND sender, const COPYDATASTRUCT* data) {
  Message received;
  received.code = data->dwData;
  received.bytes = data->cbData;
  received.sender = sender;
  if (data->lpData != nullptr && data->cbData > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
    // lpData is valid only while the message is handled, so the block is copied.
    received.data.assign(bytes, bytes + data->cbData);
  }
  std::unique_lock lock(mutex_);
  messages_.push_back(std::move(received));
  changed_.notify_all();
  // The real window runs a whole job before it replies; a held reply
  // stands for that job. Bounded, so a failing test cannot hang here.
  changed_.wait_for(lock, kProgramTimeout, [this] { return !hold_ || released_; });
  // The wait above releases the mutex meanwhile, so Next and Release still run; the sender stays
  // blocked until this returns.
  return TRUE;
}

std::optional<ForwardReceiver::Message> ForwardReceiver::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // No value if nothing arrives within timeout; otherwise the oldest message is taken.
  if (!changed_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return std::nullopt;
  Message first = std::move(messages_.front());
  messages_.erase(messages_.begin());
  return first;
}

std::size_t ForwardReceiver::Pending() {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

void ForwardReceiver::HoldReplies(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  // Each call clears an earlier Release, so a new hold keeps senders waiting again.
  released_ = false;
  changed_.notify_all();
}

void ForwardReceiver::Release() {
  std::lock_guard lock(mutex_);
  // Stays set until the next HoldReplies, so later messages are not held either.
  released_ = true;
  changed_.notify_all();
}

}  // namespace tarnvault::testing
