// vqt, the command line of Tarnvault: encrypts a file or folder into a
// container (or a self-decrypting program), and decrypts, lists and verifies
// them, for scripts and terminals.
//
//   vqt encrypt [-o DIR] [--sfx [--stub FILE]] [--password-file FILE] [--force]
//               [--threads N] PATH
//   vqt decrypt [-o DIR] [--password-file FILE] [--overwrite ask|all|none]
//               [--threads N] PATH
//   vqt list PATH
//   vqt verify [--password-file FILE] [--threads N] PATH
//   vqt help | -h | --help
//   vqt version | --version
//
// RunVqt is the whole program minus its entry point: the caller hands it
// the arguments and the console and file system to use, which lets tests
// run it in-process, pretend to be a terminal and answer its questions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "format/file_system.h"

namespace tarnvault {

// The exit status of vqt. Scripts see these numbers; they never change.
enum class VqtExit : int {
  kOk = 0,
  kFailed = 1,  // anything not listed below (a file that cannot be
                // read or written, a name that cannot be stored, ...)
  kUsage = 2,   // wrong arguments or a password that breaks the rules
  kWrongPassword = 3,
  kBadContainer = 4,  // not a container, or a damaged or invalid one
  kCancelled = 5,     // Ctrl+C (or SIGTERM, SIGHUP), a cancelled question,
                      // or an existing output that vqt refused to replace
};

// Where RunVqt reads, writes and asks. Both references must outlive the
// call.
struct VqtIo {
  Console& console;
  FileSystem& fs;
  // Milliseconds of a steady clock; paces the progress display. Empty: the
  // system's steady clock.
  std::function<std::uint64_t()> clock_ms;
  // Where --sfx finds the stub when no --stub is given: the first of these
  // that is a file. None: --sfx needs --stub.
  std::vector<std::u16string> stub_candidates = {};
};

// Runs one vqt command. `args` are the arguments after the program name.
// Returns the exit status as an int for main().
//
// Passwords are 1 to 64 ASCII characters (no NUL). They come from
// --password-file (its first line; "-" reads standard input) or, when
// standard input is a terminal, from a prompt without echo. Every copy is
// wiped before RunVqt returns.
//
// Output: standard output gets results alone: the usage for help, the
// version, and what list shows. Errors (one line each), questions and the
// progress bar go to standard error, the bar only when standard error is a
// terminal. A wrong usage is one line naming what is wrong; only a bare
// "vqt" without a command gets the whole usage, on standard error. Any
// other success prints nothing.
int RunVqt(const std::vector<std::u16string>& args, VqtIo& io);

}  // namespace tarnvault
