#include "jobs/indicator_dialog_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <utility>

#include "base/secure_wipe.h"
#include "base/text.h"
#include "format/aes.h"
#include "resources/resource_ids.h"
#include "ui/message_box.h"
#include "win/message_pump_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

constexpr UINT_PTR kCloseTimer = 1;
constexpr UINT kCloseDelayMs = 10;
// The longest the queue waits while the percent stands still.
constexpr ULONGLONG kPumpIntervalMs = 10;
// Shown as it is, in every language.
constexpr std::u16string_view kProgramPathUnknownText = u"Error in GetModuleFileName() function...";

}  // namespace

bool PasswordToAnsi(std::u16string_view text, PasswordBuffer* out, UINT code_page) {
  SecureWipe(out->data(), out->size());
  if (text.empty()) return true;
  // Converted where it lies: no copy of the password is left to wipe.
  const std::wstring_view wide = WideView(text);
  // One byte more than the cipher takes: a result that fills it was too
  // long, where a buffer of the exact size would only report a failure.
  const int n =
      ::WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out->data(),
                            static_cast<int>(kPasswordBufferSize), nullptr, nullptr);
  if (n <= 0 || static_cast<std::size_t>(n) >= kPasswordBufferSize) {
    SecureWipe(out->data(), out->size());
    return false;
  }
  return true;
}

// The container code's events, delivered to the window as the synchronous
// progress messages of the protocol.
class CIndicatorDlg::Events final : public JobEvents {
 public:
  explicit Events(CIndicatorDlg& owner) : owner_(owner) {}

  bool Started(Direction d) override { return Send(d, ProgressCode::kStart, 0) != 0; }
  bool RecordBegins(Direction d, const RecordView& record) override {
    return Send(d, ProgressCode::kRecordBegins, reinterpret_cast<LPARAM>(&record)) != 0;
  }
  bool RecordDone(Direction d) override { return Send(d, ProgressCode::kRecordDone, 0) != 0; }
  bool Percent(Direction d, int percent) override {
    return Send(d, ProgressCode::kPercent, reinterpret_cast<LPARAM>(&percent)) != 0;
  }
  void Reset(Direction d) override { Send(d, ProgressCode::kReset, 0); }
  ConfirmResult AskOverwrite(std::u16string_view name) override {
    const std::u16string text(name);
    return static_cast<ConfirmResult>(Send(Direction::kDecrypt, ProgressCode::kOverwriteQuestion,
                                           reinterpret_cast<LPARAM>(text.c_str())));
  }

  int ShowMessage(const UserMessage& message) override {
    // In the stub nothing follows a wrong password but the program's end:
    // the box stands alone rather than over an empty progress window.
    if (owner_.form_ == IndicatorForm::kStubDecryptOnly &&
        message.id == message_id::kWrongPassword) {
      ::ShowWindow(owner_.window(), SW_HIDE);
    }
    return ShowUserMessage(*owner_.env_.table, message);
  }

  void ShowFileError(const std::u16string& path, SystemError error) override {
    ShowFileErrorBox(*owner_.env_.table, path, static_cast<DWORD>(error));
  }

  void NotifyCreated(const std::u16string& path) override {
    ::SHChangeNotify(SHCNE_CREATE, SHCNF_PATHW, WideCStr(path), nullptr);
  }

 private:
  LRESULT Send(Direction d, ProgressCode code, LPARAM arg) {
    const UINT message = d == Direction::kEncrypt ? kMsgEncryptProgress : kMsgDecryptProgress;
    return ::SendMessageW(owner_.window(), message, static_cast<WPARAM>(code), arg);
  }

  CIndicatorDlg& owner_;
};

CIndicatorDlg::CIndicatorDlg(HWND parent, std::u16string source_path, JobEnvironment environment,
                             IndicatorForm form)
    : ModalDialog(environment.resources, IDD_INDICATOR),
      parent_(parent),
      source_path_(std::move(source_path)),
      env_(std::move(environment)),
      form_(form),
      events_(std::make_unique<Events>(*this)),
      extractor_(std::make_unique<CSelfExtractor>(NativeFileSystem(), *events_)) {}

