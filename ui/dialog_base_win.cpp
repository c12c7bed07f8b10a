#include "ui/dialog_base_win.h"

#include "ui/controls_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// The messages whose result the dialog procedure returns itself; the dialog
// manager ignores DWLP_MSGRESULT for them.
bool ReturnsResultDirectly(UINT message) noexcept {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

}  // namespace

void SetWindowTextU16(HWND window, std::u16string_view text) {
  ::SetWindowTextW(window, WideText(text).c_str());
}

DialogBase::DialogBase(HINSTANCE resources) noexcept
    : resources_(resources != nullptr ? resources : ::GetModuleHandleW(nullptr)) {}

bool DialogBase::OnCommand(int /*id*/, int /*code*/, HWND /*control*/) { return false; }

INT_PTR DialogBase::OnMessage(UINT /*message*/, WPARAM /*wparam*/, LPARAM /*lparam*/,
                              bool* /*handled*/) {
  return 0;
}

void DialogBase::SetItemText(int id, const wchar_t* text) const noexcept {
  ::SetDlgItemTextW(window_, id, text);
}

void DialogBase::SetItemText(int id, std::u16string_view text) const {
  SetWindowTextU16(id == 0 ? window_ : Item(id), text);
}

void DialogBase::SetItemText(int id, const MessageTable& table, MessageId message) const {
  SetItemText(id, table.GetText(message));
}

INT_PTR CALLBACK DialogBase::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogBase* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<DialogBase*>(lparam);
    ::SetWindowLongPtrW(window, DWLP_USER, lparam);
    self->window_ = window;
  } else {
    self = reinterpret_cast<DialogBase*>(::GetWindowLongPtrW(window, DWLP_USER));
  }
  // Messages before WM_INITDIALOG (WM_SETFONT) have no object yet.
  if (self == nullptr) return FALSE;
  try {
    return self->Dispatch(message, wparam, lparam);
  } catch (...) {
    // Nothing may unwind through the dialog manager.
    self->OnException(message);
    return FALSE;
  }
}

INT_PTR DialogBase::Dispatch(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      return OnCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam)) ? TRUE
                                                                                       : FALSE;
    case WM_NCDESTROY:
      window_ = nullptr;
      return FALSE;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // High contrast turned on or off, or the colours changed: the drawn
      // controls choose their colours as they paint, so painting again is
      // all it takes. Only top-level windows are told; the pages within
      // are repainted with them.
      if (message == WM_SETTINGCHANGE && wparam != SPI_SETHIGHCONTRAST) break;
      ::RedrawWindow(window_, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      break;
    default:
      break;
  }
  INT_PTR reflected = 0;
  if (ReflectToControl(message, wparam, lparam, &reflected)) return reflected;
  bool handled = false;
  const INT_PTR result = OnMessage(message, wparam, lparam, &handled);
  if (!handled) return FALSE;
  if (ReturnsResultDirectly(message)) return result;
  // Set last, right before returning: a nested dialog message handled in
  // between would overwrite it.
  ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace tarnvault
