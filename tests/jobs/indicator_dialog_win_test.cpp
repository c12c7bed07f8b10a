// The job window run for real: a script on a second thread answers the
// password dialog, the overwrite questions and the message boxes as a user
// would, presses Cancel mid-job, and the test checks the files on disk. A
// window the script waits for that never appears fails the test.
#include "jobs/indicator_dialog_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_test_support.h"
#include "base/text.h"
#include "dialogs/job_dialogs_win.h"
#include "resources/resource_ids.h"
#include "support/real_input_win.h"
#include "support/test_support.h"
#include "support/window_driver_win.h"

namespace tarnvault {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ChildText;
using testing::PressButton;
using testing::ReadBytes;
using testing::RecordingEvents;
using testing::ScratchFolder;
using testing::TreeContents;
using testing::TypeText;
using testing::U16;
using testing::WaitForProcessWindow;
using testing::WaitUntilDestroyed;
using testing::WindowQuery;
using testing::WriteBytes;
using testing::WriteText;

const std::wstring kDialog(testing::kDialogClass);
const std::wstring kProgressCaption = L"Tarnvault";

// The steps a user takes while the job runs, one window after another. Each
// step waits for its window by caption; a step whose window never comes
// fails the test and ends the script.
class UserScript {
 public:
  using Step = std::function<void(HWND)>;

  void Then(std::wstring caption, Step step) {
    steps_.push_back({std::move(caption), std::move(step)});
  }

  void Start() {
    thread_ = std::thread([this] {
      for (auto& [caption, step] : steps_) {
        const HWND window =
            WaitForProcessWindow(WindowQuery{kDialog, caption}, testing::kWindowTimeout, &stop_);
        if (window == nullptr) {
          if (!stop_) failures_.push_back(L"never appeared: " + caption);
          break;
        }
        step(window);
        ++done_;
        // The progress window stays up for the whole job; every other
        // window must close before the next step looks for its own, or a
        // step could find the window it has just answered.
        if (caption != kProgressCaption && !WaitUntilDestroyed(window)) {
          failures_.push_back(L"still open after its step: " + caption);
          testing::DismissDialog(window);
        }
      }
      // Anything else that comes up is unexpected: note it and close it, so
      // that a failing test ends instead of waiting for an answer.
      while (!stop_) {
        const HWND extra = testing::FindProcessWindow(WindowQuery{kDialog, std::nullopt});
        // A window whose caption cannot be read any more is on its way out.
        const std::optional<std::wstring> caption = extra ? testing::TextOf(extra) : std::nullopt;
        if (caption && *caption != kProgressCaption) {
          failures_.push_back(L"unexpected window: " + *caption);
          testing::DismissDialog(extra);
          WaitUntilDestroyed(extra);
        }
        Sleep(20);
      }
    });
  }

  // After DoModal: the script must have run through.
  void Finish() {
    stop_ = true;
    thread_.join();
    for (const auto& f : failures_) ADD_FAILURE() << std::string(f.begin(), f.end());
    EXPECT_EQ(done_, steps_.size());
  }

 private:
  std::vector<std::pair<std::wstring, Step>> steps_;
  std::vector<std::wstring> failures_;
  std::atomic<bool> stop_{false};
  std::size_t done_ = 0;
  std::thread thread_;
};

// Prefixes as the main program holds them: "KZQ" and a stand-in stub.
class Prefixes : public PrefixSource {
 public:
  bool Load(int id, std::span<const std::uint8_t>* bytes) override {
    if (id == kContainerPrefixResource) {
      *bytes = kzq_;
      return true;
    }
    if (id == kStubResource) {
      *bytes = stub_;
      return true;
    }
    return false;
  }

 private:
  Bytes kzq_{'K', 'Z', 'Q'};
  Bytes stub_ = testing::PatternBytes(kStubLength, 77, false);
};

class JobWindowTest : public ::testing::Test {
 protected:
  JobWindowTest() : storage_(dir_ / "settings", [](const fs::path&, std::uint32_t) {}) {
    fs::create_directories(dir_ / "settings");
    fs::create_directories(dir_ / "in");
    options_ = DefaultOptions();
    options_.OutputToPrivateDisk = 0;  // outputs beside their sources
    table_.SetLanguage(0);
  }

  JobEnvironment Environment() {
    JobEnvironment env;
    env.table = &table_;
    env.questions = &dialogs_;
    env.options = &options_;
    env.usb_drive_root = u"Z:\\";
    env.program_path = u"C:\\nowhere\\tarnvault.exe";
    env.prefixes = &prefixes_;
    env.encryption = &ContainerEncryption();
    env.resources = ::GetModuleHandleW(nullptr);
    return env;
  }

