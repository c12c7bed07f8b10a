// What a job shows and answers while the container code runs: the events
// of the progress protocol, the overwrite question and its answers, and the
// user messages by number. The container code raises them; each program
// (the Windows job window, the command line, the tests) receives them in its
// own way.
//
// Portable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/container_records.h"
#include "format/file_system.h"
#include "resources/messages/message_ids.h"

namespace tarnvault {

enum class Direction { kEncrypt, kDecrypt };

// Answers of the overwrite question.
enum class ConfirmResult : int {
  kReplace = 6,
  kKeep = 7,
  kReplaceAll = 1000,
  kKeepAll = 1001,
  kCancel = 2,
};

// The codes of the progress protocol (what the job window receives).
enum class ProgressCode : int {
  kStart = 0,
  kRecordBegins = 1,
  kRecordDone = 2,
  kPercent = 3,
  kReset = 4,
  kOverwriteQuestion = 5,
};

enum class MessageIcon { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageButtons { kOk, kYesNo };

// A user message by number with its arguments; the receiver looks the text
// up in the message table and formats it.
struct UserMessage {
  int id = 0;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  int caption_id = message_id::kCaptionMessage;
  std::vector<std::u16string> args;
};

// Button replies of ShowMessage.
inline constexpr int kReplyOk = 1;
inline constexpr int kReplyYes = 6;
inline constexpr int kReplyNo = 7;

// What a job shows and answers while the container code runs. Every call is
// made on the caller's thread, between chunks. A false return from a
// progress call asks the container code to stop: the operation then ends
// with kAborted.
class JobEvents {
 public:
  virtual ~JobEvents() = default;

  virtual bool Started(Direction) { return true; }                          // code 0
  virtual bool RecordBegins(Direction, const RecordView&) { return true; }  // code 1
  virtual bool RecordDone(Direction) { return true; }                       // code 2
  virtual bool Percent(Direction, int /*percent*/) { return true; }         // code 3
  virtual void Reset(Direction) {}                                          // code 4
  // Code 5: `name` is the record name, at most 260 units.
  virtual ConfirmResult AskOverwrite(std::u16string_view name) = 0;

  // Shows a message box; returns the button pressed (kReplyOk, kReplyYes,
  // kReplyNo).
  virtual int ShowMessage(const UserMessage& message) = 0;
  // The platform's file-error text for `path`.
  virtual void ShowFileError(const std::u16string& path, SystemError error) = 0;
  // The shell's notice that a file or folder was created.
  virtual void NotifyCreated(const std::u16string& /*path*/) {}
};

}  // namespace tarnvault
