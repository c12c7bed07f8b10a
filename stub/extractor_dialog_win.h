// The stub's password window (template 103): asks for the password of the
// payload appended to the stub's own file, then hides itself and runs the
// decryption-only job over that file, writing next to it.
//
// Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "jobs/indicator_dialog_win.h"
#include "jobs/job_questions.h"
#include "ui/controls_win.h"
#include "ui/key_picture_win.h"
#include "ui/message_table.h"
#include "ui/modal_dialog_win.h"

namespace tarnvault {

// The key picture's frames, in the order typing shows them; the list ends
// in a non-positive entry.
inline constexpr int kStubKeyCycle[] = {131, 134, 133, 132, -1};

// The stub answers only the overwrite question: its password comes from its
// own window before the job starts.
class StubQuestions final : public JobQuestions {
 public:
  // `table` is borrowed; `resources` holds template 166.
  StubQuestions(const MessageTable& table, HINSTANCE resources)
      : table_(table), resources_(resources) {}
  ConfirmResult AskOverwrite(std::u16string_view file_name) override;

 private:
  const MessageTable& table_;
  HINSTANCE resources_;
};

// DoModal runs the whole exchange: IDOK once a job has run (whatever its
// result: a wrong password means starting the program again), IDCANCEL when
// the user cancelled, kDialogFailed when the window could not run.
class CExtractorDlg : public ModalDialog {
 public:
  static constexpr std::size_t kPasswordLimit = 256;

  // `table` is the stub's view of the message table (the window selects
  // Japanese in it); `program_path` is the file the job reads and the folder
  // it writes to, the stub's own. `resources` holds the templates, bitmaps
  // and icon; null: the process's own module.
  CExtractorDlg(MessageTable& table, std::u16string program_path, HINSTANCE resources = nullptr);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  void OnOk();
  void ShowOwnedMessage(MessageId id, const MessageBoxStyle& style);
  void PaintMinimised();

  MessageTable& table_;
  std::u16string program_path_;
  StubQuestions questions_;

  ClaWholePasteEdit password_edit_;
  ClaAprStatic password_label_;
  KeyPicture key_picture_;
  SizedBitmap background_;
};

}  // namespace tarnvault