  // Runs one job on `source` while `script` plays the user.
  ArchiveResult RunJob(const fs::path& source, UserScript& script) {
    CIndicatorDlg dialog(nullptr, U16(source), Environment());
    script.Start();
    dialog.DoModal();
    script.Finish();
    last_callbacks_after_cancel_ = dialog.callbacks_after_cancel();
    return dialog.result();
  }

  ScratchFolder dir_;
  MessageTable table_;
  Options options_;
  FolderSettingsStorage storage_;
  Prefixes prefixes_;
  JobDialogs dialogs_{table_, options_, nullptr, &storage_};
  int last_callbacks_after_cancel_ = 0;
};

void EnterNewPassword(HWND dialog, const std::wstring& password) {
  ASSERT_TRUE(TypeText(dialog, IDC_PASSWORD, password));
  ASSERT_TRUE(TypeText(dialog, IDC_CONFIRM_PASSWORD, password));
  ASSERT_TRUE(PressButton(dialog, IDOK));
}

void EnterPassword(HWND dialog, const std::wstring& password) {
  ASSERT_TRUE(TypeText(dialog, IDC_DECRYPT_PASSWORD, password));
  ASSERT_TRUE(PressButton(dialog, IDOK));
}

// Reads a message box, presses OK and hands back its text.
UserScript::Step ExpectBox(std::wstring text, std::wstring* seen = nullptr) {
  return [text = std::move(text), seen](HWND box) {
    const auto shown = ChildText(box, testing::kMessageBoxTextId);
    EXPECT_EQ(shown.value_or(L"<none>"), text);
    if (seen != nullptr) *seen = shown.value_or(L"");
    PressButton(box, IDOK);
  };
}

TEST_F(JobWindowTest, EncryptsAFileWithThePasswordDialogAndDecryptsItWithTheOther) {
  WriteBytes(dir_ / "in" / "plan.txt", testing::PatternBytes(70000, 1));
  UserScript encrypt;
  encrypt.Then(L"Encrypt", [](HWND d) { EnterNewPassword(d, L"correct horse"); });
  ASSERT_EQ(RunJob(dir_ / "in" / "plan.txt", encrypt), ArchiveResult::kSuccess);
  ASSERT_TRUE(fs::exists(dir_ / "in" / "plan.txt.vqt"));

  fs::rename(dir_ / "in" / "plan.txt", dir_ / "original.txt");
  UserScript decrypt;
  decrypt.Then(L"Decrypt", [](HWND d) { EnterPassword(d, L"correct horse"); });
  ASSERT_EQ(RunJob(dir_ / "in" / "plan.txt.vqt", decrypt), ArchiveResult::kSuccess);
  EXPECT_EQ(ReadBytes(dir_ / "in" / "plan.txt"), ReadBytes(dir_ / "original.txt"));
}

TEST_F(JobWindowTest, SavedPasswordRunsAFolderTreeWithoutDialogsAndDeletesTheOriginal) {
  fs::create_directories(dir_ / "in" / "Docs" / "Sub");
  WriteText(dir_ / "in" / "Docs" / "a.txt", "alpha");
  WriteBytes(dir_ / "in" / "Docs" / "Sub" / "b.bin", testing::PatternBytes(20000, 2, false));
  const auto before = TreeContents(dir_ / "in");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"saved secret"), 0);
  options_.DeleteAfterEncrypt = 1;
  options_.DeleteAfterDecrypt = 1;

  UserScript none;
  ASSERT_EQ(RunJob(dir_ / "in" / "Docs", none), ArchiveResult::kSuccess);
  EXPECT_FALSE(fs::exists(dir_ / "in" / "Docs")) << "deleted after the container read back";
  ASSERT_TRUE(fs::exists(dir_ / "in" / "Docs.vqt"));

  UserScript again;
  ASSERT_EQ(RunJob(dir_ / "in" / "Docs.vqt", again), ArchiveResult::kSuccess);
  EXPECT_FALSE(fs::exists(dir_ / "in" / "Docs.vqt")) << "deleted after a complete decryption";
  EXPECT_EQ(TreeContents(dir_ / "in"), before);
}

