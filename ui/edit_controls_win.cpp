#include "ui/edit_controls_win.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "base/secure_wipe.h"
#include "ui/limit_text.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The UTF-16 text of a window. Edits of this program hold passwords, so the
// owner wipes the characters when it lets them go.
class WindowText {
 public:
  explicit WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) return;
    text_.resize(static_cast<std::size_t>(length) + 1);
    const int copied =
        ::GetWindowTextW(window, reinterpret_cast<wchar_t*>(text_.data()), length + 1);
    text_.resize(static_cast<std::size_t>(std::max(copied, 0)));
  }
  ~WindowText() { Wipe(text_); }
  WindowText(const WindowText&) = delete;
  WindowText& operator=(const WindowText&) = delete;

  std::u16string_view view() const noexcept { return text_; }

  static void Wipe(std::u16string& text) noexcept {
    SecureWipe(text.data(), text.size() * sizeof(char16_t));
  }

 private:
  std::u16string text_;
};

// The selection of an edit in code units.
EditState EditSelection(HWND edit, std::u16string_view text) {
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return EditState{text, start, end};
}

// The clipboard, open for one scope.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) noexcept : open_(::OpenClipboard(owner) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) ::CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool is_open() const noexcept { return open_; }

 private:
  bool open_;
};

// The clipboard's ANSI text (CF_TEXT) as UTF-16, or no value when the
// clipboard holds no text or cannot be opened.
std::optional<std::u16string> ClipboardAnsiText(HWND owner) {
  if (!::IsClipboardFormatAvailable(CF_TEXT)) return std::nullopt;
  OpenedClipboard clipboard(owner);
  if (!clipboard.is_open()) return std::nullopt;
  HANDLE data = ::GetClipboardData(CF_TEXT);
  if (data == nullptr) return std::nullopt;
  const auto* bytes = static_cast<const char*>(::GlobalLock(data));
  if (bytes == nullptr) return std::nullopt;
  // The block may lack its terminator; never read past its size.
  const std::size_t length = strnlen(bytes, ::GlobalSize(data));
  std::u16string text;
  if (length > 0 && length <= static_cast<std::size_t>(INT_MAX)) {
    const int count = static_cast<int>(length);
    const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
    if (units > 0) {
      text.resize(static_cast<std::size_t>(units));
      ::MultiByteToWideChar(CP_ACP, 0, bytes, count, reinterpret_cast<wchar_t*>(text.data()),
                            units);
    }
  }
  ::GlobalUnlock(data);
  return text;
}

// The clipboard's Unicode text (CF_UNICODETEXT), or no value when the
// clipboard holds no text or cannot be opened.
std::optional<std::u16string> ClipboardUnicodeText(HWND owner) {
  if (!::IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
  OpenedClipboard clipboard(owner);
  if (!clipboard.is_open()) return std::nullopt;
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return std::nullopt;
  const auto* units = static_cast<const char16_t*>(::GlobalLock(data));
  if (units == nullptr) return std::nullopt;
  // The block may lack its terminator; never read past its size.
  const std::size_t capacity = ::GlobalSize(data) / sizeof(char16_t);
  std::size_t length = 0;
  while (length < capacity && units[length] != 0) ++length;
  std::u16string text(units, length);
  ::GlobalUnlock(data);
  return text;
}

}  // namespace

std::size_t AnsiByteCount(std::u16string_view text) {
  if (text.empty()) return 0;
  const int bytes =
      ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  return bytes > 0 ? static_cast<std::size_t>(bytes) : text.size();
}

ClaLimitText::~ClaLimitText() {
  if (hwnd() != nullptr) ::SendMessageW(hwnd(), EM_SETLIMITTEXT, 0, 0);
}

void ClaLimitText::SetLimit(std::size_t bytes) noexcept {
  limit_ = bytes;
  if (hwnd() != nullptr) ::SendMessageW(hwnd(), EM_SETLIMITTEXT, static_cast<WPARAM>(bytes), 0);
}

LRESULT ClaLimitText::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Ctrl+V arrives as a character.
  constexpr WPARAM kPasteCharacter = 0x16;
  switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR:
      // The standard edit pastes on Ctrl+V by itself, past any filter.
      if (wparam == kPasteCharacter) {
        OnPaste();
        return 0;
      }
      if (!MayType(static_cast<char16_t>(wparam))) return 0;
      break;
    case WM_KEYDOWN:
      // So it does on Shift+Insert.
      if (wparam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0 && ::GetKeyState(VK_CONTROL) >= 0) {
        OnPaste();
        return 0;
      }
      break;
    case WM_PASTE:
      OnPaste();
      return 0;
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

