#include "ui/message_box.h"

#include <windows.h>

#include "format/file_system.h"
#include "ui/user_message.h"
#include "win/wide_text_win.h"

namespace tarnvault {
namespace {

// The container code and the job compare replies with its own constants.
static_assert(IDOK == kReplyOk && IDYES == kReplyYes && IDNO == kReplyNo);

MessageBoxStyle WithTableModes(MessageBoxStyle style) noexcept {
  style.task_modal = true;
  style.set_foreground = true;
  style.topmost = true;
  return style;
}

}  // namespace

int ShowMessageBox(const MessageBoxContent& content) {
  return ::MessageBoxW(nullptr, WideCStr(content.text),
                       content.caption ? WideCStr(*content.caption) : nullptr,
                       MessageBoxFlags(content.style));
}

int ShowMessage(const MessageTable& table, MessageId text_id, MessageId caption_id,
                const MessageBoxStyle& style, std::span<const FormatArg> args) {
  return ShowMessageBox(table.ComposeMessageBox(text_id, caption_id, WithTableModes(style), args));
}

int ShowMessage(const MessageTable& table, MessageId text_id, MessageId caption_id,
                const MessageBoxStyle& style, std::initializer_list<FormatArg> args) {
  return ShowMessage(table, text_id, caption_id, style,
                     std::span<const FormatArg>(args.begin(), args.size()));
}

int ShowMessage(const MessageTable& table, MessageId text_id, const MessageBoxStyle& style,
                std::initializer_list<FormatArg> args) {
  return ShowMessage(table, text_id, DefaultCaptionFor(style), style, args);
}

int ShowUserMessage(const MessageTable& table, const UserMessage& message) {
  MessageBoxContent content = ComposeUserMessage(table, message);
  content.style = WithTableModes(content.style);
  return ShowMessageBox(content);
}

int ShowFileErrorBox(const MessageTable& table, std::u16string_view path, unsigned long error) {
  MessageBoxContent content;
  content.text =
      std::u16string(path) + u"\n" + NativeFileSystem().ErrorText(static_cast<SystemError>(error));
  content.caption = std::u16string(table.GetText(message_id::kCaptionError));
  content.style = WithTableModes(kErrorBoxStyle);
  return ShowMessageBox(content);
}

}  // namespace tarnvault
