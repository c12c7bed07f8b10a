// The commands of vqt: each checks what it was given, reads the password,
// runs the container code and turns its result into one line and an exit
// status. The arguments, the password, standard error and the container
// code's events each have a file of their own beside this one.
#include "cli/vqt.h"

#include <array>
#include <chrono>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "base/text.h"
#include "cli/cli_events.h"
#include "cli/cli_text.h"
#include "cli/password_input.h"
#include "cli/progress_reporter.h"
#include "cli/vqt_arguments.h"
#include "format/container.h"
#include "tarnvault_version.h"

namespace tarnvault {
namespace {

// VqtExit values are passed through unchanged as the process exit status.
int Exit(VqtExit code) { return static_cast<int>(code); }

// The prefixes a container is written with: "KZQ", and the stub the caller
// gave for self-decrypting programs.
class CliPrefixes final : public PrefixSource {
 public:
  explicit CliPrefixes(std::vector<std::uint8_t> stub) : stub_(std::move(stub)) {}
  // Returns the 3-byte "KZQ" prefix for kContainerPrefixResource, and the stub for kStubResource
  // only when one was read; any other request returns false and leaves bytes untouched.
  bool Load(int resource_id, std::span<const std::uint8_t>* bytes) override {
    if (resource_id == kContainerPrefixResource) {
      *bytes = std::span<const std::uint8_t>(kzq_);
      return true;
    }
    if (resource_id == kStubResource && !stub_.empty()) {
      *bytes = stub_;
      return true;
    }
    return false;
  }

