// The self-decrypting stub as a user meets it: self-decrypting programs made
// from the real padded extractor.exe (by the job, which takes the stub this
// build embeds as resource 141, and by vqt --sfx) are started as processes of their own, from a
// working folder elsewhere, and driven through the X server with xdotool: keys typed, Enter
// pressed, a paste with Ctrl+V. Message boxes and questions are read and answered from this
// process. Every process a test starts is ended by its handle before the test ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/module_prefixes_win.h"
#include "jobs/indicator_dialog_win.h"
#include "resources/resource_ids.h"
#include "support/accessible_reader_win.h"
#include "support/test_support.h"
#include "support/window_driver_win.h"
#include "ui/controls_win.h"
#include "win/com_apartment_win.h"
#include "win/handles_win.h"
#include "win/program_path_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Bytes;
using testing::ChildText;
using testing::PressButton;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::TextOf;
using testing::TreeContents;
using testing::U16;
using testing::WriteText;

constexpr milliseconds kTimeout = testing::kWindowTimeout;

// The stub's texts are Japanese whatever the system's language.
std::wstring StubText(MessageId id) {
  MessageTable table(MessageTableKind::kStub);
  table.SetLanguage(static_cast<int>(UiLanguage::kJapanese));
  return WideText(table.GetText(id));
}

fs::path ProgramFolder() { return fs::path(ProgramPath().value_or(std::wstring())).parent_path(); }

// ---------------------------------------------------------------------------
// Processes and their windows

struct WindowSearch {
  DWORD process;
  int child_id;
  HWND found;
};

BOOL CALLBACK MatchProcessDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != search->process || !::IsWindowVisible(window)) return TRUE;
  if (testing::ClassNameOf(window) != testing::kDialogClass) return TRUE;
  if (search->child_id != 0 && ::GetDlgItem(window, search->child_id) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// A program started with its own working folder. The destructor ends it if
// it is still running, so a failing test leaves nothing behind.
class Process {
 public:
  Process(const fs::path& program, const fs::path& working_folder,
          const std::wstring& arguments = L"") {
    std::wstring command = L"\"" + program.wstring() + L"\"";
    if (!arguments.empty()) command += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const std::wstring folder = working_folder.wstring();
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                         folder.c_str(), &startup, &info)) {
      process_ = UniqueObjectHandle(info.hProcess);
      UniqueObjectHandle thread(info.hThread);
      id_ = info.dwProcessId;
    }
  }
  ~Process() {
    if (process_.valid() && !Exited(milliseconds(0))) {
      ::TerminateProcess(process_.get(), 1);
      ::WaitForSingleObject(process_.get(), 10000);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return process_.valid(); }

  bool Exited(milliseconds timeout) const {
    return ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) ==
           WAIT_OBJECT_0;
  }
  DWORD ExitCode() const {
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  // A visible dialog of this process with child `child_id` (0: any).
  HWND FindDialog(int child_id) const {
    WindowSearch search{id_, child_id, nullptr};
    ::EnumWindows(MatchProcessDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  // Waits for it; null when it never comes or the process ends first.
  HWND WaitForDialog(int child_id, milliseconds timeout = kTimeout) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const HWND found = FindDialog(child_id)) return found;
      if (Clock::now() >= deadline || Exited(milliseconds(0))) return FindDialog(child_id);
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

 private:
  UniqueObjectHandle process_;
  DWORD id_ = 0;
};

// ---------------------------------------------------------------------------
// Real keys through the X server

// Runs xdotool with `arguments` aimed at `window` (focused first) and waits
// until it is done. Wine starts programs of the machine it runs on, but
// cannot wait for them: the command leaves a file when it is through.
bool XdoTool(HWND window, const std::string& arguments) {
  // Wine keeps the X window of each top-level window in this property.
  const auto x_window =
      reinterpret_cast<std::uintptr_t>(::GetPropW(window, L"__wine_x11_whole_window"));
  if (x_window == 0) {
    ADD_FAILURE() << "no X window: these tests drive the windows through xdotool under Wine";
    return false;
  }
  static int count = 0;
  const std::string marker = "/tmp/tarnvault-xdotool-" + std::to_string(::GetCurrentProcessId()) +
                             "-" + std::to_string(++count);
  const std::string script = "xdotool windowfocus --sync " + std::to_string(x_window) + " " +
                             arguments + " && touch " + marker;
  std::wstring command = L"Z:\\bin\\sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    ADD_FAILURE() << "xdotool could not be started";
    return false;
  }
  UniqueObjectHandle process(info.hProcess);
  UniqueObjectHandle thread(info.hThread);
  const fs::path done = L"Z:" + fs::path(marker).make_preferred().wstring();
  const auto deadline = Clock::now() + kTimeout;
  while (!fs::exists(done)) {
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << "xdotool did not finish: " << arguments;
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::error_code ignored;
  fs::remove(done, ignored);
  return true;
}

int PictureId(HWND dialog) {
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(::GetDlgItem(dialog, IDC_STUB_KEY_PICTURE), kMsgGetPictureBitmapId, 0,
                             0, SMTO_NORMAL, 5000, &answer)) {
    return -1;
  }
  return static_cast<int>(answer);
}

