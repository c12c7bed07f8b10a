// The vqt program: turns the platform's arguments into UTF-16 and runs
// RunVqt on the process's own console and file system.
#include <exception>
#include <string>
#include <vector>

#include "base/text.h"
#include "cli/console.h"
#include "cli/vqt.h"
#include "format/file_system.h"

namespace {

int RunWithArguments(const std::vector<std::u16string>& args) {
  tarnvault::Console& console = tarnvault::StandardConsole();
  try {
    tarnvault::VqtIo io{console, tarnvault::NativeFileSystem(), {}};
    return tarnvault::RunVqt(args, io);
  } catch (const std::exception&) {
    // Nothing escapes main: the message says only that it failed, since an
    // exception's text could hold anything.
    console.Write(tarnvault::ConsoleStream::kErr, u"vqt: internal error\n");
    return static_cast<int>(tarnvault::VqtExit::kFailed);
  }
}

}  // namespace

#ifdef _WIN32

// Built with -municode: the arguments arrive as UTF-16 already.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg(argv[i]);
    args.emplace_back(arg.begin(), arg.end());
  }
  return RunWithArguments(args);
}

#else

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) {
    bool ok = false;
    args.push_back(tarnvault::Utf8ToUtf16(argv[i], &ok));
    if (!ok) {
      // Paths reach the file system as UTF-8, so such a name could not be
      // opened anyway.
      tarnvault::StandardConsole().Write(tarnvault::ConsoleStream::kErr,
                                         u"vqt: an argument is not valid UTF-8\n");
      return static_cast<int>(tarnvault::VqtExit::kUsage);
    }
  }
  return RunWithArguments(args);
}

#endif
