// The base of the modal dialogs built from numbered templates: runs the
// dialog on the shared dialog procedure (ui/dialog_base_win.h).
//
// An exception that reaches the dialog procedure ends the dialog with
// kDialogFailed, so a caller sees a failed dialog instead of a terminated
// program.
//
// Windows only.
#pragma once

#include <windows.h>

#include "ui/dialog_base_win.h"

namespace tarnvault {

// The result of a dialog that could not be shown or failed while it ran
// (DialogBoxParamW's own failure value).
inline constexpr INT_PTR kDialogFailed = -1;

class ModalDialog : public DialogBase {
 public:
  // `resources` holds the template `template_id` (and the bitmaps the
  // dialog shows); null means the process's own module.
  ModalDialog(HINSTANCE resources, int template_id) noexcept;

  // Runs the dialog modally, owned by `owner` (null: no owner window), and
  // returns the value it ended with, or kDialogFailed. Not re-entrant for
  // one object.
  INT_PTR DoModal(HWND owner = nullptr);

 protected:
  // The default ends the dialog with IDCANCEL for IDCANCEL (Cancel button,
  // Escape, the close command) and leaves everything else alone.
  bool OnCommand(int id, int code, HWND control) override;
  // Ends the dialog with kDialogFailed.
  void OnException(UINT message) noexcept override;

  void End(INT_PTR result);

 private:
  int template_id_;
};

}  // namespace tarnvault
