// The numbers of the message table's texts that code names: one home for
// each, for the container code that raises messages by number as for the
// windows that show them (ui/message_table.h holds the texts).
//
// Portable.
#pragma once

#include <cstdint>

namespace tarnvault {

// Index into the message table. Callers may pass any value; numbers outside
// the table are answered by the table's fallbacks (ui/message_table.h).
using MessageId = std::int32_t;

// Numbers with a fixed role, and those the shared code names.
namespace message_id {
inline constexpr MessageId kCaptionMessage = 1;          // "Message"
inline constexpr MessageId kCaptionError = 2;            // "Error"
inline constexpr MessageId kFontFace = 3;                // face of the custom labels and buttons
inline constexpr MessageId kCannotCreateNamedFile = 49;  // "Can not create a file named '%s'."
inline constexpr MessageId kWrongPassword = 53;          // "The password you typed is incorrect."
// "The folder already contains a file named %s. ..."
inline constexpr MessageId kReplaceExistingFile = 55;
inline constexpr MessageId kConfirmQuit = 121;  // main program only
// "The folder '%s' is a link to another place. ..."
inline constexpr MessageId kLinkInTheWay = 123;
inline constexpr MessageId kPathTooLong = 131;
inline constexpr MessageId kCannotCreateFolder = 134;  // "Can not create a folder named '%s'."
}  // namespace message_id

}  // namespace tarnvault
