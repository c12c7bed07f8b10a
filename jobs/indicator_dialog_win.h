// The progress window of one job: it decides the direction, gathers the
// records, asks for the password and the overwrite answers, runs the
// container code inside its own message handler, shows progress, deletes
// originals when the options say so and reports failures. The stub carries
// the decryption-only form of the same window.
//
// Windows only.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>

#include "format/container.h"
#include "jobs/job_encryption.h"
#include "jobs/job_plan.h"
#include "jobs/job_questions.h"
#include "settings/settings_records.h"
#include "ui/message_table.h"
#include "ui/modal_dialog_win.h"

namespace tarnvault {

// Window messages of the progress protocol. Towards the notify window (the
// main window) kMsgEncryptProgress(0, 0) means "a job started" and
// kMsgDecryptProgress(0, 0) "the job ended".
inline constexpr UINT kMsgEncryptProgress = WM_APP + 100;
inline constexpr UINT kMsgDecryptProgress = WM_APP + 101;
inline constexpr UINT kMsgRunJob = WM_APP + 102;

enum class IndicatorForm {
  kFull,             // the main program: both directions, options, deletion
  kStubDecryptOnly,  // the stub: decryption of its own file, always asking
};

// What a job takes from the program that runs it: the main program fills
// every field once (its application object owns what they point to) and
// hands a copy to each job; the stub fills table, questions and resources.
// Pointers are borrowed and must outlive the dialog.
struct JobEnvironment {
  // The texts, in the language the program chose. Required.
  const MessageTable* table = nullptr;
  // Who answers the password and overwrite questions. Null: every question
  // is answered "cancel", so a job that must ask ends without output.
  JobQuestions* questions = nullptr;
  // The application's decoded options; read before every run. Required in
  // the full form, unused in the stub form.
  const Options* options = nullptr;
  // "X:\" of the drive that holds the running program (the output folder
  // with OutputToPrivateDisk).
  std::u16string usb_drive_root;
  // The running program's file: it is never encrypted. Empty when the
  // program could not read its own path: then no encryption runs at all (a
  // message says why), as the program could not keep itself out of it.
  std::u16string program_path;
  // The stub (141) and "KZQ" (160) prefixes; null in the stub form. Without
  // them an encryption ends with message 56.
  PrefixSource* prefixes = nullptr;
  // Listing and writing for encryption (ContainerEncryption()); null in the
  // stub form, which never encrypts. Without it the full form encrypts
  // nothing: a dropped item that is no container closes the window.
  JobEncryption* encryption = nullptr;
  // The module holding the dialog templates and bitmaps; null: the
  // process's own.
  HINSTANCE resources = nullptr;
};

// The job's password buffer: bytes of the ANSI code page, zero-filled, one
// more than the longest password so that it always ends in a zero.
using PasswordBuffer = std::array<char, kPasswordBufferSize + 1>;

// Converts a typed password into `out` in `code_page` (CP_ACP: the
// system's ANSI code page, as every program of the system converts). True
// when it converted and fits the cipher's kPasswordBufferSize - 1 bytes.
// False otherwise, with `out` all zeros: a password is never cut short or
// turned into an empty one behind the user's back. Characters the code page
// lacks become its default character, the same in every program.
bool PasswordToAnsi(std::u16string_view text, PasswordBuffer* out, UINT code_page = CP_ACP);

class CIndicatorDlg final : public ModalDialog {
 public:
  CIndicatorDlg(HWND parent, std::u16string source_path, JobEnvironment environment,
                IndicatorForm form = IndicatorForm::kFull);
  ~CIndicatorDlg() override;

  // The window told when the job starts and ends; may stay empty.
  void set_notify_window(HWND window) { notify_window_ = window; }

  // A password placed by the caller (the stub's password window): no
  // password is asked for. `ansi` is in the ANSI code page (PasswordToAnsi).
  // False, and nothing placed, when it is longer than the cipher takes
  // (kPasswordBufferSize - 1 bytes).
  bool SetCallerPassword(std::string_view ansi);

  // The output folder given by the caller (the stub: its own folder).
  void set_output_folder(std::u16string folder) { output_folder_ = std::move(folder); }

  // Runs the window modally over the parent; returns when the job is over.
  // The modal result means nothing: the job shows itself through files and
  // messages.
  INT_PTR DoModal() { return ModalDialog::DoModal(parent_); }

  // What the last run did, for callers and tests.
  ArchiveResult result() const { return result_; }
  bool prepared() const { return prepared_; }
  JobDirection direction() const { return direction_; }
  // Progress callbacks that arrived after Cancel was pressed: the container
  // code stops at its next check, so this stays at most one chunk's worth.
  int callbacks_after_cancel() const { return callbacks_after_cancel_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;
  // The job never runs unprepared and never leaves a window that cannot be
  // closed (indicator_dialog_win.cpp).
  void OnException(UINT message) noexcept override;

 private:
  class Events;

  void OnShowWindow(BOOL shown);
  void OnRunJob();
  LRESULT OnProgress(JobDirection direction, WPARAM code, LPARAM arg);
  void OnCancel();
  void OnTimer(UINT_PTR id);

  int PrepareJob();
  bool AskPassword();
  void RunEncryptJob();
  void RunDecryptJob();
  void ResetProgress();
  void EndJob();
  void DeleteItem(const std::u16string& path);
  void DeleteEncryptedSource(const ContainerRecordList& records);
  void RefreshDesktopAfterDeleting(const std::u16string& path);
  void PumpMessages();
  void ShowMessageId(int id, MessageIcon icon);
  void WipePassword();

  HWND parent_;
  HWND notify_window_ = nullptr;
  std::u16string source_path_;
  std::u16string output_folder_;
  JobEnvironment env_;
  IndicatorForm form_;
  std::unique_ptr<Events> events_;
  std::unique_ptr<CSelfExtractor> extractor_;

  JobDirection direction_ = JobDirection::kDecrypt;
  // ANSI code page text and a terminating zero; zeroed when the job ends.
  PasswordBuffer password_{};
  int self_decrypting_ = 0;
  bool caller_password_ = false;
  bool cancel_requested_ = false;
  bool first_show_done_ = false;
  bool job_started_ = false;
  bool job_done_ = false;
  bool prepared_ = false;
  std::uint64_t records_done_ = 0;
  // The percent the window shows for the current record; -1 when the bars
  // moved otherwise since.
  int shown_percent_ = -1;
  ULONGLONG last_pump_ms_ = 0;  // when the percent last drained the queue
  ProgressScale progress_scale_{0};
  bool error_shown_ = false;
  int callbacks_after_cancel_ = 0;
  ArchiveResult result_ = ArchiveResult::kAborted;
};

}  // namespace tarnvault
