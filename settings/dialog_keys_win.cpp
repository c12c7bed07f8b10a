#include "settings/dialog_keys_win.h"

namespace tarnvault {
namespace {

// The mark lives with the window, so the filter needs no state of its own.
constexpr wchar_t kMarkProperty[] = L"Tarnvault.DialogKeys";

// Stored as the property's value; 0 would read as "no mark".
constexpr ULONG_PTR kSwallowEnterMark = 1;
constexpr ULONG_PTR kPressOkMark = 2;

// True when `message` must not reach the dialog manager.
bool Filter(const MSG& message) {
  if (message.hwnd == nullptr) return false;
  HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  if (root == nullptr) return false;
  const auto mark = reinterpret_cast<ULONG_PTR>(::GetPropW(root, kMarkProperty));
  if (mark == 0) return false;
  switch (message.message) {
    case WM_KEYDOWN:
      if (message.wParam == VK_ESCAPE) return true;
      if (message.wParam != VK_RETURN) return false;
      if (mark == kPressOkMark) {
        HWND ok = ::GetDlgItem(root, IDOK);
        if (ok != nullptr && ::IsWindowEnabled(ok)) {
          ::PostMessageW(root, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(ok));
        }
      }
      return true;
    case WM_KEYUP:
    case WM_CHAR:
      // The halves of a swallowed key that may still arrive.
      return message.wParam == VK_ESCAPE || message.wParam == VK_RETURN;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return message.wParam == VK_MENU;
    default:
      return false;
  }
}

}  // namespace

DialogKeyFilter::DialogKeyFilter() noexcept
    : hook_(::SetWindowsHookExW(WH_MSGFILTER, FilterProc, nullptr, ::GetCurrentThreadId())) {}

DialogKeyFilter::~DialogKeyFilter() {
  if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
}

void DialogKeyFilter::MarkDialog(HWND dialog, EnterKey enter) noexcept {
  const ULONG_PTR mark = enter == EnterKey::kPressOk ? kPressOkMark : kSwallowEnterMark;
  ::SetPropW(dialog, kMarkProperty, reinterpret_cast<HANDLE>(mark));
}

void DialogKeyFilter::UnmarkDialog(HWND dialog) noexcept { ::RemovePropW(dialog, kMarkProperty); }

LRESULT CALLBACK DialogKeyFilter::FilterProc(int code, WPARAM wparam, LPARAM lparam) {
  if (code == MSGF_DIALOGBOX && lparam != 0 && Filter(*reinterpret_cast<const MSG*>(lparam))) {
    return TRUE;
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace tarnvault
