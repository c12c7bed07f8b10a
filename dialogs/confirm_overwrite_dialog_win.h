// The question a job asks when an output file already exists. Shared by the
// main program and the self-decrypting stub, so it depends only on the
// message table and the dialog base of ui/.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "format/job_events.h"
#include "ui/message_table.h"
#include "ui/modal_dialog_win.h"
#include "ui/overwrite_question.h"

namespace tarnvault {

// Asks whether to replace an existing file.
//
// The question always shows whole: the window grows downwards (within the
// work area of its screen) for a question that needs more lines than the
// template gives it, and only a name that would not fit even then is
// shortened further in the middle.
//
// DoModal returns a ConfirmResult value (format/job_events.h): 6 replace this
// file ("Yes"), 7 keep it ("No"), 1000 replace it and all further files
// ("Yes All"), 1001 keep it and all further files ("No All"), 2 cancel the
// job ("Cancel", Escape or the close command); or kDialogFailed when the
// dialog could not run, which a caller treats as cancel. Nothing else ends
// the dialog.
class CConfirmOverwriteDlg : public ModalDialog {
 public:
  static constexpr std::size_t kNameCapacity = kQuestionNameCapacity;

  // `table` is borrowed for the dialog's life; the name is copied
  // (ShortenNameForQuestion). `resources` holds template 166; null: the
  // process's own module.
  CConfirmOverwriteDlg(const MessageTable& table, std::u16string_view file_name,
                       HINSTANCE resources = nullptr);

  const std::u16string& file_name() const noexcept { return file_name_; }
  // Message 55 with the name in place of its placeholder; set when the
  // dialog initialises.
  const std::u16string& question() const noexcept { return question_; }
  // The name as the question shows it, after any shortening to fit.
  const std::u16string& shown_name() const noexcept { return shown_name_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(int id, int code, HWND control) override;
  INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

 private:
  std::u16string QuestionFor(std::u16string_view name) const;
  // Makes room for the question, or shortens the name until it fits.
  void FitQuestion();

  const MessageTable& table_;
  std::u16string file_name_;
  std::u16string shown_name_;
  std::u16string question_;
};

// Runs the question for `file_name` and hands back the answer as a job takes
// it; a dialog that could not run counts as cancel.
ConfirmResult AskReplaceExisting(const MessageTable& table, std::u16string_view file_name,
                                 HINSTANCE resources = nullptr);

}  // namespace tarnvault