 private:
  // A member, so that the span handed out stays valid as long as this object.
  std::array<std::uint8_t, 3> kzq_{'K', 'Z', 'Q'};
  std::vector<std::uint8_t> stub_;
};

// A folder given with -o must exist: vqt creates no folders of its own.
std::optional<VqtExit> CheckOutputFolder(const VqtArguments& args, VqtIo& io,
                                         ProgressReporter& reporter) {
  // Anything other than an existing folder fails, including a plain file at that path.
  if (args.output_folder && io.fs.Kind(*args.output_folder) != PathKind::kFolder) {
    reporter.Error(*args.output_folder + u": no such folder");
    return VqtExit::kFailed;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// encrypt

int RunEncrypt(const VqtArguments& args, VqtIo& io, ProgressReporter& reporter) {
  // Stays empty without --sfx, so CliPrefixes then refuses kStubResource.
  std::vector<std::uint8_t> stub;
  if (args.sfx) {
    SystemError error = 0;
    auto in = io.fs.OpenRead(*args.stub, Sharing::kReadShared, &error);
    // Size is asked only of an opened file. With no file, the report uses the open's error;
    // otherwise it uses the stream's last error.
    const auto size = in ? in->Size() : std::nullopt;
    if (!size) {
      reporter.Error(
          FileErrorLine(io.fs, *args.stub, in ? in->last_error() : error, u"cannot be read"));
      return Exit(VqtExit::kFailed);
    }
    // Readers find the payload at this fixed offset; any other stub would
    // give a program that cannot read itself.
    if (*size != kStubLength) {
      reporter.Error(*args.stub + u": the stub is " + Number(*size) +
                     u" bytes; a self-decrypting program needs one of exactly " +
                     Number(kStubLength));
      return Exit(VqtExit::kUsage);
    }
    // Only reached when the size is exactly kStubLength, so the read fills the whole vector.
    stub.resize(static_cast<std::size_t>(kStubLength));
    if (!ReadExact(*in, stub.data(), stub.size())) {
      reporter.Error(FileErrorLine(io.fs, *args.stub, in->last_error(), u"cannot be read"));
      return Exit(VqtExit::kFailed);
    }
  }
  // Checked after the stub and before the tree is listed, so that no long listing runs toward a
  // folder that is not there.
  if (const auto failed = CheckOutputFolder(args, io, reporter)) return Exit(*failed);

  // What vqt says when a tree is too large for one container, whether the
  // listing or the writer finds it.
  const auto directory_too_large = [&] {
    // ">> 20" turns the byte limit into whole MiB for the message.
    reporter.Error(args.path +
                   u": too many files and folders, or names too long, for one "
                   u"container (its directory would pass " +
                   Number(kMaxDirectoryBytes >> 20) + u" MiB)");
    return Exit(VqtExit::kFailed);
  };

  ContainerRecordList records;
  std::u16string failed_path;
  SystemError error = 0;
  // Each result other than kOk ends the command here, before any password is asked; failed_path
  // names the entry at fault and error holds its system error.
  switch (BuildRecordList(io.fs, args.path, ListOptions{}, &records, &failed_path, &error)) {
    case ListResult::kOk:
      break;
    case ListResult::kDirectoryTooLarge:
      return directory_too_large();
    case ListResult::kUnsafeName:
      reporter.Error(failed_path +
                     u": this name cannot be stored in a container (reserved, or holding "
                     u"characters that are not allowed in file names)");
      return Exit(VqtExit::kFailed);
    case ListResult::kDuplicateName:
      reporter.Error(failed_path +
                     u": its folder holds another name that differs only in letter case; "
                     u"Windows cannot keep both, so they cannot be stored together");
      return Exit(VqtExit::kFailed);
    case ListResult::kTooDeep:
      reporter.Error(failed_path + u": folders are nested deeper than " + Number(kMaxFolderDepth) +
                     u" levels");
      return Exit(VqtExit::kFailed);
    case ListResult::kLinkedFolder:
      reporter.Error(failed_path + u": a link to a folder; links to folders are not followed");
      return Exit(VqtExit::kFailed);
    case ListResult::kSpecialFile:
      reporter.Error(failed_path + u": " + std::u16string(kSpecialFileText));
      return Exit(VqtExit::kFailed);
    case ListResult::kUnreadable:
    // These three share the generic read-error line built from failed_path and error.
    case ListResult::kEmptyFolder:
    case ListResult::kRefusedFile:  // vqt refuses no file
      reporter.Error(FileErrorLine(io.fs, failed_path, error, u"cannot be read"));
      return Exit(VqtExit::kFailed);
  }

  // With no -o, the output goes beside the source.
  const std::u16string folder =
      args.output_folder ? *args.output_folder : std::u16string(ParentPath(args.path));
  // The output name is the source's last path component with .vqt added, or .exe with --sfx.
  const std::u16string output = JoinPath(
      folder, std::u16string(LastPathComponent(args.path)) + (args.sfx ? u".exe" : u".vqt"));
  // Checked here as well as by the container code, so that nobody types a
  // password twice only to be refused.
  if (!args.force && io.fs.Kind(output) != PathKind::kMissing) {
    reporter.Error(output + u" exists (use --force to replace it)");
    // An existing output is reported as kCancelled, the same status as a refused overwrite later
    // on.
    return Exit(VqtExit::kCancelled);
  }

  Password password;
  // Asked twice so that a typing slip cannot lock the new container.
  if (const auto failed = ReadPassword(args.password_file, /*twice=*/true, io.console, io.fs,
                                       reporter, &password)) {
    return Exit(*failed);
  }

  // No question is asked while writing; an existing output is left to options.confirm_overwrite.
  CliEvents events(io.console, io.fs, reporter, output, /*ask_overwrite=*/false);
  CSelfExtractor extractor(io.fs, events);
  extractor.SetThreads(args.threads);
  std::uint64_t total = 0;
  // The total is the plain size of every record, the bytes the job reads, which the per-item
  // progress is measured against.
  for (const RecordView record : records) total += record.size;
  // records is moved only after it has been summed and must not be used past this line.
  extractor.SetRecords(std::move(records));
  extractor.SetSourceFolder(std::u16string(ParentPath(args.path)));
  extractor.SetPassword(password.view());
  JobOptions options;
  // 0 with --force, otherwise 1; a refused overwrite comes back as kOverwriteCancelled below.
  options.confirm_overwrite = args.force ? 0 : 1;
  // stub is moved here; the prefix source now holds the only copy.
  CliPrefixes prefixes(std::move(stub));

  reporter.StartProgress(total);
  // The prefix id picks the stub for --sfx and "KZQ" otherwise.
  const ArchiveResult result = extractor.CreateOutput(
      prefixes, args.sfx ? kStubResource : kContainerPrefixResource, output, options);
  // The bar is cleared before Flush, so that any queued messages start on a clean line.
  reporter.ClearProgress();
  events.Flush();

  switch (result) {
    case ArchiveResult::kSuccess:
      return Exit(VqtExit::kOk);
    case ArchiveResult::kOverwriteCancelled:
      // events.reported() keeps the same fault from being reported twice.
      if (!events.reported()) reporter.Error(output + u" exists (use --force to replace it)");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kAborted:
      reporter.Error(u"cancelled; " + output + u" was not written");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kTooLarge:
      reporter.Error(args.path +
                     u": too large (a file over 2 GiB, or a container that would pass 2 GiB)");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kInvalidPassword:
      reporter.Error(u"the password cannot be used for a container");
      return Exit(VqtExit::kUsage);
    case ArchiveResult::kInvalidDirectory:
      reporter.Error(args.path + u": the list of files cannot be stored safely");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kSourceChanged:
      reporter.Error(extractor.failed_path() + u": changed while it was read; " + output +
                     u" was not written");
      return Exit(VqtExit::kFailed);
    case ArchiveResult::kDirectoryTooLarge:
      return directory_too_large();
    // With no path from the extractor the output is named, and the wording depends only on whether
    // the result is kSourceUnreadable.
    default:
      if (!events.reported()) {
        const std::u16string& path =
            extractor.failed_path().empty() ? output : extractor.failed_path();
        reporter.Error(FileErrorLine(
            io.fs, path, extractor.failed_error(),
            result == ArchiveResult::kSourceUnreadable ? u"cannot be read" : u"cannot be written"));
      }
      return Exit(VqtExit::kFailed);
  }
}

// ---------------------------------------------------------------------------
// decrypt, verify, list

// Reports a failed ReadDirectory and returns the exit status.
VqtExit DirectoryFailed(ArchiveResult result, const std::u16string& path, VqtIo& io,
                        ProgressReporter& reporter) {
  // Maps ReadDirectory failures to messages: results that describe the file's contents give
  // kBadContainer, while open errors, size limits and unknown results give kFailed.
  switch (result) {
    case ArchiveResult::kCannotOpen: {
      SystemError error = 0;
      // Opens the path again only to learn the system error for the message; the stream it returns
      // is discarded.
      io.fs.OpenRead(path, Sharing::kReadShared, &error);
      reporter.Error(FileErrorLine(io.fs, path, error, u"cannot be opened"));
      return VqtExit::kFailed;
    }
    case ArchiveResult::kNotContainer:
      reporter.Error(path + u": not a Tarnvault container");
      return VqtExit::kBadContainer;
    case ArchiveResult::kNoRecords:
      reporter.Error(path + u": the container holds no files");
      return VqtExit::kBadContainer;
    case ArchiveResult::kDirectoryReadError:
      reporter.Error(path + u": the container's directory cannot be read");
      return VqtExit::kBadContainer;
    case ArchiveResult::kInvalidDirectory:
      reporter.Error(path + u": the container's directory is damaged or invalid");
      return VqtExit::kBadContainer;
    case ArchiveResult::kDirectoryTooLarge:
      reporter.Error(path + u": the container's directory is too large to be read (over " +
                     Number(kMaxDirectoryBytes >> 20) +
                     u" MiB, or more than the memory available)");
      // Kept apart from a damaged container because the limit or the memory is the cause, not the
      // file.
      return VqtExit::kFailed;
    default:
      // The numeric result is shown so that results with no message of their own can still be told
      // apart.
      reporter.Error(path + u": cannot be read (result " +
                     Number(static_cast<std::uint64_t>(result)) + u")");
      return VqtExit::kFailed;
  }
}

// The container at PATH: refuses folders and names that say nothing about
// where the payload starts.
std::optional<VqtExit> CheckContainerPath(const VqtArguments& args, VqtIo& io,
                                          ProgressReporter& reporter) {
  switch (io.fs.Kind(args.path)) {
    case PathKind::kMissing:
      // A missing path takes the kCannotOpen route, so the message carries the system's own error
      // text.
      return DirectoryFailed(ArchiveResult::kCannotOpen, args.path, io, reporter);
    case PathKind::kFolder:
      reporter.Error(args.path + u": is a folder, not a container");
      return VqtExit::kBadContainer;
    case PathKind::kSpecial:
      reporter.Error(args.path + u": " + std::u16string(kSpecialFileText));
      return VqtExit::kFailed;
    case PathKind::kFile:
      break;
  }
  // An offset of 0 is taken to mean the name says nothing about where the payload starts.
  if (PayloadOffsetFor(args.path) == 0) {
    reporter.Error(args.path + u": not a container (the name must end in .vqt or .exe)");
    return VqtExit::kBadContainer;
  }
  return std::nullopt;
}

int RunDecrypt(const VqtArguments& args, VqtIo& io, ProgressReporter& reporter, bool verify_only) {
  if (const auto failed = CheckContainerPath(args, io, reporter)) return Exit(*failed);
  if (const auto failed = CheckOutputFolder(args, io, reporter)) return Exit(*failed);

  // Someone must be there to answer: the question goes to standard error
  // and the answer comes from standard input.
  OverwriteMode mode = args.overwrite;
  // Both ends are needed: the question is written to standard error and answered on standard
  // input.
  const bool interactive =
      io.console.IsTerminal(ConsoleStream::kIn) && io.console.IsTerminal(ConsoleStream::kErr);
  // Without --overwrite, a terminal session asks and anything else overwrites nothing.
  if (mode == OverwriteMode::kDefault)
    mode = interactive ? OverwriteMode::kAsk : OverwriteMode::kNone;
  // Verification writes no files, so "ask" is allowed there without a terminal.
  if (mode == OverwriteMode::kAsk && !interactive && !verify_only) {
    reporter.Error(u"--overwrite ask needs a terminal; use all or none");
    return Exit(VqtExit::kUsage);
  }

  CliEvents events(io.console, io.fs, reporter, args.path, mode == OverwriteMode::kAsk);
  CSelfExtractor extractor(io.fs, events);
  extractor.SetThreads(args.threads);
  // The directory first: a file that is no container is refused before
  // anyone types a password for it.
  const ArchiveResult listed = extractor.ReadDirectory(args.path);
  // A ReadDirectory failure is reported and ends the command before any password prompt.
  if (listed != ArchiveResult::kSuccess)
    return Exit(DirectoryFailed(listed, args.path, io, reporter));

  Password password;
  if (const auto failed = ReadPassword(args.password_file, /*twice=*/false, io.console, io.fs,
                                       reporter, &password)) {
    return Exit(*failed);
  }
  std::uint64_t total = 0;
  // Decrypting reads packed bytes, so the total uses packed_size; encrypt sums plain sizes
  // instead.
  for (const RecordView record : extractor.records()) total += record.packed_size;
  // The offset is derived from the file name again, the same derivation CheckContainerPath
  // required to be non-zero.
  extractor.SetPayloadOffset(PayloadOffsetFor(args.path));
  extractor.SetPassword(password.view());
  JobOptions options;
  // Only kAll gives 0; for kAsk and kNone whether a question is asked depends on the flag given to
  // events.
  options.confirm_overwrite = mode == OverwriteMode::kAll ? 0 : 1;
  const std::u16string folder =
      args.output_folder ? *args.output_folder : std::u16string(ParentPath(args.path));

  reporter.StartProgress(total);
  // With verify_only the same pass runs over every record.
  const ArchiveResult result = extractor.ExtractAll(folder, options, verify_only);
  reporter.ClearProgress();
  events.Flush();

  switch (result) {
    case ArchiveResult::kSuccess:
      return Exit(VqtExit::kOk);
    case ArchiveResult::kWrongPassword:
      if (!events.reported()) reporter.Error(args.path + u": wrong password");
      return Exit(VqtExit::kWrongPassword);
    case ArchiveResult::kAborted:
    // Both a stop on request and a refused overwrite end the whole command as cancelled.
    case ArchiveResult::kOverwriteCancelled:
      reporter.Error(args.path + u": cancelled");
      return Exit(VqtExit::kCancelled);
    case ArchiveResult::kRecordFailed:
      // last_failure() says why a record stopped, which picks the message and the status.
      switch (extractor.last_failure()) {
        case RecordFailure::kDamaged:
          // current_record() names the record being read when the damage was found.
          reporter.Error(args.path + u": the container is damaged (at '" + events.current_record() +
                         u"')");
          return Exit(VqtExit::kBadContainer);
        case RecordFailure::kReadFailed:
          reporter.Error(args.path + u": a read error stopped the extraction");
          return Exit(VqtExit::kFailed);
        case RecordFailure::kLinkInTheWay:
          // The message itself has been reported; it names the folder.
          return Exit(VqtExit::kFailed);
        default:
          if (!events.reported()) {
            reporter.Error(FileErrorLine(io.fs, extractor.failed_path(), extractor.failed_error(),
                                         u"cannot be written"));
          }
          return Exit(VqtExit::kFailed);
      }
    case ArchiveResult::kSourceUnreadable:
      if (!events.reported()) {
        reporter.Error(
            FileErrorLine(io.fs, args.path, extractor.failed_error(), u"cannot be read"));
      }
      return Exit(VqtExit::kFailed);
    // Any other result gets the directory messages, including the numbered fallback for results
    // with no text.
    default: {
      const VqtExit code = DirectoryFailed(result, args.path, io, reporter);
      return Exit(code);
    }
  }
}

// Needs no password: only the directory is read.
int RunList(const VqtArguments& args, VqtIo& io, ProgressReporter& reporter) {
  // Only a folder is refused here; unlike decrypt, the name's suffix is not checked.
  if (io.fs.Kind(args.path) == PathKind::kFolder) {
    reporter.Error(args.path + u": is a folder, not a container");
    return Exit(VqtExit::kBadContainer);
  }
  CliEvents events(io.console, io.fs, reporter, args.path, false);
  CSelfExtractor extractor(io.fs, events);
  const ArchiveResult listed = extractor.ReadDirectory(args.path);
  if (listed != ArchiveResult::kSuccess)
    return Exit(DirectoryFailed(listed, args.path, io, reporter));

  // The reader accepts no deeper nesting than kMaxFolderDepth, so each line
  // stays short and the listing grows with the number of records.
  std::u16string out;
  // depth counts the open folders and sets the indent.
  std::size_t depth = 0;
  for (const RecordView record : extractor.records()) {
    if (record.kind == RecordKind::kFolderEnd) {
      // A folder end with no open folder leaves depth at 0 instead of wrapping the unsigned count.
      if (depth > 0) --depth;
      continue;
    }
    // Two spaces per level, so a file inside a second-level folder is indented by 4.
    out.append(2 * depth, u' ');
    if (record.kind == RecordKind::kFolderBegin) {
      out.append(u"folder ").append(record.name).append(u"\n");
      ++depth;
    } else {
      out.append(u"file ").append(record.name);
      out += u"  size " + Number(record.size) + u"  packed " + Number(record.packed_size) +
             u"  offset " + Number(record.offset) + u"\n";
    }
    // Large directories go out in pieces rather than in one huge string.
    if (out.size() > 16384) {
      // Written once the buffer passes 16384 units, then started afresh.
      io.console.Write(ConsoleStream::kOut, out);
      out.clear();
    }
  }
  // Writes what is left, which may be nothing.
  io.console.Write(ConsoleStream::kOut, out);
  return Exit(VqtExit::kOk);
}

// The stub --sfx takes without --stub: the first candidate that is a file.
// Candidates that are missing, folders or devices are passed over.
std::optional<std::u16string> InstalledStub(VqtIo& io) {
  // Candidates are tried in the order io gives them.
  for (const std::u16string& candidate : io.stub_candidates) {
    if (io.fs.Kind(candidate) == PathKind::kFile) return candidate;
  }
  return std::nullopt;
}

int Run(const std::vector<std::u16string>& argv, VqtIo& io) {
  ParsedVqtArguments parsed = ParseVqtArguments(argv);
  // Only a run with --sfx and no --stub looks for an installed stub.
  if (parsed.what == ParsedVqtArguments::What::kRun && parsed.args.sfx && !parsed.args.stub) {
    parsed.args.stub = InstalledStub(io);
    if (!parsed.args.stub) {
      std::u16string looked;
      for (const std::u16string& candidate : io.stub_candidates) {
        // Builds " (none at A, B)" from the candidates; with no candidates the suffix stays empty.
        looked += (looked.empty() ? u" (none at " : u", ") + candidate;
      }
      if (!looked.empty()) looked += u")";
      // No stub found turns the run into a usage error, reported by the switch below.
      parsed.what = ParsedVqtArguments::What::kUsageError;
      parsed.error = u"--sfx needs --stub FILE: no stub program is installed" + looked;
    }
  }
  switch (parsed.what) {
    case ParsedVqtArguments::What::kHelp:
      io.console.Write(ConsoleStream::kOut, kVqtUsage);
      return Exit(VqtExit::kOk);
    case ParsedVqtArguments::What::kVersion:
      io.console.Write(ConsoleStream::kOut,
                       u"vqt (Tarnvault) " + Widen(TARNVAULT_VERSION_TEXT) + u"\n");
      return Exit(VqtExit::kOk);
    case ParsedVqtArguments::What::kUsageError:
      // argv holds no arguments at all.
      if (argv.empty()) {
        // Nothing to name: whoever typed the bare name wants to know what
        // the commands are.
        io.console.Write(ConsoleStream::kErr, u"vqt: " + parsed.error + u"\n\n");
        io.console.Write(ConsoleStream::kErr, kVqtUsage);
      } else {
        // One line that names what is wrong; the usage would bury it.
        io.console.Write(ConsoleStream::kErr, u"vqt: " + parsed.error + u" (see vqt --help)\n");
      }
      return Exit(VqtExit::kUsage);
    case ParsedVqtArguments::What::kRun:
      break;
  }
  // io.clock_ms is used when set; otherwise the default reads the steady clock in milliseconds.
  std::function<std::uint64_t()> clock = io.clock_ms;
  if (!clock) {
    clock = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
    };
  }
  ProgressReporter reporter(io.console, std::move(clock));
  // kList falls out of the switch to the call below.
  switch (parsed.args.command) {
    case VqtCommand::kEncrypt:
      return RunEncrypt(parsed.args, io, reporter);
    case VqtCommand::kDecrypt:
      return RunDecrypt(parsed.args, io, reporter, /*verify_only=*/false);
    case VqtCommand::kVerify:
      return RunDecrypt(parsed.args, io, reporter, /*verify_only=*/true);
    case VqtCommand::kList:
      break;
  }
  return RunList(parsed.args, io, reporter);
}

}  // namespace

int RunVqt(const std::vector<std::u16string>& args, VqtIo& io) {
  // Only std::bad_alloc is caught; any other exception leaves this function.
  try {
    return Run(args, io);
  } catch (const std::bad_alloc&) {
    // Unwinding has wiped every password buffer on the way out.
    io.console.Write(ConsoleStream::kErr, u"vqt: out of memory\n");
    // Out of memory gives kFailed, with the one line above as its report.
    return Exit(VqtExit::kFailed);
  }
}

}  // namespace tarnvault
