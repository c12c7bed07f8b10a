#include "dialogs/confirm_overwrite_dialog_win.h"

#include <algorithm>

#include "resources/resource_ids.h"
#include "win/gdi_handles_win.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// The modal result that carries `answer`: the answer's own number.
constexpr INT_PTR ResultOf(ConfirmResult answer) { return static_cast<INT_PTR>(answer); }

// The buttons below the question, which move down when it needs more room.
constexpr int kButtons[] = {IDYES, IDNO, IDC_YES_ALL, IDC_NO_ALL, IDCANCEL};

void SetText(HWND window, std::u16string_view text) {
  ::SetWindowTextW(window, WideText(text).c_str());
}

// `window`'s rectangle in the client coordinates of `parent`.
RECT RectIn(HWND parent, HWND window) {
  RECT rect{};
  ::GetWindowRect(window, &rect);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The DrawText format a static text control lays its text out with: a
// left-aligned static wraps at blanks, and with SS_EDITCONTROL also inside
// a run longer than a line, as a multi-line edit does.
UINT StaticTextFormat(HWND control) {
  const LONG_PTR style = ::GetWindowLongPtrW(control, GWL_STYLE);
  UINT format = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS;
  if ((style & SS_NOPREFIX) != 0) format |= DT_NOPREFIX;
  if ((style & SS_EDITCONTROL) != 0) format |= DT_EDITCONTROL;
  return format;
}

// The size `text` takes in `control` (its font and layout) at `width`
// pixels.
SIZE MeasureStaticText(HWND control, std::u16string_view text, int width) {
  WindowDC dc(control);
  if (!dc) return SIZE{0, 0};
  auto* font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  SelectedObject selected(
      dc.get(), font != nullptr ? static_cast<HGDIOBJ>(font) : ::GetStockObject(SYSTEM_FONT));
  RECT rect{0, 0, width, 0};
  ::DrawTextW(dc.get(), WideText(text).c_str(), -1, &rect, StaticTextFormat(control) | DT_CALCRECT);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

CConfirmOverwriteDlg::CConfirmOverwriteDlg(const MessageTable& table, std::u16string_view file_name,
                                           HINSTANCE resources)
    : ModalDialog(resources, IDD_CONFIRM_OVERWRITE),
      table_(table),
      file_name_(ShortenNameForQuestion(file_name)) {}

std::u16string CConfirmOverwriteDlg::QuestionFor(std::u16string_view name) const {
  // The name is an argument, never part of the format, so a "%" in it is
  // shown as it is.
  return FormatMessageText(table_.GetText(message_id::kReplaceExistingFile), {name});
}

BOOL CConfirmOverwriteDlg::OnInitDialog() {
  HWND dialog = window();
  SetText(dialog, table_.GetText(message_id::kConfirmFileReplace));
  shown_name_ = file_name_;
  question_ = QuestionFor(shown_name_);
  SetText(Item(IDYES), table_.GetText(message_id::kYes));
  SetText(Item(IDNO), table_.GetText(message_id::kNo));
  SetText(Item(IDC_YES_ALL), table_.GetText(message_id::kYesAll));
  SetText(Item(IDC_NO_ALL), table_.GetText(message_id::kNoAll));
  SetText(Item(IDCANCEL), table_.GetText(message_id::kCancel));
  SetText(Item(IDC_QUESTION), question_);
  FitQuestion();
  return TRUE;
}

void CConfirmOverwriteDlg::FitQuestion() {
  HWND dialog = window();
  HWND question = Item(IDC_QUESTION);
  if (question == nullptr) return;
  const RECT place = RectIn(dialog, question);
  const int width = place.right - place.left;
  const int height = place.bottom - place.top;

  // The question may take all the height the screen's work area leaves.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT frame{};
  ::GetWindowRect(dialog, &frame);
  if (!::GetMonitorInfoW(::MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT work = monitor.rcWork;
  const int spare = (work.bottom - work.top) - (frame.bottom - frame.top);
  const int room = height + std::max(spare, 0);

  const auto fits = [&](std::u16string_view name) {
    const SIZE needed = MeasureStaticText(question, QuestionFor(name), width);
    return needed.cx <= width && needed.cy <= room;
  };
  const std::u16string shown = ShortenNameToFit(file_name_, fits);
  if (shown != shown_name_) {
    shown_name_ = shown;
    question_ = QuestionFor(shown_name_);
    SetText(question, question_);
  }

  const int grow = MeasureStaticText(question, question_, width).cy - height;
  if (grow <= 0) return;
  ::SetWindowPos(question, nullptr, 0, 0, width, height + grow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (const int id : kButtons) {
    HWND button = Item(id);
    if (button == nullptr) continue;
    const RECT at = RectIn(dialog, button);
    ::SetWindowPos(button, nullptr, at.left, at.top + grow, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Taller by the same amount, centred again within the work area.
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top + grow;
  const int top = std::max(work.top, work.top + ((work.bottom - work.top) - frame_height) / 2);
  ::SetWindowPos(dialog, nullptr, frame.left, top, frame_width, frame_height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CConfirmOverwriteDlg::OnCommand(int id, int code, HWND /*control*/) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDYES:
      End(ResultOf(ConfirmResult::kReplace));
      return true;
    case IDNO:
      End(ResultOf(ConfirmResult::kKeep));
      return true;
    case IDC_YES_ALL:
      End(ResultOf(ConfirmResult::kReplaceAll));
      return true;
    case IDC_NO_ALL:
      End(ResultOf(ConfirmResult::kKeepAll));
      return true;
    case IDCANCEL:
      End(ResultOf(ConfirmResult::kCancel));
      return true;
    case IDOK:
      // Enter with no default button: the question has no "OK" answer, so
      // the user has to choose one of the buttons.
      return true;
    default:
      return false;
  }
}

INT_PTR CConfirmOverwriteDlg::OnMessage(UINT message, WPARAM wparam, LPARAM /*lparam*/,
                                        bool* /*handled*/) {
  // Raised in the middle of a job, the question must not open behind the
  // program's other windows.
  if (message == WM_SHOWWINDOW && wparam != FALSE) ::SetForegroundWindow(window());
  return 0;
}

ConfirmResult AskReplaceExisting(const MessageTable& table, std::u16string_view file_name,
                                 HINSTANCE resources) {
  CConfirmOverwriteDlg question(table, file_name, resources);
  const INT_PTR answer = question.DoModal();
  for (const ConfirmResult known : {ConfirmResult::kReplace, ConfirmResult::kKeep,
                                    ConfirmResult::kReplaceAll, ConfirmResult::kKeepAll}) {
    if (answer == ResultOf(known)) return known;
  }
  // Cancel, and a question that could not be shown.
  return ConfirmResult::kCancel;
}

}  // namespace tarnvault
