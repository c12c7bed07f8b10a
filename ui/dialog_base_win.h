// The one dialog procedure of every dialog built from a numbered template:
// the modal dialogs (ui/modal_dialog_win.h), the job's progress window and
// the child pages of the settings window sit on it.
//
// It keeps `this` with the window from WM_INITDIALOG on (DWLP_USER), hands
// WM_COMMAND to OnCommand, the controls' look requests to the custom
// controls (ReflectToControl) and every other message to OnMessage, and
// returns a handled message's result where the dialog manager looks for it:
// directly for the messages that return a value through the dialog procedure
// itself (the WM_CTLCOLOR* family, WM_INITDIALOG, WM_COMPAREITEM,
// WM_VKEYTOITEM, WM_CHARTOITEM, WM_QUERYDRAGICON), through DWLP_MSGRESULT
// for all others (WM_NOTIFY among them), with TRUE returned.
//
// No exception leaves the dialog procedure: one that reaches it goes to
// OnException, where each kind of dialog decides how it ends.
//
// Windows only.
#pragma once

#include <windows.h>

#include <string_view>

#include "ui/message_table.h"

namespace tarnvault {

class DialogBase {
 public:
  virtual ~DialogBase() = default;
  DialogBase(const DialogBase&) = delete;
  DialogBase& operator=(const DialogBase&) = delete;

  // The dialog window while it exists; null before and after.
  HWND window() const noexcept { return window_; }

 protected:
  // `resources` holds the template (and the bitmaps the dialog shows); null
  // means the process's own module.
  explicit DialogBase(HINSTANCE resources) noexcept;

  // The procedure to hand CreateDialogParamW or DialogBoxParamW, with `this`
  // as the creation parameter.
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // WM_INITDIALOG. Return TRUE to let the dialog manager focus the first
  // control.
  virtual BOOL OnInitDialog() = 0;
  // WM_COMMAND. Return true when handled. The default handles nothing.
  virtual bool OnCommand(int id, int code, HWND control);
  // Any other message. Set *handled when the dialog procedure should return
  // the result instead of letting the dialog manager handle the message.
  virtual INT_PTR OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  // An exception left the handler of `message`. The dialog decides how it
  // ends (a modal dialog ends with a failure value, a page hides itself);
  // must not throw.
  virtual void OnException(UINT message) noexcept = 0;

  HWND Item(int id) const noexcept { return ::GetDlgItem(window_, id); }
  void SetItemText(int id, const wchar_t* text) const noexcept;
  void SetItemText(int id, std::u16string_view text) const;
  // Control `id`'s text := message `message` of `table`; id 0 is the
  // dialog's own caption.
  void SetItemText(int id, const MessageTable& table, MessageId message) const;
  HINSTANCE resources() const noexcept { return resources_; }

 private:
  INT_PTR Dispatch(UINT message, WPARAM wparam, LPARAM lparam);

  HINSTANCE resources_;
  HWND window_ = nullptr;
};

// `window`'s text (a caption or a control's) := `text`.
void SetWindowTextU16(HWND window, std::u16string_view text);

}  // namespace tarnvault
