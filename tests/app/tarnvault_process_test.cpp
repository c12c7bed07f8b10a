// The real tarnvault.exe, started as a process and used as a person would:
// files dropped on its window through the X server (tests/support/
// xdnd_drop.c, which speaks the drag-and-drop protocol of a file manager),
// the right-click menu and the system's open dialog it offers worked with
// the mouse and keyboard through xdotool, a path handed over by another
// process, and the command line.
//
// Each test copies the program into a folder of its own with an option file
// beside it (so no first-use dialog appears) and gives it a temporary folder
// of its own (so the position file is the test's).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/main_window_win.h"
#include "app/skin.h"
#include "app/window_position.h"
#include "base/text.h"
#include "format/container.h"
#include "resources/resource_ids.h"
#include "settings/settings_files.h"
#include "settings/settings_records.h"
#include "support/accessible_reader_win.h"
#include "support/real_input_win.h"
#include "support/test_support.h"
#include "support/window_driver_win.h"
#include "ui/message_table.h"
#include "win/com_apartment_win.h"
#include "win/gdi_handles_win.h"
#include "win/handles_win.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunUnix;
using testing::ScratchFolder;
using testing::UnixPath;

constexpr wchar_t kMainClass[] = L"TarnvaultWindowClass";
constexpr auto kTimeout = 30s;

MessageTable JapaneseTable() {
  MessageTable table(MessageTableKind::kMain);
  table.SetLanguage(1);
  return table;
}

std::wstring Text(MessageId id) { return WideText(JapaneseTable().GetText(id)); }

fs::path ThisFolder() { return fs::path(ProgramPath().value_or(std::wstring())).parent_path(); }

// Drops `items` on the screen point (x, y), as a file manager would.
void DropAt(int x, int y, const std::vector<fs::path>& items) {
  const char* helper = std::getenv("TARNVAULT_XDND_DROP");
  ASSERT_NE(helper, nullptr) << "TARNVAULT_XDND_DROP names the drop helper";
  std::vector<std::string> argv = {helper, std::to_string(x), std::to_string(y)};
  for (const fs::path& item : items) argv.push_back(UnixPath(item));
  RunUnix(argv);
}

// xdotool with its command chain, one word an argument.
void Xdotool(const std::string& chain) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  std::size_t start = 0;
  while (start < chain.size()) {
    const std::size_t end = std::min(chain.find(' ', start), chain.size());
    if (end > start) argv.push_back(chain.substr(start, end - start));
    start = end + 1;
  }
  RunUnix(argv);
}

// A visible top-level window of `process` with that class (and caption),
// or null once the time is up.
HWND WaitForWindowOf(DWORD process, const wchar_t* class_name, const wchar_t* caption,
                     std::chrono::milliseconds timeout = kTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    HWND candidate = nullptr;
    while ((candidate = ::FindWindowExW(nullptr, candidate, class_name, caption)) != nullptr) {
      DWORD owner = 0;
      ::GetWindowThreadProcessId(candidate, &owner);
      if (owner == process && ::IsWindowVisible(candidate)) return candidate;
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(50ms);
  }
}

// One copy of tarnvault.exe in a folder of its own.
class Program {
 public:
  explicit Program(const fs::path& folder, const fs::path& temp) : folder_(folder), temp_(temp) {
    fs::create_directories(folder_);
    fs::create_directories(temp_);
    fs::copy_file(ThisFolder() / "tarnvault.exe", exe());
    for (const auto& entry : fs::directory_iterator(ThisFolder())) {
      if (entry.path().extension() == ".dll")
        fs::copy_file(entry.path(), folder_ / entry.path().filename());
    }
    // Outputs beside their sources, not at the drive's root; the file's
    // presence also keeps the first-use dialog away.
    FolderSettingsStorage storage(folder_);
    Options options = DefaultOptions();
    options.OutputToPrivateDisk = 0;
    SaveOptions(storage, options, nullptr);
  }
  ~Program() {
    for (auto& process : processes_) {
      if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, 10000);
      }
      const UniqueObjectHandle thread(process.hThread);
      const UniqueObjectHandle owned(process.hProcess);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  fs::path exe() const { return folder_ / "tarnvault.exe"; }
  fs::path position_file() const { return temp_ / "VQTK.dat"; }

  // Starts the program as `folder`\tarnvault.exe from now on: the same
  // folder seen under another name, such as a drive letter of its own.
  void LaunchFrom(const fs::path& folder) { launch_folder_ = folder; }
  // Replaces the option file.
  void UseOptions(Options options) {
    FolderSettingsStorage storage(folder_);
    SaveOptions(storage, options, nullptr);
  }

  // The options as the program's option file holds them now.
  Options StoredOptions() {
    FolderSettingsStorage storage(folder_);
    Options options = DefaultOptions();
    OptionRecord record{};
    LoadOptions(storage, options, &record, nullptr);
    return DecodeOptions(record);
  }

  // Starts the program with `arguments`; returns its index.
  std::size_t Start(const std::wstring& arguments = {}) {
    const fs::path launch = launch_folder_.value_or(folder_);
    std::wstring command = L"\"" + (launch / "tarnvault.exe").wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    // The environment of this process with the temporary folder replaced.
    std::wstring environment;
    for (const wchar_t* entry = ::GetEnvironmentStringsW(); *entry != 0;
         entry += std::wcslen(entry) + 1) {
      const std::wstring line(entry);
      if (line.rfind(L"TMP=", 0) == 0 || line.rfind(L"TEMP=", 0) == 0) continue;
      environment += line;
      environment.push_back(L'\0');
    }
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
      environment.append(name);
      environment.append(temp_.wstring());
      environment.append(L"\\");
      environment.push_back(L'\0');
    }
    environment.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, environment.data(), launch.wstring().c_str(),
                          &startup, &process)) {
      ADD_FAILURE() << "cannot start tarnvault.exe: " << ::GetLastError();
      return processes_.size();
    }
    processes_.push_back(process);
    return processes_.size() - 1;
  }

  DWORD id(std::size_t index = 0) const { return processes_.at(index).dwProcessId; }

  // The exit status, or no value while it still runs after `timeout`.
  std::optional<DWORD> WaitExit(std::size_t index = 0,
                                std::chrono::milliseconds timeout = kTimeout) {
    const HANDLE process = processes_.at(index).hProcess;
    if (::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process, &status);
    return status;
  }

  HWND WaitWindow(const wchar_t* class_name, const wchar_t* caption = nullptr,
                  std::size_t index = 0) {
    return WaitForWindowOf(id(index), class_name, caption);
  }

  // The main window once its opening animation has ended.
  HWND WaitMainWindow(std::size_t index = 0) {
    HWND window = WaitWindow(kMainClass, nullptr, index);
    // Four ticks of 120 ms and the fifth that stops; generous under load.
    if (window != nullptr) std::this_thread::sleep_for(1500ms);
    return window;
  }

  // A message box of the program; its text, and the box is answered.
  std::optional<std::wstring> AnswerBox(int button, std::size_t index = 0) {
    HWND box = WaitWindow(L"#32770", nullptr, index);
    if (box == nullptr) return std::nullopt;
    auto text = testing::ChildText(box, testing::kMessageBoxTextId);
    testing::PressButton(box, button);
    testing::WaitUntilDestroyed(box);
    return text;
  }

 private:
  fs::path folder_;
  fs::path temp_;
  std::optional<fs::path> launch_folder_;
  std::vector<PROCESS_INFORMATION> processes_;
};