CIndicatorDlg::~CIndicatorDlg() { WipePassword(); }

bool CIndicatorDlg::SetCallerPassword(std::string_view ansi) {
  WipePassword();
  if (ansi.size() >= kPasswordBufferSize) return false;
  std::memcpy(password_.data(), ansi.data(), ansi.size());
  caller_password_ = true;
  return true;
}

void CIndicatorDlg::WipePassword() { SecureWipe(password_.data(), password_.size()); }

// An exception ended the handler of `message`. The job never runs
// unprepared and never leaves a window that cannot be closed: preparation
// closes the window, a running job stops and ends as any job ends, and the
// user is told once.
void CIndicatorDlg::OnException(UINT message) noexcept {
  extractor_->Abort();
  if (job_done_) return;
  try {
    if (!error_shown_) {
      error_shown_ = true;
      ShowMessageId(message_id::kUnexpectedError, MessageIcon::kError);
    }
  } catch (...) {
    // Telling the user failed as well; ending the job matters more.
  }
  if (message == WM_INITDIALOG || !prepared_) {
    prepared_ = false;
    WipePassword();
    extractor_->SetPassword({});
    End(IDCANCEL);
  } else if (message == kMsgRunJob) {
    result_ = ArchiveResult::kOutputFailed;
    WipePassword();
    extractor_->SetPassword({});
    EndJob();
  }
  // Anywhere else (a progress message inside the running job) the abort
  // ends the job at its next check.
}

bool CIndicatorDlg::OnCommand(int id, int /*code*/, HWND /*control*/) {
  if (id != IDCANCEL) return false;
  OnCancel();
  return true;
}

INT_PTR CIndicatorDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  switch (message) {
    case WM_SHOWWINDOW:
      OnShowWindow(static_cast<BOOL>(wparam));
      return 0;
    case kMsgRunJob:
      OnRunJob();
      break;
    case kMsgEncryptProgress:
    case kMsgDecryptProgress:
      // The reply goes back to the container code through DWLP_MSGRESULT.
      *handled = true;
      return OnProgress(
          message == kMsgEncryptProgress ? JobDirection::kEncrypt : JobDirection::kDecrypt, wparam,
          lparam);
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wparam));
      break;
    case WM_LBUTTONDOWN:
      // The window has no caption to drag: its body serves as one.
      ::ReleaseCapture();
      ::SendMessageW(window(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
      break;
    default:
      return 0;
  }
  *handled = true;
  return TRUE;
}

BOOL CIndicatorDlg::OnInitDialog() {
  if (env_.table != nullptr) {
    SetItemText(IDCANCEL, *env_.table, message_id::kCancel);
  }
  if (PrepareJob() != 1) {
    WipePassword();
    End(IDCANCEL);
    return TRUE;
  }
  prepared_ = true;
  return TRUE;
}

void CIndicatorDlg::OnShowWindow(BOOL shown) {
  if (!shown || first_show_done_) return;
  first_show_done_ = true;
  ::SetForegroundWindow(window());
  ::PostMessageW(window(), kMsgRunJob, 0, 0);
}

