/*
 * Turns a dropped item into the plan of a job without any window. DecideDirection picks encrypt or
 * decrypt. MakeEncryptRecords lists what an encryption covers, and RecordListMessage turns a
 * failed listing into what the user sees. ChooseOutputFolder and EncryptOutputPath name the
 * output, MakeJobOptions copies the settings the container code reads, and ProgressScale maps
 * record progress onto an int bar range. Once a container is written, VerifyContainer reads it
 * back against the same record list. DeleteEncryptedOriginals then walks that list to remove the
 * originals whose stamps still match, and EndMessageFor chooses the closing message.
 */
#include "jobs/job_plan.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace tarnvault {
namespace {

// Settings hold folders as fixed char16_t arrays. The text ends at the first NUL, or takes the
// whole array when there is none. A leading NUL gives an empty string, which ChooseOutputFolder
// replaces with the source's parent.
std::u16string FolderTextOf(const FolderText& text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

// Order matters: a folder is never inspected as a container. Only a file for which IsContainer
// returns exactly 1 goes on to the payload-offset test, and such a file whose PayloadOffsetFor is
// 0 is still encrypted like any other file.
JobDirection DecideDirection(FileSystem& fs, const std::u16string& source) {
  if (fs.Kind(source) == PathKind::kFolder) return JobDirection::kEncrypt;
  if (IsContainer(fs, source) != 1) return JobDirection::kEncrypt;
  return PayloadOffsetFor(source) != 0 ? JobDirection::kDecrypt : JobDirection::kEncrypt;
}

RecordList MakeEncryptRecords(FileSystem& fs, const std::u16string& source,
                              const std::u16string& program_path) {
  RecordList list;
  // A tree with an empty folder anywhere in it is not encrypted: the job
  // refuses it as a whole, as it always has. Nor is the running program, on
  // its own or inside a tree: deleting originals would delete it.
  ListOptions options;
  options.allow_empty_folders = false;
  options.refused_file = program_path;
  // BuildRecordList writes records, failed_path and error straight into the result; the switch
  // below only renames its outcome, one value for one value.
  const ListResult result =
      BuildRecordList(fs, source, options, &list.records, &list.failed_path, &list.error);
  switch (result) {
    case ListResult::kOk:
      break;
    case ListResult::kRefusedFile:
      list.problem = RecordListProblem::kProgramItself;
      break;
    case ListResult::kUnreadable:
      list.problem = RecordListProblem::kUnreadable;
      break;
    case ListResult::kUnsafeName:
      list.problem = RecordListProblem::kUnsafeName;
      break;
    case ListResult::kEmptyFolder:
      list.problem = RecordListProblem::kEmptyFolder;
      break;
    case ListResult::kDuplicateName:
      list.problem = RecordListProblem::kDuplicateName;
      break;
    case ListResult::kTooDeep:
      list.problem = RecordListProblem::kTooDeep;
      break;
    case ListResult::kLinkedFolder:
      list.problem = RecordListProblem::kLinkedFolder;
      break;
    case ListResult::kSpecialFile:
      list.problem = RecordListProblem::kSpecialFile;
      break;
    case ListResult::kDirectoryTooLarge:
      list.problem = RecordListProblem::kDirectoryTooLarge;
      break;
  }
  // Any problem empties the records, so no job can start over part of a tree. failed_path and
  // error are kept for the message.
  if (list.problem != RecordListProblem::kNone) list.records.clear();
  return list;
}

std::optional<UserMessage> RecordListMessage(const RecordList& list) {
  // id stays 0 only on paths that return before it is read.
  int id = 0;
  switch (list.problem) {
    case RecordListProblem::kNone:
    case RecordListProblem::kProgramItself:
    case RecordListProblem::kUnreadable:
    case RecordListProblem::kEmptyFolder:
      // No message here: the running program and empty folders end the job silently, and for an
      // unreadable file the caller shows the system text for list.error instead.
      return std::nullopt;
    case RecordListProblem::kUnsafeName:
      id = message_id::kReservedName;
      break;
    case RecordListProblem::kDuplicateName:
      id = message_id::kNameDiffersInCase;
      break;
    case RecordListProblem::kTooDeep:
      id = message_id::kNestedTooDeep;
      break;
    case RecordListProblem::kLinkedFolder:
      id = message_id::kFolderLink;
      break;
    case RecordListProblem::kSpecialFile:
      id = message_id::kNotFileOrFolder;
      break;
    case RecordListProblem::kDirectoryTooLarge:
      // As the job says it when the writer refuses the list (EndMessageFor).
      return UserMessage{message_id::kTooManyRecords,
                         MessageIcon::kError,
                         MessageButtons::kOk,
                         message_id::kCaptionMessage,
                         {}};
  }
  // Name problems are warnings whose first argument is the path at which BuildRecordList stopped.
  UserMessage message{id,
                      MessageIcon::kWarning,
                      MessageButtons::kOk,
                      message_id::kCaptionMessage,
                      {list.failed_path}};
  if (list.problem == RecordListProblem::kTooDeep) {
    // The depth limit becomes a second argument. Its digits are ASCII, so widening each char to
    // char16_t gives the same text; for example, "12" becomes u"12".
    const std::string depth = std::to_string(kMaxFolderDepth);
    message.args.emplace_back(depth.begin(), depth.end());
  }
  return message;
}

std::u16string ChooseOutputFolder(const Options& options, const std::u16string& usb_drive_root,
                                  JobDirection direction, const std::u16string& source) {
  std::u16string folder;
  // Only the value 1 selects the drive root. An empty root still falls back to the source's parent
  // below.
  if (options.OutputToPrivateDisk == 1) {
    folder = usb_drive_root;
  } else {
    folder = FolderTextOf(direction == JobDirection::kEncrypt ? options.EncryptOutputFolder
                                                              : options.DecryptOutputFolder);
  }
  // Example: with no configured folder, source C:\data\report.txt gives C:\data, so the output
  // sits next to its source.
  if (folder.empty()) folder = std::u16string(ParentPath(source));
  return folder;
}

std::u16string EncryptOutputPath(const std::u16string& output_folder, const std::u16string& source,
                                 bool self_decrypting) {
  // Example: folder D:\out, source C:\data\report and self_decrypting true give D:\out\report.exe.
  // A folder source is named the same way, by its last component.
  return JoinPath(output_folder, LastPathComponent(source)) + (self_decrypting ? u".exe" : u".vqt");
}

// self_decrypting comes from the caller, not from Options. The folder texts are cut at their NUL,
// as in ChooseOutputFolder.
JobOptions MakeJobOptions(const Options& options, int self_decrypting) {
  JobOptions job;
  job.delete_after_encrypt = options.DeleteAfterEncrypt;
  job.delete_after_decrypt = options.DeleteAfterDecrypt;
  job.self_decrypting = self_decrypting;
  job.confirm_overwrite = options.ConfirmOverwrite;
  job.private_disk_output = options.OutputToPrivateDisk;
  job.encrypt_output_folder = FolderTextOf(options.EncryptOutputFolder);
  job.decrypt_output_folder = FolderTextOf(options.DecryptOutputFolder);
  return job;
}

// Worked: 10 records give total 1000, divisor 1 and range 1000. 30,000,000 records give total
// 3,000,000,000, which is above INT_MAX (2,147,483,647), so the divisor is 2 and the range
// 1,500,000,000. The divisor is at least 1, so zero records give range 0 without dividing by zero.
ProgressScale::ProgressScale(std::uint64_t record_count) : total_(record_count * 100) {
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  divisor_ = total_ / kLargest + 1;
  range_ = static_cast<int>(total_ / divisor_);
}

int ProgressScale::Position(std::uint64_t records_done, int percent) const {
  // percent is clamped to 0..100 and the sum is capped at total_, so the bar never passes range().
  // Dividing by the fixed divisor_ keeps positions non-decreasing. Example: 3 records done and 50
  // percent of the fourth give 350 steps, or 175 with divisor 2.
  const std::uint64_t steps = std::min(
      total_, records_done * 100 + static_cast<std::uint64_t>(std::clamp(percent, 0, 100)));
  return static_cast<int>(steps / divisor_);
}

std::optional<EndMessage> EndMessageFor(JobDirection direction, ArchiveResult result,
                                        RecordFailure failure, const std::u16string& failed_path) {
  // Outcomes the user already saw or chose (cancel, wrong password, declined overwrite) show
  // nothing.
  switch (result) {
    case ArchiveResult::kSuccess:
    case ArchiveResult::kAborted:
    case ArchiveResult::kWrongPassword:
    case ArchiveResult::kOverwriteCancelled:
      return std::nullopt;
    // Each of the cases below returns only in the direction where its text fits. A break sends it,
    // like every unlisted result, to the generic cannot-create message at the end.
    case ArchiveResult::kTooLarge:
      if (direction == JobDirection::kEncrypt) {
        return EndMessage{message_id::kTooLarge, MessageIcon::kWarning, {}};
      }
      break;
    case ArchiveResult::kInvalidPassword:
      return EndMessage{message_id::kUnusablePassword, MessageIcon::kError, {}};
    case ArchiveResult::kSourceChanged:
      if (direction == JobDirection::kEncrypt) {
        return EndMessage{message_id::kSourceChanged, MessageIcon::kError, {failed_path}};
      }
      break;
    case ArchiveResult::kDirectoryTooLarge:
      return EndMessage{message_id::kTooManyRecords, MessageIcon::kError, {}};
    case ArchiveResult::kInvalidDirectory:
      if (direction == JobDirection::kDecrypt) {
        return EndMessage{message_id::kDamagedNothingExtracted, MessageIcon::kError, {}};
      }
      break;
    case ArchiveResult::kRecordFailed:
      // Nothing failed to be created: the data itself is bad.
      if (direction == JobDirection::kDecrypt && failure == RecordFailure::kDamaged) {
        return EndMessage{message_id::kDamagedPartlyExtracted, MessageIcon::kError, {}};
      }
      break;
    default:
      break;
  }
  // Fallback for every other result and direction; it names no file.
  return EndMessage{message_id::kCannotCreateFile, MessageIcon::kError, {}};
}

DeletionReport DeleteEncryptedOriginals(FileSystem& fs, const std::u16string& source_folder,
                                        const ContainerRecordList& records,
                                        const SourceStamps& stamps) {
  // top is null when source_folder cannot be opened. current() is then null for every record, and
  // everything is counted as kept.
  DeletionReport report;
  SystemError error = 0;
  // Every name is reached relative to an open folder of the tree: a folder
  // swapped for a link since it was read leads nowhere else.
  const std::unique_ptr<Folder> top = fs.OpenFolder(source_folder, &error);
  struct Open {
    std::unique_ptr<Folder> folder;  // null: a link, or gone; nothing below it goes
    std::u16string_view name;        // in the folder around it
  };
  // Folders entered by FolderBegin records; each FolderEnd pops one, so the stack depth follows
  // the nesting of the list.
  std::vector<Open> open;
  const auto current = [&]() -> Folder* {
    return open.empty() ? top.get() : open.back().folder.get();
  };
  std::size_t files = 0;  // File records so far: what the stamps count
  for (const RecordView record : records) {
    switch (record.kind) {
      case RecordKind::kFolderBegin: {
        // A null child is still pushed, so the matching FolderEnd pops the right entry. Every
        // record below it then sees a null current() and is kept.
        std::unique_ptr<Folder> child;
        bool created = false;
        // What a link leads to was never part of the dropped tree.
        if (current() != nullptr &&
            current()->OpenFolder(record.name, /*create=*/false, &child, &created, &error) !=
                Folder::OpenResult::kOpened) {
          child.reset();
        }
        open.push_back({std::move(child), record.name});
        break;
      }
      case RecordKind::kFolderEnd: {
        // A FolderEnd without a matching FolderBegin is ignored instead of popping past the top.
        if (open.empty()) break;
        const bool opened = open.back().folder != nullptr;
        const std::u16string_view name = open.back().name;
        // Closed first: Windows removes no folder that is still open.
        open.pop_back();
        // The folder is removed by name through its parent's handle. One that could not be opened,
        // or that still holds something, is counted as kept.
        if (opened && current() != nullptr && current()->RemoveEmptyFolder(name, &error)) {
          ++report.deleted;
        } else {
          ++report.kept;
        }
        break;
      }
      case RecordKind::kFile: {
        // Only the very file that was read, as it was read.
        const std::optional<FileStamp> stamp = stamps.Of(files++);
        FileIdentity identity;
        // The entry must still be a plain file, not a folder or link, and its stamp must equal the
        // one taken when it was read; any change keeps it.
        const bool unchanged = current() != nullptr && stamp &&
                               current()->Entry(record.name, &identity) == EntryKind::kFile &&
                               identity.stamp == *stamp;
        if (unchanged && current()->RemoveFile(record.name, identity, &error)) {
          ++report.deleted;
        } else {
          ++report.kept;
        }
        break;
      }
    }
  }
  return report;
}

ArchiveResult VerifyContainer(FileSystem& fs, const std::u16string& path, std::string_view password,
                              ContainerRecordList* written) {
  // Answers that never wait for anyone: an existing file is never overwritten, every question gets
  // No, and file errors are dropped, so the check shows no window.
  class Silent : public JobEvents {
   public:
    ConfirmResult AskOverwrite(std::u16string_view) override { return ConfirmResult::kCancel; }
    int ShowMessage(const UserMessage&) override { return kReplyNo; }
    void ShowFileError(const std::u16string&, SystemError) override {}
  } silent;
  CSelfExtractor reader(fs, silent);
  reader.SetContainerPath(path);
  reader.SetPayloadOffset(PayloadOffsetFor(path));
  reader.SetPassword(password);
  // The list is moved in, then taken back after the check whatever its result, so the caller
  // always regains its records and only one copy exists at a time.
  reader.SetRecords(std::move(*written));
  const ArchiveResult result = reader.VerifyAgainstRecords(path);
  *written = reader.TakeRecords();
  return result;
}

}  // namespace tarnvault