RECT RectOf(HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return rect;
}

// A point of the window that belongs to it: the resting picture has its
// box in the middle.
POINT Inside(HWND window) {
  const RECT rect = RectOf(window);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void Drop(HWND window, const std::vector<fs::path>& items) {
  const POINT at = Inside(window);
  DropAt(at.x, at.y, items);
}

void TypeNewPassword(HWND dialog, const std::wstring& password) {
  ASSERT_TRUE(testing::TypeText(dialog, IDC_PASSWORD, password));
  ASSERT_TRUE(testing::TypeText(dialog, IDC_CONFIRM_PASSWORD, password));
  ASSERT_TRUE(testing::PressButton(dialog, IDOK));
}

void TypePassword(HWND dialog, const std::wstring& password) {
  ASSERT_TRUE(testing::TypeText(dialog, IDC_DECRYPT_PASSWORD, password));
  ASSERT_TRUE(testing::PressButton(dialog, IDOK));
}

void WriteText(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  testing::WriteText(path, text);
}

bool WaitForFile(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The job window of the program is gone: the job is over.
bool WaitJobOver(Program& program, std::size_t index = 0) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  for (;;) {
    if (WaitForWindowOf(program.id(index), L"#32770", nullptr, 0ms) == nullptr) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Sends a forwarded path as the forwarder does and returns the reply.
LRESULT Forward(HWND window, const std::wstring& path, ULONG_PTR code = 1000,
                std::optional<DWORD> bytes = std::nullopt) {
  COPYDATASTRUCT record{};
  record.dwData = code;
  record.cbData = bytes.value_or(static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  record.lpData = const_cast<wchar_t*>(path.c_str());
  DWORD_PTR reply = 0;
  ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_NORMAL,
                        60000, &reply);
  return static_cast<LRESULT>(reply);
}

class ProgramTest : public ::testing::Test {
 protected:
  ScratchFolder scratch_;
  Program program_{scratch_ / "program", scratch_ / "temp"};
};

// ---------------------------------------------------------------------------

TEST_F(ProgramTest, SecondNormalStartEndsSilentlyAndKeyboardCloseSavesNothing) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr) << "the main window never appeared";
  // No task-bar button, the skin's shape, the class the forwarder looks for.
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_NE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

  const std::size_t second = program_.Start();
  EXPECT_EQ(program_.WaitExit(second), 1u) << "the second instance kept running";
  EXPECT_EQ(WaitForWindowOf(program_.id(second), kMainClass, nullptr, 0ms), nullptr);
  EXPECT_FALSE(program_.WaitExit(0, 0ms).has_value()) << "the first instance ended";

  // Escape reaches the dialog manager as Cancel: the program ends at once,
  // without the question, and the place is not saved.
  ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(program_.WaitExit(), 1u);
  EXPECT_FALSE(fs::exists(program_.position_file()));
}

TEST_F(ProgramTest, DropsOfOneFileOneFolderAndTwoItems) {
  const fs::path in = scratch_ / "in";
  WriteText(in / "plan.txt", "the plan");
  WriteText(in / "tree" / "a.txt", "a");
  WriteText(in / "tree" / "sub" / "b.txt", "b");
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);

  // Two items: message 47, nothing started.
  Drop(window, {in / "plan.txt", in / "tree"});
  EXPECT_EQ(program_.AnswerBox(IDOK), Text(47));

  // One file: the password dialog of encryption, then the container. The
  // box opens while the job runs (145, 146, 147) and closes after it
  // (146, 145, back to the resting 189).
  Drop(window, {in / "plan.txt"});
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "dropping one file started no job";
  std::vector<int> frames;
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    while (watching) {
      DWORD_PTR id = 0;
      if (::SendMessageTimeoutW(window, kMsgGetSkinBitmapId, 0, 0, SMTO_NORMAL, 5000, &id) &&
          (frames.empty() || frames.back() != static_cast<int>(id))) {
        frames.push_back(static_cast<int>(id));
      }
      std::this_thread::sleep_for(2ms);
    }
  });
  TypeNewPassword(dialog, L"drop secret");
  EXPECT_TRUE(WaitForFile(in / "plan.txt.vqt"));
  EXPECT_TRUE(WaitJobOver(program_));
  std::this_thread::sleep_for(1000ms);
  watching = false;
  watcher.join();
  const auto last_open = std::find(frames.rbegin(), frames.rend(), IDB_SKIN_BUSY_3);
  ASSERT_NE(last_open, frames.rend()) << "the box never opened during the job";
  EXPECT_NE(std::find(frames.rbegin(), last_open, IDB_SKIN_BUSY_1), last_open)
      << "the box did not close after the job";
  EXPECT_EQ(frames.back(), IDB_SKIN_REST);

  // One folder: one job for the whole folder.
  Drop(window, {in / "tree"});
  dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "dropping one folder started no job";
  TypeNewPassword(dialog, L"drop secret");
  EXPECT_TRUE(WaitForFile(in / "tree.vqt"));
  EXPECT_TRUE(WaitJobOver(program_));

  // And the container dropped back decrypts under the same password.
  fs::rename(in / "plan.txt", in / "plan-original.txt");
  Drop(window, {in / "plan.txt.vqt"});
  dialog = program_.WaitWindow(L"#32770", Text(60).c_str());
  ASSERT_NE(dialog, nullptr);
  TypePassword(dialog, L"drop secret");
  ASSERT_TRUE(WaitForFile(in / "plan.txt"));
  EXPECT_TRUE(WaitJobOver(program_));
  EXPECT_EQ(testing::ReadBytes(in / "plan.txt"), testing::ReadBytes(in / "plan-original.txt"));
}

// Grows a file to `size` bytes without writing them (sparse where the file
// system allows).
void SparseFile(const fs::path& path, std::uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

TEST_F(ProgramTest, TwoGibibytesAreAcceptedAndOneByteMoreIsRefused) {
  const fs::path tree = scratch_ / "big";
  SparseFile(tree / "most.bin", kMaxSourceLength - 10);
  SparseFile(tree / "sub" / "rest.bin", 10);
  SparseFile(tree / ".hidden" / "huge.bin", kMaxSourceLength + kMaxSourceLength / 2);
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);

  // Exactly 2 GiB (the dot-folder not counted): the job starts and asks.
  Drop(window, {tree});
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "2 GiB were refused";
  testing::PressButton(dialog, IDCANCEL);
  EXPECT_TRUE(WaitJobOver(program_));

  // One byte more: message 69 and no job.
  SparseFile(tree / "sub" / "one.bin", 1);
  Drop(window, {tree});
  EXPECT_EQ(program_.AnswerBox(IDOK), Text(69));
  EXPECT_FALSE(fs::exists(scratch_ / "big.vqt"));
}

