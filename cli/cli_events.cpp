#include "cli/cli_events.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace tarnvault {

CliEvents::CliEvents(Console& console, FileSystem& fs, ProgressReporter& reporter,
                     std::u16string subject, bool ask_overwrite)
    : console_(console),
      fs_(fs),
      reporter_(reporter),
      subject_(std::move(subject)),
      ask_(ask_overwrite) {
  table_.SetLanguage(static_cast<int>(UiLanguage::kEnglish));
}

bool CliEvents::Started(Direction) { return Continue(); }

bool CliEvents::RecordBegins(Direction direction, const RecordView& record) {
  current_record_ = record.name;
  reporter_.BeginItem(direction == Direction::kEncrypt ? record.size : record.packed_size);
  return Continue();
}

bool CliEvents::RecordDone(Direction) {
  reporter_.EndItem();
  return Continue();
}

bool CliEvents::Percent(Direction, int percent) {
  reporter_.ItemPercent(percent);
  return Continue();
}

ConfirmResult CliEvents::AskOverwrite(std::u16string_view name) {
  // Without a terminal nobody could answer; keeping the file is the safe
  // answer, and only for this file (the "No All" answer would also skip
  // later files that do not exist yet).
  if (!ask_) return ConfirmResult::kKeep;
  const ConfirmResult answer = Ask(name);
  reporter_.AnswerReceived();
  return answer;
}

int CliEvents::ShowMessage(const UserMessage& message) {
  if (message.id == message_id::kReplaceExistingFile) {
    // Only ever asked when --force was not given: the answer is no.
    Report(subject_ + u" exists (use --force to replace it)");
    return kReplyNo;
  }
  std::vector<FormatArg> args(message.args.begin(), message.args.end());
  std::u16string text =
      table_.ComposeMessageBox(message.id, message.caption_id, MessageBoxStyle{}, args).text;
  // Message boxes break lines; standard error gets one line per error.
  std::replace(text.begin(), text.end(), u'\n', u' ');
  while (!text.empty() && text.back() == u' ') text.pop_back();
  if (message.id == message_id::kWrongPassword) {
    Report(subject_ + u": " + text);
  } else {
    Flush();
    // The file error that follows says why; both go on one line.
    pending_ = std::move(text);
  }
  return message.buttons == MessageButtons::kYesNo ? kReplyNo : kReplyOk;
}

void CliEvents::ShowFileError(const std::u16string& path, SystemError error) {
  std::u16string line = pending_.empty() ? std::u16string() : pending_ + u" ";
  pending_.clear();
  line += path + u": " + fs_.ErrorText(error);
  Report(line);
}

void CliEvents::Flush() {
  if (pending_.empty()) return;
  Report(pending_);
  pending_.clear();
}

bool CliEvents::Continue() { return !console_.Interrupted(); }

ConfirmResult CliEvents::Ask(std::u16string_view name) {
  for (;;) {
    reporter_.Prompt(u"vqt: replace '" + std::u16string(name) +
                     u"'? [y]es, [n]o, [a]ll, n[o]ne, [c]ancel: ");
    std::array<char, 64> line{};
    const auto got = console_.ReadLine(line);
    if (!got || *got == 0) {
      console_.Write(ConsoleStream::kErr, u"\n");
      return ConfirmResult::kCancel;
    }
    // A line longer than any answer is no answer: skip the rest of it.
    const bool overlong = *got == line.size() && line[*got - 1] != '\n';
    for (bool ended = !overlong; !ended;) {
      const auto more = console_.ReadLine(line);
      if (!more || *more == 0) return ConfirmResult::kCancel;
      ended = line[*more - 1] == '\n';
    }
    std::string answer = overlong ? std::string() : std::string(line.data(), *got);
    while (!answer.empty() &&
           (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' ')) {
      answer.pop_back();
    }
    for (char& c : answer) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (answer == "y" || answer == "yes") return ConfirmResult::kReplace;
    if (answer == "n" || answer == "no") return ConfirmResult::kKeep;
    if (answer == "a" || answer == "all") return ConfirmResult::kReplaceAll;
    if (answer == "o" || answer == "none") return ConfirmResult::kKeepAll;
    if (answer == "c" || answer == "cancel") return ConfirmResult::kCancel;
  }
}

void CliEvents::Report(std::u16string_view line) {
  reporter_.Error(line);
  reported_ = true;
}

}  // namespace tarnvault