std::optional<LRESULT> FieldLength(HWND dialog) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(::GetDlgItem(dialog, IDC_STUB_PASSWORD), WM_GETTEXTLENGTH, 0, 0,
                             SMTO_NORMAL, 5000, &length)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(length);
}

// Types `text` and waits until the field holds `expected_length` units.
void TypeInto(HWND dialog, const std::string& text, LRESULT expected_length) {
  ASSERT_TRUE(XdoTool(dialog, "type --delay 20 -- '" + text + "'"));
  const auto deadline = Clock::now() + kTimeout;
  while (FieldLength(dialog) != expected_length && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(FieldLength(dialog), expected_length);
}

void PutOnClipboard(const std::wstring& text) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  ASSERT_NE(block, nullptr);
  std::memcpy(::GlobalLock(block), text.c_str(), bytes);
  ::GlobalUnlock(block);
  ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, block), nullptr);
  ::CloseClipboard();
}

// Reads the message box the process shows, presses OK and hands back its
// text; no value when no box came.
std::optional<std::wstring> AnswerBox(const Process& process) {
  const HWND box = process.WaitForDialog(testing::kMessageBoxTextId);
  if (box == nullptr) return std::nullopt;
  const std::optional<std::wstring> text = ChildText(box, testing::kMessageBoxTextId);
  PressButton(box, IDOK);
  testing::WaitUntilDestroyed(box);
  return text;
}

// ---------------------------------------------------------------------------

// Answers the job's password question, as a user who asks for a
// self-decrypting program.
class SelfDecryptingAnswers final : public JobQuestions {
 public:
  explicit SelfDecryptingAnswers(std::u16string password) : password_(std::move(password)) {}
  bool AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting) override {
    *password = password_;
    *self_decrypting = 1;
    return true;
  }
  ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kCancel; }

 private:
  std::u16string password_;
};

class ExtractorTest : public ::testing::Test {
 protected:
  ExtractorTest() {
    fs::create_directories(dir_ / "source" / "Box" / "inner");
    WriteText(dir_ / "source" / "Box" / "one.txt", "one");
    testing::WriteBytes(dir_ / "source" / "Box" / "inner" / "two.bin",
                        testing::PatternBytes(50000, 3));
    fs::create_directories(dir_ / "elsewhere");
  }

  // A self-decrypting program of the folder Box under `password`, made by
  // the job with the stub this build embeds, alone in a fresh folder and
  // named `name`.
  fs::path MakeSelfDecrypting(const std::string& password, const std::wstring& name) {
    MessageTable table;
    Options options = DefaultOptions();
    options.OutputToPrivateDisk = 0;  // beside the source
    SelfDecryptingAnswers answers(std::u16string(password.begin(), password.end()));
    ModulePrefixes prefixes;
    JobEnvironment env;
    env.table = &table;
    env.questions = &answers;
    env.options = &options;
    env.program_path = U16(ProgramFolder() / "extractor_process_test.exe");
    env.prefixes = &prefixes;
    env.encryption = &ContainerEncryption();
    CIndicatorDlg job(nullptr, U16(dir_ / "source" / "Box"), env);
    job.DoModal();
    EXPECT_EQ(job.result(), ArchiveResult::kSuccess);
    const fs::path folder = dir_ / ("run" + std::to_string(++made_));
    fs::create_directories(folder);
    fs::rename(dir_ / "source" / "Box.exe", folder / name);
    return folder / name;
  }