TEST_F(ProgramTest, OverlongDroppedOrForwardedPathIsRefusedWithItsOwnMessage) {
  std::string relative = "long";
  while (scratch_.path().wstring().size() + relative.size() < 280)
    relative += "/" + std::string(40, 'd');
  // Made on the Unix side, where no 260-character limit applies.
  const std::string unix_folder = UnixPath(scratch_.path()) + "/" + relative;
  RunUnix({"/bin/sh", "-c", "mkdir -p \"$0\" && echo x > \"$0/f.txt\"", unix_folder});
  fs::path deep = scratch_.path();
  for (auto& c : relative) c = c == '/' ? '\\' : c;
  deep /= relative;
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  Drop(window, {deep / "f.txt"});
  EXPECT_EQ(program_.AnswerBox(IDOK), Text(message_id::kPathTooLong));

  // A forwarded container path gets the same limit and the same message,
  // a box that fits the screen; nothing of the path is shown or opened.
  const std::wstring forwarded = L"C:\\" + std::wstring(4993, L'd') + L".vqt";
  ASSERT_EQ(forwarded.size(), 5000U);
  std::atomic<LRESULT> reply{-1};
  std::thread sender([&] { reply = Forward(window, forwarded); });
  HWND box = program_.WaitWindow(L"#32770");
  EXPECT_NE(box, nullptr) << "the overlong forwarded path was dropped without a word";
  if (box != nullptr) {
    const RECT rect = RectOf(box);
    EXPECT_LE(rect.right - rect.left, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(program_.AnswerBox(IDOK), Text(message_id::kPathTooLong));
  }
  sender.join();
  EXPECT_EQ(reply.load(), 1);
  EXPECT_TRUE(WaitJobOver(program_));
}

TEST_F(ProgramTest, ForwardedContainerPathsStartJobsAndAreRefusedWhileBusy) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  const fs::path container = scratch_ / "Doc.VQT";
  WriteText(container, "not really a container");

  // A path in capitals starts a job; the sender waits until it is over.
  std::atomic<LRESULT> first_reply{-1};
  std::thread sender([&] { first_reply = Forward(window, container.wstring()); });
  HWND dialog = program_.WaitWindow(L"#32770");
  EXPECT_NE(dialog, nullptr) << "the forwarded path started no job";
  // Meanwhile the window is busy: another path is refused at once, not queued.
  EXPECT_EQ(Forward(window, container.wstring()), 0);
  EXPECT_EQ(first_reply.load(), -1) << "the first sender did not wait for its job";
  if (dialog != nullptr) testing::DismissDialog(dialog);
  sender.join();
  EXPECT_EQ(first_reply.load(), 1);
  EXPECT_TRUE(WaitJobOver(program_));

  // Other endings are taken and ignored; malformed records are refused.
  EXPECT_EQ(Forward(window, (scratch_ / "notes.txt").wstring()), 1);
  EXPECT_EQ(Forward(window, L"vqt"), 1);
  EXPECT_EQ(Forward(window, container.wstring(), 1001), 0);
  const std::wstring path = container.wstring();
  EXPECT_EQ(Forward(window, path, 1000, static_cast<DWORD>(path.size() * sizeof(wchar_t))), 0)
      << "a block without its NUL must be refused";
  EXPECT_EQ(WaitForWindowOf(program_.id(), L"#32770", nullptr, 1000ms), nullptr);
}

TEST_F(ProgramTest, CommandLineEncryptsAndDecryptsWithoutTheMainWindow) {
  const fs::path file = scratch_ / "cli" / "report.txt";
  WriteText(file, "command line content");
  // A normal instance may run meanwhile: the command line takes no mutex.
  program_.Start();
  ASSERT_NE(program_.WaitMainWindow(), nullptr);

  const std::size_t encrypt = program_.Start(L"\"" + file.wstring() + L"\" ignored-second");
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str(), encrypt);
  ASSERT_NE(dialog, nullptr);
  HWND hidden = ::FindWindowExW(nullptr, nullptr, kMainClass, nullptr);
  for (; hidden != nullptr; hidden = ::FindWindowExW(nullptr, hidden, kMainClass, nullptr)) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hidden, &owner);
    if (owner == program_.id(encrypt)) {
      EXPECT_FALSE(::IsWindowVisible(hidden));
      // Its hidden window carries the forwarder's class, but it is busy with
      // its job: a forwarded path starts no second job inside it.
      EXPECT_EQ(Forward(hidden, (scratch_ / "other.vqt").wstring()), 0);
    }
  }
  TypeNewPassword(dialog, L"cli");
  EXPECT_EQ(program_.WaitExit(encrypt), 1u);
  ASSERT_TRUE(fs::exists(file.string() + ".vqt"));
  fs::remove(file);
  const std::size_t decrypt = program_.Start(L"\"" + file.wstring() + L".vqt\"");
  dialog = program_.WaitWindow(L"#32770", Text(60).c_str(), decrypt);
  ASSERT_NE(dialog, nullptr);
  TypePassword(dialog, L"cli");
  EXPECT_EQ(program_.WaitExit(decrypt), 1u);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(testing::ReadBytes(file),
            testing::Bytes({'c', 'o', 'm', 'm', 'a', 'n', 'd', ' ', 'l', 'i',
                            'n', 'e', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));

  // A command-line start without an option file is no first use: it asks
  // nothing more and writes no option file.
  const fs::path option_file = program_.exe().parent_path() / "Tarnvault01.dat";
  ::SetFileAttributesW(option_file.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(option_file);
  const std::size_t first = program_.Start(L"\"" + file.wstring() + L"\"");
  dialog = program_.WaitWindow(L"#32770", Text(59).c_str(), first);
  ASSERT_NE(dialog, nullptr);
  testing::PressButton(dialog, IDCANCEL);
  EXPECT_EQ(program_.WaitExit(first), 1u);
  EXPECT_FALSE(fs::exists(option_file));
}

std::wstring VersionString(const fs::path& file, const wchar_t* name) {
  DWORD ignored = 0;
  std::vector<unsigned char> block(::GetFileVersionInfoSizeW(file.c_str(), &ignored));
  if (block.empty() ||
      !::GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    return {};
  }
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(),
                        (std::wstring(L"\\StringFileInfo\\040904b0\\") + name).c_str(), &value,
                        &length)) {
    return {};
  }
  return std::wstring(static_cast<const wchar_t*>(value));
}

TEST_F(ProgramTest, VersionBoxShowsTheVersionResourceAndADoubleClickOpensTheSettings) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  // The menu's Version entry sends the system menu's About command.
  ::PostMessageW(window, WM_COMMAND, 10002, 0);
  HWND about = program_.WaitWindow(L"#32770", Text(12).c_str());
  ASSERT_NE(about, nullptr) << "the version box never appeared";
  const std::wstring version = VersionString(program_.exe(), L"ProductVersion");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(testing::ChildText(about, IDC_VERSION_TEXT), version);
  EXPECT_EQ(testing::ChildText(about, IDC_COPYRIGHT_TEXT),
            VersionString(program_.exe(), L"LegalCopyright"));
  testing::PressButton(about, IDOK);
  EXPECT_TRUE(testing::WaitUntilDestroyed(about));

  // A double-click on the box, through the X server, opens the settings.
  const POINT at = Inside(window);
  Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
          " sleep 0.3 click --repeat 2 --delay 80 1");
  HWND settings = program_.WaitWindow(L"#32770", Text(4).c_str());
  ASSERT_NE(settings, nullptr) << "a double-click opened no settings window";
  testing::DismissDialog(settings);
  EXPECT_TRUE(testing::WaitUntilDestroyed(settings));
}

