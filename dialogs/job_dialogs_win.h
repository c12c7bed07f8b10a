// The main program's answers to a job's questions: the password dialogs
// (CEnPwdDlg, CDePwdDlg) and the overwrite question (CConfirmOverwriteDlg),
// each run modally without an owner, with texts from the message table in
// its current language.
//
// Windows only.
#pragma once

#include <windows.h>

#include "jobs/job_questions.h"
#include "settings/settings_records.h"
#include "ui/message_table.h"

namespace tarnvault {

class JobDialogs final : public JobQuestions {
 public:
  // Everything is borrowed and must outlive the object. `options` gives the
  // encryption dialog its starting self-decryption choice (read at each
  // question, so a change of the settings shows at the next job).
  // `resources` holds the templates and bitmaps; null: the process's module.
  JobDialogs(const MessageTable& table, const Options& options, HINSTANCE resources = nullptr)
      : table_(table), options_(options), resources_(resources) {}

  bool AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting) override;
  bool AskDecryptPassword(std::u16string* password) override;
  ConfirmResult AskOverwrite(std::u16string_view file_name) override;

 private:
  const MessageTable& table_;
  const Options& options_;
  HINSTANCE resources_;
};

}  // namespace tarnvault