TEST_F(JobWindowTest, OverwriteAnswersAndNoAllKeepTheContainer) {
  fs::create_directories(dir_ / "in" / "T");
  for (const char* name : {"a", "b", "c"}) WriteText(dir_ / "in" / "T" / name, name);
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  UserScript encrypt;
  ASSERT_EQ(RunJob(dir_ / "in" / "T", encrypt), ArchiveResult::kSuccess);
  options_.DeleteAfterDecrypt = 1;
  for (const char* name : {"a", "b", "c"}) WriteText(dir_ / "in" / "T" / name, "mine");

  // Yes for the first file, then No All: the rest stay, and so does the
  // container, since not everything was extracted.
  UserScript decrypt;
  std::wstring first;
  decrypt.Then(L"Confirm File Replace", [&](HWND d) {
    first = ChildText(d, IDC_QUESTION).value_or(L"");
    PressButton(d, IDYES);
  });
  decrypt.Then(L"Confirm File Replace", [](HWND d) { PressButton(d, IDC_NO_ALL); });
  ASSERT_EQ(RunJob(dir_ / "in" / "T.vqt", decrypt), ArchiveResult::kSuccess);
  EXPECT_NE(first.find(L"already contains a file named"), std::wstring::npos)
      << std::string(first.begin(), first.end());
  int replaced = 0;
  for (const char* name : {"a", "b", "c"}) {
    const Bytes content = ReadBytes(dir_ / "in" / "T" / name);
    if (content != Bytes({'m', 'i', 'n', 'e'})) {
      ++replaced;
      EXPECT_EQ(content, Bytes(name, name + 1));
    }
  }
  EXPECT_EQ(replaced, 1);
  EXPECT_TRUE(fs::exists(dir_ / "in" / "T.vqt"));

  // Cancel in the question stops the job quietly.
  UserScript cancel;
  cancel.Then(L"Confirm File Replace", [](HWND d) { PressButton(d, IDCANCEL); });
  EXPECT_EQ(RunJob(dir_ / "in" / "T.vqt", cancel), ArchiveResult::kAborted);
}

TEST_F(JobWindowTest, WrongPasswordAndDamageAreReported) {
  WriteText(dir_ / "in" / "note.txt", "a note");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"right"), 0);
  UserScript encrypt;
  ASSERT_EQ(RunJob(dir_ / "in" / "note.txt", encrypt), ArchiveResult::kSuccess);
  ASSERT_EQ(WriteSavedPassword(storage_, 0, u""), 0);
  fs::remove(dir_ / "in" / "note.txt");

  UserScript wrong;
  wrong.Then(L"Decrypt", [](HWND d) { EnterPassword(d, L"wrong"); });
  wrong.Then(L"Error", ExpectBox(L"The password you typed is incorrect."));
  EXPECT_EQ(RunJob(dir_ / "in" / "note.txt.vqt", wrong), ArchiveResult::kWrongPassword);
  EXPECT_FALSE(fs::exists(dir_ / "in" / "note.txt"));

  RecordingEvents quiet;
  CSelfExtractor directory(NativeFileSystem(), quiet);
  ASSERT_EQ(directory.ReadDirectory(U16(dir_ / "in" / "note.txt.vqt")), ArchiveResult::kSuccess);
  Bytes damaged = ReadBytes(dir_ / "in" / "note.txt.vqt");
  damaged[directory.records()[0].offset + 2 + 3] ^= 0x55;  // inside the file's stream
  WriteBytes(dir_ / "in" / "note.txt.vqt", damaged);
  UserScript broken;
  broken.Then(L"Decrypt", [](HWND d) { EnterPassword(d, L"right"); });
  // The data is bad, not the disk: the box says so.
  broken.Then(L"Message",
              ExpectBox(L"The encrypted file is damaged, and not everything in it could be "
                        L"extracted."));
  EXPECT_EQ(RunJob(dir_ / "in" / "note.txt.vqt", broken), ArchiveResult::kRecordFailed);
  EXPECT_FALSE(fs::exists(dir_ / "in" / "note.txt"));
}

TEST_F(JobWindowTest, CancelActsWithinOneChunkAndLeavesNoContainer) {
  // Large enough that the job is still running when Cancel arrives.
  {
    std::ofstream big(dir_ / "in" / "big.bin", std::ios::binary);
    const Bytes block = testing::PatternBytes(1 << 20, 5, false);
    for (int i = 0; i < 48; ++i)
      big.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size()));
  }
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  // The button, and the Escape key typed while the job runs.
  for (const bool by_key : {false, true}) {
    SCOPED_TRACE(by_key ? "Escape" : "Cancel button");
    UserScript cancel;
    cancel.Then(L"Tarnvault", [by_key](HWND d) {
      // Wait until the job reports progress, then cancel.
      for (int i = 0; i < 2000; ++i) {
        const auto text = ChildText(d, IDC_CURRENT_TEXT);
        if (text && text->find(L'%') != std::wstring::npos) break;
        Sleep(5);
      }
      if (by_key) {
        EXPECT_TRUE(testing::BringToFront(d));
        EXPECT_TRUE(testing::PressKeys({VK_ESCAPE}));
      } else {
        PressButton(d, IDCANCEL);
      }
    });
    EXPECT_EQ(RunJob(dir_ / "in" / "big.bin", cancel), ArchiveResult::kAborted);
    EXPECT_LE(last_callbacks_after_cancel_, 1) << "more than one chunk after Cancel";
    EXPECT_FALSE(fs::exists(dir_ / "in" / "big.bin.vqt"));
    EXPECT_EQ(TreeContents(dir_ / "in").size(), 1u) << "no temporary file stays";
  }
}