std::array<float, 2> StoredRatios(const fs::path& file) {
  const testing::Bytes bytes = testing::ReadBytes(file);
  std::array<float, 2> ratios{NAN, NAN};
  if (bytes.size() == 8) std::memcpy(ratios.data(), bytes.data(), 8);
  return ratios;
}

TEST_F(ProgramTest, EndFromTheMenuSavesThePlaceAndTheNextStartKeepsItsRatio) {
  const int screen_w = ::GetSystemMetrics(SM_CXSCREEN);
  const int screen_h = ::GetSystemMetrics(SM_CYSCREEN);
  // Saved on a 800 x 600 screen at (200, 150): a quarter of each side.
  const auto saved = EncodeWindowPosition({200, 150}, {800, 600});
  testing::WriteBytes(program_.position_file(), testing::Bytes(saved.begin(), saved.end()));
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  RECT rect = RectOf(window);
  EXPECT_EQ(rect.left, screen_w / 4);
  EXPECT_EQ(rect.top, screen_h / 4);

  // Dragged by the mouse to another place...
  const POINT grip = Inside(window);
  // xdotool's pauses let each step reach the window as its own event.
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  Xdotool("mousemove " + at(grip.x, grip.y) + " sleep 0.3 mousedown 1 sleep 0.3 mousemove " +
          at(grip.x + 60, grip.y + 30) + " sleep 0.3 mousemove " + at(grip.x + 100, grip.y + 50) +
          " sleep 0.3 mouseup 1 sleep 0.3");
  rect = RectOf(window);
  EXPECT_EQ(rect.left, screen_w / 4 + 100);
  EXPECT_EQ(rect.top, screen_h / 4 + 50);

  // ... then "End" from the right-click menu, by mouse and keyboard: the
  // last entry, then the question answered Yes.
  const POINT menu_at = Inside(window);
  Xdotool("mousemove " + at(menu_at.x, menu_at.y) + " sleep 0.3 click 3");
  ASSERT_NE(program_.WaitWindow(L"#32768"), nullptr) << "no context menu";
  // Keys go to the window under the pointer (there is no window manager to
  // give focus), so the pointer moves onto the menu first; from its first
  // entry, Up wraps round to the last.
  Xdotool("mousemove_relative 6 6 sleep 0.5 key Up sleep 0.3 key Return");
  EXPECT_EQ(program_.AnswerBox(IDYES), Text(message_id::kConfirmQuit));
  EXPECT_EQ(program_.WaitExit(), 1u);

  const auto ratios = StoredRatios(program_.position_file());
  EXPECT_FLOAT_EQ(ratios[0], static_cast<float>(static_cast<double>(rect.left) / screen_w));
  EXPECT_FLOAT_EQ(ratios[1], static_cast<float>(static_cast<double>(rect.top) / screen_h));

  // The next start stands where the last one ended.
  const std::size_t next = program_.Start();
  window = program_.WaitMainWindow(next);
  ASSERT_NE(window, nullptr);
  const RECT again = RectOf(window);
  EXPECT_EQ(again.left, rect.left);
  EXPECT_EQ(again.top, rect.top);
}

// The file-name box of the system's open dialog (edt1 of its template).
constexpr int kPickerFileNameId = 0x480;

std::string Utf8(const std::wstring& text) { return Utf16ToUtf8(U16View(text)); }

// The class, id and text of every child of `dialog`, for a failure message.
std::string DescribeChildren(HWND dialog) {
  std::string out;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        auto* text = reinterpret_cast<std::string*>(param);
        const std::wstring wide = testing::TextOf(child).value_or(L"");
        *text += "\n  " + Utf8(testing::ClassNameOf(child)) +
                 (::IsWindowVisible(child) ? " visible" : " hidden") + " id " +
                 std::to_string(::GetDlgCtrlID(child)) + " \"" + Utf8(wide) + "\"";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Opens the box's menu with a right-click, moves down `downs` entries from
// the first (separators are skipped) and chooses with Enter; returns the
// dialog that entry opened, or null.
HWND ChooseMenuEntry(Program& program, HWND window, int downs) {
  const POINT at = Inside(window);
  Xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " sleep 0.3 click 3");
  if (program.WaitWindow(L"#32768") == nullptr) {
    ADD_FAILURE() << "no context menu";
    return nullptr;
  }
  // Keys go to the window under the pointer: onto the menu's first entry.
  Xdotool("mousemove_relative 6 6 sleep 0.5");
  for (int i = 0; i < downs; ++i) Xdotool("key Down sleep 0.2");
  Xdotool("key Return");
  return program.WaitWindow(L"#32770");
}

// Gives `window` the keyboard as a window manager would when it comes up
// (there is none on the test display): the X server's input focus moves to
// the window Wine made for it. No pointer is involved.
void GiveKeyboard(HWND window) {
  const auto x_window =
      reinterpret_cast<std::uintptr_t>(::GetPropW(window, L"__wine_x11_whole_window"));
  ASSERT_NE(x_window, 0u) << "no X window behind the window";
  Xdotool("windowfocus --sync " + std::to_string(x_window) + " sleep 0.3");
}

// The file-type box of the system's open dialog (cmb1 of its template).
constexpr int kPickerFileTypeId = 0x470;

TEST_F(ProgramTest, MenuEntriesOpenTheirPickersInOrderAndCancelDoesNothing) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  // Wine keeps a menu's items in the process that made it (another
  // process's MN_GETHMENU handle answers GetMenuItemCount with -1), so the
  // texts are held by the native menu test and the order is shown here by
  // what each entry opens. Down skips separators.
  struct Case {
    const wchar_t* caption;
    bool file_types;  // the file-type box is shown
  };
  const Case cases[] = {{L"Open", false}, {L"Select Folder", false}, {L"Open", true}};
  for (int downs = 0; downs < 3; ++downs) {
    SCOPED_TRACE(downs);
    HWND picker = ChooseMenuEntry(program_, window, downs);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(testing::TextOf(picker), cases[downs].caption) << DescribeChildren(picker);
    const HWND types = ::GetDlgItem(picker, kPickerFileTypeId);
    EXPECT_EQ(types != nullptr && ::IsWindowVisible(types), cases[downs].file_types);
    if (cases[downs].file_types) {
      // Containers and self-decrypting programs first, then everything.
      EXPECT_EQ(::SendMessageW(types, CB_GETCOUNT, 0, 0), 2);
      EXPECT_EQ(testing::TextOf(types), L"*.vqt; *.exe");
    }
    // Escape cancels: no job, no message, the box takes input again.
    GiveKeyboard(picker);
    Xdotool("key Escape");
    EXPECT_TRUE(testing::WaitUntilDestroyed(picker));
    EXPECT_EQ(WaitForWindowOf(program_.id(), L"#32770", nullptr, 1000ms), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(window));
  }
  // The old first entry follows the three behind its separator.
  HWND settings = ChooseMenuEntry(program_, window, 3);
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(testing::TextOf(settings), Text(message_id::kSetting));
  testing::DismissDialog(settings);
  EXPECT_TRUE(testing::WaitUntilDestroyed(settings));
  EXPECT_FALSE(program_.WaitExit(0, 0ms).has_value()) << "a cancelled pick ended the program";
}

