// What the container code shows and asks while a vqt command runs, turned
// into lines on standard error and questions on the terminal.
//
// Progress goes to the reporter's bar. Messages that the programs with
// windows show in a box become one line each, in English; a message that
// is followed by its file error shares that line with it. Every progress
// call asks the container code to stop once Ctrl+C has come.
#pragma once

#include <string>
#include <string_view>

#include "cli/console.h"
#include "cli/progress_reporter.h"
#include "format/file_system.h"
#include "format/job_events.h"
#include "ui/message_table.h"

namespace tarnvault {

class CliEvents final : public JobEvents {
 public:
  // `subject` names the file the job is about: the output while
  // encrypting, the container while reading; lines about the job as a whole
  // begin with it. With `ask_overwrite` an existing file is asked about on
  // the terminal (the question on standard error, the answer from standard
  // input); without it, it is kept. The references must outlive the events.
  CliEvents(Console& console, FileSystem& fs, ProgressReporter& reporter, std::u16string subject,
            bool ask_overwrite);

  bool Started(Direction) override;
  bool RecordBegins(Direction direction, const RecordView& record) override;
  bool RecordDone(Direction) override;
  bool Percent(Direction, int percent) override;
  ConfirmResult AskOverwrite(std::u16string_view name) override;
  // Reports the message and answers no to a yes-or-no question: the one the
  // container code asks is whether to replace an existing output, which
  // vqt does only with --force, and then the question is never asked.
  int ShowMessage(const UserMessage& message) override;
  void ShowFileError(const std::u16string& path, SystemError error) override;

  // Prints a message still waiting for its file error. Call once the
  // container operation has returned.
  void Flush();

  // True once something was reported for this job: the caller then adds no
  // line of its own for the same failure.
  bool reported() const { return reported_; }
  // The name of the record the job was at last.
  const std::u16string& current_record() const { return current_record_; }

 private:
  bool Continue();
  ConfirmResult Ask(std::u16string_view name);
  void Report(std::u16string_view line);

  Console& console_;
  FileSystem& fs_;
  ProgressReporter& reporter_;
  std::u16string subject_;
  bool ask_;
  MessageTable table_;
  std::u16string pending_;
  std::u16string current_record_;
  bool reported_ = false;
};

}  // namespace tarnvault
