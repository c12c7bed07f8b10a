// The base of the modal dialogs built from numbered templates: runs the
// dialog, keeps `this` with the window from WM_INITDIALOG on, hands each
// message to a virtual handler, and hands the controls' look requests back
// to the custom controls (ReflectToControl).
//
// No exception leaves the dialog procedure: one that reaches it ends the
// dialog with kDialogFailed, so a caller sees a failed dialog instead of a
// terminated program.
//
// Windows only.
#pragma once

#include <windows.h>

namespace tarnvault {

// The result of a dialog that could not be shown or failed while it ran
// (DialogBoxParamW's own failure value).
inline constexpr INT_PTR kDialogFailed = -1;

class ModalDialog {
 public:
  // `resources` holds the template `template_id` (and the bitmaps the
  // dialog shows); null means the process's own module.
  ModalDialog(HINSTANCE resources, int template_id) noexcept;
  virtual ~ModalDialog() = default;
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // Runs the dialog modally, owned by `owner` (null: no owner window), and
  // returns the value it ended with, or kDialogFailed. Not re-entrant for
  // one object.
  INT_PTR DoModal(HWND owner = nullptr);

  // The dialog window while it runs; null before and after.
  HWND window() const noexcept { return window_; }

 protected:
  // WM_INITDIALOG. Return TRUE to let the dialog manager focus the first
  // control.
  virtual BOOL OnInitDialog() = 0;
  // WM_COMMAND. Return true when handled. The default ends the dialog with
  // IDCANCEL for IDCANCEL (Cancel button, Escape, the close command) and
  // leaves everything else alone.
  virtual bool OnCommand(int id, int code, HWND control);
  // Any other message. Set *handled when the dialog procedure should return
  // the result instead of letting the dialog manager handle the message.
  virtual INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);

  void End(INT_PTR result);
  HWND Item(int id) const noexcept { return ::GetDlgItem(window_, id); }
  void SetItemText(int id, const wchar_t* text) const noexcept;
  HINSTANCE resources() const noexcept { return resources_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE resources_;
  int template_id_;
  HWND window_ = nullptr;
};

}  // namespace tarnvault