int CIndicatorDlg::PrepareJob() {
  if (source_path_.empty() || env_.table == nullptr) return 0;
  if (form_ == IndicatorForm::kFull && env_.options == nullptr) return 0;
  extractor_->ClearRecords();
  extractor_->SetSourceFolder(std::u16string(ParentPath(source_path_)));
  FileSystem& fs = NativeFileSystem();

  if (form_ == IndicatorForm::kStubDecryptOnly) {
    // The stub only ever reads its own file, and only under an .exe name.
    if (!EndsWithNoCase(source_path_, u".exe")) return 0;
    direction_ = JobDirection::kDecrypt;
    extractor_->SetContainerPath(source_path_);
    if (output_folder_.empty()) output_folder_ = std::u16string(ParentPath(source_path_));
    if (!caller_password_) return 0;
    extractor_->SetPassword(password_.data());
    return 1;
  }

  direction_ = DecideDirection(fs, source_path_);
  if (direction_ == JobDirection::kEncrypt) {
    if (env_.encryption == nullptr) return 0;
    // Without its own path the program cannot keep itself out of the
    // records, and deleting the originals would delete it.
    if (env_.program_path.empty()) {
      ShowMessageBox(MessageBoxContent{
          std::u16string(kProgramPathUnknownText),
          std::u16string(env_.table->GetText(message_id::kCaptionMessage)), kErrorBoxStyle});
      return 0;
    }
    RecordList list = env_.encryption->ListItem(fs, source_path_, env_.program_path);
    if (list.problem == RecordListProblem::kUnreadable) {
      ShowFileErrorBox(*env_.table, list.failed_path, static_cast<DWORD>(list.error));
    }
    if (const auto message = RecordListMessage(list)) ShowUserMessage(*env_.table, *message);
    if (list.problem != RecordListProblem::kNone) return 0;
    extractor_->SetRecords(std::move(list.records));
  } else {
    extractor_->SetContainerPath(source_path_);
  }

  if (caller_password_) {
    extractor_->SetPassword(password_.data());
    return 1;
  }
  if (output_folder_.empty()) {
    output_folder_ =
        ChooseOutputFolder(*env_.options, env_.usb_drive_root, direction_, source_path_);
  }
  if (!AskPassword()) return 0;
  return output_folder_.empty() ? 0 : 1;
}

// The question of the direction; the program that answers it decides
// whether the user is asked at all (a saved password is not).
bool CIndicatorDlg::AskPassword() {
  std::u16string typed;
  bool answered = false;
  if (env_.questions == nullptr) {
    answered = false;
  } else if (direction_ == JobDirection::kEncrypt) {
    std::int32_t self_decrypting = 0;
    answered = env_.questions->AskEncryptPassword(&typed, &self_decrypting) && !typed.empty();
    self_decrypting_ = self_decrypting == 1 ? 1 : 0;
  } else {
    answered = env_.questions->AskDecryptPassword(&typed) && !typed.empty();
  }
  const bool converted = answered && PasswordToAnsi(typed, &password_);
  SecureWipe(typed.data(), typed.size() * sizeof(char16_t));
  if (answered && !converted) {
    // A password the cipher cannot take exactly is refused out loud, never
    // shortened or emptied behind the user's back.
    ShowMessageId(message_id::kUnusablePassword, MessageIcon::kError);
    return false;
  }
  if (converted) extractor_->SetPassword(password_.data());
  return converted;
}

void CIndicatorDlg::OnRunJob() {
  if (job_started_ || !prepared_) return;
  job_started_ = true;
  if (direction_ == JobDirection::kEncrypt) {
    RunEncryptJob();
  } else {
    RunDecryptJob();
  }
  WipePassword();
  extractor_->SetPassword({});
}

void CIndicatorDlg::RunEncryptJob() {
  ResetProgress();
  SetItemText(IDC_CURRENT_TEXT, u"Encrypting... ");

  const JobOptions options = MakeJobOptions(*env_.options, self_decrypting_);
  const std::u16string output =
      EncryptOutputPath(output_folder_, source_path_, self_decrypting_ == 1);
  extractor_->SetPayloadOffset(self_decrypting_ == 1 ? kStubLength : kContainerPrefixLength);
  PrefixSource* prefixes = env_.prefixes;
  if (prefixes == nullptr) {
    result_ = ArchiveResult::kPrefixMissing;
  } else {
    result_ = env_.encryption->WriteContainer(
        *extractor_, *prefixes, self_decrypting_ == 1 ? kStubResource : kContainerPrefixResource,
        output, options);
  }

  if (result_ == ArchiveResult::kSuccess && env_.options->DeleteAfterEncrypt == 1) {
    // The output may sit on a drive that loses writes: the original goes
    // only once the container reads back completely.
    ContainerRecordList written = extractor_->TakeRecords();
    if (VerifyContainer(NativeFileSystem(), output, password_.data(), &written) ==
        ArchiveResult::kSuccess) {
      DeleteEncryptedSource(written);
    } else {
      result_ = ArchiveResult::kOutputFailed;
    }
  }
  // An aborted encryption leaves no output: the container code never put
  // its file in place, and a file already under that name is not ours.
  if (const auto message = EndMessageFor(JobDirection::kEncrypt, result_,
                                         extractor_->last_failure(), extractor_->failed_path())) {
    ShowUserMessage(*env_.table, UserMessage{message->id, message->icon, MessageButtons::kOk,
                                             message_id::kCaptionMessage, message->args});
  }
  EndJob();
}