TEST_F(JobWindowTest, CancelDuringDecryptionKeepsWhatWasExtracted) {
  fs::create_directories(dir_ / "in" / "T");
  WriteText(dir_ / "in" / "T" / "small", "small");
  {
    std::ofstream big(dir_ / "in" / "T" / "zbig", std::ios::binary);
    const Bytes block = testing::PatternBytes(1 << 20, 6, false);
    for (int i = 0; i < 48; ++i)
      big.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size()));
  }
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  UserScript encrypt;
  ASSERT_EQ(RunJob(dir_ / "in" / "T", encrypt), ArchiveResult::kSuccess);
  fs::create_directories(dir_ / "out");
  const std::u16string out = U16(dir_ / "out");
  std::copy(out.begin(), out.end(), options_.DecryptOutputFolder.begin());
  options_.UseDecryptOutputFolder = 1;

  UserScript cancel;
  cancel.Then(L"Tarnvault", [](HWND d) {
    for (int i = 0; i < 4000; ++i) {
      const auto text = ChildText(d, IDC_TOTAL_TEXT);
      if (text && text->find(L"zbig") != std::wstring::npos) break;
      Sleep(2);
    }
    PressButton(d, IDCANCEL);
  });
  EXPECT_EQ(RunJob(dir_ / "in" / "T.vqt", cancel), ArchiveResult::kAborted);
  const auto extracted = TreeContents(dir_ / "out");
  // The folder and the file finished before Cancel stay; the one cut short
  // never appears.
  EXPECT_TRUE(fs::is_directory(dir_ / "out" / "T"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "T" / "zbig"));
  for (const auto& [name, content] : extracted) {
    if (name == "T/small") {
      EXPECT_EQ(content, Bytes({'s', 'm', 'a', 'l', 'l'}));
    }
  }
}