  // The same made by vqt --sfx from the stub this build writes.
  fs::path MakeWithVqt(const std::string& password, const std::wstring& name) {
    WriteText(dir_ / "vqt-password.txt", password + "\n");
    const fs::path folder = dir_ / ("run" + std::to_string(++made_));
    fs::create_directories(folder);
    Process vqt(ProgramFolder() / "vqt.exe", dir_ / "elsewhere",
                L"encrypt --sfx --stub \"" + (ProgramFolder() / "extractor.exe").wstring() +
                    L"\" --password-file \"" + (dir_ / "vqt-password.txt").wstring() + L"\" -o \"" +
                    folder.wstring() + L"\" \"" + (dir_ / "source" / "Box").wstring() + L"\"");
    EXPECT_TRUE(vqt.Exited(kTimeout));
    EXPECT_EQ(vqt.ExitCode(), 0u) << "vqt encrypt --sfx";
    fs::rename(folder / "Box.exe", folder / name);
    return folder / name;
  }

  // Starts `program` from the working folder "elsewhere" and waits for its
  // password window.
  HWND StartAndWait(Process& process) {
    EXPECT_TRUE(process.started());
    const HWND window = process.WaitForDialog(IDC_STUB_PASSWORD);
    EXPECT_NE(window, nullptr) << "the password window never appeared";
    return window;
  }

  std::vector<std::pair<std::string, Bytes>> SourceTree() {
    return TreeContents(dir_ / "source" / "Box");
  }

  ScratchFolder dir_;
  int made_ = 0;
};

TEST_F(ExtractorTest, TheBuiltStubIsPaddedToTheStubLengthAndEmbeddedByteForByte) {
  const fs::path stub = ProgramFolder() / "extractor.exe";
  ASSERT_EQ(fs::file_size(stub), kStubLength);
  // What the main program embeds is this file, byte for byte.
  ModulePrefixes prefixes;
  std::span<const std::uint8_t> embedded;
  ASSERT_TRUE(prefixes.Load(kStubResource, &embedded));
  const Bytes file = ReadBytes(stub);
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin(), file.end()));
}

TEST_F(ExtractorTest, ExtractsBesideItselfUnderAnyExeNameAndVqtReadsTheSameFile) {
  for (const bool by_vqt : {false, true}) {
    const std::wstring name = by_vqt ? L"renamed copy.EXE" : L"Box.exe";
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const fs::path program =
        by_vqt ? MakeWithVqt("sunrise-42", name) : MakeSelfDecrypting("sunrise-42", name);
    const fs::path folder = program.parent_path();
    // The stub's bytes as they are, then the payload.
    const Bytes made = ReadBytes(program);
    const Bytes stub_bytes = ReadBytes(ProgramFolder() / "extractor.exe");
    ASSERT_GT(made.size(), kStubLength);
    EXPECT_TRUE(std::equal(stub_bytes.begin(), stub_bytes.end(), made.begin(),
                           made.begin() + static_cast<std::ptrdiff_t>(kStubLength)));
    WriteText(dir_ / "password.txt", "sunrise-42\n");
    Process vqt(ProgramFolder() / "vqt.exe", dir_ / "elsewhere",
                L"verify --password-file \"" + (dir_ / "password.txt").wstring() + L"\" \"" +
                    program.wstring() + L"\"");
    ASSERT_TRUE(vqt.Exited(kTimeout));
    EXPECT_EQ(vqt.ExitCode(), 0u) << "vqt verify";

    Process stub(program, dir_ / "elsewhere");
    const HWND window = StartAndWait(stub);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TextOf(window), StubText(60));
    EXPECT_EQ(ChildText(window, IDC_STUB_PASSWORD_LABEL), StubText(22));
    EXPECT_EQ(ChildText(window, IDCANCEL), StubText(19));
    TypeInto(window, "sunrise-42", 10);
    ASSERT_TRUE(XdoTool(window, "key Return"));
    ASSERT_TRUE(stub.Exited(kTimeout)) << "the stub did not end after its job";

    EXPECT_EQ(TreeContents(folder / "Box"), SourceTree());
    EXPECT_TRUE(fs::exists(program)) << "the stub never deletes itself";
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere")) << "nothing goes to the working folder";
  }
}