void CIndicatorDlg::RunDecryptJob() {
  extractor_->ReadDirectory(source_path_);
  ResetProgress();
  SetItemText(IDC_CURRENT_TEXT, *env_.table, message_id::kDecrypting);

  extractor_->SetPayloadOffset(PayloadOffsetFor(source_path_));
  JobOptions options;
  if (form_ == IndicatorForm::kStubDecryptOnly) {
    options.confirm_overwrite = 1;  // the stub always asks and never deletes
  } else {
    options = MakeJobOptions(*env_.options, 0);
  }
  result_ = extractor_->ExtractAll(output_folder_, options);
  if (result_ == ArchiveResult::kSuccess && form_ == IndicatorForm::kFull &&
      options.delete_after_decrypt == 1 && !extractor_->skipped()) {
    DeleteItem(source_path_);
  }
  if (const auto message = EndMessageFor(JobDirection::kDecrypt, result_,
                                         extractor_->last_failure(), extractor_->failed_path())) {
    ShowMessageId(message->id, message->icon);
  }
  EndJob();
}

// Deletes what went into the container, each file only as it was read, and
// says how many originals stayed.
void CIndicatorDlg::DeleteEncryptedSource(const ContainerRecordList& records) {
  const DeletionReport report =
      DeleteEncryptedOriginals(NativeFileSystem(), std::u16string(ParentPath(source_path_)),
                               records, extractor_->source_stamps());
  RefreshDesktopAfterDeleting(source_path_);
  if (report.kept > 0) {
    const std::string count = std::to_string(report.kept);
    ShowUserMessage(*env_.table, UserMessage{message_id::kOriginalsKept,
                                             MessageIcon::kInformation,
                                             MessageButtons::kOk,
                                             message_id::kCaptionMessage,
                                             {std::u16string(count.begin(), count.end())}});
  }
}

// Both bars at 0; the overall bar counts every record, folders included.
void CIndicatorDlg::ResetProgress() {
  const HWND total = Item(IDC_TOTAL_PROGRESS);
  const HWND current = Item(IDC_CURRENT_PROGRESS);
  progress_scale_ = ProgressScale(extractor_->record_count());
  ::SendMessageW(total, PBM_SETRANGE32, 0, progress_scale_.range());
  ::SendMessageW(current, PBM_SETRANGE32, 0, 100);
  ::SendMessageW(total, PBM_SETPOS, 0, 0);
  ::SendMessageW(current, PBM_SETPOS, 0, 0);
}

void CIndicatorDlg::EndJob() {
  cancel_requested_ = false;
  job_done_ = true;
  if (notify_window_ != nullptr) ::PostMessageW(notify_window_, kMsgDecryptProgress, 0, 0);
  ::SetTimer(window(), kCloseTimer, kCloseDelayMs, nullptr);
}