bool ClaLimitText::MayType(char16_t ch) {
  if (IsEditCommandCharacter(ch)) return true;
  const WindowText text(hwnd());
  return MayTypeCharacter(ch, EditSelection(hwnd(), text.view()), limit_, AnsiByteCount);
}

void ClaLimitText::OnPaste() {
  std::optional<std::u16string> clipboard = ClipboardAnsiText(hwnd());
  if (!clipboard) return;
  std::optional<PasteOutcome> outcome;
  {
    const WindowText text(hwnd());
    outcome = ComposePaste(EditSelection(hwnd(), text.view()), *clipboard, limit_, AnsiByteCount);
  }
  WindowText::Wipe(*clipboard);
  if (!outcome) return;
  ::SetWindowTextW(hwnd(), WideCStr(outcome->text));
  ::SendMessageW(hwnd(), EM_SETSEL, outcome->caret, static_cast<LPARAM>(outcome->caret));
  ::SendMessageW(hwnd(), EM_SCROLLCARET, 0, 0);
  WindowText::Wipe(outcome->text);
}

// ---------------------------------------------------------------------------

std::u16string ReadSecretText(HWND window) {
  const WindowText text(window);
  return std::u16string(text.view());
}

void WipeText(std::u16string& text) noexcept {
  WindowText::Wipe(text);
  text.clear();
}

// ---------------------------------------------------------------------------

void ClaWholePasteEdit::SetLimit(std::size_t characters) {
  limit_ = characters;
  ::SendMessageW(hwnd(), EM_SETLIMITTEXT, static_cast<WPARAM>(characters), 0);
}

LRESULT ClaWholePasteEdit::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PASTE) {
    OnPaste();
    return 0;
  }
  return Default(message, wparam, lparam);
}

void ClaWholePasteEdit::OnPaste() {
  std::optional<std::u16string> clipboard = ClipboardUnicodeText(hwnd());
  if (!clipboard) return;
  // A one-line field takes the first line, as the standard edit does.
  const std::size_t line_end = clipboard->find_first_of(u"\r\n");
  std::u16string line = clipboard->substr(0, line_end);
  WindowText::Wipe(*clipboard);
  std::size_t kept = 0;
  {
    const WindowText text(hwnd());
    const EditState state = EditSelection(hwnd(), text.view());
    const std::size_t start = std::min<std::size_t>(state.selection_start, text.view().size());
    const std::size_t end = std::clamp<std::size_t>(state.selection_end, start, text.view().size());
    kept = text.view().size() - (end - start);
  }
  if (!line.empty() && (limit_ == 0 || kept + line.size() <= limit_)) {
    ::SendMessageW(hwnd(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
  } else if (!line.empty()) {
    ::MessageBeep(MB_OK);
  }
  WindowText::Wipe(line);
}

// ---------------------------------------------------------------------------

LRESULT ClaReadOnlyText::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Ctrl+V arrives as a character.
  constexpr WPARAM kPasteCharacter = 0x16;
  switch (message) {
    case WM_CHAR:
    case WM_IME_CHAR:
      // Printable characters and Ctrl+V go; Backspace, Ctrl+X and Ctrl+C
      // keep their standard effect like the Delete key.
      if (wparam >= 0x20 || wparam == kPasteCharacter) return 0;
      break;
    case WM_PASTE:
      return 0;
    case WM_KEYDOWN:
      // Shift+Insert pastes inside the standard edit without a WM_PASTE.
      if (wparam == VK_INSERT && ::GetKeyState(VK_SHIFT) < 0) return 0;
      break;
    case WM_CONTEXTMENU: {
      // The menu's Paste, too, bypasses WM_PASTE; read-only for the time the
      // menu is open, the edit offers it greyed out.
      Default(EM_SETREADONLY, TRUE, 0);
      const LRESULT result = Default(message, wparam, lparam);
      Default(EM_SETREADONLY, FALSE, 0);
      return result;
    }
    default:
      break;
  }
  return Default(message, wparam, lparam);
}

}  // namespace tarnvault