TEST_F(ProgramTest, MenuPicksAFileInTheSystemsOpenDialogAndEncryptsItAsADroppedOne) {
  const fs::path in = scratch_ / "picked";
  WriteText(in / "notes.txt", "picked content");
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);

  // The menu's first entry, by mouse and keyboard.
  HWND picker = ChooseMenuEntry(program_, window, 0);
  ASSERT_NE(picker, nullptr) << "the first entry opened no picker";
  EXPECT_EQ(::GetWindow(picker, GW_OWNER), window) << "the picker is not the box's";
  EXPECT_FALSE(::IsWindowEnabled(window)) << "the box takes input under its picker";
  // While the picker is open the box is busy: a forwarded path is refused.
  EXPECT_EQ(Forward(window, (in / "other.vqt").wstring()), 0);

  // The path typed into the file-name box, as a person would, then Enter.
  const std::wstring path = (in / "notes.txt").wstring();
  ASSERT_EQ(path.find(L' '), std::wstring::npos) << "one word for xdotool";
  const HWND name_box = ::GetDlgItem(picker, kPickerFileNameId);
  ASSERT_NE(name_box, nullptr) << "no file-name box:" << DescribeChildren(picker);
  GiveKeyboard(picker);
  Xdotool("type --delay 20 " + Utf8(path));
  EXPECT_EQ(testing::TextOf(name_box), path);
  Xdotool("key Return");

  // The job of a drop follows: the password dialog of encryption.
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "the picked file started no job";
  EXPECT_TRUE(testing::WaitUntilDestroyed(picker));
  // Its caption is Japanese, which xdotool's search cannot be handed from
  // here; with the picker gone, keys go to the window under the pointer.
  const POINT field = Inside(::GetDlgItem(dialog, IDC_PASSWORD));
  Xdotool("mousemove " + std::to_string(field.x) + " " + std::to_string(field.y) +
          " sleep 0.5 type --delay 20 picksecret");
  Xdotool("key Tab");
  Xdotool("type --delay 20 picksecret");
  EXPECT_EQ(testing::ChildText(dialog, IDC_PASSWORD), L"picksecret");
  EXPECT_EQ(testing::ChildText(dialog, IDC_CONFIRM_PASSWORD), L"picksecret");
  Xdotool("key Return");
  ASSERT_TRUE(WaitForFile(in / "notes.txt.vqt"));
  EXPECT_TRUE(WaitJobOver(program_));

  // The container entry starts where the last pick was: the container's
  // bare name is enough, and it decrypts as a dropped one would.
  fs::rename(in / "notes.txt", in / "notes-original.txt");
  picker = ChooseMenuEntry(program_, window, 2);
  ASSERT_NE(picker, nullptr) << "the third entry opened no picker";
  GiveKeyboard(picker);
  Xdotool("type --delay 20 notes.txt.vqt");
  Xdotool("key Return");
  dialog = program_.WaitWindow(L"#32770", Text(60).c_str());
  ASSERT_NE(dialog, nullptr) << "the picked container started no job";
  EXPECT_TRUE(testing::WaitUntilDestroyed(picker));
  const POINT password_field = Inside(::GetDlgItem(dialog, IDC_DECRYPT_PASSWORD));
  Xdotool("mousemove " + std::to_string(password_field.x) + " " + std::to_string(password_field.y) +
          " sleep 0.5 type --delay 20 picksecret");
  Xdotool("key Return");
  ASSERT_TRUE(WaitForFile(in / "notes.txt"));
  EXPECT_TRUE(WaitJobOver(program_));
  EXPECT_EQ(testing::ReadBytes(in / "notes.txt"), testing::ReadBytes(in / "notes-original.txt"));
}

TEST_F(ProgramTest, ShiftF10AndTheMenuKeyOpenTheMenuAtTheBox) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  const POINT box = Inside(window);
  // Keys go to the window under the pointer, so the pointer rests on the
  // box, but off its middle: a menu at the pointer would show it.
  const POINT pointer{box.x + 12, box.y + 9};
  for (const char* key : {"shift+F10", "Menu"}) {
    SCOPED_TRACE(key);
    Xdotool("mousemove " + std::to_string(pointer.x) + " " + std::to_string(pointer.y) +
            " sleep 0.3 key " + key);
    const HWND menu = program_.WaitWindow(L"#32768");
    ASSERT_NE(menu, nullptr) << "no context menu";
    const RECT rect = RectOf(menu);
    EXPECT_EQ(rect.left, box.x);
    EXPECT_EQ(rect.top, box.y);
    // Escape closes the menu and goes no further: the program runs on.
    Xdotool("key Escape");
    EXPECT_TRUE(testing::WaitUntilDestroyed(menu));
    EXPECT_FALSE(program_.WaitExit(0, 500ms).has_value()) << "Escape on the menu ended the program";
  }
  // Enter on the box itself still ends the program at once.
  Xdotool("key Return");
  EXPECT_EQ(program_.WaitExit(), 1u);
}

// Presses `key` until the control with the focus in `window`'s thread is
// `target`; false when it never comes.
bool KeyUntilFocused(HWND window, HWND target, const char* key = "Tab") {
  for (int presses = 0; presses < 30; ++presses) {
    if (testing::FocusedWindow(window) == target) return true;
    Xdotool(std::string("key ") + key + " sleep 0.2");
  }
  return testing::FocusedWindow(window) == target;
}

// Opens the box's menu with Shift+F10 and chooses the entry `downs` below
// the first; returns the dialog it opened, or null.
HWND ChooseMenuEntryByKeys(Program& program, HWND box, int downs) {
  GiveKeyboard(box);
  Xdotool("key shift+F10");
  if (program.WaitWindow(L"#32768") == nullptr) {
    ADD_FAILURE() << "Shift+F10 opened no menu";
    return nullptr;
  }
  // A menu opened from the keyboard starts with no entry chosen: the first
  // Down reaches the first entry.
  for (int i = 0; i <= downs; ++i) Xdotool("sleep 0.2 key Down");
  Xdotool("sleep 0.2 key Return");
  return program.WaitWindow(L"#32770");
}

// Types `password` into the password window of a job (twice when it asks
// for a confirmation) and presses Enter.
void AnswerPasswordByKeys(HWND dialog, const std::string& password, bool confirm) {
  GiveKeyboard(dialog);
  Xdotool("type --delay 20 " + password);
  if (confirm) Xdotool("key Tab type --delay 20 " + password);
  Xdotool("key Return");
}