LRESULT CIndicatorDlg::OnProgress(JobDirection direction, WPARAM code, LPARAM arg) {
  if (cancel_requested_) ++callbacks_after_cancel_;
  const HWND total = Item(IDC_TOTAL_PROGRESS);
  const HWND current = Item(IDC_CURRENT_PROGRESS);
  switch (static_cast<ProgressCode>(code)) {
    case ProgressCode::kStart:
      records_done_ = 0;
      shown_percent_ = -1;
      if (notify_window_ != nullptr) ::SendMessageW(notify_window_, kMsgEncryptProgress, 0, 0);
      return 1;
    case ProgressCode::kRecordBegins: {
      const auto* record = reinterpret_cast<const RecordView*>(arg);
      std::u16string text = direction == JobDirection::kEncrypt ? u"Adding " : u"Extracting ";
      SetItemText(IDC_TOTAL_TEXT, text.append(record->name));
      shown_percent_ = -1;
      ::UpdateWindow(window());
      return 1;
    }
    case ProgressCode::kRecordDone:
      ::SendMessageW(total, PBM_SETPOS,
                     static_cast<WPARAM>(progress_scale_.Position(records_done_ + 1, 0)), 0);
      ++records_done_;
      shown_percent_ = -1;
      PumpMessages();
      return 1;
    case ProgressCode::kPercent: {
      const int percent = *reinterpret_cast<const int*>(arg);
      // The percent comes for every 4 KiB; the window is drawn again only
      // when it changes, and the queue is drained then or once 10 ms have
      // passed: often enough for painting and a prompt Cancel, seldom
      // enough that neither slows the job.
      const ULONGLONG now = ::GetTickCount64();
      if (percent == shown_percent_ && now - last_pump_ms_ < kPumpIntervalMs) return 1;
      last_pump_ms_ = now;
      if (percent != shown_percent_) {
        shown_percent_ = percent;
        const int id =
            direction == JobDirection::kEncrypt ? message_id::kEncrypting : message_id::kDecrypting;
        SetItemText(IDC_CURRENT_TEXT,
                    FormatMessageText(u"%s%d%%", {env_.table->GetText(id), percent}));
        ::SendMessageW(current, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        ::SendMessageW(total, PBM_SETPOS,
                       static_cast<WPARAM>(progress_scale_.Position(records_done_, percent)), 0);
        ::UpdateWindow(window());
      }
      PumpMessages();
      return 1;
    }
    case ProgressCode::kReset:
      records_done_ = 0;
      shown_percent_ = -1;
      return 1;
    case ProgressCode::kOverwriteQuestion: {
      if (env_.questions == nullptr) return static_cast<LRESULT>(ConfirmResult::kCancel);
      const std::u16string_view name(reinterpret_cast<const char16_t*>(arg));
      return static_cast<LRESULT>(env_.questions->AskOverwrite(name));
    }
  }
  return 1;
}

// Takes every queued message of the thread: painting, dragging and the
// Cancel button keep working while the job runs inside a handler.
void CIndicatorDlg::PumpMessages() {
  // A quit request stays for the modal loop that owns it, and ends the job.
  if (!DispatchWaitingMessages(window())) extractor_->Abort();
}

void CIndicatorDlg::OnCancel() {
  // Once the job has ended the window is closing anyway; a pending cancel
  // would only hold the closing timer back.
  if (job_done_) return;
  ::SendMessageW(Item(IDC_TOTAL_PROGRESS), PBM_SETPOS, 0, 0);
  shown_percent_ = -1;
  cancel_requested_ = true;
  extractor_->Abort();
}

void CIndicatorDlg::OnTimer(UINT_PTR id) {
  if (id != kCloseTimer || cancel_requested_) return;
  ::KillTimer(window(), kCloseTimer);
  End(IDOK);
}

void CIndicatorDlg::DeleteItem(const std::u16string& path) {
  const std::wstring wide = WideText(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    // The shell's delete takes a list ending in two zeros. No confirmation,
    // no progress, no error boxes, and no recycle bin.
    std::wstring list = wide;
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
    ::SHFileOperationW(&operation);
  } else {
    ::DeleteFileW(wide.c_str());
  }
  RefreshDesktopAfterDeleting(path);
}

void CIndicatorDlg::RefreshDesktopAfterDeleting(const std::u16string& path) {
  wchar_t desktop[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)) &&
      EqualsNoCase(U16View(desktop), std::u16string_view(path).substr(0, std::wcslen(desktop)))) {
    ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop, nullptr);
  }
}

void CIndicatorDlg::ShowMessageId(int id, MessageIcon icon) {
  ShowUserMessage(*env_.table,
                  UserMessage{id, icon, MessageButtons::kOk, message_id::kCaptionMessage, {}});
}

}  // namespace tarnvault
