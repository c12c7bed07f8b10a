// The numbered user-interface texts in English, Japanese and Thai, and what a
// message box shows for a message number. Portable: the Windows half only
// hands a composed MessageBoxContent to the platform's message box.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "resources/messages/message_ids.h"

namespace tarnvault {

// The table's language index as callers store it: 0, 1, 2.
enum class UiLanguage : int { kEnglish = 0, kJapanese = 1, kThai = 2 };

// The main program carries numbers 0 to 140; the self-decrypting stub carries
// the same texts except 121 and 122 (the main window's own), which are
// unknown there.
enum class MessageTableKind { kMain, kStub };

// ---------------------------------------------------------------------------
// Message box description
// ---------------------------------------------------------------------------

enum class MessageBoxIcon { kNone, kError, kWarning, kInformation, kQuestion };
enum class MessageBoxButtons { kOk, kYesNo };

// What kind of box to show. Every box of this system has no owner window, so
// it is made task-modal, topmost and brought to the foreground: otherwise a box
// raised in the middle of a job could open behind the main window, which
// stays on the desktop, and the user would see a frozen program.
struct MessageBoxStyle {
  MessageBoxIcon icon = MessageBoxIcon::kNone;
  MessageBoxButtons buttons = MessageBoxButtons::kOk;
  bool task_modal = true;
  bool set_foreground = true;
  bool topmost = true;

  friend bool operator==(const MessageBoxStyle&, const MessageBoxStyle&) = default;
};

// The styles this system uses.
inline constexpr MessageBoxStyle kErrorBoxStyle{MessageBoxIcon::kError};
inline constexpr MessageBoxStyle kWarningBoxStyle{MessageBoxIcon::kWarning};
inline constexpr MessageBoxStyle kInformationBoxStyle{MessageBoxIcon::kInformation};
inline constexpr MessageBoxStyle kQuestionBoxStyle{MessageBoxIcon::kQuestion,
                                                   MessageBoxButtons::kYesNo};

// The style word of the Windows message box for `style` (icon and button
// values plus 0x2000 task-modal, 0x10000 set-foreground, 0x40000 topmost).
// It lives here, with the published constant values, so the Windows half
// stays a single call and tests can check the encoding natively.
std::uint32_t MessageBoxFlags(const MessageBoxStyle& style) noexcept;

// Everything a message box shows.
struct MessageBoxContent {
  // The body; empty gives an empty box.
  std::u16string text;
  // No value: the platform's default caption (pass a null caption).
  std::optional<std::u16string> caption;
  MessageBoxStyle style;
};

// The caption that goes with a style: message 2 "Error" for the error icon,
// message 1 "Message" for every other box.
constexpr MessageId DefaultCaptionFor(const MessageBoxStyle& style) noexcept {
  return style.icon == MessageBoxIcon::kError ? message_id::kCaptionError
                                              : message_id::kCaptionMessage;
}

// ---------------------------------------------------------------------------
// Formatting of placeholders
// ---------------------------------------------------------------------------

// Integer types shown as numbers: not character or truth types, and none
// whose values an int64_t cannot hold.
template <typename T>
concept FormatNumber =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
    !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
    !std::same_as<T, char32_t> && (std::is_signed_v<T> || sizeof(T) < 8);

// One argument for FormatMessageText: a text, a number or one UTF-16 unit.
// A text argument is a view: the caller keeps the characters alive until the
// formatting call returns. Narrow and wide characters are refused at compile
// time, since a `char` 'E' would otherwise silently become the number 69.
class FormatArg {
 public:
  using Value = std::variant<std::u16string_view, std::int64_t, char16_t>;

  // Implicit, so that an argument list reads like printf's.
  FormatArg(std::u16string_view text) noexcept : value_(text) {}
  FormatArg(const std::u16string& text) noexcept : value_(std::u16string_view(text)) {}
  // `text` must not be null.
  FormatArg(const char16_t* text) noexcept : value_(std::u16string_view(text)) {}
  FormatArg(char16_t unit) noexcept : value_(unit) {}
  template <FormatNumber T>
  FormatArg(T number) noexcept : value_(static_cast<std::int64_t>(number)) {}

  FormatArg(char) = delete;
  FormatArg(wchar_t) = delete;
  FormatArg(char8_t) = delete;
  FormatArg(char32_t) = delete;
  FormatArg(bool) = delete;

  const Value& value() const noexcept { return value_; }

 private:
  Value value_;
};

// Fills the placeholders of a message text, printf-like but safe for texts
// and arguments that come from users:
// - "%s", "%d" and "%c" each take the next argument and show it by the
//   argument's own kind: a text unchanged, a number in decimal, a unit as
//   itself. The letter never decides how memory is read, so a mismatch shows
//   the wrong form at worst, never garbage.
// - Inserted arguments are not scanned again: a file name holding "%s" or
//   "%%" appears exactly as it is.
// - A placeholder without an argument is left as written; extra arguments are
//   ignored (a translation may leave a number out).
// - "%%" gives "%"; a '%' before any other character, or at the end, is kept.
// Texts hold no width or precision fields, so none are recognised.
std::u16string FormatMessageText(std::u16string_view format, std::span<const FormatArg> args);
std::u16string FormatMessageText(std::u16string_view format, std::initializer_list<FormatArg> args);

// ---------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------

// One view of the message table with its current language. The texts are
// compiled in and live for the whole process; the views GetText returns never
// dangle. A program keeps one instance for its run (the application object
// owns it); it is not thread-safe, like everything on the user-interface
// thread.
class MessageTable {
 public:
  // Starts in English, as the programs do until they choose Japanese.
  explicit MessageTable(MessageTableKind kind = MessageTableKind::kMain) noexcept;

  // 0 English, 1 Japanese, 2 Thai; any other value selects English.
  void SetLanguage(int index) noexcept;
  UiLanguage language() const noexcept { return language_; }
  MessageTableKind kind() const noexcept { return kind_; }

  // One past the highest number of either view (141); the stub's view has
  // no 121 and 122.
  MessageId size() const noexcept;

  // The text of `id` in the current language, or no value when this view
  // does not hold the number.
  std::optional<std::u16string_view> Find(MessageId id) const noexcept;

  // The text of `id` in the current language, or "Unknown" when this view
  // does not hold the number. Never formats.
  std::u16string_view GetText(MessageId id) const noexcept;

  // What ShowMessage shows for text `text_id` under caption `caption_id`:
  // the text formatted with `args` (FormatMessageText; a text without
  // placeholders comes out unchanged), or an empty body when the number is
  // unknown; the caption text, or the platform's default caption when that
  // number is unknown; the style as given.
  MessageBoxContent ComposeMessageBox(MessageId text_id, MessageId caption_id,
                                      const MessageBoxStyle& style,
                                      std::span<const FormatArg> args = {}) const;
  MessageBoxContent ComposeMessageBox(MessageId text_id, MessageId caption_id,
                                      const MessageBoxStyle& style,
                                      std::initializer_list<FormatArg> args) const;

  // The same with the caption that goes with the style (DefaultCaptionFor).
  MessageBoxContent ComposeMessageBox(MessageId text_id, const MessageBoxStyle& style,
                                      std::initializer_list<FormatArg> args = {}) const;

 private:
  MessageTableKind kind_;
  UiLanguage language_ = UiLanguage::kEnglish;
};

}  // namespace tarnvault