TEST_F(JobWindowTest, StubFormDecryptsItsOwnFileNextToItAndAlwaysAsks) {
  fs::create_directories(dir_ / "in" / "Box");
  WriteText(dir_ / "in" / "Box" / "one.txt", "one");
  WriteText(dir_ / "in" / "Box" / "two.txt", "two");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"stub pw"), 0);
  options_.SelfDecryptDefault = 1;  // the saved password brings the default choice
  UserScript encrypt;
  ASSERT_EQ(RunJob(dir_ / "in" / "Box", encrypt), ArchiveResult::kSuccess);
  ASSERT_EQ(fs::file_size(dir_ / "in" / "Box.exe") > kStubLength, true);
  fs::create_directories(dir_ / "run");
  fs::rename(dir_ / "in" / "Box.exe", dir_ / "run" / "Box.EXE");
  fs::create_directories(dir_ / "run" / "Box");
  WriteText(dir_ / "run" / "Box" / "one.txt", "mine");

  // The stub takes no options and no saved password: only the caller's.
  JobEnvironment env = Environment();
  env.options = nullptr;
  env.prefixes = nullptr;
  CIndicatorDlg stub(nullptr, U16(dir_ / "run" / "Box.EXE"), env, IndicatorForm::kStubDecryptOnly);
  stub.SetCallerPassword("stub pw");
  UserScript user;
  user.Then(L"Confirm File Replace", [](HWND d) { PressButton(d, IDNO); });
  user.Start();
  stub.DoModal();
  user.Finish();
  EXPECT_EQ(stub.result(), ArchiveResult::kSuccess);
  EXPECT_EQ(ReadBytes(dir_ / "run" / "Box" / "one.txt"), Bytes({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(ReadBytes(dir_ / "run" / "Box" / "two.txt"), Bytes({'t', 'w', 'o'}));
  EXPECT_TRUE(fs::exists(dir_ / "run" / "Box.EXE")) << "the stub never deletes itself";

  // Under any other name the stub does not start its job.
  fs::copy_file(dir_ / "run" / "Box.EXE", dir_ / "run" / "Box.bin");
  CIndicatorDlg renamed(nullptr, U16(dir_ / "run" / "Box.bin"), env,
                        IndicatorForm::kStubDecryptOnly);
  renamed.SetCallerPassword("stub pw");
  renamed.DoModal();
  EXPECT_FALSE(renamed.prepared());
}

// With the output folder inside the dropped folder, "delete after encrypt"
// removes what went into the container and nothing else: the new container
// and the folders that hold it stay, and the user is told.
TEST_F(JobWindowTest, DeleteAfterEncryptKeepsTheNewContainerAndSaysWhatWasKept) {
  fs::create_directories(dir_ / "in" / "Docs" / "out");
  WriteText(dir_ / "in" / "Docs" / "a.txt", "alpha");
  WriteText(dir_ / "in" / "Docs" / "out" / "old.txt", "old");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  options_.DeleteAfterEncrypt = 1;
  options_.UseEncryptOutputFolder = 1;
  const std::u16string out = U16(dir_ / "in" / "Docs" / "out");
  std::copy(out.begin(), out.end(), options_.EncryptOutputFolder.begin());

  UserScript user;
  user.Then(L"Message", ExpectBox(L"2 original files or folders were kept because they changed "
                                  L"during encryption or were not part of it."));
  ASSERT_EQ(RunJob(dir_ / "in" / "Docs", user), ArchiveResult::kSuccess);
  EXPECT_TRUE(fs::exists(dir_ / "in" / "Docs" / "out" / "Docs.vqt"));
  EXPECT_FALSE(fs::exists(dir_ / "in" / "Docs" / "a.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "in" / "Docs" / "out" / "old.txt"));
}

// What the progress window showed at one moment.
struct Shown {
  std::wstring item;      // the text above the overall bar
  std::wstring progress;  // the text above the current record's bar
  int overall = 0;
  int overall_range = 0;
  int current = 0;
};

// Reads the progress window on its own thread whenever the job lets the
// thread's queue through, as a timer of a window of the test on that thread
// comes due: every reading is of a state the job left the window in between
// two steps, never one half drawn.
class ProgressReader {
 public:
  ProgressReader() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    ::RegisterClassW(&window_class);  // fails harmlessly when registered before
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                window_class.hInstance, this);
    EXPECT_NE(window_, nullptr);
    ::SetTimer(window_, 1, USER_TIMER_MINIMUM, nullptr);
  }
  ~ProgressReader() { ::DestroyWindow(window_); }
  ProgressReader(const ProgressReader&) = delete;
  ProgressReader& operator=(const ProgressReader&) = delete;

  const std::vector<Shown>& seen() const { return seen_; }

 private:
  static constexpr const wchar_t* kClassName = L"TarnvaultTestProgressReader";

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_TIMER) {
      reinterpret_cast<ProgressReader*>(::GetWindowLongPtrW(window, GWLP_USERDATA))->Read();
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }

  void Read() {
    const HWND dialog = testing::FindProcessWindow(WindowQuery{kDialog, kProgressCaption});
    if (dialog == nullptr) return;
    Shown shown;
    shown.item = ChildText(dialog, IDC_TOTAL_TEXT).value_or(L"<none>");
    shown.progress = ChildText(dialog, IDC_CURRENT_TEXT).value_or(L"<none>");
    shown.overall =
        static_cast<int>(::SendDlgItemMessageW(dialog, IDC_TOTAL_PROGRESS, PBM_GETPOS, 0, 0));
    shown.overall_range =
        static_cast<int>(::SendDlgItemMessageW(dialog, IDC_TOTAL_PROGRESS, PBM_GETRANGE, FALSE, 0));
    shown.current =
        static_cast<int>(::SendDlgItemMessageW(dialog, IDC_CURRENT_PROGRESS, PBM_GETPOS, 0, 0));
    seen_.push_back(std::move(shown));
  }

  HWND window_ = nullptr;
  std::vector<Shown> seen_;
};

// Every reading must be a state the progress protocol leaves the window in:
// the record in work named after "Adding " or "Extracting ", its percent as
// "Encrypting... " or "Decrypting... " and the number and "%", the current
// bar at that percent, the overall bar at 100 for each record done plus
// that percent, never running backwards. A folder record (reading only) is
// shown once it is done, with the percent text as it was.
void ExpectProgressShown(const std::vector<Shown>& seen,
                         const std::vector<ContainerRecord>& records, JobDirection direction) {
  const bool encrypt = direction == JobDirection::kEncrypt;
  const std::wstring verb = encrypt ? L"Adding " : L"Extracting ";
  const std::wstring base = encrypt ? L"Encrypting... " : L"Decrypting... ";
  // Writing reports File records only; reading every record.
  std::vector<ContainerRecord> reported;
  for (const ContainerRecord& r : records) {
    if (!encrypt || r.kind == RecordKind::kFile) reported.push_back(r);
  }
  std::vector<bool> named(reported.size(), false);
  int last_overall = 0;
  int part_done = 0;
  const bool failed_before = ::testing::Test::HasFailure();
  // One wrong reading tells the story; the rest would only repeat it.
  for (std::size_t i = 0; i < seen.size() && (failed_before || !::testing::Test::HasFailure());
       ++i) {
    const Shown& s = seen[i];
    SCOPED_TRACE(::testing::Message()
                 << "reading " << i << ": " << std::string(s.item.begin(), s.item.end()) << " / "
                 << std::string(s.progress.begin(), s.progress.end()) << " / bars " << s.overall
                 << ", " << s.current);
    EXPECT_EQ(s.overall_range, static_cast<int>(100 * records.size()));
    const auto record =
        std::find_if(reported.begin(), reported.end(), [&](const ContainerRecord& r) {
          return s.item == verb + std::wstring(r.name.begin(), r.name.end());
        });
    ASSERT_NE(record, reported.end()) << "no record is named so";
    const int index = static_cast<int>(record - reported.begin());
    named[static_cast<std::size_t>(index)] = true;
    if (s.progress == base) {
      EXPECT_EQ(s.current, 0) << "no percent yet";
    } else {
      EXPECT_EQ(s.progress, base + std::to_wstring(s.current) + L"%");
    }
    if (record->kind == RecordKind::kFile) {
      EXPECT_EQ(s.overall, index * 100 + s.current);
      if (s.current > 0 && s.current < 100) ++part_done;
    } else {
      EXPECT_EQ(s.overall, (index + 1) * 100);
    }
    EXPECT_GE(s.overall, last_overall) << "the overall bar ran backwards";
    last_overall = s.overall;
  }
  // The files are large enough to be seen part way, each of them.
  EXPECT_GT(part_done, 0) << "no reading while a file was part done";
  for (std::size_t k = 0; k < reported.size(); ++k) {
    if (reported[k].kind == RecordKind::kFile) {
      EXPECT_TRUE(named[k]) << "never shown: " << Utf16ToUtf8(reported[k].name);
    }
  }
}

TEST_F(JobWindowTest, ShowsTheRecordItsPercentAndBothBarsWhileAJobRuns) {
  fs::create_directories(dir_ / "in" / "Tree");
  // Incompressible, so that each file takes many chunks either way.
  WriteBytes(dir_ / "in" / "Tree" / "first.bin", testing::PatternBytes(12 << 20, 8, false));
  WriteBytes(dir_ / "in" / "Tree" / "second.bin", testing::PatternBytes(12 << 20, 9, false));
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);

  std::vector<Shown> encrypting;
  {
    ProgressReader reader;
    UserScript none;
    ASSERT_EQ(RunJob(dir_ / "in" / "Tree", none), ArchiveResult::kSuccess);
    encrypting = reader.seen();
  }
  RecordingEvents quiet;
  CSelfExtractor directory(NativeFileSystem(), quiet);
  ASSERT_EQ(directory.ReadDirectory(U16(dir_ / "in" / "Tree.vqt")), ArchiveResult::kSuccess);
  std::vector<ContainerRecord> records;
  for (const RecordView record : directory.records()) records.push_back(record.ToRecord());
  ASSERT_EQ(records.size(), 4u);
  ExpectProgressShown(encrypting, records, JobDirection::kEncrypt);

  fs::create_directories(dir_ / "out");
  const std::u16string out = U16(dir_ / "out");
  std::copy(out.begin(), out.end(), options_.DecryptOutputFolder.begin());
  options_.UseDecryptOutputFolder = 1;
  std::vector<Shown> decrypting;
  {
    ProgressReader reader;
    UserScript none;
    ASSERT_EQ(RunJob(dir_ / "in" / "Tree.vqt", none), ArchiveResult::kSuccess);
    decrypting = reader.seen();
  }
  ExpectProgressShown(decrypting, records, JobDirection::kDecrypt);
  EXPECT_EQ(TreeContents(dir_ / "out" / "Tree"), TreeContents(dir_ / "in" / "Tree"));
  std::printf("readings of the window: %zu while encrypting, %zu while decrypting\n",
              encrypting.size(), decrypting.size());
}

