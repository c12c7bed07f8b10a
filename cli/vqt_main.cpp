// The vqt program: turns the platform's arguments into UTF-16 and runs
// RunVqt on the process's own console and file system.
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/console.h"
#include "cli/program_file.h"
#include "cli/vqt.h"
#include "format/file_system.h"

namespace {

// The stub program is looked for beside the running program and, on
// systems where it is installed apart from the program, in
// TARNVAULT_STUB_FROM_PROGRAM, a path relative to the program's folder (e.g.
// ../share/vqt): an installed copy finds its own stub under whatever prefix
// it was installed, and no path of the build machine goes into the program.
// Plain text operations, not std::filesystem, which would double the size
// of vqt.exe.
std::vector<std::u16string> StubCandidates() {
  const std::optional<std::u16string> program = tarnvault::ProgramFile();
  if (!program) return {};
  const std::u16string folder(tarnvault::ParentPath(*program));
  if (folder.empty()) return {};
  std::vector<std::u16string> candidates{tarnvault::JoinPath(folder, u"extractor.exe")};
#ifdef TARNVAULT_STUB_FROM_PROGRAM
  std::u16string installed = folder;
  std::u16string_view relative = u"" TARNVAULT_STUB_FROM_PROGRAM;
  while (!relative.empty()) {
    const std::size_t slash = relative.find(u'/');
    const std::u16string_view part = relative.substr(0, slash);
    relative = slash == std::u16string_view::npos ? u"" : relative.substr(slash + 1);
    if (part == u"..") {
      installed = std::u16string(tarnvault::ParentPath(installed));
    } else if (!part.empty() && part != u".") {
      installed = tarnvault::JoinPath(installed, part);
    }
  }
  installed = tarnvault::JoinPath(installed, u"extractor.exe");
  if (installed != candidates.front()) candidates.push_back(std::move(installed));
#endif
  return candidates;
}

int RunWithArguments(const std::vector<std::u16string>& args) {
  tarnvault::Console& console = tarnvault::StandardConsole();
  try {
    tarnvault::VqtIo io{console, tarnvault::NativeFileSystem(), {}, StubCandidates()};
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
