// The edit controls: a password edit limited in ANSI bytes, an edit whose
// paste goes in whole or not at all, and an edit only the program writes;
// and the reading and wiping of a password field's text.
//
// Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/subclassed_control_win.h"

namespace tarnvault {

// The text of a window, a password edit's included. The caller owns the
// copy and wipes it with WipeText when done.
std::u16string ReadSecretText(HWND window);
// Overwrites the characters of `text` and empties it.
void WipeText(std::u16string& text) noexcept;

// ---------------------------------------------------------------------------

// An EDIT whose text stays within a number of bytes in the ANSI code page
// (the form the password takes for the cipher). Typing and pasting follow
// the rules of ui/limit_text.h; the standard paste never runs, whether asked
// for by WM_PASTE, Ctrl+V or Shift+Insert. Text set by the program is not
// cut.
class ClaLimitText : public SubclassedControl {
 public:
  static constexpr std::size_t kDefaultLimit = 256;

  ClaLimitText() = default;
  // The edit gets its standard limit back, as it gets its other behaviour.
  ~ClaLimitText() override;
  ClaLimitText(const ClaLimitText&) = delete;
  ClaLimitText& operator=(const ClaLimitText&) = delete;

  // Call after attaching: the edit also gets the same number as its own
  // hard limit in characters (EM_LIMITTEXT; a character takes at least one
  // byte), which holds for any way of entering text this class does not
  // see, such as the context menu's Paste.
  void SetLimit(std::size_t bytes) noexcept;
  std::size_t limit() const noexcept { return limit_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  bool MayType(char16_t ch);
  void OnPaste();

  std::size_t limit_ = kDefaultLimit;
};

// The bytes of `text` in the system's ANSI code page.
std::size_t AnsiByteCount(std::u16string_view text);

// ---------------------------------------------------------------------------

// An EDIT with a limit in characters (EM_LIMITTEXT) that also holds for
// pastes: the first line of the clipboard's text goes in whole or not at
// all (a beep). The standard edit would cut a long paste at the limit, and a
// password cut short where the user cannot see it is not the one they meant.
// Typing stops at the limit as in the standard edit.
class ClaWholePasteEdit : public SubclassedControl {
 public:
  void SetLimit(std::size_t characters);
  std::size_t limit() const noexcept { return limit_; }

 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void OnPaste();

  std::size_t limit_ = 0;
};

// An EDIT that only the program writes: typed characters and every way of
// pasting (Ctrl+V, Shift+Insert, the context menu, WM_PASTE) are ignored;
// Delete, Backspace, cut and clear keep their standard effect.
class ClaReadOnlyText : public SubclassedControl {
 protected:
  LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
};

}  // namespace tarnvault