// Runs `act` once, on the job window's own thread, when the job reports
// its first percent: the job is then part way through its first file.
class AtFirstPercent {
 public:
  explicit AtFirstPercent(std::function<void()> act) {
    act_ = std::move(act);
    hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, OnCall, nullptr, ::GetCurrentThreadId());
  }
  ~AtFirstPercent() {
    if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
    act_ = nullptr;
  }
  AtFirstPercent(const AtFirstPercent&) = delete;
  AtFirstPercent& operator=(const AtFirstPercent&) = delete;
  bool ok() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK OnCall(int code, WPARAM wparam, LPARAM lparam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && act_ && call->message == kMsgEncryptProgress &&
        call->wParam == static_cast<WPARAM>(ProgressCode::kPercent)) {
      const std::function<void()> act = std::move(act_);
      act_ = nullptr;
      act();
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline std::function<void()> act_;
  HHOOK hook_ = nullptr;
};

// The source is cut short while the job reads it. Windows lets nobody write
// a file the job reads; a program of the host under Wine can, as another
// system's program could on a shared folder.
TEST_F(JobWindowTest, ASourceCutShortWhileReadFailsTheJobByNameAndIsKept) {
  if (!testing::UnderWine()) GTEST_SKIP() << "needs a writer Windows sharing does not stop";
  const fs::path source = dir_ / "in" / "big.bin";
  {
    std::ofstream big(source, std::ios::binary);
    const Bytes block = testing::PatternBytes(1 << 20, 6, false);
    for (int i = 0; i < 16; ++i) {
      big.write(reinterpret_cast<const char*>(block.data()),
                static_cast<std::streamsize>(block.size()));
    }
  }
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  options_.DeleteAfterEncrypt = 1;
  AtFirstPercent cut([&] {
    testing::RunUnix({"/usr/bin/truncate", "-s", "1000", testing::UnixPath(source)});
  });
  ASSERT_TRUE(cut.ok());
  UserScript user;
  user.Then(L"Message", ExpectBox(L"'" + source.wstring() +
                                  L"' changed while it was being read, so it was not encrypted.\n"
                                  L"Try again when nothing is writing to it."));
  EXPECT_EQ(RunJob(source, user), ArchiveResult::kSourceChanged);
  EXPECT_EQ(fs::file_size(source), 1000u) << "delete after encrypt kept it";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "in"), fs::directory_iterator()), 1)
      << "no container and no temporary file";
}

