// The main program's answers to a job's questions: the saved password when
// the user chose to keep one, else the password dialogs (CEnPwdDlg,
// CDePwdDlg); and the overwrite question (CConfirmOverwriteDlg). Each dialog
// runs modally without an owner, with texts from the message table in its
// current language.
//
// Windows only.
#pragma once

#include <windows.h>

#include "jobs/job_questions.h"
#include "settings/settings_files.h"
#include "settings/settings_records.h"
#include "ui/message_table.h"

namespace tarnvault {

class JobDialogs final : public JobQuestions {
 public:
  // Everything is borrowed and must outlive the object. `options` gives the
  // encryption dialog its starting self-decryption choice (read at each
  // question, so a change of the settings shows at the next job).
  // `resources` holds the templates and bitmaps; null: the process's module.
  // `saved_password` is where the saved password lives (read at each
  // question); null: no saved password.
  JobDialogs(const MessageTable& table, const Options& options, HINSTANCE resources = nullptr,
             SettingsStorage* saved_password = nullptr)
      : table_(table), options_(options), resources_(resources), saved_password_(saved_password) {}

  bool AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting) override;
  bool AskDecryptPassword(std::u16string* password) override;
  ConfirmResult AskOverwrite(std::u16string_view file_name) override;

 private:
  // The saved password when the user chose to keep one; false otherwise.
  bool TakeSavedPassword(std::u16string* password) const;

  const MessageTable& table_;
  const Options& options_;
  HINSTANCE resources_;
  SettingsStorage* saved_password_;
};

}  // namespace tarnvault
