#include "app/confirm_overwrite_dialog.h"

#include "resources/resource_ids.h"

namespace tarnvault {
namespace {

constexpr MessageId kTitle = 14;
constexpr MessageId kYesText = 15;
constexpr MessageId kNoText = 16;
constexpr MessageId kYesAllText = 17;
constexpr MessageId kNoAllText = 18;
constexpr MessageId kCancelText = 19;

// The answers as the job receives them (ConfirmResult).
constexpr INT_PTR kReplace = 6;
constexpr INT_PTR kKeep = 7;
constexpr INT_PTR kReplaceAll = 1000;
constexpr INT_PTR kKeepAll = 1001;
constexpr INT_PTR kCancel = 2;

constexpr std::u16string_view kEllipsis = u"...";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void SetText(HWND window, std::u16string_view text) {
  const std::u16string terminated(text);
  ::SetWindowTextW(window, reinterpret_cast<const wchar_t*>(terminated.c_str()));
}

}  // namespace

std::u16string ShortenNameForQuestion(std::u16string_view name) {
  constexpr std::size_t kCapacity = CConfirmOverwriteDlg::kNameCapacity;
  if (name.size() <= kCapacity) return std::u16string(name);
  const std::size_t keep = kCapacity - kEllipsis.size();
  std::size_t head = keep / 2;
  std::size_t tail = keep - head;
  if (IsHighSurrogate(name[head - 1])) --head;
  if (IsLowSurrogate(name[name.size() - tail])) --tail;
  std::u16string shown(name.substr(0, head));
  shown.append(kEllipsis);
  shown.append(name.substr(name.size() - tail));
  return shown;
}

CConfirmOverwriteDlg::CConfirmOverwriteDlg(const MessageTable& table, std::u16string_view file_name,
                                           HINSTANCE resources)
    : ModalDialog(resources, IDD_CONFIRM_OVERWRITE),
      table_(table),
      file_name_(ShortenNameForQuestion(file_name)) {}

BOOL CConfirmOverwriteDlg::OnInitDialog() {
  HWND dialog = window();
  SetText(dialog, table_.GetText(kTitle));
  // The name is an argument, never part of the format, so a "%" in it is
  // shown as it is.
  question_ = FormatMessageText(table_.GetText(message_id::kReplaceExistingFile), {file_name_});
  SetText(Item(IDYES), table_.GetText(kYesText));
  SetText(Item(IDNO), table_.GetText(kNoText));
  SetText(Item(IDC_YES_ALL), table_.GetText(kYesAllText));
  SetText(Item(IDC_NO_ALL), table_.GetText(kNoAllText));
  SetText(Item(IDCANCEL), table_.GetText(kCancelText));
  SetText(Item(IDC_QUESTION), question_);
  return TRUE;
}

bool CConfirmOverwriteDlg::OnCommand(int id, int code, HWND /*control*/) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDYES:
      End(kReplace);
      return true;
    case IDNO:
      End(kKeep);
      return true;
    case IDC_YES_ALL:
      End(kReplaceAll);
      return true;
    case IDC_NO_ALL:
      End(kKeepAll);
      return true;
    case IDCANCEL:
      End(kCancel);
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
  switch (question.DoModal()) {
    case kReplace:
      return ConfirmResult::kReplace;
    case kKeep:
      return ConfirmResult::kKeep;
    case kReplaceAll:
      return ConfirmResult::kReplaceAll;
    case kKeepAll:
      return ConfirmResult::kKeepAll;
    default:
      return ConfirmResult::kCancel;
  }
}

}  // namespace tarnvault
