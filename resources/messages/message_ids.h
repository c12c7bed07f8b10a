// The message numbers by name: message_id::kName for every entry
// TARNVAULT_MESSAGE(number, Name, ...) of message_texts.inc. The names are
// made from the table itself when this header is compiled, so a name and its
// number cannot drift apart, and both programs, which share the table, share
// the names.
//
// Portable: no Windows header; the container core and the user interface
// both name their messages through it.
#pragma once

#include <cstdint>

namespace tarnvault {

// Index into the message table. Callers may pass any value; numbers outside
// the table are answered by the table's fallbacks (ui/message_table.h).
using MessageId = std::int32_t;

namespace message_id {

#define TARNVAULT_MESSAGE(number, name, english, japanese, thai) \
  inline constexpr MessageId k##name = number;
#include "resources/messages/message_texts.inc"
#undef TARNVAULT_MESSAGE

}  // namespace message_id
}  // namespace tarnvault
