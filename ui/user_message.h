// What the box of a container message shows. The container code names a
// message by number with its arguments (UserMessage); this turns it into the
// text, caption and style of the message table's box, so that a job and the
// stub show the container's messages exactly like their own.
#pragma once

#include "format/job_events.h"
#include "ui/message_table.h"

namespace tarnvault {

// The style for the container's icon and buttons. kNone keeps the box
// without an icon.
MessageBoxStyle UserMessageStyle(const UserMessage& message) noexcept;

// The text of message.id in the table's current language with message.args
// filled in by FormatMessageText (so a file name holding "%" or "%s" is shown
// as it is), the caption message.caption_id, and UserMessageStyle. Numbers
// the table does not hold give an empty text or the platform's default
// caption, as for MessageTable::ComposeMessageBox.
MessageBoxContent ComposeUserMessage(const MessageTable& table, const UserMessage& message);

}  // namespace tarnvault
