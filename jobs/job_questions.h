// What a job asks the user, and who answers. The job decides when to ask and
// what follows from the answer; the program that runs the job decides how the
// question looks. The main program answers with its password dialogs and its
// overwrite question (dialogs/job_dialogs_win.h); the stub asks for its password in
// its own window before the job starts, so it answers only the overwrite
// question.
//
// Portable: the answers are plain values, and the job never learns which
// windows asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/job_events.h"

namespace tarnvault {

class JobQuestions {
 public:
  virtual ~JobQuestions() = default;

  // The password of a new container and whether the output shall decrypt
  // itself. True when the user confirmed: *password then holds the password
  // (never empty) and *self_decrypting 1 or 0. False when the user cancelled
  // or nothing could be asked; the job then ends without output. The caller
  // owns *password and wipes it after use. The default asks nothing and
  // answers false: a program that supplies the password itself keeps it.
  virtual bool AskEncryptPassword(std::u16string* password, std::int32_t* self_decrypting);

  // The password of a container to decrypt; as AskEncryptPassword.
  virtual bool AskDecryptPassword(std::u16string* password);

  // Whether the existing file `file_name` (a record name, at most 260 units)
  // is replaced. Anything but the five ConfirmResult values counts as
  // cancel, and so does a question that could not be shown.
  virtual ConfirmResult AskOverwrite(std::u16string_view file_name) = 0;
};

inline bool JobQuestions::AskEncryptPassword(std::u16string*, std::int32_t*) { return false; }
inline bool JobQuestions::AskDecryptPassword(std::u16string*) { return false; }

}  // namespace tarnvault