TEST_F(ExtractorTest, KeyFramesTurnWithTypingAndPasswordMistakesAreReported) {
  const fs::path program = MakeSelfDecrypting("right", L"Box.exe");
  Process stub(program, dir_ / "elsewhere");
  const HWND window = StartAndWait(stub);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(PictureId(window), 131);

  // Enter on an empty field: message 46, the window stays, the key holds.
  ASSERT_TRUE(XdoTool(window, "key Return"));
  EXPECT_EQ(AnswerBox(stub), StubText(46));
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(PictureId(window), 131);

  std::vector<int> frames;
  for (const char* key : {"w", "r", "o", "n", "g"}) {
    const LRESULT before = FieldLength(window).value_or(-1);
    TypeInto(window, key, before + 1);
    frames.push_back(PictureId(window));
  }
  EXPECT_EQ(frames, (std::vector<int>{134, 133, 132, 131, 134}));

  // A wrong password: message 53 alone, the progress window hidden, and the
  // program ends with nothing written.
  ASSERT_TRUE(XdoTool(window, "key Return"));
  ASSERT_NE(stub.WaitForDialog(testing::kMessageBoxTextId), nullptr);
  EXPECT_EQ(stub.FindDialog(IDC_TOTAL_PROGRESS), nullptr);
  EXPECT_EQ(AnswerBox(stub), StubText(53));
  ASSERT_TRUE(stub.Exited(kTimeout));
  EXPECT_EQ(TreeContents(program.parent_path()).size(), 1u);
}

TEST_F(ExtractorTest, AnExistingFileIsAskedAbout) {
  const fs::path program = MakeSelfDecrypting("pw", L"Box.exe");
  fs::create_directories(program.parent_path() / "Box");
  WriteText(program.parent_path() / "Box" / "one.txt", "mine");
  Process stub(program, dir_ / "elsewhere");
  const HWND window = StartAndWait(stub);
  ASSERT_NE(window, nullptr);
  TypeInto(window, "pw", 2);
  ASSERT_TRUE(XdoTool(window, "key Return"));

  const HWND question = stub.WaitForDialog(IDC_QUESTION);
  ASSERT_NE(question, nullptr) << "no overwrite question";
  EXPECT_FALSE(::IsWindowVisible(window)) << "the password window hides while the job runs";
  EXPECT_EQ(TextOf(question), StubText(14));
  EXPECT_NE(ChildText(question, IDC_QUESTION).value_or(L"").find(L"one.txt"), std::wstring::npos);
  PressButton(question, IDNO);
  ASSERT_TRUE(stub.Exited(kTimeout));
  EXPECT_EQ(ReadBytes(program.parent_path() / "Box" / "one.txt"), Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadBytes(program.parent_path() / "Box" / "inner" / "two.bin"),
            ReadBytes(dir_ / "source" / "Box" / "inner" / "two.bin"));
}

// The cipher takes 255 bytes at most. A pasted password longer than the
// field's 256 characters goes in not at all, and one of 256 is refused at
// OK: neither may become the 255-byte key that would open this program.
TEST_F(ExtractorTest, APastePastTheLimitNeverBecomesAShortenedKey) {
  const std::string key(255, 'k');
  const fs::path program = MakeSelfDecrypting(key, L"Box.exe");
  Process stub(program, dir_ / "elsewhere");
  const HWND window = StartAndWait(stub);
  ASSERT_NE(window, nullptr);

  PutOnClipboard(std::wstring(300, L'k'));
  ASSERT_TRUE(XdoTool(window, "key ctrl+v"));
  EXPECT_EQ(FieldLength(window), 0) << "a paste past the limit goes in whole or not at all";
  ASSERT_TRUE(XdoTool(window, "key Return"));
  EXPECT_EQ(AnswerBox(stub), StubText(46));

  PutOnClipboard(std::wstring(256, L'k'));
  ASSERT_TRUE(XdoTool(window, "key ctrl+v"));
  const auto deadline = Clock::now() + kTimeout;
  while (FieldLength(window) != 256 && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_EQ(FieldLength(window), 256);
  ASSERT_TRUE(XdoTool(window, "key Return"));
  EXPECT_EQ(AnswerBox(stub), StubText(53));
  EXPECT_TRUE(::IsWindowVisible(window)) << "the window stays for another try";
  EXPECT_FALSE(fs::exists(program.parent_path() / "Box"));

  // The right one, pasted over the whole field, opens it.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(::GetDlgItem(window, IDC_STUB_PASSWORD), EM_SETSEL, 0, -1, SMTO_NORMAL,
                        5000, &ignored);
  PutOnClipboard(std::wstring(key.begin(), key.end()));
  ASSERT_TRUE(XdoTool(window, "key ctrl+v"));
  ASSERT_TRUE(XdoTool(window, "key Return"));
  ASSERT_TRUE(stub.Exited(kTimeout));
  EXPECT_EQ(TreeContents(program.parent_path() / "Box"), SourceTree());
}