TEST_F(ProgramTest, TheKeyboardAloneEncryptsAFileAndAFolderDecryptsAndChangesASetting) {
  const fs::path in = scratch_ / "keys";
  WriteText(in / "letter.txt", "typed, not dragged");
  WriteText(in / "album" / "one.txt", "first");
  WriteText(in / "album" / "inner" / "two.txt", "second");
  Xdotool("mousemove 0 0");  // the pointer plays no part
  program_.Start();
  HWND box = program_.WaitMainWindow();
  ASSERT_NE(box, nullptr);

  // A folder, through the second entry's folder picker.
  HWND picker = ChooseMenuEntryByKeys(program_, box, 1);
  ASSERT_NE(picker, nullptr) << "the second entry opened no picker";
  EXPECT_EQ(testing::TextOf(picker), L"Select Folder");
  GiveKeyboard(picker);
  Xdotool("type --delay 20 " + Utf8((in / "album").wstring()));
  Xdotool("key Return");
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "the picked folder started no job:" << DescribeChildren(picker);
  AnswerPasswordByKeys(dialog, "albumkey", true);
  ASSERT_TRUE(WaitForFile(in / "album.vqt"));
  EXPECT_TRUE(WaitJobOver(program_));

  // A file, through the first entry.
  picker = ChooseMenuEntryByKeys(program_, box, 0);
  ASSERT_NE(picker, nullptr) << "the first entry opened no picker";
  GiveKeyboard(picker);
  Xdotool("type --delay 20 " + Utf8((in / "letter.txt").wstring()));
  Xdotool("key Return");
  dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "the picked file started no job";
  AnswerPasswordByKeys(dialog, "letterkey", true);
  ASSERT_TRUE(WaitForFile(in / "letter.txt.vqt"));
  EXPECT_TRUE(WaitJobOver(program_));

  // Both containers decrypt through the third entry, back to what they
  // were.
  fs::rename(in / "album", in / "album-original");
  fs::rename(in / "letter.txt", in / "letter-original.txt");
  for (const auto& [name, password] :
       {std::pair{"album.vqt", "albumkey"}, std::pair{"letter.txt.vqt", "letterkey"}}) {
    SCOPED_TRACE(name);
    picker = ChooseMenuEntryByKeys(program_, box, 2);
    ASSERT_NE(picker, nullptr) << "the third entry opened no picker";
    GiveKeyboard(picker);
    Xdotool("type --delay 20 " + Utf8((in / name).wstring()));
    Xdotool("key Return");
    dialog = program_.WaitWindow(L"#32770", Text(60).c_str());
    ASSERT_NE(dialog, nullptr) << "the picked container started no job";
    AnswerPasswordByKeys(dialog, password, false);
    EXPECT_TRUE(WaitJobOver(program_));
  }
  EXPECT_EQ(testing::ReadBytes(in / "letter.txt"), testing::ReadBytes(in / "letter-original.txt"));
  EXPECT_EQ(testing::ReadBytes(in / "album" / "one.txt"),
            testing::ReadBytes(in / "album-original" / "one.txt"));
  EXPECT_EQ(testing::ReadBytes(in / "album" / "inner" / "two.txt"),
            testing::ReadBytes(in / "album-original" / "inner" / "two.txt"));

  // A setting: the fourth entry opens the settings window; Tab reaches a
  // switch of the first page, Space flips it, Tab reaches OK and Space
  // presses it.
  ASSERT_EQ(program_.StoredOptions().DeleteAfterEncrypt, 0);
  HWND settings = ChooseMenuEntryByKeys(program_, box, 3);
  ASSERT_NE(settings, nullptr) << "the fourth entry opened no settings window";
  EXPECT_EQ(testing::TextOf(settings), Text(message_id::kSetting));
  HWND page = nullptr;
  ASSERT_TRUE(testing::WaitFor([&] {
    page = ::FindWindowExW(::GetDlgItem(settings, IDC_PAGE_FRAME), nullptr, L"#32770", nullptr);
    return page != nullptr;
  }));
  GiveKeyboard(settings);
  ASSERT_TRUE(KeyUntilFocused(settings, ::GetDlgItem(page, IDC_DELETE_AFTER_ENCRYPT)));
  Xdotool("key space");
  ASSERT_TRUE(KeyUntilFocused(settings, ::GetDlgItem(settings, IDOK)));
  Xdotool("key space");
  EXPECT_TRUE(testing::WaitUntilDestroyed(settings));
  EXPECT_EQ(program_.StoredOptions().DeleteAfterEncrypt, 1);

  // Enter on the box still ends the program.
  GiveKeyboard(box);
  Xdotool("key Return");
  EXPECT_EQ(program_.WaitExit(), 1u);
}

// A screen reader in another process hears the box's name and, after it,
// what the box takes and how to open its menu, in Japanese, the language
// the program starts in.
TEST_F(ProgramTest, ScreenReadersHearTheBoxsNameAndWhatItTakes) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  {
    const ComApartment com;
    const std::optional<testing::AccessibleView> seen = testing::ReadAccessible(window);
    ASSERT_TRUE(seen.has_value()) << "no accessible object for the box";
    EXPECT_EQ(seen->name, L"Tarnvault");
    EXPECT_EQ(
        seen->description,
        L"暗号化するファイルまたはフォルダ、復号化する暗号化ファイル（.vqt）または自己復号形式"
        L"のプログラム（.exe）をここにドロップしてください。Shift+F10でメニューを開きます。");
  }
  ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(program_.WaitExit(), 1u);
}

TEST_F(ProgramTest, DamagedPositionFileGivesTheDefaultPlace) {
  testing::WriteBytes(program_.position_file(), {0, 0, 0xC0, 0x7F, 0, 0, 0, 0x3F});  // NaN, 0.5
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);
  const RECT rect = RectOf(window);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  EXPECT_EQ(rect.left, (::GetSystemMetrics(SM_CXSCREEN) - width) / 4);
  EXPECT_EQ(rect.top, (::GetSystemMetrics(SM_CYSCREEN) - height) / 4);
}