// A named pipe given as the item (a path from the command line or the
// forwarder can name one): refused by name before any password is asked,
// and the job never waits for the pipe's writer.
TEST_F(JobWindowTest, APipeIsRefusedByNameBeforeThePassword) {
  const std::wstring pipe =
      L"\\\\.\\pipe\\tarnvault-job-test-" + std::to_wstring(::GetCurrentProcessId());
  testing::PipeServer server(pipe);
  ASSERT_TRUE(server.ok());
  UserScript user;
  user.Then(L"Message", ExpectBox(L"'" + pipe +
                                  L"' can not be encrypted: it is not a file or a folder but a "
                                  L"device, a pipe or a socket."));
  CIndicatorDlg dialog(nullptr, std::u16string(pipe.begin(), pipe.end()), Environment());
  user.Start();
  dialog.DoModal();
  user.Finish();
  EXPECT_FALSE(dialog.prepared());
}

// Questions answered by a script of the test, not by windows.
class ScriptedQuestions : public JobQuestions {
 public:
  std::function<bool(std::u16string*)> password;
  std::function<ConfirmResult()> overwrite;
  bool AskEncryptPassword(std::u16string* out, std::int32_t* self_decrypting) override {
    *self_decrypting = 0;
    return password(out);
  }
  bool AskDecryptPassword(std::u16string* out) override { return password(out); }
  ConfirmResult AskOverwrite(std::u16string_view) override { return overwrite(); }
};

TEST_F(JobWindowTest, APasswordTheCipherCannotTakeIsRefusedOutLoud) {
  WriteText(dir_ / "in" / "plan.txt", "plan");
  ScriptedQuestions questions;
  // What a paste past the field's limit would hand over.
  questions.password = [](std::u16string* out) {
    *out = std::u16string(300, u'p');
    return true;
  };
  JobEnvironment env = Environment();
  env.questions = &questions;
  CIndicatorDlg dialog(nullptr, U16(dir_ / "in" / "plan.txt"), env);
  UserScript user;
  user.Then(L"Message", ExpectBox(L"The password can not be used.\nType a password of 1 to 64 "
                                  L"letters, digits and symbols."));
  user.Start();
  dialog.DoModal();
  user.Finish();
  EXPECT_FALSE(dialog.prepared());
  EXPECT_FALSE(fs::exists(dir_ / "in" / "plan.txt.vqt"));
}

// A program that cannot read its own path cannot keep itself out of what it
// encrypts: it says so and encrypts nothing. Decrypting needs no such care.
TEST_F(JobWindowTest, WithoutItsOwnPathTheProgramRefusesToEncrypt) {
  WriteText(dir_ / "in" / "plan.txt", "plan");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  UserScript first;
  ASSERT_EQ(RunJob(dir_ / "in" / "plan.txt", first), ArchiveResult::kSuccess);
  fs::rename(dir_ / "in" / "plan.txt.vqt", dir_ / "in" / "earlier.vqt");

  JobEnvironment env = Environment();
  env.program_path.clear();
  {
    CIndicatorDlg dialog(nullptr, U16(dir_ / "in" / "plan.txt"), env);
    UserScript user;
    user.Then(L"Message", ExpectBox(L"Error in GetModuleFileName() function..."));
    user.Start();
    dialog.DoModal();
    user.Finish();
    EXPECT_FALSE(dialog.prepared());
    EXPECT_FALSE(fs::exists(dir_ / "in" / "plan.txt.vqt"));
  }
  fs::remove(dir_ / "in" / "plan.txt");
  CIndicatorDlg dialog(nullptr, U16(dir_ / "in" / "earlier.vqt"), env);
  UserScript none;
  none.Start();
  dialog.DoModal();
  none.Finish();
  EXPECT_EQ(dialog.result(), ArchiveResult::kSuccess);
  EXPECT_TRUE(fs::exists(dir_ / "in" / "plan.txt"));
}