TEST_F(ExtractorTest, TheBareStubAsksAndThenReportsThatItHoldsNothing) {
  const fs::path folder = dir_ / "bare";
  fs::create_directories(folder);
  fs::copy_file(ProgramFolder() / "extractor.exe", folder / "extractor.exe");
  Process stub(folder / "extractor.exe", dir_ / "elsewhere");
  const HWND window = StartAndWait(stub);
  ASSERT_NE(window, nullptr);
  TypeInto(window, "anything", 8);
  ASSERT_TRUE(XdoTool(window, "key Return"));
  EXPECT_EQ(AnswerBox(stub), StubText(56));
  ASSERT_TRUE(stub.Exited(kTimeout));
  EXPECT_EQ(TreeContents(folder).size(), 1u);
}

// A screen reader in another process hears every control of the password
// window named, in Japanese, and nothing typed into the password field.
TEST_F(ExtractorTest, ScreenReadersHearEveryControlNamedAndNoPassword) {
  const fs::path folder = dir_ / "bare";
  fs::create_directories(folder);
  fs::copy_file(ProgramFolder() / "extractor.exe", folder / "extractor.exe");
  Process stub(folder / "extractor.exe", dir_ / "elsewhere");
  const HWND window = StartAndWait(stub);
  ASSERT_NE(window, nullptr);
  TypeInto(window, "s3cret&k", 8);
  const ComApartment com;
  const std::pair<int, std::wstring> names[] = {
      {IDC_STUB_KEY_PICTURE, StubText(message_id::kKeyPicture)},
      {IDC_STUB_PASSWORD, StubText(message_id::kPassword)},
      {IDCANCEL, StubText(message_id::kCancel)},
  };
  for (const auto& [id, name] : names) {
    const std::optional<testing::AccessibleView> seen =
        testing::ReadAccessible(::GetDlgItem(window, id));
    ASSERT_TRUE(seen.has_value()) << "no accessible object for " << id;
    EXPECT_EQ(seen->name, name) << id;
    EXPECT_EQ(seen->value.find(L"s3cret"), std::wstring::npos) << id;
    // The system would take the character after an '&' as the shortcut key.
    EXPECT_EQ(seen->shortcut.find(L'k'), std::wstring::npos) << id;
  }
  ASSERT_TRUE(XdoTool(window, "key Escape"));
  ASSERT_TRUE(stub.Exited(kTimeout));
}

TEST_F(ExtractorTest, ASecondStartWhileOneWaitsEndsSilently) {
  const fs::path first = MakeSelfDecrypting("pw", L"First.exe");
  const fs::path second = MakeSelfDecrypting("pw", L"Second.exe");
  Process waiting(first, dir_ / "elsewhere");
  const HWND window = StartAndWait(waiting);
  ASSERT_NE(window, nullptr);

  Process late(second, dir_ / "elsewhere");
  ASSERT_TRUE(late.started());
  bool showed_window = false;
  const auto deadline = Clock::now() + kTimeout;
  while (!late.Exited(milliseconds(20)) && Clock::now() < deadline) {
    showed_window = showed_window || late.FindDialog(0) != nullptr;
  }
  EXPECT_TRUE(late.Exited(milliseconds(0))) << "the second stub kept running";
  EXPECT_FALSE(showed_window);

  // Escape leaves the first without a trace.
  ASSERT_TRUE(XdoTool(window, "key Escape"));
  ASSERT_TRUE(waiting.Exited(kTimeout));
  EXPECT_EQ(TreeContents(first.parent_path()).size(), 1u);
  EXPECT_EQ(TreeContents(second.parent_path()).size(), 1u);
}

}  // namespace
}  // namespace tarnvault
