// Message boxes by message number: the Windows half of the message table.
// Every box has no owner window and is task-modal, topmost and brought to the
// foreground, so it is seen even when it is raised in the middle of a job
// behind the main window.
//
// Results are the identifier of the button the user pressed: 1 OK, 6 Yes,
// 7 No (the values of kReplyOk, kReplyYes, kReplyNo). 0 or less means the box
// could not be shown at all (no desktop to show it on, out of memory; Windows
// answers 0, Wine -1); the system's last error then tells why. A caller that
// asks Yes or No must treat every answer but Yes as No.
//
// Call these on the user-interface thread: the box runs its own modal loop
// there until a button is pressed.
#pragma once

#include <initializer_list>
#include <span>

#include "ui/message_table.h"

namespace tarnvault {

struct UserMessage;  // format/job_events.h

// Shows exactly what `content` describes: its text, its caption (no value:
// the platform's default caption) and MessageBoxFlags(content.style).
int ShowMessageBox(const MessageBoxContent& content);

// The table's box for message `text_id` in the current language, with the
// placeholders filled from `args`, under the caption message `caption_id`
// (see MessageTable::ComposeMessageBox for unknown numbers). The icon and
// buttons come from `style`; task-modal, set-foreground and topmost are added
// whatever `style` says.
int ShowMessage(const MessageTable& table, MessageId text_id, MessageId caption_id,
                const MessageBoxStyle& style, std::span<const FormatArg> args);
int ShowMessage(const MessageTable& table, MessageId text_id, MessageId caption_id,
                const MessageBoxStyle& style, std::initializer_list<FormatArg> args = {});
// The same under the caption that goes with the style: "Error" for the error
// icon, "Message" otherwise.
int ShowMessage(const MessageTable& table, MessageId text_id, const MessageBoxStyle& style,
                std::initializer_list<FormatArg> args = {});

// The file-error box: the file's path and the system's text for `error`
// (GetLastError's value), under the caption "Error" with the error icon.
int ShowFileErrorBox(const MessageTable& table, std::u16string_view path, unsigned long error);

// A message of the container code (ComposeUserMessage), shown like the
// table's own boxes. The result fits JobEvents::ShowMessage directly.
int ShowUserMessage(const MessageTable& table, const UserMessage& message);

}  // namespace tarnvault