TEST_F(ProgramTest, RegionLeavesOutExactlyTheWhitePixelsOfTheRestingFrame) {
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);

  // The frame as the program file carries it.
  const UniqueModule file(
      ::LoadLibraryExW(program_.exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(file.valid());
  const Bitmap bitmap(static_cast<HBITMAP>(::LoadImageW(file.get(), MAKEINTRESOURCEW(IDB_SKIN_REST),
                                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  ASSERT_TRUE(bitmap);
  DIBSECTION dib{};
  ASSERT_NE(::GetObjectW(bitmap.get(), sizeof dib, &dib), 0);
  const int width = dib.dsBm.bmWidth;
  const int height = dib.dsBm.bmHeight;
  BITMAPINFO format{};
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
  ::GetDIBits(WindowDC(nullptr).get(), bitmap.get(), 0, static_cast<UINT>(height), pixels.data(),
              &format, DIB_RGB_COLORS);

  const RECT rect = RectOf(window);
  EXPECT_EQ(rect.right - rect.left, width);
  EXPECT_EQ(rect.bottom - rect.top, height);
  const GdiObject<HRGN> region(::CreateRectRgn(0, 0, 0, 0));
  ASSERT_NE(::GetWindowRgn(window, region.get()), ERROR);
  int white = 0, mismatches = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool is_white =
          (pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) == 0xFFFFFF;
      white += is_white ? 1 : 0;
      if ((::PtInRegion(region.get(), x, y) != FALSE) == is_white) ++mismatches;
    }
  }
  EXPECT_GT(white, 0) << "the frame has no white pixels to leave out";
  EXPECT_EQ(mismatches, 0);

  // Through the X server too: a drop on a white corner pixel finds no window
  // of the program there, so nothing happens.
  int corner = -1;
  for (int i = 0; i < width && corner < 0; ++i) {
    if ((pixels[static_cast<std::size_t>(i)] & 0xFFFFFF) == 0xFFFFFF) corner = i;
  }
  ASSERT_GE(corner, 0);
  WriteText(scratch_ / "x.txt", "x");
  WriteText(scratch_ / "y.txt", "y");
  DropAt(rect.left + corner, rect.top, {scratch_ / "x.txt", scratch_ / "y.txt"});
  EXPECT_EQ(WaitForWindowOf(program_.id(), L"#32770", nullptr, 1500ms), nullptr)
      << "a drop on a white pixel reached the window";
}

// A program started with a working folder of the test's choosing; ended by
// its process id when the test is done with it.
class OtherProgram {
 public:
  OtherProgram(const fs::path& exe, const std::wstring& arguments, const fs::path& folder) {
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                folder.wstring().c_str(), &startup, &process_) != FALSE;
  }
  ~OtherProgram() {
    if (!started_) return;
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 99);
      ::WaitForSingleObject(process_.hProcess, 10000);
    }
    const UniqueObjectHandle thread(process_.hThread);
    const UniqueObjectHandle owned(process_.hProcess);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  bool started() const { return started_; }
  bool running() const {
    return started_ && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }
  DWORD id() const { return process_.dwProcessId; }
  std::optional<DWORD> WaitExit() {
    if (::WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0) return std::nullopt;
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

// The real forwarder, started with a container's path as the shell starts
// it, and the real main window: the job runs, and the forwarder waits for it.
TEST_F(ProgramTest, TheForwarderHandsAnOpenedContainerToTheRunningWindow) {
  const fs::path file = scratch_ / "shared" / "minutes.txt";
  WriteText(file, "minutes of the last meeting");
  const std::size_t encrypt = program_.Start(L"\"" + file.wstring() + L"\"");
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str(), encrypt);
  ASSERT_NE(dialog, nullptr);
  TypeNewPassword(dialog, L"forwarded");
  EXPECT_EQ(program_.WaitExit(encrypt), 1u);
  const fs::path container = scratch_ / "shared" / "minutes.txt.vqt";
  ASSERT_TRUE(fs::exists(container));
  const fs::path original = scratch_ / "minutes-original.txt";
  fs::rename(file, original);

  const std::size_t main = program_.Start();
  ASSERT_NE(program_.WaitMainWindow(main), nullptr);
  OtherProgram forwarder(ThisFolder() / "tarnoption.exe", L"\"" + container.wstring() + L"\"",
                         scratch_.path());
  ASSERT_TRUE(forwarder.started());
  dialog = program_.WaitWindow(L"#32770", Text(60).c_str(), main);
  ASSERT_NE(dialog, nullptr) << "the forwarded container started no job";
  EXPECT_TRUE(forwarder.running()) << "the forwarder did not wait for the job";
  TypePassword(dialog, L"forwarded");
  EXPECT_EQ(forwarder.WaitExit(), 0u);
  ASSERT_TRUE(fs::exists(file)) << "the job did not decrypt the container";
  EXPECT_EQ(testing::ReadBytes(file), testing::ReadBytes(original));
  EXPECT_TRUE(WaitJobOver(program_, main));
}

// A folder of the test seen as a drive of its own, as the program sees the
// USB stick it runs from: a drive letter of the Wine prefix linked to the
// folder, and unlinked again at the end. No letter when none could be
// given (outside Wine, or every letter tried is taken).
class StickDrive {
 public:
  explicit StickDrive(const fs::path& folder) {
    fs::create_directories(folder);
    const char* prefix = std::getenv("WINEPREFIX");
    target_ = UnixPath(folder);
    if (prefix == nullptr || target_.empty()) return;
    testing::WriteText(folder / kMarker, "stick");
    for (char letter = 'r'; letter <= 'y' && !root_; ++letter) {
      const std::wstring root{static_cast<wchar_t>(letter), L':', L'\\'};
      if (::GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
      link_ = std::string(prefix) + "/dosdevices/" + letter + ":";
      // ln leaves a name that exists alone: a letter taken meanwhile stays
      // as it is, and the marker is not found through it.
      RunUnix({"/bin/ln", "-sn", target_, link_});
      if (MarkerSeenThrough(root)) {
        root_ = fs::path(root);
      } else {
        Unlink();
      }
    }
  }
  ~StickDrive() { Unlink(); }
  StickDrive(const StickDrive&) = delete;
  StickDrive& operator=(const StickDrive&) = delete;

  const std::optional<fs::path>& root() const { return root_; }

 private:
  static constexpr wchar_t kMarker[] = L"stick-marker.txt";

  // Wine reads its drive links again only now and then.
  static bool MarkerSeenThrough(const std::wstring& root) {
    const std::wstring marker = root + kMarker;
    for (int i = 0; i < 50; ++i) {
      if (::GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Removes the link, only while it still leads to this folder.
  void Unlink() {
    if (link_.empty()) return;
    RunUnix({"/bin/sh", "-c", "[ \"$(readlink \"$0\")\" = \"$1\" ] && rm \"$0\"; true", link_,
             target_});
    link_.clear();
  }

  std::string target_;
  std::string link_;
  std::optional<fs::path> root_;
};

// The program on a stick of its own, started from that drive's letter, so
// that the root of the drive that holds it is the stick folder.
class StickTest : public ::testing::Test {
 protected:
  StickTest() {
    if (drive_.root()) program_.LaunchFrom(*drive_.root());
  }

  ScratchFolder scratch_;
  StickDrive drive_{scratch_ / "stick"};
  Program program_{scratch_ / "stick", scratch_ / "temp"};
};

TEST_F(StickTest, CommandLineWithTheDefaultOptionsWritesToTheRootOfTheProgramsDrive) {
  if (!testing::UnderWine()) GTEST_SKIP() << "the stick's drive letter is made in a Wine prefix";
  ASSERT_TRUE(drive_.root()) << "no drive letter could be given to the stick";
  // No option file: the options a fresh stick starts with.
  const fs::path option_file = scratch_ / "stick" / "Tarnvault01.dat";
  ::SetFileAttributesW(option_file.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(option_file);
  const fs::path desk = scratch_ / "desk";
  WriteText(desk / "report.txt", "for the stick only");
  const testing::Bytes content = testing::ReadBytes(desk / "report.txt");

  const std::size_t encrypt = program_.Start(L"\"" + (desk / "report.txt").wstring() + L"\"");
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str(), encrypt);
  ASSERT_NE(dialog, nullptr);
  TypeNewPassword(dialog, L"stick");
  EXPECT_EQ(program_.WaitExit(encrypt), 1u);
  ASSERT_TRUE(fs::exists(scratch_ / "stick" / "report.txt.vqt"))
      << "the container is not at the root of the program's drive";
  EXPECT_FALSE(fs::exists(desk / "report.txt.vqt"));

  // A container from elsewhere decrypts to the root of the drive as well.
  fs::remove(desk / "report.txt");
  fs::rename(scratch_ / "stick" / "report.txt.vqt", desk / "report.txt.vqt");
  const std::size_t decrypt = program_.Start(L"\"" + (desk / "report.txt.vqt").wstring() + L"\"");
  dialog = program_.WaitWindow(L"#32770", Text(60).c_str(), decrypt);
  ASSERT_NE(dialog, nullptr);
  TypePassword(dialog, L"stick");
  EXPECT_EQ(program_.WaitExit(decrypt), 1u);
  ASSERT_TRUE(fs::exists(scratch_ / "stick" / "report.txt"))
      << "the file is not at the root of the program's drive";
  EXPECT_EQ(testing::ReadBytes(scratch_ / "stick" / "report.txt"), content);
  EXPECT_FALSE(fs::exists(desk / "report.txt"));
  EXPECT_FALSE(fs::exists(option_file)) << "a command-line start is no first use";
}

TEST_F(StickTest, TheMainWindowWithTheDefaultOptionsWritesToTheRootOfTheProgramsDrive) {
  if (!testing::UnderWine()) GTEST_SKIP() << "the stick's drive letter is made in a Wine prefix";
  ASSERT_TRUE(drive_.root()) << "no drive letter could be given to the stick";
  program_.UseOptions(DefaultOptions());
  const fs::path desk = scratch_ / "desk";
  WriteText(desk / "photo list.txt", "dropped on the box");
  program_.Start();
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr);

  Drop(window, {desk / "photo list.txt"});
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str());
  ASSERT_NE(dialog, nullptr) << "the drop started no job";
  TypeNewPassword(dialog, L"stick");
  EXPECT_TRUE(WaitForFile(scratch_ / "stick" / "photo list.txt.vqt"))
      << "the container is not at the root of the program's drive";
  EXPECT_TRUE(WaitJobOver(program_));
  EXPECT_FALSE(fs::exists(desk / "photo list.txt.vqt"));
}

TEST_F(ProgramTest, SelfDecryptingProgramMadeByTheProgramExtractsBesideItselfWhereverItGoes) {
  // Self-decryption chosen by default, so the password dialog starts with it.
  {
    FolderSettingsStorage storage(scratch_ / "program");
    Options options = DefaultOptions();
    options.OutputToPrivateDisk = 0;
    options.SelfDecryptDefault = 1;
    SaveOptions(storage, options, nullptr);
  }
  const fs::path source = scratch_ / "made" / "Letter.txt";
  WriteText(source, "dear reader, this travels alone");
  const std::size_t encrypt = program_.Start(L"\"" + source.wstring() + L"\"");
  HWND dialog = program_.WaitWindow(L"#32770", Text(59).c_str(), encrypt);
  ASSERT_NE(dialog, nullptr);
  TypeNewPassword(dialog, L"sealed 7");
  EXPECT_EQ(program_.WaitExit(encrypt), 1u);
  const fs::path made = scratch_ / "made" / "Letter.txt.exe";
  ASSERT_TRUE(fs::exists(made)) << "no self-decrypting program was made";
  EXPECT_GT(fs::file_size(made), kStubLength);

  // vqt reads the same file under the same password.
  WriteText(scratch_ / "password.txt", "sealed 7\n");
  fs::create_directories(scratch_ / "elsewhere");
  {
    OtherProgram vqt(ThisFolder() / "vqt.exe",
                     L"verify --password-file \"" + (scratch_ / "password.txt").wstring() +
                         L"\" \"" + made.wstring() + L"\"",
                     scratch_ / "elsewhere");
    ASSERT_TRUE(vqt.started());
    EXPECT_EQ(vqt.WaitExit(), 0u) << "vqt verify";
  }

  // Copied alone, under another name, into an empty folder and started
  // from somewhere else: it asks, and extracts beside itself.
  const fs::path alone = scratch_ / "alone" / "From a friend.exe";
  fs::create_directories(alone.parent_path());
  fs::copy_file(made, alone);
  OtherProgram stub(alone, L"", scratch_ / "elsewhere");
  ASSERT_TRUE(stub.started());
  HWND window = WaitForWindowOf(stub.id(), L"#32770", nullptr);
  ASSERT_NE(window, nullptr) << "the self-decrypting program never asked";
  ASSERT_TRUE(testing::TypeText(window, IDC_STUB_PASSWORD, L"sealed 7"));
  ASSERT_TRUE(testing::PressButton(window, IDOK));
  EXPECT_TRUE(stub.WaitExit().has_value()) << "it did not end after its job";
  ASSERT_TRUE(fs::exists(alone.parent_path() / "Letter.txt"));
  EXPECT_EQ(testing::ReadBytes(alone.parent_path() / "Letter.txt"), testing::ReadBytes(source));
  EXPECT_TRUE(fs::exists(alone)) << "it never deletes itself";
  EXPECT_FALSE(fs::exists(scratch_ / "elsewhere" / "Letter.txt"))
      << "nothing goes to the working folder";
}

TEST_F(ProgramTest, FirstStartGreetsOnceAndLeavesTheOptionFile) {
  const fs::path option_file = program_.exe().parent_path() / "Tarnvault01.dat";
  ::SetFileAttributesW(option_file.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(option_file);
  program_.Start();
  // The first-use dialog; a machine whose icon is installed already skips
  // it unseen, and the option file is written all the same.
  if (HWND first = WaitForWindowOf(program_.id(), L"#32770", Text(5).c_str(), 15s)) {
    testing::PressButton(first, IDCANCEL);
    HWND box = WaitForWindowOf(program_.id(), L"#32770", Text(1).c_str());
    ASSERT_NE(box, nullptr) << "Cancel did not say how to install the icon later";
    const auto text = testing::ChildText(box, testing::kMessageBoxTextId);
    EXPECT_NE(text.value_or(L"").find(L"Tarnvault"), std::wstring::npos);
    testing::PressButton(box, IDOK);
  }
  HWND window = program_.WaitMainWindow();
  ASSERT_NE(window, nullptr) << "the main window never appeared after the first use";
  EXPECT_TRUE(fs::exists(option_file));
  ::PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(program_.WaitExit(), 1u);

  // The next start goes straight to the main window.
  const std::size_t next = program_.Start();
  EXPECT_NE(program_.WaitMainWindow(next), nullptr);
  EXPECT_EQ(WaitForWindowOf(program_.id(next), L"#32770", Text(5).c_str(), 0ms), nullptr);
}

}  // namespace
}  // namespace tarnvault
