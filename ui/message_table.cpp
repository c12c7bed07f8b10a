#include "ui/message_table.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <iterator>

namespace tarnvault {
namespace {

struct MessageEntry {
  MessageId number;
  std::u16string_view text;
};

// One array per language with the same numbers in the same positions, all
// drawn from the one list of texts so that they cannot drift apart.
constexpr MessageEntry kEnglish[] = {
#define TARNVAULT_MESSAGE(number, name, english, japanese, thai) {number, english},
#include "resources/messages/message_texts.inc"
#undef TARNVAULT_MESSAGE
};
constexpr MessageEntry kJapanese[] = {
#define TARNVAULT_MESSAGE(number, name, english, japanese, thai) {number, japanese},
#include "resources/messages/message_texts.inc"
#undef TARNVAULT_MESSAGE
};
constexpr MessageEntry kThai[] = {
#define TARNVAULT_MESSAGE(number, name, english, japanese, thai) {number, thai},
#include "resources/messages/message_texts.inc"
#undef TARNVAULT_MESSAGE
};

constexpr MessageId kMessageCount = 145;
// Numbers only the main program shows: the quit question and the note that
// settings were applied. The stub carries every other number.
constexpr MessageId kFirstMainOnly = message_id::kConfirmQuit;
constexpr MessageId kLastMainOnly = message_id::kSettingsApplied;

constexpr bool NumberedFromZeroWithText(const MessageEntry* entries, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].number != static_cast<MessageId>(i) || entries[i].text.empty()) return false;
  }
  return true;
}

static_assert(std::size(kEnglish) == kMessageCount);
static_assert(std::size(kJapanese) == kMessageCount && std::size(kThai) == kMessageCount);
// The lookup walks the English array for the number and takes the same
// position in the current language; with numbers equal to positions that
// walk is an index, which these checks make safe.
static_assert(NumberedFromZeroWithText(kEnglish, std::size(kEnglish)));
static_assert(NumberedFromZeroWithText(kJapanese, std::size(kJapanese)));
static_assert(NumberedFromZeroWithText(kThai, std::size(kThai)));

constexpr std::u16string_view kUnknownText = u"Unknown";

const MessageEntry* LanguageArray(UiLanguage language) noexcept {
  switch (language) {
    case UiLanguage::kJapanese:
      return kJapanese;
    case UiLanguage::kThai:
      return kThai;
    case UiLanguage::kEnglish:
      break;
  }
  return kEnglish;
}

void AppendDecimal(std::u16string& out, std::int64_t number) {
  std::array<char, 24> digits{};  // 20 characters hold any 64-bit value with its sign
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
  for (const char* p = digits.data(); p != result.ptr; ++p)
    out.push_back(static_cast<char16_t>(*p));
}

void AppendArgument(std::u16string& out, const FormatArg& arg) {
  const FormatArg::Value& value = arg.value();
  if (const auto* text = std::get_if<std::u16string_view>(&value)) {
    out.append(*text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    AppendDecimal(out, *number);
  } else {
    out.push_back(std::get<char16_t>(value));
  }
}

}  // namespace

std::uint32_t MessageBoxFlags(const MessageBoxStyle& style) noexcept {
  // Values of the Windows message box style bits.
  constexpr std::uint32_t kYesNo = 0x4;
  constexpr std::uint32_t kIconError = 0x10;
  constexpr std::uint32_t kIconQuestion = 0x20;
  constexpr std::uint32_t kIconWarning = 0x30;
  constexpr std::uint32_t kIconInformation = 0x40;
  constexpr std::uint32_t kTaskModal = 0x2000;
  constexpr std::uint32_t kSetForeground = 0x10000;
  constexpr std::uint32_t kTopmost = 0x40000;

  std::uint32_t flags = style.buttons == MessageBoxButtons::kYesNo ? kYesNo : 0;
  switch (style.icon) {
    case MessageBoxIcon::kError:
      flags |= kIconError;
      break;
    case MessageBoxIcon::kQuestion:
      flags |= kIconQuestion;
      break;
    case MessageBoxIcon::kWarning:
      flags |= kIconWarning;
      break;
    case MessageBoxIcon::kInformation:
      flags |= kIconInformation;
      break;
    case MessageBoxIcon::kNone:
      break;
  }
  if (style.task_modal) flags |= kTaskModal;
  if (style.set_foreground) flags |= kSetForeground;
  if (style.topmost) flags |= kTopmost;
  return flags;
}

std::u16string FormatMessageText(std::u16string_view format, std::span<const FormatArg> args) {
  std::u16string out;
  out.reserve(format.size());
  std::size_t next_arg = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char16_t c = format[i];
    if (c != u'%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char16_t conversion = format[i + 1];
    if (conversion == u'%') {
      out.push_back(u'%');
      ++i;
    } else if (conversion == u's' || conversion == u'd' || conversion == u'c') {
      if (next_arg < args.size()) {
        AppendArgument(out, args[next_arg++]);
      } else {
        out.append(format.substr(i, 2));
      }
      ++i;
    } else {
      out.push_back(c);  // the next character is copied on the following turn
    }
  }
  return out;
}

std::u16string FormatMessageText(std::u16string_view format,
                                 std::initializer_list<FormatArg> args) {
  return FormatMessageText(format, std::span<const FormatArg>(args.begin(), args.size()));
}

MessageTable::MessageTable(MessageTableKind kind) noexcept : kind_(kind) {}

void MessageTable::SetLanguage(int index) noexcept {
  switch (index) {
    case 1:
      language_ = UiLanguage::kJapanese;
      break;
    case 2:
      language_ = UiLanguage::kThai;
      break;
    default:
      language_ = UiLanguage::kEnglish;
      break;
  }
}

MessageId MessageTable::size() const noexcept { return kMessageCount; }

std::optional<std::u16string_view> MessageTable::Find(MessageId id) const noexcept {
  if (id < 0 || id >= size()) return std::nullopt;
  if (kind_ == MessageTableKind::kStub && id >= kFirstMainOnly && id <= kLastMainOnly) {
    return std::nullopt;
  }
  return LanguageArray(language_)[id].text;
}

std::u16string_view MessageTable::GetText(MessageId id) const noexcept {
  return Find(id).value_or(kUnknownText);
}

MessageBoxContent MessageTable::ComposeMessageBox(MessageId text_id, MessageId caption_id,
                                                  const MessageBoxStyle& style,
                                                  std::span<const FormatArg> args) const {
  MessageBoxContent content;
  if (const auto text = Find(text_id)) content.text = FormatMessageText(*text, args);
  if (const auto caption = Find(caption_id)) content.caption = std::u16string(*caption);
  content.style = style;
  return content;
}

MessageBoxContent MessageTable::ComposeMessageBox(MessageId text_id, MessageId caption_id,
                                                  const MessageBoxStyle& style,
                                                  std::initializer_list<FormatArg> args) const {
  return ComposeMessageBox(text_id, caption_id, style,
                           std::span<const FormatArg>(args.begin(), args.size()));
}

MessageBoxContent MessageTable::ComposeMessageBox(MessageId text_id, const MessageBoxStyle& style,
                                                  std::initializer_list<FormatArg> args) const {
  return ComposeMessageBox(text_id, DefaultCaptionFor(style), style, args);
}

}  // namespace tarnvault
