#include "ui/user_message.h"

#include <vector>

namespace tarnvault {
namespace {

MessageBoxIcon ToBoxIcon(MessageIcon icon) noexcept {
  switch (icon) {
    case MessageIcon::kInformation:
      return MessageBoxIcon::kInformation;
    case MessageIcon::kWarning:
      return MessageBoxIcon::kWarning;
    case MessageIcon::kError:
      return MessageBoxIcon::kError;
    case MessageIcon::kQuestion:
      return MessageBoxIcon::kQuestion;
    case MessageIcon::kNone:
      break;
  }
  return MessageBoxIcon::kNone;
}

}  // namespace

MessageBoxStyle UserMessageStyle(const UserMessage& message) noexcept {
  MessageBoxStyle style;
  style.icon = ToBoxIcon(message.icon);
  style.buttons = message.buttons == MessageButtons::kYesNo ? MessageBoxButtons::kYesNo
                                                            : MessageBoxButtons::kOk;
  return style;
}

MessageBoxContent ComposeUserMessage(const MessageTable& table, const UserMessage& message) {
  // Every argument is passed as a text, so a name is never read as a number
  // or a placeholder whatever the message's letters say.
  std::vector<FormatArg> args;
  args.reserve(message.args.size());
  for (const std::u16string& arg : message.args) args.emplace_back(arg);
  return table.ComposeMessageBox(message.id, message.caption_id, UserMessageStyle(message), args);
}

}  // namespace tarnvault