TEST_F(JobWindowTest, ASourceNameThatCannotBeStoredIsRefusedWithItsName) {
  // A right-to-left override makes "invoice\u202Etxt.exe" read as
  // "invoiceexe.txt"; Windows lets such a file exist.
  const fs::path disguised = dir_ / "in" / fs::path(u"invoice\u202Etxt.exe");
  WriteText(disguised, "MZ");
  ASSERT_EQ(WriteSavedPassword(storage_, 1, u"pw"), 0);
  UserScript user;
  std::wstring seen;
  user.Then(L"Message", [&](HWND box) {
    seen = ChildText(box, testing::kMessageBoxTextId).value_or(L"");
    PressButton(box, IDOK);
  });
  CIndicatorDlg dialog(nullptr, U16(disguised), Environment());
  user.Start();
  dialog.DoModal();
  user.Finish();
  EXPECT_FALSE(dialog.prepared());
  EXPECT_NE(seen.find(L"can not be encrypted: its name is reserved"), std::wstring::npos);
  EXPECT_NE(seen.find(disguised.wstring()), std::wstring::npos);
}

TEST_F(JobWindowTest, AnExceptionEndsTheJobWithAMessageAndTheWindowCloses) {
  WriteText(dir_ / "in" / "plan.txt", "plan");
  ScriptedQuestions questions;
  questions.password = [](std::u16string*) -> bool { throw std::runtime_error("no memory"); };
  JobEnvironment env = Environment();
  env.questions = &questions;
  {
    // While preparing: the job never runs unprepared.
    CIndicatorDlg dialog(nullptr, U16(dir_ / "in" / "plan.txt"), env);
    UserScript user;
    user.Then(L"Message", ExpectBox(L"The job stopped because of an unexpected error."));
    user.Start();
    dialog.DoModal();
    user.Finish();
    EXPECT_FALSE(dialog.prepared());
    EXPECT_FALSE(fs::exists(dir_ / "in" / "plan.txt.vqt"));
  }
  {
    // While the job runs (the overwrite question throws): it stops, says
    // so once, and the window closes by itself.
    questions.password = [](std::u16string* out) {
      *out = u"pw";
      return true;
    };
    UserScript encrypt;
    CIndicatorDlg writer(nullptr, U16(dir_ / "in" / "plan.txt"), env);
    encrypt.Start();
    writer.DoModal();
    encrypt.Finish();
    ASSERT_EQ(writer.result(), ArchiveResult::kSuccess);
    questions.overwrite = []() -> ConfirmResult { throw std::runtime_error("broken"); };
    UserScript user;
    user.Then(L"Message", ExpectBox(L"The job stopped because of an unexpected error."));
    CIndicatorDlg reader(nullptr, U16(dir_ / "in" / "plan.txt.vqt"), env);
    user.Start();
    reader.DoModal();
    user.Finish();
    EXPECT_NE(reader.result(), ArchiveResult::kSuccess);
    EXPECT_EQ(ReadBytes(dir_ / "in" / "plan.txt"), Bytes({'p', 'l', 'a', 'n'}));
  }
}

// The cipher takes at most 255 bytes: a longer password, or one that does
// not convert, is refused whole and leaves nothing behind, never a cut or
// empty key.
TEST(PasswordToAnsiTest, ConvertsWhatFitsAndRefusesTheRest) {
  constexpr UINT kShiftJis = 932;
  struct Case {
    std::u16string text;
    UINT code_page;
    bool fits;
    std::size_t bytes;
  };
  const std::u16string japanese_127(127, u'\u30D1');  // two bytes each in Shift JIS
  const Case cases[] = {
      {u"", CP_ACP, true, 0},
      {u"correct horse", CP_ACP, true, 13},
      {std::u16string(255, u'a'), CP_ACP, true, 255},
      {std::u16string(256, u'a'), CP_ACP, false, 0},
      {japanese_127 + u"a", kShiftJis, true, 255},
      {japanese_127 + u"\u30D1", kShiftJis, false, 0},
  };
  for (const Case& c : cases) {
    PasswordBuffer buffer;
    buffer.fill('x');
    EXPECT_EQ(PasswordToAnsi(c.text, &buffer, c.code_page), c.fits) << c.text.size();
    EXPECT_EQ(std::string(buffer.data()).size(), c.bytes) << c.text.size();
    EXPECT_EQ(buffer.back(), '\0');
  }
}

TEST(PasswordToAnsiTest, ACallerPasswordTooLongForTheCipherIsRefused) {
  MessageTable table(MessageTableKind::kStub);
  JobEnvironment env;
  env.table = &table;
  CIndicatorDlg job(nullptr, u"C:\\x\\a.exe", env, IndicatorForm::kStubDecryptOnly);
  EXPECT_TRUE(job.SetCallerPassword(std::string(255, 'p')));
  EXPECT_FALSE(job.SetCallerPassword(std::string(256, 'p')));
}

}  // namespace
}  // namespace tarnvault
